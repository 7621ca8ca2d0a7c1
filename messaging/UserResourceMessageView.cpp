/*
 * Shows received messages in a left list and the attachments of the selected one in a right list,
 * both working on tables that belong to the session. Selecting a message row reads its id from a
 * hidden column, and that id picks the attachment rows. Commands start in a list and go through
 * the pane, which changes the session's tables and sends the server requests. A separate reader
 * window may follow the message list by row number, so row deletions, sorting and clearing each
 * have to update or close it. The session must be set before commands have any effect, since
 * without one the table lookup gives null.
 */
#include "messaging/UserResourceMessageView.h"

#include <wx/artprov.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/tipwin.h>

#include <algorithm>
#include <array>

#include "kb/KbSession.h"
#include "messaging/ListSort.h"
#include "messaging/MessageDlg.h"
#include "messaging/MessagingIds.h"
#include "messaging/UserMessageFrame.h"
#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"

namespace {

// List cells hold ids as text, so each command that needs a number converts the cell back through
// here.
std::uint32_t Decimal(const wxString& text) {
    return KbParseDecimal(text.ToStdWstring());
}

}  // namespace

// ---- CUserMessageView

bool CUserMessageView::CreateView(wxWindow* parent) {
    if (!Create(parent, wxID_ANY))
        return false;
    m_list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_STATIC);
    m_list->AppendColumn(L"来自", wxLIST_FORMAT_LEFT, 80);
    m_list->AppendColumn(L"消息内容", wxLIST_FORMAT_LEFT, 250);
    m_list->AppendColumn(L"发送时间", wxLIST_FORMAT_LEFT, 150);
    // This column and the next have zero width: they carry the ids with the row, so a row still
    // finds its message after the list is sorted.
    m_list->AppendColumn(L"消息ID号", wxLIST_FORMAT_LEFT, 0);
    m_list->AppendColumn(L"来自用户ID号", wxLIST_FORMAT_LEFT, 0);
    // Only the content column can be resized. Vetoing the other drags also keeps the zero-width id
    // columns from being pulled open.
    m_list->Bind(wxEVT_LIST_COL_BEGIN_DRAG, [](wxListEvent& e) {
        if (e.GetColumn() != 1)
            e.Veto();
    });
    m_list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) { ClickRow(e.GetIndex()); });
    // The click step runs first so that the attachments and flags belong to this row before the
    // reply starts.
    m_list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) {
        ClickRow(e.GetIndex());
        if (m_list->GetSelectedItemCount() == 1) {
            m_bReplyEnabled = true;
            Reply();
        }
    });
    m_list->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { SortByColumn(e.GetColumn()); });
    m_list->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
        wxMenu menu;
        if (m_list->GetSelectedItemCount() == 1) {
            // DeleteSelected and Reply both test these flags, so they are set before the menu can
            // send either command.
            m_bReplyEnabled = m_bDeleteEnabled = true;
            menu.Append(ID_MSG_DELETE, L"删除\tDel");
            menu.Append(ID_MSG_CLEAR_ALL, L"清空");
            menu.Append(ID_MSG_DETAIL, L"详细");
            menu.Append(ID_MSG_REPLY, L"消息回复\tCtrl+R");
        } else {
            menu.Append(ID_MSG_CLEAR_ALL, L"清空");
        }
        // The menu lives on the stack, which works because PopupMenu returns after the menu is
        // dismissed. Its commands arrive at this panel's wxEVT_MENU handlers below.
        PopupMenu(&menu);
    });
    m_list->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_DELETE)
            DeleteSelected();
        else if ((e.GetKeyCode() == 'R') && e.ControlDown())
            Reply();
        else
            e.Skip();
    });
    // A cell too narrow for its text shows all of it in a tip.
    m_list->Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        // Skipping first leaves the list's own mouse handling in place on every path out of this
        // handler.
        e.Skip();
        if (e.ButtonIsDown(wxMOUSE_BTN_ANY))
            return;
        int flags = 0;
        long column = -1;
        const long row = m_list->HitTest(e.GetPosition(), flags, &column);
        if (row < 0 || column < 0)
            return;
        wxString text = m_list->GetItemText(row, static_cast<int>(column));
        // Five pixels are allowed for the cell's margin. In a column 250 wide, a text of 245 fits
        // (250 <= 250) and gets no tip, while one of 246 does.
        if (m_list->GetTextExtent(text).x + 5 <= m_list->GetColumnWidth(static_cast<int>(column)))
            return;
        text.Replace("\r\n", "\n");
        // The tip window destroys itself when it is dismissed, so no pointer is kept. 300 is the
        // width at which its lines wrap.
        new wxTipWindow(m_list, text, 300);
    });
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Reply(); }, ID_MSG_REPLY);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { DeleteSelected(); }, ID_MSG_DELETE);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_pane.ClearAllMessages(); }, ID_MSG_CLEAR_ALL);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { ShowDetail(); }, ID_MSG_DETAIL);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_list, 1, wxEXPAND);
    SetSizer(sizer);
    return true;
}

