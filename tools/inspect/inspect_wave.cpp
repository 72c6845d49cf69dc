// Placeholder until the wave inspector lands.
#include <cstdio>

#include "tools/inspect/inspect_commands.h"

int inspectWave(int, char**) {
  std::fprintf(stderr, "tolvanne-inspect: 'wave' is not available in this build\n");
  return 1;
}
