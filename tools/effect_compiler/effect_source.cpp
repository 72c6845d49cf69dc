/*
 * Turns the text of an effect source into an EffectDesc. A tokenizer first splits the text into
 * identifiers, numbers, punctuation and triple-quoted GLSL. A recursive-descent parser then reads
 * parameter, sampler, glsl, program and technique items in order, and each item may name only
 * items declared above it. A program's GL source is built from uniform declarations for the
 * parameters declared so far, followed by its chunks, each behind a #line directive that points at
 * the chunk's first source line. vulkanProgramSource later reworks that source for Vulkan, and
 * uniformComponents measures what the parameters take of a vertex program's uniform space.
 */
#include "tools/effect_compiler/effect_source.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace tolvanne::effect {
namespace {

using d3dx9::EffectDesc;
using d3dx9::EffectParameterDesc;
using d3dx9::EffectParameterType;

enum class TokenKind { kIdentifier, kNumber, kPunctuation, kRawText, kEnd };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;
  // The line on which the token begins; for raw text, this is the line of its opening quotes.
  int line = 0;
  int textLine = 0;  // raw text: the line on which its first character stands
};

// Kept by name in the parser's chunks_ for programs to read; chunks themselves do not go into the
// EffectDesc.
struct Chunk {
  std::string text;
  int line = 0;
};

// Holds a reference to the text, which must outlive the parser. It reads all tokens before parsing
// and remembers only the first error.
class Parser {
 public:
  Parser(const std::string& text, const std::string& name) : text_(text), name_(name) {}

  // Each item function consumes its keyword and everything up to the item's end, so the loop
  // always resumes at the next keyword or at kEnd.
  bool parse(EffectDesc* effect, std::string* error) {
    if (!tokenize()) return report(error);
    while (peek().kind != TokenKind::kEnd) {
      const Token& keyword = peek();
      bool ok = false;
      if (isWord("parameter")) {
        ok = parameter(effect);
      } else if (isWord("sampler")) {
        ok = sampler(effect);
      } else if (isWord("glsl")) {
        ok = chunk();
      } else if (isWord("program")) {
        ok = program(effect);
      } else if (isWord("technique")) {
        ok = technique(effect);
      } else {
        ok = fail(keyword.line, "expected parameter, sampler, glsl, program or technique, found " +
                                    describe(keyword));
      }
      if (!ok) return report(error);
    }
    // Whole-effect checks run once, after the last item, and their problem is reported at the line
    // of the end-of-file token.
    std::string problem = d3dx9::checkEffect(*effect);
    if (!problem.empty()) {
      fail(tokens_.back().line, problem);
      return report(error);
    }
    return true;
  }

 private:
  // Tokens.
  bool tokenize() {
    // Scans once and counts every newline, including those inside GLSL text, so each token carries
    // the line on which it starts.
    std::size_t i = 0;
    int line = 1;
    while (i < text_.size()) {
      char c = text_[i];
      if (c == '\n') {
        ++line;
        ++i;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++i;
      } else if (c == '/' && i + 1 < text_.size() && text_[i + 1] == '/') {
        while (i < text_.size() && text_[i] != '\n') ++i;
      } else if (text_.compare(i, 3, "\"\"\"") == 0) {
        // Raw text runs to the next triple quote. The quotes are dropped, and nothing inside is
        // treated specially, not even //.
        std::size_t end = text_.find("\"\"\"", i + 3);
        if (end == std::string::npos)
          return fail(line, "the GLSL text that starts here never ends");
        Token token{TokenKind::kRawText, text_.substr(i + 3, end - i - 3), line, line};
        // A newline right after the opening quotes is dropped and textLine moves down one, so the
        // chunk's #line names the line that holds its first GLSL line.
        if (!token.text.empty() && token.text[0] == '\n') {
          token.text.erase(0, 1);
          token.textLine = line + 1;
        }
        // Moves line past the newlines inside the text; the quote characters contain none.
        for (std::size_t k = i; k < end; ++k) line += text_[k] == '\n';
        tokens_.push_back(std::move(token));
        i = end + 3;
      } else if (isIdentifierStart(c)) {
        std::size_t start = i;
        while (i < text_.size() && (isIdentifierStart(text_[i]) || isDigit(text_[i]))) ++i;
        tokens_.push_back({TokenKind::kIdentifier, text_.substr(start, i - start), line, line});
      } else if (isDigit(c) || c == '-' || c == '.') {
        // A number starts with a digit, '-' or '.', and a sign is taken again only right after e
        // or E. So -1.5e-3 is one token, while 1-2 becomes the two tokens 1 and -2. Nothing is
        // validated here: a lone '-' or 1.2.3 becomes a number token that expectNumber refuses.
        std::size_t start = i++;
        while (i < text_.size() &&
               (isDigit(text_[i]) || text_[i] == '.' || text_[i] == 'e' || text_[i] == 'E' ||
                ((text_[i] == '-' || text_[i] == '+') &&
                 (text_[i - 1] == 'e' || text_[i - 1] == 'E')))) {
          ++i;
        }
        tokens_.push_back({TokenKind::kNumber, text_.substr(start, i - start), line, line});
      } else if (std::string("{}[];=+,").find(c) != std::string::npos) {
        tokens_.push_back({TokenKind::kPunctuation, std::string(1, c), line, line});
        ++i;
      } else {
        return fail(line, std::string("unexpected character '") + c + "'");
      }
    }
    tokens_.push_back({TokenKind::kEnd, "", line, line});
    return true;
  }

