/*
 * Paints the background, the surface textures and the toon ramps entirely from formulas, and dumps
 * an Image as raw bytes. blank allocates a zeroed buffer of four bytes per pixel. painted calls a
 * shading functor for each pixel, row by row, and stores its colour with Image::set. Most textures
 * use tileNoise and tileFbm: hashed value noise whose lattice wraps at a period, so a texture
 * whose pixel size equals scale times period tiles without seams. rawImageFile writes any Image
 * behind a 12-byte header.
 */
#include "tools/content/pictures.h"

#include <cmath>
#include <cstring>

namespace content {

namespace {

Image blank(int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  // Four bytes per pixel, all zero. The size is computed in size_t.
  image.bgra.assign(static_cast<std::size_t>(width) * height * 4, 0);
  return image;
}

// A picture of the given size, each pixel from shade(x, y).
template <typename Shade>
Image painted(int width, int height, Shade shade) {
  Image image = blank(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.set(x, y, shade(x, y));
  }
  return image;
}

// Mixes the two lattice coordinates and the seed by multiplying each by its own constant and
// XOR-ing, then maps the word through hash01. Equal inputs give equal values.
float latticeHash(int x, int y, std::uint32_t seed) {
  return hash01(static_cast<std::uint32_t>(x) * 73856093u ^
                static_cast<std::uint32_t>(y) * 19349663u ^ seed * 83492791u);
}

// A tiny ordered offset so gradients do not band in 8 bits.
float dither(int x, int y) {
  // Shifts hash01 down by 0.5 and scales it by one 8-bit step. The index y*4099+x differs for
  // every pixel of the 800-wide background.
  return (hash01(static_cast<std::uint32_t>(y * 4099 + x)) - 0.5f) / 255.0f;
}

Vec3 mix3(Vec3 a, Vec3 b, float t) { return lerp(a, b, clampf(t, 0.0f, 1.0f)); }

// Colour ramp through stops at the given positions.
Vec3 gradient(const float* positions, const Vec3* colours, int count, float t) {
  // positions must ascend and count must be at least 1; a t outside the stops takes the nearest
  // end colour. Between stops the blend is eased: t 0.41 lies halfway between 0.30 and 0.52, and
  // smoothstep keeps 0.5 at 0.5, so the result is the plain average.
  if (t <= positions[0]) return colours[0];
  for (int i = 1; i < count; ++i) {
    if (t <= positions[i]) {
      float u = (t - positions[i - 1]) / (positions[i] - positions[i - 1]);
      return mix3(colours[i - 1], colours[i], smoothstep(0.0f, 1.0f, u));
    }
  }
  return colours[count - 1];
}

}  // namespace

float tileNoise(float x, float y, int period, std::uint32_t seed) {
  // floor rather than truncation, so that negative coordinates pick the cell below: x -0.25 gives
  // x0 -1 and fx 0.75.
  int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  float fx = x - x0, fy = y - y0;
  // Wrapping the lattice index makes cell period identical to cell 0. With period 8, x0 -1 maps to
  // 7 and x0 8 maps to 0, so noise at x and at x + period is the same.
  auto wrap = [period](int v) { return ((v % period) + period) % period; };
  // The fade 3t² − 2t³ has zero slope at 0 and 1, which hides the cell edges that plain bilinear
  // weights would show.
  auto fade = [](float t) { return t * t * (3.0f - 2.0f * t); };
  float a = latticeHash(wrap(x0), wrap(y0), seed), b = latticeHash(wrap(x0 + 1), wrap(y0), seed);
  float c = latticeHash(wrap(x0), wrap(y0 + 1), seed),
        d = latticeHash(wrap(x0 + 1), wrap(y0 + 1), seed);
  float u = fade(fx), v = fade(fy);
  return lerpf(lerpf(a, b, u), lerpf(c, d, u), v);
}

// Each octave doubles the coordinates and the period together, so every octave wraps over the same
// span. Amplitudes halve, and dividing by their sum keeps the result in the range of one
// tileNoise; for 4 octaves the sum is 0.9375. Each octave gets a seed 101 apart.
float tileFbm(float x, float y, int period, int octaves, std::uint32_t seed) {
  float sum = 0.0f, amplitude = 0.5f, norm = 0.0f;
  for (int i = 0; i < octaves; ++i) {
    sum += amplitude * tileNoise(x, y, period, seed + static_cast<std::uint32_t>(i) * 101u);
    norm += amplitude;
    x *= 2.0f;
    y *= 2.0f;
    period *= 2;
    amplitude *= 0.5f;
  }
  return sum / norm;
}

Image backgroundPicture() {
  const int w = 800, h = 600;
  Image image = blank(w, h);
  const float skyPos[] = {0.0f, 0.30f, 0.52f, 0.66f, 0.74f};
  const Vec3 skyCol[] = {{0.035f, 0.03f, 0.11f},
                         {0.11f, 0.07f, 0.25f},
                         {0.36f, 0.15f, 0.38f},
                         {0.80f, 0.38f, 0.40f},
                         {1.00f, 0.66f, 0.42f}};
  const Vec3 sunCentre = {590.0f, 452.0f, 0.0f};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // fy is 0 on the top row, so the sky ramp brightens downwards to fy 0.74 and holds there.
      float fy = static_cast<float>(y) / h, fx = static_cast<float>(x) / w;
      Vec3 c = gradient(skyPos, skyCol, 5, fy);

      // Sun glow around a low sun.
      float dx = (x - sunCentre.x) / 800.0f, dy = (y - sunCentre.y) / 600.0f;
      // dx and dy are normalised by the picture size and weighted unequally, so equal d traces an
      // ellipse around the sun at pixel (590, 452).
      float d = std::sqrt(dx * dx * 1.6f + dy * dy * 2.2f);
      c = c + Vec3{1.0f, 0.55f, 0.30f} * (0.55f * std::exp(-d * 7.0f));
      c = c + Vec3{1.0f, 0.85f, 0.6f} * (0.35f * std::exp(-d * 28.0f));
      // The disc weight rises as d falls from 0.0305 to 0.027, giving the disc a soft rim.
      float sunDisc = smoothstep(0.0305f, 0.027f, d);
      c = mix3(c, Vec3{1.0f, 0.93f, 0.78f}, sunDisc);

      // Stars, fading towards the glow.
      float starZone = smoothstep(0.62f, 0.15f, fy);
      // Per-pixel hash: only values above 0.9975 become stars. twinkle rescales that last sliver
      // to 0..1, so brightness spreads from 0.35 to 1 times starZone.
      float s = hash01(static_cast<std::uint32_t>(y * 800 + x) * 2654435761u + 7u);
      if (s > 0.9975f) {
        float twinkle = (s - 0.9975f) / 0.0025f;
        c = c + Vec3{0.85f, 0.85f, 1.0f} * (starZone * (0.35f + 0.65f * twinkle));
      }

      // Thin streaks of high cloud lit from below.
      float streak = tileFbm(fx * 3.0f, fy * 22.0f, 64, 4, 11u);
      // band is non-zero only for fy between 0.33 and 0.66. The noise varies far faster down than
      // across, so the streaks come out thin and horizontal.
      float band = smoothstep(0.33f, 0.45f, fy) * smoothstep(0.66f, 0.52f, fy);
      float streakAmount = smoothstep(0.55f, 0.75f, streak) * band;
      Vec3 streakColour =
          mix3(Vec3{0.85f, 0.45f, 0.55f}, Vec3{1.0f, 0.72f, 0.5f}, (fy - 0.4f) * 4.0f);
      c = mix3(c, streakColour, streakAmount * 0.55f);

      // The cloud sea: puffy tops whose height follows noise, lit from the sun's side.
      float top = 0.705f + 0.05f * tileFbm(fx * 6.0f, 0.5f, 64, 5, 21u) +
                  0.02f * std::sin(fx * 13.0f + 1.3f);
      // top samples noise at a fixed y of 0.5, so the cloud line depends on the column alone. The
      // region starts 0.02 above it to leave room for the soft edge. depth is 0 at the line and 1
      // at the bottom row.
      if (fy > top - 0.02f) {
        float depth = (fy - top) / (1.0f - top);
        float puff = tileFbm(fx * 9.0f, fy * 14.0f, 64, 5, 31u);
        float lit = clampf(1.0f - depth * 1.6f + (puff - 0.5f) * 0.9f, 0.0f, 1.0f);
        // 1 in the column of the sun and about 0.37 at 260 pixels away, warming the lit colour
        // near it.
        float towardsSun = std::exp(-std::fabs(x - sunCentre.x) / 260.0f);
        Vec3 shadowCol = {0.30f, 0.16f, 0.34f};
        Vec3 litCol = mix3(Vec3{0.92f, 0.50f, 0.52f}, Vec3{1.0f, 0.78f, 0.55f}, towardsSun);
        // Squaring lit darkens the middle tones, so the shaded undersides stay broad.
        Vec3 cloud = mix3(shadowCol, litCol, lit * lit);
        // Blends from sky to cloud between 0.02 above the line and 0.012 below it.
        float edge = smoothstep(top - 0.02f, top + 0.012f, fy);
        c = mix3(c, cloud, edge);
      }
      c = c + Vec3{1, 1, 1} * dither(x, y);
      image.set(x, y, rgba(c));
    }
  }
  return image;
}

