// Local paths of the cache built from texts the server sends (a document's storage path, its
// description file name): every name is checked before it names anything on the disk.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The names of a server's relative folder path, split on "/" and "\" (one trailing separator
// allowed); none when a name is empty, ".", "..", holds a control character or a drive form, or the
// path starts with a separator.
std::optional<std::vector<std::wstring>> SplitServerPath(std::wstring_view relative);

// The local folder root + relative ("/" between names, no trailing "/"), only when the relative path
// names at least one folder, every name passes SplitServerPath and the canonical result lies inside
// the root (a link inside the cache that points out of it is refused too). None otherwise.
std::optional<std::wstring> GuardCachePath(const std::wstring& root, std::wstring_view relative);

// A description file name: one plain name ending in ".miaoshu".
bool IsDescriptionFileName(std::wstring_view name);

// The 221 bytes of a new RTF description file.
const std::string& DescriptionFileTemplate();
// Creates (or truncates) the file and writes the template; false when it cannot be written whole.
bool WriteDescriptionFile(const std::wstring& path);
