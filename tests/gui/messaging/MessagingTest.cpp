// User messaging against kbserver, in the client's real windows: the send window's packets and
// refusals, a send cut short by a dropped connection, live messages with their pop-ups, rows and the
// reader, replies, deletes, the online marks of the recipient tree and its keep-alive.
#include <gtk/gtk.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "KbServerProcess.h"
#include "kb/KbPacket.h"
#include "messaging/GnomeFrame.h"
#include "messaging/GroupUserTreeCtrl.h"
#include "messaging/MessageDlg.h"
#include "messaging/MessagePopup.h"
#include "messaging/PreviewPane.h"
#include "messaging/ResourceItemView.h"
#include "messaging/UserMessageFrame.h"
#include "messaging/UserResourceMessageView.h"
#include "tests/gui/login/LoginDialogTest.h"
#include "tests/integration/support/KbLoginData.h"
#include "ui/FrameDocumentViews.h"
#include "ui/UserLoginDlg.h"

VK_GUI_TEST_APP(CKelmarApp);

namespace {

using Packet = CKbServerProcess::Packet;

// The offset counts from the start of the whole packet, header included. The text ends at the
// first zero byte; with none in the field, find gives npos and the full width comes back. The
// caller must make sure that at + width lies inside the packet, as nothing here checks it.
std::string Field(const Packet& p, size_t at, size_t width) {
    std::string s(reinterpret_cast<const char*>(p.bytes.data() + at), width);
    return s.substr(0, s.find('\0'));
}
std::uint32_t U32(const Packet& p, size_t at) {
    return KbGetU32(p.bytes.data() + at);
}

// Runs the real client windows against a server process of the test's own. A test calls StartWith
// first and then, if it needs a user, LogIn; both leave m_boxes empty, so the box counts in a test
// cover only what the test itself caused.
class Messaging : public ClientFixture {
  protected:
    // The data file has to exist before the server starts, and the server has to run before its
    // port can be put into the client's session. The login dialog comes later and so finds the
    // address already set.
    void StartWith(vk_test::Data data = {}) {
        const std::string path = m_dir.File("kbdata.ini");
        ASSERT_TRUE(vk_test::WriteFile(path, data.Text()));
        ASSERT_TRUE(server.Start(path)) << server.Error();
        ASSERT_TRUE(Start());
        f = Frame();
        WithoutFileServer();
        f->UserSession().m_strUserServerAddr = L"127.0.0.1";
        f->UserSession().m_nUserServerPort = server.UserPort();
        f->m_strLocalMapPath = wxString::FromUTF8(m_dir.Path()) + "/";
        send = f->SendWindow();
        ASSERT_NE(send, nullptr);
        pane = f->m_wndUserMessageView;
        m_boxes.Clear();
    }
    void TearDown() override {
        // The weak reference turns null when the dialog is destroyed elsewhere, so it is never
        // destroyed twice.
        if (dlg)
            dlg->Destroy();
        ClientFixture::TearDown();
    }
    void LogIn() {
        dlg = new CUserLoginDlg(*f);
        dlg->Show();
        Type(dlg, CUserLoginDlg::ID_USER_NAME, "zhang");
        Type(dlg, CUserLoginDlg::ID_PASSWORD, "pw");
        Click(dlg, wxID_OK);
        // The recipient tree and the name lookups work from the user list, so a test may go on
        // only when the list is complete.
        ASSERT_TRUE(vk_test::PumpUntil([&] { return f->UserSession().m_bUserListCompleted; }));
        ASSERT_TRUE(Settle());
        // Received hands over the packets collected so far and empties the list. The result is
        // dropped here so that the login's own packets don't count in the tests.
        server.Received("user");
        m_boxes.Clear();
    }
    // Everything sent so far is answered and handled once the notice that follows it shows.
    bool Settle() {
        // The count is taken before the command because an earlier call may have left a "sync" box
        // as the last one shown; only a newer box ends the wait. False means that the server
        // refused the command or the notice never showed.
        const size_t before = m_boxes.Count();
        if (server.Command("NOTICE sync|sync") != "OK")
            return false;
        return vk_test::PumpUntil(
            [&] { return m_boxes.Count() > before && m_boxes.Shown().back().caption == "sync"; });
    }
    // Sends what the editor holds to the chosen users and waits for the send to end.
    std::vector<Packet> SendAndCollect(size_t expected) {
        // The send runs on while the event loop is pumped, and its end in the client doesn't mean
        // that the server has read everything, hence the second wait. With expected at 0, for
        // sends that should be refused, there is nothing to wait for and the packets found are
        // returned as they are.
        send->SendMessageToUsers();
        EXPECT_TRUE(vk_test::PumpUntil([&] { return !send->IsSending(); }));
        if (expected) {
            EXPECT_TRUE(server.WaitReceived("user", expected));
        }
        return server.Received("user");
    }
    wxListCtrl* Rows() { return pane->Messages().List(); }
    // Setting the state selects the row but is no mouse click, so the click is passed on
    // separately, after the selection's events have been handled.
    void SelectRow(long row) {
        Rows()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        vk_test::PumpPending();
        pane->Messages().ClickRow(row);
    }
    // Goes from name to id to tree node. A user without a node gives -1, so the comparison in the
    // test fails instead of asking the tree for an invalid item.
    int UserIcon(const wxString& name) {
        CGroupUserTreeCtrl& tree = send->RecipientTree();
        const int id = f->UserSession().FindUserIdByName(1, name.ToStdWstring());
        const wxTreeItemId node = tree.FindUserNode(id);
        return node.IsOk() ? tree.GetItemImage(node) : -1;
    }

