// The document logic without a window or a server: the page list and its flags, the page commands,
// the stamp file, the relative remote path of a new document's folder, and the path guard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kb/KbSession.h"
#include "platform/core/TextUtil.h"
#include "transfer/queue/TransferQueue.h"

namespace {

// Collects the text of each message box and answers it with false, so no test waits for a user.
struct Prompts : CSessionPrompts {
    std::vector<std::wstring> boxes;
    bool ShowMessageBox(const std::wstring& text, const std::wstring&, KbBox) override {
        boxes.push_back(text);
        return false;
    }
};

struct Messages : CSessionViews {
    std::vector<std::wstring> texts;
    void ShowMessageText(const std::wstring& text) override { texts.push_back(text); }
};

// A feed that refuses every transfer (no file server for it).
struct RefusingViews : CFileServerViews {
    bool refuse = false;
    bool FillTransferInfo(TransferFileRecord& t) const override {
        return !refuse && CFileServerViews::FillTransferInfo(t);
    }
};

// Joins a real CKbSession to recording views and a real transfer queue, but to no engine. Nothing
// is ever transferred: tests look at the queued rows, create the files a download would have left,
// and then report the queue as drained.
class DocumentSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vk_documents_XXXXXX";
        m_dir = Utf8ToWide(mkdtemp(tmpl));
        session.FileServer().SetEngine(nullptr, nullptr, &transfers);
        session.FileServer().SetViews(&fsViews);
        session.FileServer().m_bFileServerConnected = 1;
        session.Documents().SetViews(&views);
        session.Library().m_strLocalLibraryRoot = m_dir + L"/demo_1/tech/";
        // Together with the storage path below, this gives /tech/01/01/01/5002/, the folder that
        // Show lists. The two have to be changed together.
        session.Library().m_fileServerAccount.remoteFolder = L"/tech/";
        DocumentRecord& doc = session.Library().m_currentDocument;
        doc.documentId = L"5002";
        doc.libraryId = L"1";
        doc.name = L"会话值加密方法";
        doc.descriptionType = L"1";
        doc.storagePath = L"01\\01\\01\\5002\\";
    }
    void TearDown() override { std::filesystem::remove_all(WideToUtf8(m_dir)); }

    // The remote list shows the document's folder with these entries.
    DirectoryListing& Show(std::initializer_list<const wchar_t*> names) {
        auto l = std::make_unique<DirectoryListing>();
        l->folder = CServerPath(L"/tech/01/01/01/5002/", SERVER_TYPE_FILE_SERVER);
        for (const wchar_t* n : names) {
            DirectoryEntry e;
            e.name = n;
            // Every entry has the same size and date, so the expected stamp follows from the
            // number of names alone: two entries add up to 10 bytes.
            e.size = 5;
            e.date = {2026, 12, 6, 15, 22, 1, 1};
            l->entries.push_back(e);
        }
        // The listing is moved into fsViews, which owns it from here on. The returned reference is
        // good only until another listing is shown.
        fsViews.ShowListing(std::move(l));
        return *fsViews.shownListing;
    }
    // The path ends with a separator, so tests append file names to it directly.
    std::wstring Folder() { return session.Documents().LocalDocumentFolder(); }
    CDocumentSession& docs() { return session.Documents(); }

    std::wstring m_dir;
    Messages sessionViews;
    Prompts prompts;
    CLibraryViews libraryViews;
    // Must stay below the three objects passed to it, because members are constructed in the order
    // of their declaration.
    CKbSession session{sessionViews, prompts, libraryViews};
    RefusingViews fsViews;
    CDocumentViews views;
    CTransferQueue transfers;
};