// Gives -1 when no row is selected, so callers check the selection count before they use the
// result.
long CUserMessageView::SelectedRow() const {
    return m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

// Selecting a row that was not selected raises the same event as a click, so ClickRow then loads
// its attachments.
void CUserMessageView::SelectRow(long row) {
    m_list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

// The new row goes in at index 0 even when the list is sorted, which pushes the others down by
// one. The reader is told after the row is complete, and the popup shows the same trimmed text as
// the list.
void CUserMessageView::AddMessage(const UserMessageRow& row, bool popup) {
    const std::wstring content = TrimW(row.content);
    const long r = m_list->InsertItem(0, row.senderName);
    m_list->SetItem(r, kContent, content);
    m_list->SetItem(r, kTime, row.sendTime);
    m_list->SetItem(r, kMessageId, row.messageId);
    m_list->SetItem(r, kSenderId, row.senderUserId);
    if (m_pReader)
        m_pReader->OnNewMessage();
    if (popup) {
        if (CUserMessageFrame* send = m_pane.SendWindow())
            send->ShowMessagePopup(row.senderName, row.senderUserId, content);
    }
}

void CUserMessageView::RefreshReaderAttachments() {
    if (m_pReader)
        m_pReader->RefreshAttachments();
}

// Both ids must match what the reader shows; otherwise the new content belongs to another message
// and is ignored.
void CUserMessageView::UpdateReaderContent(std::uint32_t senderUserId, std::uint32_t messageId,
                                           const std::wstring& content) {
    if (m_pReader && m_pReader->ShownSenderId() == senderUserId && m_pReader->ShownMessageId() == messageId)
        m_pReader->SetContent(content);
}

// The attachment list is emptied before the selection is tested, so without a single selected row
// it stays empty and both commands are disabled.
void CUserMessageView::ClickRow(long row) {
    if (row < 0)
        return;
    m_pane.AttachmentView().DeleteAllItems();
    if (m_list->GetSelectedItemCount() == 1) {
        m_bReplyEnabled = m_bDeleteEnabled = true;
        m_pane.ShowMessageAttachments(m_list->GetItemText(row, kMessageId).ToStdWstring());
    } else {
        m_bReplyEnabled = m_bDeleteEnabled = false;
    }
}

// Does nothing without a send window, an enabled flag and exactly one selected row. The recipient
// is the sender id from the row's hidden column.
void CUserMessageView::Reply() {
    CUserMessageFrame* send = m_pane.SendWindow();
    if (!m_bReplyEnabled || m_list->GetSelectedItemCount() != 1 || send == nullptr)
        return;
    send->ReplyTo(Decimal(m_list->GetItemText(SelectedRow(), kSenderId)));
}

void CUserMessageView::DeleteSelected() {
    CSessionTables* tables = m_pane.Tables();
    if (!m_bDeleteEnabled || m_list->GetSelectedItemCount() != 1 || tables == nullptr ||
        tables->messages.empty())
        return;
    // The id has to be read before DeleteItem, because the cell text goes with the row and the
    // index then means the next row.
    const long row = SelectedRow();
    const std::uint32_t id = Decimal(m_list->GetItemText(row, kMessageId));
    m_list->DeleteItem(row);
    m_pane.DeleteMessage(id);
    m_pane.AttachmentView().DeleteAllItems();
    if (m_pReader)
        m_pReader->OnRowDeleted(row);
    // The row above becomes the selection: deleting row 3 selects row 2. After row 0 is deleted no
    // row is selected here.
    if (row > 0)
        SelectRow(row - 1);
}

// Opens the reader on the selected row, creating it on first use and reusing it afterwards. It
// refuses when the list and the session's table differ in length, for example 5 rows against 4
// messages.
void CUserMessageView::ShowDetail() {
    if (m_list->GetSelectedItemCount() != 1)
        return;
    CSessionTables* tables = m_pane.Tables();
    if (tables == nullptr || static_cast<std::size_t>(m_list->GetItemCount()) != tables->messages.size()) {
        VkMessageBox(L"显示信息和内存数不同，错误!", wxString(), wxOK, this);
        return;
    }
    if (m_pReader == nullptr)
        m_pReader = new CMessageDlg(m_pane);
    // The reader needs its row and row count before ShowCurrent can fill it.
    m_pReader->SetRows(SelectedRow(), m_list->GetItemCount());
    m_pReader->CentreOnScreen();
    m_pReader->Show();
    m_pReader->SetFocus();
    m_pReader->ShowCurrent();
}

// Destroy deletes a top-level window later, not at once. The reader is therefore detached first,
// and the pointer is dropped here so that no further call reaches it.
void CUserMessageView::CloseReader() {
    if (CMessageDlg* reader = m_pReader) {
        reader->Detach();
        reader->Destroy();
    }
    m_pReader = nullptr;
}

void CUserMessageView::SortByColumn(int column) {
    // A second click on the same column reverses the order, and another column starts ascending.
    // Clicking 2, 2, 0 gives ascending, descending, ascending.
    m_sortAscending = column == m_sortColumn ? !m_sortAscending : true;
    m_sortColumn = column;
    SortListRows(*m_list, column, m_sortAscending);
    // The reader's row numbers no longer hold.
    CloseReader();
}

void CUserMessageView::DeleteAllRows() {
    m_list->DeleteAllItems();
    m_bReplyEnabled = m_bDeleteEnabled = false;
}

// ---- CUserResourceView

bool CUserResourceView::CreateView(wxWindow* parent) {
    if (!Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_STATIC))
        return false;
    // Image 0 marks a document of the current library and image 1 one of another library;
    // FillAttachmentRows uses these indexes. AssignImageList hands the list over to the control,
    // which deletes it.
    auto* images = new wxImageList(16, 16, true, 2);
    images->Add(wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_OTHER, wxSize(16, 16)));
    images->Add(wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_OTHER, wxSize(16, 16)));
    AssignImageList(images, wxIMAGE_LIST_SMALL);
    AppendColumn(L" ", wxLIST_FORMAT_LEFT, 24);
    AppendColumn(L"资料名", wxLIST_FORMAT_LEFT, 180);
    AppendColumn(L"资料ID", wxLIST_FORMAT_LEFT, 0);
    AppendColumn(L"网络资源ID", wxLIST_FORMAT_LEFT, 0);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { OpenAttachment(); });
    Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
        if (GetSelectedItemCount() != 1)
            return;
        wxMenu menu;
        menu.Append(ID_ATTACHMENT_OPEN, L"打开");
        PopupMenu(&menu);
    });
    // "打开" opens the document as a double-click does.
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OpenAttachment(); }, ID_ATTACHMENT_OPEN);
    return true;
}

