// The backends that show a modal dialog: GTK when a display exists, else headless.
#pragma once

#include "platform/win32/window_registry.h"

namespace tolvanne::win32 {

// Opens the toolkit window for a dialog; false when no toolkit shows it.
bool dialogBackendOpen(Window* dialog);
// Runs the toolkit's modal loop until EndDialog; returns the platform failure value
// if the loop ends otherwise.
INT_PTR dialogBackendRun(Window* dialog);
void dialogBackendEnded(Window* dialog);
void dialogBackendClose(Window* dialog);

// Answers a dialog without a toolkit: paints once, then clicks what the test
// controls ask for (OK when nothing is asked).
INT_PTR runHeadlessDialog(Window* dialog);

bool isRadio(const Window& control);
bool isPushButton(const Window& control);

// A click on a control: automatic radio buttons check themselves; then WM_COMMAND.
void clickControl(Window* control);

// Ends a dialog as an interrupt asks: as its Cancel button does, or with the platform's
// failure value when the procedure does not end it so.
void cancelOnInterrupt(Window* dialog);
Window* findControlByText(Window* dialog, const char* text);

}  // namespace tolvanne::win32
