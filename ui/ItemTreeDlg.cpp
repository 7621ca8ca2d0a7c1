/*
 * Shows the open library's items as a three-level tree and passes a pressed item's label, or the
 * text for the whole library, to the open search dialog. FillItemTree copies the session's item
 * table into nodes whose label ends in the item code. PressAt later reads that label back from the
 * node, so the label is all that links a node to its item. While no search dialog is open, a press
 * is remembered in the tree and goes no further.
 */
#include "ui/ItemTreeDlg.h"

#include <wx/sizer.h>
#include <wx/wupdlock.h>

#include "kb/LibraryItemTable.h"
#include "ui/LibraryTreeRules.h"
#include "ui/MainFrame.h"
#include "ui/NetResourceViewPane.h"
#include "ui/SearchSourceDlg.h"

namespace {

// The library tree's strip holds twelve images a level; the first of each level is used here.
constexpr int kImagesPerLevel = 12;

}  // namespace

CSearchTreeCtrl::CSearchTreeCtrl(wxWindow* parent, wxWindowID id, CMainFrame& frame)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxTR_HIDE_ROOT | wxTR_NO_BUTTONS | wxTR_NO_LINES | wxTR_SINGLE | wxBORDER_SUNKEN),
      m_frame(frame) {
    AddRoot(wxString());
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        PressAt(e.GetPosition());
        e.Skip();  // the node is selected as usual
    });
}

void CSearchTreeCtrl::PressAt(const wxPoint& point) {
    int flags = 0;
    const wxTreeItemId hit = HitTest(point, flags);
    // The blank area right of a label and the indent count as the node too, so a press anywhere on
    // the row picks the item.
    const bool onNode = hit.IsOk() && (flags & (wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL |
                                                wxTREE_HITTEST_ONITEMINDENT | wxTREE_HITTEST_ONITEMRIGHT));
    m_strPressedLabel = onNode ? GetItemText(hit).ToStdWstring() : std::wstring();
    // A press beside the nodes clears the remembered label but leaves the dialog's scope as it
    // was.
    if (!m_strPressedLabel.empty() && m_frame.m_pSearchSourceDlg)
        m_frame.m_pSearchSourceDlg->SetScopeText(m_strPressedLabel);
}

CItemTreeDlg::CItemTreeDlg(wxWindow* parent, CMainFrame& frame)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL), m_frame(frame) {
    m_pCurrentLibrary = new wxButton(this, ID_CURRENT_LIBRARY, wxS("当前知识库"));
    m_pTree = new COfficeSearchTreeCtrl(this, ID_TREE, frame);
    m_pTree->AssignImageList(LoadTreeImages(LibraryTreeImageStrip()));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pCurrentLibrary, 0, wxEXPAND);
    sizer->AddSpacer(2);
    sizer->Add(m_pTree, 1, wxEXPAND);
    SetSizer(sizer);
    SetMinSize(ConvertDialogToPixels(wxSize(147, 231)));
    m_pCurrentLibrary->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCurrentLibrary(); });
}

void CItemTreeDlg::FillItemTree() {
    // Holds back repainting until the function returns, so the rebuild does not flicker.
    wxWindowUpdateLocker freeze(m_pTree);
    m_pTree->DeleteChildren(m_pTree->GetRootItem());
    const wxTreeItemId root = m_pTree->GetRootItem();
    wxTreeItemId first, second;
    for (const LibraryItemRecord& r : m_frame.LibrarySession().m_libraryItems.TreeOrder()) {
        const int level = ItemCodeLevel(r.itemCode);
        const wxString label(librarytree::MakeItemLabel(r.name, r.itemCode));
        if (level == 1) {
            first = m_pTree->AppendItem(root, label, 0, 0);
            m_pTree->SetItemBold(first);
            // Forgets the second-level node of the previous branch; otherwise a third-level record
            // following directly would be hung under the wrong parent. Records must come parents
            // first, and one whose parent node is missing is left out.
            second.Unset();
        } else if (level == 2 && first.IsOk()) {
            second = m_pTree->AppendItem(first, label, kImagesPerLevel, kImagesPerLevel);
        } else if (level == 3 && second.IsOk()) {
            m_pTree->AppendItem(second, label, 2 * kImagesPerLevel, 2 * kImagesPerLevel);
        }
        // Repeated after each record, since a node can open only once it has children;
        // second-level nodes stay closed.
        if (first.IsOk())
            m_pTree->Expand(first);
    }
}

void CItemTreeDlg::OnCurrentLibrary() {
    const std::wstring text = m_frame.LibrarySession().m_nLibraryId != -1 ? kWholeLibrary : L"";
    if (m_frame.m_pSearchSourceDlg)
        m_frame.m_pSearchSourceDlg->SetScopeText(text);
}
