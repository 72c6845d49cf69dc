// Refused calls are never silent: each distinct reason is written to standard error
// once, as one line, and the call returns the platform's result code.
#pragma once

#include <string>

#include "platform/dsound/dsound.h"

namespace tolvanne::dsound {

// Writes "dsound: CALL: REASON" once per distinct line and returns `code`.
HRESULT refuse(const std::string& call, const std::string& reason, HRESULT code);

}  // namespace tolvanne::dsound