  static bool isIdentifierStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  static std::string describe(const Token& token) {
    switch (token.kind) {
      case TokenKind::kEnd:
        return "the end of the file";
      case TokenKind::kRawText:
        return "GLSL text";
      default:
        return "'" + token.text + "'";
    }
  }

  const Token& peek() const { return tokens_[position_]; }
  // next never moves past kEnd, so peek stays valid however often a failing parse calls it.
  const Token& next() {
    const Token& token = tokens_[position_];
    if (token.kind != TokenKind::kEnd) ++position_;
    return token;
  }
  bool isWord(const char* word) const {
    return peek().kind == TokenKind::kIdentifier && peek().text == word;
  }
  bool isPunctuation(char c) const {
    return peek().kind == TokenKind::kPunctuation && peek().text[0] == c;
  }

  bool expectPunctuation(char c) {
    if (!isPunctuation(c)) {
      return fail(peek().line, std::string("expected '") + c + "', found " + describe(peek()));
    }
    next();
    return true;
  }
  bool expectIdentifier(const char* what, Token* out) {
    if (peek().kind != TokenKind::kIdentifier) {
      return fail(peek().line, std::string("expected ") + what + ", found " + describe(peek()));
    }
    *out = next();
    return true;
  }
  // strtod must consume the whole token; a number that parses only in part, such as 1.2.3, is
  // refused.
  bool expectNumber(const char* what, double* value, int* line) {
    const Token& token = peek();
    char* end = nullptr;
    double parsed = token.kind == TokenKind::kNumber ? std::strtod(token.text.c_str(), &end) : 0;
    if (token.kind != TokenKind::kNumber || end != token.text.c_str() + token.text.size()) {
      return fail(token.line, std::string("expected ") + what + ", found " + describe(token));
    }
    *value = parsed;
    *line = token.line;
    next();
    return true;
  }
  // Refuses fractions and values out of range: for an element count of 1 to 65535, both 2.5 and 0
  // fail.
  bool expectCount(const char* what, std::uint32_t low, std::uint32_t high, std::uint32_t* out) {
    double value = 0;
    int line = 0;
    if (!expectNumber(what, &value, &line)) return false;
    if (value != static_cast<double>(static_cast<std::int64_t>(value)) || value < low ||
        value > high) {
      return fail(line, std::string(what) + " must be a whole number from " + std::to_string(low) +
                            " to " + std::to_string(high));
    }
    *out = static_cast<std::uint32_t>(value);
    return true;
  }

