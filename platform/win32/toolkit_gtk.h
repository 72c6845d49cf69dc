// Whether GTK can show dialogs and message boxes in this process.
#pragma once

namespace tolvanne::win32 {

// True when a display exists, headless operation was not asked for, and GTK starts.
bool toolkitAvailable();

// Shows a modal GTK error box with an OK button.
void showGtkErrorBox(const char* caption, const char* text);

}  // namespace tolvanne::win32
