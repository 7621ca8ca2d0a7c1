// The library-service session against kbserver, without a window: the choice of the last-used library,
// the library login and what follows it by right level, the file-server account, item trees at the
// packet boundaries, item changes with the server's replies, document listings page by page and
// every document answer reaching its handler.
#include <gtest/gtest.h>

#include <cstdlib>

#include "KbServerProcess.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "tests/integration/support/KbSessionHarness.h"

namespace {

// Two tests on a closed library connection compare this with the whole text of a box, so it must
// match the session's wording character for character.
const wchar_t* const kLibraryFailed = L"连接网络知识库服务器失败!";

// The path is taken from VK_SOURCE_DIR, and without that variable from the working directory. In
// that case the tests find the data file only when they are run from the source root.
std::string DataFile() {
    const char* src = std::getenv("VK_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/integration/session/librarydata.ini";
}

// The right level decides how an open goes in these tests: 15 and 9 hold for a whole library, 1
// makes the session ask for rights item by item, 2 is refused before a packet is sent, and 16 logs
// in but asks for no item tree.
struct LibraryDef {
    int id;
    const wchar_t* name;
    const wchar_t* access;
    int right;
};

// The libraries of librarydata.ini as the user service lists them.
const LibraryDef kLibraries[] = {
    {10, L"空资料库", L"lib-empty", 15},      {11, L"单项资料库", L"lib-one", 15},
    {12, L"十项资料库", L"lib-ten", 15},      {13, L"十一项资料库", L"lib-eleven", 15},
    {14, L"大型资料库", L"大型资料库-14", 9}, {20, L"按项授权库", L"lib-per-item", 1},
    {30, L"文档资料库", L"lib-docs", 15},     {40, L"禁用资料库", L"lib-closed", 2},
    {41, L"越级资料库", L"lib-above", 16},    {50, L"编辑资料库", L"lib-edit", 15},
};

// Reducing packets to their codes lets one comparison check their number and their order together,
// so an extra or missing request fails the test as surely as a wrong one.
std::vector<std::uint16_t> CodesOf(const std::vector<CKbServerProcess::Packet>& packets) {
    std::vector<std::uint16_t> out;
    for (const auto& p : packets) out.push_back(p.code);
    return out;
}

// Offsets count from the start of the packet, header included: the code is at 0, the length at 2
// and the body starts at 6. The four bytes from the offset must lie inside the packet, so tests
// that read far into one first check its code or size.
std::uint32_t U32(const CKbServerProcess::Packet& p, std::size_t at) {
    return KbGetU32(p.bytes.data() + at);
}

// Each test gets its own server process, headless client and settings. SetUp leaves the session as
// after a user login, with ten libraries listed and none open. Replies are handled in the client's
// loop, so tests wait with PumpUntil for session state and with WaitReceived for what reached the
// server.
class LibrarySession : public ::testing::Test {
  protected:
    void SetUp() override {
        // The server must be started first, because the ports written into the session and the
        // library records below are read from it.
        ASSERT_TRUE(server.Start(DataFile())) << server.Error();
        f->UserSession().m_strUserServerAddr = L"127.0.0.1";
        f->UserSession().m_nUserServerPort = server.UserPort();
        // No login runs here, so the user id is set by hand. It goes out in the library login and
        // is the value a remembered library's user is compared with.
        f->UserSession().m_nUserId = 1001;
        f->UserSession().m_strStatusText = L"张三 已登陆";
        // The user service is open as after a login; the library report goes there.
        ASSERT_TRUE(f->UserSession().ConnectUserService());
        ASSERT_TRUE(server.WaitClient("user"));
        // Every record points at the same address and port, so the libraries differ by id, name,
        // access text and right level. The first value is 100 plus the id, which makes it
        // recognisable in a packet: library 20 reports 120.
        for (const LibraryDef& d : kLibraries) {
            LibraryRecord r;
            r.firstValue = 100 + d.id;
            r.rightLevel = d.right;
            r.libraryId = d.id;
            r.accessText = d.access;
            r.name = d.name;
            r.serviceAddress = L"127.0.0.1";
            r.servicePort = server.LibraryPort();
            f->UserSession().m_tables.libraries.push_back(r);
        }
        // Tests count boxes from zero, so anything shown while the fixture connects is dropped
        // here.
        m_boxes.Clear();
    }

    // Opens a library and waits until its item tree is complete.
    void Open(int id) {
        // A library opens only on a closed connection, so the selection, the items, the completion
        // count and the connection are all put back first. If the count were not zeroed before
        // OpenLibrary, the wait at the end could be satisfied by the tree of the library opened
        // before.
        f->m_pLibraryViews->SelectLibraryComboEntry(-1);
        f->LibrarySession().m_libraryItems.Clear();
        f->LibrarySession().m_nItemTreeCompletions = 0;
        f->LibrarySession().CloseKnowledgeService();
        // Reading the server's record also empties it. After Open, the record therefore begins
        // with this library's own login.
        server.Received("library");
        f->LibrarySession().OpenLibrary(id);
        // The id is set before OpenLibrary returns, while the tree needs the loop to run. A failed
        // ASSERT here ends this helper but not the calling test, which goes on to its next line.
        ASSERT_EQ(f->LibrarySession().m_nLibraryId, id);
        ASSERT_TRUE(f->PumpUntil([&] { return f->LibrarySession().m_nItemTreeCompletions > 0; }, 5000)) << id;
    }
    // These four values are compared or used when the library list is filled. The last-used item
    // is a fifth value, ItemID, which tests that need it write themselves. Opening a library
    // writes ResourceID again, so a test with several rounds must call this in each one.
    void Remember(const std::wstring& ip, int port, int user, int library) {
        auto& profile = CProfile::Instance();
        profile.WriteString(L"LastHistory", L"ServerIP", ip);
        profile.WriteInt(L"LastHistory", L"ServerPort", port);
        profile.WriteInt(L"LastHistory", L"UserID", user);
        profile.WriteInt(L"LastHistory", L"ResourceID", library);
    }
    // Counts every box since the last Clear, so a caller that does not clear must ask for the
    // running total, as in WaitBoxes(1) followed by WaitBoxes(2).
    bool WaitBoxes(std::size_t n) {
        return f->PumpUntil([&] { return m_boxes.Count() >= n; }, 5000);
    }
    // Returns at once if the flag is already 0. A test that waits for a reply this way therefore
    // sets m_bBusy to 1 before the request, and the handler of the reply clears it.
    bool WaitIdle() {
        return f->PumpUntil([&] { return f->LibrarySession().m_bBusy == 0; }, 5000);
    }
    // The order of these members matters. They are destroyed from the last to the first, so the
    // client goes before the server it is connected to, and the registry outlives both. The
    // reference to the boxes must come after the client it points into.
    vk_test::SessionRegistry m_registry;
    CKbServerProcess server;
    vk_test::CHeadlessClient client;
    vk_test::CHeadlessClient* f = &client;
    vk_test::CSessionBoxes& m_boxes = client.boxes;
};

}  // namespace

// Filling the list does not open the library itself but posts the choice, so the combo entries can
// be checked at once while the selection and the tree need the loop.
TEST_F(LibrarySession, LastUsedLibraryIsOpenedAndItsFileServerAccountArrives) {
    Remember(L"127.0.0.1", server.UserPort(), 1001, 14);
    f->LibrarySession().FillLibraryCombo();
    ASSERT_EQ(f->m_pLibraryViews->comboEntries.size(), std::size(kLibraries));
    // Entries keep the order of the session's list, so library 14, the fifth record, is at index
    // 4. The number in brackets is what SwitchLibrary later reads back from the entry.
    EXPECT_EQ(f->m_pLibraryViews->comboEntries[4],
              L"大型资料库(127.0.0.1:" + std::to_wstring(server.LibraryPort()) + L") [14]");
    ASSERT_TRUE(f->PumpUntil([&] { return f->LibrarySession().m_nItemTreeCompletions == 1; }, 5000));
    EXPECT_EQ(f->m_pLibraryViews->comboSelection, 4);
    EXPECT_EQ(f->LibrarySession().m_nLibraryId, 14);

    const auto got = server.Received("library");
    // An open sends three requests in this order: login, confirmation, item tree. The login has
    // the user id at offset 6, where the other two carry the session value, because that value is
    // first known from the login's answer.
    ASSERT_EQ(CodesOf(got), (std::vector<std::uint16_t>{0x0200, 0x0202, 0x1000}));
    EXPECT_EQ(U32(got[0], 6), 1001u);
    EXPECT_EQ(got[0].bytes[10], 0);  // not an administrator of this library
    EXPECT_EQ(got[1].session, 82001u);
    // Byte 10 of the tree request tells the server how rights are given: 1 here because level 9
    // holds for the whole library, 0 for library 20 with its rights per item.
    EXPECT_EQ(got[2].bytes[10], 1);  // one right level for every item

    // The account is read without a further wait, so this also checks that it has arrived by the
    // time the tree is complete.
    const auto& account = f->LibrarySession().m_fileServerAccount;
    EXPECT_EQ(account.host, L"127.0.0.1");
    EXPECT_EQ(account.port, 2121);
    EXPECT_EQ(account.userName, L"文件用户");
    EXPECT_EQ(account.password, L"ftp-secret-14");
    EXPECT_EQ(account.remoteFolder, L"/kb/大型/");
    EXPECT_EQ(CProfile::Instance().GetInt(L"LastHistory", L"ResourceID", 0), 14);

    // The account a test points the library at arrives with the next login.
    ASSERT_EQ(server.Command("LIB ACCOUNT 14 127.0.0.1 9990 kb-ftps pw-2 /ftps/"), "OK");
    Open(14);
    EXPECT_EQ(f->LibrarySession().m_fileServerAccount.port, 9990);
    EXPECT_EQ(f->LibrarySession().m_fileServerAccount.userName, L"kb-ftps");
    EXPECT_EQ(f->LibrarySession().m_fileServerAccount.remoteFolder, L"/ftps/");
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(LibrarySession, UserLoginOpensTheLastUsedLibraryWithForwardedRights) {
    // Undoes the login that SetUp stands in for, so the user id and the list of libraries checked
    // below can only come from the real login.
    f->UserSession().CloseUserService();
    f->UserSession().m_nUserId = -1;
    Remember(L"127.0.0.1", server.UserPort(), 1001, 20);
    f->UserSession().m_strUserName = L"zhangsan";
    f->UserSession().m_strPassword = L"123456";
    ASSERT_EQ(f->UserSession().ConnectAndGreet(), 1);
    // The login's lists name libraries 14 and 20; the remembered one is opened and logged in to, and the
    // rights the user service answers the library report with go on to the library service.
    ASSERT_TRUE(f->PumpUntil([&] { return f->LibrarySession().m_nItemTreeCompletions == 1; }, 10000));
    EXPECT_EQ(f->UserSession().m_nUserId, 1001);
    ASSERT_EQ(f->UserSession().m_tables.libraries.size(), 2u);
    // The ten records of SetUp have been replaced by the two from the server, 14 and then 20, so
    // the remembered library is now at index 1.
    EXPECT_EQ(f->m_pLibraryViews->comboSelection, 1);
    EXPECT_EQ(f->LibrarySession().m_nLibraryId, 20);
    // The rights come with a user-service reply that only the session's own loop reads.
    ASSERT_TRUE(f->PumpUntil([&] { return server.WaitReceived("library", 4, 0); }, 10000));
    const auto got = server.Received("library");
    ASSERT_EQ(CodesOf(got), (std::vector<std::uint16_t>{0x0200, 0x0202, 0x1000, 0x1001}));
    // Byte 1110 says whether another rights packet follows and the number at 1111 how many rights
    // the last one holds. Here one packet with two rights is enough.
    EXPECT_EQ(got[3].bytes[1110], 0);
    EXPECT_EQ(U32(got[3], 1111), 2u);
    // The administered libraries come after the user list, which may still be on its way.
    EXPECT_TRUE(f->PumpUntil([&] { return f->UserSession().IsCurrentLibraryAdministrator(); }, 5000));

    f->LibrarySession().BuildLibraryTree();
    // Three ways to a right level: 020000 has no right of its own and keeps the library's 1,
    // 010000 has its own 8, and 010101 gets 3, which differs from the 8 of its first-level item.
    EXPECT_EQ(f->LibrarySession().GetItemRight(L"020000"), 1);
    EXPECT_EQ(f->LibrarySession().GetItemRight(L"010101"), 3);
    EXPECT_EQ(f->LibrarySession().GetItemRight(L"010000"), 8);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// Each wrong field, alone or combined, makes the choice fall back to the first library of the
// list, number 10. So does a full match on a library the list does not hold, as with 99.
TEST_F(LibrarySession, LastUsedLibraryOnlyWhenServerPortAndUserAllMatch) {
    struct Case {
        const wchar_t* ip;
        int portOffset;  // added to the user-service port
        int user;
        int library;
        int expected;
    } cases[] = {
        {L"127.0.0.1", 0, 1001, 11, 11}, {L"127.0.0.1", 0, 1001, 99, 10}, {L"10.0.0.1", 0, 1001, 11, 10},
        {L"127.0.0.1", 1, 1001, 11, 10}, {L"127.0.0.1", 0, 1002, 11, 10}, {L"10.0.0.1", 1, 1002, 11, 10},
    };
    for (const Case& c : cases) {
        // The library opened by the round before must be closed, or the next open would be
        // refused. Closing comes before Remember, and the selection is reset last so that the wait
        // below cannot end on the old one.
        f->LibrarySession().CloseKnowledgeService();
        Remember(c.ip, server.UserPort() + c.portOffset, c.user, c.library);
        f->m_pLibraryViews->SelectLibraryComboEntry(-1);
        f->LibrarySession().FillLibraryCombo();
        ASSERT_TRUE(f->PumpUntil([&] { return f->m_pLibraryViews->comboSelection >= 0; }, 5000));
        EXPECT_EQ(f->LibrarySession().m_nLibraryId, c.expected) << c.ip << " " << c.user << " " << c.library;
    }
    // An empty library list posts nothing.
    f->UserSession().m_tables.libraries.clear();
    f->m_pLibraryViews->SelectLibraryComboEntry(-1);
    f->LibrarySession().FillLibraryCombo();
    // There is no event to wait for, so the loop just handles what is already queued. A wrongly
    // posted choice would be carried out here and change the selection.
    f->PumpPending();
    EXPECT_TRUE(f->m_pLibraryViews->comboEntries.empty());
    EXPECT_EQ(f->m_pLibraryViews->comboSelection, -1);
}

// The libraries hold no item, one, ten, eleven and 250, so trees that are empty, small and spread
// over packets are all covered. None of them has rights per item, so the right level must be the
// same on arrival and after the tree is built.
TEST_F(LibrarySession, ItemTreesAtPacketBoundariesArriveWithTheirRights) {
    struct Case {
        int library;
        std::size_t items;
        int arrivalRight;
        int treeRight;
    } cases[] = {{10, 0, 15, 15}, {11, 1, 15, 15}, {12, 10, 15, 15}, {13, 11, 15, 15}, {14, 250, 9, 9}};
    for (const Case& c : cases) {
        Open(c.library);
        // Open returns at the first completion. Handling what is still queued gives a second one
        // the chance to show, and the count must still be 1, also for the empty tree.
        f->PumpPending();
        EXPECT_EQ(f->LibrarySession().m_nItemTreeCompletions, 1) << c.library;
        ASSERT_EQ(f->LibrarySession().m_libraryItems.Size(), c.items) << c.library;
        for (const auto& item : f->LibrarySession().m_libraryItems.Items()) {
            ASSERT_EQ(item.rightLevel, c.arrivalRight) << c.library;
        }
        f->LibrarySession().BuildLibraryTree();
        EXPECT_EQ(f->m_pLibraryViews->treeNodes.size(), c.items) << c.library;
        for (const auto& item : f->LibrarySession().m_libraryItems.Items()) {
            ASSERT_EQ(item.rightLevel, c.treeRight) << c.library;
        }
    }
    // The tree sent again refreshes the table instead of doubling it.
    f->LibrarySession().m_nItemTreeCompletions = 0;
    // Library 14 is still open because it is the last case of the loop above, and the 250 items
    // expected below depend on that. A new case must go before it.
    ASSERT_TRUE(f->LibrarySession().RequestItemTree());
    ASSERT_TRUE(f->PumpUntil([&] { return f->LibrarySession().m_nItemTreeCompletions == 1; }, 5000));
    EXPECT_EQ(f->LibrarySession().m_libraryItems.Size(), 250u);
    // The generated tree of 250 items: ten first-level items, parents before children, Chinese names.
    const auto& nodes = f->m_pLibraryViews->treeNodes;
    // A code has two digits for each of three levels, so 010000, 010100, 010101 is one path from
    // the top down. The order shows that an item's children follow it directly.
    EXPECT_EQ(nodes.front().itemCode, L"010000");
    EXPECT_EQ(nodes.front().name, L"类目01");
    EXPECT_EQ(nodes[1].itemCode, L"010100");
    EXPECT_EQ(nodes[2].itemCode, L"010101");
    // The root code 000000 gives just the direct children: ten of the 250 items.
    EXPECT_EQ(f->LibrarySession().m_libraryItems.CollectChildItems(L"000000").size(), 10u);
}

TEST_F(LibrarySession, PerItemRightsAreReportedForwardedAndApplied) {
    Open(20);
    const auto library = server.Received("library");
    ASSERT_EQ(CodesOf(library), (std::vector<std::uint16_t>{0x0200, 0x0202, 0x1000}));
    EXPECT_EQ(library[2].bytes[10], 0);
    ASSERT_TRUE(server.WaitReceived("user", 1));
    const auto user = server.Received("user");
    // Request codes belong to one service. On the user connection 0x1005 reports the opened
    // library, while on the library connection the same number sets an item's sort key.
    ASSERT_EQ(CodesOf(user), std::vector<std::uint16_t>{0x1005});
    // The body after the session value is four numbers, 10 + 4 * 4 = 26 bytes: user id, library
    // id, the record's first value (100 + 20 = 120) and its right level.
    ASSERT_EQ(user[0].length, 26u);
    EXPECT_EQ(U32(user[0], 10), 1001u);
    EXPECT_EQ(U32(user[0], 14), 20u);
    EXPECT_EQ(U32(user[0], 18), 120u);
    EXPECT_EQ(U32(user[0], 22), 1u);
    EXPECT_EQ(f->LibrarySession().m_libraryItems.Size(), 4u);

    // 150 rights go out as 100 and 50.
    for (int i = 0; i < 150; ++i) {
        // The codes are padded to two leading digits: i = 0 gives 030000 and i = 7 gives 100000.
        // Starting at 03 keeps 010000 and 020000 out of the filler, since their rights are checked
        // at the end.
        f->UserSession().m_tables.itemRights.push_back(
            {(i % 99 + 3 < 10 ? L"0" : L"") + std::to_wstring(i % 99 + 3) + L"0000", 1});
    }
    f->UserSession().m_tables.itemRights.push_back({L"010000", 8});
    f->UserSession().m_tables.itemRights.push_back({L"010100", 3});
    // With the two rights added last the table holds 152, so one full packet of 100 and one of 52
    // go out. The full one is marked as followed by another and has 0 in its count field; the last
    // one carries the count.
    f->LibrarySession().ForwardItemRights();
    ASSERT_TRUE(server.WaitReceived("library", 2));
    const auto rights = server.Received("library");
    ASSERT_EQ(CodesOf(rights), (std::vector<std::uint16_t>{0x1001, 0x1001}));
    EXPECT_EQ(rights[0].bytes[1110], 1);
    EXPECT_EQ(U32(rights[0], 1111), 0u);
    EXPECT_EQ(rights[1].bytes[1110], 0);
    EXPECT_EQ(U32(rights[1], 1111), 52u);

    // Building the tree applies the rights to the items. The nearest one counts: 010101 has none,
    // so it takes 3 from 010100 and not 8 from 010000. No entry covers 020000, which stays at the
    // library's level.
    f->LibrarySession().BuildLibraryTree();
    EXPECT_EQ(f->LibrarySession().GetItemRight(L"010000"), 8);
    EXPECT_EQ(f->LibrarySession().GetItemRight(L"010101"), 3);
    EXPECT_EQ(f->LibrarySession().GetItemRight(L"020000"), 1);
}

TEST_F(LibrarySession, LibraryThatCannotBeOpenedClosesItsConnectionAndSaysWhy) {
    f->LibrarySession().OpenLibrary(40);
    // The loop has not run since OpenLibrary, so the refusal comes from the session's own check of
    // right level 2 and not from a reply. The empty record below confirms that no packet was sent.
    EXPECT_EQ(f->LibrarySession().m_nLibraryId, -1);
    EXPECT_EQ(f->LibrarySession().m_bLibraryServiceOpen, 0);
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, L"您没有打开该知识库的权限，无法打开该知识库!");
    EXPECT_EQ(f->LibrarySession().m_pLibrarySocket, nullptr);
    EXPECT_TRUE(server.Received("library").empty());

    // A right level above 15 logs in and asks for nothing more.
    m_boxes.Clear();
    server.Received("library");
    f->LibrarySession().OpenLibrary(41);
    // No tree will complete for this library, so the id written to the settings after the login
    // serves as the sign that the login is through.
    ASSERT_TRUE(f->PumpUntil(
        [&] { return CProfile::Instance().GetInt(L"LastHistory", L"ResourceID", 0) == 41; }, 5000));
    EXPECT_EQ(CodesOf(server.Received("library")), (std::vector<std::uint16_t>{0x0200, 0x0202}));
    EXPECT_EQ(m_boxes.Count(), 0u);
    f->LibrarySession().CloseKnowledgeService();

    // A library the list does not have, and one that is already open.
    m_boxes.Clear();
    // An unknown id is passed over without a box, unlike an open on a connection that is already
    // in use, which is reported.
    f->LibrarySession().OpenLibrary(77);
    EXPECT_EQ(f->LibrarySession().m_nLibraryId, -1);
    EXPECT_EQ(m_boxes.Count(), 0u);
    // Connecting by hand, without choosing a library, gives an open connection while the library
    // id is still -1. The refused open must leave the id that way.
    ASSERT_TRUE(f->LibrarySession().ConnectKnowledgeService());
    f->LibrarySession().OpenLibrary(11);
    EXPECT_EQ(f->LibrarySession().m_nLibraryId, -1);
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, L"连接知识库服务器失败!");
}

TEST_F(LibrarySession, ItemChangesAreAppliedFromTheReplies) {
    Open(50);
    f->LibrarySession().BuildLibraryTree();
    ASSERT_EQ(f->LibrarySession().m_libraryItems.Size(), 8u);

    // Add under a first-level item: the server's reply adds it to table and tree.
    ASSERT_TRUE(f->LibrarySession().RequestAddItem(L"019900", L"新增项"));
    ASSERT_TRUE(f->PumpUntil([&] { return f->LibrarySession().m_libraryItems.Size() == 9u; }, 5000));
    const LibraryItemRecord* added = f->LibrarySession().m_libraryItems.Find(L"010300");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->name, L"新增项");
    EXPECT_EQ(added->rightLevel, 15);
    EXPECT_EQ(f->m_pLibraryViews->treeNodes.back().itemCode, L"010300");