  // Items.
  bool parameter(EffectDesc* effect) {
    // Syntax: parameter TYPE NAME [COUNT] = v, v, … ; where the count and the defaults are
    // optional.
    next();
    Token type;
    Token name;
    if (!expectIdentifier("a parameter type", &type)) return false;
    static const std::map<std::string, EffectParameterType> kTypes = {
        {"float3", EffectParameterType::kFloat3},
        {"float4", EffectParameterType::kFloat4},
        {"float4x3", EffectParameterType::kFloat4x3},
        {"float4x4", EffectParameterType::kFloat4x4},
        {"texture", EffectParameterType::kTexture}};
    auto found = kTypes.find(type.text);
    if (found == kTypes.end()) {
      return fail(type.line, "unknown parameter type '" + type.text +
                                 "' (float3, float4, float4x3, float4x4 or texture)");
    }
    if (!expectIdentifier("a parameter name", &name)) return false;
    if (indexOfParameter(*effect, name.text) >= 0) {
      return fail(name.line, "parameter '" + name.text + "' is declared twice");
    }
    EffectParameterDesc parameter;
    parameter.name = name.text;
    parameter.type = found->second;
    if (isPunctuation('[')) {
      next();
      if (!expectCount("the element count", 1, 65535, &parameter.elementCount)) return false;
      if (!expectPunctuation(']')) return false;
    }
    if (isPunctuation('=')) {
      next();
      // The comma operator consumes each ',' and keeps the loop going, so values are read until
      // one is not followed by a comma.
      do {
        double value = 0;
        int line = 0;
        if (!expectNumber("a default value", &value, &line)) return false;
        parameter.defaults.push_back(static_cast<float>(value));
      } while (isPunctuation(',') && (next(), true));
    }
    // checkParameter judges the whole parameter, defaults included. The parameter is stored before
    // the ';' is checked, but a missing ';' still fails the parse.
    std::string problem = d3dx9::checkParameter(parameter);
    if (!problem.empty()) return fail(name.line, problem);
    effect->parameters.push_back(std::move(parameter));
    return expectPunctuation(';');
  }

  // Syntax: sampler NAME { State = VALUE; … }. Texture must name a texture parameter declared
  // above, and each state may be set only once.
  bool sampler(EffectDesc* effect) {
    next();
    Token name;
    if (!expectIdentifier("a sampler name", &name)) return false;
    if (indexOfSampler(*effect, name.text) >= 0) {
      return fail(name.line, "sampler '" + name.text + "' is declared twice");
    }
    if (!expectPunctuation('{')) return false;
    d3dx9::EffectSamplerDesc sampler;
    sampler.name = name.text;
    bool hasTexture = false;
    static const std::map<std::string, std::uint32_t> kStates = {
        {"MinFilter", D3DSAMP_MINFILTER}, {"MagFilter", D3DSAMP_MAGFILTER},
        {"MipFilter", D3DSAMP_MIPFILTER}, {"AddressU", D3DSAMP_ADDRESSU},
        {"AddressV", D3DSAMP_ADDRESSV},   {"AddressW", D3DSAMP_ADDRESSW}};
    static const std::map<std::string, std::uint32_t> kFilters = {
        {"NONE", D3DTEXF_NONE}, {"POINT", D3DTEXF_POINT}, {"LINEAR", D3DTEXF_LINEAR}};
    static const std::map<std::string, std::uint32_t> kAddresses = {{"WRAP", D3DTADDRESS_WRAP},
                                                                    {"MIRROR", D3DTADDRESS_MIRROR},
                                                                    {"CLAMP", D3DTADDRESS_CLAMP},
                                                                    {"BORDER", D3DTADDRESS_BORDER}};
    while (!isPunctuation('}')) {
      Token state;
      Token value;
      if (!expectIdentifier("a sampler state or '}'", &state) || !expectPunctuation('=') ||
          !expectIdentifier("a state value", &value)) {
        return false;
      }
      if (state.text == "Texture") {
        int parameter = indexOfParameter(*effect, value.text);
        if (parameter < 0 || effect->parameters[parameter].type != EffectParameterType::kTexture) {
          return fail(value.line, "'" + value.text + "' is not a texture parameter declared above");
        }
        if (hasTexture) return fail(state.line, "the sampler's Texture is set twice");
        sampler.textureParameter = static_cast<std::uint32_t>(parameter);
        hasTexture = true;
      } else {
        auto known = kStates.find(state.text);
        if (known == kStates.end()) {
          return fail(state.line, "unknown sampler state '" + state.text +
                                      "' (Texture, MinFilter, MagFilter, MipFilter, AddressU, "
                                      "AddressV, AddressW)");
        }
        // The three Address states take the WRAP, MIRROR, CLAMP and BORDER values; the three
        // filter states take NONE, POINT and LINEAR.
        bool address = state.text.starts_with("Address");
        const auto& values = address ? kAddresses : kFilters;
        auto chosen = values.find(value.text);
        if (chosen == values.end()) {
          return fail(value.line, "'" + value.text + "' is not a value of " + state.text);
        }
        for (const auto& earlier : sampler.states) {
          if (earlier.state == known->second) {
            return fail(state.line, state.text + " is set twice");
          }
        }
        sampler.states.push_back({known->second, chosen->second});
      }
      if (!expectPunctuation(';')) return false;
    }
    next();
    if (!hasTexture) return fail(name.line, "sampler '" + name.text + "' has no Texture");
    // NONE passes the lookup for every filter state, so it is refused for MinFilter and MagFilter
    // here, after the whole block has been read.
    for (const auto& state : sampler.states) {
      if ((state.state == D3DSAMP_MINFILTER || state.state == D3DSAMP_MAGFILTER) &&
          state.value == D3DTEXF_NONE) {
        return fail(name.line, "sampler '" + name.text + "': NONE is a MipFilter value only");
      }
    }
    effect->samplers.push_back(std::move(sampler));
    return true;
  }

