/*
 * Lets a test's own thread play the part of the GUI loop for a knowledge-base session. PumpOnce
 * polls the sockets the session registered through the factory and runs their callbacks;
 * TakeMessages then hands posted messages back to the session. PumpUntil repeats the two until a
 * condition holds. Message boxes return at once with a scripted or default answer, so nothing
 * blocks.
 */
#include "tests/integration/support/KbSessionHarness.h"

#include <poll.h>

#include <chrono>

#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"

namespace vk_test {

struct CPollWatches::Entry {
    int fd = -1;
    std::function<void()> onReadable;
    bool paused = false;
    // Tells a pump already under way that the watch is gone, since the pump's own list still holds
    // the entry.
    bool alive = true;
};

namespace {

class CPollWatch : public CSocketReadWatch {
  public:
    CPollWatch(std::shared_ptr<std::vector<std::shared_ptr<CPollWatches::Entry>>> entries,
               std::shared_ptr<CPollWatches::Entry> entry)
        : m_entries(std::move(entries)), m_entry(std::move(entry)) {}
    ~CPollWatch() override {
        m_entry->alive = false;
        std::erase(*m_entries, m_entry);
    }
    void Pause(bool paused) override { m_entry->paused = paused; }

  private:
    std::shared_ptr<std::vector<std::shared_ptr<CPollWatches::Entry>>> m_entries;
    std::shared_ptr<CPollWatches::Entry> m_entry;
};

}  // namespace

CPollWatches::CPollWatches() : m_entries(std::make_shared<std::vector<std::shared_ptr<Entry>>>()) {}

CPollWatches::~CPollWatches() = default;

SocketReadWatchFactory CPollWatches::Factory() {
    // The factory and each watch share the list, so they stay usable even if the CPollWatches
    // object goes first.
    auto entries = m_entries;
    return [entries](int fd, std::function<void()> onReadable) -> std::unique_ptr<CSocketReadWatch> {
        auto entry = std::make_shared<Entry>();
        entry->fd = fd;
        entry->onReadable = std::move(onReadable);
        entries->push_back(entry);
        return std::make_unique<CPollWatch>(entries, entry);
    };
}

void CPollWatches::PumpOnce(int timeoutMs) {
    std::vector<std::shared_ptr<Entry>> watched;
    std::vector<pollfd> fds;
    for (const auto& e : *m_entries) {
        if (!e->paused) {
            watched.push_back(e);
            fds.push_back({e->fd, POLLIN, 0});
        }
    }
    if (fds.empty()) {
        // With nothing to watch this only sleeps for the time-out, which keeps PumpUntil from
        // spinning.
        poll(nullptr, 0, timeoutMs);
        return;
    }
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0) {
        return;
    }
    // Any revents bit counts, so an error or hang-up also reaches the callback, not just readable
    // data.
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // A notification may close another connection: only watches still there are served.
        if (fds[i].revents != 0 && watched[i]->alive && !watched[i]->paused) {
            const std::function<void()> onReadable = watched[i]->onReadable;
            onReadable();
        }
    }
}

bool CSessionBoxes::Respond(const std::wstring& text, const std::wstring& caption, KbBox kind) {
    m_shown.push_back({text, caption, kind});
    if (m_answers.empty()) {
        return kind != KbBox::Question && kind != KbBox::OkCancelQuestion;
    }
    // Each box uses up one answer, even one that only informs: after Answer(kYes), an error box
    // followed by a question leaves the question with the default No.
    const int answer = m_answers.front();
    m_answers.erase(m_answers.begin());
    return answer == kYes;
}

CHeadlessClient::CHeadlessClient() {
    m_session = std::make_unique<CKbSession>(*this, *this, *m_pLibraryViews);
    m_session->SetMessageTarget(&m_target);
    m_session->SetReadWatchFactory(m_watches.Factory());
    // The dock-station file of this client only, not beside the test program.
    m_session->Library().m_dockStation.SetFolder(CodePageToWide(m_dockDir.Path(), CP_UTF8) +
                                                 L"/ResourceConfig_Net/");
}

CHeadlessClient::~CHeadlessClient() {
    m_target.Detach();
    // Reset inside the destructor body, while the views, boxes and watches the session was given
    // still exist.
    m_session.reset();
}

void CHeadlessClient::TakeMessages() {
    PostedMessage message;
    while (m_target.Take(message, 0)) {
        posted.push_back(message.msg);
        m_session->OnWindowMessage(message.msg, message.wParam, message.lParam);
    }
}

bool CHeadlessClient::PumpUntil(const std::function<bool()>& cond, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the deadline, so one met by the last round still counts.
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        m_watches.PumpOnce(10);
        TakeMessages();
    }
    return true;
}

void CHeadlessClient::PumpPending() {
    // Serving one message may post another, hence several rounds; the fixed number means a steady
    // stream can't keep it here.
    for (int i = 0; i < 3; ++i) {
        m_watches.PumpOnce(0);
        TakeMessages();
    }
}

SessionRegistry::SessionRegistry() : m_previous(CRegistry::Instance().FilePath()) {
    CRegistry::Instance().UseFile(m_dir.Path() + "/registry.ini");
}

SessionRegistry::~SessionRegistry() {
    // Runs before m_dir is destroyed, so the registry has left the file by the time its folder is
    // deleted.
    CRegistry::Instance().UseFile(m_previous);
}

}  // namespace vk_test
