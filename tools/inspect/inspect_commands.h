// Subcommands of tolvanne-inspect; each prints JSON on standard output and returns
// the exit status (1 with one line on standard error when the input is refused).
#pragma once

int inspectImage(int argc, char** argv);  // image FILE
int inspectScene(int argc, char** argv);  // scene FILE [--at MS]...
int inspectWave(int argc, char** argv);   // wave FILE [--position MS]
