// A rectangle of a texture drawn at its own size at a screen position.
#pragma once

#include "platform/d3d9/d3d9.h"

// A pre-transformed, coloured, textured vertex (FVF 0x144), 28 bytes.
struct SpriteVertex {
  float x;
  float y;
  float z;
  float rhw;
  D3DCOLOR color;
  float u;
  float v;
};
static_assert(sizeof(SpriteVertex) == 28);

// Draws `source` (texels; null for the whole texture) of `texture` at (x, y),
// modulated by `color`. bindTexture 1 sets the texture on stage 0 first; otherwise
// the texels come from what stage 0 holds. 1 when drawn, 0 for a null texture.
int drawSprite(const RECT* source, D3DCOLOR color, IDirect3DDevice9* device,
               IDirect3DTexture9* texture, int bindTexture, float x, float y);
