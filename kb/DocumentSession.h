// Opening documents: the local cache of a document's folder, its freshness stamp, the pending
// operation that runs when the listing of the document's remote folder arrives and when the
// transfer queue has drained, the open-document table, description files and description pages.
// Headless: the windows (rich-text frames, the description web view, the page box, the panes'
// open marks) are reached through CDocumentViews.
#pragma once
#include <string>
#include <vector>

#include "kb/DocumentRecords.h"
#include "kb/KbSessionContext.h"
#include "transfer/engine/DirectoryListing.h"

class CFileServerSession;
class CLibrarySession;

enum KbPendingCode {
    KB_PENDING_NONE = 0,
    KB_PENDING_FETCH = 1,
    KB_PENDING_UPLOAD_NEW = 2,
    KB_PENDING_UPLOAD_DESCRIPTION = 3,
    KB_PENDING_REPLACE_DESCRIPTION = 4,
    KB_PENDING_COMPARE_DOWNLOAD = 5,
    KB_PENDING_SHOW_PAGE = 7,
    KB_PENDING_RECHECK_PAGES = 10,
    KB_PENDING_REFRESH_PAGES = 11,
    KB_PENDING_DELETE_DOCUMENT = 12,
    KB_PENDING_RELIST = 13,
    KB_PENDING_RECHECK_DOCUMENT = 15,
};

// One open document window; frame is the window's handle as the views know it.
struct OpenDocumentRecord {
    std::wstring name;
    std::wstring documentId;
    std::wstring storagePath;
    std::wstring lockFlag;
    std::wstring libraryId;
    std::wstring localFolder;
    const void* frame = nullptr;
};

// What the document logic asks of the windows; the defaults record what they were asked, so a
// headless owner (a test) can read it back.
class CDocumentViews {
  public:
    virtual ~CDocumentViews() = default;
    // A rich-text window for the file; its frame, or null when the template made none.
    virtual const void* OpenRichTextWindow(const std::wstring& path, const std::wstring& title);
    // The description web view: the remembered window, or a new one; null when none can be made.
    virtual const void* DescriptionWindow();
    virtual void NavigateDescription(const std::wstring& path, const std::wstring& title) {
        descriptionPath = path, descriptionTitle = title;
    }
    virtual bool IsPagesWindow(const void* frame) const { return frame && frame == descriptionFrame; }
    virtual void ActivateWindow(const void* frame) { activated.push_back(frame); }
    virtual const void* ActiveWindow() const { return lastOpened; }
    virtual void SetAddressText(const std::wstring& text) { addressText = text; }
    virtual void SetWindowTitle(const std::wstring& documentName) { windowTitle = documentName; }
    // The page box of the description pages: its list and its edit text.
    virtual void SetPageList(const std::vector<std::wstring>& pages, int selection) {
        pageList = pages, pageSelection = selection;
    }
    virtual void SetPageBoxText(const std::wstring& text) { pageBoxText = text; }
    // The local file browser.
    virtual void ShowLocalFolder(const std::wstring& folder) { localFolder = folder; }
    virtual void RefreshLocalBrowser() { ++localRefreshes; }
    // The panes' marks of an open document and the current-documents pane.
    virtual void MarkDocumentOpen(const DocumentRecord& record, bool open);
    virtual void AddCurrentDocument(const DocumentRecord& record) { currentDocuments.push_back(record); }
    virtual void RemoveCurrentDocument(const std::wstring& libraryId, const std::wstring& documentId);
    virtual void FocusRememberedPane() {}
    // The active web view saves its page into the folder; false when there is none or it failed.
    virtual bool SaveActiveWebPage(const std::wstring& folder) {
        savedPageFolder = folder;
        return false;
    }
    // The command flags of the document list and the local file browser.
    virtual void ClearCommandStates() { commandsCleared = true; }

    virtual void RestoreCommandStates() { commandsCleared = false; }

    const void* lastOpened = nullptr;
    const void* descriptionFrame = nullptr;
    std::vector<std::wstring> openedFiles;
    std::vector<const void*> activated;
    std::wstring descriptionPath, descriptionTitle, addressText, windowTitle, pageBoxText, localFolder,
        savedPageFolder;
    std::vector<std::wstring> pageList;
    int pageSelection = -1;
    int localRefreshes = 0;
    std::vector<std::pair<std::wstring, bool>> openMarks;  // (document id, open)
    std::vector<DocumentRecord> currentDocuments;
    bool commandsCleared = false;

  private:
    int m_nextFrame = 0;
    char m_frames[64] = {};
};

// The folder stamp "fileconfig.xcng": the newest remote time, then "|", then (read only by us) the
// count and total size of the folder's files.
struct FolderStamp {
    std::wstring time;  // 16 characters, "2008-03-05 14:07"; empty when none
    long long fileCount = -1;
    long long totalSize = -1;
};

class CDocumentSession {
  public:
    CDocumentSession(KbSessionContext& context, CLibrarySession& library, CFileServerSession& fileServer);

    void SetViews(CDocumentViews* views) { m_pViews = views ? views : &m_noViews; }
    CDocumentViews& Views() const { return *m_pViews; }

