// What the library tree asks of the document lists (the documents pane's list and the
// current-documents pane): the new-document permission, the document cuts and the rows the tree's
// listing and paste commands change. The document list implements it; until it does, this stub
// holds the state so the tree's commands run and can be watched.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "kb/DocumentRecords.h"

class CLibraryTreeDocuments {
  public:
    virtual ~CLibraryTreeDocuments() = default;

    // The document list's new-document permission with its saved copy.
    virtual void SetNewDocumentPermission(int permitted) { newDocumentPermission = permitted; }
    // The new-document source marker (1: the new-document command takes its item from the tree's
    // clicked item; -1 after a library switch) and the clicked label it takes it from.
    virtual void SetNewDocumentSource(int marker) { newDocumentSource = marker; }
    virtual int NewDocumentSource() const { return newDocumentSource; }
    virtual void SetClickedLabel(const std::wstring& label) { clickedLabel = label; }
    // CClassViewPane::ClearList: the list empties and forgets its query.
    virtual void ClearList() { rows.clear(), ++listClears; }
    // Every row of the document list goes; the query stays.
    virtual void DeleteAllRows() { rows.clear(); }
    // The document-cut flags of both lists.
    virtual void ClearDocumentCuts() { listCut.reset(), currentCut.reset(); }
    // The cut document: the document list's cut record when it holds one, else the current pane's.
    virtual const DocumentRecord* CutDocument() const {
        return listCut ? &*listCut : currentCut ? &*currentCut : nullptr;
    }
    // A pasted document leaves the list that shows its old item (CMinuItemList::RemoveDocumentRow).
    virtual void RemoveDocumentRow(const std::wstring& documentId, const std::wstring& libraryId) {
        std::erase_if(rows, [&](const DocumentRecord& r) {
            return r.documentId == documentId && r.libraryId == libraryId;
        });
    }
    // A pasted document joins the list that shows its new item.
    virtual void AddDocumentRow(const DocumentRecord& record) { rows.push_back(record); }

    int newDocumentPermission = 0;
    int newDocumentSource = 0;
    std::wstring clickedLabel;
    int listClears = 0;
    std::optional<DocumentRecord> listCut, currentCut;
    std::vector<DocumentRecord> rows;
};
