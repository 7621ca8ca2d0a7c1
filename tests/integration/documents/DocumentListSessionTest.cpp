// The documents pane's session half against kbserver: rows of a listing page by page with the page
// flags, the filters in the request, the administrator's delete with hostile and sound storage paths,
// adding and deleting a description file, approval over a dropped connection, and a new document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "KbServerProcess.h"
#include "kb/CachePath.h"
#include "kb/DocumentListSession.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "tests/integration/support/KbSessionHarness.h"

namespace fs = std::filesystem;

namespace {

// Without VK_SOURCE_DIR the path is relative to the working directory, so the test then has to be
// started from the source root.
std::string DataFile() {
    const char* src = std::getenv("VK_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/integration/documents/documentdata.ini";
}

// What the list reaches beyond the session, kept for reading back.
class RecordingHost : public CDocumentListHost {
  public:
    void DeleteRemoteFile(const std::wstring& folder, const std::wstring& name) override {
        remoteDeletes.emplace_back(folder, name);
    }
    // Only the document id is kept; the second argument is ignored.
    void CloseDocumentWindow(const std::wstring& documentId, const std::wstring&) override {
        closed.push_back(documentId);
    }
    std::vector<std::pair<std::wstring, std::wstring>> remoteDeletes;
    std::vector<std::wstring> closed;
};

// A server process, a headless client with one open library and a document list attached to it.
// Packets from the client are read back from the server, so tests can check bytes as well as rows.
class DocumentList : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start(DataFile())) << server.Error();
        // The same id is expected later in the request that creates a document.
        client.UserSession().m_nUserId = 1001;
        LibraryRecord r;
        r.rightLevel = 15, r.libraryId = 60, r.accessText = L"lib-list", r.name = L"资料列表库";
        r.serviceAddress = L"127.0.0.1", r.servicePort = server.LibraryPort();
        client.UserSession().m_tables.libraries.push_back(r);
        // Attached before the library is opened and before any listing, so that arriving rows
        // reach this list.
        client.m_pLibraryViews->AttachDocumentList(&list);
        Library().OpenLibrary(60);
        ASSERT_TRUE(client.PumpUntil([&] { return Library().m_nItemTreeCompletions > 0; }, 5000));
        // The process id keeps test programs running at the same time out of each other's folder.
        cache = fs::temp_directory_path() / ("vk-doclist-" + std::to_string(getpid()));
        fs::create_directories(cache / "kb");
        // The local root is the kb folder inside the cache and ends in a slash. A document's
        // storage path is placed below it, as in kb/01/01/03/9101.
        Library().m_strLocalLibraryRoot = Utf8ToWide((cache / "kb").string()) + L"/";
        // Reading the received packets also empties the record. The result is dropped here so that
        // the packets of opening the library do not count in a test.
        server.Received("library");
        client.boxes.Clear();
    }
    void TearDown() override {
        // The list is declared after the client and destroyed before it, so the client must let go
        // of the pointer first.
        client.m_pLibraryViews->AttachDocumentList(nullptr);
        fs::remove_all(cache);
    }
    CLibrarySession& Library() { return client.LibrarySession(); }
    // The approval state is written on each call, so a test that leaves it out goes back to 0 and
    // does not inherit an earlier value.
    void List(const std::wstring& item, int approvalState = 0) {
        Library().m_documentQuery.approvalState = static_cast<std::uint8_t>(approvalState);
        Library().m_strCurrentItemCode = item;
        // The wait below ends when this flag is 0. Setting it before the request keeps the wait
        // from being satisfied before a reply has come.
        Library().m_bBusy = 1;
        ASSERT_TRUE(Library().RequestItemDocuments(item));
        ASSERT_TRUE(client.PumpUntil([&] { return Library().m_bBusy == 0; }, 5000)) << WideToUtf8(item);
    }
    // Gives a negative row when the document is not in the list, so callers check the result
    // before acting on the selection.
    int Select(const std::wstring& documentId) {
        const int row = list.Model().Find(documentId, L"60");
        list.SelectRow(row);
        return row;
    }
    // Gives the packets with this code and discards the others, since Received empties the record.
    // Asking for a second code afterwards would miss packets that came earlier, and calling it
    // without using the result simply clears the record.
    std::vector<CKbServerProcess::Packet> Sent(std::uint16_t code) {
        server.Command("WAITRECV library 1 2000");
        std::vector<CKbServerProcess::Packet> out;
        for (auto& p : server.Received("library"))
            if (p.code == code)
                out.push_back(p);
        return out;
    }
    fs::path DocumentFolder(const char* storage) { return cache / "kb" / storage; }

    vk_test::SessionRegistry m_registry;
    CKbServerProcess server;
    vk_test::CHeadlessClient client;
    RecordingHost host;
    // Holds references to the client, its two sessions and the host, so it is declared after them
    // and destroyed before them.
    CDocumentListSession list{client.LibrarySession(), client.UserSession(), client, host};
    fs::path cache;
};

}  // namespace

