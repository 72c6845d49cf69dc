// Opening content files. Only regular files are read: a FIFO, a directory or a device
// in a content file's place is refused at once, as a file that cannot be opened,
// instead of blocking start-up or being read as data.
#pragma once

#include <cstdio>

// fopen(name, "rb") for a regular file. Null for anything else, with errno set:
// ENOENT when nothing of that name is there, ENODEV for a name that is there but is no
// regular file, or the open's own error.
std::FILE* openRegularFile(const char* name);

// Why openRegularFile failed, from its errno: null when nothing of that name is there
// (the next source is simply tried), else a short text.
const char* openRefusal(int error);