Image grassTexture() {
  const int n = 128;
  return painted(n, n, [&](int x, int y) {
    // 16-pixel cells with period 8 span the 128 pixels, so this layer tiles.
    float coarse = tileFbm(x / 16.0f, y / 16.0f, 8, 4, 1u);
    float blades = tileNoise(x / 1.5f, y / 5.0f, 85, 2u);
    float v = 0.72f + 0.25f * coarse + 0.12f * (blades - 0.5f);
    Vec3 c = {v * 0.95f, v, v * 0.86f};
    // Pixels whose hash exceeds 0.985 are brightened by 12 % as specks.
    if (hash01(static_cast<std::uint32_t>(y * n + x) + 99u) > 0.985f) c = c * 1.12f;
    return rgba(c);
  });
}

Image rockTexture() {
  const int n = 128;
  return painted(n, n, [&](int x, int y) {
    // Layers from a sine of y, bent by up to 6 pixels of noise; 0.39 radians per pixel makes each
    // cycle about 16 pixels tall.
    float strata = std::sin((y + 6.0f * tileFbm(x / 32.0f, y / 32.0f, 4, 3, 5u)) * 0.39f);
    float grain = tileFbm(x / 8.0f, y / 8.0f, 16, 4, 6u);
    // cracks is 0 where the noise lies within 0.02 of its middle and reaches 1 by 0.05. The
    // darkening term below therefore draws lines along that contour.
    float cracks =
        smoothstep(0.47f, 0.5f, std::fabs(tileNoise(x / 12.0f, y / 20.0f, 10, 7u) - 0.5f) + 0.45f);
    float v = 0.62f + 0.16f * strata + 0.3f * (grain - 0.5f) - 0.25f * (1.0f - cracks);
    return rgba(Vec3{v * 1.02f, v, v * 0.95f});
  });
}

