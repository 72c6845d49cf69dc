// The application record: every window, device, sound object, texture, scene and
// counter of the run. One per process, handed by pointer to every step.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "platform/dsound/dsound.h"
#include "platform/win32/win32.h"
#include "render/effect_binding.h"
#include "scene/scene_data.h"

class CDirectSoundWave;

struct LaunchSettings {
  std::int32_t windowed = 1;   // 1: an 800 x 600 window; 0: full screen
  std::int32_t antiAlias = 1;  // 1: the user asked for anti-aliasing
};

enum PulseState : std::int32_t { PulseRest = 1, PulseRise = 2, PulseFall = 3 };

struct AppState {
  HWND mainWindow = nullptr;
  std::int32_t windowed = 1;
  std::int32_t antiAlias = 1;
  IDirect3D9* direct3D = nullptr;
  IDirect3DDevice9* device = nullptr;
  D3DPRESENT_PARAMETERS presentParams = {};
  IDirectSound8* directSound = nullptr;
  IDirectSoundBuffer* primaryBuffer = nullptr;
  SceneData scene;
  EffectBinding effect;
  IDirect3DTexture9* backgroundTexture = nullptr;
  IDirect3DTexture9* chipTexture = nullptr;
  CDirectSoundWave* music = nullptr;
  std::int32_t pulseState = PulseRest;
  std::uint32_t pulseStart = 0;
  std::uint32_t passStart = 0;
  std::int32_t frameCount = 0;
  std::int32_t currentScore = 0;
  std::int32_t averageScore = 0;
  std::int32_t bestScore = 0;
  std::int64_t scoreTotal = 0;  // 64 bits: 32 would overflow after ~21 000 passes of 100 000
  std::int32_t passCount = 0;

  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  // Runs releaseAll, then releases the effect binding and the scene once more.
  ~AppState();
};
