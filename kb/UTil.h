// File-system utilities shared by the client and the updater. Stateless; paths use "/".
#pragma once
#include <cstdint>
#include <string>

class CUTil {
  public:
    virtual ~CUTil() = default;

    // Creates every missing level of a folder path. True only when the folder exists afterwards;
    // false for a relative path none of whose levels exists.
    bool CreateDirectoryPath(const std::wstring& path);
    bool DirectoryExists(const std::wstring& path);
    bool PathExists(const std::wstring& path);
    // 0 an existing folder, 1 an existing entry that is not a folder, 2 nothing found.
    int GetPathKind(const std::wstring& path);
    // Low 32 bits of the file's size; 0 when nothing is found.
    std::uint32_t GetFileSizeLow(const std::wstring& path);
    // The folder holds at least one entry.
    bool HasFolderEntries(const std::wstring& folder);
    // Deletes everything below the folder and, when asked, the folder. True only when all of it is
    // gone. Links are removed, never followed.
    bool DeleteFolderContents(const std::wstring& folder, bool removeFolder);
};

// The text from the last "." of the name to its end, dot included; empty without a ".".
std::wstring GetFileExtension(const std::wstring& name);
