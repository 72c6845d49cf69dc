#include "perf/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace tolvanne::perf {
thread_local bool countAllocations = false;
std::uint64_t allocations = 0;
}  // namespace tolvanne::perf

// The replaced operators pair malloc with free, which g++ cannot see through once they are
// inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (tolvanne::perf::countAllocations) ++tolvanne::perf::allocations;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
