// C++ heap allocations counted while a perf program asks for it: the program that links
// allocation_counter.cpp has its operator new replaced by one that counts.
#pragma once

#include <cstdint>

namespace tolvanne::perf {

// Set around the work to count; of the calling thread only (a driver's own threads are
// not ours).
extern thread_local bool countAllocations;
// Allocations counted so far, on every thread while its flag was set.
extern std::uint64_t allocations;

}  // namespace tolvanne::perf
