// CFtpListCtrl: the remote file list, the right pane of the remote file window. A virtual report list
// of the one listing it holds, preceded by a ".." row; its folder is the current remote folder. It
// changes folders by asking the command queue for listings, and walks whole folder trees (download
// and delete batches) listing by listing.
#pragma once
#include <wx/listctrl.h>
#include <wx/timer.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "transfer/engine/DirectoryListing.h"
#include "transfer/queue/CommandQueue.h"
#include "transfer/ui/RemoteListModel.h"
#include "transfer/ui/RemoteListSeams.h"

class wxStaticText;

// A remote folder given as its parent's path and its name (empty: the parent folder itself).
struct RemoteSubfolder {
    CServerPath path;
    std::wstring name;
};

// An entry to download, as the main window names it.
struct RemoteEntryRef {
    int folder = 0;
    std::wstring name;
};

class CFtpListCtrl : public wxListCtrl, public CCommandQueueListLink {
  public:
    // Context-menu commands.
    enum : int {
        ID_FTP_DOWNLOAD = 4502,
        ID_FTP_ADD_TO_QUEUE = 4498,
        ID_FTP_UPLOAD_CLIPBOARD = 32981,
        ID_FTP_OPEN_FOLDER = 4504,
        ID_FTP_MAKE_DIR = 4500,
        ID_FTP_DELETE = 4501,
        ID_FTP_RENAME = 4505,
        ID_FTP_REFRESH = 32941,
        ID_STYLE_LARGE_ICONS = 32982,
        ID_STYLE_SMALL_ICONS = 32983,
        ID_STYLE_LIST = 32984,
        ID_STYLE_DETAILS = 32985,
    };
    enum BatchKind : int { BATCH_NONE = 0, BATCH_DOWNLOAD = 1, BATCH_DELETE = 2 };

    CFtpListCtrl() = default;
    ~CFtpListCtrl() override;
    bool CreateList(wxWindow* parent, CCommandQueue* queue, IRemoteListHost* host);
    void SetNeighbours(CCommandQueue* queue, IRemoteListHost* host);

    // Shows a listing (null: empties the list, drops the requests and ends a batch).
    void SetListing(std::unique_ptr<DirectoryListing> listing);
    const DirectoryListing* GetListing() const { return m_model.Listing(); }
    CServerPath GetCurrentPath() const { return m_model.GetCurrentPath(); }
    bool HasUnsureEntries() const override { return m_model.HasUnsureEntries(); }
    bool FillTransferInfo(TransferFileRecord& transfer) const { return m_model.FillTransferInfo(transfer); }

    // Lists a sub-folder of folder, its parent (".."), or the folder itself (empty name).
    bool ChangeDir(const CServerPath& folder, const std::wstring& name, bool force, int mode);
    // The command queue's end of a listing command, succeeded or not.
    void ListFinished(bool success, const CServerPath& folder, const std::wstring& name) override;
    // The command queue's end of a delete or folder removal: once all the list asked for have ended,
    // those the server refused are reported.
    void RemovalFinished(int commandId, const std::wstring& name, const CServerPath& folder,
                         int result) override;

    void SortList(int column, int direction);
    void SetListStyle(int style);
    int GetListStyleChoice() const { return m_nStyleChoice; }
    static wxString GetType(const wxString& name, bool folder);

    // Operations the main window calls for documents.
    bool DownloadEntries(std::vector<RemoteEntryRef> entries);
    bool DownloadFile(const std::wstring& name);
    void DeleteAllEntries();
    bool MakeDirectory(const std::wstring& name);
    void UploadLocalFolder(const std::wstring& folder, const std::wstring& relativeFolder, bool immediate);

    // Dragging rows (the main window's drag calls these).
    bool DragOverList(bool hideImage, wxWindow* source, const wxPoint& screenPoint);
    void ClearDropHighlight(bool hideImage);
    std::wstring GetDropTargetPath() const;
    void DropDraggedEntries(int kind, const wxPoint& screenPoint);

