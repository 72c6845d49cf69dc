// The graphics device of the run: creation, anti-aliasing choice and fixed states.
#pragma once

#include "app/app_state.h"

// Creates the Direct3D object and the device on the main window and sets the fixed
// viewport and states. 1 on success, 0 on failure.
int createDevice(AppState* app);

// The highest of 8, 4, 2 samples the default adapter offers for `format`, else 0.
int pickMultisampleType(AppState* app, D3DFORMAT format);

// The same test on a Direct3D object of its own: 8, 4, 2 or 0 for none.
int probeMultisample();
