/*
 * Turns an EffectDesc into the TVFX byte blob and back, and checks that a description is a usable
 * effect. writeEffectBlob serialises the payload with a little-endian Writer. It then puts the
 * magic, the version, the payload size and an FNV-1a hash of the payload in front. readEffectBlob
 * checks those header fields, parses the payload with a bounds-checked Reader, and runs
 * checkEffect on the result, so a description reaches the caller only after it passes. Every count
 * read from a blob is capped by the bytes left, so no vector is sized beyond the input.
 * uniformBlockLayout and the type helpers give the std140 placement of the numeric parameters.
 */
#include "platform/d3dx9/effect_blob.h"

#include <cstring>
#include <set>

#include "platform/d3d9/d3d9.h"

namespace tolvanne::d3dx9 {
namespace {

// The four bytes every blob starts with; readEffectBlob compares them with memcmp before reading
// anything else.
constexpr char kMagic[4] = {'T', 'V', 'F', 'X'};
// Upper bound on a parameter's elementCount, enforced by checkParameter; with at most 16 floats
// per element it keeps the float count far inside 32 bits.
constexpr std::uint32_t kMaxElements = 65535;

// Each byte is XORed into the hash and the hash is then multiplied by the FNV prime, wrapping
// modulo 2^32; an empty range returns the offset basis unchanged.
std::uint32_t fnv1a(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 16777619u;
  }
  return hash;
}

// Accepts 1 to 200 ASCII letters, digits and underscores that do not start with a digit: "tex_0"
// passes, while "0tex" and "my-tex" fail.
bool validIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 200) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  for (char c : name) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

// Names that the GLSL of a program may not take for a uniform.
bool reservedName(const std::string& name) {
  // Only prefixes are tested for tv_ and gl_, but a double underscore fails anywhere, so "a__b" is
  // refused as well as "gl_Color".
  return name.starts_with("tv_") || name.starts_with("gl_") || name.find("__") != std::string::npos;
}

// Address modes from WRAP to BORDER, point or linear min and mag filters, and none, point or
// linear mip filters pass; any other D3DSAMP_* state is refused outright.
bool validSamplerState(const EffectSamplerState& s) {
  switch (s.state) {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW:
      return s.value >= D3DTADDRESS_WRAP && s.value <= D3DTADDRESS_BORDER;
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
      return s.value == D3DTEXF_POINT || s.value == D3DTEXF_LINEAR;
    case D3DSAMP_MIPFILTER:
      return s.value == D3DTEXF_NONE || s.value == D3DTEXF_POINT || s.value == D3DTEXF_LINEAR;
    default:
      return false;
  }
}

// The enum runs from kFloat3 = 1 to kTexture = 5, so this range check rejects any other u32 read
// from a blob.
bool knownType(EffectParameterType type) {
  auto value = static_cast<std::uint32_t>(type);
  return value >= 1 && value <= 5;
}

