// The process entry: calls the program's WinMain with the module of its resources.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "platform/win32/interrupts.h"
#include "platform/win32/resource_table.h"

int main() {
  tolvanne::win32::installInterruptHandlers();
  HINSTANCE instance = tolvanne::win32::moduleInstance(&tolvanneProgramResources);
  char commandLine[] = "";
  int code = WinMain(instance, nullptr, commandLine, 1);
  SDL_Quit();
  return code;
}
