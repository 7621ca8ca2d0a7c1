// The transfer queue window in a real frame, its two engines downloading from a rate-limited vsftpd
// with TLS: the lines of running and waiting rows, the cell texts, the menu's greying, the commands
// and the progress bar's painting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <filesystem>

#include "platform/core/MainWindow.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/integration/support/PeerSupport.h"
#include "transfer/engine/OptionsStore.h"
#include "transfer/queue/TransferQueue.h"
#include "transfer/ui/QueueView.h"

namespace {

using vktest::VsftpdServer;

// Commands given to the window really run: StartTransferQueue notes the mode and passes it on to
// the queue, so `queue` must be set before the window gets this host. Uploads are only recorded,
// for the drop test to read.
struct Host : IQueueHost {
    std::vector<int> starts;
    std::vector<std::wstring> helpPages;
    CTransferQueue* queue = nullptr;
    void StartTransferQueue(int mode) override {
        starts.push_back(mode);
        queue->StartProcessing(mode);
    }
    void OpenHelpPage(const std::wstring& page) override { helpPages.push_back(page); }
    bool RemoteListHasLines() const override { return true; }
    void UploadLocalFolder(const std::wstring& folder, const std::wstring& relative) override {
        folders.emplace_back(folder, relative);
    }
    void UploadFile(const std::wstring& path) override { files.push_back(path); }
    std::vector<std::pair<std::wstring, std::wstring>> folders;
    std::vector<std::wstring> files;
};

class QueueWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(vktest::Certificates().ok);
        std::filesystem::copy_file(vktest::Certificates().caFile, program.Path() + "/cacert.pem");
        // The pretended program path lies in the temporary directory, where the CA file has just
        // been copied and the empty settings file follows. The options are reset only after that,
        // so the test starts from these files.
        SetModuleFilePathForTests(Utf8ToWide(program.Path() + "/VelkorKm_Client"));
        vktest::WriteFile(program.Path() + "/VelkorKmFtp.xml",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VelkorKmFtp/>\n");
        OptionsStore::ResetForTests();
        SetMainWindowTarget(&status);
        // The rate limit is in bytes per second: a 400000 byte file takes more than six seconds,
        // long enough to inspect a running row. Data connections must use TLS too, but need not
        // reuse the control connection's session.
        ASSERT_TRUE(vsftpd.Start(VsftpdServer::Mode::ImplicitTls,
                                 {"force_anon_data_ssl=YES", "require_ssl_reuse=NO", "anon_max_rate=60000"}));
        mkdir((vsftpd.Root() + "/pub").c_str(), 0755);
        local = program.Path() + "/local";
        mkdir(local.c_str(), 0755);
        frame = new wxFrame(nullptr, wxID_ANY, "queue", wxDefaultPosition, wxSize(1200, 400));
        view = new CQueueView();
        ASSERT_TRUE(view->CreatePane(frame));
        frame->Show();
        host.queue = &queue;
        view->GetQueueCtrl()->SetQueue(&queue, &host);
        vk_test::PumpPending();
    }
    void TearDown() override {
        // The list lets go of the queue and host first, so nothing painted or clicked later
        // reaches a queue that has been shut down. Destroy only schedules a top-level window for
        // deletion; pumping events lets that happen while the fixture's members still exist.
        view->GetQueueCtrl()->SetQueue(nullptr, nullptr);
        queue.Shutdown();
        frame->Destroy();
        vk_test::PumpPending();
        SetMainWindowTarget(nullptr);
        OptionsStore::ResetForTests();
        SetModuleFilePathForTests(L"");
    }
    // Puts a file of exactly `size` bytes on the server and returns the record for fetching it;
    // the caller still has to queue it. The server name "10" is what the connecting text shows,
    // while the address column shows host and port.
    TransferFileRecord Download(const std::string& name, size_t size) {
        vktest::WriteFile(vsftpd.Root() + "/pub/" + name, std::string(size, 'q'));
        TransferFileRecord t;
        t.download = 1;
        t.remoteFile = Utf8ToWide(name);
        t.remotePath = CServerPath(L"/pub", SERVER_TYPE_FILE_SERVER);
        t.localFile = Utf8ToWide(local + "/" + name);
        t.size = static_cast<std::int64_t>(size);
        t.server.host = L"127.0.0.1";
        t.server.port = vsftpd.Port();
        t.server.user = Utf8ToWide(VsftpdServer::kUser);
        t.server.password = Utf8ToWide(VsftpdServer::kPassword);
        t.server.serverType = SERVER_TYPE_FILE_SERVER;
        t.server.name = L"10";
        t.transferType = 2;
        return t;
    }
    CQueueCtrl& List() { return *view->GetQueueCtrl(); }
    wxString Cell(int line, int column) { return List().GetCellText(line, column); }

