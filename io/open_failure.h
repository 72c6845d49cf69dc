// The file-open error box that content loaders show for a file found nowhere.
#pragma once

// Shows "ファイルのオープンに失敗しました" with the name on the second line, owned by
// the window the archive was mounted with; does nothing while no archive is mounted.
void reportOpenFailure(const char* fileName);