    CKbServerProcess server;
    CMainFrame* f = nullptr;
    CUserMessageFrame* send = nullptr;
    CUserResourceMessageView* pane = nullptr;
    wxWeakRef<CUserLoginDlg> dlg;
};

struct SplitCase {
    std::wstring text;
    std::vector<size_t> pieces;  // bytes of each content packet
    // Bytes of text in the head's 256-byte field, counted up to its first zero.
    size_t headBytes;
};

class SplitRules : public Messaging, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitRules, TextGoesOutInTheHeadAndPiecesOfTheCodePage) {
    StartWith();
    LogIn();
    const SplitCase& c = GetParam();
    send->RecipientTree().AddChosenUser(2000);
    send->RecipientTree().AddChosenUser(2001);
    // The blanks and the line end around the text must not be sent: the byte counts and the final
    // comparison both use c.text without them.
    send->Editor().SetText(L"  " + c.text + L"\n");
    const auto packets = SendAndCollect(1 + c.pieces.size());
    ASSERT_EQ(packets.size(), 1 + c.pieces.size());
    const Packet& head = packets[0];
    EXPECT_EQ(head.code, 0x1604);
    // 519 is 10 bytes of header, 51 for the sender's name, 256 for text, 1 flag, room for 50
    // recipient ids of 4 bytes, and 1 byte for their count. The ids therefore start at 318 and the
    // count sits at 518.
    EXPECT_EQ(head.length, 519u);
    EXPECT_EQ(head.session, f->UserSession().m_dwUserSession);
    EXPECT_EQ(Field(head, 10, 51), "\xd5\xc5\xc8\xfd");  // 张三 in GBK
    EXPECT_EQ(Field(head, 61, 256).size(), c.headBytes);
    // The flag tells the receiver whether content packets follow the head.
    EXPECT_EQ(head.bytes[317], c.pieces.empty() ? 0 : 1);
    EXPECT_EQ(U32(head, 318), 2000u);
    EXPECT_EQ(U32(head, 322), 2001u);
    EXPECT_EQ(head.bytes[518], 2);
    // Starts with the head's text and grows by each piece, so that the whole message can be
    // compared at the end.
    std::string all = Field(head, 61, 256);
    for (size_t i = 0; i < c.pieces.size(); ++i) {
        const Packet& p = packets[1 + i];
        EXPECT_EQ(p.code, 0x1605);
        // 1236 is 10 bytes of header, 1024 for text, 1 flag, 200 for the ids and 1 for their
        // count. Each piece repeats the recipients.
        EXPECT_EQ(p.length, 1236u);
        EXPECT_EQ(Field(p, 10, 1024).size(), c.pieces[i]) << i;
        // The flag is 1 while another piece follows and 0 on the last one. With pieces {510, 1} it
        // reads 1, then 0.
        EXPECT_EQ(p.bytes[1034], i + 1 < c.pieces.size() ? 1 : 0) << i;
        EXPECT_EQ(U32(p, 1035), 2000u);
        EXPECT_EQ(p.bytes[1235], 2);
        all += Field(p, 10, 1024);
    }
    EXPECT_EQ(CodePageToWide(all), c.text);  // no character split between two packets
    EXPECT_EQ(m_boxes.Count(), 0u);
    // Only a completed send hides the window and empties the recipients and the editor; the tests
    // of refused and broken sends check that the contents stay.
    EXPECT_FALSE(send->IsShown());
    EXPECT_TRUE(send->RecipientTree().ChosenUsers().empty());
    EXPECT_TRUE(send->Editor().GetText().empty());
}

