// The streaming buffer of a player and the thread that keeps it filled: two halves
// of one second each; the half the play cursor has just left is refilled while the
// other plays, and fades and ramps move at each 50 ms poll.
#pragma once

#include <cstdint>

#include "platform/dsound/dsound.h"
#include "platform/win32/win32.h"
#include "sound/direct_sound_base.h"

// Position notification is asked for but never set up: the thread polls the cursor.
inline constexpr DWORD kStreamBufferFlags = DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY |
                                            DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                                            DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS |
                                            DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_LOCDEFER;
static_assert(kStreamBufferFlags == 0x581E2);

// Copies the format into the player and creates its two-second looping buffer (the
// version-8 interface in the player's buffer field): 0, or -1 when refused.
std::int32_t createStreamBuffer(CDirectSoundBase* player, IDirectSound8* directSound,
                                const WAVEFORMATEX& format);

// Fills half 0 or 1 through the player's fillBuffer: 1 when the end of the sound was
// written into it, 0 when it is full of sound, -1 on failure.
std::int32_t fillHalf(CDirectSoundBase* player, std::int32_t half);

// The thread routine that play starts from Stopped; the argument is the player.
// Returns 0 when the player is stopped, by a request or at the end of the sound.
DWORD streamThread(LPVOID player);