    vktest::TempDir program{"vk_program"};
    vk_test::PrivateRegistry registry;
    MessageQueueTarget status;
    VsftpdServer vsftpd;
    std::string local;
    CTransferQueue queue;
    Host host;
    wxFrame* frame = nullptr;
    CQueueView* view = nullptr;
};

TEST_F(QueueWindow, RunningRowsTakeTwoLinesAndImmediateRowsGoBehindThem) {
    EXPECT_EQ(List().GetItemCount(), 0u);
    queue.AddItem(Download("big1.bin", 400000), 1, 0);
    queue.AddItem(Download("big2.bin", 400000), 1, 0);
    // The second argument of AddItem was 1 for both files, so they wait until this command starts
    // mode 1. With two engines both start at once.
    List().OnCommand(CQueueCtrl::ID_QUEUE_PROCESS);
    EXPECT_EQ(host.starts, std::vector<int>{1});
    ASSERT_EQ(queue.RunningCount(), 2);
    for (const char* n : {"w1.bin", "w2.bin", "w3.bin"}) queue.AddItem(Download(n, 10), 1, 0);
    // Running rows take two lines and waiting rows one: 2 * 2 + 3 = 7.
    EXPECT_EQ(List().GetItemCount(), 7u);
    // Line 3 is the second running row's progress line, line 4 the first waiting row.
    size_t row;
    bool progress;
    ASSERT_TRUE(List().LineToRow(3, row, progress));
    EXPECT_EQ(row, 1u);
    EXPECT_TRUE(progress);
    EXPECT_EQ(Cell(4, 0), wxString::FromUTF8((local + "/w1.bin").c_str()));
    EXPECT_EQ(Cell(4, 1), "10");
    EXPECT_EQ(Cell(4, 2), "<--");
    EXPECT_EQ(Cell(4, 3), "/pub/w1.bin");
    EXPECT_EQ(Cell(4, 4), wxString::Format("127.0.0.1:%d", vsftpd.Port()));
    // The test has pumped no events since the start command, so the first row is still connecting.
    // The number in the text is the record's server name.
    EXPECT_EQ(Cell(1, 0), L"正在连接 10 ...");

    // An immediate row goes third: behind the running rows, before the queued ones.
    queue.AddItem(Download("now.bin", 10), 2, 0);
    EXPECT_EQ(queue.Rows()[2].transfer.remoteFile, L"now.bin");
    EXPECT_EQ(Cell(4, 2), "<<---");
    // The immediate row waits as well, since both engines are taken, and adds a single line: 2 * 2
    // + 4 = 8.
    EXPECT_EQ(List().GetItemCount(), 8u);

    // Progress lines fill in as the transfers move; their bars follow the percentage.
    ASSERT_TRUE(vk_test::PumpUntil(
        [&] {
            // A row's progress pointer may be null, so it is tested before the percentage is read
            // through it.
            return queue.Rows()[0].running && queue.Rows()[0].progress &&
                   queue.Rows()[0].progress->percent > 0;
        },
        20000));
    EXPECT_EQ(Cell(1, 0), L"正在传输");
    // The prefix leaves the last digit open and so accepts 0 to 9 seconds.
    EXPECT_TRUE(Cell(1, 1).StartsWith(L"已耗 0:00:0"));
    EXPECT_TRUE(Cell(1, 3).Contains(" bytes (")) << Cell(1, 3);
    // Refresh only marks the list for painting, and Update carries that out at once. The bar is
    // therefore read after a paint that saw the current percentage, with no transfer event handled
    // in between.
    List().Refresh();
    List().Update();
    // Bars are found by the row's key rather than its index, which changes when rows are inserted
    // or removed.
    const CTextProgressCtrl* bar = List().Bar(queue.Rows()[0].key);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsShown());
    EXPECT_EQ(bar->GetPos(), queue.Rows()[0].progress->percent);

    // A running row cannot be removed; "清空队列" keeps it and says so.
    List().ClickLine(0, false, false);
    EXPECT_FALSE(List().MenuStates().at(CQueueCtrl::ID_QUEUE_REMOVE));
    EXPECT_TRUE(List().MenuStates().at(CQueueCtrl::ID_QUEUE_PAUSE));
    EXPECT_FALSE(List().MenuStates().at(CQueueCtrl::ID_QUEUE_CONTINUE));
    EXPECT_FALSE(List().MenuStates().at(CQueueCtrl::ID_QUEUE_PROCESS));  // mode 1 runs
    CScriptedMessageBoxes boxes;
    List().OnCommand(CQueueCtrl::ID_QUEUE_CLEAR);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, L"当前队列中尚有文件正在传输，请手动打断!");
    EXPECT_EQ(boxes.Shown()[0].caption, L"提示");
    // The four waiting rows, now.bin among them, are gone; the two running ones still take two
    // lines each.
    EXPECT_EQ(queue.Rows().size(), 2u);
    EXPECT_EQ(List().GetItemCount(), 4u);

    // Aborting both running rows drops them once their cancel has ended.
    List().SelectAllRows();
    List().OnCommand(CQueueCtrl::ID_QUEUE_ABORT);
    // The abort command returns before the engines have finished cancelling, so the rows leave
    // only while events are pumped.
    ASSERT_TRUE(vk_test::PumpUntil([&] { return queue.IsEmpty(); }, 20000));
    EXPECT_EQ(List().GetItemCount(), 0u);
    List().OnCommand(CQueueCtrl::ID_QUEUE_HELP);
    EXPECT_EQ(host.helpPages, std::vector<std::wstring>{L"ErrTransHelp.htm"});
}