    // Rename and reorder change the table at once and the server with the request.
    ASSERT_TRUE(f->LibrarySession().RequestRenameItem(L"010100", L"接口规范"));
    std::uint32_t a = 0, b = 0;
    // Both keys are read before either is set, because each request changes the table at once and
    // a later read would return the new value.
    f->LibrarySession().GetItemSortKey(L"020000", a);
    f->LibrarySession().GetItemSortKey(L"030000", b);
    ASSERT_TRUE(f->LibrarySession().RequestSetItemSortKey(L"020000", b));
    ASSERT_TRUE(f->LibrarySession().RequestSetItemSortKey(L"030000", a));
    EXPECT_EQ(f->LibrarySession().m_libraryItems.Find(L"010100")->name, L"接口规范");
    ASSERT_TRUE(server.WaitReceived("library", 4));
    const std::string items = server.Command("LIB ITEMS 50");
    // The server lists an item as code, sort key and name with colons between. The two checks
    // below end at the second colon, so they test the key and leave the name open.
    EXPECT_NE(items.find("010100:2:接口规范"), std::string::npos) << items;
    EXPECT_NE(items.find("020000:" + std::to_string(b) + ":"), std::string::npos) << items;
    EXPECT_NE(items.find("030000:" + std::to_string(a) + ":"), std::string::npos) << items;

