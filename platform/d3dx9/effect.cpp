// The effect framework over the device's vertex programs.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/ref_counted.h"
#include "platform/d3d9/refusal.h"
#include "platform/d3d9/state_block.h"
#include "platform/d3d9/texture.h"
#include "platform/d3d9/vertex_program.h"
#include "platform/d3d9/vertex_program_internal.h"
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

// A refusal with a fixed reason, out of line: the calls that it guards build no text.
[[gnu::cold, gnu::noinline]] HRESULT refuseFixed(const char* call, const char* reason) {
  return refuse(call, reason);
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
  Effect(IDirect3DDevice9* device, EffectDesc desc)
      : device_(device), state_(d3d9::deviceStateOf(device)), desc_(std::move(desc)) {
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
    if (technique < 0) return refuseFixed("ValidateTechnique", "not a technique of this effect");
    const EffectTechniqueDesc& desc = desc_.techniques[static_cast<std::size_t>(technique)];
    std::vector<d3d9::VertexProgram*> linked;
    for (const EffectPassDesc& pass : desc.passes) {
      if (!linkProgram(pass.program)) {
        reportOnce("ValidateTechnique", "technique " + desc.name + ", pass " + pass.name + ": " +
                                            programs_[pass.program].log);
        return E_FAIL;
      }
      linked.push_back(programs_[pass.program].program);
    }
    // What the passes' draws need is made now, before the first frame.
    d3d9::prepareVertexPrograms(device_, linked.data(), linked.size());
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
    if (handle == currentHandle_ && !begun_) return D3D_OK;  // as most calls are
    int technique = techniqueOf(handle);
    if (technique < 0) return refuseFixed("SetTechnique", "not a technique of this effect");
    if (begun_) return refuseFixed("SetTechnique", "called between Begin and End");
    technique_ = technique;
    current_ = &techniques_[static_cast<std::size_t>(technique)];
    currentHandle_ = handle;
    return D3D_OK;
  }

  HRESULT Begin(UINT* passes, DWORD flags) override {
    if (flags != 0)
      return refuseFixed("Begin", "only flags 0 (save and restore state) are offered");
    if (begun_) return refuseFixed("Begin", "called twice without End");
    const Technique& technique = *current_;
    if (state_.pendingRestore == &restorePending && state_.pendingOwner == this &&
        savedTechnique_ == current_) {
      // Nothing has read or changed the states since End: they are still those of the pass,
      // and what End saved is what a save now would take.
      state_.pendingRestore = nullptr;
      begun_ = true;
      passOpen_ = false;
      if (passes) *passes = technique.passCount;
      return D3D_OK;
    }
    d3d9::settlePending(state_);
    savedTechnique_ = current_;
    savedProgram_ = state_.vertexProgram;
    // Of each row, the words that End puts back.
    for (const SavedWord& word : technique.savedWords) {
      std::memcpy(word.saved, word.held, 4 * sizeof(DWORD));
    }
    d3d9::Texture** savedTextures = savedTextures_.data();
    for (std::size_t i = 0, count = technique.heldTextures.size(); i < count; ++i) {
      d3d9::Texture* texture = *technique.heldTextures[i];
      if (texture) texture->AddRef();
      savedTextures[i] = texture;
    }
    begun_ = true;
    passOpen_ = false;
    if (passes) *passes = technique.passCount;
    return D3D_OK;
  }

  HRESULT BeginPass(UINT number) override {
    if (!begun_) return refuseFixed("BeginPass", "called outside Begin and End");
    if (passOpen_) return refuseFixed("BeginPass", "called before EndPass of the pass before");
    const Technique& technique = *current_;
    if (number >= technique.passCount) return refusePass(number);
    const Pass& pass = technique.passes[number];
    const Program& program = *pass.linked;
    if (!program.program && !linkProgram(pass.program)) return failPass(number);
    d3d9::settlePending(state_);             // another effect's End, since this one's Begin
    state_.vertexProgram = program.program;  // the effect's own, of this device
    if (anyChanged_) spreadChanges();
    sendParameters(pass.program, program);
    for (const TextureBinding& binding : pass.textures) {
      // SetTexture checked the texture's device (a null one holds none).
      d3d9::setStageTexture(state_, binding.stage, *binding.texture);
    }
    setWords(state_, pass.setWords.data(), pass.setWords.size());
    passOpen_ = true;
    return D3D_OK;
  }

  HRESULT EndPass() override {
    if (!passOpen_) return refuseFixed("EndPass", "no pass is open");
    passOpen_ = false;
    return D3D_OK;
  }

  // The restore is left pending on the device (DeviceState::pendingRestore): a Begin of
  // the same technique before anything looks at the states takes it back.
  HRESULT End() override {
    if (!begun_) return refuseFixed("End", "called without Begin");
    d3d9::settlePending(state_);  // another effect's End, since this one's Begin
    begun_ = false;
    passOpen_ = false;
    state_.pendingRestore = &restorePending;
    state_.pendingOwner = this;
    return D3D_OK;
  }

  HRESULT SetMatrix(D3DXHANDLE handle, const D3DXMATRIX* matrix) override {
    const Target* target = targetOf(handle);
    if (!target || !(target->takes & kTakesMatrix) || !matrix) [[unlikely]] {
      return refuseValue("SetMatrix", handle, target, matrix != nullptr, kMatrixTypes);
    }
    float* values = values_.data() + target->firstFloat;
    const bool changed = target->takes & kThreeColumns ? storeColumns(values, *matrix)
                                                       : storeMatrix(values, *matrix);
    if (changed) markUnsent(target->slot);
    return D3D_OK;
  }

  HRESULT SetVector(D3DXHANDLE handle, const D3DXVECTOR4* vector) override {
    const Target* target = targetOf(handle);
    if (!target || !(target->takes & kTakesVector) || !vector) [[unlikely]] {
      return refuseValue("SetVector", handle, target, vector != nullptr, kVectorTypes);
    }
    float* values = values_.data() + target->firstFloat;
    const bool changed = target->takes & kThreeFloats ? storeVector3(values, *vector)
                                                      : storeVector4(values, *vector);
    if (changed) markUnsent(target->slot);
    return D3D_OK;
  }

  HRESULT SetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9* texture) override {
    const Target* target = targetOf(handle);
    if (!target) [[unlikely]]
      return refuseHandle("SetTexture", handle);
    if (!(target->takes & kTakesTexture)) [[unlikely]] {
      return refuseFixed("SetTexture", "the parameter is not a texture");
    }
    Parameter& parameter = parameters_[target->index];
    // Every texture of the layer is a Texture.
    auto* ours = static_cast<d3d9::Texture*>(static_cast<IDirect3DTexture9*>(texture));
    if (parameter.texture == ours) return D3D_OK;
    if (ours && !d3d9::belongsTo(ours, device_)) {
      return refuseFixed("SetTexture", "a texture of another device");
    }
    if (ours) ours->AddRef();
    if (parameter.texture) parameter.texture->Release();
    parameter.texture = ours;
    return D3D_OK;
  }

 private:
  ~Effect() override {
    if (begun_) restoreSaved();
    if (state_.pendingRestore == &restorePending && state_.pendingOwner == this) {
      d3d9::settlePending(state_);
    }
    for (Parameter& parameter : parameters_) {
      if (parameter.texture) parameter.texture->Release();
    }
    for (Program& program : programs_) d3d9::releaseVertexProgram(program.program);
    device_->Release();
  }

  // What the value calls may set through a handle.
  enum Takes : std::uint8_t {
    kTakesMatrix = 1,   // a float4x4, or a float4x3 (with kThreeColumns)
    kTakesVector = 2,   // a float4, or a float3 (with kThreeFloats)
    kTakesTexture = 4,  // a texture parameter
    kThreeColumns = 8,
    kThreeFloats = 16,
  };

  // What a handle stands for. Handles are addresses inside handleSpace_, one byte each.
  struct Target {
    enum Kind { kTechnique, kParameter, kElement } kind;
    std::size_t index;   // technique or parameter
    std::uint32_t slot;  // kParameter, kElement: the value slot (an array element's own)
    EffectParameterType type = EffectParameterType::kFloat4;  // kParameter, kElement
    bool wholeArray = false;       // kParameter of an array: its elements take values
    std::uint8_t takes = 0;        // Takes bits; none for a technique or a whole array
    std::uint32_t firstFloat = 0;  // the slot's first float in values_, when it takes values
  };

  struct Parameter {
    std::size_t handle = 0;
    std::uint32_t firstSlot = 0;
    std::uint32_t arrayLength = 0;  // 0: not an array
    std::size_t firstElementHandle = 0;
    d3d9::Texture* texture = nullptr;  // counted reference
  };

  // A parameter as a program's uniform: its first `elements` slots.
  struct Binding {
    std::uint32_t parameter = 0;
    int uniform = -1;
    std::uint32_t elements = 1;
    std::uint32_t firstSlot = 0;  // the parameter's first slot; its elements follow
  };

  struct Program {
    d3d9::VertexProgram* program = nullptr;
    bool failed = false;
    std::string log;
    std::vector<Binding> bindings;
    std::vector<std::int32_t> slotBindings;  // per value slot: its binding, or -1
    std::vector<std::uint64_t> bound;        // bit s set when slot s has a binding
  };

  struct TextureBinding {
    DWORD stage = 0;
    std::uint32_t parameter = 0;
    d3d9::Texture* const* texture = nullptr;  // the parameter's
  };

  // Four states of a sampler's row in the state shadow (`held`) of which the mask's take
  // `values` (as setSamplerRow would set them); `source`, when not null, stands for `values`.
  struct MaskedWord {
    DWORD* held = nullptr;
    const DWORD* source = nullptr;
    DWORD mask[4] = {};
    DWORD values[4] = {};
    bool sampler0 = false;  // a state of sampler 0: a change marks its dirty group
  };

  // Sets the words' masked states: setSamplerRow for just the words that a mask selects.
  static void setWords(d3d9::DeviceState& state, const MaskedWord* words, std::size_t count) {
#if defined(__SSE2__)
    __m128i changed = _mm_setzero_si128();  // of sampler 0
    for (std::size_t i = 0; i < count; ++i) {
      const MaskedWord& word = words[i];
      auto* held = reinterpret_cast<__m128i*>(word.held);
      const __m128i old = _mm_loadu_si128(held);
      const __m128i select = _mm_loadu_si128(reinterpret_cast<const __m128i*>(word.mask));
      const __m128i wanted = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(word.source ? word.source : word.values));
      const __m128i next =
          _mm_or_si128(_mm_andnot_si128(select, old), _mm_and_si128(select, wanted));
      if (word.sampler0) changed = _mm_or_si128(changed, _mm_xor_si128(next, old));
      _mm_storeu_si128(held, next);
    }
    const bool any = _mm_movemask_epi8(_mm_cmpeq_epi32(changed, _mm_setzero_si128())) != 0xFFFF;
