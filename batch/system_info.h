// What a result file says about where it was measured: the program, the command line,
// the date and the machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Mesa's on-disk shader cache as the run found it, before start-up.
struct ShaderCacheState {
  std::string state;       // "disabled", "empty" or "warm"
  std::string directory;   // where Mesa keeps it (empty when disabled)
  std::int64_t files = 0;  // cache entries
  std::int64_t bytes = 0;
};

struct SystemInfo {
  std::string version;         // git describe of the build, or the project's version
  std::string projectVersion;  // the project's version
  std::vector<std::string> commandLine;
  std::string date;    // UTC, ISO 8601, when the run started
  std::string os;      // PRETTY_NAME of os-release
  std::string kernel;  // the release (uname -r)
  std::string architecture;
  std::string cpuModel;
  int cpuCount = 0;
  std::int64_t memoryBytes = 0;
  std::string displayServer;  // "x11", "wayland", "offscreen" or SDL's other driver name
  ShaderCacheState shaderCache;
};

// Everything but the display server, which is known once the window is open. Call
// before start-up, which fills the shader cache.
SystemInfo describeSystem(const std::vector<std::string>& commandLine);

// Readers of the files' text, for what describeSystem reads.
std::string osPrettyName(const std::string& osRelease);  // unquoted; empty when absent
std::string cpuModelName(const std::string& cpuInfo);    // the first "model name"
std::int64_t memTotalBytes(const std::string& memInfo);  // 0 when absent

// Where Mesa keeps its shader cache, as it decides from the environment
// (`variable` returns null for an unset one), and whether it is switched off.
struct ShaderCacheLocation {
  bool disabled = false;
  std::filesystem::path folder;  // the folder holding Mesa's cache folders
};
ShaderCacheLocation shaderCacheLocation(const std::function<const char*(const char*)>& variable);

// The cache's entries under `folder`: Mesa's multi-file cache (mesa_shader_cache, its
// index file left out) and its single-file or database variants.
ShaderCacheState shaderCacheState(const ShaderCacheLocation& location);
