// The pictures of the default content, painted in code: the background, the surface
// textures and the toon ramps.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/scene_model.h"

namespace content {

// 800 x 600: a dusk sky over a sea of clouds.
Image backgroundPicture();

// Tiling textures (power-of-two sizes).
Image grassTexture();
Image rockTexture();
Image tileTexture();
Image marbleTexture();
Image barkTexture();
Image woodTexture();
Image waterTexture();
// Radial pictures that fade to nothing at the edge (alpha 0 there).
Image shadowTexture();
Image glowTexture();
Image runeTexture();
// Not a power of two: 160 x 96, for the banners.
Image bannerTexture();
// Toon ramps, sampled at one point per surface: a band of colours along the diagonal.
Image toonRamp(Vec3 dark, Vec3 mid, Vec3 light);

// The raw "TEYL" image file of a picture.
std::vector<std::uint8_t> rawImageFile(const Image& image);

// Tiling value noise over a period of `period` lattice cells.
float tileNoise(float x, float y, int period, std::uint32_t seed);
float tileFbm(float x, float y, int period, int octaves, std::uint32_t seed);

}  // namespace content
