// The D3DX effect framework: an effect built from the program's compiled effect blob.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9_math.h"

using D3DXHANDLE = const char*;

class ID3DXEffect : public IUnknownLike {};