TEST_F(DocumentList, RowsOfThreePacketsArriveAndPagesMoveWithinTheirBounds) {
    List(L"010101");  // 5 + 5 + 2
    ASSERT_EQ(list.Model().Count(), 12);
    EXPECT_EQ(Library().m_bBusy, 0);
    // The last appended row is selected, with the commands of that row.
    EXPECT_EQ(list.SelectedRow(), 11);
    EXPECT_EQ(list.Flags().open, 1);
    EXPECT_EQ(list.Flags().remove, 1);
    EXPECT_EQ(list.Model().Text(11, kColLibraryId), L"60");
    EXPECT_EQ(list.Model().At(11).image, 1);  // approved, the user's own, not open

    List(L"010102");  // 250 documents: 3 pages
    EXPECT_EQ(list.Model().Count(), 100);
    EXPECT_EQ(Library().m_nPageCount, 3);
    EXPECT_EQ((std::pair{Library().m_bPreviousPage, Library().m_bNextPage}), (std::pair{0, 1}));
    list.PreviousPage();  // page 1: nothing, the rows stay
    EXPECT_EQ(list.Model().Count(), 100);
    server.Received("library");
    // The 250 documents come as 100, 100 and 50 rows. Page 2 can move both ways, while page 3 has
    // only a previous page.
    struct Step {
        int page, previous, next;
        std::size_t rows;
    } steps[] = {{2, 1, 1, 100}, {3, 1, 0, 50}};
    for (const Step& s : steps) {
        list.NextPage();
        ASSERT_TRUE(client.PumpUntil([&] { return Library().m_bBusy == 0; }, 5000));
        EXPECT_EQ(Library().m_nCurrentPage, s.page);
        EXPECT_EQ((std::pair{Library().m_bPreviousPage, Library().m_bNextPage}),
                  (std::pair{s.previous, s.next}));
        EXPECT_EQ(static_cast<std::size_t>(list.Model().Count()), s.rows);
        const auto pages = Sent(0x1102);
        // Each page turn sends exactly one request, with the page number as 32 bits at offset 10.
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(KbGetU32(pages[0].bytes.data() + 10), static_cast<std::uint32_t>(s.page));
    }
    list.NextPage();  // the last page keeps its rows
    EXPECT_EQ(list.Model().Count(), 50);
    // Row 49 of page 3 is document 2 * 100 + 49 + 1 = 250, so the rows belong to the last page and
    // not to an earlier one.
    EXPECT_EQ(list.Model().Text(49, kColName), L"资料250");

    // The page box's entry of page 1 while a listing is under way is refused and keeps the rows.
    Library().m_bBusy = 1;
    // The call returns true although the page change is refused; the refusal shows in the message
    // box and in the 50 rows that stay.
    EXPECT_TRUE(list.OnPageBoxChanged(L"1页"));
    EXPECT_EQ(list.Model().Count(), 50);
    ASSERT_EQ(client.boxes.Count(), 1u);
    EXPECT_EQ(client.boxes.Shown()[0].text, L"系统对网络知识库请求正忙，请稍后再试!");
}

