// The properties pane and the document panes in the running client, logged in to kbserver: the grid a
// shown document gets, creator and maintainer names asked for once and then taken from the cache,
// keywords saved ten a request, an administrator's rename with the new-document dialog's rules, the
// commands each user may run, docking the shown document through the document-information request,
// a document opened from the dock station into a real window that F7 closes again, and one opened
// from a received message's attachments.
#include <wx/listctrl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <filesystem>

#include "KbServerProcess.h"
#include "kb/KbPacket.h"
#include "messaging/UserResourceMessageView.h"
#include "tests/gui/login/LoginDialogTest.h"
#include "tests/gui/support/ClientFixture.h"
#include "ui/BearchStationPane.h"
#include "ui/CurrentPane.h"
#include "ui/FrameDocuments.h"
#include "ui/PropertiesPane.h"
#include "ui/UserLoginDlg.h"

VK_GUI_TEST_APP(CKelmarApp);

namespace {

using Packet = CKbServerProcess::Packet;

// Library 1 at right level 5. 李四 (1002) sees only his own department, so the names of 张三 (1001,
// administrator of the library) and 王五 (1003) are not in his cache. Document 5001 is 李四's, kept
// up by 张三; 5002 is 王五's and kept up by him.
const char* const kData =
    "[server]\nuserSession = 71001\nlibrarySession = 82001\n"
    "[department 1]\nname = 研发部\n[department 2]\nname = 市场部\n"
    "[user 1001]\nlogin = zhangsan\npassword = 123456\nname = 张三\ndepartment = 2\nadminLibraries = 1\n"
    "[user 1002]\nlogin = lisi\npassword = 123456\nname = 李四\ndepartment = 1\nvisibleDepartments = 1\n"
    "[user 1003]\nlogin = wangwu\npassword = 123456\nname = 王五\ndepartment = 2\n"
    "[library 1]\nname = 技术资料库\naccess = tech-lib-01\nright = 5\n"
    "[item 1 010000]\nname = 设计\n[item 1 010100]\nname = 接口\n[item 1 010101]\nname = 报文\n"
    "[document 5001]\nlibrary = 1\nitem = 010101\nname = 协议说明书\ncreator = 1002\nmaintainer = 1001\n"
    "descriptionType = 0\n"
    "keywords = 协议,报文\n"
    "[document 5002]\nlibrary = 1\nitem = 010101\nname = 接口清单\ncreator = 1003\nmaintainer = 1003\n";

class PropertiesPaneGui : public ClientFixture {
  protected:
    void SetUp() override {
        ClientFixture::SetUp();
        const std::string path = m_dir.File("kbdata.ini");
        ASSERT_TRUE(vk_test::WriteFile(path, kData));
        ASSERT_TRUE(server.Start(path)) << server.Error();
        ASSERT_TRUE(Start());
        f = Frame();
        WithoutFileServer();
        pane = f->m_wndPropertiesPane;
        ASSERT_NE(pane, nullptr);
    }
    void Login(const wchar_t* user) {
        f->UserSession().m_strUserServerAddr = L"127.0.0.1";
        f->UserSession().m_nUserServerPort = server.UserPort();
        auto* dlg = new CUserLoginDlg(*f);
        dlg->Show();
        Type(dlg, CUserLoginDlg::ID_USER_NAME, user);
        Type(dlg, CUserLoginDlg::ID_PASSWORD, L"123456");
        Click(dlg, wxID_OK);
        ASSERT_TRUE(
            vk_test::PumpUntil([&] { return f->LibrarySession().m_nItemTreeCompletions > 0; }, 20000));
        ASSERT_TRUE(f->LibrarySession().RequestItemDocuments(L"010101"));
        ASSERT_TRUE(vk_test::PumpUntil(
            [&] { return List().Model().Count() == 2 && f->LibrarySession().m_bBusy == 0; }));
        server.Received("user");
        server.Received("library");
        m_boxes.Clear();
    }
    CDocumentListSession& List() { return f->m_pDocuments->List(); }
    int RowOf(const wchar_t* id) { return List().Model().Find(id, L"1"); }
    // Selects the document's row and waits for the names and keywords the pane asked for.
    void Show(const wchar_t* id, int namesWanted) {
        f->m_pLibraryViews->keywordsDocumentId = -1;
        List().SelectRow(RowOf(id));
        ASSERT_TRUE(vk_test::PumpUntil([&] {
            const int names = (pane->FindItem(L"创建人") ? 1 : 0) + (pane->FindItem(L"维护人") ? 1 : 0);
            return names == namesWanted && f->m_pLibraryViews->keywordsDocumentId == std::stoi(id);
        }));
        vk_test::PumpPending();
    }
    std::vector<Packet> Sent(const std::string& service, std::uint16_t code) {
        std::vector<Packet> out;
        for (Packet& p : server.Received(service))
            if (p.code == code)
                out.push_back(p);
        return out;
    }
    void Run(int command) {
        wxCommandEvent e(wxEVT_TOOL, pane->ToolIdOf(command));
        e.SetEventObject(pane->ToolBar());
        pane->ToolBar()->GetEventHandler()->ProcessEvent(e);
        vk_test::PumpPending();
    }
    void PressKey(wxWindow* target, int code, int modifiers = wxMOD_NONE) {
        wxKeyEvent e(wxEVT_CHAR_HOOK);
        e.m_keyCode = code;
        e.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
        e.SetEventObject(target);
        target->GetEventHandler()->ProcessEvent(e);
        vk_test::PumpPending();
    }
    void SetValue(const wxString& label, const wxString& value) {
        wxPGProperty* item = pane->FindItem(label);
        ASSERT_NE(item, nullptr) << label;
        pane->Grid()->SetPropertyValue(item, value);
    }
    // Nothing went out on the library service: a keep-alive sent now is what the server gets first,
    // as one connection keeps the order.
    void ExpectNothingSentToTheLibrary() {
        f->LibrarySession().SendLibraryServiceKeepAlive();
        ASSERT_TRUE(server.WaitReceived("library", 1));
        for (const Packet& p : server.Received("library")) EXPECT_EQ(p.code, 0x0000) << std::hex << p.code;
    }
    // The document as kbserver holds it: "<item>|<name>|<modified>|<keywords>".
    std::string Stored(int id) { return server.Command("LIB DOCUMENT " + std::to_string(id)); }
    static std::string Field(const Packet& p, size_t at, size_t width) {
        std::string s(reinterpret_cast<const char*>(p.bytes.data() + at), width);
        return s.substr(0, s.find('\0'));
    }

