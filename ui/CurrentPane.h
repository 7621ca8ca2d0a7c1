// The current-documents pane: the documents open in the workspace. Its list comes with its own work;
// the main frame already empties it when all pages close.
#pragma once
#include <wx/panel.h>

class CCurrentPane : public wxPanel {
  public:
    CCurrentPane() = default;
    bool CreatePane(wxWindow* parent);
    void RemoveDocumentRow(const wxString& libraryId, const wxString& documentId);
    void RemoveAllDocumentRows();
};