  // Syntax: glsl NAME followed by triple-quoted text, stored with the line of its first character.
  bool chunk() {
    next();
    Token name;
    if (!expectIdentifier("a GLSL chunk name", &name)) return false;
    if (chunks_.count(name.text))
      return fail(name.line, "glsl '" + name.text + "' is declared twice");
    if (peek().kind != TokenKind::kRawText) {
      return fail(peek().line, "expected GLSL text in \"\"\" quotes, found " + describe(peek()));
    }
    const Token& text = next();
    chunks_[name.text] = {text.text, text.textLine};
    return true;
  }

  // Syntax: program NAME = CHUNK + CHUNK … ; where the chunks are joined in the order written and
  // at least one is required.
  bool program(EffectDesc* effect) {
    next();
    Token name;
    if (!expectIdentifier("a program name", &name)) return false;
    for (const auto& earlier : effect->programs) {
      if (earlier.name == name.text) {
        return fail(name.line, "program '" + name.text + "' is declared twice");
      }
    }
    if (!expectPunctuation('=')) return false;
    // The preamble contains no #line, so vulkanProgramSource can find the first chunk by searching
    // for the first newline followed by #line.
    std::string source = "#version 330 core\n// Program " + name.text + " of " +
                         std::filesystem::path(name_).filename().string() + ".\n";
    // Only parameters declared before this program get a uniform here, and a type for which
    // glslTypeOf gives an empty string gets none.
    for (const EffectParameterDesc& parameter : effect->parameters) {
      const char* type = d3dx9::glslTypeOf(parameter.type);
      if (!*type) continue;
      source += std::string("uniform ") + type + " " + parameter.name;
      if (parameter.elementCount) source += "[" + std::to_string(parameter.elementCount) + "]";
      source += ";\n";
    }
    do {
      Token part;
      if (!expectIdentifier("a GLSL chunk name", &part)) return false;
      auto found = chunks_.find(part.text);
      if (found == chunks_.end()) {
        return fail(part.line, "no glsl chunk '" + part.text + "' is declared above");
      }
      // The #line before each chunk makes compiler messages name source lines. The newline added
      // after a chunk that lacks one keeps the next directive at the start of a line.
      source += "#line " + std::to_string(found->second.line) + "\n" + found->second.text;
      if (source.back() != '\n') source += '\n';
    } while (isPunctuation('+') && (next(), true));
    effect->programs.push_back({name.text, std::move(source), {}});
    return expectPunctuation(';');
  }

