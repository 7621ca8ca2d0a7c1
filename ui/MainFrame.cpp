#include "ui/MainFrame.h"

#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/settings.h>

#include "messaging/UserMessageFrame.h"
#include "messaging/UserResourceMessageView.h"
#include "platform/core/MainWindow.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "platform/ui/GuiSocketNotifier.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "transfer/engine/AsyncRequestData.h"
#include "transfer/engine/DirectoryListing.h"
#include "transfer/engine/TransferApi.h"
#include "transfer/queue/CommandQueue.h"
#include "transfer/queue/TransferQueue.h"
#include "transfer/ui/ExplorerView.h"
#include "transfer/ui/FileExistsDlg.h"
#include "transfer/ui/FtpTransView.h"
#include "transfer/ui/QueueView.h"
#include "transfer/ui/TransferPromptQueue.h"
#include "ui/BearchStationPane.h"
#include "ui/ClassViewPane.h"
#include "ui/CurrentPane.h"
#include "ui/FrameDocumentViews.h"
#include "ui/FrameDocuments.h"
#include "ui/NetResourceViewPane.h"
#include "ui/PropertiesPane.h"
#include "ui/RemoteListHost.h"
#include "ui/SearchItemView.h"
#include "ui/TransferPanesHost.h"
#include "ui/UrmManagerPane.h"
#include "ui/UserHelpPane.h"
#include "ui/WebCommands.h"
#include "views/HtmlViewsView.h"

CMainFrame::CMainFrame() : m_timers([this](UINT id) { OnTimer(id); }) {
    m_pSession = std::make_unique<CKbSession>(*this, *this, *m_pLibraryViews);
    m_pSession->SetMessageTarget(this);
    m_pDocumentViews = std::make_unique<CFrameDocumentViews>(*this);
    m_pSession->Documents().SetViews(m_pDocumentViews.get());
    m_pSession->SetReadWatchFactory(GuiSocketWatches());
    // A server that does not answer must not freeze the window for the connect time-out: it keeps
    // painting while user input waits until the connect is over.
    m_pSession->SetWhileConnecting([] {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->YieldFor(wxEVT_CATEGORY_UI);
    });
    m_nXPMode = CProfile::Instance().GetInt(L"Settings", L"bXPMode", 0);
    wxFileName layout{wxString(GetModuleFilePath())};
    layout.SetExt("xml");
    m_strLayoutFile = layout.GetFullPath();
}

CMainFrame::~CMainFrame() {
    m_pLibraryViews->AttachDockStation(nullptr);
    m_pWebCommands.reset();
    // The session and the document list go before the pane windows do: nothing of the tree's may
    // reach them from now on.
    if (m_wndNetResourceView) {
        m_wndNetResourceView->AttachSession(nullptr, nullptr);
        m_wndNetResourceView->SetDocuments(nullptr);
    }
    m_pDocuments.reset();
    if (GetMainWindowTarget() == this)
        SetMainWindowTarget(nullptr);
    m_timers.KillAll();
    for (CMultiDocTemplate* t : {m_pTextTemplate, m_pRichTextTemplate, m_pWebTemplate})
        if (t && t->GetHost() == this)
            t->SetHost(nullptr);
    m_auiManager.UnInit();
    if (m_wndFtpTransView)
        m_wndFtpTransView->SetNeighbours(nullptr, nullptr);  // the panes outlive the queue
    DetachTransferPanes();
    FileServerSession().SetEngine(nullptr, nullptr, nullptr);
    delete m_pCommandQueue;
    m_pCommandQueue = nullptr;
    delete m_pTransferApi;
    m_pTransferApi = nullptr;
}

bool CMainFrame::LoadFrame(const wxString& title) {
    // The window first; the creation sequence below runs in this order.
    if (!Create(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1024, 768), wxDEFAULT_FRAME_STYLE))
        return false;
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnCloseWindow, this);
    Bind(wxEVT_MENU, &CMainFrame::OnLibraryNewRootItem, this, ID_LIBRARY_NEW_ROOT_ITEM);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateLibraryNewRootItem, this, ID_LIBRARY_NEW_ROOT_ITEM);
    Bind(wxEVT_DROP_FILES, &CMainFrame::OnDropFiles, this);
    return OnCreateSequence();
}

