// The effect framework over the device's vertex programs.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/ref_counted.h"
#include "platform/d3d9/refusal.h"
#include "platform/d3d9/vertex_program.h"
#include "platform/d3dx9/d3dx9_effect.h"
#include "platform/d3dx9/d3dx9_tex.h"
#include "platform/d3dx9/effect_blob.h"

namespace tolvanne::d3dx9 {
namespace {

void reportOnce(const std::string& call, const std::string& reason) {
  d3d9::reportOnce(call, reason, "d3dx9");
}

HRESULT refuse(const std::string& call, const std::string& reason) {
  return d3d9::refuse(call, reason, "d3dx9");
}

class Buffer final : public d3d9::RefCounted<ID3DXBuffer> {
 public:
  explicit Buffer(const std::string& text) : bytes_(text.begin(), text.end()) {
    bytes_.push_back('\0');
  }
  LPVOID GetBufferPointer() override { return bytes_.data(); }
  DWORD GetBufferSize() override { return static_cast<DWORD>(bytes_.size()); }

 private:
  std::vector<char> bytes_;
};

class Effect final : public d3d9::RefCounted<ID3DXEffect> {
 public:
  Effect(IDirect3DDevice9* device, EffectDesc desc) : device_(device), desc_(std::move(desc)) {
    device_->AddRef();
    build();
  }

  D3DXHANDLE GetTechniqueByName(LPCSTR name) override {
    if (!name) return nullptr;
    for (std::size_t i = 0; i < desc_.techniques.size(); ++i) {
      if (desc_.techniques[i].name == name) return handleOf(techniques_[i].handle);
    }
    return nullptr;
  }

  HRESULT ValidateTechnique(D3DXHANDLE handle) override {
    int technique = techniqueOf(handle);
    if (technique < 0) return refuse("ValidateTechnique", "not a technique of this effect");
    const EffectTechniqueDesc& desc = desc_.techniques[static_cast<std::size_t>(technique)];
    for (const EffectPassDesc& pass : desc.passes) {
      if (!linkProgram(pass.program)) {
        reportOnce("ValidateTechnique", "technique " + desc.name + ", pass " + pass.name + ": " +
                                            programs_[pass.program].log);
        return E_FAIL;
      }
    }
    return D3D_OK;
  }

  D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override {
    if (parent || !name) return nullptr;
    for (std::size_t i = 0; i < desc_.parameters.size(); ++i) {
      if (desc_.parameters[i].name == name) return handleOf(parameters_[i].handle);
    }
    return nullptr;
  }

  D3DXHANDLE GetParameterElement(D3DXHANDLE handle, UINT element) override {
    const Target* target = targetOf(handle);
    if (!target || target->kind != Target::kParameter) return nullptr;
    const Parameter& parameter = parameters_[target->index];
    if (element >= parameter.arrayLength) return nullptr;
    return handleOf(parameter.firstElementHandle + element);
  }

  HRESULT SetTechnique(D3DXHANDLE handle) override {
    int technique = techniqueOf(handle);
    if (technique < 0) return refuse("SetTechnique", "not a technique of this effect");
    if (begun_) return refuse("SetTechnique", "called between Begin and End");
    technique_ = technique;
    return D3D_OK;
  }

  HRESULT Begin(UINT* passes, DWORD flags) override {
    if (flags != 0) return refuse("Begin", "only flags 0 (save and restore state) are offered");
    if (begun_) return refuse("Begin", "called twice without End");
    const Technique& technique = techniques_[static_cast<std::size_t>(technique_)];
    savedProgram_ = d3d9::getVertexProgram(device_);
    for (std::size_t i = 0; i < technique.samplerStates.size(); ++i) {
      const StageState& changed = technique.samplerStates[i];
      device_->GetSamplerState(changed.stage, changed.state, &savedSamplerStates_[i]);
    }
    for (std::size_t i = 0; i < technique.textureStages.size(); ++i) {
      device_->GetTexture(technique.textureStages[i], &savedTextures_[i]);
    }
    begun_ = true;
    passOpen_ = false;
    if (passes) *passes = static_cast<UINT>(technique.passCount);
    return D3D_OK;
  }

