// Text conversions between UTF-8, wide strings and the system code page (glibc iconv).
// The "system code page" is a setting (VELKORKM_CODEPAGE, default 936 = GBK), never the locale.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

constexpr int CP_ACP = -1;  // "the system code page"
constexpr int CP_UTF8 = 65001;

int GetSystemCodePage();
void SetSystemCodePage(int codePage);

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// Narrow text in a code page to wide text. Bytes that do not convert become U+FFFD; ok (when given)
// tells whether every byte converted.
std::wstring CodePageToWide(std::string_view bytes, int codePage = CP_ACP, bool* ok = nullptr);
// Wide text to a code page; characters that the code page lacks become '?'.
std::string WideToCodePage(std::wstring_view wide, int codePage = CP_ACP, bool* ok = nullptr);

// Converts a zero-terminated narrow text into at most count characters of destination (terminator
// included). False when a pointer is null, count is not positive, the text does not convert or does
// not fit; the destination is always terminated when count > 0.
bool AnsiToWide(const char* source, wchar_t* destination, std::int16_t count, int codePage = CP_ACP);

// Copies a wide text into a fixed narrow field in the code page, cut at whole characters so that the
// field keeps its terminating zero. Returns the bytes written (terminator not counted).
size_t WideToFixedField(std::wstring_view text, char* field, size_t fieldSize, int codePage = CP_ACP);

std::wstring TrimW(std::wstring_view s);
