/*
 * Answers questions about paths and creates or deletes folders with POSIX calls, converting wide
 * paths to UTF-8 at each system call. The existence, kind and size queries rest on one stat
 * wrapper, while listing and deleting share one directory walker that takes a callback. Nothing is
 * kept between calls, so each result describes the disk at that moment and may be outdated by the
 * time the caller acts on it.
 */
#include "kb/UTil.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/core/TextUtil.h"

namespace {
// An empty path counts as not found. With followLinks false the link itself is described, which
// deletion relies on.
bool Stat(const std::wstring& path, struct stat& st, bool followLinks = true) {
    if (path.empty())
        return false;
    std::string p = WideToUtf8(path);
    return (followLinks ? stat(p.c_str(), &st) : lstat(p.c_str(), &st)) == 0;
}

// Calls f(name) for every entry of the folder but "." and ".."; false when it cannot be read.
template <class F>
bool ForEachEntry(const std::wstring& folder, F f) {
    DIR* d = opendir(WideToUtf8(folder).c_str());
    if (!d)
        return false;
    // Names are gathered and the handle closed before f runs, so f may delete entries, and a
    // recursive walk does not hold one open directory per level.
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    closedir(d);
    // An f that returns false ends the walk early; the result is still true, because the folder
    // was readable.
    for (const auto& n : names)
        if (!f(n))
            break;
    return true;
}

// The size test keeps "/" itself from shrinking to an empty path.
std::wstring WithoutTrailingSlash(std::wstring p) {
    while (p.size() > 1 && p.back() == L'/') p.pop_back();
    return p;
}
}  // namespace

bool CUTil::DirectoryExists(const std::wstring& path) {
    struct stat st;
    return Stat(path, st) && S_ISDIR(st.st_mode);
}

bool CUTil::PathExists(const std::wstring& path) {
    struct stat st;
    return Stat(path, st);
}

int CUTil::GetPathKind(const std::wstring& path) {
    struct stat st;
    if (!Stat(path, st))
        return 2;
    return S_ISDIR(st.st_mode) ? 0 : 1;
}

std::uint32_t CUTil::GetFileSizeLow(const std::wstring& path) {
    struct stat st;
    if (!Stat(path, st))
        return 0;
    // Larger files wrap: 5 GiB (5368709120 bytes) yields 1073741824.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size) & 0xFFFFFFFFu);
}

bool CUTil::CreateDirectoryPath(const std::wstring& path) {
    std::wstring p = WithoutTrailingSlash(path);
    if (p.empty())
        return false;
    // Collect the missing levels, longest first, down to the first one that exists.
    std::vector<std::wstring> missing;
    std::wstring cur = p;
    bool foundExisting = false;
    for (;;) {
        if (cur.empty() || DirectoryExists(cur)) {
            foundExisting = true;  // "" is the root of an absolute path
            break;
        }
        // For "/a/b/c" with just "/a" present, this collects "/a/b/c" and then "/a/b"; the reverse
        // loop below creates the parent first.
        missing.push_back(cur);
        size_t slash = cur.rfind(L'/');
        if (slash == std::wstring::npos)
            break;
        cur = cur.substr(0, slash);
    }
    if (!foundExisting)
        return false;  // a relative path none of whose levels exists
    // Single mkdir results are ignored, since another process may create a level meanwhile; the
    // final existence test decides.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) mkdir(WideToUtf8(*it).c_str(), 0777);
    return DirectoryExists(p);
}

bool CUTil::HasFolderEntries(const std::wstring& folder) {
    bool any = false;
    ForEachEntry(folder, [&](const std::string&) {
        any = true;
        return false;
    });
    return any;
}

bool CUTil::DeleteFolderContents(const std::wstring& folder, bool removeFolder) {
    std::wstring base = WithoutTrailingSlash(folder);
    bool ok = true;
    bool readable = ForEachEntry(base, [&](const std::string& name) {
        std::wstring child = base + L"/" + Utf8ToWide(name);
        struct stat st;
        // A link to a folder is seen as a link here, so it goes to unlink and its target is not
        // entered.
        if (!Stat(child, st, false)) {
            ok = false;
        } else if (S_ISDIR(st.st_mode)) {
            if (!DeleteFolderContents(child, true))
                ok = false;
        } else if (unlink(WideToUtf8(child).c_str()) != 0) {
            ok = false;
        }
        // The walk continues after a failure, removing as much as it can while ok remembers that
        // something stayed.
        return true;
    });
    if (!readable)
        return false;
    if (removeFolder && rmdir(WideToUtf8(base).c_str()) != 0)
        return false;
    return ok;
}

std::wstring GetFileExtension(const std::wstring& name) {
    size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return std::wstring();
    return name.substr(dot);
}
