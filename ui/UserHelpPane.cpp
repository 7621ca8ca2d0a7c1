/*
 * Lists help topics and opens the clicked one through a callback. Each row keeps its address in a
 * zero-width column, so a click needs just the selected row to find its page. CreatePane must come
 * first, and the program folder must be set before LoadHelpConfig, because both the ini path and
 * the opened address are built from it.
 */
#include "ui/UserHelpPane.h"

#include <wx/artprov.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>

#include "ui/HelpConfig.h"
#include "ui/UrmManagerPane.h"

CHelpList::CHelpList(wxWindow* parent)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SIMPLE) {
    SetUpIconList(*this, wxART_HELP_PAGE, {{wxS(" "), 21}, {wxS("帮助主题"), 250}, {wxS("帮助地址"), 0}});
    // Vetoing the drag on the other columns keeps the zero-width address column from being pulled
    // into view.
    Bind(wxEVT_LIST_COL_BEGIN_DRAG, [](wxListEvent& e) {
        if (e.GetColumn() != COL_TOPIC)
            e.Veto();
    });
    Bind(wxEVT_LIST_COL_END_DRAG, [this](wxListEvent& e) {
        // The minimum width is set after the drag event has finished, so the drag's own width does
        // not overwrite it.
        if (e.GetColumn() == COL_TOPIC && GetColumnWidth(COL_TOPIC) < 15)
            CallAfter([this] { SetColumnWidth(COL_TOPIC, 15); });
    });
}

bool CUserHelpPane::CreatePane(wxWindow* parent) {
    if (!Create(parent, wxID_ANY))
        return false;
    m_list = new CHelpList(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_list, 1, wxEXPAND);
    SetSizer(sizer);
    // After the list has taken the click (a click on the selected row shows its page again).
    m_list->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        e.Skip();
        CallAfter([this] { OnListClick(); });
    });
    return true;
}

void CUserHelpPane::LoadHelpConfig() {
    if (!m_list)
        return;
    // Clearing first lets a reload replace the rows instead of doubling them.
    m_list->DeleteAllItems();
    for (const HelpTopic& t :
         ReadHelpTopics((m_strProgramFolder + "ResourceConfig_Net/HelpConfig.ini").ToStdWstring())) {
        long row = m_list->InsertItem(m_list->GetItemCount(), wxString(), 0);
        m_list->SetItem(row, CHelpList::COL_TOPIC, t.topic);
        m_list->SetItem(row, CHelpList::COL_ADDRESS, t.address);
    }
}

void CUserHelpPane::OnListClick() {
    const long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0 || !onOpenAddress)
        return;
    onOpenAddress(wxString(HelpTopicAddress(
        m_strProgramFolder.ToStdWstring(), m_list->GetItemText(row, CHelpList::COL_ADDRESS).ToStdWstring())));
}
