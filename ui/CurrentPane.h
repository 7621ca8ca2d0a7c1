// The current-documents pane: one row per open knowledge document of a library, added when its
// window is shown and removed when it closes. From a row the document is made current again, closed,
// parked in the dock station or attached to the message being written.
#pragma once
#include <wx/panel.h>

#include <functional>

class wxMenu;

#include "kb/DocumentRecords.h"
#include "platform/core/WinTypes.h"
#include "ui/TextRowList.h"

class CDocumentListHost;
class CLibrarySession;

namespace vk {
constexpr int ID_OPEN_DOC_FOCUS = 32830;
constexpr int ID_OPEN_DOC_CLOSE = 32831;
constexpr int ID_OPEN_DOC_ADD_TO_DOCK = 32832;
constexpr int ID_OPEN_DOC_ATTACH_TO_MESSAGE = 38808;
}  // namespace vk

class CCurrentMinuItemList : public CTextRowList {
  public:
    enum { kColName = 1, kColPath = 2, kColDocumentId = 3, kColItemCode = 4, kColLibraryId = 13 };
    bool CreateList(wxWindow* parent);
    // Appends the document's row unless that document of that library is listed.
    bool AddRow(const DocumentRecord& record);
    void RemoveDocumentRow(const wxString& libraryId, const wxString& documentId);
    void SetDocumentCell(const wxString& libraryId, const wxString& documentId, const wxString& text,
                         int column);
    // The row's texts; the status has no column and stays empty.
    DocumentRecord ReadRow(long row) const;

    // After a row's properties were shown the next mouse move shows no tip.
    bool ShowCellTip(const wxPoint& point) override;

    int m_bRowUsed = 0;  // once a row was shown or right-clicked: enables 38808 for good
    BYTE m_bSkipNextTip = 0;
};

class CCurrentPane : public wxPanel {
  public:
    CCurrentPane() = default;
    bool CreatePane(wxWindow* parent);
    // The session, and the frame's side of the documents (properties, windows, dock, attachments).
    void SetSession(CLibrarySession* session, CDocumentListHost* host);

    void AddDocument(const DocumentRecord& record) { m_list.AddRow(record); }
    void RemoveDocumentRow(const wxString& libraryId, const wxString& documentId) {
        m_list.RemoveDocumentRow(libraryId, documentId);
    }
    void RemoveAllDocumentRows() { m_list.DeleteAllItems(); }
    void SetDocumentCell(const wxString& libraryId, const wxString& documentId, const wxString& text,
                         int column) {
        m_list.SetDocumentCell(libraryId, documentId, text, column);
    }

    void ShowRowProperties(long row);
    void FocusSelectedDocument();
    void CloseSelectedDocument();
    void AddSelectedToDockStation();
    void AddSelectedToMessageAttachments();
    CCurrentMinuItemList& List() { return m_list; }
    // After the access request went out: the keyboard focus comes back to this list.
    std::function<void()> onOpenSent;
    // Pops the context menu at a screen point with the main window as its owner.
    std::function<void(wxMenu& menu, const wxPoint& screenPoint)> popupMenu;

  private:
    void OnKeyDown(wxKeyEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);

    CCurrentMinuItemList m_list;
    CLibrarySession* m_pSession = nullptr;
    CDocumentListHost* m_pHost = nullptr;
};
