// The dock station pane: the documents the user parked, mirroring the session's dock-station table
// row for row, each showing whether its window is open; opened again from here through the session's
// checks, removed without a question.
#pragma once
#include <wx/panel.h>

#include <functional>

class wxMenu;

#include "kb/LibraryViews.h"
#include "ui/TextRowList.h"

class CLibrarySession;

namespace vk {
constexpr int ID_DOCK_OPEN = 32834;
constexpr int ID_DOCK_REMOVE = 32835;
}  // namespace vk

class CBeachStationList : public CTextRowList {
  public:
    enum { kColName = 1, kColTime = 2, kColDocumentId = 3, kColItemCode = 4, kColLibraryId = 5 };
    bool CreateList(wxWindow* parent);
    // Appends the entry's row unless that document of that library is listed; image 2 when its
    // window is open, else 3. The table is the session's: the row only mirrors it.
    bool AddRow(const DockStationRecord& entry, bool open);
    // State 0: the document's window is open (image 2); 1: closed (image 3).
    void UpdateEntryImage(const wxString& libraryId, const wxString& documentId, int state);
    void RemoveRow(const wxString& libraryId, const wxString& documentId);
    DockStationRecord ReadRow(long row) const;
};

class CBearchStationPane : public wxPanel, public CDockStationRows {
  public:
    CBearchStationPane() = default;
    bool CreatePane(wxWindow* parent);
    // The session that owns the table, and whether a document's window is open (library, document).
    void SetSession(CLibrarySession* session, std::function<bool(const wxString&, const wxString&)> isOpen);

    // Every row from the table, all closed; once while the main window is created.
    void LoadEntries(const std::vector<DockStationRecord>& entries);
    // Parks the document (the session refuses one parked already and rewrites the file).
    void AddEntry(const DockStationRecord& entry);
    void UpdateEntryImage(const wxString& libraryId, const wxString& documentId, int state);
    void MarkEntryClosed(const wxString& documentId, const wxString& libraryId) {
        UpdateEntryImage(libraryId, documentId, 1);
    }
    // The document was deleted: its entry goes from the list and the table.
    void RemoveDocumentEntry(const wxString& libraryId, const wxString& documentId);
    void OpenSelectedEntry();
    void RemoveSelectedEntry();
    CBeachStationList& List() { return m_list; }
    // After an open went out: the keyboard focus comes back to this list.
    std::function<void()> onOpenSent;
    // Pops the context menu at a screen point with the main window as its owner.
    std::function<void(wxMenu& menu, const wxPoint& screenPoint)> popupMenu;

    // ---- CDockStationRows
    void AddDockRow(const DockStationRecord& entry) override;
    void RemoveDockRow(const std::wstring& libraryId, const std::wstring& documentId) override;

  private:
    void OnKeyDown(wxKeyEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);

    CBeachStationList m_list;
    CLibrarySession* m_pSession = nullptr;
    std::function<bool(const wxString&, const wxString&)> m_isOpen;
};