// The head takes up to 127 bytes and each piece up to 510. So 638 letters make 127 + 510 + 1, and
// 2000, the longest text allowed, makes 127 + 3 × 510 + 343. The values on both sides of each
// limit are here to catch a count that is off by one.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitRules,
    ::testing::Values(SplitCase{std::wstring(127, L'a'), {}, 127},
                      SplitCase{std::wstring(128, L'a'), {1}, 127},
                      SplitCase{std::wstring(637, L'a'), {510}, 127},
                      SplitCase{std::wstring(638, L'a'), {510, 1}, 127},
                      SplitCase{std::wstring(2000, L'a'), {510, 510, 510, 343}, 127},
                      // Double-byte characters: 64 of them are 128 bytes; the head ends before the 64th.
                      SplitCase{std::wstring(64, L'汉'), {2}, 126}));

TEST_F(Messaging, RefusalsLeaveTheWindowAsItWas) {
    StartWith();
    LogIn();
    // The text is one character too long in all three sends, so the box shown tells the order of
    // the checks: no recipient first, then too many recipients, and the length last.
    send->Editor().SetText(std::wstring(2001, L'b'));
    SendAndCollect(0);
    send->RecipientTree().AddChosenUser(2000);
    SendAndCollect(0);
    // With 2000 already chosen, these 51 ids make 52 recipients, two over the limit. The tree
    // itself takes them all; the limit is applied when sending.
    for (std::uint32_t id = 3000; id < 3051; ++id) send->RecipientTree().AddChosenUser(id);
    send->RecipientTree().AddChosenUser(3000);  // held once
    SendAndCollect(0);
    ASSERT_EQ(m_boxes.Count(), 3u);
    EXPECT_EQ(m_boxes.Shown()[0].text, L"请选择接收消息的用户!");
    EXPECT_EQ(m_boxes.Shown()[1].text, L"消息内容太长，最长2000个字符或汉字，请删减内容再发送!");
    EXPECT_EQ(m_boxes.Shown()[2].text, L"您最多只能选择50个用户!");
    EXPECT_EQ(m_boxes.Shown()[2].caption, L"提示");
    EXPECT_EQ(send->RecipientTree().ChosenUsers().size(), 52u);
    EXPECT_TRUE(server.Received("user").empty());
    EXPECT_EQ(send->Editor().GetText().length(), 2001u);
}