void CUserResourceView::OpenAttachment() {
    if (GetSelectedItemCount() != 1)
        return;
    // Cells 2 and 3 are the zero-width document and library ids written by FillAttachmentRows, so
    // the column order must agree in both places.
    const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    m_pane.OpenDocument(Decimal(GetItemText(row, 2)), Decimal(GetItemText(row, 3)), this);
}

// ---- CUserResourceMessageView

bool CUserResourceMessageView::CreatePane(wxWindow* parent) {
    if (!Create(parent, wxID_ANY))
        return false;
    m_pSplitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxSP_LIVE_UPDATE | wxSP_3DSASH);
    m_pMessages = new CUserMessageView(*this);
    m_pMessages->CreateView(m_pSplitter);
    m_pAttachments = new CUserResourceView(*this);
    m_pAttachments->CreateView(m_pSplitter);
    m_pSplitter->SplitVertically(m_pMessages, m_pAttachments, 550);
    // With gravity 1.0 the message list takes all the change when the pane is resized, and the
    // attachment list keeps its width.
    m_pSplitter->SetSashGravity(1.0);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pSplitter, 1, wxEXPAND);
    SetSizer(sizer);
    return true;
}

CUserResourceMessageView::~CUserResourceMessageView() {
    // The reader is a top-level window of its own: it goes with the pane.
    if (m_pMessages)
        m_pMessages->CloseReader();
}

