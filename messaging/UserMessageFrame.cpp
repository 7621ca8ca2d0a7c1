/*
 * Puts together the message window and drives two independent jobs. Sending turns the editor text,
 * chosen users and documents into packets once, then OnSendTimer sends one packet per call until
 * EndSend either empties the window or keeps its contents. For live messages, ShowMessagePopup
 * creates pop-ups whose callbacks lead back here to reply, to remember a dragged position and to
 * drop closed ones from m_popups. CreateFrame must succeed before the rest is used, since it sets
 * the session and builds the child views.
 */
#include "messaging/UserMessageFrame.h"

#include <wx/artprov.h>
#include <wx/display.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include <algorithm>

#include "kb/KbSession.h"
#include "kb/UserMessageSend.h"
#include "messaging/GroupUserTreeCtrl.h"
#include "messaging/MessagePopup.h"
#include "messaging/MessagingIds.h"
#include "messaging/PreviewPane.h"
#include "messaging/ResourceItemView.h"
#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"

namespace {

// A splitter with thin bars.
wxSplitterWindow* ThinSplitter(wxWindow* parent) {
    auto* s = new wxSplitterWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   wxSP_LIVE_UPDATE | wxSP_NOBORDER);
    // With gravity 0 the left or upper pane keeps its size when the window is resized, and the
    // other pane takes the change.
    s->SetSashGravity(0.0);
    return s;
}

void Refuse(wxWindow* parent, const std::wstring& text) {
    VkMessageBox(text, L"提示", wxOK | wxICON_EXCLAMATION, parent);
}

}  // namespace

CUserMessageFrame::~CUserMessageFrame() {
    m_sendTimer.Stop();
    // Pop-ups are top-level windows of their own; they go with the send window.
    for (CMessagePopup* p : std::vector<CMessagePopup*>(m_popups)) p->ClosePopup();
}

bool CUserMessageFrame::CreateFrame(wxWindow* owner, CKbSession& session) {
    // Kept as a plain pointer, so the session must outlive this window. It is set first because
    // BuildClient takes the user from it.
    m_pSession = &session;
    if (!CreateGnome(owner, L"权限查询及用户消息发送平台", wxSize(650, 400)))
        return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    Body()->SetSizer(sizer);
    // The toolbar is built before the client area because both append to the same vertical sizer,
    // and this order puts the toolbar on top.
    BuildToolBar();
    BuildClient();
    m_sendTimer.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnSendTimer(); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        // A close that cannot be vetoed is a forced one, so the window is really destroyed then.
        if (e.CanVeto()) {
            e.Veto();
            Hide();  // closing only hides: text, recipients and documents stay
        } else {
            Destroy();
        }
    });
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { SendMessageToUsers(); }, ID_MSG_SEND);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_pAttachments->Clear(); }, ID_ATTACH_CLEAR);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_pAttachments->DeleteSelected(); }, ID_ATTACH_DELETE);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(m_pAttachments->OneRowSelected()); },
        ID_ATTACH_DELETE);
    // Greys the send command while a message is under way; SendMessageToUsers makes the same check
    // for callers that do not come through the command.
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(!IsSending()); }, ID_MSG_SEND);
    wxAcceleratorEntry keys[] = {{wxACCEL_ALT, 'S', ID_MSG_SEND}, {wxACCEL_ALT, 's', ID_MSG_SEND}};
    SetAcceleratorTable(wxAcceleratorTable(2, keys));
    Hide();
    return true;
}

