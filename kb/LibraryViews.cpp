/*
 * Takes results meant for the panes and either passes them to an attached list or keeps them in
 * plain vectors. Document rows take one path or the other: with m_pDocumentList set they are only
 * forwarded, without it they are stored. Pages and dock entries are stored in both cases and
 * forwarded as well. Attaching merely sets a pointer, so nothing stored earlier is replayed to the
 * list. Neither list is owned here, so an attached one must stay alive until it is replaced or
 * detached with null.
 */
#include "kb/LibraryViews.h"

#include <algorithm>

#include "kb/DocumentListSession.h"

// The node is appended with just its code and name; the parent argument is left unnamed because
// the base does not use it.
void CLibraryViews::InsertTreeItem(const std::wstring& code, const std::wstring&, const std::wstring& name) {
    LibraryItemRecord node;
    node.itemCode = code;
    node.name = name;
    treeNodes.push_back(std::move(node));
}

void CLibraryViews::RemoveTreeItem(const std::wstring& code) {
    // One call can drop several nodes, since each node that IsWithinItem places within the given
    // code goes.
    std::erase_if(treeNodes,
                  [&](const LibraryItemRecord& node) { return IsWithinItem(code, node.itemCode); });
}

void CLibraryViews::ClearDocumentRows() {
    if (m_pDocumentList) {
        m_pDocumentList->ClearList();
    } else {
        rows.clear();
    }
}

void CLibraryViews::AddDocumentFromReply(const DocumentReplyRecord& row) {
    if (m_pDocumentList) {
        m_pDocumentList->AddDocumentFromReply(row);
    } else {
        rows.push_back(row);
    }
}

void CLibraryViews::AddDocument(const DocumentRecord& record) {
    if (m_pDocumentList) {
        m_pDocumentList->AddDocument(record);
    } else {
        addedDocuments.push_back(record);
    }
}

void CLibraryViews::AddOrSelectDocument(const DocumentRecord& record) {
    if (m_pDocumentList) {
        m_pDocumentList->AddOrSelectDocument(record);
    } else {
        // Without a list there is no row to select, so the same record handed over twice is stored
        // twice.
        addedDocuments.push_back(record);
    }
}

void CLibraryViews::SetDocumentCell(const std::wstring& libraryId, const std::wstring& documentId,
                                    const std::wstring& text, int column) {
    if (m_pDocumentList) {
        m_pDocumentList->SetDocumentCell(libraryId, documentId, text, column);
    } else {
        cells.push_back({libraryId, documentId, text, column});
    }
}

void CLibraryViews::RemoveDocumentRow(const std::wstring& documentId, const std::wstring& libraryId) {
    // There is no fallback here: without a list the call leaves the stored rows as they are.
    if (m_pDocumentList) {
        m_pDocumentList->RemoveDocumentRow(documentId, libraryId);
    }
}

void CLibraryViews::RemoveDocumentAndCloseViews(const std::wstring& documentId) {
    if (m_pDocumentList) {
        m_pDocumentList->RemoveDocumentAndCloseViews(documentId);
    } else {
        removedDocuments.push_back(documentId);
    }
}

void CLibraryViews::ClearDocumentCommandStates() {
    if (m_pDocumentList) {
        m_pDocumentList->ClearCommandStates();
    }
}

void CLibraryViews::RestoreDocumentCommandStates() {
    if (m_pDocumentList) {
        m_pDocumentList->RestoreCommandStates();
    }
}

void CLibraryViews::ResetDocumentFilters() {
    if (m_pDocumentList) {
        m_pDocumentList->ResetTypeFilter();
        m_pDocumentList->ResetTimeFilter();
    }
}

void CLibraryViews::ClearPageBox() {
    pages.clear(), pageSelection = -1;
    if (m_pDocumentList) {
        m_pDocumentList->Host().ClearPageBox();
    }
}

void CLibraryViews::AddPage(const std::wstring& text) {
    // The text is kept even when a list is attached, so pages can be read back in either case.
    pages.push_back(text);
    if (m_pDocumentList) {
        m_pDocumentList->Host().AddPage(text);
    }
}

void CLibraryViews::SelectPage(int index) {
    pageSelection = index;
    if (m_pDocumentList) {
        m_pDocumentList->Host().SelectPage(index);
    }
}

std::wstring CLibraryViews::FilterSummary() const {
    return m_pDocumentList ? m_pDocumentList->FormatFilterSummary() : std::wstring();
}

void CLibraryViews::OnKeywordsReply(int documentId, std::vector<std::wstring> list) {
    keywordsDocumentId = documentId;
    keywords = std::move(list);
}

void CLibraryViews::UpdateModifiedTime(const std::wstring& documentId, const std::wstring& time) {
    modifiedTimes.emplace_back(documentId, time);
}

std::wstring CLibraryViews::SelectedLibraryEntry() const {
    // SelectLibraryComboEntry stores its index unchecked, so the range is tested here: with three
    // entries, -1 and 3 both give an empty string.
    if (comboSelection < 0 || comboSelection >= static_cast<int>(comboEntries.size())) {
        return std::wstring();
    }
    return comboEntries[static_cast<std::size_t>(comboSelection)];
}

void CLibraryViews::ClearResultList(int list) {
    // Lines of the other list stay, and ResultLineCount goes on counting them.
    std::erase_if(resultLines, [&](const ResultLine& l) { return l.list == list; });
    resultTab = list;
}

void CLibraryViews::AddDockEntry(const DockStationRecord& entry) {
    dockEntries.push_back(entry);
    if (m_pDockRows) {
        m_pDockRows->AddDockRow(entry);
    }
}

void CLibraryViews::RemoveDockEntry(const std::wstring& libraryId, const std::wstring& documentId) {
    const auto it = std::find_if(dockEntries.begin(), dockEntries.end(), [&](const DockStationRecord& e) {
        return e.libraryId == libraryId && e.documentId == documentId;
    });
    // Just the first matching entry goes; the attached list is told even when nothing matched
    // here.
    if (it != dockEntries.end()) {
        dockEntries.erase(it);
    }
    if (m_pDockRows) {
        m_pDockRows->RemoveDockRow(libraryId, documentId);
    }
}
