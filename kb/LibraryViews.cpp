#include "kb/LibraryViews.h"

#include <algorithm>

void CLibraryViews::InsertTreeItem(const std::wstring& code, const std::wstring&, const std::wstring& name) {
    LibraryItemRecord node;
    node.itemCode = code;
    node.name = name;
    treeNodes.push_back(std::move(node));
}

void CLibraryViews::RemoveTreeItem(const std::wstring& code) {
    std::erase_if(treeNodes,
                  [&](const LibraryItemRecord& node) { return IsWithinItem(code, node.itemCode); });
}

void CLibraryViews::SetDocumentCell(const std::wstring& libraryId, const std::wstring& documentId,
                                    const std::wstring& text, int column) {
    cells.push_back({libraryId, documentId, text, column});
}

void CLibraryViews::OnKeywordsReply(int documentId, std::vector<std::wstring> list) {
    keywordsDocumentId = documentId;
    keywords = std::move(list);
}

void CLibraryViews::UpdateModifiedTime(const std::wstring& documentId, const std::wstring& time) {
    modifiedTimes.emplace_back(documentId, time);
}

std::wstring CLibraryViews::SelectedLibraryEntry() const {
    if (comboSelection < 0 || comboSelection >= static_cast<int>(comboEntries.size())) {
        return std::wstring();
    }
    return comboEntries[static_cast<std::size_t>(comboSelection)];
}
