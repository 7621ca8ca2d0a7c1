// Replacing a file's contents so that a crash or a full disk never leaves half a file: the bytes go
// to a temporary file of a unique name beside it, are synced, and the temporary file is renamed over
// the old one (the folder is synced too, so that the rename lasts).
#pragma once
#include <string>
#include <string_view>

// False when anything failed; the old file is then unchanged and no temporary file is left.
bool ReplaceFileContents(const std::string& path, std::string_view data);
