/*
 * Parses a MangoHud-style CSV log into a MangohudLog in one pass over its lines. It expects an
 * exact header line, then a seven-field system line whose ram field is a whole number, then a
 * column-name line that includes fps, frametime and elapsed, then numeric rows that each have one
 * field per column. readMangohudLog stops at the first problem, writes the reason to *error and
 * returns false. Whatever it already stored in *log stays there. split is the comma splitter for
 * every line, and MangohudLog::column reads one named column back out of the rows.
 */
#include "tests/batch/mangohud_log_reader.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace tolvanne::test {
namespace {

// Splits on every comma with no quoting, so no field can hold a comma of its own. An empty line
// gives no fields.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) fields.push_back(field);
  // std::getline drops an empty last field, so it is added back here: "a,b," gives three fields
  // and "a,b" gives two.
  if (!line.empty() && line.back() == ',') fields.push_back("");
  return fields;
}

}  // namespace

std::vector<double> MangohudLog::column(const std::string& name) const {
  std::vector<double> values;
  // A name listed twice appends each matching column in turn. row[c] is in range for rows built by
  // readMangohudLog, which checks that every row has as many fields as there are columns.
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c] != name) continue;
    for (const std::vector<double>& row : rows) values.push_back(row[c]);
  }
  return values;
}

bool readMangohudLog(const std::string& text, MangohudLog* log, std::string* error) {
  std::istringstream in(text);
  std::string line;
  // These keys follow the order of the header and of the system line's fields, so values[i] is
  // stored under systemNames[i].
  const std::vector<std::string> systemNames = {"os",     "cpu",    "gpu",         "ram",
                                                "kernel", "driver", "cpuscheduler"};
  // The first line is recognised as it stands; a versioned log ("v1", ...) is not this layout.
  if (!std::getline(in, line) || line != "os,cpu,gpu,ram,kernel,driver,cpuscheduler") {
    *error = "line 1 is not os,cpu,gpu,ram,kernel,driver,cpuscheduler: " + line;
    return false;
  }
  if (!std::getline(in, line)) {
    *error = "no system line";
    return false;
  }
  const std::vector<std::string> values = split(line);
  // For example, "D,C,G,100,K,V" has six fields and is refused here.
  if (values.size() != systemNames.size()) {
    *error = "the system line has " + std::to_string(values.size()) + " fields, not 7: " + line;
    return false;
  }
  for (std::size_t i = 0; i < values.size(); ++i) log->system[systemNames[i]] = values[i];
  const std::string& ram = log->system["ram"];
  long long kilobytes = 0;
  // The whole ram string must parse as an integer. "24 GB" stops at the space, so end falls short
  // and the log is refused. An empty field also fails to parse. The parsed number is only checked
  // here, never stored.
  auto [end, problem] = std::from_chars(ram.data(), ram.data() + ram.size(), kilobytes);
  if (problem != std::errc() || end != ram.data() + ram.size()) {
    *error = "ram is not a whole number of kB: " + ram;
    return false;
  }
  if (!std::getline(in, line)) {
    *error = "no column names";
    return false;
  }
  log->columns = split(line);
  // Any other columns, in any order, are accepted as long as these three are present.
  for (const char* needed : {"fps", "frametime", "elapsed"}) {
    if (std::find(log->columns.begin(), log->columns.end(), needed) == log->columns.end()) {
      *error = std::string("no column ") + needed;
      return false;
    }
  }
  // Data starts on the fourth line of the text, so number matches the line that error messages
  // name. A blank line has no fields and fails the count check.
  for (int number = 4; std::getline(in, line); ++number) {
    const std::vector<std::string> fields = split(line);
    if (fields.size() != log->columns.size()) {
      *error = "line " + std::to_string(number) + " has " + std::to_string(fields.size()) +
               " fields, not " + std::to_string(log->columns.size());
      return false;
    }
    std::vector<double> row;
    for (const std::string& field : fields) {
      double value = 0;
      auto [fieldEnd, fieldProblem] =
          std::from_chars(field.data(), field.data() + field.size(), value);
      // A field that is empty or not a number, such as "twenty", is refused.
      if (fieldProblem != std::errc() || fieldEnd != field.data() + field.size()) {
        *error = "line " + std::to_string(number) + ": not a number: " + field;
        return false;
      }
      row.push_back(value);
    }
    log->rows.push_back(std::move(row));
  }
  // A log with no data rows still reads as valid.
  return true;
}

}  // namespace tolvanne::test