  // Syntax: technique NAME { pass NAME { VertexProgram = P; Sampler[STAGE] = S; } … }. Every pass
  // needs a VertexProgram, and every technique needs at least one pass.
  bool technique(EffectDesc* effect) {
    next();
    Token name;
    if (!expectIdentifier("a technique name", &name)) return false;
    for (const auto& earlier : effect->techniques) {
      if (earlier.name == name.text) {
        return fail(name.line, "technique '" + name.text + "' is declared twice");
      }
    }
    if (!expectPunctuation('{')) return false;
    d3dx9::EffectTechniqueDesc technique;
    technique.name = name.text;
    while (!isPunctuation('}')) {
      if (!isWord("pass"))
        return fail(peek().line, "expected pass or '}', found " + describe(peek()));
      next();
      d3dx9::EffectPassDesc pass;
      Token passName;
      if (!expectIdentifier("a pass name", &passName) || !expectPunctuation('{')) return false;
      pass.name = passName.text;
      for (const auto& earlier : technique.passes) {
        if (earlier.name == pass.name) {
          return fail(passName.line, "pass '" + pass.name + "' is declared twice");
        }
      }
      bool hasProgram = false;
      while (!isPunctuation('}')) {
        Token key;
        if (!expectIdentifier("VertexProgram, Sampler or '}'", &key)) return false;
        if (key.text == "VertexProgram") {
          Token value;
          if (!expectPunctuation('=') || !expectIdentifier("a program name", &value)) return false;
          int found = -1;
          for (std::size_t i = 0; i < effect->programs.size(); ++i) {
            if (effect->programs[i].name == value.text) found = static_cast<int>(i);
          }
          if (found < 0)
            return fail(value.line, "no program '" + value.text + "' is declared above");
          if (hasProgram) return fail(key.line, "the pass's VertexProgram is set twice");
          pass.program = static_cast<std::uint32_t>(found);
          hasProgram = true;
        } else if (key.text == "Sampler") {
          std::uint32_t stage = 0;
          Token value;
          // The stage must lie from 0 to kEffectStageCount - 1 and may be set once per pass; the
          // same sampler may serve several stages.
          if (!expectPunctuation('[') ||
              !expectCount("the sampler stage", 0, d3dx9::kEffectStageCount - 1, &stage) ||
              !expectPunctuation(']') || !expectPunctuation('=') ||
              !expectIdentifier("a sampler name", &value)) {
            return false;
          }
          int sampler = indexOfSampler(*effect, value.text);
          if (sampler < 0)
            return fail(value.line, "no sampler '" + value.text + "' is declared above");
          for (const auto& earlier : pass.samplers) {
            if (earlier.stage == stage) {
              return fail(key.line, "Sampler[" + std::to_string(stage) + "] is set twice");
            }
          }
          pass.samplers.push_back({stage, static_cast<std::uint32_t>(sampler)});
        } else {
          return fail(key.line, "unknown pass state '" + key.text + "' (VertexProgram, Sampler)");
        }
        if (!expectPunctuation(';')) return false;
      }
      next();
      if (!hasProgram) return fail(passName.line, "pass '" + pass.name + "' has no VertexProgram");
      technique.passes.push_back(std::move(pass));
    }
    next();
    if (technique.passes.empty())
      return fail(name.line, "technique '" + name.text + "' has no pass");
    effect->techniques.push_back(std::move(technique));
    return true;
  }

