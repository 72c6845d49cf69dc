/*
 * Brings up the DirectSound device with a priority-level primary buffer, and opens the music,
 * trying the loose file before an archive entry.
 */
#include "sound/sound_setup.h"

#include "io/open_failure.h"
#include "io/pack_archive.h"
#include "io/pack_source.h"

int setUpSound(AppState* app) {
  if (DirectSoundCreate8(nullptr, &app->directSound, nullptr) != DS_OK || !app->directSound) {
    return 0;
  }
  if (app->directSound->SetCooperativeLevel(app->mainWindow, DSSCL_PRIORITY) != DS_OK) return 0;
  DSBUFFERDESC description = {};
  description.dwSize = DSBUFFERDESC_SIZE_32BIT;
  description.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
  if (app->directSound->CreateSoundBuffer(&description, &app->primaryBuffer, nullptr) != DS_OK) {
    return 0;
  }
  return 1;
}

int openMusic(CDirectSoundWave* player, IDirectSound8* directSound) {
  if (player->open(directSound, kMusicFileName) == 0) return 0;
  // A loose file that exists but is refused is reported, and the archive is still tried.
  if (player->refusalReason()) reportRefusedFile(kMusicFileName, nullptr, player->refusalReason());
  if (PackArchive* archive = mountedArchive()) {
    auto* source = new PackSource;
    if (findEntry(&source->cursor, kMusicFileName) == 0) {
      source->archive = archive;
      source->kind = kPackSourceEntry;
      if (player->openStream(directSound, kMusicFileName, OwningPackSourceCallbacks, source) == 0) {
        return 0;  // the record belongs to the player now
      }
      reportRefusedFile(kMusicFileName, kArchiveFileName, player->refusalReason());
    }
    // Reached when the entry is missing or openStream failed; either way the record is still this
    // function's to free.
    delete source;
  }
  reportOpenFailure(kMusicFileName);
  return -1;
}
