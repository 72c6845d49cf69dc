#include "platform/win32/interrupts.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace tolvanne::win32 {
namespace {

std::atomic<int> firstSignal{0};
int wakeRead = -1;
int wakeWrite = -1;

// Only async-signal-safe work: an atomic, write, sigaction, raise.
void onInterrupt(int number) {
  int expected = 0;
  if (firstSignal.compare_exchange_strong(expected, number)) {
    int saved = errno;
    char byte = 1;
    ssize_t written = write(wakeWrite, &byte, 1);
    static_cast<void>(written);
    errno = saved;
    return;
  }
  // A second request: the signal's default action. The signal is blocked while this
  // handler runs, so it ends the process as soon as the handler returns.
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
  raise(number);
}

}  // namespace

void installInterruptHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = ends[0];
    wakeWrite = ends[1];
  }
  // SDL would otherwise turn the signals into SDL_QUIT events, which nothing reads
  // while a GTK dialog runs.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int interruptSignal() { return firstSignal.load(); }

int interruptWakeFd() { return wakeRead; }

const char* interruptName(int number) {
  switch (number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "";
  }
}

}  // namespace tolvanne::win32