Image tileTexture() {
  const int n = 128;
  return painted(n, n, [&](int x, int y) {
    int tx = x / 32, ty = y / 32;
    // Rows offset by half a tile, like laid stone.
    int ox = (x + (ty % 2) * 16) % 32, oy = y % 32;
    // tx is recomputed from the x shifted by 16 in odd rows, so a tile's shade follows its shifted
    // outline. Taking tx % 4 matches the tile cut by the right edge with its part at the left,
    // since 4 tiles span 128 pixels.
    tx = (x + (ty % 2) * 16) / 32;
    float shade = 0.78f + 0.18f * latticeHash(tx % 4, ty, 9u);
    float grain = tileFbm(x / 6.0f, y / 6.0f, 21, 3, 10u);
    // Distance to the nearest tile edge in pixels: distance 0 takes both grout 0.45 and bevel
    // 0.85, distance 1 only the bevel, and 2 or more neither.
    float grout = std::min(std::min(ox, 31 - ox), std::min(oy, 31 - oy)) < 1 ? 0.45f : 1.0f;
    float bevel = std::min(std::min(ox, 31 - ox), std::min(oy, 31 - oy)) < 2 ? 0.85f : 1.0f;
    float v = (shade + 0.14f * (grain - 0.5f)) * grout * bevel;
    return rgba(Vec3{v, v * 0.97f, v * 0.93f});
  });
}

