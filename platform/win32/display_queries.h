// What tools may ask of the display beyond the platform's interface.
#pragma once

namespace tolvanne::win32 {

// How full screen shows on this display server. Where no client can change the
// output's mode (Wayland), a full-screen window keeps the output's own mode and Present
// scales the picture to fit it with its aspect kept, in black bars.
struct FullScreenScaling {
  bool keepsOutputMode = false;
  int outputWidth = 0;  // the first display's own mode; 0 before the video starts
  int outputHeight = 0;
};
FullScreenScaling fullScreenScaling();

}  // namespace tolvanne::win32
