/*
 * Returns the build's version strings from build-time constants, preferring a non-empty git
 * describe.
 */
#include "batch/program_version.h"

#include "batch/build_version.h"

std::string programVersion() {
  return *kBuildGitDescribe ? kBuildGitDescribe : kBuildProjectVersion;
}

std::string projectVersion() { return kBuildProjectVersion; }
