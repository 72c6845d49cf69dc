// Where a run finds its content: the working directory when it holds any of it, else
// the data folder that belongs to the executable (installed or in the build tree).
#pragma once

#include <filesystem>

// True when `folder` holds the archive or any of the four content files.
bool holdsContent(const std::filesystem::path& folder);

// The shared folder of an installed tree for the executable at `program`:
// PREFIX/share/tolvanne-bench for PREFIX/bin/NAME.
std::filesystem::path installedShareFolder(const std::filesystem::path& program);

// The data folder for the executable at `program`: the installed share folder when it
// holds content, else data/ beside the executable (the build tree) when that does;
// empty when neither does.
std::filesystem::path dataFolderFor(const std::filesystem::path& program);

// This process's executable (empty when it cannot be read).
std::filesystem::path runningProgram();

// When the working directory holds no content, moves into the executable's data folder
// and says so in one line on standard error, "NAME: no content in the working
// directory; running in DIR". Otherwise, or when there is no such folder, the working
// directory stays as it is.
void moveToDataFolderIfNoContent(const char* programName);