    // Deletions: refused with children or documents, done for an empty item.
    ASSERT_TRUE(f->LibrarySession().RequestDeleteItem(L"010100"));
    // Waiting for the first refusal before sending the second deletion fixes the order of the
    // boxes, on which the two texts checked below depend.
    ASSERT_TRUE(WaitBoxes(1));
    ASSERT_TRUE(f->LibrarySession().RequestDeleteItem(L"010102"));
    ASSERT_TRUE(WaitBoxes(2));
    EXPECT_EQ(m_boxes.Shown()[0].caption, L"删除错误");
    EXPECT_EQ(m_boxes.Shown()[0].text, L"该项下还有子项,不允许删除！");
    EXPECT_EQ(m_boxes.Shown()[1].text, L"该项下还有资料,不允许删除！");
    ASSERT_TRUE(f->LibrarySession().RequestDeleteItem(L"030000"));
    ASSERT_TRUE(
        f->PumpUntil([&] { return f->LibrarySession().m_libraryItems.Find(L"030000") == nullptr; }, 5000));
    // Nine items after the addition, less the one deleted. The two refused deletions must not have
    // changed the table.
    EXPECT_EQ(f->LibrarySession().m_libraryItems.Size(), 8u);

    // A second-level item moves under another first-level item with its child.
    ASSERT_TRUE(f->LibrarySession().RequestMoveItem(L"010200", L"020000"));
    ASSERT_TRUE(
        f->PumpUntil([&] { return f->LibrarySession().m_libraryItems.Find(L"010200") == nullptr; }, 5000));
    ASSERT_NE(f->LibrarySession().m_libraryItems.Find(L"020100"), nullptr);
    EXPECT_EQ(f->LibrarySession().m_libraryItems.Find(L"020100")->name, L"测试计划");
    ASSERT_NE(f->LibrarySession().m_libraryItems.Find(L"020101"), nullptr);
    EXPECT_EQ(f->LibrarySession().m_libraryItems.Find(L"020101")->name, L"单元测试");
    EXPECT_EQ(f->LibrarySession().m_libraryItems.CollectChildItems(L"020000").size(), 1u);
    EXPECT_EQ(f->LibrarySession().m_libraryItems.Size(), 8u);

