// What the user is told when a content file cannot be used: the file-open error box
// that content loaders show for a file found nowhere, and one line on standard error
// for each file that is there but was refused.
#pragma once

// Shows "ファイルのオープンに失敗しました" with the name on the second line, owned by
// the window the archive was mounted with; does nothing while no archive is mounted.
void reportOpenFailure(const char* fileName);

// Writes "NAME: refused: REASON" on standard error, or "NAME in ARCHIVE: refused:
// REASON" for an archive entry (archiveName not null). Like the box, only between
// mountArchive and unmountArchive.
void reportRefusedFile(const char* fileName, const char* archiveName, const char* reason);
