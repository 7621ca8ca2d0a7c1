#include "ui/AddressRules.h"

#include <algorithm>
#include <cwctype>

#include "platform/core/TextUtil.h"
#include "views/WebViewRules.h"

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
    return PercentEncode(text);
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
    // A second try with the slash toggled: "a.com/" also matches "a.com", and "a.com" also matches
    // "a.com/".
    std::wstring other = text;
    if (!other.empty() && other.back() == L'/')
        other.pop_back();
    else
        other += L'/';
    return holds(other);
}
