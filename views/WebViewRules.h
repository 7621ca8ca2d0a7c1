// The rules of the web page views that need no window: which status texts reach the status bar,
// the loading percentage, and the file names pages are saved under.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Whether a non-empty status text is shown: it looks like an address ("about:..., "xxx://" near the
// start, "mailto:" or "javascript:" near the start) or is one of the browser's progress messages.
bool IsShownStatusText(const std::wstring& text);

// The status line of the web views: texts pass the filter; an empty text is set only once in a row.
class CStatusLineFilter {
  public:
    // The text to set on the message pane, or nothing.
    std::optional<std::wstring> Next(const std::wstring& text);
    bool LastWasEmpty() const { return m_lastEmpty; }

  private:
    bool m_lastEmpty = false;
};

// progress ÷ (maximum ÷ 100) in integer division, at most 100; 0 when maximum ≤ 0, progress < 0 or
// maximum < 100.
int PagePercent(long long progress, long long maximum);

// The formats a page is saved in.
enum class WebSaveFormat { Complete = 1, Archive = 2, HtmlOnly = 3 };
WebSaveFormat WebSaveFormatOf(int number);  // 1..3; anything else is the archive
const wchar_t* WebSaveExtension(WebSaveFormat format);

// A page title as a file name: characters no file name may hold (and control characters) become
// "_", leading and trailing blanks and dots go, at most 80 characters; "网页" when nothing is left.
std::wstring SafeFileNameFromTitle(const std::wstring& title);
// name + extension in folder (with its trailing "/"), or name(2) + extension, name(3) ... when taken.
std::wstring UnusedFilePath(const std::wstring& folder, const std::wstring& name,
                            const std::wstring& extension,
                            const std::function<bool(const std::wstring&)>& exists);

// The text as UTF-8 with every byte but the unreserved characters (letters, digits, "-_.~") and those
// in alsoKeep written as %XX.
std::wstring PercentEncode(const std::wstring& text, std::string_view alsoKeep = {});

// What a browser makes of an address without a scheme before loading it: an absolute local path
// becomes a file address, any other text without a scheme gets "http://". Addresses with a scheme
// (including "about:", "file:" and drive letters) stay as they are.
std::wstring BrowserLoadableAddress(const std::wstring& address);
