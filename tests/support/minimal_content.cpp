/*
 * Builds the minimal content in memory and writes it into a folder: two PNG pictures, painted
 * rectangle by rectangle with fill, plus a scene file and a WAV file assembled byte by byte with
 * putLe and saved unchanged by writeFile.
 */
#include "tests/support/minimal_content.h"

#include <fstream>
#include <string>

#include "tests/support/png_image.h"

namespace tolvanne::test {
namespace {

// Paints the half-open box [left, right) x [top, bottom). Offsets are not checked, so the box must
// lie inside the image.
void fill(RgbaImage& image, int left, int top, int right, int bottom,
          std::array<std::uint8_t, 3> rgb, std::uint8_t alpha) {
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
      p[0] = rgb[0];
      p[1] = rgb[1];
      p[2] = rgb[2];
      p[3] = alpha;
    }
  }
}

// Appends the lowest bytes of value, least significant first: 16 with 2 bytes gives 0x10 0x00.
void putLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

std::array<std::uint8_t, 3> digitColour(int digit) {
  // The red channel, 40 + 20 * digit, is different for each digit: digit 3 gives (100, 170, 200).
  return {static_cast<std::uint8_t>(40 + 20 * digit), static_cast<std::uint8_t>(230 - 20 * digit),
          static_cast<std::uint8_t>(digit % 2 ? 200 : 60)};
}

void writeMinimalContent(const std::filesystem::path& dir) {
  // Image files are read by content, whatever their names say.
  RgbaImage background{800, 600, std::vector<std::uint8_t>(800 * 600 * 4)};
  fill(background, 0, 0, 800, 600, kBackgroundColour, 255);
  writePng(dir / "BG.bmp", background);

  RgbaImage chip{512, 256, std::vector<std::uint8_t>(512 * 256 * 4, 0)};
  for (int digit = 0; digit < 10; ++digit) {
    // Cells are 14 x 18 pixels and sit side by side: digit 0 spans x 91..105 and digit 9 spans
    // 217..231.
    fill(chip, 91 + 14 * digit, 172, 105 + 14 * digit, 190, digitColour(digit), 255);
  }
  writePng(dir / "Chip.bmp", chip);

  std::string scene = "3DML";
  putLe(scene, 0, 4);
  writeFile(dir / "Scene.lmf", scene);

  const std::uint32_t rate = 44100;
  // Stereo 16-bit frames take 4 bytes each, so 44100 * 4 bytes is one second of silence.
  const std::uint32_t dataSize = rate * 4;
  std::string wave = "RIFF";
  putLe(wave, 36 + dataSize, 4);
  wave += "WAVEfmt ";
  putLe(wave, 16, 4);
  putLe(wave, 1, 2);  // PCM
  putLe(wave, 2, 2);
  putLe(wave, rate, 4);
  putLe(wave, rate * 4, 4);
  putLe(wave, 4, 2);
  putLe(wave, 16, 2);
  wave += "data";
  putLe(wave, dataSize, 4);
  wave.append(dataSize, '\0');
  writeFile(dir / "BGM.wav", wave);
}

}  // namespace tolvanne::test