    // WM_KB_OPEN_DOCUMENT and WM_KB_CREATE_DESCRIPTION; false for other messages.
    bool OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    // ---- opening. Every pane opens through here: the access request 0x2204 in mode 0.
    bool RequestOpen(const DocumentRecord& record);
    void OnKbOpenDocument();
    bool OpenResourceDocument(DocumentRecord record, bool descriptionChanged);
    bool ListRemoteFolder(int pendingCode);
    // The listing step, for every listing of the main engine.
    void RunListingStep(const DirectoryListing& listing);

    // ---- completion, as the transfer queue runs it when it has drained. succeeded: every row
    // ended well (a cut or refused transfer leaves no fresh stamp).
    void OnTransferQueueDrained(bool succeeded);
    void OpenFetchedDocument();
    void ShowDescriptionPage();
    void RefreshLocalBrowser();
    void RestoreCommandStates();
    void ClearDocumentLists();
    // A transfer the queue refused: the pending operation ends with a message.
    void OnTransferRefused(const std::wstring& name);
    // Writes the stamp computed from the last listing.
    bool SaveFolderTimestamp();

    // ---- description files and pages
    int OnKbCreateDescription(WPARAM flag);
    void LoadPageList(const DirectoryListing* listing);
    void OnFirstPage();
    void OnPreviousPage();
    void OnNextPage();
    void OnPageBoxSelect(const std::wstring& text);
    bool CanFirstPage() const { return !m_pages.empty(); }
    bool CanPreviousPage() const { return m_bPreviousPage; }
    bool CanNextPage() const { return m_bNextPage; }
    void ShowEmptyDescription(const std::wstring& title);
    // "../" up from the folder the remote list shows, then down to the document's folder.
    static std::wstring RelativeRemotePath(const std::wstring& from, const std::wstring& to);
    static void SplitRemotePath(const std::wstring& path, std::vector<std::wstring>& out);

    // ---- the open-document table
    void RegisterOpenDocument(const void* frame);
    // A frame is destroyed: its entries leave the table, the panes' marks go.
    void OnFrameDestroyed(const void* frame);
    // Every window has closed: all entries leave, the panes' marks go.
    void CloseAllDocuments();
    const std::vector<OpenDocumentRecord>& OpenDocuments() const { return m_openDocuments; }
    std::vector<OpenDocumentRecord>& OpenDocumentTable() { return m_openDocuments; }

    // ---- paths (empty when a server's piece is refused)
    std::wstring LocalDocumentFolder() const;  // with a trailing "/"
    std::wstring DescriptionFilePath() const;
    std::wstring RemoteDocumentFolder() const;  // "/" separators, trailing "/"
    static std::wstring NewestListingTime(const DirectoryListing* listing);
    static FolderStamp ReadFolderStamp(const std::wstring& folder);
    static bool WriteFolderStamp(const std::wstring& folder, const FolderStamp& stamp);
    static bool IsDescriptionPage(const std::wstring& name);
    // The size of a cached file; -1 when it is missing or is not a plain file (a link is never
    // followed: the cache holds only what the downloads wrote).
    static long long CachedFileSize(const std::wstring& path);
    static bool IsCachedFile(const std::wstring& path) { return CachedFileSize(path) >= 0; }
    // The temporary name a download into the cache is written under until the queue has drained.
    static std::wstring PartName(const std::wstring& name) { return name + L".part"; }

    const std::vector<std::wstring>& Pages() const { return m_pages; }
    int CurrentPage() const { return m_nCurrentPage; }
    int NewDocumentFlag() const { return m_nNewDocument; }
    std::wstring m_strLastRefusal;  // the last status text of a refused path
    int m_nListingSteps = 0;        // listing steps run for a requested code

  private:
    bool GuardPaths(const DocumentRecord& record);
    void Refuse(const std::wstring& what);
    bool FreshnessCheck(const DirectoryListing& listing);
    bool ClearLocalFolder();
    void DocumentFileCheck(const DirectoryListing& listing);
    void UploadDescription(const DirectoryListing& listing);
    void FetchCurrentPage();
    void SetPages(std::vector<std::wstring> pages);  // the page list, sorted, and its flags
    void ShowPage();
    void FinishStep();
    bool DeleteRemoteEntries(const DirectoryListing& listing);
    bool QueueDownload(const std::wstring& name, const DirectoryListing& listing);
    bool QueueUpload(const std::wstring& name, const DirectoryListing& listing);
    void MarkOpen();
    const DirectoryListing* CurrentListing() const;

    KbSessionContext& m_context;
    CLibrarySession& m_library;
    CFileServerSession& m_fileServer;
    CDocumentViews m_noViews;
    CDocumentViews* m_pViews = &m_noViews;

    std::vector<OpenDocumentRecord> m_openDocuments;
    std::vector<std::wstring> m_pages;
    int m_nCurrentPage = -1;
    int m_bPreviousPage = 0, m_bNextPage = 0;
    int m_nNewDocument = 0;
    const void* m_pDescriptionWindow = nullptr;
    // The stamp the last listing step computed, written once the queue drains well.
    std::wstring m_strStampFolder;
    FolderStamp m_pendingStamp;
    bool m_bStampPending = false;
    // Downloads of the pending operation under their temporary names: (temporary, final) paths.
    std::vector<std::pair<std::wstring, std::wstring>> m_partFiles;
    bool CommitPartFiles(bool succeeded);
    // A deleted document's remote folder being emptied; its record goes when a listing shows it empty.
    std::wstring m_strDeletingFolder;
};
