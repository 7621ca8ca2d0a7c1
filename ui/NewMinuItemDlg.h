// The new-document dialog: the name of a new document in a third-level item and whether it gets an
// RTF description file; its confirmation sends the library service the new-document request. Modeless,
// without a caption: it is moved by dragging its body.
#pragma once
#include <wx/dialog.h>

#include <string>

class CClassViewPane;
class CLibrarySession;
class wxCheckBox;
class wxTextCtrl;

class CNewMinuItemDlg : public wxDialog {
  public:
    CNewMinuItemDlg(wxWindow* parent, CLibrarySession& library, CClassViewPane& pane,
                    const std::wstring& itemCode, const std::wstring& libraryId, const std::wstring& folder,
                    const wxString& pageTitle);
    ~CNewMinuItemDlg() override;

    wxTextCtrl* NameEdit() const { return m_pName; }
    wxTextCtrl* FolderEdit() const { return m_pFolder; }
    wxCheckBox* DescriptionBox() const { return m_pDescription; }
    const std::wstring& ItemCode() const { return m_strItemCode; }
    // The OK and Cancel buttons; OK answers false when the dialog stays open for a correction.
    bool OnOK();
    void OnCancel();

  private:
    void Finish();
    void OnMouse(wxMouseEvent& event);

    CLibrarySession& m_library;
    CClassViewPane& m_pane;
    std::wstring m_strItemCode, m_strLibraryId, m_strFolder;
    int m_nDescription = 0;
    wxTextCtrl* m_pName = nullptr;
    wxTextCtrl* m_pFolder = nullptr;
    wxCheckBox* m_pDescription = nullptr;
    wxPoint m_dragStart;
    bool m_bDragging = false;
    bool m_bFinished = false;
};