TEST_F(DocumentSessionTest, PageFlagsFollowTheIndexOverThreePages) {
    // Only .html, .htm and .mht names longer than four characters, case-sensitive, sorted.
    docs().LoadPageList(&Show({L"c.htm", L"a.html", L"b.mht", L"d.HTM", L".htm", L"e.txt"}));
    ASSERT_EQ(docs().Pages(), (std::vector<std::wstring>{L"a.html", L"b.mht", L"c.htm"}));
    EXPECT_EQ(docs().CurrentPage(), 0);
    EXPECT_FALSE(docs().CanPreviousPage());
    EXPECT_TRUE(docs().CanNextPage());
    // The pages are created locally so that each command can show its page at once instead of
    // queueing a download.
    std::filesystem::create_directories(WideToUtf8(Folder()));
    for (const wchar_t* n : {L"a.html", L"b.mht", L"c.htm"})
        std::ofstream(WideToUtf8(Folder() + n)) << "<p>x</p>";

    docs().OnFirstPage();
    // The steps build on each other: each starts at the page where the one before ended, so rows
    // cannot be reordered or removed singly.
    struct Step {
        void (CDocumentSession::*command)();
        int index;
        bool previous, next;
    } steps[] = {
        {&CDocumentSession::OnPreviousPage, 0, false, true},  // at the first page: nothing
        {&CDocumentSession::OnNextPage, 1, true, true},      {&CDocumentSession::OnNextPage, 2, true, false},
        {&CDocumentSession::OnNextPage, 2, true, false},  // at the last page: nothing
        {&CDocumentSession::OnFirstPage, 0, false, true},    {&CDocumentSession::OnNextPage, 1, true, true},
        {&CDocumentSession::OnPreviousPage, 0, false, true},
    };
    for (const Step& s : steps) {
        (docs().*s.command)();
        EXPECT_EQ(docs().CurrentPage(), s.index);
        EXPECT_EQ(docs().CanPreviousPage(), s.previous) << s.index;
        EXPECT_EQ(docs().CanNextPage(), s.next) << s.index;
        // The view must follow the index, and at either end of the list it must keep the page it
        // already shows.
        EXPECT_EQ(views.descriptionPath, Folder() + docs().Pages()[s.index]);
        EXPECT_EQ(views.pageBoxText, docs().Pages()[s.index]);
    }
    // Blanks around the typed name are ignored. A name that is not in the list leaves the current
    // page as it is.
    docs().OnPageBoxSelect(L"  c.htm ");
    EXPECT_EQ(docs().CurrentPage(), 2);
    docs().OnPageBoxSelect(L"missing.htm");
    EXPECT_EQ(docs().CurrentPage(), 2);
}

TEST_F(DocumentSessionTest, AMissingPageIsFetchedThroughCodeSeven) {
    const DirectoryListing& listing = Show({L"a.html", L"b.html"});
    docs().LoadPageList(&listing);
    // Only the current code is set, which is not enough: the step acts on the requested code and
    // takes it over as the current one when it starts.
    session.Library().m_nCurrentCode = KB_PENDING_SHOW_PAGE;
    docs().RunListingStep(listing);  // no requested code: nothing runs but the stamp bookkeeping
    EXPECT_TRUE(transfers.IsEmpty());
    session.Library().m_nRequestedCode = KB_PENDING_SHOW_PAGE;
    docs().RunListingStep(listing);
    // Only the page to be shown is fetched; b.html stays on the server until it is asked for.
    ASSERT_EQ(transfers.Rows().size(), 1u);
    EXPECT_EQ(transfers.Rows()[0].transfer.remoteFile, L"a.html");
    // It is written under a temporary name; the drain gives it its own.
    EXPECT_EQ(transfers.Rows()[0].transfer.localFile, Folder() + L"a.html.part");
    EXPECT_EQ(session.Library().m_nCurrentCode, KB_PENDING_SHOW_PAGE);
    // The drain shows it and writes the stamp.
    std::filesystem::create_directories(WideToUtf8(Folder()));
    // Plays the part of the finished download, which leaves its data under the temporary name.
    std::ofstream(WideToUtf8(Folder() + L"a.html.part")) << "<p>a</p>";
    docs().OnTransferQueueDrained(true);
    EXPECT_FALSE(std::filesystem::exists(WideToUtf8(Folder() + L"a.html.part")));
    EXPECT_EQ(views.descriptionPath, Folder() + L"a.html");
    EXPECT_EQ(session.Library().m_nCurrentCode, 0);
    const FolderStamp stamp = CDocumentSession::ReadFolderStamp(Folder());
    EXPECT_EQ(stamp.time, L"2026-12-06 15:22");
    // Count and size describe the remote listing, not the local folder: only a.html exists here,
    // yet the stamp says 2 files and 10 bytes.
    EXPECT_EQ(stamp.fileCount, 2);
    EXPECT_EQ(stamp.totalSize, 10);
}

TEST_F(DocumentSessionTest, ARefusedTransferEndsTheOperationWithAMessage) {
    const DirectoryListing& listing = Show({L"a.html"});
    // From here on FillTransferInfo fails, so no row can be queued although the listing contains a
    // page.
    fsViews.refuse = true;
    docs().ClearDocumentLists();
    session.Library().m_nRequestedCode = KB_PENDING_FETCH;
    docs().RunListingStep(listing);
    EXPECT_TRUE(transfers.IsEmpty());
    // The operation has to end right here, since with an empty queue no later drain would reset
    // the code.
    EXPECT_EQ(session.Library().m_nCurrentCode, 0);
    EXPECT_FALSE(views.commandsCleared);
    ASSERT_FALSE(sessionViews.texts.empty());
    EXPECT_NE(sessionViews.texts.back().find(L"a.html"), std::wstring::npos);
    // Nothing is left to rename or stamp when the queue drains later.
    docs().OnTransferQueueDrained(true);
    // A stamp written now would record the folder as fetched although no file arrived.
    EXPECT_FALSE(std::filesystem::exists(WideToUtf8(Folder() + L"fileconfig.xcng")));
    EXPECT_FALSE(std::filesystem::exists(WideToUtf8(Folder() + L"a.html")));
}

