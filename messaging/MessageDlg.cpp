/*
 * Shows one message at a time from the pane's message list and lets the user step through, delete
 * or answer it. m_nCurrent is the row shown and m_nCount the number of rows; Go, OnNewMessage and
 * OnRowDeleted move them, and ShowCurrent then loads the row's message from the session tables.
 * The dialog uses the pane through a pointer that Detach clears, so methods that need the pane
 * check it first.
 */
#include "messaging/MessageDlg.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/persist/toplevel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "kb/KbPacket.h"
#include "messaging/ListSort.h"
#include "messaging/UserMessageFrame.h"
#include "messaging/UserResourceMessageView.h"
#include "platform/ui/MessageBox.h"

CMessageDlg::CMessageDlg(CUserResourceMessageView& pane)
    : wxDialog(nullptr, wxID_ANY, L"详细内容", wxDefaultPosition, wxSize(650, 500),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_pPane(&pane) {
    SetName("CMessageDlg");
    m_sender = new wxStaticText(this, ID_SENDER, L"来自用户是消息");
    m_time = new wxStaticText(this, ID_TIME, L"时间：2010-01-01 12:12:12");
    // Plain text: the content is shown as it came, never read as formatted text.
    m_content = new wxTextCtrl(this, ID_CONTENT, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL);
    m_count = new wxStaticText(this, ID_COUNT, L"带2条附件");
    m_list = new wxListCtrl(this, ID_ATTACHMENTS, wxDefaultPosition, wxSize(-1, 110),
                            wxLC_REPORT | wxLC_SINGLE_SEL);
    m_list->AppendColumn(L" ", wxLIST_FORMAT_LEFT, 21);
    m_list->AppendColumn(L"资料名", wxLIST_FORMAT_LEFT, 400);
    // The two id columns have zero width: they are not for reading but carry the numbers that the
    // activation handler takes from columns 2 and 3.
    m_list->AppendColumn(L"资料ID", wxLIST_FORMAT_LEFT, 0);
    m_list->AppendColumn(L"资源ID", wxLIST_FORMAT_LEFT, 0);

    auto* buttons = new wxBoxSizer(wxVERTICAL);
    const std::pair<int, const wchar_t*> defs[] = {
        {ID_PREVIOUS, L"上一条"}, {ID_NEXT, L"下一条"}, {ID_FIRST, L"第一条"}, {ID_LAST, L"最后一条"},
        {ID_DELETE, L"删除"},     {ID_REPLY, L"回复"},  {wxID_OK, L"关闭"}};
    for (const auto& [id, text] : defs) buttons->Add(new wxButton(this, id, text), 0, wxBOTTOM | wxEXPAND, 4);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(m_sender, 0, wxBOTTOM, 4);
    left->Add(m_time, 0, wxBOTTOM, 4);
    left->Add(m_content, 1, wxEXPAND | wxBOTTOM, 4);
    left->Add(m_count, 0, wxBOTTOM, 4);
    left->Add(m_list, 0, wxEXPAND);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(left, 1, wxEXPAND | wxALL, 7);
    top->Add(buttons, 0, wxTOP | wxRIGHT, 7);
    SetSizer(top);

    for (int id : {ID_FIRST, ID_PREVIOUS, ID_NEXT, ID_LAST})
        Bind(
            wxEVT_BUTTON, [this, id](wxCommandEvent&) { Go(id); }, id);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDeleteMessage(); }, ID_DELETE);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnReply(); }, ID_REPLY);
    // Close leads to the close handler below, which detaches and destroys the dialog. The default
    // handling of wxID_OK would only end or hide it.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, wxID_OK);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        // Destroy may delete the window only later, so the pane is told first and no longer refers
        // to a reader that is going away.
        Detach();
        Destroy();
    });
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) {
        m_pPane->OpenDocument(KbParseDecimal(m_list->GetItemText(e.GetIndex(), 2).ToStdWstring()),
                              KbParseDecimal(m_list->GetItemText(e.GetIndex(), 3).ToStdWstring()), this);
    });
    m_list->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) {
        // A click on the same column reverses the order, and a click on another column starts
        // ascending again.
        m_sortAscending = e.GetColumn() == m_sortColumn ? !m_sortAscending : true;
        m_sortColumn = e.GetColumn();
        SortListRows(*m_list, m_sortColumn, m_sortAscending);
    });
    // Restoring comes last so that the saved size and position replace the default 650 by 500.
    wxPersistentRegisterAndRestore(this, "CMessageDlg");
}