TEST_F(QueueWindow, AModeTwoRowStopsItselfAndPausedRowsContinueAsImmediate) {
    queue.AddItem(Download("a.bin", 10), 1, 0);
    queue.AddItem(Download("b.bin", 10), 1, 0);
    List().ClickLine(1, false, false);
    List().OnCommand(CQueueCtrl::ID_QUEUE_PAUSE);
    EXPECT_EQ(queue.Rows()[1].status, L"Paused");
    // A paused row offers Continue, but neither Pause nor Reset.
    EXPECT_FALSE(List().MenuStates().at(CQueueCtrl::ID_QUEUE_PAUSE));
    EXPECT_TRUE(List().MenuStates().at(CQueueCtrl::ID_QUEUE_CONTINUE));
    EXPECT_FALSE(List().MenuStates().at(CQueueCtrl::ID_QUEUE_RESET));
    // Continuing makes it immediate and processes in mode 2: it alone runs, then the queue stops.
    List().OnCommand(CQueueCtrl::ID_QUEUE_CONTINUE);
    EXPECT_EQ(queue.GetProcessMode(), 2);
    // Both conditions are awaited, because the next checks need the transfer ended as well as the
    // mode back at 0.
    ASSERT_TRUE(
        vk_test::PumpUntil([&] { return queue.GetProcessMode() == 0 && queue.RunningCount() == 0; }, 20000));
    // a.bin was queued with 1, so the mode 2 run passed it over although it stood first in the
    // list.
    ASSERT_EQ(queue.Rows().size(), 1u);
    EXPECT_EQ(queue.Rows()[0].transfer.remoteFile, L"a.bin");
    EXPECT_TRUE(std::filesystem::exists(local + "/b.bin"));
    EXPECT_EQ(List().GetItemCount(), 1u);
    // Delete removes the selected waiting row.
    List().ClickLine(0, false, false);
    // The key code is set directly on the event, and ProcessEvent runs the handler before it
    // returns, so the queue can be checked without pumping.
    wxKeyEvent del(wxEVT_KEY_DOWN);
    del.m_keyCode = WXK_DELETE;
    List().GetEventHandler()->ProcessEvent(del);
    EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(QueueWindow, SelectionClicksAndDroppedFiles) {
    for (const char* n : {"a", "b", "c"}) queue.AddItem(Download(n, 1), 1, 0);
    List().ClickLine(0, false, false);
    List().ClickLine(2, true, false);
    // The value 2 in selectionState marks a selected row; the mask keeps its other bits out of the
    // comparison. Row 1 staying clear shows that Ctrl+click adds one row, not the range between
    // the two.
    EXPECT_EQ(queue.Rows()[0].selectionState & 2, 2u);
    EXPECT_EQ(queue.Rows()[1].selectionState & 2, 0u);
    EXPECT_EQ(queue.Rows()[2].selectionState & 2, 2u);
    List().ClickLine(2, true, false);  // Ctrl+click clears that row only
    EXPECT_EQ(queue.Rows()[2].selectionState & 2, 0u);
    List().SelectAllRows();
    for (const QueueItem& r : queue.Rows()) EXPECT_EQ(r.selectionState & 2, 2u);

    vktest::WriteFile(local + "/up.txt", "u");
    mkdir((local + "/文件夹").c_str(), 0755);
    // The file goes to UploadFile, and the folder to UploadLocalFolder with its own name and a
    // slash as the relative path. The path that does not exist is passed over without reaching the
    // host.
    List().DropFiles(
        {Utf8ToWide(local + "/up.txt"), Utf8ToWide(local + "/文件夹"), Utf8ToWide(local + "/missing")});
    EXPECT_EQ(host.files, std::vector<std::wstring>{Utf8ToWide(local + "/up.txt")});
    ASSERT_EQ(host.folders.size(), 1u);
    EXPECT_EQ(host.folders[0].second, L"文件夹/");
    EXPECT_TRUE(host.starts.empty());  // a drop starts nothing
}

TEST(QueueTexts, RatesDurationsAndBarText) {
    // Rates are cut, not rounded: 2040 / 1024 = 1.99 shows as 1.9 K. Exactly 1048576 still counts
    // in K, as 1024.0, and only larger rates turn to M. Below 1024 there is no unit letter but the
    // blank stays, and a rate of 0 gives a question mark.
    struct {
        int rate;
        const char* shown;
    } rates[] = {{1572864, "1.5 M"}, {1536, "1.5 K"}, {2040, "1.9 K"},
                 {800, "800 "},      {0, "? "},       {1048576, "1024.0 K"}};
    for (const auto& r : rates)
        EXPECT_EQ(CQueueCtrl::FormatRate(7, r.rate), wxString::Format("7 bytes (%sB/s)", r.shown)) << r.rate;
    // 3725 = 1 * 3600 + 2 * 60 + 5; minutes and seconds are padded to two digits, hours are not.
    EXPECT_EQ(CQueueCtrl::FormatDuration(3725), "1:02:05");

    CTextProgressCtrl bar;
    bar.Show(true);
    bar.SetRange(0, 100);
    // SetPos returns the position before the change, here the initial 0.
    EXPECT_EQ(bar.SetPos(37), 0);
    EXPECT_EQ(bar.Text(), "37%");
    // 37 of a range of 100, on a width of 100 pixels, fills 37 pixels.
    EXPECT_EQ(bar.FilledWidth(100), 37);
    // The bar part is painted in the bar colour, the rest in the background colour.
    bar.m_barColour = *wxRED;
    bar.m_backColour = *wxBLUE;
    wxBitmap bitmap(100, 16);
    {
        // The block ends the device context before the bitmap is converted, since a bitmap should
        // not be read while it is still selected into one.
        wxMemoryDC dc(bitmap);
        bar.Paint(dc, wxRect(0, 0, 100, 16));
    }
    wxImage image = bitmap.ConvertToImage();
    // Column 2 lies within the 37 filled columns, column 98 beyond them.
    EXPECT_EQ(image.GetRed(2, 1), 255);
    EXPECT_EQ(image.GetBlue(98, 1), 255);
}

}  // namespace
