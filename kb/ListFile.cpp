/*
 * Replaces a text file in one step by writing a temporary neighbour and renaming it over the
 * target. The folder is settled first, then the write, then the rename, and each failure maps to
 * its own result.
 */
#include "kb/ListFile.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/core/TextUtil.h"

namespace {

std::filesystem::path NativePath(const std::wstring& path) {
    return std::filesystem::path(WideToCodePage(path, CP_UTF8));
}

}  // namespace

ListFileWrite ReplaceListFile(const std::wstring& folder, const std::wstring& path,
                              const std::wstring& text) {
    std::wstring dir = folder;
    // The size test keeps a bare "/" intact, while "lists//" becomes "lists".
    while (dir.size() > 1 && dir.back() == L'/') {
        dir.pop_back();
    }
    std::error_code ec;
    std::filesystem::create_directories(NativePath(dir), ec);
    // This test decides, not the result of the creation, so a folder that already exists counts as
    // success.
    if (!std::filesystem::is_directory(NativePath(dir), ec)) {
        return ListFileWrite::FolderFailed;
    }
    const std::filesystem::path target = NativePath(path);
    std::filesystem::path temp = target;
    // The process id keeps two running clients from writing the same temporary file.
    temp += ".tmp" + std::to_string(getpid());
    const std::string bytes = WideToCodePage(text);
    bool ok = false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        ok = out && out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) && out.flush();
    }
    // The block above has closed the stream by now, so the rename moves a finished file.
    if (ok) {
        std::filesystem::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok) {
        std::filesystem::remove(temp, ec);
        return ListFileWrite::FileFailed;
    }
    return ListFileWrite::Written;
}