    // Codes that are not six characters send nothing.
    EXPECT_FALSE(f->LibrarySession().RequestDeleteItem(L"0101"));
    EXPECT_FALSE(f->LibrarySession().RequestMoveItem(L"010100", L"02"));
}

namespace {

// A library-service reply written by hand (the server builds only valid ones): code, length, and
// zero-terminated texts at their offsets.
std::vector<std::uint8_t> Reply(std::uint16_t code, std::uint32_t length,
                                std::initializer_list<std::pair<std::size_t, std::string>> texts) {
    // The buffer starts as zeros, which terminates each text as long as it is shorter than its
    // field. The caller must keep offset plus text length within the packet, because the copy does
    // not check it.
    std::vector<std::uint8_t> p(length, 0);
    KbPutU16(p.data(), code);
    // The length counts the whole packet with its six-byte header. The receiver splits the stream
    // by it, so a wrong value would also spoil the packets sent behind this one.
    KbPutU32(p.data() + 2, length);
    for (const auto& [at, text] : texts)
        std::copy(text.begin(), text.end(), p.begin() + static_cast<long>(at));
    return p;
}

}  // namespace

// Item codes from the server are six decimal digits, and the root is never an item: anything else is
// ignored with its packet, and the tree stays as it was.
TEST_F(LibrarySession, ItemPacketsWithCodesThatAreNotItemsAreIgnored) {
    Open(50);
    f->LibrarySession().BuildLibraryTree();
    // A reference to the live table, so the checks at the end see what the packets did. The number
    // of tree nodes is copied instead, to keep the value from before.
    auto& items = f->LibrarySession().m_libraryItems;
    ASSERT_EQ(items.Size(), 8u);
    const std::size_t nodes = f->m_pLibraryViews->treeNodes.size();
    // The code field takes bytes 6 to 12, six digits and a zero, and byte 13 follows it. The valid
    // deletion at the end is built the same way, so the code alone decides whether a deletion is
    // carried out.
    auto deleted = [](const std::string& code) {
        auto p = Reply(0x2003, 14, {{6, code}});
        p[13] = 1;
        return p;
    };
    // An added item has its code at 6, its name at 13 and its parent at 94; a moved one has the
    // old code at 6, the new one at 13 and the new parent at 20. Bad values are placed in
    // different fields so that each field's check is needed.
    const std::vector<std::vector<std::uint8_t>> forged = {
        deleted("000000"),                                                  // the root: would empty the tree
        deleted("0a0000"),                                                  // not digits
        deleted("01010"),                                                   // five characters
        Reply(0x2002, 129, {{6, "01x300"}, {13, "bad"}, {94, "010000"}}),   // added with a bad code
        Reply(0x2002, 129, {{6, "000000"}, {13, "root"}, {94, "000000"}}),  // the root as an item
        Reply(0x2002, 129, {{6, "010300"}, {13, "bad parent"}, {94, "01 000"}}),
        Reply(0x2004, 31, {{6, "0101-0"}, {13, "020100"}, {20, "020000"}}),  // moved from a bad code
        Reply(0x2004, 31, {{6, "010100"}, {13, "000000"}, {20, "000000"}}),  // moved onto the root
    };
    for (const auto& p : forged) ASSERT_TRUE(server.Send("library", p));
    // A valid deletion behind them shows they were all read.
    ASSERT_TRUE(server.Send("library", deleted("030000")));
    // Packets on one connection are read in order, so once 030000 is gone the eight before it have
    // been handled. One item and one node fewer, 7 of 8, means none of them had an effect.
    ASSERT_TRUE(f->PumpUntil([&] { return items.Find(L"030000") == nullptr; }, 5000));
    EXPECT_EQ(items.Size(), 7u);
    EXPECT_NE(items.Find(L"010100"), nullptr);
    EXPECT_EQ(items.Find(L"000000"), nullptr);
    EXPECT_EQ(f->m_pLibraryViews->treeNodes.size(), nodes - 1);
    for (const LibraryItemRecord& r : items.Items())
        EXPECT_TRUE(IsItemCode(r.itemCode)) << WideToUtf8(r.itemCode);
}

TEST_F(LibrarySession, TheTreeListsTheLastUsedItemOnlyForTheSameUserServerAndLibrary) {
    Open(30);
    struct Case {
        const wchar_t* item;  // "ItemID"
        int user;
        int library;
        const char* listed;       // item code of the listing that goes out
        const wchar_t* selected;  // the node selected, "" for none
    } cases[] = {
        {L"010105", 1001, 30, "010105", L"010105"},
        {L"010105", 1002, 30, "010101", L""},  // another user of the machine
        {L"010105", 1001, 14, "010101", L""},  // remembered in another library
        {L"990101", 1001, 30, "010101", L""},  // an item the library does not have
        {L"", 1001, 30, "010101", L""},
    };
    for (const Case& c : cases) {
        // Must be repeated in each round, because a listing stores its own item as the last-used
        // one and would change what the next case starts from.
        Remember(L"127.0.0.1", server.UserPort(), c.user, c.library);
        CProfile::Instance().WriteString(L"LastHistory", L"ItemID", c.item);
        server.Received("library");
        // Building the tree sends a listing by itself: of the remembered item if it is accepted,
        // otherwise of 010101, the first third-level item. The second case follows one that
        // selected a node, so its empty selection also shows that a rebuild drops the old one.
        f->LibrarySession().BuildLibraryTree();
        ASSERT_TRUE(WaitIdle()) << c.item << " " << c.user << " " << c.library;
        const auto sent = server.Received("library");
        ASSERT_EQ(CodesOf(sent), std::vector<std::uint16_t>{0x1100}) << c.user << " " << c.library;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].bytes.data() + 10)), c.listed)
            << c.item << " " << c.user << " " << c.library;
        EXPECT_EQ(f->m_pLibraryViews->selectedItemCode, c.selected) << c.item << " " << c.user;
    }
}

TEST_F(LibrarySession, ListingsArrivePageByPage) {
    Open(30);
    f->LibrarySession().BuildLibraryTree();  // lists the first third-level item, the empty one
    ASSERT_TRUE(WaitIdle());
    struct Case {
        const wchar_t* item;
        std::size_t rows;
        int pages;
        int next;
    } cases[] = {{L"010101", 0, 0, 0},   {L"010102", 5, 1, 0},   {L"010103", 6, 1, 0},
                 {L"010104", 100, 1, 0}, {L"010105", 100, 2, 1}, {L"010106", 100, 3, 1}};
    // A page holds 100 rows. Item 010106 with 250 documents therefore needs three pages, shows 100
    // rows at first and has a next page, while exactly 100 documents make one page with none after
    // it. An empty item has no page at all.
    for (const Case& c : cases) {
        // The session expects the caller to set the flag before a listing. Without it WaitIdle
        // would return before the answer is in and the row counts would be those of the round
        // before.
        f->LibrarySession().m_bBusy = 1;
        ASSERT_TRUE(f->LibrarySession().RequestItemDocuments(c.item));
        ASSERT_TRUE(WaitIdle()) << c.item;
        EXPECT_EQ(f->m_pLibraryViews->rows.size(), c.rows) << c.item;
        EXPECT_EQ(f->LibrarySession().m_nPageCount, c.pages) << c.item;
        EXPECT_EQ(f->m_pLibraryViews->pages.size(), static_cast<std::size_t>(c.pages)) << c.item;
        EXPECT_EQ(f->LibrarySession().m_bNextPage, c.next) << c.item;
        EXPECT_EQ(f->LibrarySession().m_bPreviousPage, 0) << c.item;
    }
    EXPECT_EQ(f->m_pLibraryViews->pages.back(), L"3页");
    EXPECT_EQ(f->m_pLibraryViews->pageSelection, 0);
    EXPECT_EQ(CProfile::Instance().GetString(L"LastHistory", L"ItemID", L""), L"010106");

    // The third page of 250 holds the last 50.
    f->m_pLibraryViews->ClearDocumentRows();
    // Pages are counted from 1, so page 3 skips 200 documents and starts at number 201. The rows
    // were cleared by hand just before, so the 50 counted below belong to this page.
    f->LibrarySession().m_nRequestedPage = 3;
    f->LibrarySession().m_bBusy = 1;
    ASSERT_TRUE(f->LibrarySession().RequestDocumentPage());
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(f->m_pLibraryViews->rows.size(), 50u);
    EXPECT_EQ(f->m_pLibraryViews->rows.back().name, L"资料250");

    // Every field of a row, and a listing awaiting approval drops the type and time filters.
    server.Received("library");
    f->LibrarySession().m_documentQuery.approvalState = 0;
    f->LibrarySession().m_bBusy = 1;
    ASSERT_TRUE(f->LibrarySession().RequestItemDocuments(L"010107"));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(f->m_pLibraryViews->rows.size(), 1u);
    // Comparing the whole record makes an unexpected value in any compared field fail the test.
    // The storage path is the item code split into pairs followed by the document id: 010107 and
    // 8001 give 01\01\07\8001\.
    DocumentReplyRecord expected;
    expected.documentId = 8001;
    expected.name = L"知识库使用手册";
    expected.itemCode = L"010107";
    expected.descriptionType = 0;
    expected.descriptionFile = L"知识库使用手册.miaoshu";
    expected.storagePath = L"01\\01\\07\\8001\\";
    expected.creatorId = 1001;
    expected.maintainerId = 1002;
    expected.creationTime = L"2026-03-01 09:30:00";
    expected.modificationTime = L"2026-03-02 10:00:00";
    expected.lockFlag = 1;
    expected.status = 0;
    EXPECT_EQ(f->m_pLibraryViews->rows[0], expected);

    f->LibrarySession().m_documentQuery.approvalState = 1;
    f->LibrarySession().m_documentQuery.typeFilter = 2;
    f->LibrarySession().m_documentQuery.beginDate = L"2026-01-01";
    f->LibrarySession().m_bBusy = 1;
    ASSERT_TRUE(f->LibrarySession().RequestItemDocuments(L"010107"));
    ASSERT_TRUE(WaitIdle());
    const auto sent = server.Received("library");
    // The record was emptied before the listing with approval state 0, so index 0 is that one and
    // index 1 the listing awaiting approval. In it the begin date at 17 is empty and the type at
    // 40 is 0 although both were set, and the approval state at 48 is 1.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].bytes[17], 0);
    EXPECT_EQ(U32(sent[1], 40), 0u);
    EXPECT_EQ(sent[1].bytes[48], 1);
    EXPECT_TRUE(f->m_pLibraryViews->rows.empty());

    // A running maintenance of the current document ends before the next listing.
    f->LibrarySession().m_currentDocument.documentId = L"8001";
    // Begin disabled and end enabled is how the session knows that a maintenance is running. The
    // end request must go out before the listing, and afterwards the state must read as not
    // running.
    f->LibrarySession().m_bBeginMaintenanceEnabled = 0;
    f->LibrarySession().m_bEndMaintenanceEnabled = 1;
    f->LibrarySession().m_bBusy = 1;
    ASSERT_TRUE(f->LibrarySession().RequestItemDocuments(L"010107"));
    ASSERT_TRUE(WaitIdle());
    const auto ended = server.Received("library");
    ASSERT_EQ(CodesOf(ended), (std::vector<std::uint16_t>{0x2206, 0x1100}));
    EXPECT_EQ(U32(ended[0], 10), 8001u);
    EXPECT_FALSE(f->LibrarySession().IsMaintenanceInProgress());
}

