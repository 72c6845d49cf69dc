#include "tests/support/fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace tolvanne::test {

bool makeFifo(const std::filesystem::path& path) { return mkfifo(path.c_str(), 0600) == 0; }

bool returnsWithoutAWriter(const std::filesystem::path& fifo, const std::function<void()>& call,
                           std::chrono::milliseconds limit) {
  // The call runs on this thread (a device's GL context is current here only); a
  // watchdog releases it should it wait.
  std::atomic<bool> done{false};
  std::atomic<bool> released{false};
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A caller stuck in the open gets its writer (opening the write end succeeds once a
    // reader waits); one stuck in a read gets the end of the data when it closes.
    while (!done) {
      released = true;
      int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  call();
  done = true;
  watchdog.join();
  return !released;
}

}  // namespace tolvanne::test