    // 5001's description in the cache, so a granted open shows it at once.
    void CacheDescriptionOf5001() {
        f->LibrarySession().m_strLocalLibraryRoot = Utf8ToWide(m_dir.File("cache")) + L"/";
        std::filesystem::create_directories(m_dir.File("cache/01/01/01/5001"));
        ASSERT_TRUE(
            vk_test::WriteFile(m_dir.File("cache/01/01/01/5001/协议说明书.miaoshu"), "{\\rtf1\\ansi \\par}"));
    }

    CKbServerProcess server;
    CMainFrame* f = nullptr;
    CPropertiesPane* pane = nullptr;
};

}  // namespace

TEST_F(PropertiesPaneGui, NamesFromTheServerThenTheCacheAndElevenKeywordsSavedAsTenAndOne) {
    ASSERT_NO_FATAL_FAILURE(Login(L"lisi"));
    ASSERT_NO_FATAL_FAILURE(Show(L"5001", 2));
    EXPECT_EQ(pane->ItemValue(L"名称"), L"协议说明书");
    EXPECT_EQ(pane->ItemValue(L"编号"), L"5001");
    EXPECT_EQ(pane->ItemValue(L"资料概述"), L"无");
    EXPECT_EQ(pane->ItemValue(L"创建人"), L"李四");
    EXPECT_EQ(pane->ItemValue(L"维护人"), L"张三");
    EXPECT_EQ(pane->ItemValue(L"关键字2"), L"报文");
    for (const wchar_t* fixed : {L"名称", L"编号", L"资料路径", L"修改时间", L"创建人"})
        EXPECT_TRUE(pane->FindItem(fixed)->HasFlag(wxPG_PROP_READONLY)) << fixed;
    EXPECT_FALSE(pane->FindItem(L"关键字1")->HasFlag(wxPG_PROP_READONLY));
    EXPECT_NEAR(pane->Grid()->GetSplitterPosition(), pane->GetClientSize().x * 0.4, 2);
    // The creator's name came from the cache; the maintainer's was asked for, with kind 1.
    const std::vector<Packet> asked = Sent("user", 0x1003);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(KbGetU32(asked[0].bytes.data() + 10), 1001u);
    EXPECT_EQ(asked[0].bytes[14], 1);

    // The creator edits keywords but may not rename: save, add and delete are on.
    EXPECT_TRUE(pane->IsCommandEnabled(vk::ID_PROP_SAVE));
    EXPECT_TRUE(pane->IsCommandEnabled(vk::ID_PROP_ADD_KEYWORD));
    EXPECT_FALSE(pane->m_bNameEditable);
    for (int i = 0; i < 11; ++i) {
        PressKey(pane->Grid(), WXK_INSERT);
        SetValue(wxString::Format(L"关键字%d", 3 + i), wxString::Format(L"新词%02d", i));
    }
    PressKey(pane->Grid(), WXK_INSERT);  // left empty: not saved
    ASSERT_EQ(pane->KeywordItemCount(), 14);
    PressKey(pane->Grid(), 'S', wxMOD_CONTROL);
    ASSERT_TRUE(server.WaitReceived("library", 2));
    const std::vector<Packet> saved = Sent("library", 0x1108);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].bytes[14], 0);
    EXPECT_EQ(KbGetU32(saved[0].bytes.data() + 525), 10u);
    EXPECT_EQ(KbGetU32(saved[1].bytes.data() + 525), 1u);
    EXPECT_EQ(Field(saved[1], 15, 51),
              "\xd0\xc2\xb4\xca"
              "10");  // GBK of 新词10
    EXPECT_EQ(pane->KeptKeywords().size(), 13u);
    EXPECT_NE(Stored(5001).find("新词10"), std::string::npos);

    // Saving again sends nothing; deleting renumbers in sorted order and the save sends the deletion.
    PressKey(pane->Grid(), 'S', wxMOD_CONTROL);
    pane->Grid()->SelectProperty(pane->FindItem(L"关键字1"));
    pane->Grid()->AddToSelection(pane->FindItem(L"关键字2"));
    PressKey(pane->Grid(), WXK_DELETE);
    ASSERT_EQ(pane->KeywordItemCount(), 12);
    EXPECT_EQ(pane->ItemValue(L"关键字1"), L"");  // the empty item sorts first
    EXPECT_EQ(pane->ItemValue(L"关键字2"), L"新词00");
    Run(vk::ID_PROP_SAVE);
    ASSERT_TRUE(server.WaitReceived("library", 1));
    const std::vector<Packet> deleted = Sent("library", 0x1108);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].bytes[14], 1);
    EXPECT_EQ(KbGetU32(deleted[0].bytes.data() + 525), 2u);
    EXPECT_EQ(Stored(5001).substr(Stored(5001).rfind('|') + 1).find("协议"), std::string::npos);

    // The other document's creator and maintainer are one user: one request fills both; shown again,
    // the first document's names all come from the cache, which holds each user once.
    ASSERT_NO_FATAL_FAILURE(Show(L"5002", 2));
    EXPECT_EQ(pane->ItemValue(L"创建人"), L"王五");
    EXPECT_EQ(pane->ItemValue(L"维护人"), L"王五");
    const std::vector<Packet> once = Sent("user", 0x1003);
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0].bytes[14], 0);
    EXPECT_FALSE(pane->IsCommandEnabled(vk::ID_PROP_SAVE));  // neither creator nor full right
    ASSERT_NO_FATAL_FAILURE(Show(L"5001", 2));
    EXPECT_TRUE(Sent("user", 0x1003).empty());
    EXPECT_EQ(pane->ItemValue(L"维护人"), L"张三");
    EXPECT_EQ(f->UserSession().m_tables.userNameCache.size(), 3u);
}

