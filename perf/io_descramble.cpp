// Descrambling throughput beside memcpy of the same bytes, in the same run: the XOR
// alone (in place, as readScrambled does), and whole entries read from an archive in
// the page cache, scrambled and plain.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "io/pack_archive.h"
#include "io/pack_writer.h"

namespace {

// Builds the same 32-byte key on every run, each byte being i*37+11 cut to eight bits (byte 7 is
// 270 - 256 = 14), so the XOR benchmark and the scrambled archive share one fixed key.
std::array<std::uint8_t, 32> benchKey() {
  std::array<std::uint8_t, 32> key;
  for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return key;
}

void BM_Memcpy(benchmark::State& state) {
  // Both vectors are made once, outside the timed loop, so only the copy is timed; the two Arg
  // sizes match BM_Descramble's so the two throughputs can be read side by side.
  std::vector<std::uint8_t> from(static_cast<std::size_t>(state.range(0)), 0x33);
  std::vector<std::uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    // ClobberMemory makes the copied bytes count as used, so the compiler cannot drop the memcpy.
    benchmark::ClobberMemory();
  }
  // Throughput is range(0) bytes per iteration, the same unit BM_Descramble reports.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(64 << 10)->Arg(16 << 20);

void BM_Descramble(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)), 0x33);
  std::array<std::uint8_t, 32> key = benchKey();
  // The position handed to descramble starts at 44 and grows by one each iteration.
  std::uint64_t position = 44;
  for (auto _ : state) {
    // The buffer is XORed in place again on every iteration, so each pass works on the output of
    // the pass before.
    descramble(key.data(), position++, bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Descramble)->Arg(64 << 10)->Arg(16 << 20);

// readEntry of a 16 MiB entry in 64 KiB pieces (the buffered reader's refill size).
void readEntryBenchmark(benchmark::State& state, bool scrambled) {
  constexpr std::size_t kEntry = 16 << 20;
  std::string error;
  std::optional<std::array<std::uint8_t, 32>> key;
  // With no key, buildArchive writes the entry plain; with benchKey it is scrambled, so the two
  // benchmarks differ only in that.
  if (scrambled) key = benchKey();
  std::vector<std::uint8_t> bytes =
      buildArchive({{"entry", std::vector<std::uint8_t>(kEntry, 0x33)}}, key, &error);
  char path[] = "/tmp/perf-pack-XXXXXX";
  int fd = mkstemp(path);
  bool written =
      fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0) close(fd);
  PackArchive archive;
  PackCursor start;
  // The archive is written and its descriptor closed before open reads it by path; failing to
  // write, open or find the entry skips the benchmark and removes the file.
  if (!written || archive.open(path) != 0 || findEntry(archive, &start, "entry") != 0) {
    unlink(path);
    state.SkipWithError("cannot write or open the archive");
    return;
  }
  std::vector<std::uint8_t> piece(64 << 10);
  for (auto _ : state) {
    // Copying the cursor that findEntry set restarts each iteration at the start of the entry; the
    // inner loop ends once readEntry returns zero or less.
    PackCursor cursor = start;
    while (readEntry(&archive, &cursor, piece.data(), static_cast<std::uint32_t>(piece.size())) >
           0) {
      benchmark::ClobberMemory();
    }
  }
  archive.close();
  unlink(path);
  // Each iteration counts as the whole 16 MiB entry.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kEntry);
}
void BM_ReadEntryPlain(benchmark::State& state) { readEntryBenchmark(state, false); }
void BM_ReadEntryScrambled(benchmark::State& state) { readEntryBenchmark(state, true); }
BENCHMARK(BM_ReadEntryPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEntryScrambled)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