TEST_F(Messaging, OnlyBlanksAndOneDocumentSendTheHeadAndTheDocuments) {
    StartWith();
    LogIn();
    send->RecipientTree().AddChosenUser(2000);
    // Blanks alone count as empty text, yet the message goes out because documents are attached.
    send->Editor().SetText(L"   ");
    send->AddAttachment({L"5001", L"1", L"协议说明书", L"/tech/5001"});
    send->AddAttachment({L"5001", L"1", L"协议说明书", L"/tech/5001"});  // the same document once
    // A document is told apart by its id together with its library, so 5001 of library 2 is a
    // second entry beside 5001 of library 1.
    send->AddAttachment({L"5001", L"2", L"别的库", L"/x"});              // another library's
    const auto packets = SendAndCollect(2);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(Field(packets[0], 61, 256), "");
    EXPECT_EQ(packets[0].bytes[317], 0);
    const Packet& docs = packets[1];
    EXPECT_EQ(docs.code, 0x1606);
    // 1305 is 10 bytes of header, ten names of 101 bytes, ten document ids and ten library ids of
    // 4 bytes each, a 4-byte document count, 50 recipient ids and 1 byte for their count. That
    // puts the names at 10 and 111, the ids at 1020, the libraries at 1060 and the document count
    // at 1100.
    EXPECT_EQ(docs.length, 1305u);
    EXPECT_EQ(CodePageToWide(Field(docs, 10, 101)), L"协议说明书");
    EXPECT_EQ(CodePageToWide(Field(docs, 111, 101)), L"别的库");
    EXPECT_EQ(U32(docs, 1020), 5001u);
    EXPECT_EQ(U32(docs, 1060), 1u);
    EXPECT_EQ(U32(docs, 1064), 2u);
    EXPECT_EQ(U32(docs, 1100), 2u);
    EXPECT_EQ(U32(docs, 1104), 2000u);
    EXPECT_EQ(docs.bytes[1304], 1);
    EXPECT_TRUE(send->Attachments().Records().empty());
}

TEST_F(Messaging, ADroppedConnectionMidwayIsReportedAndTheMessageKept) {
    StartWith();
    LogIn();
    send->RecipientTree().AddChosenUser(2000);
    // 1500 letters need the head and three pieces (127 + 510 + 510 + 353), so the connection can
    // be dropped after the first packet with more still to go.
    send->Editor().SetText(std::wstring(1500, L'c'));
    // The answer is set beforehand because the question comes up while the event loop is being
    // pumped, when the test can't step in.
    m_boxes.Answer(wxNO);  // no reconnect when asked
    send->SendMessageToUsers();
    ASSERT_TRUE(server.WaitReceived("user", 1));
    ASSERT_TRUE(server.Drop("user"));
    ASSERT_TRUE(vk_test::PumpUntil([&] { return !send->IsSending(); }));
    // Other boxes, such as the question about reconnecting, may come before the report, so only
    // the last one is compared.
    ASSERT_GE(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown().back().text, L"消息没有全部发出，请检查网络连接后重新发送!");
    EXPECT_EQ(m_boxes.Shown().back().caption, L"错误");
    EXPECT_EQ(send->Editor().GetText().length(), 1500u);
    EXPECT_EQ(send->RecipientTree().ChosenUsers(), std::vector<std::uint32_t>{2000});
}