void CUserMessageFrame::BuildToolBar() {
    auto* bar = new wxAuiToolBar(Body(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxAUI_TB_HORIZONTAL | wxAUI_TB_TEXT);
    bar->SetArtProvider(new CGnomeTheme);
    bar->SetToolBitmapSize(wxSize(32, 32));
    auto icon = [](const wxArtID& id) {
        return wxArtProvider::GetBitmapBundle(id, wxART_TOOLBAR, wxSize(32, 32));
    };
    bar->AddTool(ID_ATTACH_DELETE, L"删除", icon(wxART_DELETE), L"删除");
    bar->AddTool(ID_ATTACH_CLEAR, L"清空", icon(wxART_CROSS_MARK), L"清空");
    bar->AddSeparator();
    bar->AddTool(ID_MSG_SEND, L"发送", icon(wxART_GO_FORWARD), L"发送 (Alt+S)");
    bar->AddSeparator();
    bar->Realize();
    Body()->GetSizer()->Add(bar, 0, wxEXPAND);
}

void CUserMessageFrame::BuildClient() {
    wxSplitterWindow* outer = ThinSplitter(Body());
    Body()->GetSizer()->Add(outer, 1, wxEXPAND);
    m_pRecipientView = new CItemTreeView(m_pSession->User());
    m_pRecipientView->CreateView(outer);

    auto* right = new wxPanel(outer);
    auto* caption = new wxStaticText(right, wxID_ANY, L"待发送资料列表", wxDefaultPosition, wxSize(-1, 18));
    wxFont font = caption->GetFont();
    font.SetPixelSize(wxSize(0, 13));
    caption->SetFont(font);
    caption->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    wxSplitterWindow* inner = ThinSplitter(right);
    m_pAttachments = new CResourceItemView();
    m_pAttachments->CreateView(inner);
    m_pEditor = new CPreviewPane();
    m_pEditor->CreatePane(inner);
    inner->SplitHorizontally(m_pAttachments, m_pEditor, 80);
    // A minimum above zero also keeps the user from dragging the sash to the edge and so removing
    // a pane.
    inner->SetMinimumPaneSize(20);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(caption, 0, wxEXPAND);
    sizer->Add(inner, 1, wxEXPAND);
    right->SetSizer(sizer);

    outer->SplitVertically(m_pRecipientView, right, 125);
    outer->SetMinimumPaneSize(20);
}

CGroupUserTreeCtrl& CUserMessageFrame::RecipientTree() {
    return m_pRecipientView->Tree();
}

void CUserMessageFrame::AddAttachment(const AttachmentRecord& record) {
    m_pAttachments->AddAttachment(record);
}

void CUserMessageFrame::SendMessageToUsers() {
    if (IsSending())
        return;  // one message at a time
    // Recipients, documents and text are taken here once. Edits made while the packets go out do
    // not reach the message being sent.
    const std::vector<std::uint32_t> recipients = RecipientTree().ChosenUsers();
    const std::vector<AttachmentRecord> documents = m_pAttachments->Records();
    // The check and the packets both get the trimmed text, so what was checked is what is sent.
    const std::wstring text = TrimW(m_pEditor->GetText().ToStdWstring());
    const std::wstring refusal = usermessage::CheckMessage(recipients.size(), documents.size(), text);
    if (!refusal.empty()) {
        Refuse(this, refusal);
        return;
    }
    CUserSession& user = m_pSession->User();
    m_sending = usermessage::BuildMessagePackets(user.m_dwUserSession, user.m_strDisplayName, text,
                                                 recipients, documents);
    m_nSent = 0;
    // Called directly so that the first packet leaves at once. With three packets, the other two
    // follow after about 50 and 100 ms.
    OnSendTimer();
}

void CUserMessageFrame::OnSendTimer() {
    if (m_nSent >= m_sending.size()) {
        EndSend(true);
        return;
    }
    if (!m_pSession->User().SendToUserService(m_sending[m_nSent])) {
        EndSend(false);
        return;
    }
    // Counted only after a successful send, so m_nSent is both the index of the next packet and
    // the number already out. The test below ends the send right after the last packet instead of
    // waiting for one more tick.
    ++m_nSent;
    if (m_nSent == m_sending.size()) {
        EndSend(true);
        return;
    }
    // The server takes the parts of a message with a pause between them; the window stays live.
    m_sendTimer.StartOnce(kPacketGapMs);
}

void CUserMessageFrame::EndSend(bool complete) {
    m_sendTimer.Stop();
    // Copied before the reset because the failure branch still needs it: a break after 2 of 5
    // packets shows the message, a break on the first shows none here. Sending again builds all
    // the packets anew and starts from the first.
    const std::size_t sent = m_nSent;
    m_sending.clear();
    m_nSent = 0;
    if (complete) {
        ClearAfterSend();
        return;
    }
    // What went out stays sent; the window keeps the message so that it can be sent again.
    if (sent > 0)
        VkMessageBox(L"消息没有全部发出，请检查网络连接后重新发送!", L"错误", wxOK | wxICON_EXCLAMATION,
                     this);
}

void CUserMessageFrame::ClearAfterSend() {
    m_pEditor->SetText(wxEmptyString);
    RecipientTree().ResetChosenUserImages();
    RecipientTree().ClearChosenUsers();
    m_pAttachments->Clear();
    Hide();
}

void CUserMessageFrame::ReplyTo(std::uint32_t userId) {
    // Show is needed because a closed window is merely hidden; Raise covers one that is open
    // behind others.
    Show();
    Raise();
    RecipientTree().ResetChosenUserImages();
    RecipientTree().ClearChosenUsers();
    RecipientTree().AddChosenUser(userId);
}

// ---- pop-ups

void CUserMessageFrame::RememberSender(const std::wstring& name, std::uint32_t userId) {
    // Names are the key, so a second user with the same name is not recorded: after 5 and then 9
    // arrive under one name, m_senders holds 5. Pop-up replies do not depend on this, as they use
    // the pop-up's own id.
    for (const PopupSenderRecord& s : m_senders) {
        if (s.name == name)
            return;
    }
    m_senders.push_back({userId, name});
}

void CUserMessageFrame::ShowMessagePopup(const std::wstring& senderName, const std::wstring& senderUserId,
                                         const std::wstring& content) {
    const std::uint32_t id = KbParseDecimal(senderUserId);
    RememberSender(senderName, id);
    CMessagePopup::Events events;
    // The reply goes to the sender this pop-up announced, whatever name it carries.
    events.titleClicked = [this](CMessagePopup& p) {
        // An id of 0 counts as no valid user. The callback need not close the pop-up, because
        // ClickTitle does so after it returns in either case.
        if (p.SenderUserId() == 0) {
            VkMessageBox(L"回复的用户已经无效，回复失败!", L"错误", wxOK | wxICON_EXCLAMATION, this);
            return;
        }
        ReplyTo(p.SenderUserId());
    };
    events.closed = [this](CMessagePopup& p) { std::erase(m_popups, &p); };
    events.moved = [this](CMessagePopup& p) { m_rememberedCorner = p.Corner(); };
    auto* popup = new CMessagePopup(senderName, id, content, std::move(events));
    // Placed before it joins m_popups; otherwise PlacePopup would compare the pop-up with itself.
    // The list does not own its entries: a pop-up destroys itself, and its closed callback takes
    // it out.
    PlacePopup(*popup);
    popup->ShowPopup();
    m_popups.push_back(popup);
}

void CUserMessageFrame::PlacePopup(CMessagePopup& popup) {
    wxPoint corner = m_rememberedCorner;
    // (-1, -1) means no pop-up has been dragged yet. The corner is then that of the client area of
    // this window's display, or of display 0 if the window is on none.
    if (corner == wxPoint(-1, -1)) {
        const int display = wxDisplay::GetFromWindow(this);
        const wxRect area =
            wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
        corner = area.GetBottomRight() + wxPoint(1, 1);
    }
    const wxSize size = popup.PopupRect().GetSize();
    wxRect candidate(corner.x - size.x, corner.y - size.y, size.x, size.y);
    // Stacks upwards: with the corner at (1920, 1040) and pop-ups 105 high, the first has its top
    // at 935 and the second moves to 935 - 105 = 830. Another pass follows each move because the
    // new place may hit a pop-up already passed over. An overlap always moves the candidate up by
    // at least one pixel, so the loop ends.
    for (bool moved = true; moved;) {
        moved = false;
        for (CMessagePopup* open : m_popups) {
            const wxRect r = open->PopupRect();
            if (candidate.Intersects(r)) {
                candidate.y = r.y - candidate.height;
                moved = true;
            }
        }
    }
    popup.SetCorner(wxPoint(corner.x, candidate.GetBottom() + 1));
}
