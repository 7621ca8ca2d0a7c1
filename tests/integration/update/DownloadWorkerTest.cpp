// The updater's download thread against the local HTTPS site: what it reports, in which order, and
// what it leaves in the temporary file.
#include <gtest/gtest.h>

#include <mutex>

#include "tests/integration/support/UpdateSite.h"
#include "updater/DownloadWorker.h"

namespace {

// Records every message as the dialog would receive it.
class RecordingChannel : public IDownloadChannel {
  public:
    // What a and b hold depends on the message: bytes so far and total for progress, the file's
    // length in a for finished. The text is the time, the error or the hash.
    struct Event {
        std::string name;
        std::uint64_t a = 0, b = 0;
        std::string text;
    };
    // Once open is false, a message gets 0 and leaves no event, so the list ends with the message
    // that closed the window.
    LRESULT Send(UINT msg, DownloadEventInfo& info) override {
        std::lock_guard lock(m);
        if (!open)
            return 0;
        const auto& ids = DownloadMessages::Get();
        Event e;
        if (msg == ids.checkTime) {
            // The word carries a pointer to a string. Its text is copied here, so the event stays
            // valid after the sender's string is gone.
            e = {"checktime", 0, 0, *reinterpret_cast<const std::string*>(info.word1)};
        } else if (msg == ids.startDownload) {
            e = {"start", 0, 0, {}};
        } else if (msg == ids.progress) {
            e = {"progress", info.word1, info.word2, {}};
            // Zero means the window never closes, and the first operand keeps it from being
            // counted below zero. With 1 the first progress closes the window, yet that progress
            // is still recorded below.
            if (closeAfterProgress && --closeAfterProgress == 0)
                open = false;
        } else if (msg == ids.finished) {
            const auto* f = reinterpret_cast<const DownloadedFile*>(info.word1);
            e = {"finished", info.word2, 0, f->sha256};
        } else if (msg == ids.error) {
            e = {"error", 0, 0, *reinterpret_cast<const std::string*>(info.word1)};
        } else if (msg == ids.proxyValidate) {
            e = {"proxy", 0, 0, {}};
        }
        // Run gives each download index 3, and every recorded message has to carry it back.
        EXPECT_EQ(info.index, 3);
        events.push_back(e);
        return e.name == "checktime" ? acceptTime : 1;
    }
    bool WindowExists() override {
        std::lock_guard lock(m);
        return open;
    }
    // Joins only neighbouring progress events, since their number depends on how the reads fall.
    // Any other repeat stays visible, so a second error would fail a comparison. It takes no lock:
    // call it after Run has returned.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (const Event& e : events)
            if (out.empty() || out.back() != e.name || e.name != "progress")
                out.push_back(e.name);
        return out;
    }
    std::mutex m;
    bool open = true;
    // The answer to checktime. Zero refuses the file, and the worker then reports an error instead
    // of start.
    LRESULT acceptTime = 1;
    int closeAfterProgress = 0;
    std::vector<Event> events;
};

class DownloadWorkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(site.Start(true));
        ASSERT_TRUE(site.Publish("/NetUpload/4.00/bin/a.dll", body));
        temp = dir.Path() + "/a.dll.part";
        // Old content lies in the temporary file before each run, so a test that reads back
        // exactly the body also shows that nothing of it survived.
        vktest::WriteFile(temp, "stale bytes");
    }
    std::shared_ptr<RecordingChannel> Run(const std::string& url, DownloadOptions o = {}) {
        auto channel = std::make_shared<RecordingChannel>();
        Run(channel, url, o);
        return channel;
    }
    // Calls the worker function directly on the test's thread, so the tests can read the events as
    // soon as this returns. Options left empty or zero get defaults that suit the local site.
    void Run(const std::shared_ptr<RecordingChannel>& channel, const std::string& url,
             DownloadOptions o = {}) {
        auto p = std::make_unique<DownloadThreadParam>();
        p->channel = channel;
        p->index = 3;
        p->url = url;
        p->tempPath = temp;
        if (o.caFile.empty())
            o.caFile = vktest::Certificates().caFile;
        // A cap of 0 stands for 16 MiB here (1 << 24 bytes), far above the 30003 bytes of the
        // body.
        if (!o.cap)
            o.cap = 1 << 24;
        // Set for every run, whatever the caller passed, to keep the wait between connection
        // attempts short.
        o.connectBackoffMs = 10;
        p->options = o;
        DownloadWorker(std::move(p));
    }
    std::string Url() const { return site.Url("/NetUpload/4.00/bin/a.dll"); }
    vktest::UpdateSite site;
    vktest::TempDir dir;
    std::string temp;
    const std::string body = std::string(30000, 'x') + "end";
};

}  // namespace