Image marbleTexture() {
  const int n = 128;
  return painted(n, n, [&](int x, int y) {
    // Turbulence (period 4 over 32-pixel cells, so it tiles) bends diagonal stripes that run two
    // cycles across x + y. |sin| is near 0 along the veins.
    float turbulence = tileFbm(x / 32.0f, y / 32.0f, 4, 5, 12u);
    float vein =
        std::fabs(std::sin((x / 128.0f + y / 128.0f) * 2.0f * kPi * 2.0f + turbulence * 9.0f));
    // The fourth root lifts most of the surface towards 0.98. The smoothstep term darkens by up to
    // 0.2 where vein is below 0.15.
    float v = 0.80f + 0.18f * std::pow(vein, 0.25f) - 0.2f * smoothstep(0.15f, 0.0f, vein);
    return rgba(Vec3{v, v * 0.98f, v * 1.0f});
  });
}

Image barkTexture() {
  const int n = 64;
  return painted(n, n, [&](int x, int y) {
    // Noise is stretched vertically (x/3 against y/16), so the furrows run up and down. fine
    // scales ridge brightness between 70 % and 100 %.
    float ridges = tileNoise(x / 3.0f, y / 16.0f, 21, 13u);
    float fine = tileFbm(x / 4.0f, y / 4.0f, 16, 3, 14u);
    float v = 0.55f + 0.45f * smoothstep(0.2f, 0.8f, ridges) * (0.7f + 0.3f * fine);
    return rgba(Vec3{v, v * 0.92f, v * 0.85f});
  });
}

Image woodTexture() {
  const int n = 64;
  return painted(n, n, [&](int x, int y) {
    // Four planks of 16 rows each. Every plank gets its own noise seed and a lattice-hash
    // brightness, and its first row is darkened to 55 % as a seam.
    int plank = y / 16;
    // Three grain cycles across the 64 pixels, displaced by up to 6 radians of noise.
    float grain = std::sin(
        (x / 64.0f * 2.0f * kPi * 3.0f) +
        tileFbm(x / 16.0f, y / 4.0f, 4, 3, 15u + static_cast<std::uint32_t>(plank)) * 6.0f);
    float v = 0.72f + 0.12f * grain + 0.12f * latticeHash(plank, 0, 16u);
    if (y % 16 == 0) v *= 0.55f;
    return rgba(Vec3{v, v * 0.86f, v * 0.7f});
  });
}

Image waterTexture() {
  const int n = 128;
  return painted(n, n, [&](int x, int y) {
    float a = tileFbm(x / 16.0f, y / 16.0f, 8, 4, 17u);
    float b = tileFbm(x / 16.0f + 3.1f, y / 16.0f + 1.7f, 8, 4, 18u);
    // Caustic lines where two noise fields cross their middle.
    float lines = smoothstep(0.06f, 0.0f, std::fabs(a - b));
    Vec3 c = mix3(Vec3{0.70f, 0.82f, 0.95f}, Vec3{1.0f, 1.0f, 1.0f}, lines);
    // Alpha is 0.85 in open water and rises to 1 on the lines.
    return rgba(c, 0.85f + 0.15f * lines);
  });
}

