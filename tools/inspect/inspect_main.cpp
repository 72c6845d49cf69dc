// tolvanne-inspect image|scene|wave FILE [options]: dumps what the system's own
// loaders make of a content file, as JSON.
#include <cstdio>
#include <cstring>

#include "tools/inspect/inspect_commands.h"

int main(int argc, char** argv) {
  struct Command {
    const char* name;
    int (*run)(int, char**);
  };
  static const Command commands[] = {
      {"image", inspectImage}, {"scene", inspectScene}, {"wave", inspectWave}};
  if (argc >= 2) {
    for (const Command& command : commands) {
      if (std::strcmp(argv[1], command.name) == 0) return command.run(argc - 2, argv + 2);
    }
  }
  std::fprintf(stderr, "usage: tolvanne-inspect image|scene|wave FILE [options]\n");
  return 2;
}
