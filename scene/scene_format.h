// The scene file's constants and layouts: the header magic, the chunk tags by value,
// the 80-byte vertex and the 34-byte envelope key. Every value is little-endian; a
// tag's four characters read from its most significant byte down.
#pragma once

#include <cstddef>
#include <cstdint>

// The tag whose four characters, most significant byte first, are `text`.
constexpr std::uint32_t sceneTag(const char (&text)[5]) {
  return (std::uint32_t(std::uint8_t(text[0])) << 24) |
         (std::uint32_t(std::uint8_t(text[1])) << 16) |
         (std::uint32_t(std::uint8_t(text[2])) << 8) | std::uint32_t(std::uint8_t(text[3]));
}

constexpr std::uint32_t kSceneMagic = 0x4C4D4433;  // file bytes "3DML"
constexpr int kSceneHeaderSize = 8;                // magic, total
constexpr int kChunkHeaderSize = 8;                // tag, size

// Top level.
constexpr std::uint32_t kTagCamn = 0x43414D4E;  // camera count
constexpr std::uint32_t kTagCam = 0x43414D20;   // "CAM ": camera container
constexpr std::uint32_t kTagLitn = 0x4C49544E;  // light count
constexpr std::uint32_t kTagLigt = 0x4C494754;  // one light; only its header is consumed
constexpr std::uint32_t kTagLyrn = 0x4C59524E;  // layer count
constexpr std::uint32_t kTagLyer = 0x4C594552;  // layer container
constexpr std::uint32_t kTagMotn = 0x4D4F544E;  // motion count; in a layer, link count
constexpr std::uint32_t kTagMoti = 0x4D4F5449;  // motion container
constexpr std::uint32_t kTagSrfn = 0x5352464E;  // surface count
constexpr std::uint32_t kTagSurf = 0x53555246;  // surface container

// Shared by several containers.
constexpr std::uint32_t kTagName = 0x4E414D45;  // zero-terminated name
constexpr std::uint32_t kTagMtno = 0x4D544E4F;  // motion index; in a layer, a link container

// Camera.
constexpr std::uint32_t kTagFovy = 0x464F5659;

// Layer.
constexpr std::uint32_t kTagBbox = 0x42424F58;
constexpr std::uint32_t kTagShow = 0x53484F57;
constexpr std::uint32_t kTagMesn = 0x4D45534E;
constexpr std::uint32_t kTagMesh = 0x4D455348;
constexpr std::uint32_t kTagBonn = 0x424F4E4E;
constexpr std::uint32_t kTagBone = 0x424F4E45;
constexpr std::uint32_t kTagLmno = 0x4C4D4E4F;
constexpr std::uint32_t kTagLvsc = 0x4C565343;

// Mesh.
constexpr std::uint32_t kTagVtxn = 0x5654584E;
constexpr std::uint32_t kTagVtex = 0x56544558;
constexpr std::uint32_t kTagPoln = 0x504F4C4E;
constexpr std::uint32_t kTagPoly = 0x504F4C59;
constexpr std::uint32_t kTagSfno = 0x53464E4F;

// Bone.
constexpr std::uint32_t kTagRstp = 0x52535450;
constexpr std::uint32_t kTagRstd = 0x52535444;
constexpr std::uint32_t kTagRstl = 0x5253544C;

// Motion link.
constexpr std::uint32_t kTagVscn = 0x5653434E;

// Motion and its nine envelope containers, in channel order.
constexpr std::uint32_t kTagPivt = 0x50495654;
constexpr std::uint32_t kTagParn = 0x5041524E;
constexpr std::uint32_t kTagIrmt = 0x49524D54;
constexpr std::uint32_t kTagTrsx = 0x54525358;
constexpr std::uint32_t kTagTrsy = 0x54525359;
constexpr std::uint32_t kTagTrsz = 0x5452535A;
constexpr std::uint32_t kTagRotx = 0x524F5458;
constexpr std::uint32_t kTagRoty = 0x524F5459;
constexpr std::uint32_t kTagRotz = 0x524F545A;
constexpr std::uint32_t kTagSclx = 0x53434C58;
constexpr std::uint32_t kTagScly = 0x53434C59;
constexpr std::uint32_t kTagSclz = 0x53434C5A;
constexpr std::uint32_t kEnvelopeTags[9] = {kTagTrsx, kTagTrsy, kTagTrsz, kTagRotx, kTagRoty,
                                            kTagRotz, kTagSclx, kTagScly, kTagSclz};

// Envelope.
constexpr std::uint32_t kTagKeyn = 0x4B45594E;
constexpr std::uint32_t kTagKey = 0x4B455920;  // "KEY "
constexpr std::uint32_t kTagPer = 0x50455220;  // "PER "
constexpr std::uint32_t kTagPost = 0x504F5354;

// Surface and its texture containers.
constexpr std::uint32_t kTagStyp = 0x53545950;
constexpr std::uint32_t kTagBldm = 0x424C444D;
constexpr std::uint32_t kTagDiff = 0x44494646;
constexpr std::uint32_t kTagEmsv = 0x454D5356;
constexpr std::uint32_t kTagSpec = 0x53504543;
constexpr std::uint32_t kTagPowr = 0x504F5752;
constexpr std::uint32_t kTagSide = 0x53494445;
constexpr std::uint32_t kTagTex = 0x54455820;  // "TEX ": texture container; inside it, the pixels
constexpr std::uint32_t kTagTtex = 0x54544558;
constexpr std::uint32_t kTagEdgc = 0x45444743;
constexpr std::uint32_t kTagEdgs = 0x45444753;
constexpr std::uint32_t kTagSize = 0x53495A45;