// Covers deletion without a close event. After a normal close the pointer is already null and
// Detach does nothing.
CMessageDlg::~CMessageDlg() {
    Detach();
}

void CMessageDlg::Detach() {
    if (m_pPane)
        m_pPane->Messages().ForgetReader();
    m_pPane = nullptr;
}

wxString CMessageDlg::CountText() const {
    return m_count->GetLabel();
}

wxString CMessageDlg::SenderText() const {
    return m_sender->GetLabel();
}

void CMessageDlg::EnableButtons(bool first, bool last, bool actions) {
    FindWindow(ID_FIRST)->Enable(first);
    FindWindow(ID_PREVIOUS)->Enable(first);
    FindWindow(ID_NEXT)->Enable(last);
    FindWindow(ID_LAST)->Enable(last);
    FindWindow(ID_DELETE)->Enable(actions);
    FindWindow(ID_REPLY)->Enable(actions);
}

// Also zeroes the shown sender and message, which makes OnReply refuse until a message is loaded.
// ChangeValue sets the text without sending a change event.
void CMessageDlg::Clear() {
    m_sender->SetLabel(wxEmptyString);
    m_time->SetLabel(wxEmptyString);
    m_count->SetLabel(wxEmptyString);
    m_content->ChangeValue(wxEmptyString);
    EnableButtons(false, false, false);
    m_list->DeleteAllItems();
    m_nShownSender = m_nShownMessage = 0;
}

// Lists the attachments of m_nShownMessage, so that field must be set before the call. The answer
// is the number of rows, used for the count label.
int CMessageDlg::FillAttachments() {
    if (!m_pPane)
        return 0;
    m_list->DeleteAllItems();
    m_pPane->FillAttachmentRows(*m_list, m_nShownMessage);
    return m_list->GetItemCount();
}