TEST_F(LibrarySession, EveryAccessAnswerReachesItsHandler) {
    Open(30);
    f->LibrarySession().m_requestedDocument.documentId = L"8001";
    struct Case {
        int kind;
        const wchar_t* text;  // null: no notice
    } cases[] = {{0, L"该资料已经被用户删除，访问失败！"},
                 {1, L"您无权访问当前资料！"},
                 {2, L"只有管理员才能访问该资料！"},
                 {3, L"当前资料正处于维护状态，您对当前资料文件的任何操作暂时无效！"},
                 {4, nullptr},
                 {5, nullptr},
                 {6, L"当前资料正处于维护状态，您对当前资料文件的任何操作暂时无效！"},
                 {9, L"位置错误造成您无法访问当前资料！"}};
    for (const Case& c : cases) {
        // Sets what the server will answer to the next access requests for this document, so each
        // kind of answer can be produced without preparing the data for it.
        ASSERT_EQ(server.Command("LIB ACCESS 8001 " + std::to_string(c.kind)), "OK");
        m_boxes.Clear();
        // The lock flag is reset in each round because a granted access, kind 4, sets it to 1.
        // Left alone, it would make the kinds after it fail.
        f->LibrarySession().m_requestedDocument.lockFlag = L"0";
        f->LibrarySession().m_bBusy = 1;
        ASSERT_TRUE(f->LibrarySession().SendMaintenanceRequest(8001, 0));
        ASSERT_TRUE(WaitIdle()) << c.kind;
        if (c.text) {
            // The busy flag is cleared before the notice appears, so being idle does not yet mean
            // that the box is there and it needs a wait of its own.
            ASSERT_TRUE(WaitBoxes(1)) << c.kind;
            EXPECT_EQ(m_boxes.Shown()[0].caption, L"维护提示");
            EXPECT_EQ(m_boxes.Shown()[0].text, c.text);
        } else {
            f->PumpPending();  // a notice would have been posted by the handler that cleared the flag
            EXPECT_EQ(m_boxes.Count(), 0u) << c.kind;
        }
        // A granted access takes the document's lock flag for the open that follows.
        EXPECT_EQ(f->LibrarySession().m_requestedDocument.lockFlag, c.kind == 4 ? L"1" : L"0") << c.kind;
    }
}

TEST_F(LibrarySession, DocumentInformationKeywordsAndNotices) {
    Open(30);
    f->LibrarySession().BuildLibraryTree();
    ASSERT_TRUE(WaitIdle());
    m_boxes.Clear();

    // Information for the document list and the dock station.
    ASSERT_TRUE(f->LibrarySession().RequestOpenDocument(8001, 3));
    ASSERT_TRUE(f->PumpUntil([&] { return !f->m_pLibraryViews->addedDocuments.empty(); }, 5000));
    const DocumentRecord& listed = f->m_pLibraryViews->addedDocuments[0];
    EXPECT_EQ(listed.documentId, L"8001");
    EXPECT_EQ(listed.name, L"知识库使用手册");
    // The path is put together from the library's name and the names of the item's three levels,
    // so the item tree must be loaded before the reply arrives.
    EXPECT_EQ(listed.path, L"文档资料库\\文档\\清单\\单篇");
    EXPECT_EQ(listed.maintainer, L"1002");
    EXPECT_EQ(listed.lockFlag, L"1");
    EXPECT_EQ(listed.libraryId, L"30");
    EXPECT_EQ(listed.status, L"0");
    ASSERT_TRUE(f->LibrarySession().RequestOpenDocument(8001, 2));
    ASSERT_TRUE(f->PumpUntil([&] { return !f->m_pLibraryViews->dockEntries.empty(); }, 5000));
    EXPECT_EQ(f->m_pLibraryViews->dockEntries[0].itemCode, L"010107");
    EXPECT_EQ(f->m_pLibraryViews->dockEntries[0].time.size(), 19u);

    // A document that is gone.
    ASSERT_TRUE(f->LibrarySession().RequestOpenDocument(424242, 3));
    ASSERT_TRUE(WaitBoxes(1));
    EXPECT_EQ(m_boxes.Shown()[0].caption, L"错误");
    EXPECT_EQ(m_boxes.Shown()[0].text, L"您要打开的资料已经不存在，打开失败！");

    // With no current document, the id -1 ("none") does not name it; the keywords' answer below comes
    // after these on the same connection.
    ASSERT_TRUE(f->LibrarySession().m_currentDocument.documentId.empty());
    // 4294967295 is what -1 becomes as an unsigned 32-bit number. An empty current document id
    // must not be taken as equal to it.
    ASSERT_EQ(server.Command("LIB MODIFIED 4294967295 2026-05-01 12:00:00"), "OK");
    ASSERT_EQ(server.Command("LIB MAINTAINED 4294967295"), "OK");

    // 25 keywords in two packets are handed over together.
    CKbPacket ask = CKbPacket::Request(KbService::Library, 0x1105);
    ask.PutU32(6, f->LibrarySession().m_dwLibrarySession);
    ask.PutU32(10, 8001);
    ASSERT_TRUE(f->LibrarySession().SendToKnowledgeService(ask));
    ASSERT_TRUE(f->PumpUntil([&] { return f->m_pLibraryViews->keywordsDocumentId == 8001; }, 5000));
    ASSERT_EQ(f->m_pLibraryViews->keywords.size(), 25u);
    EXPECT_TRUE(f->m_pLibraryViews->modifiedTimes.empty());
    EXPECT_EQ(f->m_pLibraryViews->keywords.front(), L"手册");
    EXPECT_EQ(f->m_pLibraryViews->keywords.back(), L"帮助");

    // The pane asks for another document before the first answer is in: each answer carries only its
    // own document's keywords, however the two lists arrive.
    const std::string listing = server.Command("LIB DOCUMENTS 30");
    const std::size_t colon = listing.find(":010102");
    ASSERT_NE(colon, std::string::npos) << listing;
    // Takes the document id that stands before the item code: in a text like "42:010102" preceded
    // by a space, the search backwards finds the space and the conversion stops at the colon,
    // giving 42.
    const auto bare = static_cast<std::uint32_t>(std::stoul(listing.substr(listing.rfind(' ', colon) + 1)));
    ASSERT_TRUE(f->LibrarySession().RequestKeywords(8001));
    ASSERT_TRUE(f->LibrarySession().RequestKeywords(bare));
    ASSERT_TRUE(
        f->PumpUntil([&] { return f->m_pLibraryViews->keywordsDocumentId == static_cast<int>(bare); }, 5000));
    // The second document has no keywords, so a single one left over from the 25 of document 8001
    // would show here.
    EXPECT_TRUE(f->m_pLibraryViews->keywords.empty()) << f->m_pLibraryViews->keywords.size();

    // Modification time and maintenance notices count only for the current document.
    f->LibrarySession().m_currentDocument = listed;
    ASSERT_EQ(server.Command("LIB MODIFIED 8002 2026-05-01 12:00:00"), "OK");
    ASSERT_EQ(server.Command("LIB MAINTAINED 8002"), "OK");
    ASSERT_EQ(server.Command("LIB MODIFIED 8001 2026-05-01 12:00:00"), "OK");
    // The notices for 8002 were sent first on the same connection, so they have been handled once
    // the one for 8001 shows. One entry means they were ignored.
    ASSERT_TRUE(f->PumpUntil([&] { return !f->m_pLibraryViews->modifiedTimes.empty(); }, 5000));
    ASSERT_EQ(f->m_pLibraryViews->modifiedTimes.size(), 1u);
    EXPECT_EQ(f->m_pLibraryViews->modifiedTimes[0].first, L"8001");
    EXPECT_EQ(f->m_pLibraryViews->modifiedTimes[0].second, L"2026-05-01 12:00:00");
    ASSERT_EQ(f->m_pLibraryViews->cells.size(), 1u);
    EXPECT_EQ(f->m_pLibraryViews->cells[0].column, 9);
    // The one box is still that of the document that was gone, so the maintenance notice for 8002
    // has shown nothing.
    EXPECT_EQ(m_boxes.Count(), 1u);
    ASSERT_EQ(server.Command("LIB MAINTAINED 8001"), "OK");
    ASSERT_TRUE(WaitBoxes(2));
    EXPECT_EQ(m_boxes.Shown()[1].caption, L"提示");
    EXPECT_EQ(m_boxes.Shown()[1].text, L"当前资料正在被维护，您对当前资料文件的任何操作暂时被取消！");
}

