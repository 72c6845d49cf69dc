/*
 * Decides where a run reads its content. holdsContent looks for any one of five file names, and
 * dataFolderFor tries the installed share folder first, then data/ beside the executable.
 * moveToDataFolderIfNoContent changes the process's working directory to the first folder that
 * holds content, but only when the current directory holds none. The executable's path is read
 * from the /proc/self/exe link; if that fails the path is empty and nothing moves.
 */
#include "app/content_folder.h"

#include <cstdio>
#include <system_error>

#include "io/pack_archive.h"
#include "scene/scene_loader.h"
#include "sound/sound_setup.h"

namespace fs = std::filesystem;

bool holdsContent(const fs::path& folder) {
  // A name that cannot be checked counts as absent, so errors never stop the search.
  std::error_code ignored;
  for (const char* name :
       {kArchiveFileName, kSceneFileName, "BG.bmp", "Chip.bmp", kMusicFileName}) {
    if (fs::is_regular_file(folder / name, ignored)) return true;
  }
  return false;
}

fs::path installedShareFolder(const fs::path& program) {
  // Example: /usr/bin/tolvanne-bench gives /usr/share/tolvanne-bench.
  return (program.parent_path().parent_path() / "share" / "tolvanne-bench").lexically_normal();
}

fs::path dataFolderFor(const fs::path& program) {
  if (program.empty()) return {};
  for (const fs::path& folder : {installedShareFolder(program), program.parent_path() / "data"}) {
    if (holdsContent(folder)) return folder;
  }
  return {};
}

fs::path runningProgram() {
  std::error_code ignored;
  return fs::read_symlink("/proc/self/exe", ignored);
}

void moveToDataFolderIfNoContent(const char* programName) {
  if (holdsContent(".")) return;
  const fs::path folder = dataFolderFor(runningProgram());
  if (folder.empty()) return;
  std::error_code failed;
  fs::current_path(folder, failed);
  if (failed) {
    std::fprintf(stderr, "%s: cannot move into %s: %s\n", programName, folder.c_str(),
                 failed.message().c_str());
    return;
  }
  std::fprintf(stderr, "%s: no content in the working directory; running in %s\n", programName,
               folder.c_str());
}
