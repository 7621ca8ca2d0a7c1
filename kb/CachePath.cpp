/*
 * Turns a relative folder path received as text into a local path below a root, and creates new
 * description files. GuardCachePath has the text split and checked name by name before it joins
 * anything, then compares the joined path with the root. WriteDescriptionFile opens its path as
 * given, so those checks belong before it.
 */
#include "kb/CachePath.h"

#include <fstream>

#include "platform/core/PathSafety.h"
#include "platform/core/TextUtil.h"

std::optional<std::vector<std::wstring>> SplitServerPath(std::wstring_view relative) {
    // "a/b/" gives a and b, while "a//" still ends in an empty name and is refused. A lone "/"
    // gives an empty list, which GuardCachePath turns away.
    if (!relative.empty() && (relative.back() == L'\\' || relative.back() == L'/')) {
        relative.remove_suffix(1);
    }
    std::vector<std::wstring> names;
    if (relative.empty()) {
        return names;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = relative.find_first_of(L"/\\", start);
        const std::wstring_view name =
            relative.substr(start, end == std::wstring_view::npos ? end : end - start);
        if (!IsPlainPathSegment(name)) {
            return std::nullopt;
        }
        names.emplace_back(name);
        if (end == std::wstring_view::npos) {
            return names;
        }
        start = end + 1;
    }
}

std::optional<std::wstring> GuardCachePath(const std::wstring& root, std::wstring_view relative) {
    const auto names = SplitServerPath(relative);
    if (!names || names->empty() || root.empty()) {
        return std::nullopt;
    }
    std::wstring path = root;
    // A root of "/" keeps its only character.
    while (path.size() > 1 && path.back() == L'/') {
        path.pop_back();
    }
    const std::wstring base = path;
    for (const std::wstring& name : *names) {
        path += L"/" + name;
    }
    // The two tests together demand a place strictly below the root, so a link leading back to the
    // root itself is refused.
    if (!IsPathInside(base, path) || IsPathInside(path, base)) {
        return std::nullopt;
    }
    return path;
}

bool IsDescriptionFileName(std::wstring_view name) {
    constexpr std::wstring_view kSuffix = L".miaoshu";
    return IsPlainPathSegment(name) && name.size() > kSuffix.size() && name.ends_with(kSuffix);
}

const std::string& DescriptionFileTemplate() {
    static const std::string text =
        "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052{\\fonttbl{"
        "\\f0\\fnil\\fprq2\\fcharset134 "
        "\\'cb\\'ce\\'cc\\'e5;}}\\viewkind4\\uc1\\pard\\lang2052\\f0\\fs20\\'b8\\'c3\\'d7\\'ca\\'c1\\'cf\\'bd"
        "\\'e9\\'c9\\'dc\\'c8\\'e7\\'cf\\'c2\\'a3\\'ba\\par \\par }";
    return text;
}

bool WriteDescriptionFile(const std::wstring& path) {
    std::ofstream out(WideToUtf8(path), std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    const std::string& text = DescriptionFileTemplate();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the result.
    out.close();
    return static_cast<bool>(out);
}