TEST_F(LibrarySession, ARequestThatCannotGoOutClearsTheBusyFlag) {
    // Never opened: the send asks to reconnect; No leaves nothing sent and nothing to wait for.
    f->LibrarySession().m_bBusy = 1;
    m_boxes.Answer(vk_test::kNo);
    EXPECT_FALSE(f->LibrarySession().RequestItemDocuments(L"010101"));
    EXPECT_EQ(f->LibrarySession().m_bBusy, 0);
    // Two boxes in this order: the question whether to reconnect, then after No the request's own
    // failure message.
    ASSERT_EQ(m_boxes.Count(), 2u);
    EXPECT_EQ(m_boxes.Shown()[0].caption, L"重连网络");
    EXPECT_EQ(m_boxes.Shown()[1].text, kLibraryFailed);
    EXPECT_EQ(m_boxes.Shown()[1].caption, L"错误");

    f->LibrarySession().m_bBusy = 1;
    m_boxes.Answer(vk_test::kNo);
    EXPECT_FALSE(f->LibrarySession().RequestDocumentPage());
    EXPECT_EQ(f->LibrarySession().m_bBusy, 0);
    f->LibrarySession().m_bBusy = 1;
    m_boxes.Answer(vk_test::kNo);
    EXPECT_FALSE(f->LibrarySession().SendMaintenanceRequest(8001, 0));
    EXPECT_EQ(f->LibrarySession().m_bBusy, 0);

    // After a reconnect that went through and a later close, a send fails quietly: no question and no
    // close that would clear the flag on the requester's behalf.
    Open(30);
    f->LibrarySession().CloseKnowledgeService();
    m_boxes.Clear();
    // Yes reconnects, but the request that raised the question still fails, since its packet is
    // not sent. What this step is for is the state it leaves: open and not marked as lost.
    m_boxes.Answer(vk_test::kYes);
    EXPECT_FALSE(f->LibrarySession().RequestDocumentPage());
    ASSERT_EQ(f->LibrarySession().m_bLibraryServiceOpen, 1);
    ASSERT_EQ(f->LibrarySession().m_bLibraryServiceLost, 0);
    // A close asked for by the session itself does not mark the connection as lost. The sends
    // below therefore fail without a question, and each requester has to clear the busy flag on
    // its own.
    f->LibrarySession().CloseKnowledgeService();
    using Requester = bool (*)(vk_test::CHeadlessClient*);
    const Requester requesters[] = {
        [](vk_test::CHeadlessClient* m) { return m->LibrarySession().RequestItemDocuments(L"010101"); },
        [](vk_test::CHeadlessClient* m) { return m->LibrarySession().RequestDocumentPage(); },
        [](vk_test::CHeadlessClient* m) { return m->LibrarySession().SendMaintenanceRequest(8001, 0); },
    };
    for (const Requester request : requesters) {
        m_boxes.Clear();
        f->LibrarySession().m_bBusy = 1;
        EXPECT_FALSE(request(f));
        EXPECT_EQ(f->LibrarySession().m_bBusy, 0);
        EXPECT_EQ(f->LibrarySession().m_bLibraryServiceLost, 0);
        // Other boxes are allowed here, such as a failure message. Only the reconnect question
        // would mean that the send took the path for a lost connection.
        for (const auto& box : m_boxes.Shown()) {
            EXPECT_NE(box.caption, L"重连网络");
        }
    }
}

TEST_F(LibrarySession, NewDocumentsAndSearchLines) {
    Open(30);
    struct Case {
        bool administrator;
        std::uint8_t descriptionType;
        const wchar_t* status;
        const wchar_t* descriptionFile;
    } cases[] = {{false, 0, L"1", L"新建资料.miaoshu"}, {true, 1, L"0", L""}};
    // Two things vary together. A library administrator's document gets status 0 and another
    // user's status 1, and description type 0 brings a file named after the document while type 1
    // has none.
    for (const Case& c : cases) {
        f->UserSession().m_tables.administeredLibraries =
            c.administrator ? std::vector<int>{30} : std::vector<int>{};
        f->m_pLibraryViews->addedDocuments.clear();
        CKbPacket create = CKbPacket::Request(KbService::Library, 0x1103);
        create.PutU32(6, f->LibrarySession().m_dwLibrarySession);
        // The offsets follow from the field sizes: the code at 10 takes 7 bytes, the name at 17
        // takes 101, the type at 118 takes 1, and the creator's id follows at 119. Changing one
        // size moves every field after it.
        create.PutText(10, 7, L"010107");
        create.PutText(17, 101, L"新建资料");
        create.PutU8(118, c.descriptionType);
        create.PutU32(119, 1001);
        ASSERT_TRUE(f->LibrarySession().SendToKnowledgeService(create));
        ASSERT_TRUE(f->PumpUntil([&] { return !f->m_pLibraryViews->addedDocuments.empty(); }, 5000));
        const DocumentRecord& r = f->m_pLibraryViews->addedDocuments[0];
        // A newly created document becomes the current one at once, so the list and the session
        // must hold the same record.
        EXPECT_EQ(r, f->LibrarySession().m_currentDocument);
        EXPECT_EQ(r.name, L"新建资料");
        EXPECT_EQ(r.path, L"文档资料库\\文档\\清单\\单篇");
        EXPECT_EQ(r.storagePath, L"01\\01\\07\\" + r.documentId + L"\\");
        EXPECT_EQ(r.descriptionFile, c.descriptionFile);
        EXPECT_EQ(r.maintainer, L"0");
        EXPECT_EQ(r.status, c.status) << c.administrator;
    }

    // The search wrote its status line first; the closing line counts the lines after it.
    f->m_pLibraryViews->AddResultLine(1, L"正在检索...");
    CKbPacket search = CKbPacket::Request(KbService::Library, 0x1009);
    search.PutU32(6, f->LibrarySession().m_dwLibrarySession);
    search.PutText(10, 101, L"资料");
    search.PutText(111, 7, L"010102");
    search.PutU8(148, 2);
    ASSERT_TRUE(f->LibrarySession().SendToKnowledgeService(search));
    // Seven lines are the status line added above, five documents found and the closing line. The
    // closing line must say 5, so it counts neither the status line nor itself.
    ASSERT_TRUE(f->PumpUntil([&] { return f->m_pLibraryViews->resultLines.size() == 7u; }, 5000));
    const auto& lines = f->m_pLibraryViews->resultLines;
    EXPECT_EQ(lines[1].list, 2);
    EXPECT_EQ(lines[1].line, L"[900001\t] 资料1");
    EXPECT_EQ(lines[6].line, L"共有5条记录被发现.");
}

