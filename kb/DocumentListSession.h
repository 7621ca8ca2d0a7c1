// The documents pane without its window: the rows of the document list with their images and
// command flags, every list command (open, descriptions, dock, cut, delete, attach, approve,
// restore, lock), the filters of the listing, paging and the filter summary. CMinuItemList and
// CClassViewPane show it and hand it what the user does; the library session fills it through
// CLibraryViews. What lies beyond the list and the session is reached through CDocumentListHost.
#pragma once
#include <optional>
#include <string>

#include "kb/DocumentList.h"
#include "kb/DocumentRecords.h"
#include "kb/SessionViews.h"

class CLibrarySession;
class CUserSession;

class CDocumentListHost {
  public:
    virtual ~CDocumentListHost() = default;
    // The list window: all rows, one row, the selected row (-1 none).
    virtual void RefreshRows() {}
    virtual void RefreshRow(int /*row*/) {}
    virtual void ShowSelection(int /*row*/) {}
    // The page box: one "%d页" entry a page, and the chosen entry.
    virtual void ClearPageBox() {}
    virtual void AddPage(const std::wstring& /*text*/) {}
    virtual void SelectPage(int /*index*/) {}
    // The busy guard of remote operations; it explains a refusal itself.
    virtual bool CanStartOperation() { return true; }
    // The open document windows: by (document id, library id), or by the document id alone.
    virtual bool IsDocumentOpen(const std::wstring& /*documentId*/, const std::wstring& /*libraryId*/) const {
        return false;
    }
    virtual bool IsDocumentIdOpen(const std::wstring& /*documentId*/) const { return false; }
    // Closes the window of the last open entry of the document.
    virtual void CloseDocumentWindow(const std::wstring& /*documentId*/, const std::wstring& /*libraryId*/) {}
    // The panes beside the list.
    virtual void ShowDocumentProperties(const DocumentRecord& /*record*/) {}
    virtual void AddDockEntry(const DockStationRecord& /*entry*/) {}
    virtual void RemoveDockEntry(const std::wstring& /*libraryId*/, const std::wstring& /*documentId*/) {}
    // The send window's attachments; nothing happens without the send window.
    virtual void AttachToMessage(const AttachmentRecord& /*attachment*/) {}
    virtual void SetCurrentDocumentCell(const std::wstring& /*libraryId*/, const std::wstring& /*documentId*/,
                                        const std::wstring& /*text*/, int /*column*/) {}
    // A cut document makes the library tree forget its cut item and the current pane its cut.
    virtual void ForgetOtherCuts() {}
    // The document logic of the main window.
    virtual bool OpenResourceDocument(const DocumentRecord& /*record*/, bool /*descriptionChanged*/) {
        return false;
    }
    virtual void DeleteRemoteFile(const std::wstring& /*folder*/, const std::wstring& /*name*/) {}
    virtual void FocusListAfterOpen() {}
    // The local file browser's document commands with their saved copies: compare-download (259),
    // upload (261), begin (263) and end maintenance (264).
    virtual void SetBrowserDocumentCommands(int /*compareDownload*/, int /*upload*/, int /*beginMaintenance*/,
                                            int /*endMaintenance*/) {}
    // Switches those four off while a file operation runs; their saved copies stay.
    virtual void ClearBrowserCommands() {}
};

// Ids of the filter commands of the documents pane.
enum DocumentFilterCommand : int {
    kFilterAllTypes = 22908,
    kFilterNoDescription = 22910,
    kFilterWithDescription = 22911,
    kFilterSinceYesterday = 22912,
    kFilterSinceThreeDays = 22913,
    kFilterSinceOneWeek = 22914,
    kFilterAnyTime = 22915,
    kFilterSinceOneMonth = 22916,
    kFilterSinceThreeMonths = 22917,
    kFilterSinceHalfYear = 22918,
    kFilterSinceOneYear = 22919,
    kFilterCustomTime = 22921,
    kFilterByCreationTime = 32970,
    kFilterByModificationTime = 32971,
};

class CDocumentListSession {
  public:
    CDocumentListSession(CLibrarySession& library, CUserSession& user, CSessionPrompts& prompts,
                         CDocumentListHost& host);

    const CDocumentListModel& Model() const { return m_model; }
    DocumentCommandFlags& Flags() { return m_flags; }
    const DocumentCommandFlags& Flags() const { return m_flags; }
    int SelectedRow() const { return m_nSelected; }
    CDocumentListHost& Host() { return m_host; }
    CLibrarySession& Library() { return m_library; }

