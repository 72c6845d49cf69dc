// The build's version.
#pragma once

#include <string>

// `git describe` of the source tree when it was built from git, else the project's version.
std::string programVersion();

// The project's version (CMake's PROJECT_VERSION).
std::string projectVersion();
