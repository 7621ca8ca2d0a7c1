// How a text typed into the address bar becomes the address a web view goes to, and what the bar
// then shows. Pure functions: no window, no browser.
#pragma once
#include <string>
#include <vector>

// The path and query that follow the keyword-search endpoint's base address.
constexpr const wchar_t* KEYWORD_SEARCH_PATH = L"/cns.dll?type=cns&fa=1&name=";

struct TypedAddress {
    std::wstring navigate;  // what the web view is sent to
    std::wstring shown;     // what the address bar shows unless its list holds it already
    bool keyword = false;   // the text went to the keyword search
};

// Enter in the address bar. text is the edit field's text as typed; modifier is Ctrl or Shift held.
// A word without "." or ":" (and no modifier) goes to the keyword endpoint as one query value; a text
// without ":" is shown with "http://" in front (and navigated so when a modifier is held); a text
// whose first ":" stands at position 2 or later is shown with its backslashes turned into slashes.
TypedAddress ResolveTypedAddress(const std::wstring& text, bool modifier,
                                 const std::wstring& keywordEndpoint);

// The text as one query value: UTF-8, every byte but the unreserved characters as %XX.
std::wstring PercentEncodeQueryValue(const std::wstring& text);

// Whether the address bar's list holds the text, compared case-insensitively, also with its trailing
// "/" removed (when it has one) or with one added (when not).
bool AddressListHolds(const std::vector<std::wstring>& entries, const std::wstring& text);
