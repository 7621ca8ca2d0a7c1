// The client's one main window and the hub of the session. Its tabbed document workspace is a
// wxAuiNotebook in the centre of a wxAuiManager; the panes dock around it. The class is split by
// concern across ui/MainFrame<Concern>.cpp; each concern keeps its members in its own block below.
#pragma once
#include <wx/aui/aui.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kb/ClientSocket.h"
#include "kb/DocumentRecords.h"
#include "kb/LibraryItemTable.h"
#include "kb/LibraryServicePackets.h"
#include "kb/SessionTables.h"
#include "platform/core/WinTypes.h"
#include "platform/ui/WindowMessageBridge.h"
#include "platform/ui/WindowTimers.h"
#include "transfer/engine/EngineMessages.h"
#include "ui/DockingPanes.h"
#include "ui/LayoutFile.h"
#include "ui/LibraryViews.h"
#include "ui/StatusBarPanes.h"
#include "ui/TrayIcon.h"
#include "views/DocTemplate.h"

class CClassViewPane;
class CNetResourceViewPane;
class CPropertiesPane;
class CSearchItemView;
class CCurrentPane;
class CBearchStationPane;
class CUrmManagerPane;
class CUserHelpPane;
class CFtpTransView;
class CQueueView;
class CExplorerView;
class CUserResourceMessageView;
class CUserMessageFrame;
class CTransferApi;
class CCommandQueue;
class CHtmlViewsView;
class CViewHelpDlg;
class CUserLoginDlg;
class CKbDispatchTable;
class wxComboBox;
namespace vk {
struct ToolBarDef;
class CCustomizeDlg;
}  // namespace vk

// The main frame's own window messages.
constexpr UINT WM_KB_CREATE_DESCRIPTION = WM_USER + 131;  // 0x483
// 0x485 WM_KB_ENGINE_STATUS: see EngineMessages.h
constexpr UINT WM_KB_CONNECT_FILE_SERVER = WM_USER + 134;  // 0x486
constexpr UINT WM_KB_SERVER_NOTICE = WM_USER + 135;        // 0x487
constexpr UINT WM_KB_OPEN_DOCUMENT = WM_USER + 136;        // 0x488
constexpr UINT WM_KB_HELP_PAGE = WM_USER + 137;            // 0x489
constexpr UINT WM_KB_SELECT_LAST_LIBRARY = WM_USER + 138;  // 0x48A
constexpr UINT WM_KB_UPDATE_CHECK = WM_USER + 139;         // 0x48B
constexpr UINT WM_KB_LOGIN = WM_USER + 140;                // 0x48C
constexpr UINT WM_QUEUE_FILE_CHANGED = 0x8000;             // a viewer thread's changed queue row

// The main frame's three timers.
constexpr UINT TIMER_COMMAND_QUEUE = 1;
constexpr UINT TIMER_USER_KEEPALIVE = 2;
constexpr UINT TIMER_LIBRARY_KEEPALIVE = 3;
constexpr UINT COMMAND_QUEUE_INTERVAL_MS = 1000;
constexpr UINT KEEPALIVE_INTERVAL_MS = 60000;

constexpr const wchar_t* CLIENT_VERSION = L"4.60";

constexpr int ID_LIBRARY_NEW_ROOT_ITEM = 32857;
constexpr int RIGHT_LEVEL_ADD_ROOT_ITEM = 8;  // the library right level that may add root items

// One open document window of the workspace.
struct OpenDocumentRecord {
    wxString name;
    wxString documentId;
    wxString storagePath;
    wxString lockFlag;
    wxString libraryId;
    wxString localFolder;
    CChildFrameBase* frame = nullptr;
};

class CMainFrame : public CMessageWindow<wxFrame>, public CDocumentHost {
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