  HRESULT BeginPass(UINT number) override {
    if (!begun_) return refuse("BeginPass", "called outside Begin and End");
    if (passOpen_) return refuse("BeginPass", "called before EndPass of the pass before");
    const EffectTechniqueDesc& technique = desc_.techniques[static_cast<std::size_t>(technique_)];
    if (number >= technique.passes.size()) {
      return refuse("BeginPass", "technique " + technique.name + " has no pass " +
                                     std::to_string(number) + "; nothing is applied");
    }
    const EffectPassDesc& pass = technique.passes[number];
    if (!linkProgram(pass.program)) {
      reportOnce("BeginPass", "technique " + technique.name + ", pass " + pass.name + ": " +
                                  programs_[pass.program].log);
      return E_FAIL;
    }
    Program& program = programs_[pass.program];
    d3d9::setVertexProgram(device_, program.program);
    sendParameters(program);
    for (const EffectSamplerBinding& binding : pass.samplers) {
      const EffectSamplerDesc& sampler = desc_.samplers[binding.sampler];
      device_->SetTexture(binding.stage, parameters_[sampler.textureParameter].texture);
      for (const EffectSamplerState& state : sampler.states) {
        device_->SetSamplerState(binding.stage, state.state, state.value);
      }
    }
    passOpen_ = true;
    return D3D_OK;
  }

  HRESULT EndPass() override {
    if (!passOpen_) return refuse("EndPass", "no pass is open");
    passOpen_ = false;
    return D3D_OK;
  }

  HRESULT End() override {
    if (!begun_) return refuse("End", "called without Begin");
    restoreState();
    return D3D_OK;
  }

  HRESULT SetMatrix(D3DXHANDLE handle, const D3DXMATRIX* matrix) override {
    float* values = nullptr;
    HRESULT result = valuesFor("SetMatrix", handle, matrix, kMatrixTypes, &values);
    if (result != D3D_OK) return result;
    float converted[16];
    std::size_t count = 16;
    if (slotType(handle) == EffectParameterType::kFloat4x3) {
      // Three columns of the four rows: the GLSL mat3x4's columns.
      for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 4; ++row) converted[column * 4 + row] = matrix->m[row][column];
      }
      count = 12;
    } else {
      std::memcpy(converted, matrix->m, sizeof converted);
    }
    store(handle, values, converted, count);
    return D3D_OK;
  }

  HRESULT SetVector(D3DXHANDLE handle, const D3DXVECTOR4* vector) override {
    float* values = nullptr;
    HRESULT result = valuesFor("SetVector", handle, vector, kVectorTypes, &values);
    if (result != D3D_OK) return result;
    const float given[4] = {vector->x, vector->y, vector->z, vector->w};
    store(handle, values, given, slotType(handle) == EffectParameterType::kFloat3 ? 3 : 4);
    return D3D_OK;
  }