TEST_F(DocumentList, FiltersGoIntoTheListingRequest) {
    List(L"010103");
    server.Received("library");
    list.OnFilterCommand(kFilterWithDescription);
    ASSERT_TRUE(client.PumpUntil([&] { return Library().m_bBusy == 0; }, 5000));
    auto got = Sent(0x1100);
    ASSERT_EQ(got.size(), 1u);
    // The type filter travels as 32 bits at offset 40 of the listing request; the description
    // filter puts 2 there.
    EXPECT_EQ(KbGetU32(got[0].bytes.data() + 40), 2u);
    EXPECT_EQ(list.Model().Count(), 1);  // 9104 alone has its description file
    EXPECT_TRUE(list.IsFilterChecked(kFilterWithDescription));

    // A custom range with an end date; three months back then ends now.
    list.m_fixedNow = 1711886400;  // 2024-03-31 12:00 UTC
    // The custom range is taken from these profile values, so they are written before the filter
    // is run. With them the query gets an end date.
    CProfile::Instance().WriteInt(L"Settings", L"SelectItemIt", 2);
    CProfile::Instance().WriteInt(L"Settings", L"BeginEditIt", 2);
    CProfile::Instance().WriteInt(L"Settings", L"EndEditIt", 1);
    list.OnCustomTimeFilter();
    ASSERT_TRUE(client.PumpUntil([&] { return Library().m_bBusy == 0; }, 5000));
    EXPECT_FALSE(Library().m_documentQuery.endDate.empty());
    list.OnFilterCommand(kFilterSinceThreeMonths);
    ASSERT_TRUE(client.PumpUntil([&] { return Library().m_bBusy == 0; }, 5000));
    // Three months before 31 March 2024 lies in December 2023, so the year has to change along
    // with the month. Only year and month are compared.
    EXPECT_EQ(Library().m_documentQuery.beginDate.substr(0, 7), L"2023-12");
    EXPECT_TRUE(Library().m_documentQuery.endDate.empty());
    EXPECT_NE(list.FormatFilterSummary().find(L"至今"), std::wstring::npos);

    // While a listing is under way the type reset still happens; the listing is refused.
    Library().m_bBusy = 1;
    // Cleared so that the two boxes counted below belong to the two filter commands that follow.
    client.boxes.Clear();
    list.OnFilterCommand(kFilterAllTypes);
    EXPECT_EQ(Library().m_documentQuery.typeFilter, 0u);
    list.OnFilterCommand(kFilterNoDescription);
    // The refused filter is not stored either, so the query does not claim a filter that the rows
    // on screen were not listed with.
    EXPECT_EQ(Library().m_documentQuery.typeFilter, 0u);
    ASSERT_EQ(client.boxes.Count(), 2u);
    EXPECT_EQ(client.boxes.Shown()[1].text, L"系统对网络资料的请求尚未结束，请稍后再试!");
}

