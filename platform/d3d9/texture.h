// 2D textures, A8R8G8B8 or X8R8G8B8: every level keeps a CPU copy that LockRect hands
// out and UnlockRect uploads.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/backend.h"
#include "platform/d3d9/ref_counted.h"

namespace tolvanne::d3d9 {

class Device;

class Texture final : public RefCounted<IDirect3DTexture9> {
 public:
  // levels 0 means the full chain down to 1x1.
  static HRESULT create(Device* device, UINT width, UINT height, UINT levels, DWORD usage,
                        D3DFORMAT format, D3DPOOL pool, Texture** texture);

  DWORD GetLevelCount() override;
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  Device* device() const { return device_; }
  BackendHandle handle() const { return handle_; }

 private:
  struct Level {
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint8_t> texels;  // 4 bytes a texel, rows of width * 4 bytes
    bool locked = false;
    bool readOnly = false;
    RECT lockedRect = {};
  };

  Texture(Device* device, D3DFORMAT format, DWORD usage, D3DPOOL pool);
  ~Texture() override;
  void upload(UINT level, const RECT& rect);

  Device* device_;
  D3DFORMAT format_;
  DWORD usage_;
  D3DPOOL pool_;
  BackendHandle handle_ = 0;
  std::vector<Level> levels_;
};

}  // namespace tolvanne::d3d9
