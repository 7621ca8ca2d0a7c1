/*
 * Builds a small modeless dialog that asks for a document name and a description choice, then
 * sends the creation request through the library session. The constructor fills the controls, and
 * its starting values depend on whether the document comes from a web page. OK, Cancel and the
 * window's close event all end in Finish, which tells the pane that the dialog is gone and
 * schedules its destruction. The dialog holds references to the session and the pane, so both must
 * outlive it.
 */
#include "ui/NewMinuItemDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "kb/DocumentList.h"
#include "kb/LibrarySession.h"
#include "platform/ui/MessageBox.h"
#include "ui/ClassViewPane.h"

CNewMinuItemDlg::CNewMinuItemDlg(wxWindow* parent, CLibrarySession& library, CClassViewPane& pane,
                                 const std::wstring& itemCode, const std::wstring& libraryId,
                                 const std::wstring& folder, const wxString& pageTitle)
    : wxDialog(parent, 160, wxString(), wxDefaultPosition, wxDefaultSize, wxBORDER_RAISED),
      m_library(library),
      m_pane(pane),
      m_strItemCode(itemCode),
      m_strLibraryId(libraryId),
      m_strFolder(folder) {
    auto* grid = new wxFlexGridSizer(2, 4, 4);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, L"资料名称："), 0, wxALIGN_CENTER_VERTICAL);
    m_pName = new wxTextCtrl(this, 1014);
    m_pName->SetMaxLength(100);
    grid->Add(m_pName, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, L"资料目录："), 0, wxALIGN_CENTER_VERTICAL);
    m_pFolder = new wxTextCtrl(this, 1047, folder, wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    grid->Add(m_pFolder, 1, wxEXPAND);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    m_pDescription = new wxCheckBox(this, 1150, L"自动创建资料描述");
    bottom->Add(m_pDescription, 1, wxALIGN_CENTER_VERTICAL);
    auto* ok = new wxButton(this, wxID_OK, L"确定");
    auto* cancel = new wxButton(this, wxID_CANCEL, L"取消");
    bottom->Add(ok, 0, wxLEFT, 4);
    bottom->Add(cancel, 0, wxLEFT, 4);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(grid, 0, wxEXPAND | wxALL, 6);
    top->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
    SetSizerAndFit(top);

    // With a web page as the source, its title is the proposed name and the description starts
    // off; otherwise the choice confirmed last time comes back.
    if (m_library.m_bFromWebPage) {
        m_pName->SetValue(pageTitle);
        m_nDescription = 0;
    } else {
        m_nDescription = m_library.m_nDescriptionChoice;
    }
    m_pDescription->SetValue(m_nDescription != 0);
    // The field is flipped, not read from the box, so the two agree only because the box was set
    // from the same field just before. Setting the box in code sends no event and would leave the
    // field behind.
    m_pDescription->Bind(wxEVT_CHECKBOX,
                         [this](wxCommandEvent&) { m_nDescription = m_nDescription ? 0 : 1; });
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); });
    // Closing the window counts as a cancel: the web page mark is cleared so that the next dialog
    // does not start from a page title.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        m_library.m_bFromWebPage = 0;
        Finish();
    });
    // Esc has no button to trigger, so a stray key press does not throw away a typed name.
    SetEscapeId(wxID_NONE);
    for (wxEvtHandler* target : {static_cast<wxEvtHandler*>(this)}) {
        target->Bind(wxEVT_LEFT_DOWN, &CNewMinuItemDlg::OnMouse, this);
        target->Bind(wxEVT_LEFT_UP, &CNewMinuItemDlg::OnMouse, this);
        target->Bind(wxEVT_MOTION, &CNewMinuItemDlg::OnMouse, this);
    }
    m_pName->SetFocus();
}

// Covers a dialog that is destroyed without Finish, for example together with its parent. After
// Finish this is the pane's second notification, so OnNewDocumentDialogClosed has to accept being
// called twice.
CNewMinuItemDlg::~CNewMinuItemDlg() {
    m_pane.OnNewDocumentDialogClosed();
}

// The grip offset is kept in screen coordinates, because client coordinates shift as the dialog
// moves. Dialog at (100,100), pressed at screen (130,110): offset (30,10). Pointer at (150,140)
// then puts the dialog at (120,130). The capture keeps motion events coming when the pointer
// leaves the dialog.
void CNewMinuItemDlg::OnMouse(wxMouseEvent& event) {
    // The body is the caption: dragging it moves the dialog.
    if (event.LeftDown()) {
        m_bDragging = true;
        m_dragStart = ClientToScreen(event.GetPosition()) - GetPosition();
        CaptureMouse();
    } else if (event.LeftUp() && m_bDragging) {
        m_bDragging = false;
        if (HasCapture()) {
            ReleaseMouse();
        }
    } else if (event.Dragging() && m_bDragging) {
        Move(ClientToScreen(event.GetPosition()) - m_dragStart);
    }
}

// The cleaned name is what gets checked and sent, so a name can turn out empty here although
// something was typed. A refused name returns false with the dialog still open and nothing sent.
bool CNewMinuItemDlg::OnOK() {
    const std::wstring name = CleanDocumentName(m_pName->GetValue().ToStdWstring());
    switch (CheckDocumentName(name)) {
        case DocumentNameCheck::TooLong:
            VkMessageBox(L"资料名太长!", L"提示", wxOK | wxICON_EXCLAMATION, this);
            return false;
        case DocumentNameCheck::Empty:
            VkMessageBox(L"资料名不能为空!", L"提示", wxOK | wxICON_EXCLAMATION, this);
            return false;
        case DocumentNameCheck::Ok:
            break;
    }
    Hide();
    // A failed send has its message from the sender.
    m_library.RequestCreateDocument(m_strItemCode, name, m_nDescription == 1);
    // Kept in the session, not the dialog, so that the next dialog can start from it.
    m_library.m_nDescriptionChoice = m_nDescription;
    Finish();
    return true;
}

void CNewMinuItemDlg::OnCancel() {
    m_library.m_bFromWebPage = 0;
    Finish();
}

// Runs its steps once. Destroy on a dialog only queues the deletion, so another button or close
// event may still arrive before the object is gone.
void CNewMinuItemDlg::Finish() {
    if (m_bFinished) {
        return;
    }
    m_bFinished = true;
    m_pane.OnNewDocumentDialogClosed();
    Destroy();
}
