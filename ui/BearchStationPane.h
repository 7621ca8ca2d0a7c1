// The dock station pane: parked documents. Its list comes with its own work; the main frame already
// tells it when a document closes.
#pragma once
#include <wx/panel.h>

class CBearchStationPane : public wxPanel {
  public:
    CBearchStationPane() = default;
    bool CreatePane(wxWindow* parent);
    // Shows the entry of the document (document id, library id) as closed.
    void MarkEntryClosed(const wxString& documentId, const wxString& libraryId);
};