// Both pointers are stored without ownership. A null session makes Tables() return null, which the
// pane's commands test before touching any table.
void CUserResourceMessageView::SetSession(CKbSession* session, CUserMessageFrame* sendWindow) {
    m_pSession = session;
    m_pSendWindow = sendWindow;
}

CSessionTables* CUserResourceMessageView::Tables() const {
    return m_pSession ? &m_pSession->User().m_tables : nullptr;
}

void CUserResourceMessageView::FillAttachmentRows(wxListCtrl& list, std::uint32_t messageId) const {
    const CSessionTables* tables = Tables();
    if (tables == nullptr)
        return;
    // The current library decides the icon, so rows already filled keep their old icon if the
    // library changes later.
    const int current = m_pSession->Library().m_nLibraryId;
    for (const MessageAttachmentRecord& a : tables->attachments) {
        if (a.messageId != messageId)
            continue;
        const long r = list.InsertItem(list.GetItemCount(), wxEmptyString,
                                       static_cast<int>(a.libraryId) == current ? 0 : 1);
        list.SetItem(r, 1, a.documentName);
        list.SetItem(r, 2, std::to_wstring(a.documentId));
        list.SetItem(r, 3, std::to_wstring(a.libraryId));
    }
}

void CUserResourceMessageView::ShowMessageAttachments(const std::wstring& messageIdText) {
    m_pAttachments->DeleteAllItems();
    FillAttachmentRows(*m_pAttachments, KbParseDecimal(messageIdText));
}

void CUserResourceMessageView::DeleteMessage(std::uint32_t messageId) {
    CSessionTables* tables = Tables();
    if (tables == nullptr)
        return;
    // Walking down from the end keeps the remaining indexes valid after an erase. A table of 3 is
    // visited as 2, 1, 0, and an empty one is not entered.
    for (std::size_t i = tables->messages.size(); i-- > 0;) {
        if (tables->messages[i].messageId != messageId)
            continue;
        tables->messages.erase(tables->messages.begin() + static_cast<std::ptrdiff_t>(i));
        // The first match removes all attachments of the id; a further entry with the same id
        // finds none left but still sends its own request.
        std::erase_if(tables->attachments,
                      [&](const MessageAttachmentRecord& a) { return a.messageId == messageId; });
        m_pSession->User().RequestDeleteMessage(messageId);
    }
}

// An empty table returns before the question is asked. After a yes, the server request goes out
// first, then both tables and both lists are emptied together so that their counts still agree.
void CUserResourceMessageView::ClearAllMessages() {
    CSessionTables* tables = Tables();
    if (tables == nullptr || tables->messages.empty())
        return;
    if (VkMessageBox(L"确定清除全部用户消息吗", L"清除用户消息", wxYES_NO | wxICON_QUESTION, this) != wxYES)
        return;
    m_pSession->User().RequestClearMessages(m_pSession->User().m_nUserId);
    tables->messages.clear();
    tables->attachments.clear();
    ClearRows();
}

void CUserResourceMessageView::ClearRows() {
    m_pMessages->DeleteAllRows();
    m_pAttachments->DeleteAllItems();
    // The reader showed one of the rows that are gone.
    if (CMessageDlg* reader = m_pMessages->Reader()) {
        // Row -1 of 0 tells the reader that it has no current message; the window itself stays
        // open.
        reader->SetRows(-1, 0);
        reader->Clear();
    }
}

void CUserResourceMessageView::OpenDocument(std::uint32_t documentId, std::uint32_t libraryId,
                                            wxWindow* parent) {
    if (m_pSession == nullptr)
        return;
    CLibrarySession& library = m_pSession->Library();
    if (static_cast<int>(libraryId) == library.m_nLibraryId) {
        // The document's information names what to open; its answer asks for access, and only a
        // grant opens it, whoever sent the document.
        library.RequestOpenDocument(documentId, 0);
        if (onOpenSent)
            onOpenSent();
        return;
    }
    // An empty name is taken as no access to that library. Otherwise the user is told which
    // library to switch to, and no request is sent in either case.
    const std::wstring name = library.GetLibraryName(static_cast<int>(libraryId));
    if (!name.empty())
        VkMessageBox(wxString::Format(L"该资料属于 '%s',请切换到该知识库进行查看!", name), L"错误",
                     wxOK | wxICON_EXCLAMATION, parent);
    else
        VkMessageBox(L"您没有该资料的访问权限", L"错误", wxOK | wxICON_EXCLAMATION, parent);
}
