// StreamReader throughput for the loaders' four-byte field reads, over memory (the
// reader's own cost) and over a file in the page cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/stream_reader.h"

namespace {

// 16 MiB is a multiple of four, so drainInFours reads every byte as whole four-byte fields.
constexpr std::size_t kBytes = 16 << 20;

struct Memory {
  const std::vector<std::uint8_t>* data;
  std::size_t position;
};

// Read callback over a vector: copies the smaller of size*count and the bytes left, and returns
// the bytes copied rather than items. The product is taken in size_t so that it cannot wrap 32
// bits. With 12 bytes left, a 1 x 65536 request copies 12 and reaches the end, and the next call
// returns 0.
std::uint32_t readMemory(void* destination, std::uint32_t size, std::uint32_t count, void* user) {
  auto* memory = static_cast<Memory*>(user);
  std::size_t length =
      std::min<std::size_t>(std::size_t{size} * count, memory->data->size() - memory->position);
  if (length > 0) std::memcpy(destination, memory->data->data() + memory->position, length);
  memory->position += length;
  return static_cast<std::uint32_t>(length);
}

std::uint32_t drainInFours(StreamReader* reader) {
  // Adding up every field gives the reads a result that DoNotOptimize then uses; the loop stops at
  // the first read that returns something other than 4.
  std::uint32_t sum = 0;
  std::uint32_t field;
  while (reader->read(&field, 4) == 4) sum += field;
  return sum;
}

void BM_StreamReaderFourByteReads_Memory(benchmark::State& state) {
  std::vector<std::uint8_t> data(kBytes, 0x5A);
  for (auto _ : state) {
    // A fresh Memory each iteration rewinds to byte 0; only the read callback is supplied, and the
    // other three are null.
    Memory memory = {&data, 0};
    StreamReader reader;
    reader.attach(StreamCallbacks{readMemory, nullptr, nullptr, nullptr}, &memory);
    reader.allocateBuffer();
    benchmark::DoNotOptimize(drainInFours(&reader));
    reader.close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_StreamReaderFourByteReads_Memory)->Unit(benchmark::kMillisecond);

void BM_StreamReaderFourByteReads_File(benchmark::State& state) {
  char path[] = "/tmp/perf-reader-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("cannot create a temporary file");
    return;
  }
  // The file is written once, before the timed loop, so later iterations read it back from the
  // page cache; each iteration opens it again.
  std::vector<std::uint8_t> data(kBytes, 0x5A);
  bool written = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  close(fd);
  if (!written) {
    unlink(path);
    state.SkipWithError("cannot write the temporary file");
    return;
  }
  for (auto _ : state) {
    StreamReader reader;
    reader.openFile(path);
    reader.allocateBuffer();
    benchmark::DoNotOptimize(drainInFours(&reader));
    reader.close();
  }
  unlink(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_StreamReaderFourByteReads_File)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
