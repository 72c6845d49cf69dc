// Refused calls are never silent: each distinct reason is written to standard error
// once, as one line, and the call returns the platform's result code.
#pragma once

#include <string>

#include "platform/d3d9/d3d9.h"

namespace tolvanne::d3d9 {

// Writes "LAYER: CALL: REASON" once per distinct line.
void reportOnce(const std::string& call, const std::string& reason, const char* layer = "d3d9");

// reportOnce, then D3DERR_INVALIDCALL.
HRESULT refuse(const std::string& call, const std::string& reason, const char* layer = "d3d9");

}  // namespace tolvanne::d3d9
