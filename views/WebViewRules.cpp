/*
 * Decides with plain string and number functions what the status bar shows, how far a page has
 * loaded, and which file names and addresses are used. Apart from the status filter, which
 * remembers whether the last text it let through was empty, nothing here keeps state.
 * SafeFileNameFromTitle and WebSaveExtension yield parts that UnusedFilePath can join into a free
 * path.
 */
#include "views/WebViewRules.h"

#include <array>
#include <cwctype>

#include "platform/core/TextUtil.h"

namespace {

bool StartsWith(const std::wstring& s, const wchar_t* prefix) {
    return s.rfind(prefix, 0) == 0;
}

bool FoundNear(const std::wstring& s, const wchar_t* what) {
    size_t at = s.find(what);
    return at != std::wstring::npos && at <= 10;
}

// A scheme as RFC 3986 writes it: a letter, then letters, digits, "+", "-" or ".", then ":".
bool HasScheme(const std::wstring& s) {
    size_t colon = s.find(L':');
    if (colon == std::wstring::npos || colon == 0)
        return false;
    // iswalpha follows the locale and may accept letters beyond ASCII, hence the second test.
    if (!std::iswalpha(s[0]) || s[0] > 0x7F)
        return false;
    for (size_t i = 1; i < colon; ++i) {
        wchar_t c = s[i];
        if (c > 0x7F || !(std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.'))
            return false;
    }
    return true;
}

}  // namespace

bool IsShownStatusText(const std::wstring& text) {
    if (StartsWith(text, L"about:"))
        return true;
    // A "://" further in does not reject the text; it may still match one of the phrases below.
    if (text.find(L"://") != std::wstring::npos) {
        if (FoundNear(text, L"://"))
            return true;
    } else if (text.find(L"mailto:") != std::wstring::npos) {
        if (FoundNear(text, L"mailto:"))
            return true;
    } else if (FoundNear(text, L"javascript:")) {
        return true;
    }
    static const std::array<const wchar_t*, 10> starts = {
        L"Shortcut", L"正在", L"完成", L"Wait", L"Start", L"Open", L"Connect", L"Find", L"download", L"Web"};
    for (const wchar_t* p : starts)
        if (StartsWith(text, p))
            return true;
    if (text == L"Done")
        return true;
    for (const wchar_t* p : {L"的快捷方式", L"地址已", L"项剩余", L"remain"})
        if (text.find(p) != std::wstring::npos)
            return true;
    return false;
}

std::optional<std::wstring> CStatusLineFilter::Next(const std::wstring& text) {
    if (text.empty()) {
        if (m_lastEmpty)
            return std::nullopt;
        m_lastEmpty = true;
        return std::wstring();
    }
    // A rejected text leaves m_lastEmpty alone, since the pane is not changed: empty, rejected,
    // empty sets the pane once.
    if (!IsShownStatusText(text))
        return std::nullopt;
    m_lastEmpty = false;
    return text;
}

int PagePercent(long long progress, long long maximum) {
    if (maximum <= 0 || progress < 0 || maximum < 100)
        return 0;
    // The test above keeps maximum / 100 from being 0. 4567 of 10000 gives 4567 / 100 = 45.
    long long percent = progress / (maximum / 100);
    return percent > 100 ? 100 : static_cast<int>(percent);
}

WebSaveFormat WebSaveFormatOf(int number) {
    switch (number) {
        case 1:
            return WebSaveFormat::Complete;
        case 3:
            return WebSaveFormat::HtmlOnly;
        default:
            return WebSaveFormat::Archive;
    }
}

const wchar_t* WebSaveExtension(WebSaveFormat format) {
    return format == WebSaveFormat::Archive ? L".mht" : L".htm";
}

std::wstring SafeFileNameFromTitle(const std::wstring& title) {
    std::wstring name;
    for (wchar_t c : title) {
        if (c < 0x20 || c == 0x7F || std::wstring_view(L"/\\:*?\"<>|").find(c) != std::wstring_view::npos)
            name += L'_';
        else
            name += c;
    }
    size_t b = name.find_first_not_of(L" .\t");
    if (b == std::wstring::npos)
        return L"网页";
    size_t e = name.find_last_not_of(L" .\t");
    name = name.substr(b, e - b + 1);
    if (name.size() > 80)
        name.resize(80);
    return name;
}

std::wstring UnusedFilePath(const std::wstring& folder, const std::wstring& name,
                            const std::wstring& extension,
                            const std::function<bool(const std::wstring&)>& exists) {
    std::wstring path = folder + name + extension;
    // With page.htm and page(2).htm taken the result is page(3).htm.
    for (int n = 2; exists(path) && n < 10000; ++n)
        path = folder + name + L"(" + std::to_wstring(n) + L")" + extension;
    return path;
}

std::wstring BrowserLoadableAddress(const std::wstring& address) {
    if (address.empty() || HasScheme(address))
        return address;
    if (address[0] == L'/')
        return L"file://" + PercentEncode(address, "/!$&'()*+,;=:@");
    return L"http://" + address;
}

std::wstring PercentEncode(const std::wstring& text, std::string_view alsoKeep) {
    static const char hex[] = "0123456789ABCDEF";
    std::wstring out;
    // The bytes are unsigned so that c >> 4 stays within the hex table: "é" is C3 A9 and becomes
    // "%C3%A9".
    for (unsigned char c : WideToUtf8(text)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~' ||
            alsoKeep.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<wchar_t>(c);
        } else {
            out += L'%';
            out += static_cast<wchar_t>(hex[c >> 4]);
            out += static_cast<wchar_t>(hex[c & 15]);
        }
    }
    return out;
}