TEST_F(LibrarySession, SearchMoveAndTheDockStationFile) {
    Open(30);
    ASSERT_TRUE(WaitIdle());
    f->UserSession().m_nUserId = 1001;
    server.Received("library");

    // A search of name and time into the second list: the list emptied, its status line, the bytes.
    f->m_pLibraryViews->AddResultLine(2, L"旧的一行");
    f->m_pLibraryViews->AddResultLine(1, L"第一个列表");
    libraryservice::SearchRequest request;
    request.scopeCode = L"010102";
    request.text = L"资料";
    request.kind = 5;
    request.fromDate = L"2026-01-01";
    request.toDate = L"2026-12-31";
    request.resultWindow = 2;
    ASSERT_TRUE(f->LibrarySession().RequestSearch(request));
    EXPECT_EQ(f->m_pLibraryViews->searchPaneShown, 1);
    EXPECT_EQ(f->m_pLibraryViews->resultTab, 2);
    ASSERT_TRUE(server.WaitReceived("library", 1));
    const auto sent = server.Received("library");
    ASSERT_EQ(sent.size(), 1u);
    // The fields fill the packet without gaps: kind at 118, two dates of 11 bytes at 122 and 133,
    // the user id at 144 and the result list at 148, which as the last byte makes 149 in all.
    ASSERT_EQ(sent[0].bytes.size(), 149u);
    EXPECT_EQ(sent[0].code, 0x1009);
    EXPECT_EQ(U32(sent[0], 6), f->LibrarySession().m_dwLibrarySession);
    EXPECT_EQ(CodePageToWide(reinterpret_cast<const char*>(sent[0].bytes.data() + 10)), L"资料");
    EXPECT_EQ(U32(sent[0], 118), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].bytes.data() + 122)), "2026-01-01");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].bytes.data() + 133)), "2026-12-31");
    EXPECT_EQ(U32(sent[0], 144), 1001u);
    EXPECT_EQ(sent[0].bytes[148], 2);
    // Eight lines: the kept one of list 1, then the status line, five results and the closing line
    // of list 2.
    ASSERT_TRUE(f->PumpUntil([&] { return f->m_pLibraryViews->resultLines.size() == 8u; }, 5000));
    const auto& lines = f->m_pLibraryViews->resultLines;
    EXPECT_EQ(lines[0].line, L"第一个列表");
    EXPECT_EQ(lines[1].list, 2);
    EXPECT_EQ(lines[1].line, L"根据名称和时间对网络知识库 '资料'进行搜索...");

    // A skipped search only shows the pane.
    request.skip = 1;
    ASSERT_TRUE(f->LibrarySession().RequestSearch(request));
    EXPECT_EQ(f->m_pLibraryViews->searchPaneShown, 2);
    EXPECT_EQ(lines.size(), 8u);

    // The cut document moves into the item; the server answers with its new modification time,
    // which reaches the current document's views.
    f->LibrarySession().m_currentDocument.documentId = L"8001";
    f->LibrarySession().m_currentDocument.libraryId = L"30";
    ASSERT_TRUE(f->LibrarySession().RequestMoveDocument(L"010106", L"8001"));
    ASSERT_TRUE(server.WaitReceived("library", 1));
    const auto moved = server.Received("library");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].code, 0x1008);
    // The item code at 10 takes 7 bytes and the document id at 17 takes 4, which makes 21.
    ASSERT_EQ(moved[0].bytes.size(), 21u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(moved[0].bytes.data() + 10)), "010106");
    EXPECT_EQ(U32(moved[0], 17), 8001u);
    ASSERT_TRUE(f->PumpUntil([&] { return !f->m_pLibraryViews->modifiedTimes.empty(); }, 5000));
    EXPECT_EQ(f->m_pLibraryViews->modifiedTimes[0].first, L"8001");
    EXPECT_EQ(f->m_pLibraryViews->modifiedTimes[0].second.size(), 19u);
    EXPECT_EQ(server.Command("LIB DOCUMENT 8001").substr(0, 10), "OK 010106|");
    f->LibrarySession().m_currentDocument = {};

    // Docked by the information reply of purpose 2, once; the table and the list agree after a restart.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(f->LibrarySession().RequestOpenDocument(8001, 2));
        ASSERT_TRUE(WaitIdle());
        ASSERT_TRUE(f->PumpUntil([&] { return !f->m_pLibraryViews->dockEntries.empty(); }, 5000));
    }
    f->PumpPending();
    EXPECT_EQ(f->m_pLibraryViews->dockEntries.size(), 1u);
    // A second dock station on the same folder reads the file as a new start of the program would,
    // so it shows what was really written and not what the session holds in memory.
    CDockStation restarted;
    restarted.SetFolder(f->LibrarySession().m_dockStation.Folder());
    restarted.LoadDockStation();
    ASSERT_EQ(restarted.Entries().size(), 1u);
    EXPECT_EQ(restarted.Entries()[0].name, L"知识库使用手册");
    EXPECT_EQ(restarted.Entries()[0].libraryId, L"30");
    f->LibrarySession().UndockDocument(L"30", L"8001");
    EXPECT_TRUE(f->m_pLibraryViews->dockEntries.empty());
    // Loading again into the same object must replace its entries. It held one before, so an empty
    // result shows both that the file was updated and that the old entry was dropped.
    restarted.LoadDockStation();
    EXPECT_TRUE(restarted.Entries().empty());

    // A lost connection: the request says so.
    f->LibrarySession().CloseKnowledgeService();
    m_boxes.Clear();
    EXPECT_FALSE(f->LibrarySession().RequestMoveDocument(L"010203", L"8001"));
    ASSERT_GE(m_boxes.Count(), 1u);
    // The question about reconnecting may come first, so the number of boxes is left open and just
    // the last one is checked.
    EXPECT_EQ(m_boxes.Shown().back().text, kLibraryFailed);
}

TEST_F(LibrarySession, ASwitchChecksTheEntryBeforeClosingAnythingAndAsksBeforeAReload) {
    const std::wstring open = L"十项资料库(127.0.0.1:" + std::to_wstring(server.LibraryPort()) + L") [12]";
    // The id is read from the brackets at the end of an entry. The three after the valid one have
    // no brackets, an id the session does not know, and empty brackets.
    f->m_pLibraryViews->comboEntries = {open, L"没有编号的条目", L"未知资料库 [77]", L"空编号 []"};
    f->m_pLibraryViews->SelectLibraryComboEntry(0);
    f->LibrarySession().SwitchLibrary();
    ASSERT_TRUE(f->PumpUntil([&] { return f->LibrarySession().m_nItemTreeCompletions > 0; }, 5000));
    ASSERT_EQ(f->LibrarySession().m_libraryItems.Size(), 10u);
    // Put in by hand, since this library has one right level for every item. The entry is there so
    // that the reload below can be seen to empty the table.
    f->UserSession().m_tables.itemRights = {{L"010000", 8}};
    const int resets = f->m_pLibraryViews->treeStateResets;
    server.Received("library");

    // Entries that name no library of the session leave the open one as it is.
    for (int index : {1, 2, 3}) {
        f->m_pLibraryViews->SelectLibraryComboEntry(index);
        f->LibrarySession().SwitchLibrary();
        EXPECT_EQ(f->LibrarySession().m_nLibraryId, 12) << index;
        EXPECT_EQ(f->LibrarySession().m_bLibraryServiceOpen, 1) << index;
        EXPECT_EQ(f->LibrarySession().m_libraryItems.Size(), 10u) << index;
        EXPECT_EQ(f->m_pLibraryViews->treeStateResets, resets) << index;
    }
    EXPECT_EQ(m_boxes.Count(), 0u);

    // The open library again: Cancel keeps everything, OK reloads it as a switch does.
    f->m_pLibraryViews->SelectLibraryComboEntry(0);
    // The harness has one pair of answers for both kinds of question, so kNo stands for Cancel
    // here and kYes for OK.
    m_boxes.Answer(vk_test::kNo);
    f->LibrarySession().SwitchLibrary();
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, L"要刷新当前知识库吗?");
    EXPECT_EQ(m_boxes.Shown()[0].caption, L"警告");
    EXPECT_EQ(m_boxes.Shown()[0].kind, KbBox::OkCancelQuestion);
    EXPECT_EQ(f->LibrarySession().m_libraryItems.Size(), 10u);

    f->LibrarySession().m_nItemTreeCompletions = 0;
    m_boxes.Answer(vk_test::kYes);
    f->LibrarySession().SwitchLibrary();
    EXPECT_EQ(f->m_pLibraryViews->treeStateResets, resets + 1);
    EXPECT_TRUE(f->UserSession().m_tables.itemRights.empty()) << "the next library reports its own rights";
    ASSERT_TRUE(f->PumpUntil([&] { return f->LibrarySession().m_nItemTreeCompletions > 0; }, 5000));
    EXPECT_EQ(f->LibrarySession().m_libraryItems.Size(), 10u);
    // The record was last emptied before the wrong entries were tried. Exactly one login sequence
    // therefore also proves that neither those nor the cancelled reload sent anything.
    EXPECT_EQ(CodesOf(server.Received("library")), (std::vector<std::uint16_t>{0x0200, 0x0202, 0x1000}));
}