TEST_F(PropertiesPaneGui, AnAdministratorRenamesWithTheNewDocumentRulesAndDocksTheShownDocument) {
    ASSERT_NO_FATAL_FAILURE(Login(L"zhangsan"));
    ASSERT_NO_FATAL_FAILURE(Show(L"5002", 2));
    server.Received("library");
    // Neither creator nor full right: the keywords stay read-only, the name is editable and savable.
    EXPECT_TRUE(pane->m_bNameEditable);
    EXPECT_FALSE(pane->m_bKeywordsEditable);
    EXPECT_TRUE(pane->IsCommandEnabled(vk::ID_PROP_SAVE));
    EXPECT_FALSE(pane->IsCommandEnabled(vk::ID_PROP_ADD_KEYWORD));
    EXPECT_FALSE(pane->FindItem(L"名称")->HasFlag(wxPG_PROP_READONLY));

    // A blank name is never sent: the old one comes back.
    SetValue(L"名称", L"   ");
    Run(vk::ID_PROP_SAVE);
    EXPECT_EQ(pane->ItemValue(L"名称"), L"接口清单");
    ExpectNothingSentToTheLibrary();

    // Typed into the name's editor and saved with Ctrl+S while the edit is open.
    pane->Grid()->SelectProperty(pane->FindItem(L"名称"), true);
    auto* editor = wxDynamicCast(pane->Grid()->GetEditorControl(), wxTextCtrl);
    ASSERT_NE(editor, nullptr);
    // The key's save runs before any window event: when the window gains the focus only now, the grid
    // puts the item's text back into the editor it focuses (tests share one display), unlike a user's
    // typing, which comes after the focus.
    editor->SetValue(L" a/b ");
    wxKeyEvent save(wxEVT_CHAR_HOOK);
    save.m_keyCode = 'S';
    save.m_controlDown = true;
    save.SetEventObject(editor);
    editor->GetEventHandler()->ProcessEvent(save);
    wxTheApp->ProcessPendingEvents();
    ASSERT_TRUE(server.WaitReceived("library", 1));
    const std::vector<Packet> renamed = Sent("library", 0x1107);
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(KbGetU32(renamed[0].bytes.data() + 10), 5002u);
    EXPECT_EQ(Field(renamed[0], 14, 101), "a b");
    EXPECT_EQ(pane->ItemValue(L"名称"), L"a b");
    EXPECT_EQ(List().ReadRow(RowOf(L"5002")).name, L"a b");
    EXPECT_EQ(Stored(5002).substr(0, 14), "OK 010101|a b|");
    EXPECT_TRUE(Sent("library", 0x1108).empty());  // keywords are not this user's to save

    // Too long for the field: refused with the dialog's text, nothing sent, the edit kept.
    SetValue(L"名称", wxString(std::wstring(51, L'长')));
    Run(vk::ID_PROP_SAVE);
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, L"资料名太长!");
    EXPECT_EQ(pane->ItemValue(L"名称"), wxString(std::wstring(51, L'长')));
    ExpectNothingSentToTheLibrary();

    // 32947 asks for the document's information with purpose 2; its reply parks it.
    ASSERT_TRUE(pane->IsCommandEnabled(vk::ID_DOC_INFO_TO_DOCK));
    Run(vk::ID_DOC_INFO_TO_DOCK);
    CBeachStationList& dock = f->m_wndBearchStation->List();
    ASSERT_TRUE(vk_test::PumpUntil([&] { return dock.GetItemCount() == 1; }));
    EXPECT_EQ(dock.GetItemText(0, CBeachStationList::kColDocumentId), L"5002");
    EXPECT_EQ(dock.GetItemText(0, CBeachStationList::kColName), L"a b");
    const std::vector<Packet> info = Sent("library", 0x1109);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].bytes[14], 2);

    // A document of another library: no keywords, and it cannot be sent on.
    DocumentRecord other = List().ReadRow(RowOf(L"5001"));
    other.libraryId = L"2";
    f->m_pLibraryViews->ShowDocument(other);
    EXPECT_EQ(pane->Grid()->GetPropertyByLabel(L"查询关键字"), nullptr);
    EXPECT_FALSE(pane->m_bNameEditable);
    EXPECT_FALSE(pane->IsCommandEnabled(vk::ID_PROP_SAVE));
    m_boxes.Clear();
    Run(vk::ID_DOC_INFO_TO_MESSAGE);
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, L"该资料不属于当前资源库!");
    EXPECT_EQ(m_boxes.Shown()[0].caption, L"错误");
}

