// The item tree beside the search dialog: the item tree of the open library, as it was when it was
// filled. A click on an item puts its label into the search dialog's scope; the button on top puts
// the whole library there. It reaches the search dialog only through the main frame's pointer to
// the open one. It is a part of the search dialog's window that opens to the dialog's right: a
// window of its own would get no input while the search dialog runs modally.
#pragma once
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/treectrl.h>

#include <string>

class CMainFrame;

// Remembers the label of the node last pressed; empty when the press hit no node.
class CSearchTreeCtrl : public wxTreeCtrl {
  public:
    CSearchTreeCtrl(wxWindow* parent, wxWindowID id, CMainFrame& frame);
    // What a left press at a point of the tree does (also called by tests).
    void PressAt(const wxPoint& point);
    const std::wstring& PressedLabel() const { return m_strPressedLabel; }

  private:
    CMainFrame& m_frame;
    std::wstring m_strPressedLabel;
};

// The bordered form of the tree.
class COfficeSearchTreeCtrl : public CSearchTreeCtrl {
  public:
    using CSearchTreeCtrl::CSearchTreeCtrl;
};

class CItemTreeDlg : public wxPanel {
  public:
    static constexpr int ID_CURRENT_LIBRARY = 1027;
    static constexpr int ID_TREE = 1008;
    static constexpr const wchar_t* kWholeLibrary = L"当前网络知识库(000000)";

    CItemTreeDlg(wxWindow* parent, CMainFrame& frame);
    // Rebuilds the tree from the main frame's item table.
    void FillItemTree();
    // Button 1027: the whole library while one is open, else empty, into the open search dialog.
    void OnCurrentLibrary();
    COfficeSearchTreeCtrl& Tree() { return *m_pTree; }

  private:
    CMainFrame& m_frame;
    wxButton* m_pCurrentLibrary = nullptr;
    COfficeSearchTreeCtrl* m_pTree = nullptr;
};
