// What the library session hands to the panes that show it: the library combo and tree of the
// library tree pane, the documents pane with its list and page box, the properties pane, the search
// results, the dock station and the send window's attachments. Each pane overrides its part once it
// is built; this base keeps what it was handed, so that the session's results can be read back.
#pragma once
#include <string>
#include <vector>

#include "kb/DocumentRecords.h"
#include "kb/LibraryItemTable.h"
#include "kb/SessionTables.h"

class CDocumentListSession;

// The dock station's list, which mirrors the session's table row for row.
class CDockStationRows {
  public:
    virtual ~CDockStationRows() = default;
    virtual void AddDockRow(const DockStationRecord& entry) = 0;
    virtual void RemoveDockRow(const std::wstring& libraryId, const std::wstring& documentId) = 0;
};

class CLibraryViews {
  public:
    virtual ~CLibraryViews() = default;

    // Library tree pane.
    virtual void ShowLibraryPane() {}
    virtual void ClearLibraryCombo() { comboEntries.clear(), comboSelection = -1; }
    virtual void AddLibraryComboEntry(const std::wstring& text) { comboEntries.push_back(text); }
    virtual void SelectLibraryComboEntry(int index) { comboSelection = index; }
    // The text of the selected combo entry; empty without a selection.
    virtual std::wstring SelectedLibraryEntry() const;
    virtual void ClearTree() { treeNodes.clear(), selectedItemCode.clear(); }
    virtual void BuildTree(const std::vector<LibraryItemRecord>& items) { treeNodes = items; }
    virtual void InsertTreeItem(const std::wstring& code, const std::wstring& parent,
                                const std::wstring& name);
    virtual void RemoveTreeItem(const std::wstring& code);
    virtual void SelectItemByCode(const std::wstring& code) { selectedItemCode = code; }
    virtual void RetrieveControlData() {}
    // The tree's own state (command flags, cut, clicked and edited nodes, new-item mode) starts again.
    virtual void ResetTreeState() { ++treeStateResets; }

    // Documents pane: the list's rows and the page box. Once the owner attaches the document list,
    // the rows and the list's command states go to it; until then they are kept here.
    void AttachDocumentList(CDocumentListSession* list) { m_pDocumentList = list; }
    CDocumentListSession* DocumentList() const { return m_pDocumentList; }
    virtual void ClearDocumentRows();
    virtual void AddDocumentFromReply(const DocumentReplyRecord& row);
    virtual void AddDocument(const DocumentRecord& record);
    virtual void AddOrSelectDocument(const DocumentRecord& record);
    virtual void SetDocumentCell(const std::wstring& libraryId, const std::wstring& documentId,
                                 const std::wstring& text, int column);
    virtual void RemoveDocumentRow(const std::wstring& documentId, const std::wstring& libraryId);
    virtual void RemoveDocumentAndCloseViews(const std::wstring& documentId);
    // The list's commands off while a file operation runs, and back afterwards.
    virtual void ClearDocumentCommandStates();
    virtual void RestoreDocumentCommandStates();
    // A listing of another approval state starts with the type and time filters reset.
    virtual void ResetDocumentFilters();
    virtual void ClearPageBox();
    virtual void AddPage(const std::wstring& text);
    virtual void SelectPage(int index);
    // The filter summary of the documents pane, for the status bar's message pane.
    virtual std::wstring FilterSummary() const;

    // Properties pane. Keyword commands stay off until the next document's properties arrive.
    virtual void SetKeywordsEditable(bool editable) { keywordsEditable = editable; }
    virtual void ShowDocument(const DocumentRecord& record) { shownDocument = record; }
    virtual void OnKeywordsReply(int documentId, std::vector<std::wstring> keywords);
    // A user's name for the shown document: kind 0 its creator, 1 its maintainer.
    virtual void OnUserNameReply(const UserNameRecord& user, int queryKind) {
        userNames.push_back({user, queryKind});
    }
    virtual void UpdateModifiedTime(const std::wstring& documentId, const std::wstring& time);

    // Search results view: list 1 or 2; the count of lines added since the last clearing.
    virtual void ShowSearchResultsPane() { ++searchPaneShown; }
    // Empties the list and brings its tab to the front.
    virtual void ClearResultList(int list);
    virtual void AddResultLine(int list, const std::wstring& line) { resultLines.push_back({list, line}); }
    virtual int ResultLineCount() const { return static_cast<int>(resultLines.size()); }

    // Dock station and the send window's attachment list. Dock entries also go to the attached list.
    void AttachDockStation(CDockStationRows* rows) { m_pDockRows = rows; }
    virtual void AddDockEntry(const DockStationRecord& entry);
    virtual void RemoveDockEntry(const std::wstring& libraryId, const std::wstring& documentId);
    virtual void AddAttachment(const AttachmentRecord& attachment) { attachments.push_back(attachment); }

    struct Cell {
        std::wstring libraryId, documentId, text;
        int column = 0;
    };
    struct ResultLine {
        int list = 0;
        std::wstring line;
    };
    std::vector<std::wstring> comboEntries;
    int comboSelection = -1;
    std::vector<LibraryItemRecord> treeNodes;  // in tree order
    std::wstring selectedItemCode;
    int treeStateResets = 0;
    std::vector<DocumentReplyRecord> rows;
    std::vector<DocumentRecord> addedDocuments;
    std::vector<Cell> cells;
    std::vector<std::wstring> pages;
    int pageSelection = -1;
    DocumentRecord shownDocument;
    int keywordsDocumentId = -1;
    std::vector<std::wstring> keywords;
    std::vector<std::pair<std::wstring, std::wstring>> modifiedTimes;  // (document id, time)
    std::vector<ResultLine> resultLines;
    std::vector<std::pair<UserNameRecord, int>> userNames;  // (user, query kind)
    int searchPaneShown = 0, resultTab = 0;
    bool keywordsEditable = false;
    std::vector<DockStationRecord> dockEntries;
    std::vector<AttachmentRecord> attachments;
    std::vector<std::wstring> removedDocuments;  // ids whose rows went and windows closed

  private:
    CDocumentListSession* m_pDocumentList = nullptr;
    CDockStationRows* m_pDockRows = nullptr;
};
