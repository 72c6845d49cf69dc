/*
 * Reports unusable content files only while openFailureMessagesOn holds: a topmost error box for a
 * missing file, a stderr line for a refused one, and null names printed as empty.
 */
#include "io/open_failure.h"

#include <cstdio>

#include "io/pack_archive.h"
#include "platform/win32/win32.h"

void reportOpenFailure(const char* fileName) {
  if (!openFailureMessagesOn()) return;
  char text[1024];
  // A name too long for the box is cut short rather than overrunning it.
  std::snprintf(text, sizeof text, "ファイルのオープンに失敗しました\n\"%s\"",
                fileName ? fileName : "");
  MessageBoxA(openFailureOwner(), text, "Error!!", MB_TOPMOST | MB_ICONERROR);
}

void reportRefusedFile(const char* fileName, const char* archiveName, const char* reason) {
  if (!openFailureMessagesOn()) return;
  const char* name = fileName ? fileName : "";
  // A null or empty reason prints as "unreadable".
  const char* why = reason && reason[0] ? reason : "unreadable";
  if (archiveName) {
    std::fprintf(stderr, "%s in %s: refused: %s\n", name, archiveName, why);
  } else {
    std::fprintf(stderr, "%s: refused: %s\n", name, why);
  }
}
