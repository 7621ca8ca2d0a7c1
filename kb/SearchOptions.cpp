/*
 * Turns the search dialog's choices into settings text or a request, and reads settings and result
 * lines back. One table of keys and member pointers drives both FormatSearchOptions and
 * LoadSearchOptions, so the names written and read stay the same. Formatting only returns text;
 * writing it to the file is left to the caller.
 */
#include "kb/SearchOptions.h"

#include <array>
#include <vector>

#include "kb/IniFile.h"
#include "kb/LibraryItemTable.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/TextUtil.h"

namespace {

const wchar_t* const kSection = L"SEARCHSETTING";

std::array<std::pair<const wchar_t*, int SearchOptions::*>, 5> Keys() {
    return {{{L"SearchFromNameFlag", &SearchOptions::byName},
             {L"SearchFromContentFlag", &SearchOptions::byIntroduction},
             {L"SearchFromTimeFlag", &SearchOptions::byTime},
             {L"ShowResult1", &SearchOptions::showResult1},
             {L"ShowResult2", &SearchOptions::showResult2}}};
}

// The number at the start of a value: an optional sign and digits, as the C library reads it.
long LeadingNumber(const std::wstring& text) {
    // Text without leading digits gives 0, so a value such as "abc|" switches its flag off instead
    // of keeping the default.
    return std::wcstol(text.c_str(), nullptr, 10);
}

}  // namespace

std::wstring FormatSearchOptions(const SearchOptions& options) {
    std::wstring text = L"[SEARCHSETTING]\r\n";
    for (const auto& [key, flag] : Keys()) {
        text += std::wstring(key) + L"=" + std::to_wstring(options.*flag) + L"|\r\n";
    }
    return text;
}

SearchOptions LoadSearchOptions(const std::wstring& path) {
    SearchOptions options;
    CIniFile ini;
    ini.Load(path);
    std::vector<std::wstring> values;
    for (const auto& [key, flag] : Keys()) {
        ini.GetSectionValues(kSection, key, values);
        if (values.size() != 1) {
            continue;
        }
        const std::wstring number = values[0].substr(0, values[0].find(L'|'));
        options.*flag = LeadingNumber(number) > 0 ? 1 : 0;
    }
    return options;
}

std::wstring SearchOptionsFolder() {
    return GetProgramFolder() + L"ResourceConfig_Net/";
}

// The first failing check decides the message. out is assigned only at the end, so a refused
// search leaves it as it was.
std::wstring CheckSearchInput(const SearchInput& input, libraryservice::SearchRequest& out) {
    const SearchOptions& o = input.options;
    if (input.scopeText.empty()) {
        return L"请选择查询范围!";
    }
    const bool timeOnly = o.byTime && !o.byName && !o.byIntroduction;
    if (input.text.empty() && !timeOnly) {
        return L"请输入查询目标!";
    }
    // The code stands in the parentheses that close the label; a label without one names no scope.
    const std::wstring& scope = input.scopeText;
    // In "Maps(010203)", 12 characters long, the code starts at index 5 and "(" stands at 4. The
    // minimum of 8 keeps the index size() - 8 from wrapping below zero.
    const std::wstring code = scope.size() >= 8 ? scope.substr(scope.size() - 7, 6) : std::wstring();
    if (code.empty() || scope.back() != L')' || scope[scope.size() - 8] != L'(' || !IsItemCode(code)) {
        return L"请选择查询范围!";
    }
    // Measured after conversion, since a character may take several bytes: at two bytes each, 50
    // characters reach the limit.
    if (WideToCodePage(input.text).size() > kMaxSearchTextBytes) {
        return L"查询内容太长，最多" + std::to_wstring(kMaxSearchTextBytes) + L"个字节!";
    }
    if (!o.byName && !o.byIntroduction && !o.byTime) {
        return L"请选择查询类型!";
    }
    libraryservice::SearchRequest request;
    // The ticked boxes add up as 1, 2 and 4, so name plus time gives 5.
    request.kind = (o.byName ? 1 : 0) + (o.byIntroduction ? 2 : 0);
    if (o.byTime) {
        if (input.fromDate.empty() || input.toDate.empty() || input.fromDate.size() > kMaxSearchDateChars ||
            input.toDate.size() > kMaxSearchDateChars) {
            return L"请选择资料创建时间范围!";
        }
        request.kind += 4;
        request.fromDate = input.fromDate;
        request.toDate = input.toDate;
    }
    request.skip = 0;
    request.scopeCode = code;
    request.scopeText = scope;
    request.text = input.text;
    // showResult1 wins when both boxes are set; window 2 is also the choice when neither is.
    request.resultWindow = o.showResult1 ? 1 : 2;
    out = request;
    return {};
}

std::optional<std::uint32_t> SearchResultLineId(const std::wstring& line) {
    if (line.empty() || line[0] != L'[') {
        return std::nullopt;
    }
    const std::size_t close = line.find(L']');
    if (close == std::wstring::npos || close < 2) {
        return std::nullopt;
    }
    // Between the brackets stands the id and a tab.
    const std::wstring digits = line.substr(1, close - 2);
    // Ten digits cannot overflow stoull but can pass 32 bits: 4294967296 gets through here and
    // fails the range check below. Signs and blanks, which stoull would accept, stop here.
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of(L"0123456789") != std::wstring::npos) {
        return std::nullopt;
    }
    const unsigned long long id = std::stoull(digits);
    if (id == 0 || id > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(id);
}
