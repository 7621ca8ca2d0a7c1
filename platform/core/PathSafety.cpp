/*
 * Judges names by their characters alone and paths by their canonical form on the disk; any error
 * while resolving a path counts as not inside.
 */
#include "platform/core/PathSafety.h"

#include <filesystem>
#include <system_error>

#include "platform/core/TextUtil.h"

bool IsPlainPathSegment(std::wstring_view name) {
    if (name.empty() || name == L"." || name == L"..")
        return false;
    // Refuses "c:" and "c:x", while "ab:" passes.
    if (name.size() >= 2 && name[1] == L':' &&
        ((name[0] >= L'a' && name[0] <= L'z') || (name[0] >= L'A' && name[0] <= L'Z')))
        return false;
    for (wchar_t c : name)
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool IsPathInside(const std::wstring& root, const std::wstring& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::path(WideToUtf8(root)), ec);
    if (ec || base.empty())
        return false;
    const fs::path target = fs::weakly_canonical(fs::path(WideToUtf8(path)), ec);
    if (ec)
        return false;
    auto b = base.begin(), t = target.begin();
    // Compares whole elements, not characters, so "/a/bc" is not inside "/a/b".
    for (; b != base.end(); ++b, ++t) {
        // A root such as "/a/" ends in an empty element that the target need not have.
        if (b->empty() && std::next(b) == base.end())
            break;  // a trailing separator of the root
        if (t == target.end() || *b != *t)
            return false;
    }
    return true;
}