class Writer {
 public:
  // Least significant byte first, giving little-endian output whatever the host order.
  void u32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  // Stores the float's bit pattern unchanged, so NaNs and signed zeros round-trip exactly.
  void f32(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    u32(bits);
  }
  // A u32 length and then the raw bytes, with no terminator, matching Reader::str.
  void str(const std::string& text) {
    u32(static_cast<std::uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads from a byte range; every read checks what is left first.
class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

  bool u32(std::uint32_t* value) {
    // offset_ never passes size_, so the subtraction cannot underflow; on failure nothing is
    // consumed and *value is untouched.
    if (size_ - offset_ < 4) return false;
    const std::uint8_t* b = bytes_ + offset_;
    *value = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
             (std::uint32_t(b[3]) << 24);
    offset_ += 4;
    return true;
  }
  bool f32(float* value) {
    std::uint32_t bits = 0;
    if (!u32(&bits)) return false;
    std::memcpy(value, &bits, sizeof bits);
    return true;
  }
  bool str(std::string* text) {
    std::uint32_t length = 0;
    // The length is compared with the bytes left before anything is copied, so a huge length fails
    // instead of reading past the range.
    if (!u32(&length) || length > size_ - offset_) return false;
    text->assign(reinterpret_cast<const char*>(bytes_ + offset_), length);
    offset_ += length;
    // A string holding a NUL fails even though its bytes were consumed; the caller then abandons
    // the whole read.
    return text->find('\0') == std::string::npos;
  }
  // A count of records that take at least `minBytes` each: never more than could fit.
  bool count(std::uint32_t* value, std::size_t minBytes) {
    // minBytes must be nonzero. With 40 bytes left and minBytes 16, counts up to 2 pass. Because
    // of this cap, the per-record reads that follow cannot run out of bytes.
    return u32(value) && *value <= (size_ - offset_) / minBytes;
  }
  // readEffectBlob uses this to reject bytes after the last section.
  bool atEnd() const { return offset_ == size_; }
  std::size_t offset() const { return offset_; }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

}  // namespace

// Textures and unknown values yield 0, which uniformBlockLayout treats as having no member.
std::uint32_t floatsPerElement(EffectParameterType type) {
  switch (type) {
    case EffectParameterType::kFloat3:
      return 3;
    case EffectParameterType::kFloat4:
      return 4;
    case EffectParameterType::kFloat4x3:
      return 12;
    case EffectParameterType::kFloat4x4:
      return 16;
    default:
      return 0;
  }
}

// kFloat4x3 maps to mat3x4, three columns of four floats, so its 48 bytes need no std140 padding.
const char* glslTypeOf(EffectParameterType type) {
  switch (type) {
    case EffectParameterType::kFloat3:
      return "vec3";
    case EffectParameterType::kFloat4:
      return "vec4";
    case EffectParameterType::kFloat4x3:
      return "mat3x4";
    case EffectParameterType::kFloat4x4:
      return "mat4";
    default:
      return "";
  }
}

// Each numeric parameter starts at the first 16-byte boundary at or after the previous one's end,
// and its stride is its size rounded up to 16. For a kFloat3 followed by a kFloat4x4 array of 2,
// the first gets offset 0, stride 16 and end 12. The second gets offset 16, stride 64 and end 16 +
// 64 + 64 = 144, and the block size is 144.
UniformBlockLayout uniformBlockLayout(const EffectDesc& effect) {
  // Every type here aligns to 16 bytes in std140; a vec3 fills 12 of them, and array
  // elements are 16-byte aligned as well.
  auto roundUp = [](std::uint32_t bytes) { return (bytes + 15u) & ~15u; };
  UniformBlockLayout layout;
  std::uint32_t end = 0;
  for (const EffectParameterDesc& p : effect.parameters) {
    std::uint32_t bytes = floatsPerElement(p.type) * 4;
    // Textures get a zero member so that members stays indexed like parameters, and they leave end
    // where it is.
    if (bytes == 0) {
      layout.members.push_back({});
      continue;
    }
    UniformBlockMember member{roundUp(end), roundUp(bytes)};
    // An elementCount of 0 means a single element, not an empty array.
    std::uint32_t elements = p.elementCount ? p.elementCount : 1;
    // Ends at the last element's own bytes, not its padded stride: a kFloat3 array of 2 at offset
    // 0 ends at 16 + 12 = 28.
    end = member.offset + member.stride * (elements - 1) + bytes;
    layout.members.push_back(member);
  }
  // An effect with no numeric parameter gets size 0.
  layout.size = roundUp(end);
  return layout;
}

std::string checkParameter(const EffectParameterDesc& p) {
  if (!validIdentifier(p.name) || reservedName(p.name)) {
    return "parameter name '" + p.name + "' is not a usable identifier";
  }
  if (!knownType(p.type)) return "parameter '" + p.name + "' has an unknown type";
  if (p.elementCount > kMaxElements) return "parameter '" + p.name + "' has too many elements";
  // Textures return here, before the float count, because floatsPerElement gives them 0.
  if (p.type == EffectParameterType::kTexture) {
    if (p.elementCount != 0) return "texture parameter '" + p.name + "' cannot be an array";
    if (!p.defaults.empty()) return "texture parameter '" + p.name + "' takes no default";
    return {};
  }
  // Computed in size_t. A kFloat4x3 array of 3 needs 3 * 12 = 36 defaults, or none at all.
  std::size_t floats =
      std::size_t(floatsPerElement(p.type)) * (p.elementCount ? p.elementCount : 1);
  if (!p.defaults.empty() && p.defaults.size() != floats) {
    return "parameter '" + p.name + "' needs " + std::to_string(floats) + " default values, not " +
           std::to_string(p.defaults.size());
  }
  return {};
}

// Returns the first problem found, checking parameters, then samplers, programs and techniques; an
// empty string means every check passed.
std::string checkEffect(const EffectDesc& effect) {
  // Parameters and samplers share this set, so a sampler cannot reuse a parameter's name.
  std::set<std::string> names;
  for (const EffectParameterDesc& p : effect.parameters) {
    std::string problem = checkParameter(p);
    if (!problem.empty()) return problem;
    if (!names.insert(p.name).second) return "parameter '" + p.name + "' is declared twice";
  }
  for (const EffectSamplerDesc& s : effect.samplers) {
    if (!validIdentifier(s.name)) return "sampler name '" + s.name + "' is not an identifier";
    if (!names.insert(s.name).second) return "the name '" + s.name + "' is taken twice";
    // The index must be in range and must point at a kTexture parameter.
    if (s.textureParameter >= effect.parameters.size() ||
        effect.parameters[s.textureParameter].type != EffectParameterType::kTexture) {
      return "sampler '" + s.name + "' does not name a texture parameter";
    }
    // Each D3DSAMP_* state may be set once per sampler.
    std::set<std::uint32_t> states;
    for (const EffectSamplerState& state : s.states) {
      if (!validSamplerState(state)) {
        return "sampler '" + s.name + "' has state " + std::to_string(state.state) + " = " +
               std::to_string(state.value) + ", which is not offered";
      }
      if (!states.insert(state.state).second) {
        return "sampler '" + s.name + "' sets state " + std::to_string(state.state) + " twice";
      }
    }
  }
  std::set<std::string> programNames;
  for (const EffectProgramDesc& program : effect.programs) {
    if (!validIdentifier(program.name))
      return "program name '" + program.name + "' is not an identifier";
    if (!programNames.insert(program.name).second) {
      return "program '" + program.name + "' is declared twice";
    }
    if (program.source.empty()) return "program '" + program.name + "' has no source";
    // Only the first word is compared with kSpirvMagic; an empty vector means that program has no
    // SPIR-V.
    if (!program.spirv.empty() && program.spirv[0] != kSpirvMagic) {
      return "program '" + program.name + "' has no SPIR-V mark";
    }
  }
  // SPIR-V is all or nothing across programs, which matches the single SPIR-V section that
  // writeEffectBlob emits with one entry per program; with no programs anySpirv stays false.
  bool anySpirv = false;
  bool allSpirv = true;
  for (const EffectProgramDesc& program : effect.programs) {
    anySpirv = anySpirv || !program.spirv.empty();
    allSpirv = allSpirv && !program.spirv.empty();
  }
  if (anySpirv && !allSpirv) return "some programs have SPIR-V and others have none";
  if (effect.techniques.empty()) return "the effect has no technique";
  std::set<std::string> techniqueNames;
  for (const EffectTechniqueDesc& technique : effect.techniques) {
    if (!validIdentifier(technique.name)) {
      return "technique name '" + technique.name + "' is not an identifier";
    }
    if (!techniqueNames.insert(technique.name).second) {
      return "technique '" + technique.name + "' is declared twice";
    }
    if (technique.passes.empty()) return "technique '" + technique.name + "' has no pass";
    // Pass names need only be unique within their technique, while technique names are unique
    // across the effect.
    std::set<std::string> passNames;
    for (const EffectPassDesc& pass : technique.passes) {
      std::string where = "pass '" + pass.name + "' of technique '" + technique.name + "'";
      if (!validIdentifier(pass.name)) return where + ": the name is not an identifier";
      if (!passNames.insert(pass.name).second) return where + " is declared twice";
      // Every technique needs a pass and every pass a program index, so an effect with no programs
      // always fails here.
      if (pass.program >= effect.programs.size()) return where + " names no program";
      // A stage may be bound once per pass, but different stages may bind the same sampler.
      std::set<std::uint32_t> stages;
      for (const EffectSamplerBinding& binding : pass.samplers) {
        if (binding.stage >= kEffectStageCount) return where + " binds a stage past 15";
        if (binding.sampler >= effect.samplers.size()) return where + " binds no sampler";
        if (!stages.insert(binding.stage).second) {
          return where + " binds stage " + std::to_string(binding.stage) + " twice";
        }
      }
    }
  }
  return {};
}

// Does not call checkEffect; sizes are cast to u32 as they are written.
std::vector<std::uint8_t> writeEffectBlob(const EffectDesc& effect) {
  Writer payload;
  payload.u32(static_cast<std::uint32_t>(effect.parameters.size()));
  for (const EffectParameterDesc& p : effect.parameters) {
    payload.str(p.name);
    payload.u32(static_cast<std::uint32_t>(p.type));
    payload.u32(p.elementCount);
    payload.u32(static_cast<std::uint32_t>(p.defaults.size()));
    for (float value : p.defaults) payload.f32(value);
  }
  payload.u32(static_cast<std::uint32_t>(effect.samplers.size()));
  for (const EffectSamplerDesc& s : effect.samplers) {
    payload.str(s.name);
    payload.u32(s.textureParameter);
    payload.u32(static_cast<std::uint32_t>(s.states.size()));
    for (const EffectSamplerState& state : s.states) {
      payload.u32(state.state);
      payload.u32(state.value);
    }
  }
  payload.u32(static_cast<std::uint32_t>(effect.programs.size()));
  for (const EffectProgramDesc& program : effect.programs) {
    payload.str(program.name);
    payload.str(program.source);
  }
  payload.u32(static_cast<std::uint32_t>(effect.techniques.size()));
  for (const EffectTechniqueDesc& technique : effect.techniques) {
    payload.str(technique.name);
    payload.u32(static_cast<std::uint32_t>(technique.passes.size()));
    for (const EffectPassDesc& pass : technique.passes) {
      payload.str(pass.name);
      payload.u32(pass.program);
      payload.u32(static_cast<std::uint32_t>(pass.samplers.size()));
      for (const EffectSamplerBinding& binding : pass.samplers) {
        payload.u32(binding.stage);
        payload.u32(binding.sampler);
      }
    }
  }

  // One program with SPIR-V is enough to emit the section; checkEffect is what requires all of
  // them to have it.
  bool spirv = false;
  for (const EffectProgramDesc& program : effect.programs) spirv = spirv || !program.spirv.empty();
  if (spirv) {
    // The section repeats the program count, then gives each program's word count and words in
    // program order.
    payload.u32(static_cast<std::uint32_t>(effect.programs.size()));
    for (const EffectProgramDesc& program : effect.programs) {
      payload.u32(static_cast<std::uint32_t>(program.spirv.size()));
      for (std::uint32_t word : program.spirv) payload.u32(word);
    }
  }

  Writer blob;
  blob.bytes().assign(kMagic, kMagic + 4);
  // A blob without SPIR-V is marked version 1, so readers of version 1 still accept it.
  blob.u32(spirv ? kEffectBlobVersion : 1);
  blob.u32(static_cast<std::uint32_t>(payload.bytes().size()));
  // The hash covers the payload only, not the header.
  blob.u32(fnv1a(payload.bytes().data(), payload.bytes().size()));
  blob.bytes().insert(blob.bytes().end(), payload.bytes().begin(), payload.bytes().end());
  return std::move(blob.bytes());
}

// Builds into a local EffectDesc and assigns *effect only after every check, so a failure leaves
// *effect as it was; error may be null.
bool readEffectBlob(const void* data, std::size_t size, EffectDesc* effect, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // Null data fails like short data; past this point size is at least 16, so the subtraction below
  // cannot underflow.
  if (!data || size < kEffectBlobHeaderSize) return fail("the effect is shorter than its header");
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (std::memcmp(bytes, kMagic, 4) != 0) return fail("not a compiled effect (no TVFX mark)");
  // This reader gets exactly the 12 bytes after the magic, so the three unchecked reads always
  // succeed.
  Reader header(bytes + 4, kEffectBlobHeaderSize - 4);
  std::uint32_t version = 0;
  std::uint32_t payloadSize = 0;
  std::uint32_t checksum = 0;
  header.u32(&version);
  header.u32(&payloadSize);
  header.u32(&checksum);
  // Version 0 and anything newer than kEffectBlobVersion are refused.
  if (version < 1 || version > kEffectBlobVersion) {
    return fail("effect version " + std::to_string(version) + " is not 1 to " +
                std::to_string(kEffectBlobVersion));
  }
  // The payload must fill the rest of the blob exactly; both missing and extra bytes fail.
  if (payloadSize != size - kEffectBlobHeaderSize) {
    return fail("the effect is " + std::to_string(size) + " bytes, its header says " +
                std::to_string(std::size_t(payloadSize) + kEffectBlobHeaderSize));
  }
  const std::uint8_t* payload = bytes + kEffectBlobHeaderSize;
  // The hash is checked before parsing, so a damaged payload fails here rather than partway
  // through.
  if (fnv1a(payload, payloadSize) != checksum) return fail("the effect's checksum does not match");

  Reader r(payload, payloadSize);
  EffectDesc out;
  // Reports the offset within the whole blob, header included.
  auto truncated = [&](const char* what) {
    return fail(std::string("the effect ends inside ") + what + " (at byte " +
                std::to_string(kEffectBlobHeaderSize + r.offset()) + ")");
  };
  std::uint32_t count = 0;
  // 16 bytes is the smallest parameter: an empty name's length, the type, the element count and
  // the default count.
  if (!r.count(&count, 16)) return truncated("the parameter list");
  out.parameters.resize(count);
  for (EffectParameterDesc& p : out.parameters) {
    std::uint32_t type = 0;
    std::uint32_t defaults = 0;
    if (!r.str(&p.name) || !r.u32(&type) || !r.u32(&p.elementCount) || !r.count(&defaults, 4)) {
      return truncated("a parameter");
    }
    // The type is not range-checked here; checkEffect rejects unknown values after the whole
    // payload is parsed.
    p.type = static_cast<EffectParameterType>(type);
    p.defaults.resize(defaults);
    // count(&defaults, 4) already guaranteed these bytes, so the reads cannot fail; the same holds
    // for sampler states and bindings below.
    for (float& value : p.defaults) r.f32(&value);
  }
  // 12 bytes is the smallest sampler: name length, texture parameter and state count.
  if (!r.count(&count, 12)) return truncated("the sampler list");
  out.samplers.resize(count);
  for (EffectSamplerDesc& s : out.samplers) {
    std::uint32_t states = 0;
    if (!r.str(&s.name) || !r.u32(&s.textureParameter) || !r.count(&states, 8)) {
      return truncated("a sampler");
    }
    s.states.resize(states);
    for (EffectSamplerState& state : s.states) {
      r.u32(&state.state);
      r.u32(&state.value);
    }
  }
  // 8 bytes is the smallest program: two empty strings.
  if (!r.count(&count, 8)) return truncated("the program list");
  out.programs.resize(count);
  for (EffectProgramDesc& program : out.programs) {
    if (!r.str(&program.name) || !r.str(&program.source)) return truncated("a program");
  }
  if (!r.count(&count, 8)) return truncated("the technique list");
  out.techniques.resize(count);
  for (EffectTechniqueDesc& technique : out.techniques) {
    std::uint32_t passes = 0;
    // 12 bytes is the smallest pass: name length, program index and binding count.
    if (!r.str(&technique.name) || !r.count(&passes, 12)) return truncated("a technique");
    technique.passes.resize(passes);
    for (EffectPassDesc& pass : technique.passes) {
      std::uint32_t bindings = 0;
      if (!r.str(&pass.name) || !r.u32(&pass.program) || !r.count(&bindings, 8)) {
        return truncated("a pass");
      }
      pass.samplers.resize(bindings);
      for (EffectSamplerBinding& binding : pass.samplers) {
        r.u32(&binding.stage);
        r.u32(&binding.sampler);
      }
    }
  }
  // Version 1 blobs end after the techniques.
  if (version >= 2) {
    if (!r.count(&count, 4)) return truncated("the SPIR-V list");
    // The writer always emits programs.size(), but 0 is accepted as well and leaves every program
    // without SPIR-V.
    if (count != 0 && count != out.programs.size()) {
      return fail("the effect has SPIR-V for " + std::to_string(count) + " of its " +
                  std::to_string(out.programs.size()) + " programs");
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t words = 0;
      if (!r.count(&words, 4)) return truncated("a program's SPIR-V");
      std::vector<std::uint32_t>& spirv = out.programs[i].spirv;
      spirv.resize(words);
      for (std::uint32_t& word : spirv) r.u32(&word);
    }
  }
  if (!r.atEnd()) return fail("the effect has bytes after its last section");
  // Names, indices, types and sampler states are checked only here, after the structure has
  // parsed.
  std::string problem = checkEffect(out);
  if (!problem.empty()) return fail(problem);
  *effect = std::move(out);
  return true;
}

}  // namespace tolvanne::d3dx9