TEST_F(Messaging, ALiveMessageGivesARowAPopupAndTheReaderAsPlainText) {
    StartWith();
    LogIn();
    // The fields are the sender's id, the message id, then name, time and text. The text looks
    // like RTF on purpose: row, pop-up and reader must all show it letter by letter.
    ASSERT_EQ(server.Command("LIVEMSG 1002 77 李四|2026-01-01 10:00:00|{\\rtf1 x}"), "OK");
    ASSERT_EQ(server.Command("LIVEATTACH 77 5001:1:协议说明书 6001:2:市场报告"), "OK");
    // The attachments are sent after the message, so once both are in the table the row and the
    // pop-up can be checked without a wait of their own.
    ASSERT_TRUE(vk_test::PumpUntil([&] { return f->UserSession().m_tables.attachments.size() == 2; }));
    ASSERT_EQ(Rows()->GetItemCount(), 1);
    EXPECT_EQ(Rows()->GetItemText(0, 0), L"李四");
    EXPECT_EQ(Rows()->GetItemText(0, 1), L"{\\rtf1 x}");
    EXPECT_EQ(Rows()->GetItemText(0, 3), L"77");
    ASSERT_EQ(send->Popups().size(), 1u);
    EXPECT_EQ(send->Popups()[0]->TitleText(), L"来自'李四'的消息,点击这里回复");
    EXPECT_EQ(send->Popups()[0]->ContentText(), L"{\\rtf1 x}");
    EXPECT_EQ(send->Popups()[0]->PopupRect().height, 105);

    SelectRow(0);
    EXPECT_EQ(pane->AttachmentView().GetItemCount(), 2);
    pane->Messages().ShowDetail();
    CMessageDlg* reader = pane->Messages().Reader();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->Content()->GetValue(), L"{\\rtf1 x}");
    EXPECT_EQ(reader->SenderText(), L"消息发送者：李四");
    EXPECT_EQ(reader->CountText(), L"附带资源数：2个");
    // There is only one message, so there is no next one to go to.
    EXPECT_FALSE(reader->FindWindow(CMessageDlg::ID_NEXT)->IsEnabled());
    reader->RefreshAttachments();
    // The text set on opening has a full-width colon and the one set by the refresh a plain colon,
    // which shows that the label was really written again.
    EXPECT_EQ(reader->CountText(), L"附带资源数:2个");

    // The attachment of the open library is asked for (its opening is shown with the properties pane);
    // the other library's is refused.
    f->LibrarySession().m_nLibraryId = 1;
    pane->OpenDocument(5001, 1, pane);
    // The library passed in here decides, not the 2 stored with the attachment, and the refusal
    // names this 3.
    pane->OpenDocument(6001, 3, pane);
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, L"该资料属于 '资料库3',请切换到该知识库进行查看!");

    // A second message while the reader is open: the reader jumps to it.
    ASSERT_EQ(server.Command("LIVEMSG 1003 78 王五|2026-01-01 10:01:00|" + std::string(300, 'z')), "OK");
    ASSERT_TRUE(vk_test::PumpUntil([&] { return Rows()->GetItemCount() == 2; }));
    EXPECT_EQ(reader->ShownMessageId(), 78u);
    // The row and the reader's jump are checked first; the full text of 300 characters is waited
    // for separately.
    ASSERT_TRUE(vk_test::PumpUntil([&] { return reader->Content()->GetValue().length() == 300; }));
    EXPECT_EQ(send->Popups().size(), 2u);
}

TEST_F(Messaging, AnOpenedAttachmentGetsTheFocusBackWhenTheOpenEnds) {
    StartWith();
    LogIn();
    ASSERT_EQ(server.Command("LIVEMSG 1002 77 李四|2026-01-01 10:00:00|x"), "OK");
    ASSERT_EQ(server.Command("LIVEATTACH 77 5001:1:协议说明书"), "OK");
    ASSERT_TRUE(vk_test::PumpUntil([&] { return f->UserSession().m_tables.attachments.size() == 1; }));
    SelectRow(0);
    CUserResourceView& attachments = pane->AttachmentView();
    ASSERT_EQ(attachments.GetItemCount(), 1);
    f->LibrarySession().m_nLibraryId = 3;
    // Set to 0 so that a value left from before can't pass for one set by the refused open.
    f->m_nFocusPaneAfterOpen = 0;
    attachments.SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    attachments.OpenAttachment();  // another library's: refused, nothing to come back to
    EXPECT_EQ(f->m_nFocusPaneAfterOpen, 0);
    f->LibrarySession().m_nLibraryId = 1;
    attachments.OpenAttachment();
    // 4 stands for the attachment list here: FocusRememberedPane below brings the focus back to
    // it.
    EXPECT_EQ(f->m_nFocusPaneAfterOpen, 4);
    // The open's transfers have ended: the focus goes back to the attachment list (the window
    // inside the list, wherever the system has put the window focus meanwhile).
    f->m_pDocumentViews->FocusRememberedPane();
    // GTK keeps a focus widget for each window even when the window isn't the active one, so the
    // result doesn't depend on the desktop.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(f->GetHandle()));
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus == attachments.GetHandle() || gtk_widget_is_ancestor(focus, attachments.GetHandle()));
}

