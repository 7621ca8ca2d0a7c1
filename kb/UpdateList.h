// The update list: a text file in the system code page that names the version it installs, the files
// to fetch (below the version folder) and the lines that describe the new version. Reading is a pure
// unit: bytes in, entries out.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct UpdateListFile {
    std::string path;       // relative, "/"-separated, as the list's bytes give it (checked safe)
    std::string localPath;  // the same path as a local file name (UTF-8)
    std::string sha256;     // lower-case hex from the line's hash tag; empty when the line carries none
};

struct UpdateList {
    std::wstring version;  // the last VERSION line's value; empty when none
    std::vector<UpdateListFile> files;
    std::vector<std::wstring> descriptions;
    std::string updaterSha256;  // the updater program's hash, from an UPDATER line
};

// Reads the list by its rules: whole lines; a line counts when it begins with "VERSION", "DOWNLOAD"
// or "UPLOADDES" (a longer word beginning with one counts as it) and holds an "="; the value follows
// the first "=", converted from the code page and trimmed. Text between the key and the "=" is where
// a line carries its hash tag. False, with the reason, when a DOWNLOAD path is not one relative path
// inside the updater's folder: the whole list is then refused.
bool ParseUpdateList(std::string_view bytes, UpdateList& out, std::string& error);

// A path's address below the version folder: each name percent-encoded where an address needs it.
std::string FileUrl(const std::string& listBaseUrl, const std::string& versionFolder,
                    const std::string& path);
