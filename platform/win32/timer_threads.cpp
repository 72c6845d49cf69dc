// The multimedia timer, sleeping and threads.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/win32/test_controls.h"
#include "platform/win32/win32.h"

namespace tolvanne::win32 {
namespace {

// A thread handle is the address of one of these records. exitCode stays STILL_ACTIVE until the
// start routine returns and stores its result.
struct ThreadRecord {
  std::thread thread;
  std::atomic<DWORD> exitCode{STILL_ACTIVE};
};

}  // namespace
}  // namespace tolvanne::win32

using namespace tolvanne::win32;

DWORD timeGetTime() {
  const TestControls& controls = testControls();
  // The clock is start plus frames times step: a start of 1000 and a step of 16 give 1048 after
  // three Presents.
  if (controls.virtualClock) {
    // Advances by the step at every Present; wraps like the real timer.
    return controls.clockStartMs +
           static_cast<DWORD>(static_cast<std::uint64_t>(presentedFrames()) * controls.clockStepMs);
  }
  // Otherwise, milliseconds since the steady clock's epoch, cut to 32 bits.
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void Sleep(DWORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Security, stack size and flags are ignored, and the id is always reported as 0. If std::thread
// throws, the record is freed and null is returned.
HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD,
                    DWORD* threadId) {
  if (!start) return nullptr;
  auto* record = new ThreadRecord;
  try {
    record->thread = std::thread([record, start, param] { record->exitCode = start(param); });
  } catch (...) {
    delete record;
    return nullptr;
  }
  if (threadId) *threadId = 0;
  return reinterpret_cast<HANDLE>(record);
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  if (!thread || !exitCode) return FALSE;
  *exitCode = reinterpret_cast<ThreadRecord*>(thread)->exitCode.load();
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  if (!handle) return FALSE;
  // Every handle passed here is taken to be a record from CreateThread.
  auto* record = reinterpret_cast<ThreadRecord*>(handle);
  // A finished thread is joined; one still running goes on by itself.
  if (record->exitCode.load() != STILL_ACTIVE) {
    record->thread.join();
    delete record;
  } else {
    record->thread.detach();
  }
  return TRUE;
}