// Every value spells its name.
static_assert(kTagCamn == sceneTag("CAMN"));
static_assert(kTagCam == sceneTag("CAM "));
static_assert(kTagLitn == sceneTag("LITN"));
static_assert(kTagLigt == sceneTag("LIGT"));
static_assert(kTagLyrn == sceneTag("LYRN"));
static_assert(kTagLyer == sceneTag("LYER"));
static_assert(kTagMotn == sceneTag("MOTN"));
static_assert(kTagMoti == sceneTag("MOTI"));
static_assert(kTagSrfn == sceneTag("SRFN"));
static_assert(kTagSurf == sceneTag("SURF"));
static_assert(kTagName == sceneTag("NAME"));
static_assert(kTagMtno == sceneTag("MTNO"));
static_assert(kTagFovy == sceneTag("FOVY"));
static_assert(kTagBbox == sceneTag("BBOX"));
static_assert(kTagShow == sceneTag("SHOW"));
static_assert(kTagMesn == sceneTag("MESN"));
static_assert(kTagMesh == sceneTag("MESH"));
static_assert(kTagBonn == sceneTag("BONN"));
static_assert(kTagBone == sceneTag("BONE"));
static_assert(kTagLmno == sceneTag("LMNO"));
static_assert(kTagLvsc == sceneTag("LVSC"));
static_assert(kTagVtxn == sceneTag("VTXN"));
static_assert(kTagVtex == sceneTag("VTEX"));
static_assert(kTagPoln == sceneTag("POLN"));
static_assert(kTagPoly == sceneTag("POLY"));
static_assert(kTagSfno == sceneTag("SFNO"));
static_assert(kTagRstp == sceneTag("RSTP"));
static_assert(kTagRstd == sceneTag("RSTD"));
static_assert(kTagRstl == sceneTag("RSTL"));
static_assert(kTagVscn == sceneTag("VSCN"));
static_assert(kTagPivt == sceneTag("PIVT"));
static_assert(kTagParn == sceneTag("PARN"));
static_assert(kTagIrmt == sceneTag("IRMT"));
static_assert(kTagTrsx == sceneTag("TRSX"));
static_assert(kTagTrsy == sceneTag("TRSY"));
static_assert(kTagTrsz == sceneTag("TRSZ"));
static_assert(kTagRotx == sceneTag("ROTX"));
static_assert(kTagRoty == sceneTag("ROTY"));
static_assert(kTagRotz == sceneTag("ROTZ"));
static_assert(kTagSclx == sceneTag("SCLX"));
static_assert(kTagScly == sceneTag("SCLY"));
static_assert(kTagSclz == sceneTag("SCLZ"));
static_assert(kTagKeyn == sceneTag("KEYN"));
static_assert(kTagKey == sceneTag("KEY "));
static_assert(kTagPer == sceneTag("PER "));
static_assert(kTagPost == sceneTag("POST"));
static_assert(kTagStyp == sceneTag("STYP"));
static_assert(kTagBldm == sceneTag("BLDM"));
static_assert(kTagDiff == sceneTag("DIFF"));
static_assert(kTagEmsv == sceneTag("EMSV"));
static_assert(kTagSpec == sceneTag("SPEC"));
static_assert(kTagPowr == sceneTag("POWR"));
static_assert(kTagSide == sceneTag("SIDE"));
static_assert(kTagTex == sceneTag("TEX "));
static_assert(kTagTtex == sceneTag("TTEX"));
static_assert(kTagEdgc == sceneTag("EDGC"));
static_assert(kTagEdgs == sceneTag("EDGS"));
static_assert(kTagSize == sceneTag("SIZE"));

// Fixed payload sizes.
constexpr int kBboxSize = 24;
constexpr int kVector3Size = 12;  // RSTP, RSTD, PIVT
constexpr int kFloatSize = 4;     // RSTL
constexpr int kIndexSize = 2;     // the bone's MTNO, PARN
constexpr int kMatrixSize = 64;   // IRMT
constexpr int kColorSize = 16;    // DIFF, EDGC
constexpr int kTextureSizeSize = 8;
constexpr int kEnvelopeKeySize = 34;  // value, time, shape, p0..p5
constexpr int kTexelSize = 4;         // blue, green, red, alpha

// One vertex, as both the file and the vertex buffer hold it.
struct MeshVertex {
  float position[3];
  float normal[3];
  float color[4];  // r, g, b, a
  float texCoord[2];
  float blendIndices[4];  // palette slots as whole-number floats
  float blendWeights[4];
};

static_assert(sizeof(MeshVertex) == 80);
static_assert(offsetof(MeshVertex, normal) == 12 && offsetof(MeshVertex, color) == 24 &&
              offsetof(MeshVertex, texCoord) == 40 && offsetof(MeshVertex, blendIndices) == 48 &&
              offsetof(MeshVertex, blendWeights) == 64);

constexpr int kMeshVertexSize = 80;
constexpr int kTriangleSize = 6;  // three 16-bit vertex indices