    // ---- session state and the knowledge-base connections (MainFrameConnection.cpp)
    void OnKbLogin();
    // Connect when not open: true and open on success; a failed connection object is kept.
    bool ConnectUserService();
    bool ConnectKnowledgeService();
    // Clear the busy flag; false when not open, else close and delete the connection object.
    bool CloseUserService();
    bool CloseKnowledgeService();
    // The send rule: whole packet when open (a failure closes and marks lost); when lost, the
    // reconnect question ("重连网络"); false whenever the packet was not sent.
    bool SendToUserService(const void* data, std::size_t size);
    bool SendToKnowledgeService(const void* data, std::size_t size);
    bool SendToUserService(const CKbPacket& packet);
    bool SendToKnowledgeService(const CKbPacket& packet);
    int ConnectAndGreet();               // (re)connects the user service and sends the greeting; 1 or 0
    void ClearSessionTables();           // empties the tables of the previous login
    void OnUserSessionValue();           // a user-service session value has arrived
    void OnLibrarySessionValue();        // a library-service session value has arrived
    bool LoginCurrentLibrary();          // the library login for the current library on a new connection
    void SendUserServiceKeepAlive();     // 0x0000 with the user-service session value, when open
    void SendLibraryServiceKeepAlive();  // the same on the library service
    // The busy guard: true when no library request waits for its answer; refuses otherwise.
    bool CheckRequestAnswered();
    // Credential texts: enciphered with key A into a field, deciphered with key B into a buffer.
    int EncipherToHexText(std::string_view plain, char* field, std::size_t fieldSize) const;
    std::size_t DecipherHexText(const char* hex, std::size_t hexSize, char* out, std::size_t outSize) const;
    std::unique_ptr<CClientSocket> m_pUserSocket;
    std::unique_ptr<CResourceClientSocket> m_pLibrarySocket;
    CViewHelpDlg* m_pNoticeDlg = nullptr;  // the current notice dialog, none when no notice is shown
    int m_nHelpPageChoice = 0;             // the help page message 0x489 opens: 1, 2 or 3
    wxString m_strUserServerAddr = "127.0.0.1";
    int m_nUserServerPort = 0;
    wxString m_strLibraryServerAddr = "127.0.0.1";
    int m_nLibraryServerPort = 0;
    int m_nUserId = -1;
    int m_nLibraryId = -1;
    int m_nLibraryRight = -1;
    int m_nLoginResult = -1;
    wxString m_strDisplayName, m_strPassword, m_strUserName, m_strStatusText, m_strAppTitle;
    int m_bLoggedIn = 0;
    int m_bUserServiceOpen = 0, m_bLibraryServiceOpen = 0;
    int m_bUserServiceLost = 1, m_bLibraryServiceLost = 1;
    int m_bBusy = 0;
    int m_nRefusals = 0;
    DWORD m_dwUserSession = 0, m_dwLibrarySession = 0;

    // ---- user-service session, login dialogs and session lists (MainFrameLogin.cpp,
    // MainFrameSession.cpp, MainFrameSessionLinks.cpp)
    bool SendLogin(const wxString& userName, const wxString& password);
    bool RequestSessionLists();
    void SetWelcomeTitle(const wxString& unitName);
    bool ChangePassword(const wxString& newPassword);  // true when the change was sent
    void PostServerNotice();
    void OnKbServerNotice();
    void OnKbHelpPage();
    void StartLoginErrorThread();
    void OnLoginError(int resultCode);
    static UINT LoginErrorMessageId();  // posted by the login-error thread
    void OnChangePasswordCommand();
    static constexpr int ID_LIBRARY_LOGIN = 32867;    // "登陆远程知识库": the login dialog
    static constexpr int ID_CHANGE_PASSWORD = 33001;  // the password-change dialog
    void BindSessionCommands();                       // the two commands above, wherever their menu items are
    void CompleteUserList();
    int FindDepartmentIdByName(const wxString& name) const;
    int FindUserIdByName(int departmentId, const wxString& name) const;
    int FindUserDepartmentId(int userId) const;
    wxString FindUserName(int userId) const;
    wxString FindDepartmentName(int departmentId) const;
    bool FindCachedUserName(int userId, wxString& name) const;
    bool IsCurrentLibraryAdministrator() const;
    bool RequestDeleteMessage(std::uint32_t messageId);
    bool RequestClearMessages(int userId);
    bool RequestOpenDocument(std::uint32_t documentId, std::uint8_t flag);
    void InstallUserServiceHandlers(CKbDispatchTable& table);
    CSessionTables m_tables;
    CUserLoginDlg* m_pLoginDlg = nullptr;  // the open login dialog
    wxString m_strNoticeCaption, m_strNoticeText;
    bool m_bUserListCompleted = false;  // the completion step of this login has run

