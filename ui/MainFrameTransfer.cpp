// The main frame's side of the file-server session: the remote file window takes the listings, the
// question queue the engine's questions, and the panes what the feed and the guard show.
#include <wx/aui/aui.h>

#include "transfer/engine/TransferApi.h"
#include "transfer/queue/CommandQueue.h"
#include "transfer/queue/TransferQueue.h"
#include "transfer/ui/ExplorerView.h"
#include "transfer/ui/FtpListCtrl.h"
#include "transfer/ui/FtpTransView.h"
#include "transfer/ui/QueueView.h"
#include "transfer/ui/TransferPromptQueue.h"
#include "ui/MainFrame.h"
#include "ui/NoticeDlg.h"
#include "ui/TransferPanesHost.h"

namespace {
constexpr int kHelpPagePendingTransfers = 1;  // "TransfilePro.htm"
// Tells the user that unfinished files in the transfer list block the operation: wait for them, or
// press the button that shows how to deal with them. The adjacent literals join into one string
// without line breaks.
constexpr wchar_t kPendingTransfersNotice[] =
    L"   "
    L"您现在不能继续进行操作，原因是【文件传输列表窗口】中尚有未传输完成的文件，如果该列表中的文件尚在传输状"
    L"态，"
    L"请耐心等待传输完成，如果由于传输异常而不在传输状态，请点击【查看处理方法】按钮，系统将帮助您处理当前情"
    L"况。";
}  // namespace

// The frame owns the transfer queue and the session gets a plain pointer to it. Call this before
// AttachTransferPanes, which uses the queue without testing it.
void CMainFrame::AttachTransferEngine() {
    m_pTransferQueue = std::make_unique<CTransferQueue>();
    FileServerSession().SetEngine(m_pTransferApi, m_pCommandQueue, m_pTransferQueue.get());
    FileServerSession().SetViews(this);
}

// Ownership of the listing moves into exactly one branch; without the remote file window the base
// class takes it.
void CMainFrame::ShowListing(std::unique_ptr<DirectoryListing> listing) {
    if (m_wndFtpTransView)
        m_wndFtpTransView->SetListing(std::move(listing));
    else
        CFileServerViews::ShowListing(std::move(listing));
}

// Every step on the way to the list control may be null, and then the base class answers. The
// caller does not own the result.
const DirectoryListing* CMainFrame::ShownListing() const {
    if (m_wndFtpTransView && m_wndFtpTransView->GetFtpView() &&
        m_wndFtpTransView->GetFtpView()->GetListCtrl())
        return m_wndFtpTransView->GetFtpView()->GetListCtrl()->GetListing();
    return CFileServerViews::ShownListing();
}

bool CMainFrame::FillTransferInfo(TransferFileRecord& transfer) const {
    if (m_wndFtpTransView && m_wndFtpTransView->GetFtpView())
        return m_wndFtpTransView->GetFtpView()->FillTransferInfo(transfer);
    return CFileServerViews::FillTransferInfo(transfer);
}

void CMainFrame::AskEngineQuestion(std::unique_ptr<CAsyncRequestData> request, CTransferApi* api) {
    CTransferPromptQueue::HandleEngineRequest(std::move(request), api, CTransferPromptQueue::ENGINE_MAIN);
}

void CMainFrame::ShowTransferPane() {
    if (!m_wndQueueView)
        return;
    wxAuiPaneInfo& pane = m_auiManager.GetPane(m_wndQueueView);
    // A pane that is already visible is left alone, which spares the frame a new layout.
    if (pane.IsOk() && !pane.IsShown()) {
        pane.Show();
        m_auiManager.Update();
    }
}

void CMainFrame::ShowPendingTransfersNotice() {
    ShowBusyNotice(L"用户操作提示", kPendingTransfersNotice);
    // Has to follow ShowBusyNotice, which ends by setting the choice to 2, the reconnect page. In
    // the other order the help button would open that page instead of the one for pending
    // transfers.
    m_nHelpPageChoice = kHelpPagePendingTransfers;
}

void CMainFrame::ShowWindowTitle(const std::wstring& title) {
    Freeze();
    SetTitle(title);
    Thaw();
    Refresh();
}

void CMainFrame::CloseMainWindow() {
    // The engine thread stopped by itself; when the exit stopped it, the window is closing already.
    if (!IsExitDone())
        Close();
}

void CMainFrame::AttachTransferPanes() {
    // Created first because the queue and the views below are given its address.
    m_pPanesHost = std::make_unique<CTransferPanesHost>(*this);
    m_pTransferQueue->SetCommandQueue(m_pCommandQueue);
    m_pTransferQueue->SetOwner(m_pPanesHost.get());
    if (m_wndQueueView && m_wndQueueView->GetQueueCtrl())
        m_wndQueueView->GetQueueCtrl()->SetQueue(m_pTransferQueue.get(), m_pPanesHost.get());
    if (m_wndExplorerView)
        m_wndExplorerView->SetHost(m_pPanesHost.get());
}

// Takes the host away from the explorer view and the queue without destroying it. The queue is
// tested here, so this may be called even if AttachTransferEngine never ran.
void CMainFrame::DetachTransferPanes() {
    if (m_wndExplorerView)
        m_wndExplorerView->SetHost(nullptr);
    if (m_pTransferQueue) {
        m_pTransferQueue->SetOwner(nullptr);
        m_pTransferQueue->SetCommandQueue(nullptr);
    }
}

void CMainFrame::OnMaintenanceAnswer(bool granted) {
    if (m_wndExplorerView)
        m_wndExplorerView->MaintenanceAnswered(granted);
}
