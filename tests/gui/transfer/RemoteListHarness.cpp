#include "tests/gui/transfer/RemoteListHarness.h"

#include <algorithm>

#include "tests/gui/support/GuiTestSupport.h"
#include "transfer/ui/TransferPromptQueue.h"

namespace vk_test {

DirectCommandQueue::DirectCommandQueue(EngineOwner& owner) : m_owner(owner) {
    m_owner.onDone = [this](int result, int) { OnDone(result); };
}

bool DirectCommandQueue::IsConnected() const {
    return m_owner.Api().IsConnected() == FTE_OK;
}

bool DirectCommandQueue::HasPendingList() const {
    if (m_running && m_issued.back().id == FTE_CMD_LIST)
        return true;
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [](const CommandRecord& c) { return c.id == FTE_CMD_LIST; });
}

bool DirectCommandQueue::Issue(const CommandRecord& command, bool force) {
    if (!m_pending.empty() || m_running) {
        if (command.id == FTE_CMD_LIST && !force)
            return false;
        m_pending.push_back(command);
        return true;
    }
    m_issued.push_back(command);
    const int rc = m_owner.Api().Command(command);
    if (rc == FTE_ACCEPTED) {
        m_running = true;
        return true;
    }
    return rc == FTE_OK;
}

void DirectCommandQueue::Ended(const CommandRecord& c, int result) {
    if (!m_list)
        return;
    if (c.id == FTE_CMD_LIST)
        m_list->ListFinished(result == FTE_OK, c.path, c.text1);
    else if (c.id == FTE_CMD_DELETE || c.id == FTE_CMD_REMOVEDIR)
        m_list->OnCommandResult(c.id, c.text1, c.path, result);
}

void DirectCommandQueue::OnDone(int result) {
    if (!m_running)
        return;
    m_running = false;
    const CommandRecord ended = m_issued.back();
    Ended(ended, result);
    // What the end issued itself runs now; the commands waiting behind it follow in order.
    while (!m_running && !m_pending.empty()) {
        const CommandRecord next = m_pending.front();
        m_pending.pop_front();
        m_issued.push_back(next);
        const int rc = m_owner.Api().Command(next);
        if (rc == FTE_ACCEPTED) {
            m_running = true;
            return;
        }
        Ended(next, rc == FTE_OK ? FTE_OK : FTE_ERROR);
    }
}

bool DirectCommandQueue::List(int mode, bool force) {
    CommandRecord c;
    c.id = FTE_CMD_LIST;
    c.number = mode;
    return Issue(c, force);
}

bool DirectCommandQueue::ListPath(const CServerPath& folder, int mode, bool force) {
    CommandRecord c;
    c.id = FTE_CMD_LIST;
    c.path = folder;
    c.number = mode;
    return Issue(c, force);
}

bool DirectCommandQueue::ListSubFolder(const CServerPath& folder, const std::wstring& name, int mode,
                                       bool force) {
    CommandRecord c;
    c.id = FTE_CMD_LIST;
    c.path = folder;
    c.text1 = name;
    c.number = mode;
    return Issue(c, force);
}

bool DirectCommandQueue::Delete(const std::wstring& name, const CServerPath& folder) {
    CommandRecord c;
    c.id = FTE_CMD_DELETE;
    c.text1 = name;
    c.path = folder;
    return Issue(c, true);
}

bool DirectCommandQueue::RemoveDir(const std::wstring& name, const CServerPath& folder) {
    CommandRecord c;
    c.id = FTE_CMD_REMOVEDIR;
    c.text1 = name;
    c.path = folder;
    return Issue(c, true);
}

bool DirectCommandQueue::MakeDir(const CServerPath& folder) {
    CommandRecord c;
    c.id = FTE_CMD_MAKEDIR;
    c.path = folder;
    return Issue(c, true);
}

bool DirectCommandQueue::Rename(const std::wstring& oldName, const std::wstring& newName,
                                const CServerPath& folder, const CServerPath& targetFolder) {
    CommandRecord c;
    c.id = FTE_CMD_RENAME;
    c.text1 = oldName;
    c.text2 = newName;
    c.path = folder;
    c.targetPath = targetFolder;
    return Issue(c, true);
}

bool DirectCommandQueue::Transfer(const TransferFileRecord& transfer) {
    CommandRecord c;
    c.id = FTE_CMD_FILETRANSFER;
    c.transfer = transfer;
    return Issue(c, true);
}

bool DirectCommandQueue::WaitIdle(int ms) {
    return PumpUntil([this] { return !IsBusy(); }, ms);
}

RemoteWindow::RemoteWindow()
    : m_owner(std::make_unique<EngineOwner>(CTransferPromptQueue::ENGINE_MAIN)),
      m_queue(std::make_unique<DirectCommandQueue>(*m_owner)) {
    m_frame = new wxFrame(nullptr, wxID_ANY, L"远程知识文件窗口", wxDefaultPosition, wxSize(800, 500));
    m_view = new CFtpTransView();
    m_view->CreatePane(m_frame);
    m_view->SetNeighbours(m_queue.get(), &m_host);
    m_queue->SetList(m_view->GetFtpView()->GetListCtrl());
    m_owner->onListing = [this](std::unique_ptr<DirectoryListing> listing) {
        ++m_listings;
        m_view->SetListing(std::move(listing));
    };
    m_frame->Show();
    PumpPending();
}

RemoteWindow::~RemoteWindow() {
    m_owner->onListing = nullptr;
    m_owner->onDone = nullptr;
    m_frame->Destroy();
    PumpPending();
}

CFtpListCtrl& RemoteWindow::List() {
    return *m_view->GetFtpView()->GetListCtrl();
}

bool RemoteWindow::ListFolder(const std::wstring& path) {
    const int before = m_listings;
    if (!m_queue->ListPath(CServerPath(path), 0, false))
        return false;
    return PumpUntil([&] { return m_listings > before && !m_queue->IsBusy(); }, 20000);
}

bool RemoteWindow::RunDownloads() {
    std::vector<int> results;
    auto previous = m_owner->onDone;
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
        m_queue->Transfer(t);
    }
    return m_queue->WaitIdle(60000);
}

}  // namespace vk_test
