// tolvanne-effect-compiler [--validator GLSLANG] SOURCE OUTPUT
// Reads an effect source, checks every program with glslangValidator (as a GLSL 330
// vertex shader linked with stand-ins of the device's helper and pixel stage) and writes
// the compiled effect. The programs' GLSL is left in OUTPUT.programs/ for inspection.
// Exit status 1 with the reason on standard error when the source is faulty.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/d3dx9/effect_blob.h"
#include "tools/effect_compiler/effect_source.h"

namespace {

namespace fs = std::filesystem;

// OpenGL 3.3 guarantees a vertex program 1024 uniform components; the device takes 4.
constexpr int kUniformComponentBudget = 1024 - 4;

// Stand-ins of what the device links with every vertex program.
constexpr const char* kDeviceVertexStub = R"(#version 330 core
uniform vec4 tv_Viewport;
vec4 tv_fromD3DClip(vec4 p) {
  p.x += p.w / tv_Viewport.z;
  p.y -= p.w / tv_Viewport.w;
  return p;
}
)";

constexpr const char* kDeviceFragmentStub = R"(#version 330 core
in vec4 tv_OutDiffuse;
in vec2 tv_OutTexCoord0;
layout(location = 0) out vec4 tv_FragColor;
void main() { tv_FragColor = tv_OutDiffuse * vec4(tv_OutTexCoord0, 1.0, 1.0); }
)";

int failWith(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool writeFile(const fs::path& path, const void* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

bool writeText(const fs::path& path, const std::string& text) {
  return writeFile(path, text.data(), text.size());
}

void replaceAll(std::string* text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

// Runs the validator on the program; empty when it passes, else what it said.
std::string validate(const std::string& validator, const fs::path& program,
                     const fs::path& vertexStub, const fs::path& fragmentStub,
                     const std::string& sourceName, bool* ran) {
  std::string command = quoted(validator) + " -l " + quoted(program.string()) + " " +
                        quoted(vertexStub.string()) + " " + quoted(fragmentStub.string()) + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  *ran = pipe != nullptr;
  if (!pipe) return "cannot run " + validator;
  std::string output;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
    *ran = false;
    return "cannot run " + validator + ": " + output;
  }
  if (WEXITSTATUS(status) == 0) return {};
  // The #line directives number the lines as the effect source does.
  replaceAll(&output, program.string(), sourceName);
  // glslangValidator names each file it reads, and reports the link of a stage that did not
  // compile as well: keep the compiler's words.
  bool compileErrors = output.find("ERROR: " + sourceName + ":") != std::string::npos;
  std::string kept;
  std::size_t begin = 0;
  while (begin < output.size()) {
    std::size_t end = output.find('\n', begin);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(begin, end - begin);
    begin = end + 1;
    bool fileName =
        line == sourceName || line == vertexStub.string() || line == fragmentStub.string();
    bool linkNoise = compileErrors && line.starts_with("ERROR: Linking");
    if (!line.empty() && !fileName && !linkNoise) kept += line + "\n";
  }
  return kept.empty() ? "glslangValidator failed without a message\n" : kept;
}

}  // namespace

int main(int argc, char** argv) {
  std::string validator = "glslangValidator";
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--validator") {
    validator = argv[2];
    first = 3;
  }
  if (argc - first != 2) {
    return failWith("usage: tolvanne-effect-compiler [--validator GLSLANG] SOURCE OUTPUT");
  }
  fs::path sourcePath = argv[first];
  fs::path outputPath = argv[first + 1];
  std::string sourceName = sourcePath.string();

  std::ifstream in(sourcePath, std::ios::binary);
  if (!in) return failWith(sourceName + ": cannot read the effect source");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  tolvanne::d3dx9::EffectDesc effect;
  std::string error;
  if (!tolvanne::effect::parseEffectSource(text, sourceName, &effect, &error)) {
    return failWith(error);
  }
  int components = tolvanne::effect::uniformComponents(effect);
  if (components > kUniformComponentBudget) {
    return failWith(sourceName + ": the parameters need " + std::to_string(components) +
                    " uniform components; a vertex program is sure of " +
                    std::to_string(kUniformComponentBudget) + " on OpenGL 3.3");
  }

  fs::path work = outputPath.string() + ".programs";
  std::error_code ignored;
  fs::remove_all(work, ignored);
  fs::create_directories(work, ignored);
  fs::path vertexStub = work / "device_stub.vert";
  fs::path fragmentStub = work / "device_stub.frag";
  if (!writeText(vertexStub, kDeviceVertexStub) || !writeText(fragmentStub, kDeviceFragmentStub)) {
    return failWith("cannot write into " + work.string());
  }
  for (const auto& program : effect.programs) {
    fs::path file = work / (program.name + ".vert");
    if (!writeText(file, program.source)) return failWith("cannot write " + file.string());
    bool ran = false;
    std::string said = validate(validator, file, vertexStub, fragmentStub, sourceName, &ran);
    if (!ran) return failWith(sourceName + ": " + said);
    if (!said.empty()) {
      return failWith(sourceName + ": program " + program.name + " does not compile:\n" + said);
    }
  }

  std::vector<std::uint8_t> blob = tolvanne::d3dx9::writeEffectBlob(effect);
  fs::path temporary = outputPath.string() + ".tmp";
  if (!writeFile(temporary, blob.data(), blob.size())) {
    return failWith("cannot write " + temporary.string());
  }
  fs::rename(temporary, outputPath, ignored);
  if (ignored) return failWith("cannot write " + outputPath.string());
  return 0;
}