TEST_F(PropertiesPaneGui, ALateKeywordReplyAndAStaleNameAreDropped) {
    ASSERT_NO_FATAL_FAILURE(Login(L"lisi"));
    ASSERT_NO_FATAL_FAILURE(Show(L"5001", 2));
    // Insert while a value is being edited adds an item too.
    pane->Grid()->SelectProperty(pane->FindItem(L"关键字1"), true);
    wxWindow* editor = pane->Grid()->GetEditorControl();
    ASSERT_NE(editor, nullptr);
    PressKey(editor, WXK_INSERT);
    EXPECT_EQ(pane->KeywordItemCount(), 3);
    // Delete while the name is selected deletes no keyword and keeps their order.
    pane->Grid()->SelectProperty(pane->FindItem(L"名称"));
    PressKey(pane->Grid(), WXK_DELETE);
    EXPECT_EQ(pane->KeywordItemCount(), 3);
    EXPECT_EQ(pane->ItemValue(L"关键字1"), L"协议");

    f->m_pLibraryViews->OnKeywordsReply(5002, {L"迟到"});
    EXPECT_EQ(pane->KeywordItemCount(), 3);
    // A maintainer's name for another user is not the shown maintainer's.
    f->m_pLibraryViews->OnUserNameReply({1003, L"王五"}, 1);
    EXPECT_EQ(pane->ItemValue(L"维护人"), L"张三");
    // The cache keeps one entry an id; a newer name replaces the old.
    const std::size_t cached = f->UserSession().m_tables.userNameCache.size();
    f->UserSession().CacheUserName({1001, L"张三丰"});
    EXPECT_EQ(f->UserSession().m_tables.userNameCache.size(), cached);
    std::wstring name;
    EXPECT_TRUE(f->UserSession().FindCachedUserName(1001, name));
    EXPECT_EQ(name, L"张三丰");
}

