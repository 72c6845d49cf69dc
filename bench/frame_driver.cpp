/*
 * Draws one benchmark frame and keeps the pass bookkeeping in AppState. renderFrame evaluates
 * motions against the time since the pass start, counts and scores the frame, and sets the camera.
 * It then draws the background, layers, morph layer, overlay and fade, presents, and closes the
 * pass when evaluation reports its end. When a FramePhaseTimes record is set, each phase boundary
 * is stamped in steady-clock nanoseconds. The morph pulse is a three-state machine held in
 * AppState and driven by the shared classic random sequence.
 */
#include "bench/frame_driver.h"

#include <chrono>
#include <iterator>

#include "bench/classic_rand.h"
#include "bench/score_overlay.h"
#include "render/camera.h"
#include "render/draw_passes.h"
#include "render/sprite.h"
#include "scene/motion_evaluation.h"

namespace {

constexpr std::int32_t kPulseStepMs = 300;
constexpr int kPulseChance = 10;  // in 100
constexpr RECT kBackgroundRect = {0, 0, 800, 600};

FramePhaseTimes* phaseRecord = nullptr;

void markPhase(std::int64_t FramePhaseTimes::*phase) {
  // With no record set, the clock is not read at all.
  if (!phaseRecord) return;
  phaseRecord->*phase = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
}

}  // namespace

// Passing null turns stamping off; a record that is set must stay alive while frames run.
void setFramePhaseRecord(FramePhaseTimes* record) { phaseRecord = record; }

std::int32_t passScore(std::int32_t frames) {
  // The frame count is scaled by 100000 / 33500 and truncated, so 335 frames give 1000 and 100
  // frames give 298.
  return static_cast<std::int32_t>(static_cast<double>(frames) * 100000.0 / 33500.0);
}

void closePass(AppState* app, std::uint32_t now) {
  app->scoreTotal += app->currentScore;
  app->passCount += 1;
  // The average is the running total over every closed pass, truncated to an integer.
  app->averageScore = static_cast<std::int32_t>(app->scoreTotal / app->passCount);
  if (app->currentScore > app->bestScore) app->bestScore = app->currentScore;
  app->frameCount = 0;
  app->passStart = now;
}

float nextMorphWeightWith(AppState* app, std::uint32_t now, int (*random)()) {
  // The unsigned difference wraps, so a millisecond counter that wraps still gives a small signed
  // elapsed time.
  std::int32_t elapsed = static_cast<std::int32_t>(now - app->pulseStart);
  switch (app->pulseState) {
    case PulseRest:
      // While resting, one draw is made per 300 ms step with a 10-in-100 chance to rise. The step
      // timer restarts whether the pulse rises or not.
      if (elapsed >= kPulseStepMs) {
        if (random() % 100 < kPulseChance) app->pulseState = PulseRise;
        app->pulseStart = now;
      }
      return 0.0f;
    case PulseRise: {
      // The rise is linear over 300 ms, so 150 ms gives 0.5. From 300 ms on, the state switches to
      // fall and returns 1.
      float w = static_cast<float>(elapsed / 300.0);
      if (w < 1.0f) return w;
      app->pulseState = PulseFall;
      app->pulseStart = now;
      return 1.0f;
    }
    case PulseFall: {
      float w = static_cast<float>(elapsed / 300.0);
      // The fall mirrors the rise: 150 ms into it gives 0.5.
      if (w < 1.0f) return 1.0f - w;
      app->pulseState = PulseRest;
      app->pulseStart = now;
      return 0.0f;
    }
    default:
      return 0.0f;
  }
}

float nextMorphWeight(AppState* app, std::uint32_t now) {
  return nextMorphWeightWith(app, now, classicRand);
}

// Out of line even in a whole-program build: perf/frame_cost counts what runs inside it.
[[gnu::noinline]] int renderFrame(AppState* app) {
  markPhase(&FramePhaseTimes::start);
  IDirect3DDevice9* device = app->device;
  std::uint32_t now = timeGetTime();
  std::int32_t elapsed = static_cast<std::int32_t>(now - app->passStart);

  // A result of 2 marks the end of the pass. The pass is closed only after this frame is
  // presented, so the last frame counts toward the score.
  bool passEnded = evaluateMotions(elapsed, &app->scene) == 2;

  // The count rises before scoring, so the first frame of a pass scores passScore(1).
  app->frameCount += 1;
  app->currentScore = passScore(app->frameCount);
  markPhase(&FramePhaseTimes::evaluated);

  D3DXVECTOR3 eye = kFallbackEye;  // kept when the scene has no camera
  D3DXVECTOR3 up = kFallbackUp;
  D3DXVECTOR3 target = kFallbackTarget;
  readSceneCamera(&app->scene, &eye, &up, &target);
  updateCamera(&eye, &app->effect, &target, &up);
  markPhase(&FramePhaseTimes::camera);

  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
  device->BeginScene();

  // The background is drawn without depth writes or multisampling; depth and multisampling are
  // switched on for the layers afterwards.
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
  drawSprite(&kBackgroundRect, 0xFFFFFFFF, device, app->backgroundTexture, 1, 0.0f, 0.0f);

  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
  drawLayers(LayerDrawOrder, std::size(LayerDrawOrder), device, &app->scene, &app->effect);
  float weight = nextMorphWeight(app, now);
  drawMorphLayer(device, &app->scene, &app->effect, weight, weight, weight);

  // The overlay and the fade are drawn with depth testing off, so they land on top of the scene.
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
  device->SetTexture(0, app->chipTexture);

  drawScoreOverlay(app);
  drawFade(app, elapsed);

  device->EndScene();
  markPhase(&FramePhaseTimes::submitted);
  device->Present(nullptr, nullptr, nullptr, nullptr);
  markPhase(&FramePhaseTimes::presented);

  // The fresh time read after Present becomes the next pass's start.
  if (passEnded) closePass(app, timeGetTime());

  // Returns 0 when Escape's key state has bit 0x80 set, and 1 otherwise.
  return (GetKeyState(VK_ESCAPE) & 0x80) ? 0 : 1;
}
