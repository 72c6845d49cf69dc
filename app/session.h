// The life of the run: settings, start-up in order, the message loop, release.
#pragma once

#include "app/app_state.h"

// Dialog, start-up, message loop and release. Returns 1.
int runSession(AppState* app, HINSTANCE instance);

// Starts everything in order: 1 when ready to run, 0 at the first failed step.
int startUp(AppState* app, HINSTANCE instance);

// Both textures, the scene and the music: 1 when loaded, 0 otherwise.
int loadContent(AppState* app);

// Releases everything held, in a fixed order; safe to repeat on any record.
void releaseAll(AppState* app);

// The box shown when start-up fails.
void showStartUpFailure();
