// The MangoHud log of a known run, read back by a reader of that layout.
#include "batch/mangohud_log.h"

#include <gtest/gtest.h>

#include "tests/batch/mangohud_log_reader.h"

namespace {

using tolvanne::test::MangohudLog;
using tolvanne::test::readMangohudLog;

// Two passes with two and one frames give three rows. Each frame becomes one row, pass after pass.
TEST(MangohudLog, AKnownRunReadsBackFrameByFrame) {
  RunRecord run;
  run.glRenderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  run.glVersion = "4.5 (Core Profile) Mesa 22.3.6";
  run.system.os = "Debian GNU/Linux 12 (bookworm)";
  run.system.cpuModel = "Some CPU";
  run.system.kernel = "6.1.0-18-amd64";
  // memoryBytes is a kB count times 1024, and the ram field is expected to carry the kB count
  // back: 24683612.
  run.system.memoryBytes = 24683612LL * 1024;
  PassRecord first, second;
  first.frameMs = {20, 40.5};
  second.number = 2;
  second.frameMs = {12.345678};
  run.passes = {first, second};

  MangohudLog log;
  std::string error;
  ASSERT_TRUE(readMangohudLog(mangohudLogText(run), &log, &error)) << error;
  EXPECT_EQ(log.system["os"], "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(log.system["cpu"], "Some CPU");
  // The renderer's comma would split the line: it becomes a semicolon.
  EXPECT_EQ(log.system["gpu"], "llvmpipe (LLVM 15.0.6; 256 bits)");
  EXPECT_EQ(log.system["ram"], "24683612");
  EXPECT_EQ(log.system["kernel"], "6.1.0-18-amd64");
  EXPECT_EQ(log.system["driver"], "4.5 (Core Profile) Mesa 22.3.6");
  EXPECT_FALSE(log.system["cpuscheduler"].empty());
  // The writer emits sixteen columns, from fps to elapsed, the same layout as the column line in
  // the refusal test below.
  ASSERT_EQ(log.columns.size(), 16u);
  EXPECT_EQ(log.columns.front(), "fps");
  EXPECT_EQ(log.columns.back(), "elapsed");
  ASSERT_EQ(log.rows.size(), 3u);
  // frametime holds each frame's milliseconds in order. elapsed holds their running sum: 20, 20 +
  // 40.5 = 60.5, then 60.5 + 12.345678 = 72.845678 ms, times 1e6.
  const std::vector<double> frametime = log.column("frametime");
  EXPECT_DOUBLE_EQ(frametime[0], 20);
  EXPECT_DOUBLE_EQ(frametime[1], 40.5);
  EXPECT_DOUBLE_EQ(frametime[2], 12.345678);
  // A frame's fps is 1000 over its frame time, so 1000 / 40.5 ≈ 24.691.
  EXPECT_NEAR(log.column("fps")[1], 1000 / 40.5, 1e-3);
  // Nanoseconds since logging started, across passes.
  EXPECT_EQ(log.column("elapsed"), (std::vector<double>{20e6, 60.5e6, 72.845678e6}));
  // Columns the writer has no measurement for are expected to hold a zero on every row.
  for (const char* unread : {"cpu_load", "gpu_load", "process_rss", "cpu_mhz"}) {
    EXPECT_EQ(log.column(unread), (std::vector<double>{0, 0, 0})) << unread;
  }
}

// The first text is a minimal valid log. Each bad text then breaks one rule of the reader.
TEST(MangohudLog, TheReaderRefusesOtherLayouts) {
  const std::string columns =
      "fps,frametime,cpu_load,cpu_power,gpu_load,cpu_temp,gpu_temp,gpu_core_clock,"
      "gpu_mem_clock,gpu_vram_used,gpu_power,ram_used,swap_used,process_rss,cpu_mhz,elapsed\n";
  const std::string system = "os,cpu,gpu,ram,kernel,driver,cpuscheduler\nD,C,G,100,K,V,S\n";
  const std::string row = "50,20,0,0,0,0,0,0,0,0,0,0,0,0,0,20000000\n";
  MangohudLog log;
  std::string error;
  ASSERT_TRUE(readMangohudLog(system + columns + row, &log, &error)) << error;
  // The six bad texts are: a versioned header, a six-field system line, ram given as "24 GB", a
  // three-field row, a non-number field, and a column line without frametime.
  const std::string bad[] = {
      "v1\n0.7.0\n---------------------SYSTEM INFO---------------------\n" + system + columns,
      "os,cpu,gpu,ram,kernel,driver,cpuscheduler\nD,C,G,100,K,V\n" + columns,
      "os,cpu,gpu,ram,kernel,driver,cpuscheduler\nD,C,G,24 GB,K,V,S\n" + columns,
      system + columns + "50,20,0\n",
      system + columns + "50,twenty,0,0,0,0,0,0,0,0,0,0,0,0,0,1\n",
      system + "fps,elapsed\n",
  };
  for (const std::string& text : bad) {
    // A fresh log for each text, since a refused read can leave earlier fields filled in.
    MangohudLog other;
    EXPECT_FALSE(readMangohudLog(text, &other, &error)) << text;
  }
}

// The cases show the rule. A non-empty second argument is returned as it stands. Kernels before
// 6.6 give CFS, while 6.6 and later give EEVDF, including a major version of 7. A version that
// cannot be read gives an empty name.
TEST(MangohudLog, SchedulerByKernel) {
  EXPECT_EQ(cpuSchedulerName("6.1.0-18-amd64", ""), "CFS");
  EXPECT_EQ(cpuSchedulerName("6.6.0", ""), "EEVDF");
  EXPECT_EQ(cpuSchedulerName("7.0.1", ""), "EEVDF");
  EXPECT_EQ(cpuSchedulerName("6.12.1", "scx_lavd"), "scx_lavd");
  EXPECT_EQ(cpuSchedulerName("unknown", ""), "");
}

}  // namespace
