// Reference counting shared by every object of the layer: Release returns the new
// count and deletes the object when it reaches zero.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace tolvanne::d3d9 {

template <class Interface>
class RefCounted : public Interface {
 public:
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  RefCounted() = default;
  ~RefCounted() override = default;

 private:
  ULONG references_ = 1;
};

}  // namespace tolvanne::d3d9
