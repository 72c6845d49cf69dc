// tolvanne-content: writes the default content. The same bytes come out on every run.
//
//   tolvanne-content ARCHIVE_DIR [LOOSE_DIR]
//
// ARCHIVE_DIR gets DataC.pac holding Scene.lmf, BG.bmp, Chip.bmp and BGM.wav, scrambled;
// LOOSE_DIR, when given, gets the four files themselves.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/pack_writer.h"
#include "tools/content/chip_sheet.h"
#include "tools/content/music.h"
#include "tools/content/pictures.h"
#include "tools/content/scene_content.h"

namespace {

// The archive's scrambling key; any fixed key will do, this one keeps the bytes stable.
constexpr std::array<std::uint8_t, 32> kArchiveKey = {
    0x54, 0x6f, 0x6c, 0x76, 0x61, 0x6e, 0x6e, 0x65, 0x19, 0x83, 0x2c, 0xe4, 0x07, 0xb1, 0x5d, 0x9a,
    0x62, 0x3e, 0xf0, 0x11, 0xc8, 0x4b, 0x76, 0xad, 0x0f, 0x95, 0x38, 0xe2, 0x5a, 0x21, 0xb7, 0x6c};

bool writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // Written beside the target and renamed, so a reader never sees half a file.
  std::filesystem::path partial = path;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  return !error;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "tolvanne-content: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: tolvanne-content ARCHIVE_DIR [LOOSE_DIR]\n");
    return 2;
  }
  std::string error;
  auto latin = content::TextRenderer::create("DejaVu Sans:bold", "IPAGothic", &error);
  if (!latin) return fail(error);
  auto mono = content::TextRenderer::create("DejaVu Sans Mono:bold", "IPAGothic", &error);
  if (!mono) return fail(error);

  content::SceneDef scene = content::buildDefaultScene();
  content::SceneTotals totals = content::countScene(scene);
  content::Image sheet = content::chipSheet(latin.get(), mono.get(), &error);
  if (sheet.bgra.empty()) return fail(error);

  std::vector<PackInput> files = {
      {"Scene.lmf", content::writeSceneFile(scene)},
      {"BG.bmp", content::rawImageFile(content::backgroundPicture())},
      {"Chip.bmp", content::rawImageFile(sheet)},
      {"BGM.wav", content::waveFile(content::renderMusic())},
  };

  const std::filesystem::path archiveDir = argv[1];
  std::filesystem::create_directories(archiveDir);
  std::vector<std::uint8_t> archive = buildArchive(files, kArchiveKey, &error);
  if (archive.empty()) return fail(error);
  if (!writeFile(archiveDir / "DataC.pac", archive))
    return fail("cannot write " + (archiveDir / "DataC.pac").string());
  if (argc == 3) {
    const std::filesystem::path looseDir = argv[2];
    std::filesystem::create_directories(looseDir);
    for (const PackInput& file : files) {
      if (!writeFile(looseDir / file.name, file.data))
        return fail("cannot write " + (looseDir / file.name).string());
    }
  }
  std::printf(
      "tolvanne-content: %u layers, %u meshes, %u triangles (%u drawn), %u vertices, %zu motions\n",
      totals.layers, totals.meshes, totals.triangles, totals.drawnTriangles, totals.vertices,
      scene.motions.size());
  return 0;
}
