// A reader of MangoHud's frame-time CSV log, as its log viewers read it: the first line
// exactly, the system line, the column names, then one row of numbers per frame; columns
// found by their names.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tolvanne::test {

struct MangohudLog {
  std::map<std::string, std::string> system;  // os, cpu, gpu, ram, kernel, driver, cpuscheduler
  std::vector<std::string> columns;
  std::vector<std::vector<double>> rows;

  // The values of a named column, one per row; empty when there is no such column.
  std::vector<double> column(const std::string& name) const;
};

// False, with the reason, when `text` is not such a log.
bool readMangohudLog(const std::string& text, MangohudLog* log, std::string* error);

}  // namespace tolvanne::test