Image shadowTexture() {
  const int n = 64;
  return painted(n, n, [&](int x, int y) {
    // Pixel centres are mapped to -1..1, so r is 0 at the middle and 1 at the middle of each edge.
    float dx = (x + 0.5f) / n * 2.0f - 1.0f, dy = (y + 0.5f) / n * 2.0f - 1.0f;
    float r = std::sqrt(dx * dx + dy * dy);
    // Full darkness inside r 0.15, fading to none at r 1.
    float dark = smoothstep(1.0f, 0.15f, r);
    Vec3 c = mix3(Vec3{1, 1, 1}, Vec3{0.42f, 0.36f, 0.52f}, dark);
    // Fully white texels carry alpha 0, so nothing is drawn (or depth written) there.
    return rgba(c, r < 0.98f ? 1.0f : 0.0f);
  });
}

Image glowTexture() {
  const int n = 64;
  return painted(n, n, [&](int x, int y) {
    float dx = (x + 0.5f) / n * 2.0f - 1.0f, dy = (y + 0.5f) / n * 2.0f - 1.0f;
    float r = std::sqrt(dx * dx + dy * dy);
    // A narrow Gaussian core plus a halo that falls to 0 at r 1. Their weighted sum can reach 1.3
    // at the centre, hence the clamp.
    float core = std::exp(-r * r * 18.0f);
    float halo = std::pow(clampf(1.0f - r, 0.0f, 1.0f), 2.2f);
    float a = clampf(0.75f * core + 0.55f * halo, 0.0f, 1.0f);
    // Green and blue drop as the core fades, so the glow turns warmer towards its edge.
    return rgba(Vec3{1.0f, 0.92f - 0.2f * (1 - core), 0.75f - 0.35f * (1 - core)}, a);
  });
}

Image runeTexture() {
  const int n = 256;
  // Glyph-like marks in three rings: a mark is lit or not by the hash of its cell.
  return painted(n, n, [&](int x, int y) {
    float dx = (x + 0.5f) / n * 2.0f - 1.0f, dy = (y + 0.5f) / n * 2.0f - 1.0f;
    float r = std::sqrt(dx * dx + dy * dy);
    // atan2 turned into 0..1 around the circle.
    float angle = std::atan2(dy, dx) / (2.0f * kPi) + 0.5f;
    float ink = 0.0f;
    const float ringRadii[] = {0.96f, 0.74f, 0.40f};
    // Three thin circles: full ink within about 0.004 of each radius, fading out by 0.012.
    for (float ringR : ringRadii)
      ink = std::max(ink, smoothstep(0.012f, 0.004f, std::fabs(r - ringR)));
    // Marks between the outer rings.
    if (r > 0.78f && r < 0.92f) {
      // 48 marks around the circle. local is the position across a mark and radial the position
      // across the band, both 0..1.
      int cell = static_cast<int>(angle * 48.0f);
      float local = angle * 48.0f - cell;
      float radial = (r - 0.78f) / 0.14f;
      // Each mark's 8-bit code comes from the hash of its cell. The mark is a 3 × 4 grid of dots,
      // and dot (gx, gy) is lit if bit (gx + 3 gy) mod 8 is set. Dots 8 to 11 therefore reuse bits
      // 0 to 3: gx 2, gy 3 reads bit 3.
      std::uint32_t code =
          static_cast<std::uint32_t>(hash01(static_cast<std::uint32_t>(cell) + 5u) * 255.0f);
      int gx = static_cast<int>(local * 3.0f), gy = static_cast<int>(radial * 4.0f);
      if (gx >= 0 && gx < 3 && gy >= 0 && gy < 4 && ((code >> ((gx + gy * 3) % 8)) & 1u)) {
        float fx = local * 3.0f - gx, fy = radial * 4.0f - gy;
        // Only the middle 60 % of each grid square is inked, leaving gaps between the dots.
        if (fx > 0.2f && fx < 0.8f && fy > 0.2f && fy < 0.8f) ink = 1.0f;
      }
    }
    // A star between the inner rings.
    float star = std::fabs(std::cos(angle * 2.0f * kPi * 3.0f));
    if (r < 0.72f && r > 0.42f && std::fabs(r - (0.42f + 0.30f * star)) < 0.01f) ink = 1.0f;
    Vec3 c = {1.0f, 0.86f, 0.52f};
    // The colour is constant; ink carries the shape as alpha, and values of 0.02 or less become 0.
    return rgba(c, ink > 0.02f ? ink : 0.0f);
  });
}

