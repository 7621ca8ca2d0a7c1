// The client's list files beside the program ("ResourceConfig_Net/*.ini"): narrow text in the system
// code page, replaced whole on every write.
#pragma once
#include <string>

enum class ListFileWrite {
    Written,
    FolderFailed,  // the folder neither existed nor could be made
    FileFailed,    // the file could not be written; the old one is kept whole
};

// Makes the folder (trailing "/" allowed) when it is missing, then writes the text converted to the
// system code page beside the file and renames it over the file, so a failed write never leaves half
// a list behind.
ListFileWrite ReplaceListFile(const std::wstring& folder, const std::wstring& path, const std::wstring& text);