TEST_F(DocumentList, AnAdministratorsDeleteEmptiesOnlyAFolderInsideTheCache) {
    client.UserSession().m_tables.administeredLibraries = {60};
    List(L"010103");
    // A storage path that climbs out of the cache deletes nothing.
    const fs::path victim = cache / "victim.txt";
    std::ofstream(victim) << "keep";
    ASSERT_GE(Select(L"9102"), 0);
    // Answers the confirmation, which is the first of the two boxes counted below; the error is
    // the second.
    client.boxes.Answer(vk_test::kYes);
    list.DeleteSelected();
    EXPECT_TRUE(fs::exists(victim));
    // No delete is left pending, so a later finish has no document to report for this attempt.
    EXPECT_EQ(Library().m_nDeleteTargetId, 0);
    ASSERT_EQ(client.boxes.Count(), 2u);
    EXPECT_EQ(client.boxes.Shown()[1].text, L"删除的资料目录出现错误!");
    EXPECT_GE(list.Model().Find(L"9102", L"60"), 0);

    // A sound one is emptied, the folder kept, and the server is told once the remote part is done.
    const fs::path folder = DocumentFolder("01/01/03/9101");
    fs::create_directories(folder / "sub");
    std::ofstream(folder / "a.htm") << "x";
    std::ofstream(folder / "sub" / "b.htm") << "y";
    ASSERT_GE(Select(L"9101"), 0);
    client.boxes.Answer(vk_test::kYes);
    server.Received("library");
    list.DeleteSelected();
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    // The document is remembered until the remote part has finished. Its path is kept with
    // backslashes and a trailing one, unlike the local folder.
    EXPECT_EQ(Library().m_nDeleteTargetId, 9101);
    EXPECT_EQ(Library().m_strDeleteTargetPath, L"01\\01\\03\\9101\\");
    // The test calls this itself in place of the end of the remote delete. The state packet
    // carries the document id at offset 10 and the pair 4, 2 in the two bytes after it.
    Library().FinishDocumentDelete();
    const auto state = Sent(0x1106);
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(KbGetU32(state[0].bytes.data() + 10), 9101u);
    EXPECT_EQ((std::pair{state[0].bytes[14], state[0].bytes[15]}),
              (std::pair<std::uint8_t, std::uint8_t>{4, 2}));
    EXPECT_LT(list.Model().Find(L"9101", L"60"), 0);
    // One entry only: the failed delete of 9102 closed no window.
    EXPECT_EQ(host.closed, std::vector<std::wstring>{L"9101"});
}

TEST_F(DocumentList, DescriptionFileIsWrittenFromTheTemplateAndDeletedOnBothSides) {
    List(L"010103");
    ASSERT_GE(Select(L"9101"), 0);
    EXPECT_EQ(list.Flags().addDescription, 1);
    list.AddDescriptionFile();
    // The test has not created this folder, so adding the file has to create the whole path below
    // the library root.
    const fs::path file = DocumentFolder("01/01/03/9101") / "报告.miaoshu";
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), DescriptionFileTemplate());
    auto got = Sent(0x1104);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(KbGetU32(got[0].bytes.data() + 10), 9101u);
    // The name starts at offset 14 in the code page's encoding and is read up to its terminating
    // zero, then converted back for the comparison.
    EXPECT_EQ(CodePageToWide(std::string(reinterpret_cast<const char*>(got[0].bytes.data() + 14))),
              L"报告.miaoshu");
    // These two bytes tell adding from deleting: 0, 0 here and 1, 1 when the file is deleted
    // further down.
    EXPECT_EQ((std::pair{got[0].bytes[115], got[0].bytes[116]}),
              (std::pair<std::uint8_t, std::uint8_t>{0, 0}));
    const int row = list.Model().Find(L"9101", L"60");
    EXPECT_EQ(list.Model().Text(row, kColDescriptionType), L"0");
    EXPECT_EQ(list.Model().Text(row, kColDescriptionFile), L"报告.miaoshu");

    // A document that has its description keeps it: no new template over it, nothing sent.
    const fs::path existing = DocumentFolder("01/01/03/9104") / "有描述.miaoshu";
    fs::create_directories(existing.parent_path());
    std::ofstream(existing) << "written by the user";
    ASSERT_GE(Select(L"9104"), 0);
    list.AddDescriptionFile();
    // "written by the user" is 19 bytes long, so the same size means that the template was not
    // written over it.
    EXPECT_EQ(fs::file_size(existing), 19u);
    EXPECT_TRUE(Sent(0x1104).empty());

    ASSERT_GE(Select(L"9101"), 0);
    list.DeleteDescriptionFile();
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(host.remoteDeletes.size(), 1u);
    EXPECT_EQ(host.remoteDeletes[0],
              (std::pair<std::wstring, std::wstring>{L"/kb/01/01/03/9101", L"报告.miaoshu"}));
    got = Sent(0x1104);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ((std::pair{got[0].bytes[115], got[0].bytes[116]}),
              (std::pair<std::uint8_t, std::uint8_t>{1, 1}));
    // The row number from above still holds, because adding and deleting a description changes the
    // row in place.
    EXPECT_EQ(list.Model().Text(row, kColDescriptionType), L"1");
}

