// The client's one main window: the shell around the knowledge-base session it owns. Its tabbed document
// workspace is a wxAuiNotebook in the centre of a wxAuiManager; the panes dock around it. The class is split
// by concern across ui/MainFrame<Concern>.cpp; each concern keeps its members in its own block below.
#pragma once
#include <wx/aui/aui.h>
#include <wx/dragimag.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kb/KbSession.h"
#include "kb/LibraryViews.h"
#include "platform/core/WinTypes.h"
#include "platform/ui/WindowMessageBridge.h"
#include "platform/ui/WindowTimers.h"
#include "transfer/engine/EngineMessages.h"
#include "ui/DockingPanes.h"
#include "ui/FrameLibraryViews.h"
#include "ui/FrameRoutes.h"
#include "ui/LayoutFile.h"
#include "ui/LibraryTreeDocuments.h"
#include "ui/StatusBarPanes.h"
#include "ui/TrayIcon.h"
#include "views/DocTemplate.h"

class CClassViewPane;
class CFrameDocuments;
class CGetSelMinuItemDlg;
class CNetResourceViewPane;
class CPropertiesPane;
class CSearchItemView;
class CSearchSourceDlg;
class CCurrentPane;
class CBearchStationPane;
class CUrmManagerPane;
class CUserHelpPane;
class CFtpTransView;
class CRemoteListHost;
class CTransferPanesHost;
class CQueueView;
class CExplorerView;
class CUserResourceMessageView;
class CUserMessageFrame;
class CTransferApi;
class CCommandQueue;
class CHtmlViewsView;
class CWebCommands;
class CViewHelpDlg;
class CUserLoginDlg;
class wxComboBox;
namespace vk {
struct ToolBarDef;
class CCustomizeDlg;
}  // namespace vk

// The main frame's own window messages; the session's (0x483 to 0x48C) come with it.
// 0x485 WM_KB_ENGINE_STATUS: see EngineMessages.h
constexpr UINT WM_QUEUE_FILE_CHANGED = 0x8000;  // a viewer thread's changed queue row

// The main frame's three timers.
constexpr UINT TIMER_COMMAND_QUEUE = 1;
constexpr UINT TIMER_USER_KEEPALIVE = 2;
constexpr UINT TIMER_LIBRARY_KEEPALIVE = 3;
constexpr UINT COMMAND_QUEUE_INTERVAL_MS = 1000;
constexpr UINT KEEPALIVE_INTERVAL_MS = 60000;

constexpr const wchar_t* CLIENT_VERSION = L"4.60";

constexpr int ID_LIBRARY_NEW_ROOT_ITEM = 32857;
constexpr int RIGHT_LEVEL_ADD_ROOT_ITEM = 8;  // the library right level that may add root items

class CTransferQueue;
class CFrameDocumentViews;