Image bannerTexture() {
  const int w = 160, h = 96;
  return painted(w, h, [&](int x, int y) {
    float fx = (x + 0.5f) / w, fy = (y + 0.5f) / h;
    Vec3 c = mix3(Vec3{0.45f, 0.10f, 0.22f}, Vec3{0.22f, 0.07f, 0.32f}, fy);
    // A checkerboard of 0.93 and 1.0 by pixel parity.
    float weave = 0.93f + 0.07f * ((x + y) % 2);
    c = c * weave;
    // Gold border.
    float border = std::min(std::min(fx, 1.0f - fx) * w, std::min(fy, 1.0f - fy) * h);
    // border is the distance to the nearest edge in pixels, so the gold band is 3 pixels wide and
    // sits 5 to 8 pixels in.
    if (border > 5.0f && border < 8.0f) c = {0.95f, 0.75f, 0.35f};
    // Emblem: a crescent over three waves.
    float ex = (fx - 0.5f) * w / h, ey = fy - 0.42f;
    // ex is scaled by w/h, so the emblem's circles are round in pixels.
    float r1 = std::sqrt(ex * ex + ey * ey);
    float r2 = std::sqrt((ex - 0.06f) * (ex - 0.06f) + (ey + 0.03f) * (ey + 0.03f));
    // The crescent is inside a circle of 0.22 but outside a circle of 0.19 shifted right and up.
    if (r1 < 0.22f && r2 > 0.19f) c = {1.0f, 0.86f, 0.5f};
    for (int wave = 0; wave < 3; ++wave) {
      // Three wavy lines, 0.07 apart from fy 0.70 and 0.012 thick on each side, limited to the
      // middle 60 % of the width.
      float wy = 0.70f + wave * 0.07f + 0.02f * std::sin(fx * 2.0f * kPi * 3.0f);
      if (std::fabs(fy - wy) < 0.012f && fx > 0.2f && fx < 0.8f) c = {0.75f, 0.85f, 1.0f};
    }
    return rgba(c);
  });
}

Image toonRamp(Vec3 dark, Vec3 mid, Vec3 light) {
  const int n = 32;
  return painted(n, n, [&](int x, int y) {
    // t runs along the diagonal, from 1/64 at (0, 0) to 63/64 at (31, 31). Pixels with x + y + 1
    // below 25.6 get dark, below 48 get mid, and the rest get light.
    float t = (x + y + 1.0f) / (2.0f * n);
    // Three hard bands, as a cel shader would have them.
    Vec3 c = t < 0.4f ? dark : (t < 0.75f ? mid : light);
    return rgba(c);
  });
}

std::vector<std::uint8_t> rawImageFile(const Image& image) {
  // The header is the 4-byte tag, then width and height as 32-bit little-endian values, followed
  // by the pixel bytes copied unchanged.
  std::vector<std::uint8_t> file(12 + image.bgra.size());
  std::memcpy(file.data(), "TEYL", 4);
  std::int32_t size[2] = {image.width, image.height};
  for (int k = 0; k < 2; ++k) {
    std::uint32_t v = static_cast<std::uint32_t>(size[k]);
    for (int b = 0; b < 4; ++b) file[4 + k * 4 + b] = static_cast<std::uint8_t>(v >> (8 * b));
  }
  std::memcpy(file.data() + 12, image.bgra.data(), image.bgra.size());
  return file;
}

}  // namespace content
