// tolvanne-batch: the benchmark run from scripts, with measured, machine-readable
// results. See the README for the options and what the figures mean.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/content_folder.h"
#include "batch/batch_options.h"
#include "batch/batch_report.h"
#include "batch/batch_run.h"
#include "batch/compare_command.h"
#include "batch/frame_plot.h"
#include "batch/mangohud_log.h"
#include "platform/win32/interrupts.h"
#include "platform/win32/resource_table.h"

namespace {

namespace fs = std::filesystem;

// Output paths are the working directory's before the run moves into the data folder.
void makeAbsolute(std::string* path) {
  if (!path->empty()) *path = fs::absolute(*path).string();
}

bool writeOutputs(const BatchOptions& options, const RunRecord& record) {
  bool ok = true;
  std::string error;
  auto report = [&](bool written) {
    if (!written) {
      std::fprintf(stderr, "tolvanne-batch: %s\n", error.c_str());
      ok = false;
    }
  };
  if (!options.jsonPath.empty()) {
    report(writeTextFile(options.jsonPath, runJson(record).dump(2) + "\n", &error));
  }
  if (!options.frameTimesPath.empty()) {
    report(writeTextFile(options.frameTimesPath, frameTimesText(record), &error));
  }
  if (!options.mangohudLogPath.empty()) {
    report(writeTextFile(options.mangohudLogPath, mangohudLogText(record), &error));
  }
  if (!options.plotPath.empty()) {
    std::string warning;
    report(writeFramePlot(options.plotPath, record, &warning, &error));
    if (!warning.empty()) std::fprintf(stderr, "tolvanne-batch: %s\n", warning.c_str());
  }
  return ok;
}

// The report's text: the device and the machine, the first frame, the passes, their
// statistics, where frame time went, the scores, an interruption and the lines for test
// harnesses.
std::string reportText(const RunRecord& record) {
  std::string text = headerText(record) + systemText(record) + firstFrameLine(record) + "\n";
  for (const PassRecord& pass : record.passes) text += passLine(pass) + "\n";
  for (const std::string& line : {statisticsLine(record), autoPassesLine(record)}) {
    if (!line.empty()) text += line + "\n";
  }
  text += splitLine(runSplit(record)) + "\n" + scoresLine(record) + "\n";
  if (!record.interruptedBy.empty()) text += interruptionLine(record) + "\n";
  return text + harnessLines(record);
}

int run(const BatchOptions& options, const std::vector<std::string>& commandLine) {
  // Before start-up, which fills the shader cache.
  RunRecord record;
  record.system = describeSystem(commandLine);
  const fs::path referenceDir = referenceFolder();
  prepareDrivers(options);
  moveToDataFolderIfNoContent("tolvanne-batch");
  HINSTANCE instance = tolvanne::win32::moduleInstance(&tolvanneProgramResources);
  if (options.validate) return runValidation(options, instance, referenceDir);

  int code = runBenchmark(options, instance, &record);
  if (code != kExitOk) return code;
  std::fputs(reportText(record).c_str(), stdout);
  std::fflush(stdout);
  if (!writeOutputs(options, record)) return kExitFailure;
  // A signal that came after the frames still ends the process as interrupted.
  int signal = tolvanne::win32::interruptSignal();
  return signal != 0 ? kExitInterrupted + signal : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  tolvanne::win32::installInterruptHandlers();
  const std::vector<std::string> commandLine(argv, argv + argc);
  if (argc > 1 && commandLine[1] == "compare") {
    return runCompareCommand(std::vector<std::string>(commandLine.begin() + 2, commandLine.end()));
  }
  ParsedOptions parsed = parseBatchOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    std::fprintf(stderr, "tolvanne-batch: %s\n%s", parsed.error.c_str(), batchUsage().c_str());
    return kExitUsage;
  }
  if (parsed.help) {
    std::fputs(batchUsage().c_str(), stdout);
    return kExitOk;
  }
  BatchOptions options = parsed.options;
  makeAbsolute(&options.jsonPath);
  makeAbsolute(&options.frameTimesPath);
  makeAbsolute(&options.plotPath);
  makeAbsolute(&options.mangohudLogPath);
  int code = run(options, commandLine);
  SDL_Quit();
  return code;
}