    // Context-menu commands by id, as the menu sends them.
    void OnCommand(int id);
    void UploadFiles(const std::vector<std::wstring>& paths);
    // Lists the shown folder again ("刷新").
    void RefreshFolder();

    // State that tests and the main window read.
    bool IsIdle() const;
    int BatchKind() const { return m_nBatchKind; }
    size_t PendingRequests() const { return m_pendingRequests.size(); }
    std::vector<int> SelectedRows() const;
    int DropTargetRow() const { return m_nDropTarget; }
    wxStaticText* EmptyText() const { return m_pEmptyText; }
    // Remote names a batch refused to make local files or folders of, since the last batch start.
    const std::vector<std::wstring>& RefusedNames() const { return m_refusedNames; }
    // Enabled state of each context-menu command for the present selection.
    std::map<int, bool> MenuStates() const;

  protected:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;
    wxListItemAttr* OnGetItemAttr(long item) const override;

  private:
    void OnKeyDown(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnActivated(wxListEvent& event);
    void OnColumnClick(wxListEvent& event);
    void OnBeginLabelEdit(wxListEvent& event);
    void OnEndLabelEdit(wxListEvent& event);
    void OnBeginDrag(wxListEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnSize(wxSizeEvent& event);

    bool NeedsIdle() const;
    void Beep() const;
    void ClearSelection();
    void SelectRow(int row, bool select = true);
    bool IsRowSelected(int row) const;
    void PlaceEmptyText();
    int ImageOf(int row) const;
    int RowAt(const wxPoint& screenPoint) const;

    void DownloadSelection(bool immediate);
    void DeleteSelection();
    void StartRename();
    void MakeDirCommand();
    void OpenFirstSelected();
    void EnterKey();
    void QueueDownload(const std::wstring& name, const std::wstring& relativeFolder,
                       const std::wstring& localFolder, const CServerPath& remoteFolder, bool immediate);
    void QueueUpload(const std::wstring& localFile, const CServerPath& remoteFolder, bool immediate);
    void AddWaitingFolder(const CServerPath& path, const std::wstring& name, bool front = false);

    // The folder-tree walk.
    void StartBatch(int kind);
    void VisitNextFolder();
    void FinishBatch();
    void TakeBatchListing();
    std::wstring RelativeFolderOf(const CServerPath& path) const;
    bool MakeLocalFolders(const std::wstring& relativeFolder);
    bool RemoteNameUsable(const std::wstring& name);
    void EndBatchState();
    void QueueDelete(bool folder, const std::wstring& name, const CServerPath& path);
    void ReportRefusedDeletes();

    CCommandQueue* m_pQueue = nullptr;
    IRemoteListHost* m_pHost = nullptr;
    CRemoteListModel m_model;
    int m_nStyle = 0;
    int m_nStyleChoice = 0;
    std::list<RemoteSubfolder> m_pendingRequests;
    std::list<std::wstring> m_deleteNames;
    std::list<CServerPath> m_deleteFolders;
    std::vector<CServerPath> m_visitedFolders;
    std::list<RemoteSubfolder> m_waitingFolders;
    int m_nBatchKind = BATCH_NONE;
    // A batch listing the engine answered from its cache: its listing arrives after the command's end.
    std::unique_ptr<CServerPath> m_pAwaitedListing;
    bool m_bBatchImmediate = false;
    int m_nDropTarget = -1;
    std::vector<std::wstring> m_refusedNames;
    struct Removal {
        int command;
        std::wstring name;
        CServerPath folder;
    };
    std::list<Removal> m_outstandingRemovals;  // deletes and removals the list asked for, not yet ended
    std::vector<std::wstring> m_refusedRemovals;
    wxStaticText* m_pEmptyText = nullptr;
    mutable std::map<wxString, int> m_imageOfKey;
    mutable wxListItemAttr m_dropAttr;
    wxString m_findPrefix;
    wxLongLong m_lastFindKey = 0;
};
