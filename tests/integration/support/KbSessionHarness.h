// A knowledge-base session owned by a test instead of the main frame: socket notifications served by
// poll on the test's thread, posted messages taken from a queue and handed back to the session, every
// message box recorded and answered from a script, and what the session shows kept for reading back.
// No display is needed.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kb/KbSession.h"
#include "platform/core/WindowMessage.h"
#include "tests/integration/support/PeerSupport.h"

namespace vk_test {

constexpr int kNo = 0, kYes = 1;

// Read watches that PumpOnce serves with poll, level-triggered like the GUI loop's.
class CPollWatches {
  public:
    CPollWatches();
    ~CPollWatches();
    SocketReadWatchFactory Factory();
    // Waits at most timeoutMs for a watched socket to become readable and runs the notifications.
    void PumpOnce(int timeoutMs);

    struct Entry;

  private:
    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> m_entries;
};

// The message boxes the session asked, and the answers it gets: scripted ones first, then No (OK
// for the boxes that only inform).
class CSessionBoxes {
  public:
    struct Box {
        std::wstring text;
        std::wstring caption;
        KbBox kind = KbBox::Error;
    };
    void Answer(int answer) { m_answers.push_back(answer); }
    const std::vector<Box>& Shown() const { return m_shown; }
    std::size_t Count() const { return m_shown.size(); }
    void Clear() { m_shown.clear(), m_answers.clear(); }
    bool Respond(const std::wstring& text, const std::wstring& caption, KbBox kind);

  private:
    std::vector<int> m_answers;
    std::vector<Box> m_shown;
};

class CHeadlessClient : public CSessionViews, public CSessionPrompts {
  public:
    CHeadlessClient();
    ~CHeadlessClient() override;

    CKbSession& Session() { return *m_session; }
    CUserSession& UserSession() { return m_session->User(); }
    CLibrarySession& LibrarySession() { return m_session->Library(); }

    // Serves socket notifications and posted messages until cond holds; false after timeoutMs.
    bool PumpUntil(const std::function<bool()>& cond, int timeoutMs = 10000);
    // Serves what is ready now.
    void PumpPending();

    bool ShowMessageBox(const std::wstring& text, const std::wstring& caption, KbBox kind) override {
        return boxes.Respond(text, caption, kind);
    }
    void ShowLoginStatus(const std::wstring& text, int) override { loginStatus = text; }
    void ShowMessageText(const std::wstring& text) override { messageText = text; }
    void ShowWelcomeTitle(const std::wstring& title) override { welcomeTitle = title; }
    void OnLoginAccepted() override { ++loginsAccepted; }
    void OnLoginRefused() override { ++loginsRefused; }
    void OnKickedOut() override { ++kickedOut; }
    void ShowBusyNotice(const std::wstring& caption, const std::wstring& text) override {
        busyNotices.emplace_back(caption, text);
    }
    bool HasMessageWindow() const override { return messageWindow; }

    std::unique_ptr<CLibraryViews> m_pLibraryViews = std::make_unique<CLibraryViews>();
    CSessionBoxes boxes;
    std::wstring loginStatus, messageText, welcomeTitle;
    int loginsAccepted = 0, loginsRefused = 0, kickedOut = 0;
    std::vector<std::pair<std::wstring, std::wstring>> busyNotices;
    bool messageWindow = true;  // as in the client, where the send window exists
    std::vector<UINT> posted;   // every message the session posted, in order
    vktest::TempDir m_dockDir{"vk_dock"};

  private:
    void TakeMessages();
    MessageQueueTarget m_target;
    CPollWatches m_watches;
    std::unique_ptr<CKbSession> m_session;
};

// Points the registry at a file of its own for the object's lifetime.
class SessionRegistry {
  public:
    SessionRegistry();
    ~SessionRegistry();

  private:
    vktest::TempDir m_dir;
    std::string m_previous;
};

}  // namespace vk_test
