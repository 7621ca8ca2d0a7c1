// CApiLog: the log base of every engine object (engine thread, control and data connections, listing
// parser). Log texts have no reader by default; a sink can be installed (a log pane, a test), and
// every line is masked for credentials before it reaches one.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/core/WindowMessage.h"

// Message types of engine log lines.
enum : int {
    FZ_LOG_STATUS = 0,
    FZ_LOG_ERROR = 1,
    FZ_LOG_COMMAND = 2,
    FZ_LOG_REPLY = 3,
    FZ_LOG_LIST = 4,
    FZ_LOG_APIERROR = 5,
    FZ_LOG_WARNING = 6,
    FZ_LOG_INFO = 7,
    FZ_LOG_DEBUG = 8,
};

using EngineLogSink = std::function<void(int type, const std::wstring& text)>;

// A format written the Windows way, where %s and %c in a wide format take wide arguments, as glibc
// reads it (%ls, %lc); %hs keeps a narrow argument.
std::wstring WideArgumentFormat(const wchar_t* format);

class CApiLog {
  public:
    CApiLog();
    virtual ~CApiLog();
    CApiLog(const CApiLog&) = delete;
    CApiLog& operator=(const CApiLog&) = delete;

    // Attaches to a parent log (the root of its chain); false for no parent.
    bool InitLog(CApiLog* parent);
    // Attaches to a window; clears the parent. False for no window.
    bool InitLog(HWND window, UINT logMessageId);

    // False when the log has a parent or the level is outside 0 to 4.
    bool SetDebugLevel(int level);
    // The parent's level when attached to one, else its own.
    int GetDebugLevel() const;

    // printf-style line (%s and %c take wide arguments). Masked, then handed to the sink if any.
    void LogMessage(const char* sourceFile, int line, const void* object, int type, const wchar_t* format,
                    ...) const;
    // A line taken as it stands (no formatting).
    void LogText(int type, const std::wstring& text) const;

    // Values that must never be logged (passwords, answers to credential questions): any line that
    // contains one shows asterisks in its place. Registered on the root of the chain.
    void AddSecret(const std::wstring& secret);
    void ClearSecrets();

    // Masks the credentials of a command or reply line: "PASS x" and "ACCT x" in any case keep
    // their command word and show one "*" for each further character; then the registered secrets.
    std::wstring MaskCredentials(const std::wstring& text) const;

    // Process-wide sink of engine log lines; null (the default) discards them.
    static void SetSink(EngineLogSink sink);

  protected:
    const CApiLog* Root() const { return m_parent ? m_parent : this; }
    CApiLog* Root() { return m_parent ? m_parent : this; }

    int m_debugLevel = 0;
    CApiLog* m_parent = nullptr;
    UINT m_logMessageId = 0;
    HWND m_window = nullptr;

  private:
    struct Secrets;
    std::unique_ptr<Secrets> m_secrets;
};
