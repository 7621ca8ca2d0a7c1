/*
 * Keeps what it is told about the library tree and its documents in plain members, in order of
 * arrival, and draws nothing itself.
 */
#include "ui/LibraryViews.h"

#include <algorithm>

void CLibraryViews::InsertTreeItem(const wxString& code, const wxString&, const wxString& name) {
    LibraryItemRecord node;
    node.itemCode = code.ToStdWstring();
    node.name = name.ToStdWstring();
    treeNodes.push_back(std::move(node));
}

void CLibraryViews::RemoveTreeItem(const wxString& code) {
    const std::wstring c = code.ToStdWstring();
    // One call can drop several nodes: each one that IsWithinItem accepts for this code goes.
    std::erase_if(treeNodes, [&](const LibraryItemRecord& node) { return IsWithinItem(c, node.itemCode); });
}

void CLibraryViews::SetDocumentCell(const wxString& libraryId, const wxString& documentId,
                                    const wxString& text, int column) {
    // Appends without looking for an earlier entry, so a cell set twice is listed twice, the
    // newest last.
    cells.push_back({libraryId, documentId, text, column});
}

void CLibraryViews::OnKeywordsReply(int documentId, std::vector<std::wstring> list) {
    keywordsDocumentId = documentId;
    keywords = std::move(list);
}

void CLibraryViews::UpdateModifiedTime(const wxString& documentId, const wxString& time) {
    modifiedTimes.emplace_back(documentId, time);
}

wxString CLibraryViews::SelectedLibraryEntry() const {
    // With three entries only 0 to 2 pass; -1 or 3 gives an empty string.
    if (comboSelection < 0 || comboSelection >= static_cast<int>(comboEntries.size())) {
        return wxString();
    }
    return comboEntries[static_cast<std::size_t>(comboSelection)];
}