class CMainFrame : public CMessageWindow<wxFrame>,
                   public CDocumentHost,
                   public CSessionViews,
                   public CSessionPrompts,
                   public CFileServerViews {
  public:
    CMainFrame();
    ~CMainFrame() override;

    // Creates the window and runs the creation sequence; false when the window cannot be made.
    bool LoadFrame(const wxString& title);

    // ---- creation, timers, exit (MainFrame.cpp)
    void OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT id);
    // A reply of the main transfer engine (its registered reply message).
    void OnTransferReply(WPARAM wParam, LPARAM lParam);
    void UpdateProgramFolder();
    const CWindowTimers& Timers() const { return m_timers; }
    UINT CommandQueueTimerId() const { return m_nCommandQueueTimer; }
    UINT UserKeepAliveTimerId() const { return m_nUserKeepAliveTimer; }
    UINT LibraryKeepAliveTimerId() const { return m_nLibraryKeepAliveTimer; }
    // The exit in its order; the window is destroyed afterwards. Also run by the window's close.
    void CloseMainFrame();
    bool IsExitDone() const { return m_bExitDone; }
    void OnLibraryNewRootItem(wxCommandEvent& event);
    void OnUpdateLibraryNewRootItem(wxUpdateUIEvent& event);

    CTransferApi* m_pTransferApi = nullptr;
    CCommandQueue* m_pCommandQueue = nullptr;
    std::unique_ptr<CRemoteListHost> m_pRemoteListHost;  // the remote file list's view of the frame
    std::unique_ptr<CTransferQueue> m_pTransferQueue;    // the transfer queue's rows
    std::unique_ptr<CTransferPanesHost>
        m_pPanesHost;  // the queue's and the local browser's view of the frame

    // ---- the file server and the main engine's traffic (MainFrameTransfer.cpp): what the
    // file-server session shows through the remote file window, the question queue and the panes.
    CFileServerSession& FileServerSession() { return m_pSession->FileServer(); }
    void AttachTransferEngine();  // hands the engine, the queues and the views to the session
    void AttachTransferPanes();   // the queue pane and the local browser on the queue and the session
    void DetachTransferPanes();
    void ShowListing(std::unique_ptr<DirectoryListing> listing) override;
    const DirectoryListing* ShownListing() const override;
    bool FillTransferInfo(TransferFileRecord& transfer) const override;
    void AskEngineQuestion(std::unique_ptr<CAsyncRequestData> request, CTransferApi* api) override;
    void ShowTransferPane() override;
    void ShowPendingTransfersNotice() override;
    void ShowWindowTitle(const std::wstring& title) override;
    void CloseMainWindow() override;
    std::wstring LocalMapPath() const override { return m_strLocalMapPath.ToStdWstring(); }
    CUserMessageFrame* m_pUserMessageFrame = nullptr;
    UINT m_nReplyMessageId = 0;
    int m_bClosing = 0;  // the engines have been stopped
    int m_nFontSize = 3;
    int m_nXPMode = 0;
    int m_bPresetLayoutCopied = 0;
    wxString m_strProgramFolder;      // with a trailing "/"
    std::string m_strProgramFolderA;  // the same in the system code page, for the INI writers
    wxString m_strLocalMapPath;       // "ServerToLocPath", with a trailing "/"
    wxString m_strLayoutFile;         // program path with ".xml"
    wxCursor m_cursorArrow;
    wxCursor m_cursorNoDrop;

    // ---- dragging remote rows onto the local list, the queue or a remote folder (MainFrameDrag.cpp)
    void BeginFileDrag(wxWindow* list, const wxPoint& point);
    void DragMoveTo(const wxPoint& screenPoint);
    void DragDropAt(const wxPoint& screenPoint);
    // Ends a running drag without a drop (Esc, a lost capture).
    void CancelFileDrag();
    bool IsDragging() const { return m_pDragImage != nullptr; }
    // The server's answer to the maintenance request (CSessionViews).
    void OnMaintenanceAnswer(bool granted) override;
    void OnDragMotion(wxMouseEvent& event);
    void OnDragButtonUp(wxMouseEvent& event);
    void OnDragCaptureLost(wxMouseCaptureLostEvent& event);
    void OnDragKey(wxKeyEvent& event);
    std::unique_ptr<wxDragImage> m_pDragImage;
    wxWindow* m_pDragSource = nullptr;
    wxEvtHandler* m_pDragHandler = nullptr;

    // ---- the knowledge-base session (MainFrameSession.cpp). The frame owns it, hands it its posted
    // messages and timer ticks, and shows what it reports by handing each event to its pane.
    CKbSession& Session() { return *m_pSession; }
    CUserSession& UserSession() { return m_pSession->User(); }
    const CUserSession& UserSession() const { return m_pSession->User(); }
    CLibrarySession& LibrarySession() { return m_pSession->Library(); }
    const CLibrarySession& LibrarySession() const { return m_pSession->Library(); }
    void OnKbLogin();
    void OnKbHelpPage();
    void OnChangePasswordCommand();
    static constexpr int ID_LIBRARY_LOGIN = 32867;    // "登陆远程知识库": the login dialog
    static constexpr int ID_CHANGE_PASSWORD = 33001;  // the password-change dialog
    void BindSessionCommands();                       // the two commands above, wherever their menu items are
    static UINT LoginErrorMessageId() { return CUserSession::LoginErrorMessageId(); }

    // What the session asks and shows.
    bool ShowMessageBox(const std::wstring& text, const std::wstring& caption, KbBox kind) override;
    void ShowLoginStatus(const std::wstring& text, int width) override;
    void ShowMessageText(const std::wstring& text) override;
    void ShowWelcomeTitle(const std::wstring& title) override;
    void OnLoginAccepted() override;
    void OnLoginRefused() override;
    void OnKickedOut() override;
    void CloseForUpdate() override;
    void ShowBusyNotice(const std::wstring& caption, const std::wstring& text) override;
    bool HasMessageWindow() const override { return m_pUserMessageFrame != nullptr; }
    void ShowUserMessagePane() override;
    // The messaging windows (MainFrameMessaging.cpp).
    void ClearSessionPanes() override;
    void FillRecipientTree(const std::vector<int>& departments) override;
    void ApplyOnlineUsers() override;
    void AddReceivedMessage(const UserMessageRow& row, bool popup) override;
    void UpdateReaderContent(std::uint32_t senderUserId, std::uint32_t messageId,
                             const std::wstring& content) override;
    void RefreshReaderAttachments() override;
    void BindMessagingCommands();
    // ID_SEND_WINDOW: shows the send window when it is hidden, hides it when it is shown.
    void OnMessageSendWindow();
    // Where the document lists hand a document for the message being written (none without the
    // send window).
    void AddMessageAttachment(const AttachmentRecord& record);
    CUserMessageFrame* SendWindow() const { return m_pUserMessageFrame; }

    std::unique_ptr<CLibraryViews> m_pLibraryViews = std::make_unique<CFrameLibraryViews>(*this);
    std::unique_ptr<CKbSession> m_pSession;
    std::unique_ptr<CFrameDocumentViews> m_pDocumentViews;  // the document logic's windows
    CUserLoginDlg* m_pLoginDlg = nullptr;                   // the open login dialog
    CViewHelpDlg* m_pNoticeDlg = nullptr;  // the current notice dialog, none when no notice is shown
    int m_nHelpPageChoice = 0;             // the help page message 0x489 opens: 1, 2 or 3
    // The documents pane's session half and what it reaches through the frame (ui/FrameDocuments.h).
    std::unique_ptr<CFrameDocuments> m_pDocuments;

    // ---- the library tree pane's commands and context menu (MainFrameLibraryTree.cpp)
    void BindLibraryTreeCommands();
    // Menu 141's variant at a screen point; its commands come back through the frame to the pane.
    void PopupLibraryTreeMenu(int variant, const wxPoint& screenPoint);
    void OnItemDocumentsOfUsers();     // 32987 of the tree
    void OnLibraryCleared() override;  // the library was closed: the tree pane empties, its combo stays
    // What the tree asks of the document lists; the stub keeps it until the document list takes it.
    std::unique_ptr<CLibraryTreeDocuments> m_pTreeDocuments = std::make_unique<CLibraryTreeDocuments>();
    int m_nDocumentsOfUsersRequests = 0;
    // Runs the user chooser of 32987 in place of its modal loop (tests).
    std::function<void(CGetSelMinuItemDlg&)> m_runUserChooser;

    // ---- the search dialog and its results (MainFrameSearch.cpp)
    void BindSearchCommands();
    // 32823 and the tree's 763: the search dialog, run modally while a library is open.
    void RunSearchDialog();
    CSearchSourceDlg* m_pSearchSourceDlg = nullptr;   // the open search dialog, none when closed
    wxString m_strSearchFromDate, m_strSearchToDate;  // the dialog's dates between two runs
    // Runs the dialog in place of its modal loop (tests); answers its end code.
    std::function<int(CSearchSourceDlg&)> m_runSearchDialog;

  public:
    // ---- panes, command bars, layout (MainFramePanes.cpp)
    bool CreateCommandBars();  // menus' and toolbars' base; false fails the creation
    bool CreateToolbarsAndMenus();
    bool DockPanes();  // docks the pane windows, tray icon; false fails the creation
    void CreateStatusBarPanes();
    void LoadSavedLayout();
    void LoadPaneContents();  // site and help navigation entries, dock station
    void SaveLayout();
    wxAuiManager m_auiManager;
    wxAuiNotebook* m_pWorkspace = nullptr;
    CClassViewPane* m_wndClassView = nullptr;
    CNetResourceViewPane* m_wndNetResourceView = nullptr;
    CPropertiesPane* m_wndPropertiesPane = nullptr;
    CSearchItemView* m_wndSearchItemView = nullptr;
    CCurrentPane* m_wndCurrentPane = nullptr;
    CBearchStationPane* m_wndBearchStation = nullptr;
    CUrmManagerPane* m_wndUrmManager = nullptr;
    CUserHelpPane* m_wndUserHelp = nullptr;
    CFtpTransView* m_wndFtpTransView = nullptr;
    CQueueView* m_wndQueueView = nullptr;
    CExplorerView* m_wndExplorerView = nullptr;
    CUserResourceMessageView* m_wndUserMessageView = nullptr;

    // ---- docking panes, layouts, skins, full screen, tray (MainFramePanes.cpp)
    void ShowPaneMenu(int paneId, const wxPoint& screenPoint);
    void PreparePaneMenu(wxMenu& menu, int paneId) const;  // check marks and enabling of the pane menu
    void RunPaneMenuCommand(int paneId, int command);      // 浮动, 停靠, 自动隐藏, 隐藏 on one pane
    // Saves (loading false) or applies one layout section; the toolbars' tools only with controls.
    bool ExchangeLayout(vk::LayoutArrangement& section, bool loading, bool withControls);
    void CreateTaskPanel();
    void ResetTaskPanel();
    void AddTaskPanelGroup(UINT titleId);
    void ToggleFullScreen();  // command 139
    void OnSetPreviewMode(bool preview);
    void MinimizeToTray();
    void MaximizeFromTray();
    wxAuiToolBar* FindToolBar(int toolbarId) const;
    void SetUserPaneText(const wxString& text);  // status-bar user pane ("%s 已登陆")
    void SetMessageText(const wxString& text);   // status-bar message pane
    void SetWebProgress(int percent);            // status-bar pane 38809: the active web page's loading
    std::unique_ptr<vk::CDockingPanes> m_pDockingPanes;
    std::unique_ptr<vk::CTrayIcon> m_pTrayIcon;
    std::unique_ptr<vk::CStatusBarPanes> m_pStatusPanes;
    std::unique_ptr<vk::LayoutArrangement> m_pFullScreenLayout;  // the mode not on screen
    std::vector<wxAuiToolBar*> m_toolBars;
    std::vector<vk::TaskPanelGroup> m_taskPanel;
    wxPanel* m_pTaskPanel = nullptr;
    wxComboBox* m_pSearchCombo = nullptr;  // 4110, read by the item tree dialog
    wxComboBox* m_pPageBox = nullptr;      // 38800, the description pages
    wxComboBox* m_pAddressBar = nullptr;   // 700
    int m_bFullScreen = 0;
    int m_nCurrentTheme = 32788;
    int m_nCurrentSkin = 32791;
    BYTE m_bInTray = 0;
    bool m_bToolTips = true;
    bool m_bShortcutTips = false;  // the tools' tips name the command's shortcut
    // Adds a command (or a menu tool) to a toolbar or takes it off; false when nothing changed.
    bool ChangeToolBar(int toolbarId, int command, bool add);
    void ApplyToolTips();
    wxString m_strPreviewPerspective;

    // ---- frame commands (MainFrameCommands.cpp)
    enum class ChildKind { Web, RichText, SyntaxEdit };
    static ChildKind KindOf(const CChildFrameBase* frame);  // anything else counts as syntax-edit
    // The document windows from the active one on, as the close commands walk them.
    std::vector<CChildFrameBase*> DocumentFramesFromActive() const;
    void CloseWindowsWhere(const std::function<bool(CChildFrameBase* frame, bool active)>& close);
    void FocusPane(int kind);  // 0 documents, 1 current documents, 2 dock station, 3 search, 4 messages
    void SetFrameTitle(const wxString& documentTitle);  // base title, "-", the document's title
    // The workspace's tab events: a right click opens the "Windows" menu, a double click closes.
    bool OnWorkspaceNotify(int mouseEvent, const wxPoint& point);
    void PrepareCustomization(vk::CCustomizeDlg& dlg);      // its options and toolbars as they are
    void ApplyCustomization(const vk::CCustomizeDlg& dlg);  // the shortcuts and options it changed
    void HookWorkspaceTabs();  // binds the tab strips' clicks to OnWorkspaceNotify
    // Tracks a pop-up menu and answers the chosen command (wxID_NONE for none); tests set the tracker.
    // The dock station and current-documents panes on the session and the documents side; the
    // dock station filled from its file.
    void WireDocumentPanes();
    int TrackPopupMenu(wxMenu& menu, const wxPoint& clientPoint);
    std::function<int(wxMenu& menu, const wxPoint& clientPoint)> m_trackPopupMenu;
    int m_nSearchDocumentId = -1;  // chosen in the search results
    int m_nFocusPaneAfterOpen = 0;

    // ---- pane commands that reach the frame (MainFrameRoutes.cpp)
    void InstallPaneRoutes();
    const std::vector<vk::FrameRoute>& PaneRoutes() const { return m_routes; }
    const vk::FrameRoute* FindRoute(int boundId) const;
    // Pops a pane's context menu with the frame as its owner: the items show the frame's enabling
    // and the chosen command runs through the frame's table.
    void PopupPaneMenu(wxMenu& menu, const wxPoint& screenPoint);
    // Menu 189 for the document chosen in the search results.
    void PopupSearchResultsMenu(int documentId, const wxPoint& screenPoint);
    // The request of the search results' commands for the chosen document: 0 open, 1 message,
    // 2 dock station, 3 document list.
    void RequestSearchDocument(int mode);
    void OnLibrarySearch();  // 32823: the search dialog, while a library is open
    // Runs the search options dialog of 32823; set where that dialog is built.
    std::function<void()> m_runLibrarySearch;

    // ---- documents and web views (MainFrame.cpp)
    // The application's templates; the frame becomes their host.
    void SetTemplates(CMultiDocTemplate* text, CMultiDocTemplate* richText, CMultiDocTemplate* web);
    // Opens a file as a document the way the application does (dropped files); set by the application.
    std::function<bool(const wxString& path)> m_openDocumentFile;
    CMultiDocTemplate* m_pTextTemplate = nullptr;
    CMultiDocTemplate* m_pRichTextTemplate = nullptr;
    CMultiDocTemplate* m_pWebTemplate = nullptr;
    void OpenHelpIndex();
    void OpenHelpPage(const wxString& page);
    // The web side (MainFrameWeb.cpp, ui/WebCommands.cpp): a page in the active web view or a new
    // web page window; the address bar; saving the active page; the browser's commands.
    CHtmlViewsView* NavigateTo(const wxString& url);
    void GoToAddress(const wxString& address);
    void SetAddressText(const wxString& text);
    bool SaveActiveWebPage(const wxString& folder);
    int ExecBrowserCommand(int command, CHtmlViewsView* view);
    void InstallWebCommands();  // the address bar, the web commands, the navigation panes
    std::unique_ptr<CWebCommands> m_pWebCommands;
    wxWindow* GetDocumentParent() override;
    void AddDocumentFrame(CChildFrameBase* frame, const wxString& title) override;
    void RemoveDocumentFrame(CChildFrameBase* frame) override;
    void ActivateDocumentFrame(CChildFrameBase* frame) override;
    void SetDocumentFrameTitle(CChildFrameBase* frame, const wxString& title) override;
    // A document window closes: its open-document records, the panes' marks and its web view go.
    void DocumentFrameClosing(CChildFrameBase* frame) override;
    void SetStatusPaneText(int paneId, const wxString& text) override;
    void TrackDocumentMenu(unsigned menuId, int subMenu, const wxPoint& screen) override;
    bool OpenDroppedFile(const wxString& path) override;
    CChildFrameBase* GetActiveDocumentFrame() const;
    // The view of the active window when it is a rich-text or a text view (FrameDocumentCommands.cpp).
    wxWindow* ActiveEditView() const;
    // Edit and print commands of the menus go to that view.
    void BindDocumentViewCommands();
    std::vector<CHtmlViewsView*> m_webViews;  // in creation order

  private:
    // docking panes, layouts, skins, full screen, tray
    void OnShowPane(wxCommandEvent& event);
    void OnAutoHideAllPanes(wxCommandEvent& event);
    void OnFullScreen(wxCommandEvent& event);
    void OnUpdateFullScreen(wxUpdateUIEvent& event);
    void OnSkin(wxCommandEvent& event);
    void OnTheme(wxCommandEvent& event);
    void OnUpdateTheme(wxUpdateUIEvent& event);
    void OnClassicLayout(wxCommandEvent& event);
    void OnToggleTray(wxCommandEvent& event);
    void OnFrameRightUp(wxMouseEvent& event);
    void OnToolDropDown(wxAuiToolBarEvent& event);
    void PopupSkinMenu();
    void PopupMenuTool(int id, wxObject* source);
    void ApplyCurrentLook();
    void AddToolBarPane(wxAuiToolBar* bar, const vk::ToolBarDef& def);
    void RebuildToolBar(int toolbarId, const std::vector<int>& controls);
    void SetShortcut(int commandId, const wxString& keys);
    void RememberCombos(wxAuiToolBar* bar);
    // frame commands
    void BindFrameCommands();
    void OnCloseWindowsCommand(wxCommandEvent& event);
    void OnHelpContents(wxCommandEvent& event);
    void OnNewUserGuide(wxCommandEvent& event);
    void OnRefreshPage(wxCommandEvent& event);
    void OnSaveActive(wxCommandEvent& event);
    void OnSaveAll(wxCommandEvent& event);
    void OnMoreWindows(wxCommandEvent& event);
    void OnCustomize(wxCommandEvent& event);
    void OnActivateFrame(wxActivateEvent& event);
    void OnWorkspaceTabRightDown(wxAuiNotebookEvent& event);
    void OnWorkspaceTabDClick(wxAuiNotebookEvent& event);
    void SaveFrameView(CChildFrameBase* frame);
    wxWindowRef m_lastFocus;
    void AddRoute(vk::FrameRoute route);
    std::vector<vk::FrameRoute> m_routes;

    bool OnCreateSequence();
    bool CreatePaneWindows();
    void OnCloseWindow(wxCloseEvent& event);
    void OnDropFiles(wxDropFilesEvent& event);
    void OnWorkspacePageClose(wxAuiNotebookEvent& event);

    CWindowTimers m_timers;
    UINT m_nCommandQueueTimer = 0;
    UINT m_nUserKeepAliveTimer = 0;
    UINT m_nLibraryKeepAliveTimer = 0;
    bool m_bExitDone = false;
};
