/*
 * Draws a texture rectangle at its own pixel size as a two-triangle fan of pre-transformed
 * vertices sent from memory. The quad's size comes from the source rectangle, or from the whole
 * level-0 surface when there is none.
 */
#include "render/sprite.h"

namespace {

// Position with rhw, one diffuse colour and one texture coordinate pair, in SpriteVertex's field
// order.
constexpr DWORD kSpriteFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

}  // namespace

int drawSprite(const RECT* source, D3DCOLOR color, IDirect3DDevice9* device,
               IDirect3DTexture9* texture, int bindTexture, float x, float y) {
  if (!texture) return 0;
  D3DSURFACE_DESC desc = {};
  // Level 0's width and height are the divisors that turn texel positions into texture
  // coordinates.
  texture->GetLevelDesc(0, &desc);
  float width = static_cast<float>(desc.Width);
  float height = static_cast<float>(desc.Height);
  RECT rect =
      source ? *source : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};

  // A 32x16 source drawn at (10, 20) covers x from 10 to 42 and y from 20 to 36.
  float x2 = x + static_cast<float>(rect.right - rect.left);
  float y2 = y + static_cast<float>(rect.bottom - rect.top);
  // Texel centres: with pixel centres at integer coordinates, pixel x + i samples
  // texel left + i exactly.
  float uLeft = (static_cast<float>(rect.left) + 0.5f) / width;
  float uRight = (static_cast<float>(rect.right) + 0.5f) / width;
  float vTop = (static_cast<float>(rect.top) + 0.5f) / height;
  float vBottom = (static_cast<float>(rect.bottom) + 0.5f) / height;

  // Corners run from top-left round to bottom-left, so the fan's triangles (0,1,2) and (0,2,3)
  // cover the rectangle.
  const SpriteVertex vertices[4] = {{x, y, 0.0f, 1.0f, color, uLeft, vTop},
                                    {x2, y, 0.0f, 1.0f, color, uRight, vTop},
                                    {x2, y2, 0.0f, 1.0f, color, uRight, vBottom},
                                    {x, y2, 0.0f, 1.0f, color, uLeft, vBottom}};
  if (bindTexture == 1) device->SetTexture(0, texture);
  device->SetFVF(kSpriteFvf);
  device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices, sizeof(SpriteVertex));
  return 1;
}
