/*
 * Checks D3D9 vertex element lists and maps each element's (usage, usage index) pair to a fixed
 * attribute location through the kSlots table. create walks the list up to its end entry and
 * refuses the whole declaration at the first element the layer cannot serve. Only after the whole
 * list passes does it build the object, so the constructor can assume every element has a
 * location. The constructor then derives the stream and location bitmasks from the elements and
 * registers the declaration with its device.
 */
#include "platform/d3d9/vertex_declaration.h"

#include <string>

#include "platform/d3d9/device.h"
#include "platform/d3d9/refusal.h"
#include "platform/d3d9/vertex_attributes.h"

namespace tolvanne::d3d9 {
namespace {

// One row of kSlots: the D3D9 usage and usage index served at that location, and the GLSL
// attribute name tied to it.
struct AttributeSlot {
  BYTE usage;
  BYTE usageIndex;
  const char* name;
};

// Indexed by location; see vertex_attributes.h.
constexpr AttributeSlot kSlots[kAttributeCount] = {
    {D3DDECLUSAGE_POSITION, 0, "tv_POSITION0"},
    {D3DDECLUSAGE_NORMAL, 0, "tv_NORMAL0"},
    {D3DDECLUSAGE_COLOR, 0, "tv_COLOR0"},
    {D3DDECLUSAGE_TEXCOORD, 0, "tv_TEXCOORD0"},
    {D3DDECLUSAGE_BLENDINDICES, 0, "tv_BLENDINDICES0"},
    {D3DDECLUSAGE_BLENDWEIGHT, 0, "tv_BLENDWEIGHT0"},
    {D3DDECLUSAGE_POSITION, 1, "tv_POSITION1"},
    {D3DDECLUSAGE_NORMAL, 1, "tv_NORMAL1"},
    {D3DDECLUSAGE_COLOR, 1, "tv_COLOR1"},
    {D3DDECLUSAGE_TEXCOORD, 1, "tv_TEXCOORD1"},
};

// Bounds the walk in create, so a list that lacks its end entry is refused instead of being read
// on without end.
constexpr int kMaxElements = 64;

}  // namespace

bool knownDeclarationType(BYTE type) {
  return type == D3DDECLTYPE_FLOAT1 || type == D3DDECLTYPE_FLOAT2 || type == D3DDECLTYPE_FLOAT3 ||
         type == D3DDECLTYPE_FLOAT4 || type == D3DDECLTYPE_D3DCOLOR;
}

// Linear search of kSlots, where the row index is the location. TEXCOORD index 1 gives 9, and a
// pair with no row, such as TEXCOORD index 2, gives -1.
int attributeLocation(BYTE usage, BYTE usageIndex) {
  for (int location = 0; location < kAttributeCount; ++location) {
    if (kSlots[location].usage == usage && kSlots[location].usageIndex == usageIndex) {
      return location;
    }
  }
  return -1;
}

const char* attributeName(int location) { return kSlots[location].name; }

VertexDeclaration::VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
    : device_(device), serial_(device->nextSerial()), elements_(std::move(elements)) {
  // Holds a reference on the device for the declaration's lifetime. The destructor drops it only
  // after the device has forgotten this declaration.
  device_->AddRef();
  for (const D3DVERTEXELEMENT9& element : elements_) {
    streamMask_ |= 1u << element.Stream;
    // Every element here has passed create, so the location is at least 0 and the shift is never
    // by -1. TEXCOORD1 sets bit 9 (0x200).
    locationMask_ |= 1u << attributeLocation(element.Usage, element.UsageIndex);
  }
  device_->addDeclaration(this);
}

VertexDeclaration::~VertexDeclaration() {
  device_->forgetDeclaration(this);
  device_->Release();
}

HRESULT VertexDeclaration::create(Device* device, const D3DVERTEXELEMENT9* elements,
                                  VertexDeclaration** declaration) {
  std::vector<D3DVERTEXELEMENT9> list;
  std::uint32_t seen = 0;
  // The end entry has Stream 0xFF and is not copied. On any refusal nothing is built and
  // *declaration is left untouched.
  for (int i = 0;; ++i) {
    if (i == kMaxElements) {
      return refuse("CreateVertexDeclaration", "no D3DDECL_END within 64 elements");
    }
    const D3DVERTEXELEMENT9& element = elements[i];
    if (element.Stream == 0xFF) break;
    // Looked up before the checks, but only used once the stream, type and method have passed.
    int location = attributeLocation(element.Usage, element.UsageIndex);
    std::string what = "element " + std::to_string(i) + ": ";
    if (element.Stream >= kStreamCount) {
      return refuse("CreateVertexDeclaration", what + "stream " + std::to_string(element.Stream));
    }
    if (!knownDeclarationType(element.Type)) {
      return refuse("CreateVertexDeclaration",
                    what + "type " + std::to_string(element.Type) + " is not offered");
    }
    if (element.Method != D3DDECLMETHOD_DEFAULT) {
      return refuse("CreateVertexDeclaration", what + "only the default method is offered");
    }
    if (location < 0) {
      return refuse("CreateVertexDeclaration", what + "usage " + std::to_string(element.Usage) +
                                                   " index " + std::to_string(element.UsageIndex) +
                                                   " has no attribute location");
    }
    // A second POSITION index 0 finds bit 0 already set and is refused. The stream is not part of
    // the key, so the same usage in two streams also counts as twice.
    if (seen & (1u << location)) {
      return refuse("CreateVertexDeclaration", what + "the usage appears twice");
    }
    seen |= 1u << location;
    list.push_back(element);
  }
  *declaration = new VertexDeclaration(device, std::move(list));
  return D3D_OK;
}

}  // namespace tolvanne::d3d9