  private:
    void SetNotice(const wxString& caption, const wxString& text);
    bool SendUserRequestWithId(std::uint16_t code, std::uint32_t id);
    bool SendDepartmentIds(const std::vector<int>& ids);
    void OnUserLoginResult(const std::uint8_t* p, size_t n);
    void OnUserVersionNotice(const std::uint8_t* p, size_t n);
    void OnUserSystemSuspended(const std::uint8_t* p, size_t n);
    void OnUserKickedOut(const std::uint8_t* p, size_t n);
    void OnUserServerNotice(const std::uint8_t* p, size_t n);
    void OnUserLibraries(const std::uint8_t* p, size_t n);
    void OnUserDepartments(const std::uint8_t* p, size_t n);
    void OnUserUsers(const std::uint8_t* p, size_t n);
    void OnUserUserName(const std::uint8_t* p, size_t n);
    void OnUserItemRights(const std::uint8_t* p, size_t n);
    void OnUserDeptListA(const std::uint8_t* p, size_t n);
    void OnUserDeptListB(const std::uint8_t* p, size_t n);
    void OnUserAdminLibraries(const std::uint8_t* p, size_t n);
    void OnUserRightLevel(const std::uint8_t* p, size_t n);
    void OnUserOnlineUsers(const std::uint8_t* p, size_t n);
    void OnUserOnlineChanges(const std::uint8_t* p, size_t n);
    void OnUserMessageHead(const std::uint8_t* p, size_t n);
    void OnUserMessageContent(const std::uint8_t* p, size_t n);
    void OnUserMessageAttachments(const std::uint8_t* p, size_t n);
    void OnUserMessageBatch(const std::uint8_t* p, size_t n);
    void OnUserMessageBatchContent(const std::uint8_t* p, size_t n);
    void OnUserMessageBatchAttachments(const std::uint8_t* p, size_t n);
    // Where the session hands on to windows and sessions built elsewhere (MainFrameSessionLinks.cpp).
    void ShowLoginStatus(const wxString& text, int width = 0);
    void ShowUserMessagePane();
    void ClearSessionPanes();
    void FillRecipientTree(const std::vector<int>& departments);
    void ApplyOnlineUsers();
    void OnUserNameReply(const UserNameRecord& user, int queryKind);
    void AddReceivedMessage(const UserMessageRow& row, bool popup);
    void UpdateReaderContent(std::uint32_t senderUserId, std::uint32_t messageId,
                             const std::wstring& content);
    void RefreshReaderAttachments();

  public:
    // ---- library-service session, item table and documents (MainFrameLibrary.cpp,
    // MainFrameItems.cpp, MainFrameDocuments.cpp, MainFrameLibraryLinks.cpp)
    void InstallLibraryServiceHandlers(CKbDispatchTable& table);
    void FillLibraryCombo();
    void OnKbSelectLastLibrary();
    void SwitchLibrary();  // opens the library of the combo's selected entry
    void OpenLibrary(int libraryId);
    void ConfirmLibraryLogin();
    void OnLibraryLoginAccepted();
    bool RequestItemTree();    // 0x1000 with the flag of the library right level
    void ForwardItemRights();  // the item-rights table to the library service
    wxString GetLibraryName(int libraryId) const;
    const LibraryRecord* FindLibraryRecord(int libraryId) const;
    // Items.
    void OnItemTreeComplete();  // the last item packet has arrived
    void BuildLibraryTree();    // rights, order, tree and the last-used item
    void FillLibraryTree();
    void CollectChildItems(std::vector<LibraryItemRecord>& out, const wxString& parent) const;
    int GetItemRight(const wxString& code) const;
    void GetItemSortKey(const wxString& code, std::uint32_t& key) const;
    bool RequestAddItem(const wxString& provisionalCode, const wxString& name);
    bool RequestDeleteItem(const wxString& code);
    bool RequestRenameItem(const wxString& code, const wxString& name);
    bool RequestSetItemSortKey(const wxString& code, std::uint32_t sortKey);
    bool RequestMoveItem(const wxString& code, const wxString& newParent);
    void AddLibraryItem(const LibraryItemRecord& item, const wxString& parentCode);
    void RemoveLibraryItem(const wxString& code);
    void MoveLibraryItem(const wxString& oldCode, const wxString& newCode, const wxString& newParent,
                         std::uint32_t sortKey);
    wxString FormatItemPath(const wxString& code) const;
    // Documents. The current document's id, -1 when there is none.
    int CurrentDocumentId() const;
    bool IsMaintenanceInProgress() const;
    void EndCurrentMaintenance();
    // The listing requesters clear the busy flag again when their request cannot go out.
    bool RequestItemDocuments(const wxString& code);
    bool RequestDocumentPage();
    bool RequestSetDescription(std::uint32_t documentId, const wxString& file, std::uint8_t code1,
                               std::uint8_t code2);
    bool RequestSetDocumentState(std::uint32_t documentId, std::uint8_t code1, std::uint8_t code2);
    bool SendMaintenanceRequest(std::uint32_t documentId, std::uint8_t mode);
    bool SendEndMaintenanceRequest(std::uint32_t documentId);
    bool RequestLockDocument(std::uint32_t documentId, std::uint8_t lock);
    void OnDocumentAccessReply(std::uint32_t documentId, std::uint8_t kind, std::uint8_t value);
    void AddSearchResultLine(std::uint32_t documentId, const wxString& name, bool firstList);
    void ShowDocumentProperties(const DocumentRecord& record);
    DocumentRecord MakeDocumentRecord(const libraryservice::DocumentInfoReply& info) const;
    // Where documents hand on to the document logic built elsewhere (MainFrameLibraryLinks.cpp).
    void SetRemoteBaseFolder();
    bool ListRemoteFolder(int pendingCode);
    void ClearDocumentLists();
    void RestoreCommandStates();

