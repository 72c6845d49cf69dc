// D3DX textures from image files (BMP, PNG, JPG, TGA, PPM/PGM, HDR, PSD, GIF).
#pragma once

#include "platform/d3d9/d3d9.h"

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFF;
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFE;
constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFD;
constexpr D3DFORMAT D3DFMT_FROM_FILE = 0xFFFFFFFD;

constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;
constexpr DWORD D3DX_FILTER_DITHER = 0x00080000;

constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59);

using D3DXIMAGE_FILEFORMAT = DWORD;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_BMP = 0;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_JPG = 1;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_TGA = 2;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_PNG = 3;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_DDS = 4;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_PPM = 5;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_DIB = 6;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_HDR = 7;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_PFM = 8;

struct D3DXIMAGE_INFO {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  D3DFORMAT Format;
  D3DRESOURCETYPE ResourceType;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

// Creates a texture from an image file. Width and height 0 (or D3DX_DEFAULT) are the
// image's rounded up to a power of two; D3DX_DEFAULT_NONPOW2 and D3DX_FROM_FILE keep
// them. With D3DX_FILTER_NONE the image is not scaled: it sits in the top-left corner
// and the texels outside it are transparent black; other filters are refused unless
// the texture has the image's size. Texels equal to a non-zero colorKey become
// transparent black. Only one mip level and the formats A8R8G8B8 and X8R8G8B8 are
// offered. D3DXERR_INVALIDDATA when the file is missing or not a readable image.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, LPCSTR srcFile, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                     D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture);