TEST_F(DocumentSessionTest, NoPagesShowTheEmptyDescription) {
    session.Library().m_nRequestedCode = KB_PENDING_FETCH;
    docs().RunListingStep(Show({L"notes.txt"}));
    // With no page in the listing the index is -1, so it must not be used to look into Pages().
    EXPECT_EQ(docs().CurrentPage(), -1);
    EXPECT_EQ(views.pageBoxText, L"Empty");
    EXPECT_TRUE(views.descriptionPath.ends_with(L"Help_Net/EmptyDes.htm"));
    // Nothing has to be downloaded, so the operation is over without waiting for a drain.
    EXPECT_EQ(session.Library().m_nCurrentCode, 0);
}

TEST_F(DocumentSessionTest, StampsReadTheirFirstFieldAndKeepTheirCounts) {
    std::filesystem::create_directories(WideToUtf8(Folder()));
    // The time is everything before the first bar. A count that is missing or is not a number
    // reads as -1, which keeps it apart from a real count of zero, and the time stays usable.
    const struct {
        const char* file;
        const wchar_t* time;
        long long count;
    } cases[] = {
        {"2008-03-05 14:07|\n", L"2008-03-05 14:07", -1},
        {"2008-03-05 14:07|3|120\n", L"2008-03-05 14:07", 3},
        {"2008-03-05 14:07|x|y\n", L"2008-03-05 14:07", -1},
        {"", L"", -1},
    };
    for (const auto& c : cases) {
        std::ofstream(WideToUtf8(Folder() + L"fileconfig.xcng")) << c.file;
        const FolderStamp s = CDocumentSession::ReadFolderStamp(Folder());
        EXPECT_EQ(s.time, c.time) << c.file;
        EXPECT_EQ(s.fileCount, c.count) << c.file;
    }
    // A stamp that is a link is not followed.
    std::filesystem::remove(WideToUtf8(Folder() + L"fileconfig.xcng"));
    // The target begins with a readable time, so following the link would return 2099-01-01 00:00
    // instead of an empty text.
    std::ofstream(WideToUtf8(m_dir + L"/elsewhere")) << "2099-01-01 00:00|";
    std::filesystem::create_symlink(WideToUtf8(m_dir + L"/elsewhere"),
                                    WideToUtf8(Folder() + L"fileconfig.xcng"));
    EXPECT_EQ(CDocumentSession::ReadFolderStamp(Folder()).time, L"");
}

TEST_F(DocumentSessionTest, RelativePathFromTheShownFolderToTheDocumentsFolder) {
    // The result climbs out of what is not shared and then descends: from /km/a/b/ the common part
    // is /km/a/, so one "../" leaves b and "c/d/" follows. Equal folders give an empty path.
    const struct {
        const wchar_t *from, *to, *relative;
    } cases[] = {
        {L"/km/a/b/", L"/km/a/c/d/", L"../c/d/"},
        {L"/km/a/", L"/km/a/d/", L"d/"},
        {L"/", L"/km/x/", L"km/x/"},
        {L"/km/a/b/", L"/km/a/b/", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDocumentSession::RelativeRemotePath(c.from, c.to), c.relative) << WideToUtf8(c.from);
}

TEST_F(DocumentSessionTest, OpenRefusesHostileRowsAndTouchesNothing) {
    // The storage path comes with the row, so parent steps, a leading separator, a drive prefix
    // and a control character must each be refused by both ways of opening.
    for (const wchar_t* storage : {L"..\\x\\", L"\\abs\\", L"a\\..\\..\\b\\", L"c:\\w\\", L"a\\\x7f\\"}) {
        DocumentRecord r = session.Library().m_currentDocument;
        r.storagePath = storage;
        EXPECT_FALSE(docs().RequestOpen(r)) << WideToUtf8(storage);
        EXPECT_FALSE(docs().OpenResourceDocument(r, false));
    }
    // Starts from a fresh copy with a valid storage path, so that only the description file name
    // can cause the refusal.
    DocumentRecord r = session.Library().m_currentDocument;
    r.descriptionType = L"0";
    r.descriptionFile = L"../a.miaoshu";
    EXPECT_FALSE(docs().RequestOpen(r));
    EXPECT_FALSE(docs().m_strLastRefusal.empty());
    // demo_1 lies above every local document folder, so its absence shows that the refusals came
    // before any folder was created.
    EXPECT_FALSE(std::filesystem::exists(WideToUtf8(m_dir + L"/demo_1")));
}

}  // namespace
