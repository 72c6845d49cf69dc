// FIFOs in place of content files: a loader must refuse them at once, and a test of that
// must end even when the loader waits for a writer instead.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace tolvanne::test {

// Makes a FIFO at `path`; false when it cannot be made.
bool makeFifo(const std::filesystem::path& path);

// Runs `call`. True when it returns within `limit`. Otherwise the FIFO is opened for
// writing and closed again until it returns, which releases an open or a read waiting
// on it, so that the call ends and the test with it; the result is then false.
bool returnsWithoutAWriter(const std::filesystem::path& fifo, const std::function<void()>& call,
                           std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace tolvanne::test
