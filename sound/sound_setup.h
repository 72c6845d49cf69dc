// The sound device of the run and the music.
#pragma once

#include "app/app_state.h"
#include "sound/direct_sound_wave.h"

inline constexpr const char* kMusicFileName = "BGM.wav";

// Creates the DirectSound object on the default device, sets the priority level for
// the main window and creates the primary buffer: 1 when ready, 0 on failure. What was
// created stays in the record for releaseAll.
int setUpSound(AppState* app);

// Opens "BGM.wav" on the player: as a loose file, else as an entry of the mounted
// archive. 0, or -1 after reportOpenFailure.
int openMusic(CDirectSoundWave* player, IDirectSound8* directSound);
