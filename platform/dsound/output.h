// What the layer offers its own tests and performance programs beyond the DirectSound
// surface: a look at the mixed output, and control over when the device mixes.
#pragma once

#include <cstdint>

#include "platform/dsound/dsound.h"

namespace tolvanne::dsound {

// Called on the audio thread with every block the device has mixed: interleaved
// stereo floats at the device's rate, `frames` frames.
using OutputTap = void (*)(const float* block, int frames, void* user);

// Installs the tap (null removes it). Returns false for an object of another kind.
bool setOutputTap(IDirectSound8* directSound, OutputTap tap, void* user);

// While held, the audio callback does not run: no cursor moves and the device plays
// silence. Returns false for an object of another kind.
bool holdOutput(IDirectSound8* directSound, bool held);

// Runs the mixer for `frames` frames into `out` (interleaved stereo), exactly as the
// audio callback does. Meant for use while the output is held.
bool mixOutput(IDirectSound8* directSound, float* out, int frames);

// The device's mixing rate in Hz.
int outputRate();

// How many times GetCurrentPosition has been called on a secondary buffer (0 for any
// other object).
std::uint64_t positionQueryCount(IDirectSoundBuffer* buffer);

}  // namespace tolvanne::dsound
