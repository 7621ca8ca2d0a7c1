// The local file browser pane: a toolbar over a folder tree and the list of the chosen folder. It
// normally shows the local cache folder of the document the user works on; from its toolbar the
// user moves up, refreshes, pastes files copied elsewhere, opens the folder outside, changes the
// list's view, fetches the current document's missing files, uploads chosen files into the
// document's remote folder, and starts and ends the document's maintenance. Its folder is the
// target of downloads; its four enable flags gate the document commands. The folder is handed to
// whoever needs it; nothing is written into other programs' settings.
#pragma once
#include <wx/defs.h>
#include <wx/dirctrl.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/splitter.h>
#include <wx/toolbar.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class wxStaticText;

// What the browser needs of the main window (session and panes).
class IExplorerHost {
  public:
    virtual ~IExplorerHost() = default;
    // The busy guard; it explains itself when it refuses.
    virtual bool CanStartOperation() = 0;
    virtual void ClearDocumentLists() = 0;
    virtual bool ListRemoteFolder(int pendingCode) = 0;
    // The local root folder of the current library.
    virtual std::wstring LocalLibraryRoot() const = 0;
    virtual int CurrentDocumentId() const = 0;
    virtual int CurrentLibraryId() const = 0;
    virtual int UserId() const = 0;
    virtual int GetItemRight(const std::wstring& itemCode) const = 0;
    // The current document is locked to its owner.
    virtual bool DocumentLocked() const = 0;
    virtual bool SendMaintenanceRequest(int documentId) = 0;
    virtual bool SendEndMaintenanceRequest(int documentId) = 0;
    // The begin- and end-maintenance flags changed (the session keeps whether a maintenance runs).
    virtual void MaintenanceStateChanged(bool beginEnabled, bool endEnabled) = 0;
    // Uploads into the folder the remote file list shows.
    virtual void UploadLocalFolder(const std::wstring& folder, const std::wstring& relativeFolder,
                                   bool immediate) = 0;
    virtual void UploadFile(const std::wstring& name, const std::wstring& sourceFolder, bool immediate) = 0;
    virtual void StartTransferQueue(int mode) = 0;
    // The browser's folder became this (empty: it could not show the one asked for).
    virtual void LocalFolderChanged(const std::wstring& folder) = 0;
    // A file of the list is opened with its program.
    virtual void OpenWithProgram(const std::wstring& path) = 0;
};

class CShellListCtrl : public wxListCtrl {
  public:
    CShellListCtrl() = default;
};

class CExplorerView : public wxPanel {
  public:
    enum : int {
        ID_EXPLORER_UP = 187,
        ID_EXPLORER_REFRESH = 136,
        ID_EXPLORER_PASTE = 191,
        ID_EXPLORER_OPEN_FOLDER = 196,
        ID_EXPLORER_VIEWS = 194,
        ID_EXPLORER_COMPARE_DOWNLOAD = 259,
        ID_EXPLORER_UPLOAD = 261,
        ID_EXPLORER_MAINTAIN = 263,
        ID_EXPLORER_FINISH_MAINTAIN = 264,
        ID_VIEW_LARGE_ICONS = 59409,
        ID_VIEW_SMALL_ICONS = 59408,
        ID_VIEW_LIST = 59410,
        ID_VIEW_DETAILS = 59411,
    };
    // The document commands' flags, in the order of m_flags.
    enum Flag : int { FLAG_COMPARE = 0, FLAG_UPLOAD = 1, FLAG_MAINTAIN = 2, FLAG_FINISH = 3, kFlags = 4 };

    CExplorerView() = default;
    ~CExplorerView() override;
    bool CreatePane(wxWindow* parent);
    void SetHost(IExplorerHost* host) { m_pHost = host; }

    // Shows the folder in the tree (and its content in the list); false when the tree cannot.
    bool SetLocalFolder(const std::wstring& folder);
    // The folder selected in the tree, else the current folder.
    std::wstring GetLocalFolder() const;
    std::wstring CurrentFolder() const { return m_strCurrentFolder; }

    // Dragging remote rows over the list: marks the line under the point; false over no line.
    bool DragOverFileList(bool dragFlag, wxWindow* source, const wxPoint& screenPoint);
    void ClearDropHighlight(bool hideImage);
    int DropHighlightLine() const { return m_nDropLine; }

    void DisableItemButtons();
    void RestoreItemButtons();
    // Sets a flag and its saved copy.
    void SetFlag(Flag flag, bool on);
    bool FlagOn(Flag flag) const { return m_flags[flag] != 0; }
    bool SavedFlagOn(Flag flag) const { return m_saved[flag] != 0; }
    // The server's answer to the maintenance request: only a grant enables the upload.
    void MaintenanceAnswered(bool granted);
    bool MaintenanceRequested() const { return m_bMaintenanceRequested; }

    // Appends the clipboard's files to names; true when at least one was appended.
    bool ReadClipboardFiles(std::vector<std::wstring>& names) const;
    // Copies files into a folder on a worker thread; questions about existing files are asked on the
    // GUI thread. Answers how many copies are running.
    void CopyPastedFiles(const std::wstring& target, const std::vector<std::wstring>& names);
    int RunningCopies() const { return m_runningCopies->load(); }

    // Toolbar and menu commands by id.
    void OnCommand(int id);
    bool IsCommandEnabled(int id) const;
    int ListStyleId() const { return m_nStyleId; }

    CShellListCtrl* GetFileList() const { return m_pList; }
    wxGenericDirCtrl* GetTree() const { return m_pTree; }
    wxToolBar* GetToolBar() const { return m_pToolBar; }
    // The names of the list's selected lines, in list order.
    std::vector<std::wstring> SelectedNames() const;
    // Fills the list with the folder's entries (folders first).
    void FillList(const std::wstring& folder);

    // The document this browser belongs to (set by the main window).
    int m_nDocumentOwnerId = -1;
    std::wstring m_strDocumentItemCode;
    std::wstring m_strDocumentLibraryId = L"0";

  private:
    void OnTool(wxCommandEvent& event);
    void OnViewsDropDown(wxCommandEvent& event);
    void OnTreeSelection(wxTreeEvent& event);
    void OnListActivated(wxListEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);
    void SetListStyle(int id);
    void GoUp();
    void OnCompareDownload();
    void OnUpload();
    void OnMaintain();
    void OnFinishMaintain();
    void UpdateButtons();
    void NotifyMaintenance();

    IExplorerHost* m_pHost = nullptr;
    int m_flags[kFlags] = {0, 0, 0, 0};
    int m_saved[kFlags] = {0, 0, 0, 0};
    bool m_bMaintenanceRequested = false;
    wxToolBar* m_pToolBar = nullptr;
    wxSplitterWindow* m_pSplitter = nullptr;
    wxGenericDirCtrl* m_pTree = nullptr;
    CShellListCtrl* m_pList = nullptr;
    wxStaticText* m_pCaption = nullptr;
    std::wstring m_strCurrentFolder;
    std::wstring m_strListFolder;
    int m_nDropLine = -1;
    int m_nStyleId = ID_VIEW_LIST;
    std::wstring m_strPasteTarget;
    std::vector<std::wstring> m_pastedNames;
    std::shared_ptr<std::atomic<int>> m_runningCopies = std::make_shared<std::atomic<int>>(0);
};