  // Linear searches by name that return -1 when the name is absent; callers use the result for
  // duplicate and declared-above checks.
  static int indexOfParameter(const EffectDesc& effect, const std::string& name) {
    for (std::size_t i = 0; i < effect.parameters.size(); ++i) {
      if (effect.parameters[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }
  static int indexOfSampler(const EffectDesc& effect, const std::string& name) {
    for (std::size_t i = 0; i < effect.samplers.size(); ++i) {
      if (effect.samplers[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }

  // Only the first message is kept, prefixed with the file name and line. Returning false lets
  // callers write return fail(…).
  bool fail(int line, const std::string& message) {
    if (error_.empty()) error_ = name_ + ":" + std::to_string(line) + ": " + message;
    return false;
  }
  // Copies the stored message out when error is non-null, and always returns false.
  bool report(std::string* error) {
    if (error) *error = error_;
    return false;
  }

  const std::string& text_;
  std::string name_;
  std::vector<Token> tokens_;
  std::size_t position_ = 0;
  std::map<std::string, Chunk> chunks_;
  std::string error_;
};

// The outputs that a vertex program may write, and the locations at which the device's
// pixel stage reads them on Vulkan (the inputs of platform/d3d9/vk/shaders/fixed_function.frag).
// -1: not read there (stage 1, which the device set-up leaves disabled): the program keeps
// it as a variable of its own, so that it writes no output that nothing reads.
const std::map<std::string, int> kPixelStageInputs = {
    {"tv_OutDiffuse", 0}, {"tv_OutTexCoord0", 1}, {"tv_OutTexCoord1", -1}};

}  // namespace

bool vulkanProgramSource(const d3dx9::EffectDesc& effect, const d3dx9::EffectProgramDesc& program,
                         std::string* source, std::string* error) {
  // The chunks begin at the first #line directive of the GL source that `program` made.
  std::size_t body = program.source.find("\n#line ");
  // Without a #line, there is no chunk text to carry over.
  if (body == std::string::npos) {
    *error = "program " + program.name + " has no chunks";
    return false;
  }
  std::string text = "#version 450\n#extension GL_GOOGLE_include_directive : require\n";
  text += "// Program " + program.name + ", for Vulkan.\n";
  d3dx9::UniformBlockLayout layout = d3dx9::uniformBlockLayout(effect);
  std::string members;
  // layout.members is indexed like effect.parameters. Every parameter is included here, even one
  // declared after the program, except those with no GLSL type.
  for (std::size_t i = 0; i < effect.parameters.size(); ++i) {
    const EffectParameterDesc& parameter = effect.parameters[i];
    const char* type = d3dx9::glslTypeOf(parameter.type);
    if (!*type) continue;
    members += "  layout(offset = " + std::to_string(layout.members[i].offset) + ") " + type + " " +
               parameter.name;
    if (parameter.elementCount) members += "[" + std::to_string(parameter.elementCount) + "]";
    members += ";\n";
  }
  // With no typed parameters, the block is left out altogether.
  if (!members.empty()) {
    text += "layout(std140, set = 0, binding = 0) uniform tv_Parameters {\n" + members + "};\n";
  }

  // Matches a whole line that declares one output named tv_…, such as out vec4 tv_OutDiffuse;
  // outputs declared any other way are copied unchanged.
  static const std::regex kOutput(R"(^\s*out\s+\w+\s+(tv_\w+)\s*;\s*$)");
  // Copying starts at the first #line, so the chunks keep their source line numbering.
  std::size_t begin = body + 1;
  while (begin < program.source.size()) {
    std::size_t end = program.source.find('\n', begin);
    if (end == std::string::npos) end = program.source.size();
    std::string line = program.source.substr(begin, end - begin);
    begin = end + 1;
    std::smatch match;
    if (std::regex_match(line, match, kOutput)) {
      auto found = kPixelStageInputs.find(match[1].str());
      if (found == kPixelStageInputs.end()) {
        *error = "program " + program.name + ": output " + match[1].str() +
                 " is not one that the device's pixel stage reads";
        return false;
      }
      if (found->second < 0) {
        // The regex puts out first on the line, so this removes the keyword and never part of the
        // name.
        line.replace(line.find("out"), 3, "");
      } else {
        // For example, out vec4 tv_OutDiffuse; becomes layout(location = 0) out vec4
        // tv_OutDiffuse;.
        line = "layout(location = " + std::to_string(found->second) + ") " + line;
      }
    }
    text += line + "\n";
  }
  // The file is found through the include directory handed to the compiler.
  text += "#include \"device_vertex.glsl\"\n";
  *source = std::move(text);
  return true;
}

// Parses into a local EffectDesc and moves it out only on success, so *effect is left as it was
// when parsing fails.
bool parseEffectSource(const std::string& text, const std::string& name, d3dx9::EffectDesc* effect,
                       std::string* error) {
  d3dx9::EffectDesc parsed;
  Parser parser(text, name);
  if (!parser.parse(&parsed, error)) return false;
  *effect = std::move(parsed);
  return true;
}

// Counts in vec4 components: a float3 still takes a whole vec4 slot of 4, and unlisted types count
// nothing. An element count of 0 means a single value, so a float4x4 [10] plus a float3 gives 164.
int uniformComponents(const d3dx9::EffectDesc& effect) {
  int components = 0;
  for (const EffectParameterDesc& parameter : effect.parameters) {
    int each = 0;
    switch (parameter.type) {
      case EffectParameterType::kFloat3:
      case EffectParameterType::kFloat4:
        each = 4;
        break;
      case EffectParameterType::kFloat4x3:
        each = 12;  // three vec4 columns
        break;
      case EffectParameterType::kFloat4x4:
        each = 16;
        break;
      default:
        break;
    }
    components += each * static_cast<int>(parameter.elementCount ? parameter.elementCount : 1);
  }
  return components;
}

}  // namespace tolvanne::effect