TEST_F(LibrarySession, ASortKeySwapChangesTheTableOnlyWhenBothRequestsWentOut) {
    Open(12);
    std::uint32_t first = 0, second = 0;
    f->LibrarySession().GetItemSortKey(L"010100", first);
    f->LibrarySession().GetItemSortKey(L"010200", second);
    // With equal keys a swap would change nothing and the checks below would pass without testing
    // it.
    ASSERT_NE(first, second);
    server.Received("library");
    ASSERT_TRUE(f->LibrarySession().SwapItemSortKeys(L"010100", L"010200"));
    ASSERT_TRUE(server.WaitReceived("library", 2));
    const auto sent = server.Received("library");
    ASSERT_EQ(CodesOf(sent), (std::vector<std::uint16_t>{0x1005, 0x1005}));
    // The new key stands at 17, after the seven bytes of the item code, and each request carries
    // the key the other item had.
    EXPECT_EQ(U32(sent[0], 17), second);
    EXPECT_EQ(U32(sent[1], 17), first);
    std::uint32_t now = 0;
    f->LibrarySession().GetItemSortKey(L"010100", now);
    EXPECT_EQ(now, second);

    // Nothing goes out on a closed connection, and the table keeps its keys.
    f->LibrarySession().CloseKnowledgeService();
    // With the mark for a lost connection cleared the send fails quietly instead of asking to
    // reconnect, so the failure is the swap's own to handle.
    f->LibrarySession().m_bLibraryServiceLost = 0;
    EXPECT_FALSE(f->LibrarySession().SwapItemSortKeys(L"010100", L"010200"));
    f->LibrarySession().GetItemSortKey(L"010100", now);
    // The key is still the one from the first swap. A second swap applied to the table in spite of
    // the failed send would have brought the first key back.
    EXPECT_EQ(now, second);
    EXPECT_FALSE(f->LibrarySession().SwapItemSortKeys(L"010100", L"999999")) << "an unknown item";
}

TEST_F(LibrarySession, OpeningFromTheDockStationAndTheCurrentDocuments) {
    Open(30);
    f->LibrarySession().BuildLibraryTree();
    ASSERT_TRUE(WaitIdle());
    m_boxes.Clear();
    server.Received("library");
    CLibrarySession& s = f->LibrarySession();
    const DockStationRecord entry{L"8001", L"知识库使用手册", L"010107", L"30", L"2026-12-18 10:00:00"};

    // The refusals, in their order; nothing is sent for any of them.
    struct Case {
        int user, library;
        const wchar_t* libraryId;
        const wchar_t* itemCode;
        const wchar_t* text;
    } cases[] = {{-1, 30, L"30", L"010107", L"您尚未登陆，打开知识库资料失败!"},
                 {1001, -1, L"30", L"010107", L"您尚未选择知识库，打开资料失败!"},
                 {1001, 30, L"31", L"010107", L"该资料不属于当前知识库，打开失败!"},
                 {1001, 30, L"30", L"019999", L"您暂时没有权限访问该资料，打开失败!"}};
    // Each case passes the checks of those before it and fails at the next one: not logged in, no
    // library chosen, an entry of another library, an item the tree does not have. Reordering the
    // checks in the session would change which text appears.
    for (const Case& c : cases) {
        f->UserSession().m_nUserId = c.user;
        s.m_nLibraryId = c.library;
        DockStationRecord e = entry;
        e.libraryId = c.libraryId;
        e.itemCode = c.itemCode;
        m_boxes.Clear();
        EXPECT_FALSE(s.OpenDockEntry(e));
        ASSERT_EQ(m_boxes.Count(), 1u) << c.text;
        EXPECT_EQ(m_boxes.Shown()[0].text, c.text);
        EXPECT_EQ(m_boxes.Shown()[0].caption, L"错误");
    }
    f->UserSession().m_nUserId = 1001;
    s.m_nLibraryId = 30;
    // The current document: silently nothing.
    s.m_currentDocument.documentId = L"8001";
    s.m_currentDocument.libraryId = L"30";
    m_boxes.Clear();
    EXPECT_FALSE(s.OpenDockEntry(entry));
    EXPECT_EQ(m_boxes.Count(), 0u);
    f->PumpPending();
    // The record has not been emptied since before the refusals, so this one check covers the four
    // of them and the entry that is already current.
    EXPECT_TRUE(server.Received("library").empty());

    // Otherwise the open's information request, flag 0; its answer asks for access (0x2204, mode 0),
    // and only a grant opens the document.
    std::vector<CKbServerProcess::Packet> sent;
    // 4 is a grant and 1 a refusal. The posted messages, boxes and requested document are reset in
    // each round, since leftovers of the grant would end the waits of the refusal too early.
    for (int kind : {4, 1}) {
        ASSERT_EQ(server.Command("LIB ACCESS 8001 " + std::to_string(kind)), "OK");
        s.m_currentDocument = {};
        f->posted.clear();
        m_boxes.Clear();
        s.m_requestedDocument = {};
        f->m_pLibraryViews->keywordsEditable = true;
        ASSERT_TRUE(s.OpenDockEntry(entry));
        // Opening makes the keywords read-only at once, before a reply has been read.
        EXPECT_FALSE(f->m_pLibraryViews->keywordsEditable);
        // The information reply fills in the requested document and sends the access request. It
        // is read in the client's loop, which WaitReceived does not run, so this wait has to come
        // first.
        ASSERT_TRUE(f->PumpUntil([&] { return s.m_requestedDocument.documentId == L"8001"; }, 5000));
        ASSERT_TRUE(server.WaitReceived("library", 2));
        sent = server.Received("library");
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].code, 0x1109);
        EXPECT_EQ(U32(sent[0], 10), 8001u);
        EXPECT_EQ(sent[0].bytes[14], 0);
        EXPECT_EQ(sent[1].code, 0x2204);
        EXPECT_EQ(U32(sent[1], 10), 8001u);
        EXPECT_EQ(sent[1].bytes[14], 0);
        EXPECT_EQ(s.m_requestedDocument.storagePath, L"01\\01\\07\\8001\\");
        if (kind == 4) {
            ASSERT_TRUE(f->PumpUntil(
                [&] { return std::count(f->posted.begin(), f->posted.end(), WM_KB_OPEN_DOCUMENT) == 1; },
                5000));
        } else {
            ASSERT_TRUE(WaitBoxes(1));
            EXPECT_EQ(m_boxes.Shown()[0].text, L"您无权访问当前资料！");
            EXPECT_EQ(std::count(f->posted.begin(), f->posted.end(), WM_KB_OPEN_DOCUMENT), 0);
        }
    }

    // The current-documents pane's focus: the access request, mode 0; a grant opens, a refusal says why.
    DocumentRecord row;
    row.documentId = L"8001";
    row.libraryId = L"30";
    row.name = L"知识库使用手册";
    row.storagePath = L"01\\01\\07\\8001\\";
    row.path = L"不存";
    row.maintainer = L"1002";
    s.m_currentDocument = {};
    for (int kind : {4, 1}) {
        ASSERT_EQ(server.Command("LIB ACCESS 8001 " + std::to_string(kind)), "OK");
        f->posted.clear();
        m_boxes.Clear();
        // The row already holds the storage path, so no information request is needed and the
        // access request is the only packet sent.
        ASSERT_TRUE(s.FocusOpenDocument(row));
        EXPECT_EQ(s.m_requestedDocument.storagePath, row.storagePath);
        EXPECT_EQ(s.m_requestedDocument.path, L"");  // path and maintainer are not taken
        EXPECT_EQ(s.m_requestedDocument.maintainer, L"");
        ASSERT_TRUE(server.WaitReceived("library", 1));
        sent = server.Received("library");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, 0x2204);
        EXPECT_EQ(U32(sent[0], 10), 8001u);
        EXPECT_EQ(sent[0].bytes[14], 0);
        if (kind == 4) {
            ASSERT_TRUE(f->PumpUntil(
                [&] { return std::count(f->posted.begin(), f->posted.end(), WM_KB_OPEN_DOCUMENT) == 1; },
                5000));
        } else {
            ASSERT_TRUE(WaitBoxes(1));
            EXPECT_EQ(m_boxes.Shown()[0].text, L"您无权访问当前资料！");
            EXPECT_EQ(std::count(f->posted.begin(), f->posted.end(), WM_KB_OPEN_DOCUMENT), 0);
        }
    }
    // Already current: nothing goes out.
    s.m_currentDocument = row;
    EXPECT_FALSE(s.FocusOpenDocument(row));

    // A lost connection offers to reconnect instead of refusing with another text.
    s.m_currentDocument = {};
    s.CloseKnowledgeService();
    // A close by the session does not mark the connection as lost, so the mark is set by hand to
    // give the state a broken connection leaves behind.
    s.m_bLibraryServiceLost = 1;
    m_boxes.Clear();
    EXPECT_FALSE(s.OpenDockEntry(entry));
    ASSERT_GE(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, L"知识库服务连接已经断开，确定重连吗?");
}
