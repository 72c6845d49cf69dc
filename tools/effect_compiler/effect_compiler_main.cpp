// tolvanne-effect-compiler [--validator GLSLANG] [--vulkan-include DIR] SOURCE OUTPUT
// Reads an effect source, checks every program with glslangValidator (as a GLSL 330
// vertex shader linked with stand-ins of the device's helper and pixel stage) and writes
// the compiled effect. With --vulkan-include, every program is also compiled to SPIR-V
// for Vulkan (DIR holds the device's device_vertex.glsl) and carried in the effect. The
// programs' GLSL and SPIR-V are left in OUTPUT.programs/ for inspection. Exit status 1
// with the reason on standard error when the source is faulty.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3dx9/effect_blob.h"
#include "tools/effect_compiler/effect_source.h"

namespace {

namespace fs = std::filesystem;

// OpenGL 3.3 guarantees a vertex program 1024 uniform components; the device takes 4.
constexpr int kUniformComponentBudget = 1024 - 4;
// Vulkan guarantees a uniform buffer binding 16384 bytes.
constexpr std::uint32_t kUniformBlockBudget = 16384;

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

// Runs the validator with the arguments; its exit status (-1 when it could not run), and
// what it printed in *output.
int runValidator(const std::string& validator, const std::string& arguments, std::string* output) {
  std::string command = quoted(validator) + " " + arguments + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, got);
  int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
  return WEXITSTATUS(status);
}

// Runs the validator on the program; empty when it passes, else what it said.
std::string validate(const std::string& validator, const fs::path& program,
                     const fs::path& vertexStub, const fs::path& fragmentStub,
                     const std::string& sourceName, bool* ran) {
  std::string output;
  int status = runValidator(validator,
                            "-l " + quoted(program.string()) + " " + quoted(vertexStub.string()) +
                                " " + quoted(fragmentStub.string()),
                            &output);
  *ran = status >= 0;
  if (status < 0) return "cannot run " + validator + ": " + output;
  if (status == 0) return {};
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

bool readWords(const fs::path& path, std::vector<std::uint32_t>* words) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in || bytes.empty() || bytes.size() % 4 != 0) return false;
  words->resize(bytes.size() / 4);
  for (std::size_t i = 0; i < words->size(); ++i) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
    (*words)[i] = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
                  (std::uint32_t(b[3]) << 24);
  }
  return true;
}

// Compiles the program's Vulkan GLSL to SPIR-V; empty when it compiles, else why not.
std::string compileForVulkan(const std::string& validator, const fs::path& includeDir,
                             const fs::path& work, const tolvanne::d3dx9::EffectDesc& effect,
                             tolvanne::d3dx9::EffectProgramDesc* program,
                             const std::string& sourceName) {
  std::string text;
  std::string error;
  if (!tolvanne::effect::vulkanProgramSource(effect, *program, &text, &error)) return error;
  fs::path file = work / (program->name + ".vk.vert");
  fs::path binary = work / (program->name + ".spv");
  if (!writeText(file, text)) return "cannot write " + file.string();
  std::string output;
  int status = runValidator(validator,
                            "-V --target-env vulkan1.1 -S vert -I" + quoted(includeDir.string()) +
                                " -o " + quoted(binary.string()) + " " + quoted(file.string()),
                            &output);
  if (status < 0) return "cannot run " + validator + ": " + output;
  if (status != 0) {
    replaceAll(&output, file.string(), sourceName);
    return "program " + program->name + " does not compile for Vulkan:\n" + output;
  }
  if (!readWords(binary, &program->spirv) || program->spirv[0] != tolvanne::d3dx9::kSpirvMagic) {
    return "cannot read the SPIR-V in " + binary.string();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::string validator = "glslangValidator";
  fs::path vulkanInclude;
  int first = 1;
  while (argc - first > 2) {
    std::string option = argv[first];
    if (option == "--validator") {
      validator = argv[first + 1];
    } else if (option == "--vulkan-include") {
      vulkanInclude = argv[first + 1];
    } else {
      break;
    }
    first += 2;
  }
  if (argc - first != 2) {
    return failWith(
        "usage: tolvanne-effect-compiler [--validator GLSLANG] [--vulkan-include DIR] SOURCE "
        "OUTPUT");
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

  std::uint32_t blockSize = tolvanne::d3dx9::uniformBlockLayout(effect).size;
  if (!vulkanInclude.empty() && blockSize > kUniformBlockBudget) {
    return failWith(sourceName + ": the parameters need a uniform block of " +
                    std::to_string(blockSize) + " bytes; Vulkan is sure of " +
                    std::to_string(kUniformBlockBudget));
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
  if (!vulkanInclude.empty()) {
    for (auto& program : effect.programs) {
      std::string said =
          compileForVulkan(validator, vulkanInclude, work, effect, &program, sourceName);
      if (!said.empty()) return failWith(sourceName + ": " + said);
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