bool CMainFrame::OnCreateSequence() {
    // Status bar with one indicator, then the command bars.
    if (!CreateStatusBar(1))
        return false;
    SetStatusText(LoadResString(57345));
    if (!CreateCommandBars())
        return false;

    // The transfer interface and the command queue on top of it.
    m_pTransferApi = new CTransferApi();
    // Every engine posts its status texts to the one main window.
    SetMainWindowTarget(this);
    m_pTransferApi->Init(this, 0);
    m_nReplyMessageId = m_pTransferApi->GetReplyMessageId();
    m_pTransferApi->SetDebugLevel(0);
    m_pTransferApi->SetOption(1, 0);
    m_pCommandQueue = new CCommandQueue(m_pTransferApi);
    m_bClosing = 0;
    AttachTransferEngine();

    // Cursors for dragging between panes.
    m_cursorArrow = wxCursor(wxCURSOR_ARROW);
    m_cursorNoDrop = wxCursor(wxCURSOR_NO_ENTRY);

    // The send window object; its window is made after the layout.
    m_pUserMessageFrame = new CUserMessageFrame();

    UpdateProgramFolder();

    // Where the cache lives and where the user service is.
    CProfile& profile = CProfile::Instance();
    m_strLocalMapPath = profile.GetString(L"Settings", L"ServerToLocPath");
    if (m_strLocalMapPath.empty())
        m_strLocalMapPath = wxFileName::GetHomeDir();
    if (!m_strLocalMapPath.EndsWith("/"))
        m_strLocalMapPath += "/";
    UserSession().m_strUserServerAddr = profile.GetString(L"Settings", L"ServerIpAddr");
    UserSession().m_nUserServerPort = profile.GetInt(L"Settings", L"ServerPort", 0);

    // Menus, toolbars, address bar.
    if (!CreateToolbarsAndMenus())
        return false;

    // The pane windows, docked around the tabbed workspace.
    if (!CreatePaneWindows())
        return false;
    m_pRemoteListHost = std::make_unique<CRemoteListHost>(*this);
    m_wndFtpTransView->SetNeighbours(m_pCommandQueue, m_pRemoteListHost.get());
    AttachTransferPanes();
    if (!DockPanes())
        return false;

    // Status-bar panes and the saved layout.
    CreateStatusBarPanes();
    LoadSavedLayout();
    m_auiManager.Update();

    // The send window, hidden until the user opens it.
    if (!m_pUserMessageFrame->CreateFrame(this, *m_pSession)) {
        delete m_pUserMessageFrame;
        m_pUserMessageFrame = nullptr;
    }
    BindMessagingCommands();

    // What the panes show from their files.
    LoadPaneContents();
    InstallWebCommands();
    m_pDocuments = std::make_unique<CFrameDocuments>(*this);
    m_pWebCommands->SetPageFiler(m_pDocuments->PageFiler());
    WireDocumentPanes();
    m_pDocumentViews->BindPageCommands();

    // A new session asks the file-exists question afresh.
    CFileExistsDlg::SetDefaultAction(-1);

    // The command queue's step and the two keep-alives.
    m_nCommandQueueTimer = m_timers.SetTimer(TIMER_COMMAND_QUEUE, COMMAND_QUEUE_INTERVAL_MS);
    m_nUserKeepAliveTimer = m_timers.SetTimer(TIMER_USER_KEEPALIVE, KEEPALIVE_INTERVAL_MS);
    m_nLibraryKeepAliveTimer = m_timers.SetTimer(TIMER_LIBRARY_KEEPALIVE, KEEPALIVE_INTERVAL_MS);

    // The login dialog opens once the message loop runs.
    BindSessionCommands();
    BindLibraryTreeCommands();
    InstallPaneRoutes();
    BindSearchCommands();
    PostMessage(this, WM_KB_LOGIN, 0, 0);

    // The updater reads the installed version from here.
    profile.WriteString(L"Settings", L"Version", CLIENT_VERSION);
    return true;
}