TEST_F(PropertiesPaneGui, OpenedFromTheDockStationOnlyWhenGrantedListedOnceAndClosedByF7) {
    ASSERT_NO_FATAL_FAILURE(Login(L"lisi"));
    ASSERT_NO_FATAL_FAILURE(CacheDescriptionOf5001());
    List().SelectRow(RowOf(L"5001"));
    List().AddSelectedToDockStation();
    CBeachStationList& dock = f->m_wndBearchStation->List();
    ASSERT_EQ(dock.GetItemCount(), 1);
    const auto image = [&] {
        wxListItem item;
        item.SetId(0);
        item.SetMask(wxLIST_MASK_IMAGE);
        dock.GetItem(item);
        return item.GetImage();
    };
    EXPECT_EQ(image(), 3);
    const size_t pages = f->m_pWorkspace->GetPageCount();

    // Refused access (kind 1): the information request, then the access request, and no window.
    ASSERT_EQ(server.Command("LIB ACCESS 5001 1"), "OK");
    server.Received("library");
    dock.SelectOnly(0);
    f->m_wndBearchStation->OpenSelectedEntry();
    ASSERT_TRUE(vk_test::PumpUntil([&] { return m_boxes.Count() == 1; }));
    EXPECT_EQ(m_boxes.Shown()[0].text, L"您无权访问当前资料！");
    std::vector<Packet> sent;
    for (Packet& p : server.Received("library"))
        if (p.code != 0x1105)  // the properties pane's keywords of the shown document
            sent.push_back(p);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, 0x1109);
    EXPECT_EQ(sent[0].bytes[14], 0);
    EXPECT_EQ(sent[1].code, 0x2204);
    EXPECT_EQ(sent[1].bytes[14], 0);
    EXPECT_EQ(f->m_pWorkspace->GetPageCount(), pages);

    // Granted (kind 4): the window opens, the current documents list it once, the dock shows it open.
    ASSERT_EQ(server.Command("LIB ACCESS 5001 4"), "OK");
    m_boxes.Clear();
    f->m_wndBearchStation->OpenSelectedEntry();
    ASSERT_TRUE(vk_test::PumpUntil([&] { return f->m_pWorkspace->GetPageCount() == pages + 1; }));
    vk_test::PumpPending();
    CCurrentMinuItemList& current = f->m_wndCurrentPane->List();
    ASSERT_EQ(current.GetItemCount(), 1);
    EXPECT_EQ(current.GetItemText(0, CCurrentMinuItemList::kColDocumentId), L"5001");
    EXPECT_EQ(current.GetItemText(0, CCurrentMinuItemList::kColLibraryId), L"1");
    EXPECT_EQ(current.GetItemText(0, CCurrentMinuItemList::kColPath), L"技术资料库\\设计\\接口\\报文");
    EXPECT_EQ(image(), 2);
    EXPECT_EQ(f->m_nFocusPaneAfterOpen, 2);
    f->m_wndCurrentPane->AddDocument(current.ReadRow(0));  // the frame adds a shown document once
    EXPECT_EQ(current.GetItemCount(), 1);

    // F7 on its row closes the window; the row goes and the dock shows the document closed.
    current.SelectOnly(0);
    wxKeyEvent f7(wxEVT_KEY_DOWN);
    f7.m_keyCode = WXK_F7;
    f7.SetEventObject(&current);
    current.GetEventHandler()->ProcessEvent(f7);
    ASSERT_TRUE(vk_test::PumpUntil([&] { return f->m_pWorkspace->GetPageCount() == pages; }));
    vk_test::PumpPending();
    EXPECT_EQ(current.GetItemCount(), 0);
    EXPECT_EQ(image(), 3);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(PropertiesPaneGui, AnAttachedDocumentOfTheOpenLibraryOpensOnlyWhenGranted) {
    ASSERT_NO_FATAL_FAILURE(Login(L"lisi"));
    ASSERT_NO_FATAL_FAILURE(CacheDescriptionOf5001());
    ASSERT_NE(f->m_wndUserMessageView, nullptr);
    const size_t pages = f->m_pWorkspace->GetPageCount();
    const auto sent = [&] {
        std::vector<std::uint16_t> codes;
        for (Packet& p : server.Received("library"))
            if (p.code != 0x1105)  // the properties pane's keywords of the shown document
                codes.push_back(p.code);
        return codes;
    };
    server.Received("library");

    ASSERT_EQ(server.Command("LIB ACCESS 5001 1"), "OK");
    f->m_wndUserMessageView->OpenDocument(5001, 1, f);
    ASSERT_TRUE(vk_test::PumpUntil([&] { return m_boxes.Count() == 1; }));
    EXPECT_EQ(m_boxes.Shown()[0].text, L"您无权访问当前资料！");
    EXPECT_EQ(sent(), (std::vector<std::uint16_t>{0x1109, 0x2204}));
    EXPECT_EQ(f->m_pWorkspace->GetPageCount(), pages);

    ASSERT_EQ(server.Command("LIB ACCESS 5001 4"), "OK");
    m_boxes.Clear();
    f->m_wndUserMessageView->OpenDocument(5001, 1, f);
    ASSERT_TRUE(vk_test::PumpUntil([&] { return f->m_pWorkspace->GetPageCount() == pages + 1; }));
    EXPECT_EQ(sent(), (std::vector<std::uint16_t>{0x1109, 0x2204}));
    EXPECT_EQ(m_boxes.Count(), 0u);
}
