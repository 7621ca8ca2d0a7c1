/*
 * Joins a real engine, command queue and remote file window in one frame. Engine replies go to the
 * queue; each listing is counted, its folder becomes the queue's current path, and the view then
 * takes it over. ListFolder and WaitIdle pump events until the work has settled, and RunDownloads
 * replays the downloads the host recorded.
 */
#include "tests/gui/transfer/RemoteListHarness.h"

#include <algorithm>

#include "tests/gui/support/GuiTestSupport.h"
#include "transfer/ui/TransferPromptQueue.h"

namespace vk_test {

RemoteWindow::RemoteWindow()
    : m_owner(std::make_unique<EngineOwner>(CTransferPromptQueue::ENGINE_MAIN)),
      m_queue(std::make_unique<CCommandQueue>(&m_owner->Api())) {
    m_frame = new wxFrame(nullptr, wxID_ANY, L"远程知识文件窗口", wxDefaultPosition, wxSize(800, 500));
    m_view = new CFtpTransView();
    m_view->CreatePane(m_frame);
    m_view->SetNeighbours(m_queue.get(), &m_host);
    m_owner->onDone = [this](int result, int command) { m_queue->OnEngineReply(result, command); };
    m_owner->onListing = [this](std::unique_ptr<DirectoryListing> listing) {
        ++m_listings;
        // A null listing still counts but leaves the queue's path alone. The folder is read before
        // the move gives the listing away.
        if (listing)
            m_queue->SetCurrentPath(listing->folder);
        m_view->SetListing(std::move(listing));
    };
    m_frame->Show();
    PumpPending();
}

RemoteWindow::~RemoteWindow() {
    // Both callbacks use the queue or the view, so they are cleared before the window goes.
    m_owner->onListing = nullptr;
    m_owner->onDone = nullptr;
    m_frame->Destroy();
    PumpPending();
}

bool RemoteWindow::WaitIdle(int ms) {
    return PumpUntil([this] { return !m_queue->IsBusy(); }, ms);
}

CFtpListCtrl& RemoteWindow::List() {
    return *m_view->GetFtpView()->GetListCtrl();
}

bool RemoteWindow::ListFolder(const std::wstring& path) {
    // Taken before the request, so an earlier listing cannot end the wait.
    const int before = m_listings;
    if (!m_queue->ListPath(CServerPath(path), 0, false))
        return false;
    return PumpUntil([&] { return m_listings > before && !m_queue->IsBusy(); }, 20000);
}

bool RemoteWindow::RunDownloads() {
    for (const RemoteTransferRequest& r : m_host.transfers) {
        if (!r.download)
            continue;
        TransferFileRecord t;
        t.remoteFile = r.fileName;
        t.remotePath = r.remoteFolder;
        std::wstring local = r.localFolder;
        if (!r.relativeFolder.empty())
            local += L"/" + r.relativeFolder;
        t.localFile = local + L"/" + r.fileName;
        t.download = 1;
        t.size = -1;
        List().FillTransferInfo(t);
        m_queue->FileTransfer(t);
    }
    return WaitIdle(60000);
}

}  // namespace vk_test
