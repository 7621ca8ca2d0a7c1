#include "ui/AddressRules.h"

#include <algorithm>
#include <cwctype>

#include "platform/core/TextUtil.h"

namespace {

std::wstring Lower(std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return s;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && Lower(a) == Lower(b);
}

}  // namespace

std::wstring PercentEncodeQueryValue(const std::wstring& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string utf8 = WideToUtf8(text);
    std::wstring out;
    for (unsigned char c : utf8) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += static_cast<wchar_t>(c);
        } else {
            out += L'%';
            out += static_cast<wchar_t>(hex[c >> 4]);
            out += static_cast<wchar_t>(hex[c & 15]);
        }
    }
    return out;
}

TypedAddress ResolveTypedAddress(const std::wstring& typed, bool modifier,
                                 const std::wstring& keywordEndpoint) {
    TypedAddress r;
    std::wstring text = TrimW(typed);
    const std::wstring word = text;
    if (!modifier && text.find(L':') == std::wstring::npos && text.find(L'.') == std::wstring::npos) {
        // The endpoint takes the word as one value: "&", "#" and blanks cannot start another field.
        r.keyword = true;
        text = keywordEndpoint + KEYWORD_SEARCH_PATH + PercentEncodeQueryValue(word);
    }
    r.navigate = text;
    size_t colon = text.find(L':');
    if (colon != std::wstring::npos && colon > 1)
        std::replace(text.begin(), text.end(), L'\\', L'/');
    if (text.find(L':') == std::wstring::npos) {
        text = L"http://" + text;
        if (modifier)
            r.navigate = text;
    }
    r.shown = r.keyword ? word : text;
    return r;
}

bool AddressListHolds(const std::vector<std::wstring>& entries, const std::wstring& text) {
    auto holds = [&](const std::wstring& t) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const std::wstring& e) { return EqualsNoCase(e, t); });
    };
    if (holds(text))
        return true;
    std::wstring other = text;
    if (!other.empty() && other.back() == L'/')
        other.pop_back();
    else
        other += L'/';
    return holds(other);
}