bool CMainFrame::CreatePaneWindows() {
    m_auiManager.SetManagedWindow(this);
    m_pWorkspace = new wxAuiNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxAUI_NB_DEFAULT_STYLE | wxAUI_NB_CLOSE_ON_ALL_TABS);
    m_pWorkspace->Bind(wxEVT_AUINOTEBOOK_PAGE_CLOSE, &CMainFrame::OnWorkspacePageClose, this);
    m_auiManager.AddPane(m_pWorkspace, wxAuiPaneInfo().Name("workspace").CenterPane().PaneBorder(false));

    // Every pane window exists from the start, hidden until the docking code shows it.
    auto make = [this](auto*& pane) {
        using Pane = std::remove_pointer_t<std::remove_reference_t<decltype(pane)>>;
        pane = new Pane();
        if (!pane->CreatePane(this))
            return false;
        pane->Hide();
        return true;
    };
    return make(m_wndClassView) && make(m_wndNetResourceView) && make(m_wndPropertiesPane) &&
           make(m_wndSearchItemView) && make(m_wndCurrentPane) && make(m_wndBearchStation) &&
           make(m_wndUrmManager) && make(m_wndUserHelp) && make(m_wndFtpTransView) && make(m_wndQueueView) &&
           make(m_wndExplorerView) && make(m_wndUserMessageView);
}

void CMainFrame::UpdateProgramFolder() {
    std::wstring path = GetModuleFilePath();
    size_t slash = path.rfind(L'/');
    m_strProgramFolder = slash == std::wstring::npos ? wxString() : wxString(path.substr(0, slash + 1));
    m_strProgramFolderA = WideToCodePage(m_strProgramFolder.ToStdWstring(), CP_ACP);
}

void CMainFrame::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == m_nReplyMessageId && m_nReplyMessageId != 0) {
        OnTransferReply(wParam, lParam);
        return;
    }
    if (m_pSession->OnWindowMessage(msg, wParam, lParam))
        return;
    switch (msg) {
        case WM_KB_LOGIN:
            OnKbLogin();
            break;
        case WM_KB_HELP_PAGE:
            OnKbHelpPage();
            break;
        case WM_QUEUE_FILE_CHANGED:
            // The changed row travels as a posted record; a bare pointer in wParam is never followed.
            FileServerSession().OnQueueFileChanged(AdoptPosted<QueueItem>(lParam));
            break;
        default:
            break;
    }
}

void CMainFrame::OnTransferReply(WPARAM wParam, LPARAM lParam) {
    FileServerSession().OnTransferReply(wParam, lParam);
}

void CMainFrame::OnTimer(UINT id) {
    if (id == m_nCommandQueueTimer && id != 0) {
        if (m_pCommandQueue)
            m_pCommandQueue->OnRetryTimer();
    } else if (id == m_nUserKeepAliveTimer && id != 0) {
        m_pSession->OnUserKeepAliveTimer();
    } else if (id == m_nLibraryKeepAliveTimer && id != 0) {
        m_pSession->OnLibraryKeepAliveTimer();
    }
}

