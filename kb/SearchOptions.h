// What the search dialog keeps and checks without a window: its five remembered check boxes with
// their file "ResourceConfig_Net/SearchConfig.ini", the check of a search before it is sent, and the
// document a result line names.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "kb/LibraryServicePackets.h"

// The check boxes, each 0 or 1.
struct SearchOptions {
    int byName = 1;
    int byIntroduction = 0;
    int byTime = 0;
    int showResult1 = 1;
    int showResult2 = 0;

    bool operator==(const SearchOptions&) const = default;
};

// "[SEARCHSETTING]" and one "Key=n|" line per flag, CR LF line ends.
std::wstring FormatSearchOptions(const SearchOptions& options);
// A flag is taken only from a key that has exactly one line: its number up to the first "|", 1 when
// it is greater than 0, else 0. A missing file, key or a key on several lines keeps the default.
SearchOptions LoadSearchOptions(const std::wstring& path);
// The folder holding the file, trailing "/": the program's "ResourceConfig_Net/".
std::wstring SearchOptionsFolder();

// What the user filled in.
struct SearchInput {
    std::wstring scopeText;  // the item's label, "name(code)"
    std::wstring text;
    std::wstring fromDate, toDate;
    SearchOptions options;
};

// The longest search text in bytes of the system code page, and of a date.
constexpr std::size_t kMaxSearchTextBytes = 100;
constexpr std::size_t kMaxSearchDateChars = 10;

// Fills the request (show only 0, scope, text, kind, dates, window) and answers an empty text, or
// answers the text that refuses the search.
std::wstring CheckSearchInput(const SearchInput& input, libraryservice::SearchRequest& out);

// The document id of a line "[id\t] name"; none for any other line (the status and closing lines).
std::optional<std::uint32_t> SearchResultLineId(const std::wstring& line);