    std::unique_ptr<CLibraryViews> m_pLibraryViews = std::make_unique<CLibraryViews>();
    CLibraryItemTable m_libraryItems;
    libraryservice::FileServerAccount m_fileServerAccount;  // the password never leaves memory
    int m_nLibraryRecordValue = 0;
    int m_nItemTreeCompletions = 0;  // runs of the file-server connection step
    wxString m_strLocalLibraryRoot;
    // The document list's query and paging.
    libraryservice::DocumentQuery m_documentQuery;
    std::uint32_t m_nRequestedPage = 1;
    int m_nPageCount = 0, m_nCurrentPage = 0;
    int m_bPreviousPage = 0, m_bNextPage = 0;
    int m_nDocumentQuery = 0;
    wxString m_strCurrentItemCode;
    DocumentRecord m_currentDocument;
    DocumentRecord m_requestedDocument;
    int m_nKeywordDocumentId = -1;
    std::vector<std::wstring> m_keywordGathering;
    // The local file browser's begin- and end-maintenance commands.
    int m_bBeginMaintenanceEnabled = 0, m_bEndMaintenanceEnabled = 0;

  private:
    bool LoginLibrary(int libraryId);
    bool SendLibraryRequest(const CKbPacket& packet);  // with the message of a failed send
    void OnLibraryAccepted(const std::uint8_t* p, size_t n);
    void OnFileServerAccount(const std::uint8_t* p, size_t n);
    void OnLibraryItems(const std::uint8_t* p, size_t n);
    void OnLibraryItem(const std::uint8_t* p, size_t n);
    void OnItemDeleted(const std::uint8_t* p, size_t n);
    void OnItemMoved(const std::uint8_t* p, size_t n);
    void OnPageCount(const std::uint8_t* p, size_t n);
    void OnDocumentRows(const std::uint8_t* p, size_t n);
    void OnSearchResult(const std::uint8_t* p, size_t n);
    void OnDocumentCreated(const std::uint8_t* p, size_t n);
    void OnDocumentKeywords(const std::uint8_t* p, size_t n);
    void OnDocumentInfo(const std::uint8_t* p, size_t n);
    void OnDocumentModified(const std::uint8_t* p, size_t n);
    void OnDocumentAccess(const std::uint8_t* p, size_t n);
    void OnDocumentMaintained(const std::uint8_t* p, size_t n);
    void OnDocumentGone(const std::uint8_t* p, size_t n);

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
    void ApplyCustomization(const vk::CCustomizeDlg& dlg);  // the shortcuts and options it changed
    void HookWorkspaceTabs();  // binds the tab strips' clicks to OnWorkspaceNotify
    // Tracks a pop-up menu and answers the chosen command (wxID_NONE for none); tests set the tracker.
    int TrackPopupMenu(wxMenu& menu, const wxPoint& clientPoint);
    std::function<int(wxMenu& menu, const wxPoint& clientPoint)> m_trackPopupMenu;
    int m_nSearchDocumentId = -1;  // chosen in the search results
    int m_nFocusPaneAfterOpen = 0;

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
    CHtmlViewsView* NavigateTo(const wxString& url);  // in a new web page window
    wxWindow* GetDocumentParent() override;
    void AddDocumentFrame(CChildFrameBase* frame, const wxString& title) override;
    void RemoveDocumentFrame(CChildFrameBase* frame) override;
    void ActivateDocumentFrame(CChildFrameBase* frame) override;
    void SetDocumentFrameTitle(CChildFrameBase* frame, const wxString& title) override;
    // A document window closes: its open-document records, the panes' marks and its web view go.
    void DocumentFrameClosing(CChildFrameBase* frame) override;
    CChildFrameBase* GetActiveDocumentFrame() const;
    std::recursive_mutex m_openDocumentsMutex;
    std::vector<OpenDocumentRecord> m_openDocuments;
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
    void OnSiteCommand(wxCommandEvent& event);
    void OnUpdateSiteCommand(wxUpdateUIEvent& event);
    void OnSearchCommand(wxCommandEvent& event);
    void OnMoreWindows(wxCommandEvent& event);
    void OnCustomize(wxCommandEvent& event);
    void OnActivateFrame(wxActivateEvent& event);
    void OnWorkspaceTabRightDown(wxAuiNotebookEvent& event);
    void OnWorkspaceTabDClick(wxAuiNotebookEvent& event);
    void SaveFrameView(CChildFrameBase* frame);
    wxWindowRef m_lastFocus;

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
    // Connections closed from inside their own read notification, deleted after it.
    void RetireSocket(std::unique_ptr<CKbSocket> socket);
    std::vector<std::unique_ptr<CKbSocket>> m_retiredSockets;
};