TEST_F(DocumentList, ADescriptionDeleteTheServerCannotBeToldOfDeletesNothing) {
    List(L"010103");
    ASSERT_GE(Select(L"9101"), 0);
    list.AddDescriptionFile();
    const fs::path file = DocumentFolder("01/01/03/9101") / "报告.miaoshu";
    ASSERT_TRUE(fs::exists(file));
    // Called only to clear the packet of the add from the record.
    Sent(0x1104);
    ASSERT_EQ(server.Command("DROP library"), "OK");
    // The condition is never true, so this simply pumps events for 300 ms.
    client.PumpUntil([] { return false; }, 300);  // the reset reaches the client's socket
    ASSERT_GE(Select(L"9101"), 0);
    list.DeleteDescriptionFile();
    // Telling the server comes first. When that fails, the local file, the remote file and the row
    // all stay as they were, so the two sides do not drift apart.
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(host.remoteDeletes.empty());
    EXPECT_EQ(list.Model().Text(list.Model().Find(L"9101", L"60"), kColDescriptionType), L"0");
}

TEST_F(DocumentList, ApprovalNeedsTheRightAndASentRequest) {
    // Lists documents in approval state 1, the same status that a new document shows while it
    // awaits approval.
    List(L"010103", 1);
    ASSERT_GE(Select(L"9103"), 0);
    list.ApproveSelected(1);  // not an administrator: nothing is sent
    EXPECT_TRUE(Sent(0x1106).empty());
    EXPECT_GE(list.Model().Find(L"9103", L"60"), 0);

    // With the right granted, the dropped connection is the only obstacle left in the second half.
    client.UserSession().m_tables.administeredLibraries = {60};
    ASSERT_EQ(server.Command("DROP library"), "OK");
    client.PumpUntil([] { return false; }, 300);  // the reset reaches the client's socket
    client.boxes.Clear();
    list.ApproveSelected(1);
    EXPECT_GE(list.Model().Find(L"9103", L"60"), 0);  // the server was not told, the row stays
    ASSERT_GE(client.boxes.Count(), 1u);
    EXPECT_EQ(client.boxes.Shown().back().text, L"连接网络知识库服务器失败!");
}

TEST_F(DocumentList, ANewDocumentIsRequestedAndItsRowAppended) {
    List(L"010103");
    ASSERT_TRUE(Library().RequestCreateDocument(L"010103", L"新资料", true));
    // The row comes from the server's reply with the id 950001, not from the request, so the list
    // is polled until it appears.
    ASSERT_TRUE(client.PumpUntil([&] { return list.Model().Find(L"950001", L"60") >= 0; }, 5000));
    const auto got = Sent(0x1103);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes[118], 0);
    // The creator's id follows the byte at 118 and is the user id set in SetUp.
    EXPECT_EQ(KbGetU32(got[0].bytes.data() + 119), 1001u);
    const DocumentRecord r = list.ReadRow(list.Model().Find(L"950001", L"60"));
    EXPECT_EQ(r.status, L"1");  // awaiting approval: the user does not administer the library
    // The description file is named after the document's title, with .miaoshu added.
    EXPECT_EQ(r.descriptionFile, L"新资料.miaoshu");
    EXPECT_EQ(list.SelectedRow(), list.Model().Count() - 1);
}