#else
    DWORD bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const MaskedWord& word = words[i];
      const DWORD* wanted = word.source ? word.source : word.values;
      for (int k = 0; k < 4; ++k) {
        const DWORD next = (word.held[k] & ~word.mask[k]) | (wanted[k] & word.mask[k]);
        if (word.sampler0) bits |= next ^ word.held[k];
        word.held[k] = next;
      }
    }
    const bool any = bits != 0;
#endif
    if (any) state.dirty |= d3d9::kDirtySampler0;
  }

  // What a pass sets, prepared when the effect is built.
  struct Pass {
    std::uint32_t program = 0;
    const Program* linked = nullptr;  // programs_[program]
    std::vector<TextureBinding> textures;
    std::vector<d3d9::SamplerRowBlock> samplerRows;  // one per stage it binds
    std::vector<MaskedWord> setWords;                // the words of samplerRows that it sets
  };

  // Four states of a row that Begin saves: of changedRows[row], states first .. first + 3.
  // End puts back those that the technique's passes set (`restore`: the saved words under
  // the mask).
  struct SavedWord {
    std::uint32_t row = 0;
    std::uint32_t first = 0;
    const DWORD* held = nullptr;  // in the state shadow
    DWORD* saved = nullptr;       // in savedRows_[row]
    MaskedWord restore;
  };

  struct Technique {
    std::size_t handle = 0;
    std::vector<Pass> passes;
    UINT passCount = 0;
    // The sampler states that the passes set, as masks (values unused), a row per stage.
    std::vector<d3d9::SamplerRowBlock> changedRows;
    std::vector<SavedWord> savedWords;     // the words of changedRows that the masks select
    std::vector<MaskedWord> restoreWords;  // what End puts back of them
    std::vector<DWORD> textureStages;
    std::vector<d3d9::Texture**> heldTextures;  // the shadow's textures of those stages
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
      parameter.firstSlot = static_cast<std::uint32_t>(slotFloats_.size());
      parameter.arrayLength = desc.elementCount;
      parameter.handle = addTarget(
          {Target::kParameter, i, parameter.firstSlot, desc.type, desc.elementCount != 0});
      std::uint32_t perElement = floatsPerElement(desc.type);
      std::uint32_t elements = desc.elementCount ? desc.elementCount : 1;
      if (perElement) {
        for (std::uint32_t e = 0; e < elements; ++e) {
          slotFloats_.push_back(floats + std::size_t(e) * perElement);
        }
        floats += std::size_t(elements) * perElement;
      }
      parameters_.push_back(parameter);
    }
    values_.assign(floats, 0.0f);
    // The numeric parameters as the members of a Vulkan program's uniform block.
    UniformBlockLayout layout = uniformBlockLayout(desc_);
    for (std::size_t i = 0; i < desc_.parameters.size(); ++i) {
      const EffectParameterDesc& desc = desc_.parameters[i];
      const auto perElement = static_cast<int>(floatsPerElement(desc.type));
      if (perElement == 0) continue;
      block_.push_back({{desc.name, glslTypeOf(desc.type), perElement,
                         static_cast<int>(desc.elementCount ? desc.elementCount : 1)},
                        layout.members[i].offset,
                        layout.members[i].stride});
    }
    blockSize_ = layout.size;
    for (std::size_t i = 0; i < desc_.parameters.size(); ++i) {
      const EffectParameterDesc& desc = desc_.parameters[i];
      Parameter& parameter = parameters_[i];
      if (!desc.defaults.empty()) {
        std::memcpy(values_.data() + slotFloats_[parameter.firstSlot], desc.defaults.data(),
                    desc.defaults.size() * sizeof(float));
      }
      parameter.firstElementHandle = targets_.size();
      for (std::uint32_t e = 0; e < parameter.arrayLength; ++e) {
        addTarget({Target::kElement, i, parameter.firstSlot + e, desc.type});
      }
    }
    handleSpace_ = std::make_unique<char[]>(targets_.size());
    targetCount_ = targets_.size();
    for (Target& target : targets_) {
      if (target.kind == Target::kTechnique) continue;
      if (target.type == EffectParameterType::kTexture) {
        if (target.kind == Target::kParameter) target.takes = kTakesTexture;
        continue;
      }
      if (target.wholeArray) continue;
      target.firstFloat = static_cast<std::uint32_t>(slotFloats_[target.slot]);
      switch (target.type) {
        case EffectParameterType::kFloat4x4:
          target.takes = kTakesMatrix;
          break;
        case EffectParameterType::kFloat4x3:
          target.takes = kTakesMatrix | kThreeColumns;
          break;
        case EffectParameterType::kFloat4:
          target.takes = kTakesVector;
          break;
        case EffectParameterType::kFloat3:
          target.takes = kTakesVector | kThreeFloats;
          break;
        case EffectParameterType::kTexture:
          break;
      }
    }

    std::size_t mostRows = 0;
    std::size_t mostStages = 0;
    for (std::size_t i = 0; i < desc_.techniques.size(); ++i) {
      Technique& technique = techniques_[i];
      for (const EffectPassDesc& passDesc : desc_.techniques[i].passes) {
        Pass pass;
        pass.program = passDesc.program;
        for (const EffectSamplerBinding& binding : passDesc.samplers) {
          // The blob's reader admits stages below 16, each once in a pass, and known states.
          const EffectSamplerDesc& sampler = desc_.samplers[binding.sampler];
          pass.textures.push_back({binding.stage, sampler.textureParameter, nullptr});
          addOnce(&technique.textureStages, binding.stage);
          d3d9::SamplerRowBlock row;
          row.sampler = binding.stage;
          for (const EffectSamplerState& state : sampler.states) {
            row.mask[state.state] = ~DWORD{0};
            row.values[state.state] = state.value;
          }
          row.words = d3d9::maskWords(row.mask);
          pass.samplerRows.push_back(row);
          for (std::uint32_t word = 0; word < row.mask.size() / 4; ++word) {
            if (!(row.words & (1u << word))) continue;
            MaskedWord set;
            set.held = state_.samplerStates[row.sampler].data() + 4 * word;
            std::memcpy(set.mask, row.mask.data() + 4 * word, sizeof set.mask);
            std::memcpy(set.values, row.values.data() + 4 * word, sizeof set.values);
            set.sampler0 = row.sampler == 0;
            pass.setWords.push_back(set);
          }
          d3d9::SamplerRowBlock* changed = nullptr;
          for (d3d9::SamplerRowBlock& held : technique.changedRows) {
            if (held.sampler == row.sampler) changed = &held;
          }
          if (!changed) {
            technique.changedRows.push_back({row.sampler, {}, {}});
            changed = &technique.changedRows.back();
          }
          for (std::size_t i = 0; i < row.mask.size(); ++i) changed->mask[i] |= row.mask[i];
          changed->words = d3d9::maskWords(changed->mask);
        }
        technique.passes.push_back(std::move(pass));
      }
      technique.passCount = static_cast<UINT>(technique.passes.size());
      for (std::size_t row = 0; row < technique.changedRows.size(); ++row) {
        const d3d9::SamplerRowBlock& changed = technique.changedRows[row];
        for (std::uint32_t word = 0; word < changed.mask.size() / 4; ++word) {
          if (changed.words & (1u << word)) {
            DWORD* held = state_.samplerStates[changed.sampler].data() + 4 * word;
            SavedWord saved{static_cast<std::uint32_t>(row), 4 * word, held, nullptr, {}};
            saved.restore.held = held;
            std::memcpy(saved.restore.mask, changed.mask.data() + 4 * word,
                        sizeof saved.restore.mask);
            saved.restore.sampler0 = changed.sampler == 0;
            technique.savedWords.push_back(saved);
          }
        }
      }
      mostRows = std::max(mostRows, technique.changedRows.size());
      mostStages = std::max(mostStages, technique.textureStages.size());
    }
    savedRows_.assign(mostRows, {});
    savedTextures_.assign(mostStages, nullptr);
    programs_.resize(desc_.programs.size());
    // Pointers into storage that keeps its place from here on.
    for (Technique& technique : techniques_) {
      for (SavedWord& word : technique.savedWords) {
        word.saved = savedRows_[word.row].data() + word.first;
        word.restore.source = word.saved;
        technique.restoreWords.push_back(word.restore);
      }
      for (DWORD stage : technique.textureStages) {
        technique.heldTextures.push_back(&state_.textures[stage]);
      }
      for (Pass& pass : technique.passes) {
        pass.linked = &programs_[pass.program];
        for (TextureBinding& binding : pass.textures) {
          binding.texture = &parameters_[binding.parameter].texture;
        }
      }
    }
    current_ = &techniques_[0];  // the blob's reader admits no effect without a technique
    currentHandle_ = handleOf(current_->handle);
    slotWords_ = (slotFloats_.size() + 63) / 64;
    unsent_.assign(programs_.size() * slotWords_, 0);
    changed_.assign(slotWords_, 0);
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
    // Below the handle space the difference wraps round to beyond it.
    const std::uintptr_t index = reinterpret_cast<std::uintptr_t>(handle) -
                                 reinterpret_cast<std::uintptr_t>(handleSpace_.get());
    if (!handle || index >= targetCount_) return nullptr;
    return targets_.data() + index;
  }

  int techniqueOf(D3DXHANDLE handle) const {
    const Target* target = targetOf(handle);
    if (!target || target->kind != Target::kTechnique) return -1;
    return static_cast<int>(target->index);
  }

  static std::string describeBadHandle(D3DXHANDLE handle) {
    return handle ? "not a handle of this effect" : "a null handle changes nothing";
  }

  [[gnu::cold, gnu::noinline]] static HRESULT refuseHandle(const char* call, D3DXHANDLE handle) {
    return refuse(call, describeBadHandle(handle));
  }

  // A pass whose program does not link.
  [[gnu::cold, gnu::noinline]] HRESULT failPass(UINT number) const {
    const EffectTechniqueDesc& desc = desc_.techniques[static_cast<std::size_t>(technique_)];
    const EffectPassDesc& pass = desc.passes[number];
    reportOnce("BeginPass", "technique " + desc.name + ", pass " + pass.name + ": " +
                                programs_[pass.program].log);
    return E_FAIL;
  }

  [[gnu::cold, gnu::noinline]] HRESULT refusePass(UINT number) const {
    const EffectTechniqueDesc& technique = desc_.techniques[static_cast<std::size_t>(technique_)];
    return refuse("BeginPass", "technique " + technique.name + " has no pass " +
                                   std::to_string(number) + "; nothing is applied");
  }

  // Why a value call is refused: the handle, its target, the value or the value's kind.
  [[gnu::cold, gnu::noinline]] HRESULT refuseValue(const char* call, D3DXHANDLE handle,
                                                   const Target* target, bool value,
                                                   const EffectParameterType (&types)[2]) const {
    if (!target) {
      refuse(call, describeBadHandle(handle));
    } else if (target->kind == Target::kTechnique) {
      refuse(call, "the handle is a technique's");
    } else if (!value) {
      refuse(call, "no value");
    } else if (target->type != types[0] && target->type != types[1]) {
      refuse(call, "parameter " + desc_.parameters[target->index].name +
                       " does not take this kind of value");
    } else {
      refuse(call, "parameter " + desc_.parameters[target->index].name +
                       " is an array: set its elements");
    }
    return D3DERR_INVALIDCALL;
  }

  // The store functions copy a value over the floats that hold it when any differs in its
  // bits, and say whether one did; a change is sent to each program at its next pass.

  // A float4x3 holds the first three columns of the four rows, column by column: the GLSL
  // mat3x4's columns.
  static bool storeColumns(float* values, const D3DXMATRIX& matrix) {
#if defined(__SSE2__)
    const __m128 row0 = _mm_loadu_ps(matrix.m[0]);
    const __m128 row1 = _mm_loadu_ps(matrix.m[1]);
    const __m128 row2 = _mm_loadu_ps(matrix.m[2]);
    const __m128 row3 = _mm_loadu_ps(matrix.m[3]);
    const __m128 low01 = _mm_unpacklo_ps(row0, row1);   // 11 21 12 22
    const __m128 low23 = _mm_unpacklo_ps(row2, row3);   // 31 41 32 42
    const __m128 high01 = _mm_unpackhi_ps(row0, row1);  // 13 23 14 24
    const __m128 high23 = _mm_unpackhi_ps(row2, row3);  // 33 43 34 44
    const __m128i column0 = _mm_castps_si128(_mm_movelh_ps(low01, low23));
    const __m128i column1 = _mm_castps_si128(_mm_movehl_ps(low23, low01));
    const __m128i column2 = _mm_castps_si128(_mm_movelh_ps(high01, high23));
    auto* held = reinterpret_cast<__m128i*>(values);
    const __m128i same =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(column0, _mm_loadu_si128(held)),
                                    _mm_cmpeq_epi32(column1, _mm_loadu_si128(held + 1))),
                      _mm_cmpeq_epi32(column2, _mm_loadu_si128(held + 2)));
    if (_mm_movemask_epi8(same) == 0xFFFF) return false;
    _mm_storeu_si128(held, column0);
    _mm_storeu_si128(held + 1, column1);
    _mm_storeu_si128(held + 2, column2);
    return true;
