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

// The same with the reason formatted as by printf; out of line and cold, so that the calls
// it guards build no text until they refuse.
[[gnu::cold, gnu::noinline, gnu::format(printf, 2, 3)]] HRESULT refusef(const char* call,
                                                                        const char* format, ...);

}  // namespace tolvanne::d3d9