void CMainFrame::OnLibraryNewRootItem(wxCommandEvent&) {
    if (LibrarySession().m_nLibraryRight < RIGHT_LEVEL_ADD_ROOT_ITEM) {
        VkMessageBox(L"您无权添加知识库根项!", L"错误", wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    if (m_wndNetResourceView)
        m_wndNetResourceView->AddRootItem();
}

void CMainFrame::OnUpdateLibraryNewRootItem(wxUpdateUIEvent& event) {
    event.Enable(LibrarySession().m_nLibraryRight >= RIGHT_LEVEL_ADD_ROOT_ITEM);
}

void CMainFrame::OnDropFiles(wxDropFilesEvent& event) {
    // Dropped files open as documents, as files named on the command line do.
    for (int i = 0; m_openDocumentFile && i < event.GetNumberOfFiles(); ++i)
        m_openDocumentFile(event.GetFiles()[i]);
}

void CMainFrame::OnCloseWindow(wxCloseEvent&) {
    CloseMainFrame();
    Destroy();
}

void CMainFrame::CloseMainFrame() {
    if (m_bExitDone)
        return;
    m_bExitDone = true;
    // Nothing may tick or show while the session winds down; an item name being typed is dropped.
    Hide();
    if (m_wndNetResourceView)
        m_wndNetResourceView->Tree()->EndActiveEdit();
    m_timers.KillTimer(m_nCommandQueueTimer);
    m_timers.KillTimer(m_nUserKeepAliveTimer);
    m_timers.KillTimer(m_nLibraryKeepAliveTimer);
    // The connections, the user service first.
    if (UserSession().m_nUserId != -1) {
        UserSession().CloseUserService();
        CProfile::Instance().WriteInt(L"Settings", L"LastUserID", UserSession().m_nUserId);
    }
    LibrarySession().CloseKnowledgeService();
    // The engines run only while a library is current; they stop once.
    if (m_bClosing == 0 && LibrarySession().m_nLibraryId != -1) {
        if (m_wndQueueView && m_wndQueueView->GetQueueCtrl())
            m_wndQueueView->GetQueueCtrl()->Shutdown();
        m_bClosing = 1;
        FileServerSession().m_bClosing = 1;
        if (m_pTransferApi)
            m_pTransferApi->Destroy();
    }
    if (m_pUserMessageFrame) {
        if (m_wndUserMessageView)
            m_wndUserMessageView->SetSession(m_pSession.get(), nullptr);
        m_pUserMessageFrame->Destroy();
        m_pUserMessageFrame = nullptr;
    }
    // The layout and the font size for the next start.
    if (!m_bPresetLayoutCopied)
        SaveLayout();
    CProfile::Instance().WriteInt(L"Settings", L"DefFontSize", m_nFontSize);
}

// ---- documents

void CMainFrame::SetTemplates(CMultiDocTemplate* text, CMultiDocTemplate* richText, CMultiDocTemplate* web) {
    m_pTextTemplate = text;
    m_pRichTextTemplate = richText;
    m_pWebTemplate = web;
    for (CMultiDocTemplate* t : {text, richText, web})
        if (t)
            t->SetHost(this);
}

void CMainFrame::OpenHelpIndex() {
    OpenHelpPage("index.htm");
}

void CMainFrame::OpenHelpPage(const wxString& page) {
    std::wstring path = GetModuleFilePath();
    size_t slash = path.rfind(L'/');
    if (slash == std::wstring::npos)
        return;
    wxString file = wxString(path.substr(0, slash + 1)) + "Help_Net/" + page;
    NavigateTo(FileUrl(file));
}

wxWindow* CMainFrame::GetDocumentParent() {
    return m_pWorkspace;
}

void CMainFrame::AddDocumentFrame(CChildFrameBase* frame, const wxString& title) {
    m_pWorkspace->AddPage(frame, title, true);
}

void CMainFrame::RemoveDocumentFrame(CChildFrameBase* frame) {
    int index = m_pWorkspace ? m_pWorkspace->GetPageIndex(frame) : wxNOT_FOUND;
    if (index != wxNOT_FOUND)
        m_pWorkspace->DeletePage(static_cast<size_t>(index));
    else
        frame->Destroy();
}

void CMainFrame::ActivateDocumentFrame(CChildFrameBase* frame) {
    int index = m_pWorkspace->GetPageIndex(frame);
    if (index != wxNOT_FOUND)
        m_pWorkspace->SetSelection(static_cast<size_t>(index));
}

void CMainFrame::SetDocumentFrameTitle(CChildFrameBase* frame, const wxString& title) {
    int index = m_pWorkspace->GetPageIndex(frame);
    if (index != wxNOT_FOUND)
        m_pWorkspace->SetPageText(static_cast<size_t>(index), title);
}

CChildFrameBase* CMainFrame::GetActiveDocumentFrame() const {
    int sel = m_pWorkspace ? m_pWorkspace->GetSelection() : wxNOT_FOUND;
    if (sel == wxNOT_FOUND)
        return nullptr;
    return dynamic_cast<CChildFrameBase*>(m_pWorkspace->GetPage(static_cast<size_t>(sel)));
}

void CMainFrame::DocumentFrameClosing(CChildFrameBase* frame) {
    // The close goes ahead (the frame's own save prompt has run): its table entries leave.
    m_pSession->Documents().OnFrameDestroyed(frame);
    CView* active = frame->GetActiveView();
    std::erase_if(m_webViews, [active](CHtmlViewsView* v) { return !v || v == active; });
}

void CMainFrame::OnWorkspacePageClose(wxAuiNotebookEvent& event) {
    // The frame closes itself (and may refuse); the notebook must not delete the page behind it.
    event.Veto();
    int index = event.GetSelection();
    if (index == wxNOT_FOUND)
        return;
    if (auto* frame = dynamic_cast<CChildFrameBase*>(m_pWorkspace->GetPage(static_cast<size_t>(index))))
        frame->CloseFrame();
}
