/*
 * Shows search result lines in two tabbed lists and turns a selected line into a document to open
 * or to offer a menu for. Both actions take the same path: the list reads the id out of its
 * selected line and checks its own library against the frame's current one, and only then is the
 * frame called. CreatePane builds the notebook and the lists, so it has to succeed before lines
 * are added, cleared or selected.
 */
#include "ui/SearchItemView.h"

#include <wx/settings.h>

#include "kb/SearchOptions.h"
#include "platform/ui/MessageBox.h"
#include "ui/MainFrame.h"

namespace {

constexpr int kColumnWidth = 700;

}  // namespace

CExcelListCtrl::CExcelListCtrl(wxWindow* parent, wxWindowID id)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL | wxBORDER_NONE) {
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetFaceName(wxS("新宋体"));
    SetFont(font);
    InsertColumn(0, wxS("Column"), wxLIST_FORMAT_LEFT, kColumnWidth);
}

std::optional<std::uint32_t> CExcelListCtrl::GetSelectedDocumentId(int currentLibraryId) {
    if (GetSelectedItemCount() != 1)
        return std::nullopt;
    const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    const std::optional<std::uint32_t> id = SearchResultLineId(LineText(row));
    if (!id)
        return std::nullopt;
    // This check follows the id check, so a status line is ignored silently and only a real
    // document line can raise the message. The library id is kept as text and compared as a
    // decimal number.
    if (std::wcstol(m_strLibraryId.c_str(), nullptr, 10) != currentLibraryId) {
        VkMessageBox(wxS("该资料不在当前知识库内，打开失败!"), wxS("错误"), wxOK | wxICON_EXCLAMATION, this);
        return std::nullopt;
    }
    return id;
}

bool CSearchItemView::CreatePane(wxWindow* parent) {
    if (!Create(parent, wxID_ANY))
        return false;
    m_pTabs = new wxNotebook(this, kTabControlId, wxDefaultPosition, wxDefaultSize, wxNB_BOTTOM);
    m_pList1 = new CExcelListCtrl(m_pTabs, kList1Id);
    m_pList2 = new CExcelListCtrl(m_pTabs, kList2Id);
    m_pTabs->AddPage(m_pList1, wxS("查询资源窗口 1"), true);
    m_pTabs->AddPage(m_pList2, wxS("查询资源窗口 2"));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pTabs, 1, wxEXPAND);
    SetSizer(sizer);
    for (CExcelListCtrl* list : {m_pList1, m_pList2}) {
        list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this, list](wxListEvent&) { OpenSelected(*list); });
        // The clicked row is selected first because ShowContextMenu works from the selection, not
        // from the event's row.
        list->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, [this, list](wxListEvent& e) {
            list->SetItemState(e.GetIndex(), wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                               wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            ShowContextMenu(*list, e.GetPoint());
        });
    }
    // Focus given to the pane itself is handed to the visible list, so the keyboard works on its
    // rows.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) {
        if (m_pTabs->GetCurrentPage())
            m_pTabs->GetCurrentPage()->SetFocus();
    });
    return true;
}

void CSearchItemView::AddResultLine(int window, const std::wstring& text) {
    CExcelListCtrl& list = List(window == 1 ? 1 : 2);
    list.InsertItem(list.GetItemCount(), wxString(text));
    ++m_nResultCount;
}

// The count restarts although the other list keeps its lines: with five lines in list 2, clearing
// list 1 still gives 0.
void CSearchItemView::ClearResultList1() {
    m_pList1->DeleteAllItems();
    m_nResultCount = 0;
}

void CSearchItemView::ClearResultList2() {
    m_pList2->DeleteAllItems();
    m_nResultCount = 0;
}

void CSearchItemView::SelectResultTab(int list) {
    m_pTabs->SetSelection(list == 1 ? 0 : 1);
}

// Without a frame the result is -1, but both callers return before asking in that case.
int CSearchItemView::CurrentLibraryId() const {
    return m_pFrame ? m_pFrame->LibrarySession().m_nLibraryId : -1;
}

void CSearchItemView::OpenSelected(CExcelListCtrl& list) {
    if (!m_pFrame)
        return;
    const std::optional<std::uint32_t> id = list.GetSelectedDocumentId(CurrentLibraryId());
    if (!id)
        return;
    // Set before the request goes out, so the value is already in place whenever the opening is
    // handled.
    m_pFrame->m_nFocusPaneAfterOpen = 3;
    m_pFrame->LibrarySession().RequestOpenDocument(*id, 0);
}

// The point is in the list's client coordinates and is converted to screen coordinates for the
// frame. A line of another library brings up the refusal message instead of the menu.
void CSearchItemView::ShowContextMenu(CExcelListCtrl& list, const wxPoint& point) {
    if (!m_pFrame)
        return;
    const std::optional<std::uint32_t> id = list.GetSelectedDocumentId(CurrentLibraryId());
    if (!id)
        return;
    m_pFrame->PopupSearchResultsMenu(static_cast<int>(*id), list.ClientToScreen(point));
}
