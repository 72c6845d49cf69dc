// Message boxes: always one line on standard error, and a GTK box when a display
// can show one.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/win32/toolkit_gtk.h"
#include "platform/win32/win32.h"

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
  std::string line = text ? text : "";
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", line.c_str());
  std::fflush(stderr);
  if (tolvanne::win32::toolkitAvailable()) {
    tolvanne::win32::showGtkErrorBox(caption ? caption : "", text ? text : "");
  }
  return IDOK;
}