#else
    float columns[12];
    for (int column = 0; column < 3; ++column) {
      for (int row = 0; row < 4; ++row) columns[column * 4 + row] = matrix.m[row][column];
    }
    return copyChanged(values, columns, 12);
#endif
  }

  static bool storeMatrix(float* values, const D3DXMATRIX& matrix) {
    return copyChanged(values, &matrix.m[0][0], 16);
  }

  static bool storeVector4(float* values, const D3DXVECTOR4& vector) {
#if defined(__SSE2__)
    const __m128i given = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&vector.x));
    auto* held = reinterpret_cast<__m128i*>(values);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(given, _mm_loadu_si128(held))) == 0xFFFF) return false;
    _mm_storeu_si128(held, given);
    return true;
#else
    return copyChanged(values, &vector.x, 4);
#endif
  }

  // x, y and z only: the next value's floats follow.
  static bool storeVector3(float* values, const D3DXVECTOR4& vector) {
    return copyChanged(values, &vector.x, 3);
  }

  static bool copyChanged(float* held, const float* given, std::size_t count) {
    if (std::memcmp(held, given, count * sizeof(float)) == 0) return false;
    std::memcpy(held, given, count * sizeof(float));
    return true;
  }

  void markUnsent(std::uint32_t slot) {
    changed_[slot / 64] |= std::uint64_t{1} << (slot % 64);
    anyChanged_ = true;
  }

  // Hands the changes since the last pass to every program's unsent bits.
  void spreadChanges() {
    anyChanged_ = false;
    const std::size_t programs = programs_.size();
    for (std::size_t word = 0; word < slotWords_; ++word) {
      const std::uint64_t bits = changed_[word];
      if (!bits) continue;
      changed_[word] = 0;
      std::uint64_t* const words = unsent_.data() + word * programs;
      for (std::size_t program = 0; program < programs; ++program) words[program] |= bits;
    }
  }

  std::uint64_t& unsentWord(std::size_t program, std::size_t word) {
    return unsent_[word * programs_.size() + program];
  }

  // Links a program on first use and binds the parameters to its uniforms; every value
  // it binds is then unsent.
  bool linkProgram(std::uint32_t index) {
    Program& program = programs_[index];
    if (program.program) return true;
    if (program.failed) return false;
    std::string log;
    const EffectProgramDesc& source = desc_.programs[index];
    d3d9::VertexProgramCode code{source.source, source.spirv, block_, blockSize_};
    d3d9::VertexProgram* linked = d3d9::createVertexProgram(device_, code, &log);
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
      bindings.push_back({static_cast<std::uint32_t>(i), uniform,
                          static_cast<std::uint32_t>(info->elementCount),
                          parameters_[i].firstSlot});
    }
    program.program = linked;
    program.bindings = std::move(bindings);
    program.slotBindings.assign(slotFloats_.size(), -1);
    program.bound.assign(slotWords_, 0);
    for (std::size_t b = 0; b < program.bindings.size(); ++b) {
      const Binding& binding = program.bindings[b];
      const std::uint32_t first = parameters_[binding.parameter].firstSlot;
      for (std::uint32_t slot = first; slot < first + binding.elements; ++slot) {
        program.slotBindings[slot] = static_cast<std::int32_t>(b);
        unsentWord(index, slot / 64) |= std::uint64_t{1} << (slot % 64);
        program.bound[slot / 64] |= std::uint64_t{1} << (slot % 64);
      }
    }
    return true;
  }

  // Hands the program every value that it uses and that changed since it last received
  // it, in runs of consecutive elements of one parameter.
  void sendParameters(std::uint32_t index, const Program& program) {
    const std::size_t programs = programs_.size();
    std::uint64_t* const unsent = unsent_.data() + index;
    const std::uint64_t* bound = program.bound.data();
    const std::int32_t* slotBindings = program.slotBindings.data();
    const Binding* bindings = program.bindings.data();
    const Binding* run = nullptr;
    std::uint32_t runFirst = 0;  // slots
    std::uint32_t runEnd = 0;
    for (std::size_t word = 0; word < slotWords_; ++word) {
      std::uint64_t& unsentWord = unsent[word * programs];
      std::uint64_t bits = unsentWord & bound[word];  // values that it does not use drop out
      if (!bits) continue;
      unsentWord = 0;
      while (bits) {
        const auto first = static_cast<std::uint32_t>(std::countr_zero(bits));
        const std::uint32_t slot = static_cast<std::uint32_t>(word * 64) + first;
        const Binding* binding = bindings + slotBindings[slot];
        if (binding->elements == 1) {  // a value of its own, as most are: no run to form
          bits &= bits - 1;
          sendRun(program, *binding, slot, slot + 1);
          continue;
        }
        // A run of unsent slots, cut where the binding ends.
        const auto length = static_cast<std::uint32_t>(std::countr_one(bits >> first));
        const std::uint32_t end = std::min(slot + length, binding->firstSlot + binding->elements);
        const std::uint32_t taken = end - slot;  // 1 .. 64
        bits &= taken == 64 ? 0 : ~(((std::uint64_t{1} << taken) - 1) << first);
        if (binding == run && slot == runEnd) {
          runEnd = end;  // continues the run of the word before
          continue;
        }
        if (run) sendRun(program, *run, runFirst, runEnd);
        run = binding;
        runFirst = slot;
        runEnd = end;
      }
    }
    if (run) sendRun(program, *run, runFirst, runEnd);
  }

  void sendRun(const Program& program, const Binding& binding, std::uint32_t first,
               std::uint32_t end) {
    d3d9::updateUniformFloats(program.program, binding.uniform,
                              static_cast<int>(first - binding.firstSlot),
                              values_.data() + slotFloats_[first], static_cast<int>(end - first));
  }

  static void restorePending(void* owner) { static_cast<Effect*>(owner)->restoreSaved(); }

  // Puts back what Begin saved.
  void restoreSaved() {
    const Technique& technique = *savedTechnique_;
    state_.vertexProgram = savedProgram_;
    setWords(state_, technique.restoreWords.data(), technique.restoreWords.size());
    const DWORD* stages = technique.textureStages.data();
    d3d9::Texture** savedTextures = savedTextures_.data();
    for (std::size_t i = 0, count = technique.textureStages.size(); i < count; ++i) {
      d3d9::setStageTexture(state_, stages[i], savedTextures[i]);
      if (savedTextures[i]) savedTextures[i]->Release();
      savedTextures[i] = nullptr;
    }
    savedProgram_ = nullptr;
    begun_ = false;
    passOpen_ = false;
  }

  IDirect3DDevice9* device_;
  d3d9::DeviceState& state_;  // the device's state shadow, which the passes' blocks write
  EffectDesc desc_;
  std::vector<Target> targets_;
  std::size_t targetCount_ = 0;
  std::unique_ptr<char[]> handleSpace_;
  std::vector<Technique> techniques_;
  std::vector<Parameter> parameters_;
  std::vector<std::size_t> slotFloats_;  // per value slot: its first float in values_
  std::vector<float> values_;
  std::vector<Program> programs_;
  std::vector<d3d9::UniformBlockMember> block_;  // the parameters' block for Vulkan
  std::uint32_t blockSize_ = 0;
  // Bit s of a program's words set while slot s has a value that the program has not been
  // handed; word w of every program side by side. A change sets its bit in changed_, which
  // the next pass spreads to every program.
  std::vector<std::uint64_t> unsent_;
  std::vector<std::uint64_t> changed_;
  std::size_t slotWords_ = 0;
  bool anyChanged_ = false;

  int technique_ = 0;
  const Technique* current_ = nullptr;  // techniques_[technique_]
  D3DXHANDLE currentHandle_ = nullptr;  // its handle
  bool begun_ = false;
  bool passOpen_ = false;
  const Technique* savedTechnique_ = nullptr;  // whose states Begin saved
  d3d9::VertexProgram* savedProgram_ = nullptr;
  std::vector<d3d9::SamplerRow> savedRows_;    // of the technique's changedRows, at Begin
  std::vector<d3d9::Texture*> savedTextures_;  // counted references while begun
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