    // ---- rows
    void AddDocument(const DocumentRecord& record) { AddDocumentRow(record); }
    void AddDocumentRow(const DocumentRecord& record);
    void AddDocumentFromReply(const DocumentReplyRecord& reply);
    void AddOrSelectDocument(const DocumentRecord& record);
    DocumentRecord ReadRow(int row) const { return m_model.Read(row); }
    void SetDocumentCell(const std::wstring& libraryId, const std::wstring& documentId,
                         const std::wstring& text, int column);
    void RemoveDocumentRow(const std::wstring& documentId, const std::wstring& libraryId);
    void UpdateRowImage(const std::wstring& lockFlag, const std::wstring& libraryId,
                        const std::wstring& documentId, int closed);
    // A click on a column header: by its texts, ascending and descending in turn.
    void SortByColumn(int column);

    // ---- selection and command state
    void SelectRow(int row);  // the user selected a row (-1: none)
    void UpdateCommandStates(const DocumentRecord& record, bool withLocalBrowser);
    void ClearCommandStates() { m_flags.ClearOperationFlags(); }
    void RestoreCommandStates() { m_flags.RestoreOperationFlags(); }
    void ClearList();
    void OpenRow(int row);
    // The context menu's sub-menu position for the selection (-1: no menu); sets the flags.
    int PrepareContextMenu();

    // ---- commands on the selected row
    void AddDescriptionFile();
    void DeleteDescriptionFile();
    void AddSelectedToDockStation();
    void CutSelectedDocument();
    void DeleteSelected();
    void OnAddToMessageAttachments();
    void ApproveSelected(int lock);
    void RestoreSelected();
    void SetSelectedLock(int lock);
    void UpdateLockState(const std::wstring& documentId, int lock);
    // The end of an administrator's delete once the remote entries are gone.
    void RemoveDocumentAndCloseViews(const std::wstring& documentId);
    // What the cut holds; none after a paste or a refused cut.
    const DocumentRecord* CutDocument() const { return m_bCut ? &m_cutDocument : nullptr; }
    void ClearCut() { m_bCut = 0; }
    // The item code of a new document from the library tree's clicked label; none when the
    // command does nothing (after its message, if any).
    std::optional<std::wstring> NewDocumentItemCode(int sourceMarker, const std::wstring& clickedLabel);

    // ---- filters and paging
    void ResetTypeFilter();
    void ResetTimeFilter();
    void ApplyFilter();
    // A filter command of the drop-down; the custom range after its dialog is OnCustomTimeFilter.
    void OnFilterCommand(int command);
    // Whether the custom range may start its dialog now (the busy check).
    bool BeginCustomTimeFilter();
    // The custom dialog confirmed: its profile values become the range.
    void OnCustomTimeFilter();
    bool IsFilterChecked(int command) const;
    void PreviousPage();
    void NextPage();
    // The page box's chosen entry ("%d页"); true when the notification counts as handled.
    bool OnPageBoxChanged(const std::wstring& text);
    std::wstring FormatFilterSummary() const;
    // The clock of the time filters; tests set a fixed "now".
    std::int64_t Now() const;
    std::optional<std::int64_t> m_fixedNow;

  private:
    bool ListingBusy();  // with the message of a refusal
    bool SelectedRecord(DocumentRecord& record) const;
    // The selected row when the busy guard lets it change and the user may change it (after the
    // message of a refusal).
    bool SelectedChangeableRecord(DocumentRecord& record, const wchar_t* lockedCaption);
    // A description file was added or deleted and the server told: the row, the windows and the
    // saved commands follow, and the document is opened again to bring both sides in line.
    void DescriptionChanged(const DocumentRecord& record);
    // The list's and the local file browser's commands off while a file operation runs.
    void ClearDocumentLists();
    int ItemRight(const std::wstring& itemCode) const;
    int UserId() const;
    bool IsAdministrator() const;
    std::optional<std::wstring> LocalDocumentFolder(const DocumentRecord& record) const;
    void RequestPage(int page);
    void SetRangeFlag(int command);

    CLibrarySession& m_library;
    CUserSession& m_user;
    CSessionPrompts& m_prompts;
    CDocumentListHost& m_host;
    CDocumentListModel m_model;
    DocumentCommandFlags m_flags;
    int m_nSelected = -1;
    int m_nSortColumn = -1;
    bool m_bSortAscending = false;
    DocumentRecord m_cutDocument;
    int m_bCut = 0;
    // The check marks of the filter menu.
    int m_nTypeCommand = kFilterAllTypes;
    int m_nBasisCommand = kFilterByCreationTime;
    int m_nRangeCommand = kFilterAnyTime;
};
