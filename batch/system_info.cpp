/*
 * Gathers a run's SystemInfo from os-release, uname, /proc, sysconf, the environment and Mesa's
 * cache folders. The parsers take text rather than paths; describeSystem reads each file whole and
 * passes its text to them. Unreadable files yield empty text and so empty or zero fields. The
 * shader cache takes two steps: shaderCacheLocation picks the folder from environment variables,
 * and shaderCacheState counts the entries under it.
 */
#include "batch/system_info.h"

#include <strings.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "batch/program_version.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // A missing file leaves the stream failed, and the result is an empty string.
  text << in.rdbuf();
  return text.str();
}

std::string trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  // Only spaces and tabs are cut at the front; the end also loses carriage returns, so " x\r"
  // becomes "x".
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value after the first line starting with `key` and a colon; empty when none.
std::string colonValue(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) != 0) continue;
    const std::size_t colon = line.find(':');
    // Only whitespace may lie between the key and the colon, so "model name\t: X" matches but
    // "model name2: X" is skipped.
    if (colon == std::string::npos || trim(line.substr(key.size(), colon - key.size())) != "")
      continue;
    return trim(line.substr(colon + 1));
  }
  return "";
}

// Mesa reads "1", "true", "yes" and "y" (any case) as on.
bool switchedOn(const char* value) {
  if (!value) return false;
  for (const char* on : {"1", "true", "yes", "y"}) {
    // strcasecmp ignores case, so "TRUE" and "Y" count as on.
    if (strcasecmp(value, on) == 0) return true;
  }
  return false;
}

std::string utcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // gmtime_r gives UTC broken-down time without shared static storage.
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

std::string osPrettyName(const std::string& osRelease) {
  std::istringstream in(osRelease);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    // The 12 skips the length of "PRETTY_NAME=".
    std::string value = trim(line.substr(12));
    // Quotes are removed only when both ends carry the same quote character.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return "";
}

std::string cpuModelName(const std::string& cpuInfo) { return colonValue(cpuInfo, "model name"); }

std::int64_t memTotalBytes(const std::string& memInfo) {
  const std::string value = colonValue(memInfo, "MemTotal");
  char* end = nullptr;
  const long long kilobytes = std::strtoll(value.c_str(), &end, 10);
  // strtoll stops at the " kB" suffix, so "16318540 kB" gives 16318540 x 1024 bytes. Text with no
  // digits, or a value of zero or less, gives 0.
  if (end == value.c_str() || kilobytes <= 0) return 0;
  return static_cast<std::int64_t>(kilobytes) * 1024;
}

ShaderCacheLocation shaderCacheLocation(const std::function<const char*(const char*)>& variable) {
  ShaderCacheLocation location;
  // Either disable variable ends the lookup, leaving the folder empty.
  if (switchedOn(variable("MESA_SHADER_CACHE_DISABLE")) ||
      switchedOn(variable("MESA_GLSL_CACHE_DISABLE"))) {
    location.disabled = true;
    return location;
  }
  auto set = [&](const char* name) {
    const char* value = variable(name);
    // Unset and empty variables are treated alike.
    return value && *value ? value : nullptr;
  };
  if (const char* dir = set("MESA_SHADER_CACHE_DIR")) {
    location.folder = dir;
  } else if (const char* old = set("MESA_GLSL_CACHE_DIR")) {
    location.folder = old;
  } else if (const char* cache = set("XDG_CACHE_HOME")) {
    location.folder = cache;
  } else if (const char* home = set("HOME")) {
    // If none of the variables is set, the folder stays empty, and the cache paths below become
    // relative to the working directory.
    location.folder = fs::path(home) / ".cache";
  }
  return location;
}

ShaderCacheState shaderCacheState(const ShaderCacheLocation& location) {
  ShaderCacheState cache;
  if (location.disabled) {
    cache.state = "disabled";
    return cache;
  }
  // The multi-file folder is reported even when it does not exist. A variant folder found later
  // replaces it, so db wins over sf when both exist.
  cache.directory = (location.folder / "mesa_shader_cache").string();
  std::error_code error;
  for (const char* name : {"mesa_shader_cache", "mesa_shader_cache_sf", "mesa_shader_cache_db"}) {
    const fs::path folder = location.folder / name;
    // The error_code overloads keep filesystem failures from throwing; a failed check just skips
    // that folder.
    if (!fs::is_directory(folder, error)) continue;
    if (name != std::string("mesa_shader_cache")) cache.directory = folder.string();
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_regular_file(error)) continue;
      if (it.depth() == 0 && it->path().filename() == "index") continue;
      const std::uintmax_t size = it->file_size(error);
      // Empty files, and files whose size cannot be read, are not counted as entries.
      if (error || size == 0) continue;
      cache.files += 1;
      cache.bytes += static_cast<std::int64_t>(size);
    }
  }
  // The cache is "warm" when any variant holds at least one counted file.
  cache.state = cache.files > 0 ? "warm" : "empty";
  return cache;
}

SystemInfo describeSystem(const std::vector<std::string>& commandLine) {
  SystemInfo info;
  info.version = programVersion();
  info.projectVersion = projectVersion();
  info.commandLine = commandLine;
  info.date = utcNow();
  info.os = osPrettyName(readText("/etc/os-release"));
  // /usr/lib/os-release is read only when /etc/os-release gives no PRETTY_NAME.
  if (info.os.empty()) info.os = osPrettyName(readText("/usr/lib/os-release"));
  utsname names{};
  if (uname(&names) == 0) {
    info.kernel = names.release;
    info.architecture = names.machine;
  }
  info.cpuModel = cpuModelName(readText("/proc/cpuinfo"));
  info.cpuCount = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  info.memoryBytes = memTotalBytes(readText("/proc/meminfo"));
  info.shaderCache = shaderCacheState(shaderCacheLocation(std::getenv));
  return info;
}
