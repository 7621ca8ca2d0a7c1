/*
 * Lets a test drive a transfer engine through window messages and look at the results in order.
 * OnWindowMessage turns the engine's replies into entries of m_done, callbacks or queued
 * questions, while Connect and WaitDone pump the event loop until an entry is there. Both
 * therefore need to run on the thread of the active loop.
 */
#include "tests/gui/transfer/EngineOwner.h"

#include <algorithm>

#include "platform/core/MainWindow.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "transfer/ui/TransferPromptQueue.h"

namespace vk_test {
namespace {
// One counter for all EngineOwner objects; a count instead of a flag stays right if handling a
// reply leads into another one.
int g_replyDepth = 0;
constexpr UINT WM_KB_ENGINE_STATUS = 0x485;
}  // namespace

EngineOwner::EngineOwner(int engineKind) : m_api(std::make_unique<CTransferApi>()), m_kind(engineKind) {
    Create(nullptr, wxID_ANY, L"engine owner");
    m_api->Init(this);
    m_api->SetStopTimeoutMs(3000);
}

EngineOwner::~EngineOwner() {
    // The engine goes while the window it reports to still exists.
    m_api.reset();
    Detach();
}

bool EngineOwner::InReplyHandler() {
    return g_replyDepth > 0;
}

int EngineOwner::Connect(const ServerRecord& server, int ms) {
    const int rc = m_api->Connect(server);
    // Only an accepted command is followed by a done reply, so waiting after another result would
    // just time out.
    if (rc != FTE_ACCEPTED)
        return rc;
    return WaitDone(ms);
}

int EngineOwner::WaitDone(int ms) {
    if (!PumpUntil([this] { return !m_done.empty(); }, ms))
        return -1;
    const int r = m_done.front();
    m_done.erase(m_done.begin());
    return r;
}

void EngineOwner::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!m_api || msg != m_api->GetReplyMessageId() || wParam >= FTE_REPLY_WPARAM_LIMIT)
        return;
    ++g_replyDepth;
    switch (FteReplyType(wParam)) {
        case FTE_REPLY_DONE:
            m_done.push_back(static_cast<int>(lParam));
            if (onDone)
                onDone(static_cast<int>(lParam), FteReplyValue(wParam));
            break;
        case FTE_REPLY_LISTING:
            // The posted listing is adopted even without an onListing callback, so it is freed in
            // either case.
            if (auto listing = AdoptPosted<DirectoryListing>(lParam); listing && onListing)
                onListing(std::move(listing));
            break;
        case FTE_REPLY_ASYNC_REQUEST:
            CTransferPromptQueue::HandleEngineRequest(AdoptPosted<CAsyncRequestData>(lParam), m_api.get(),
                                                      m_kind);
            break;
        default:
            break;
    }
    --g_replyDepth;
}

StatusSink::StatusSink() {
    SetMainWindowTarget(&m_queue);
}

StatusSink::~StatusSink() {
    SetMainWindowTarget(nullptr);
}

bool StatusSink::WaitFor(UINT id, int ms) {
    return PumpUntil(
        [&] {
            // Takes everything queued and keeps each status id, so one that came before this call,
            // or during a wait for another id, still counts.
            PostedMessage m;
            while (m_queue.Take(m, 0))
                if (m.msg == WM_KB_ENGINE_STATUS)
                    m_seen.push_back(static_cast<UINT>(m.wParam));
            return std::find(m_seen.begin(), m_seen.end(), id) != m_seen.end();
        },
        ms);
}

}  // namespace vk_test
