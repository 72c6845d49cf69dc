// The DirectSound 8 surface the system calls.
#pragma once

#include "platform/win32/win32.h"

class IDirectSoundBuffer {
 public:
  virtual unsigned long Release() = 0;

 protected:
  virtual ~IDirectSoundBuffer() = default;
};

class IDirectSound8 {
 public:
  virtual unsigned long Release() = 0;

 protected:
  virtual ~IDirectSound8() = default;
};