TEST_F(Messaging, PopupHeightsAndStacking) {
    // Up to 80 units of text fit the smallest pop-up; every further 40 begun add 24 pixels. So 81
    // to 120 give 129, and 121 gives 153.
    EXPECT_EQ(CMessagePopup::HeightForText(80), 105);
    EXPECT_EQ(CMessagePopup::HeightForText(81), 129);
    EXPECT_EQ(CMessagePopup::HeightForText(120), 129);
    EXPECT_EQ(CMessagePopup::HeightForText(121), 153);
    StartWith();
    for (int i = 0; i < 3; ++i) send->ShowMessagePopup(L"甲", L"1002", L"x");
    ASSERT_EQ(send->Popups().size(), 3u);
    const wxRect a = send->Popups()[0]->PopupRect(), b = send->Popups()[1]->PopupRect(),
                 c = send->Popups()[2]->PopupRect();
    // The first pop-up is the lowest and each later one stands directly on top of the one before.
    // GetBottom is the last row inside the rectangle, so adding 1 gives the top of the pop-up
    // below.
    EXPECT_EQ(b.GetBottom() + 1, a.y);
    EXPECT_EQ(c.GetBottom() + 1, b.y);
    EXPECT_EQ(a.GetRight(), c.GetRight());
    send->Popups()[1]->ClosePopup();
    EXPECT_EQ(send->Popups().size(), 2u);
}

TEST_F(Messaging, TwoSendersWithOneNameAreRepliedToByTheirIds) {
    StartWith();
    LogIn();
    ASSERT_EQ(server.Command("LIVEMSG 1002 71 同名|t|first"), "OK");
    ASSERT_EQ(server.Command("LIVEMSG 1003 72 同名|t|second"), "OK");
    ASSERT_TRUE(vk_test::PumpUntil([&] { return send->Popups().size() == 2; }));
    // The pop-up carries its sender's id, since the name would fit both senders. A click opens the
    // send window with that one recipient and closes the pop-up.
    send->Popups()[1]->ClickTitle();
    EXPECT_TRUE(send->IsShown());
    EXPECT_EQ(send->RecipientTree().ChosenUsers(), std::vector<std::uint32_t>{1003});
    EXPECT_EQ(send->Popups().size(), 1u);
    send->Popups()[0]->ClickTitle();
    // The new reply replaces the recipient of the one before; 1003 must not stay in the list.
    EXPECT_EQ(send->RecipientTree().ChosenUsers(), std::vector<std::uint32_t>{1002});
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(Messaging, DeleteClearAndReconnectLeaveNoOrphans) {
    StartWith();
    LogIn();
    for (int id : {81, 82, 83})
        ASSERT_EQ(server.Command("LIVEMSG 1002 " + std::to_string(id) + " 李四|t|m" + std::to_string(id)),
                  "OK");
    ASSERT_TRUE(vk_test::PumpUntil([&] { return Rows()->GetItemCount() == 3; }));
    // A second piece with the message id of the row: both go, each told to the server.
    f->UserSession().m_tables.messages.push_back({82, L"李四", L"t", L"again", 1002});
    SelectRow(1);  // message 82
    pane->Messages().DeleteSelected();
    ASSERT_TRUE(server.WaitReceived("user", 2));
    auto sent = server.Received("user");
    ASSERT_EQ(sent.size(), 2u);
    for (const Packet& p : sent) {
        EXPECT_EQ(p.code, 0x160A);
        EXPECT_EQ(U32(p, 10), 82u);
    }
    EXPECT_EQ(Rows()->GetItemCount(), 2);
    EXPECT_EQ(f->UserSession().m_tables.messages.size(), 2u);

    // Clearing asks first, so the yes has to be ready before the call.
    m_boxes.Answer(wxYES);
    pane->ClearAllMessages();
    ASSERT_TRUE(server.WaitReceived("user", 1));
    sent = server.Received("user");
    // Clearing takes one packet for all messages, not one for each as deleting does.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0x160B);
    EXPECT_EQ(U32(sent[0], 10), 1001u);
    EXPECT_EQ(Rows()->GetItemCount(), 0);

    // A message and an open reader, then the tables are emptied by a new connection.
    ASSERT_EQ(server.Command("LIVEMSG 1002 84 李四|t|m84"), "OK");
    ASSERT_TRUE(vk_test::PumpUntil([&] { return Rows()->GetItemCount() == 1; }));
    SelectRow(0);
    pane->Messages().ShowDetail();
    ASSERT_NE(pane->Messages().Reader(), nullptr);
    f->UserSession().ClearSessionTables();
    // The reader stays open, but it must let go of the message that has gone: its id falls to 0
    // and its text is emptied.
    EXPECT_EQ(Rows()->GetItemCount(), 0);
    EXPECT_EQ(pane->Messages().Reader()->ShownMessageId(), 0u);
    EXPECT_TRUE(pane->Messages().Reader()->Content()->GetValue().empty());
}

TEST_F(Messaging, OnlineListsSetTheTreeIcons) {
    StartWith();
    LogIn();
    EXPECT_EQ(UserIcon(L"用户0"), kIconOffline);
    // A chosen user has icons of their own, so an online list must change the mark without losing
    // the choice.
    send->RecipientTree().AddChosenUser(2001);
    ASSERT_EQ(server.Command("ONLINE 2000 2001"), "OK");
    // The lists bring up no box and no row to wait for, so the notice sent after them shows that
    // they have been handled.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(UserIcon(L"用户0"), kIconOnline);
    EXPECT_EQ(UserIcon(L"用户1"), kIconChosenOnline);
    EXPECT_EQ(UserIcon(L"用户2"), kIconOffline);
    // Each pair is a user id and the new state, 1 for online and 0 for offline.
    ASSERT_EQ(server.Command("ONLINECHANGE 2000:0 2001:0 2002:1"), "OK");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(UserIcon(L"用户0"), kIconOffline);
    EXPECT_EQ(UserIcon(L"用户1"), kIconChosenOffline);
    EXPECT_EQ(UserIcon(L"用户2"), kIconOnline);
}

TEST_F(Messaging, KeepAliveEveryTenSecondsOnlyWhileLoggedIn) {
    StartWith();
    send->RecipientView().OnKeepAliveTimer();  // nobody logged in: nothing
    LogIn();
    // The view's own timer: the loop runs while the server is asked.
    ASSERT_TRUE(vk_test::PumpUntil([&] { return server.WaitReceived("user", 1, 20); }, 13000));
    auto sent = server.Received("user");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0x1701);
    // The packet is a bare header of 10 bytes, with the session in it and no data after it.
    EXPECT_EQ(sent[0].length, 10u);
    EXPECT_EQ(sent[0].session, f->UserSession().m_dwUserSession);
}

}  // namespace

