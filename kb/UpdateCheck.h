// The client's daily update check: after a successful login, at most once a calendar day, it asks
// the update site whether a version newer than the installed one exists; when one does, it makes
// sure the updater beside the client is the one the signed list names (downloading it when it is
// missing or differs), starts it, and reports that the client should close. It runs on a thread of
// its own and ends silently on every failure. No GUI header here.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "kb/UpdateVerify.h"
#include "platform/core/WindowMessage.h"

extern const char kClientVersionText[];  // "4.00": the version line the login carries and the list names
extern const char kInstalledVersion[];   // "4.60": what the main window records as Settings/Version

struct UpdateCheckInput {
    std::string programFolder;  // with a trailing "/"
    UpdateSettings settings;
    std::wstring ignoredVersion;                   // "UpdateVersion": an announced version not to act on
    std::string versionText = kClientVersionText;  // names the list: "/NetUpload/" + it + ".txt"
};

struct UpdateCheckOutcome {
    enum class Result { Failed, NotNewer, Ignored, UpdaterStarted };
    Result result = Result::Failed;
    std::string announced;  // the version the list announced, when it was read
    std::string error;      // why it failed, in words
};

// The announced version from the start of the list: the text must begin with "VERSION", and the
// value runs from the first "=" to the next line feed, trimmed; empty otherwise.
std::string AnnouncedVersion(std::string_view body);

// The check after its first step, blocking; a set cancel flag ends it early as a failure.
UpdateCheckOutcome RunUpdateCheck(const UpdateCheckInput& input, const std::atomic<bool>* cancel = nullptr);

// Today in local time as the check records it: "YYYY-MM-DD".
std::string TodayText();

// The check as the session runs it: the date step on the caller's thread, the rest on a thread of its
// own, whose end is posted to the caller's target.
class CDailyUpdateCheck {
  public:
    CDailyUpdateCheck() = default;
    ~CDailyUpdateCheck();  // asks a running check to stop and waits for it
    CDailyUpdateCheck(const CDailyUpdateCheck&) = delete;
    CDailyUpdateCheck& operator=(const CDailyUpdateCheck&) = delete;

    // Does nothing (false) when no key for update lists or no update site is set, when "UpdateDate"
    // of section "Update" already names today or a check is still running. Otherwise writes today there
    // first, so that a failed check waits for tomorrow, and starts the check; when it ends, posts doneMsg
    // with the result in wParam to target.
    bool Start(MessageTarget* target, UINT doneMsg, const std::string& versionText = kClientVersionText);
    bool Running() const { return m_running.load(); }
    // Waits for a started check to end (tests, and before the updater's start is acted on).
    void Wait();
    UpdateCheckOutcome LastOutcome() const;

  private:
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancel{false};
    mutable std::mutex m_mutex;
    UpdateCheckOutcome m_last;
};