  HRESULT SetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9* texture) override {
    const Target* target = targetOf(handle);
    if (!target) return refuse("SetTexture", describeBadHandle(handle));
    if (target->kind != Target::kParameter ||
        desc_.parameters[target->index].type != EffectParameterType::kTexture) {
      return refuse("SetTexture", "the parameter is not a texture");
    }
    Parameter& parameter = parameters_[target->index];
    if (parameter.texture == texture) return D3D_OK;
    if (texture) texture->AddRef();
    if (parameter.texture) parameter.texture->Release();
    parameter.texture = texture;
    return D3D_OK;
  }

 private:
  ~Effect() override {
    if (begun_) restoreState();
    for (Parameter& parameter : parameters_) {
      if (parameter.texture) parameter.texture->Release();
    }
    for (Program& program : programs_) d3d9::releaseVertexProgram(program.program);
    device_->Release();
  }

  // What a handle stands for. Handles are addresses inside handleSpace_, one byte each.
  struct Target {
    enum Kind { kTechnique, kParameter, kElement } kind;
    std::size_t index;   // technique or parameter
    std::uint32_t slot;  // kParameter, kElement: the value slot (an array element's own)
  };

  // One upload unit: a whole non-array parameter, or one element of an array.
  struct Slot {
    std::size_t firstFloat = 0;
    std::uint32_t version = 1;  // raised at every change of the value
  };

  struct Parameter {
    std::size_t handle = 0;
    std::uint32_t firstSlot = 0;
    std::uint32_t arrayLength = 0;  // 0: not an array
    std::size_t firstElementHandle = 0;
    IDirect3DBaseTexture9* texture = nullptr;  // counted reference
  };

  struct Binding {
    std::size_t parameter = 0;
    int uniform = -1;
    std::uint32_t elements = 1;
    std::vector<std::uint32_t> sentVersions;  // per element; 0: never sent
  };

  struct Program {
    d3d9::VertexProgram* program = nullptr;
    bool failed = false;
    std::string log;
    std::vector<Binding> bindings;
  };

  struct StageState {
    DWORD stage = 0;
    D3DSAMPLERSTATETYPE state = 0;
  };

  struct Technique {
    std::size_t handle = 0;
    std::size_t passCount = 0;
    std::vector<StageState> samplerStates;  // what the passes change, each once
    std::vector<DWORD> textureStages;
  };

  static constexpr EffectParameterType kMatrixTypes[2] = {EffectParameterType::kFloat4x4,
                                                          EffectParameterType::kFloat4x3};
  static constexpr EffectParameterType kVectorTypes[2] = {EffectParameterType::kFloat4,
                                                          EffectParameterType::kFloat3};

  void build() {
    for (std::size_t i = 0; i < desc_.techniques.size(); ++i) {
      techniques_.push_back({});
      techniques_.back().handle = addTarget({Target::kTechnique, i, 0});
    }
    std::size_t floats = 0;
    for (std::size_t i = 0; i < desc_.parameters.size(); ++i) {
      const EffectParameterDesc& desc = desc_.parameters[i];
      Parameter parameter;
      parameter.firstSlot = static_cast<std::uint32_t>(slots_.size());
      parameter.arrayLength = desc.elementCount;
      parameter.handle = addTarget({Target::kParameter, i, parameter.firstSlot});
      std::uint32_t perElement = floatsPerElement(desc.type);
      std::uint32_t elements = desc.elementCount ? desc.elementCount : 1;
      if (perElement) {
        for (std::uint32_t e = 0; e < elements; ++e) {
          slots_.push_back({floats + std::size_t(e) * perElement, 1});
        }
        floats += std::size_t(elements) * perElement;
      }
      parameters_.push_back(parameter);
    }
    values_.assign(floats, 0.0f);
    for (std::size_t i = 0; i < desc_.parameters.size(); ++i) {
      const EffectParameterDesc& desc = desc_.parameters[i];
      Parameter& parameter = parameters_[i];
      if (!desc.defaults.empty()) {
        std::memcpy(values_.data() + slots_[parameter.firstSlot].firstFloat, desc.defaults.data(),
                    desc.defaults.size() * sizeof(float));
      }
      parameter.firstElementHandle = targets_.size();
      for (std::uint32_t e = 0; e < parameter.arrayLength; ++e) {
        addTarget({Target::kElement, i, parameter.firstSlot + e});
      }
    }
    handleSpace_ = std::make_unique<char[]>(targets_.size());

    std::size_t mostStates = 0;
    std::size_t mostStages = 0;
    for (std::size_t i = 0; i < desc_.techniques.size(); ++i) {
      Technique& technique = techniques_[i];
      technique.passCount = desc_.techniques[i].passes.size();
      for (const EffectPassDesc& pass : desc_.techniques[i].passes) {
        for (const EffectSamplerBinding& binding : pass.samplers) {
          addOnce(&technique.textureStages, binding.stage);
          for (const EffectSamplerState& state : desc_.samplers[binding.sampler].states) {
            bool known = false;
            for (const StageState& held : technique.samplerStates) {
              known = known || (held.stage == binding.stage && held.state == state.state);
            }
            if (!known) technique.samplerStates.push_back({binding.stage, state.state});
          }
        }
      }
      mostStates = std::max(mostStates, technique.samplerStates.size());
      mostStages = std::max(mostStages, technique.textureStages.size());
    }
    savedSamplerStates_.assign(mostStates, 0);
    savedTextures_.assign(mostStages, nullptr);
    programs_.resize(desc_.programs.size());
  }

  static void addOnce(std::vector<DWORD>* list, DWORD value) {
    for (DWORD held : *list) {
      if (held == value) return;
    }
    list->push_back(value);
  }

  std::size_t addTarget(Target target) {
    targets_.push_back(target);
    return targets_.size() - 1;
  }

  D3DXHANDLE handleOf(std::size_t index) const { return handleSpace_.get() + index; }

  const Target* targetOf(D3DXHANDLE handle) const {
    auto address = reinterpret_cast<std::uintptr_t>(handle);
    auto base = reinterpret_cast<std::uintptr_t>(handleSpace_.get());
    if (!handle || address < base || address - base >= targets_.size()) return nullptr;
    return &targets_[address - base];
  }

  int techniqueOf(D3DXHANDLE handle) const {
    const Target* target = targetOf(handle);
    if (!target || target->kind != Target::kTechnique) return -1;
    return static_cast<int>(target->index);
  }

  static std::string describeBadHandle(D3DXHANDLE handle) {
    return handle ? "not a handle of this effect" : "a null handle changes nothing";
  }

  EffectParameterType slotType(D3DXHANDLE handle) const {
    return desc_.parameters[targetOf(handle)->index].type;
  }

  // The value floats of a handle's slot, after checking that it takes the call.
  template <class Value>
  HRESULT valuesFor(const char* call, D3DXHANDLE handle, const Value* value,
                    const EffectParameterType (&types)[2], float** values) {
    const Target* target = targetOf(handle);
    if (!target) return refuse(call, describeBadHandle(handle));
    if (target->kind == Target::kTechnique) return refuse(call, "the handle is a technique's");
    if (!value) return refuse(call, "no value");
    const EffectParameterDesc& desc = desc_.parameters[target->index];
    if (desc.type != types[0] && desc.type != types[1]) {
      return refuse(call, "parameter " + desc.name + " does not take this kind of value");
    }
    if (target->kind == Target::kParameter && desc.elementCount != 0) {
      return refuse(call, "parameter " + desc.name + " is an array: set its elements");
    }
    *values = values_.data() + slots_[target->slot].firstFloat;
    return D3D_OK;
  }

  void store(D3DXHANDLE handle, float* values, const float* given, std::size_t count) {
    if (std::memcmp(values, given, count * sizeof(float)) == 0) return;
    std::memcpy(values, given, count * sizeof(float));
    Slot& slot = slots_[targetOf(handle)->slot];
    if (++slot.version == 0) slot.version = 1;
  }

  // Links a program on first use and binds the parameters to its uniforms.
  bool linkProgram(std::uint32_t index) {
    Program& program = programs_[index];
    if (program.program) return true;
    if (program.failed) return false;
    std::string log;
    d3d9::VertexProgram* linked =
        d3d9::createVertexProgram(device_, desc_.programs[index].source, &log);
    if (!linked) {
      program.failed = true;
      program.log = "program " + desc_.programs[index].name + ": " + log;
      return false;
    }
    std::vector<Binding> bindings;
    for (std::size_t i = 0; i < desc_.parameters.size(); ++i) {
      const EffectParameterDesc& desc = desc_.parameters[i];
      if (desc.type == EffectParameterType::kTexture) continue;
      int uniform = d3d9::findUniform(linked, desc.name);
      if (uniform < 0) continue;  // the program does not use it
      const d3d9::UniformInfo* info = d3d9::uniformInfo(linked, uniform);
      std::uint32_t length = desc.elementCount ? desc.elementCount : 1;
      if (info->glslType != glslTypeOf(desc.type) ||
          static_cast<std::uint32_t>(info->floatsPerElement) != floatsPerElement(desc.type) ||
          info->elementCount < 1 || static_cast<std::uint32_t>(info->elementCount) > length) {
        program.failed = true;
        program.log = "program " + desc_.programs[index].name + " declares uniform " + desc.name +
                      " as " + info->glslType + "[" + std::to_string(info->elementCount) +
                      "], the parameter needs " + glslTypeOf(desc.type) + "[" +
                      std::to_string(length) + "]";
        d3d9::releaseVertexProgram(linked);
        return false;
      }
      Binding binding;
      binding.parameter = i;
      binding.uniform = uniform;
      binding.elements = static_cast<std::uint32_t>(info->elementCount);
      binding.sentVersions.assign(binding.elements, 0);
      bindings.push_back(std::move(binding));
    }
    program.program = linked;
    program.bindings = std::move(bindings);
    return true;
  }

  // Hands the program every value that changed since it last received it, in runs of
  // consecutive changed elements.
  void sendParameters(Program& program) {
    for (Binding& binding : program.bindings) {
      const Parameter& parameter = parameters_[binding.parameter];
      std::uint32_t e = 0;
      while (e < binding.elements) {
        if (slots_[parameter.firstSlot + e].version == binding.sentVersions[e]) {
          ++e;
          continue;
        }
        std::uint32_t first = e;
        while (e < binding.elements &&
               slots_[parameter.firstSlot + e].version != binding.sentVersions[e]) {
          binding.sentVersions[e] = slots_[parameter.firstSlot + e].version;
          ++e;
        }
        d3d9::setUniformFloats(program.program, binding.uniform, static_cast<int>(first),
                               values_.data() + slots_[parameter.firstSlot + first].firstFloat,
                               static_cast<int>(e - first));
      }
    }
  }

  void restoreState() {
    const Technique& technique = techniques_[static_cast<std::size_t>(technique_)];
    d3d9::setVertexProgram(device_, savedProgram_);
    for (std::size_t i = 0; i < technique.samplerStates.size(); ++i) {
      const StageState& changed = technique.samplerStates[i];
      device_->SetSamplerState(changed.stage, changed.state, savedSamplerStates_[i]);
    }
    for (std::size_t i = 0; i < technique.textureStages.size(); ++i) {
      device_->SetTexture(technique.textureStages[i], savedTextures_[i]);
      if (savedTextures_[i]) savedTextures_[i]->Release();
      savedTextures_[i] = nullptr;
    }
    savedProgram_ = nullptr;
    begun_ = false;
    passOpen_ = false;
  }

  IDirect3DDevice9* device_;
  EffectDesc desc_;
  std::vector<Target> targets_;
  std::unique_ptr<char[]> handleSpace_;
  std::vector<Technique> techniques_;
  std::vector<Parameter> parameters_;
  std::vector<Slot> slots_;
  std::vector<float> values_;
  std::vector<Program> programs_;

  int technique_ = 0;
  bool begun_ = false;
  bool passOpen_ = false;
  d3d9::VertexProgram* savedProgram_ = nullptr;
  std::vector<DWORD> savedSamplerStates_;
  std::vector<IDirect3DBaseTexture9*> savedTextures_;  // counted references while begun
};

}  // namespace
}  // namespace tolvanne::d3dx9

HRESULT D3DXCreateEffect(IDirect3DDevice9* device, LPCVOID data, UINT dataLength,
                         const D3DXMACRO* defines, ID3DXInclude* include, DWORD flags,
                         ID3DXEffectPool* pool, ID3DXEffect** effect, ID3DXBuffer** errors) {
  using namespace tolvanne::d3dx9;
  if (errors) *errors = nullptr;
  if (!effect) return refuse("D3DXCreateEffect", "no output for the effect");
  *effect = nullptr;
  if (!device || !data) return refuse("D3DXCreateEffect", "no device or no data");
  if (defines || include || pool || flags != 0) {
    return refuse("D3DXCreateEffect",
                  "macros, include handlers, pools and flags are not offered for compiled effects");
  }
  EffectDesc desc;
  std::string why;
  if (!readEffectBlob(data, dataLength, &desc, &why)) {
    reportOnce("D3DXCreateEffect", why);
    if (errors) *errors = new Buffer(why);
    return D3DXERR_INVALIDDATA;
  }
  *effect = new Effect(device, std::move(desc));
  return D3D_OK;
}