TEST_F(DownloadWorkerTest, AFileArrivesWithItsProgressAndHash) {
    auto c = Run(Url());
    EXPECT_EQ(c->Names(), (std::vector<std::string>{"checktime", "start", "progress", "finished"}));
    EXPECT_FALSE(c->events[0].text.empty());  // Last-Modified
    // The event just before finished, so the last progress: received and total must both have
    // reached the full length.
    const auto& last = c->events[c->events.size() - 2];
    EXPECT_EQ(last.a, body.size());
    EXPECT_EQ(last.b, body.size());
    // 30003 bytes at 8192 a read need at least four reads; with checktime, start and finished that
    // makes seven events.
    EXPECT_GE(c->events.size(), 7u);  // reads of at most 8 KiB, progress after each
    EXPECT_EQ(c->events.back().a, body.size());
    EXPECT_EQ(c->events.back().text, vktest::Sha256Hex(body));
    EXPECT_EQ(vktest::ReadFile(temp), body);
}

TEST_F(DownloadWorkerTest, WithoutALengthTheEndOfTheBodyCounts) {
    site.SetRule("/NetUpload/4.00/bin/a.dll", R"({"nolength": true})");
    auto c = Run(Url());
    ASSERT_EQ(c->Names().back(), "finished");
    for (const auto& e : c->events) {
        if (e.name == "progress") {
            EXPECT_EQ(e.b, 0u);  // total unknown
        }
    }
    EXPECT_EQ(vktest::ReadFile(temp), body);
}

TEST_F(DownloadWorkerTest, EveryFailureIsReportedOnceAsAnError) {
    // A declared length above the cap fails before start. Without a length the 1000 bytes are
    // exceeded only while reading, so start is already out, but no progress is.
    struct Case {
        const char* rule;
        LRESULT acceptTime;
        std::uint64_t cap;
        std::vector<std::string> names;
    } cases[] = {
        {R"({"status": 404})", 1, 0, {"error"}},
        {R"({"status": 407})", 1, 0, {"proxy", "error"}},
        {R"({"cut": 10000})", 1, 0, {"checktime", "start", "progress", "error"}},
        {R"({"length": 40000})", 1, 0, {"checktime", "start", "progress", "error"}},  // short of its length
        {"", 0, 0, {"checktime", "error"}},                                           // check refused
        {"", 1, 1000, {"checktime", "error"}},                                        // above the cap
        {R"({"nolength": true})", 1, 1000, {"checktime", "start", "error"}},          // grows past the cap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        site.SetRule("/NetUpload/4.00/bin/a.dll", c.rule);
        auto channel = std::make_shared<RecordingChannel>();
        channel->acceptTime = c.acceptTime;
        DownloadOptions o;
        o.cap = c.cap;
        Run(channel, Url(), o);
        EXPECT_EQ(channel->Names(), c.names);
        // Each case ends in an error, so the last event's text is the reason given to the user.
        EXPECT_FALSE(channel->events.back().text.empty());
    }
}

TEST_F(DownloadWorkerTest, PlainHttpAndUntrustedPeersAreRefused) {
    // An http:// address while only HTTPS is allowed: no request at all.
    auto c = Run("http://" + site.Host() + "/NetUpload/4.00/bin/a.dll");
    EXPECT_EQ(c->Names(), (std::vector<std::string>{"error"}));
    // The system's trust store does not know the test CA.
    DownloadOptions o;
    // Being non-empty, this path is kept by Run, which would otherwise fill in the test CA.
    o.caFile = "/etc/ssl/certs/ca-certificates.crt";
    c = Run(Url(), o);
    EXPECT_EQ(c->Names(), (std::vector<std::string>{"error"}));
    // Covers both runs above: neither the plain address nor the failed certificate check let a
    // request through.
    EXPECT_EQ(site.RequestCount("/NetUpload/4.00/bin/a.dll"), 0);
    // Nobody listening: tried twice, then one error.
    site.Stop();
    c = Run(Url());
    EXPECT_EQ(c->Names(), (std::vector<std::string>{"error"}));
}

TEST_F(DownloadWorkerTest, AClosedWindowStopsTheReadingAndHearsNothingMore) {
    site.SetRule("/NetUpload/4.00/bin/a.dll", R"({"delay": 0.05})");
    auto channel = std::make_shared<RecordingChannel>();
    // Closes the window during the first progress, while most of the body is still to come.
    channel->closeAfterProgress = 1;
    Run(channel, Url());
    EXPECT_EQ(channel->Names(), (std::vector<std::string>{"checktime", "start", "progress"}));
}