// Reads the message id from the current row, then takes the first record with that id. Clearing at
// the start means that a failed lookup leaves an empty dialog, not the previous message.
void CMessageDlg::ShowCurrent() {
    if (!m_pPane)
        return;
    Clear();
    wxListCtrl* rows = m_pPane->Messages().List();
    const wxString idText = m_nCurrent >= 0 && m_nCurrent < rows->GetItemCount()
                                ? rows->GetItemText(m_nCurrent, CUserMessageView::kMessageId)
                                : wxString();
    if (idText.empty()) {
        VkMessageBox(L"无效的当前消息！", L"错误", wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    // With three rows, row 0 enables only the next and last buttons, row 2 only the first and
    // previous ones, and row 1 all four.
    const bool first = m_nCurrent != 0;
    const bool last = m_nCount != m_nCurrent + 1;
    // Navigation is enabled before the record is looked up, so the user can move on from a row
    // whose message is gone. Delete and reply wait until a message is shown.
    EnableButtons(first, last, false);
    const std::uint32_t id = KbParseDecimal(idText.ToStdWstring());
    CSessionTables* tables = m_pPane->Tables();
    const UserMessagePiece* piece = nullptr;
    if (tables) {
        for (const UserMessagePiece& p : tables->messages) {
            if (p.messageId == id) {
                piece = &p;
                break;
            }
        }
    }
    if (piece == nullptr) {
        VkMessageBox(L"消息队列已空!", L"提示", wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    m_nShownSender = piece->senderUserId;
    m_nShownMessage = piece->messageId;
    m_content->ChangeValue(piece->content);
    // SetLabelText shows the name literally; SetLabel would take an ampersand in it as a shortcut
    // mark.
    m_sender->SetLabelText(wxString::Format(L"消息发送者：%s", piece->senderName));
    m_time->SetLabelText(wxString::Format(L"发送时间：%s", piece->sendTime));
    m_count->SetLabel(wxString::Format(L"附带资源数：%d个", FillAttachments()));
    EnableButtons(first, last, true);
}

void CMessageDlg::RefreshAttachments() {
    m_count->SetLabel(wxString::Format(L"附带资源数:%d个", FillAttachments()));
}

void CMessageDlg::SetContent(const wxString& content) {
    m_content->ChangeValue(content);
}

// At either end the move is ignored without a reload. In a list of five, next on row 4 does
// nothing, while previous goes to row 3.
void CMessageDlg::Go(int button) {
    if (m_nCount == 0)
        return;
    switch (button) {
        case ID_FIRST:
            if (m_nCurrent == 0)
                return;
            m_nCurrent = 0;
            break;
        case ID_PREVIOUS:
            if (m_nCurrent == 0)
                return;
            --m_nCurrent;
            break;
        case ID_NEXT:
            if (m_nCurrent == m_nCount - 1)
                return;
            ++m_nCurrent;
            break;
        case ID_LAST:
            if (m_nCurrent == m_nCount - 1)
                return;
            m_nCurrent = m_nCount - 1;
            break;
        default:
            return;
    }
    ShowCurrent();
}

// Jumps to row 0, so the new message's row must already be in the list when this is called.
void CMessageDlg::OnNewMessage() {
    ++m_nCount;
    m_nCurrent = 0;
    ShowCurrent();
}

// Expects the row to be gone from the list already. If the shown row 3 is deleted, row 2 is
// loaded; if row 0 is, its successor, now row 0, is loaded. Deleting row 1 while row 3 is shown
// only moves the index to 2, as the same message stays on screen.
void CMessageDlg::OnRowDeleted(long row) {
    --m_nCount;
    if (m_nCount <= 0) {
        m_nCurrent = -1;
        m_nCount = 0;
        Clear();
        return;
    }
    if (row == m_nCurrent) {
        if (m_nCurrent > 0)
            --m_nCurrent;
        ShowCurrent();
    } else if (row < m_nCurrent) {
        --m_nCurrent;
    }
}

void CMessageDlg::OnDeleteMessage() {
    if (!m_pPane)
        return;
    CSessionTables* tables = m_pPane->Tables();
    if (m_nCurrent == -1 || tables == nullptr || tables->messages.empty())
        return;
    wxListCtrl* rows = m_pPane->Messages().List();
    const wxString idText = m_nCurrent < rows->GetItemCount()
                                ? rows->GetItemText(m_nCurrent, CUserMessageView::kMessageId)
                                : wxString();
    if (idText.empty()) {
        VkMessageBox(L"无效的消息!", L"错误", wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    // The id was read from the row, so the row may go only now. OnRowDeleted comes last because it
    // loads the next message from the shortened list.
    m_pPane->DeleteMessage(KbParseDecimal(idText.ToStdWstring()));
    rows->DeleteItem(m_nCurrent);
    m_pPane->AttachmentView().DeleteAllItems();
    OnRowDeleted(m_nCurrent);
}

void CMessageDlg::OnReply() {
    if (!m_pPane)
        return;
    // Zero means that Clear has run and no message has been loaded since, so there is nobody to
    // answer.
    if (m_nShownSender == 0) {
        VkMessageBox(L"无效的当前消息!", L"错误", wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    if (CUserMessageFrame* send = m_pPane->SendWindow())
        send->ReplyTo(m_nShownSender);
    // Closing detaches the pane, so the send window has to be fetched and filled before this.
    Close();
}
