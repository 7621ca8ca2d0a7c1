// Checks on names and paths that arrive from outside (a server's listing, a user's answer) before
// they name anything on the local disk.
#pragma once
#include <string>
#include <string_view>

// One plain name: not empty, not "." or "..", no "/" or "\", no drive form ("c:..."), no control
// characters.
bool IsPlainPathSegment(std::wstring_view name);

// Whether path, made canonical (symbolic links of its existing part resolved), lies inside root or
// is root itself.
bool IsPathInside(const std::wstring& root, const std::wstring& path);