namespace {

TEST_F(Messaging, DocumentsToSendKeepTheirOrderThroughSortingAndDeleting) {
    StartWith();
    CResourceItemView& docs = send->Attachments();
    for (int i = 0; i < 10; ++i)
        docs.AddAttachment({std::to_wstring(100 + i), L"1", std::wstring(1, wchar_t(L'j' - i)), L"/p"});
    docs.AddAttachment({L"200", L"1", L"eleventh", L"/p"});
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, L"每条消息只能附带最多10条附件!");
    docs.SortByColumn(1);  // by name: document 109 ("a") first
    EXPECT_EQ(docs.List()->GetItemText(0, 3), L"109");
    docs.List()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // Row 0 shows document 109, which is the last record. The delete has to go by the row's
    // document id: by row number it would remove 100. The records keep the order in which they
    // were added.
    docs.DeleteSelected();
    ASSERT_EQ(docs.Records().size(), 9u);
    EXPECT_EQ(docs.Records().front().documentId, L"100");
    EXPECT_EQ(docs.Records().back().documentId, L"108");
}

}  // namespace

// The self-drawn frame of the send window, on its own.
TEST(GnomeFrame, ButtonsRunOnlyWhenReleasedWhereTheyWerePressed) {
    // At a width of 400, close covers x from 378 to 399, maximise 357 to 377, and minimise ends at
    // 356, with 335 already outside. The buttons reach down to y = 19. The points lie on both
    // sides of these limits.
    struct Hit {
        wxPoint at;
        gnome::Button button;
    } hits[] = {{{399, 5}, gnome::kClose},     {{378, 5}, gnome::kClose},    {{377, 5}, gnome::kMaximise},
                {{357, 19}, gnome::kMaximise}, {{356, 0}, gnome::kMinimise}, {{335, 5}, gnome::kNone},
                {{399, 20}, gnome::kNone},     {{200, 5}, gnome::kNone}};
    for (const Hit& h : hits) EXPECT_EQ(gnome::HitTestButton(h.at, 400), h.button) << h.at.x << "," << h.at.y;
    // The body leaves 6 pixels on the left, 20 on top for the title, and 7 on the right and at the
    // bottom: 400 - 6 - 387 and 300 - 20 - 273.
    EXPECT_EQ(gnome::BodyRect(wxSize(400, 300)), wxRect(6, 20, 387, 273));

    auto* frame = new CGnomeFrame;
    ASSERT_TRUE(
        frame->CreateGnome(nullptr, L"一个很长很长很长很长很长很长很长很长很长很长的标题", wxSize(400, 300)));
    frame->Show();
    ASSERT_TRUE(frame->IsSkinned());  // Xvfb is an X11 display
    vk_test::PumpPending();
    EXPECT_EQ(frame->Body()->GetRect(), gnome::BodyRect(frame->GetSize()));
    bool closed = false;
    // The handler doesn't skip the event, so the frame's own closing doesn't run and the frame
    // lives on for the checks below.
    frame->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& e) {
        closed = true;
        e.Veto();
    });
    frame->PressAt({390, 5});  // close pressed, released off it
    EXPECT_EQ(frame->PressedButton(), gnome::kClose);
    frame->ReleaseAt({300, 5});
    EXPECT_EQ(frame->PressedButton(), gnome::kNone);
    EXPECT_FALSE(closed);
    frame->PressAt({390, 5});
    // The release may be at another point, as long as it is on the same button.
    frame->ReleaseAt({392, 8});
    EXPECT_TRUE(closed);
    frame->PressAt({370, 5});  // pressed, then the capture goes elsewhere
    frame->CancelPress();
    EXPECT_EQ(frame->PressedButton(), gnome::kNone);
    // After the cancel, even a release on the same button must do nothing.
    frame->ReleaseAt({370, 5});
    EXPECT_FALSE(frame->IsMaximized());
    // The title ends in an ellipsis before the buttons.
    wxClientDC dc(frame);
    dc.SetFont(frame->GetFont());
    const wxString fitted = gnome::FitTitle(frame->GetTitle(), dc, 400);
    EXPECT_TRUE(fitted.EndsWith(L"…") || fitted.EndsWith("...")) << fitted;
    EXPECT_LE(dc.GetTextExtent(fitted).x, 300);
    frame->Destroy();
    vk_test::PumpPending();
}

TEST(GnomeFrame, ToolBarArtPaintsTheFaceWithItsEdgesAndGreySeparators) {
    CGnomeTheme art;
    wxBitmap bitmap(40, 30);
    wxMemoryDC dc(bitmap);
    art.DrawBackground(dc, nullptr, wxRect(0, 0, 40, 30));
    // Drawn after the background, as it lies on top of it.
    art.DrawSeparator(dc, nullptr, wxRect(10, 0, 6, 30));
    // The bitmap has to be released from the DC before its pixels are read.
    dc.SelectObject(wxNullBitmap);
    const wxImage image = bitmap.ConvertToImage();
    const auto rgb = [&](int x, int y) {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    };
    EXPECT_EQ(rgb(25, 15), wxColour(237, 235, 223));
    EXPECT_EQ(rgb(0, 15), wxColour(245, 245, 245));
    EXPECT_EQ(rgb(39, 15), wxColour(196, 196, 196));
    // The line stands in the middle of its rectangle: 10 + 6 / 2 = 13.
    EXPECT_EQ(rgb(13, 15), wxColour(161, 161, 161));  // the separator, four pixels short at the ends
    EXPECT_EQ(rgb(13, 2), wxColour(237, 235, 223));
    EXPECT_EQ(art.GetElementSize(wxAUI_TBART_SEPARATOR_SIZE), 6);
}
