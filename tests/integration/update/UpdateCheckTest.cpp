// The client's daily update check, headless, against the local update site: once a day, only a
// strictly newer version, and only an updater whose hash the signed list names is started.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "kb/UpdateCheck.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "tests/integration/support/UpdateSite.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT kDone = 0x48B;
const std::string kList = "/NetUpload/4.00.txt";
const std::string kUpdater = "/Download/UpdateVelkorWU.exe";

// An updater that only says that it ran, under the name given.
std::string UpdaterScript(const std::string& marker) {
    return "#!/bin/sh\necho ran > \"$(dirname \"$0\")/" + marker + "\"\n";
}

class UpdateCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_previousRegistry = CRegistry::Instance().FilePath();
        CRegistry::Instance().UseFile(dir.Path() + "/registry.ini");
        ASSERT_TRUE(site.Start(true));
        CProfile& p = CProfile::Instance();
        p.WriteString(L"Update", L"UpdateHost", Utf8ToWide(site.Host()));
        p.WriteString(L"Update", L"UpdateCaFile", Utf8ToWide(vktest::Certificates().caFile));
        p.WriteString(L"Update", L"UpdatePublicKey", Utf8ToWide(site.PublicKey()));
        folder = dir.Path() + "/client/";
        fs::create_directories(folder);
        SetModuleFilePathForTests(Utf8ToWide(folder + "VelkorKm_Client"));
        Announce("4.70");
        site.Publish(kUpdater, updater);
    }
    void TearDown() override {
        SetModuleFilePathForTests(L"");
        CRegistry::Instance().UseFile(m_previousRegistry);
    }
    // The list the site announces, signed, naming the updater's hash.
    void Announce(const std::string& version, const std::string& updaterHash = "") {
        site.PublishSigned(kList, "VERSION=" + version + "\r\nUPDATER SHA256:" +
                                      (updaterHash.empty() ? vktest::Sha256Hex(updater) : updaterHash) +
                                      "=UpdateVelkorWU\r\nDOWNLOAD=VelkorKm_Client\r\n");
    }
    // One check as a login starts it on a day without one; the result it posted.
    UpdateCheckOutcome::Result Check() {
        CProfile::Instance().WriteString(L"Update", L"UpdateDate", L"2000-01-01");
        CDailyUpdateCheck check;
        EXPECT_TRUE(check.Start(&target, kDone));
        PostedMessage m;
        EXPECT_TRUE(target.TakeMessage(kDone, m, 20000));
        check.Wait();
        last = check.LastOutcome();
        EXPECT_EQ(m.wParam, static_cast<WPARAM>(last.result));
        return last.result;
    }
    // Nothing was started unless the check said so, so a marker that is missing now stays missing.
    bool Exists(const std::string& marker) { return fs::exists(folder + marker); }
    // A started updater writes its marker soon.
    bool Ran(const std::string& marker) {
        for (int i = 0; i < 200 && !fs::exists(folder + marker); ++i) usleep(10000);
        return fs::exists(folder + marker);
    }
    void PutUpdater(const std::string& bytes) {
        vktest::WriteFile(folder + "UpdateVelkorWU", bytes);
        chmod((folder + "UpdateVelkorWU").c_str(), 0755);
    }

    vktest::TempDir dir;
    vktest::UpdateSite site;
    MessageQueueTarget target;
    std::string folder;
    const std::string updater = UpdaterScript("updater-started");
    UpdateCheckOutcome last;
    std::string m_previousRegistry;
};

}  // namespace

TEST_F(UpdateCheckTest, ASecondCheckOnTheSameDayMakesNoRequest) {
    CProfile::Instance().WriteString(L"Update", L"UpdateDate", Utf8ToWide(TodayText()));
    CDailyUpdateCheck check;
    EXPECT_FALSE(check.Start(&target, kDone));
    EXPECT_TRUE(site.Requests().empty());
    PostedMessage m;
    EXPECT_FALSE(target.Take(m, 100));

    // Without a key for the lists nothing is asked, and the day is not used up.
    CProfile::Instance().WriteString(L"Update", L"UpdateDate", L"2000-01-01");
    CProfile::Instance().WriteString(L"Update", L"UpdatePublicKey", L"");
    EXPECT_FALSE(check.Start(&target, kDone));
    EXPECT_EQ(CProfile::Instance().GetString(L"Update", L"UpdateDate"), L"2000-01-01");
    CProfile::Instance().WriteString(L"Update", L"UpdatePublicKey", Utf8ToWide(site.PublicKey()));
    EXPECT_TRUE(site.Requests().empty());

    // Another day: the date is written before anything is asked, so a failed check waits a day.
    site.Stop();
    CProfile::Instance().WriteString(L"Update", L"UpdateDate", L"2000-01-01");
    ASSERT_TRUE(check.Start(&target, kDone));
    EXPECT_TRUE(target.TakeMessage(kDone, m, 20000));
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(UpdateCheckOutcome::Result::Failed));
    EXPECT_EQ(CProfile::Instance().GetString(L"Update", L"UpdateDate"), Utf8ToWide(TodayText()));
    EXPECT_EQ(TodayText().size(), 10u);
    EXPECT_FALSE(check.Start(&target, kDone));
}

TEST_F(UpdateCheckTest, OnlyAStrictlyNewerVersionStartsTheUpdater) {
    struct Case {
        const char* announced;
        bool starts;
    } cases[] = {{"4.5", false}, {"4.60", false}, {"4.60 ", false}, {"4.70", true}, {"10.0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.announced);
        fs::remove(folder + "updater-started");
        fs::remove(folder + "UpdateVelkorWU");
        Announce(c.announced);
        EXPECT_EQ(Check(), c.starts ? UpdateCheckOutcome::Result::UpdaterStarted
                                    : UpdateCheckOutcome::Result::NotNewer)
            << last.error;
        EXPECT_EQ(c.starts ? Ran("updater-started") : Exists("updater-started"), c.starts);
        EXPECT_EQ(fs::exists(folder + "UpdateVelkorWU"), c.starts);  // fetched only when needed
    }
}

TEST_F(UpdateCheckTest, AFailedOrCutUpdaterDownloadStartsNothing) {
    for (const char* rule : {R"({"status": 404})", R"({"cut": 10})", R"({"nolength": true})"}) {
        SCOPED_TRACE(rule);
        site.SetRule(kUpdater, rule);
        EXPECT_EQ(Check(), UpdateCheckOutcome::Result::Failed);
        EXPECT_FALSE(Exists("updater-started"));
        EXPECT_EQ(fs::directory_iterator(folder), fs::directory_iterator());  // nothing kept, no temp file
    }
    // A download that is not the updater the list names.
    site.SetRule(kUpdater, "");
    site.Publish(kUpdater, UpdaterScript("impostor-started"));
    EXPECT_EQ(Check(), UpdateCheckOutcome::Result::Failed);
    EXPECT_NE(last.error.find("hash"), std::string::npos) << last.error;
    EXPECT_FALSE(Exists("impostor-started"));
    EXPECT_EQ(fs::directory_iterator(folder), fs::directory_iterator());
}

TEST_F(UpdateCheckTest, AnUpdaterWithAnotherHashIsReplacedNeverStarted) {
    PutUpdater(UpdaterScript("old-started"));
    EXPECT_EQ(Check(), UpdateCheckOutcome::Result::UpdaterStarted) << last.error;
    EXPECT_TRUE(Ran("updater-started"));
    EXPECT_FALSE(Exists("old-started"));
    EXPECT_EQ(vktest::ReadFile(folder + "UpdateVelkorWU"), updater);

    // The right one is started as it is, without a download.
    fs::remove(folder + "updater-started");
    site.ClearRequests();
    EXPECT_EQ(Check(), UpdateCheckOutcome::Result::UpdaterStarted);
    EXPECT_TRUE(Ran("updater-started"));
    EXPECT_EQ(site.RequestCount(kUpdater), 0);

    // A wrong one and no good download: the wrong one stays unrun.
    fs::remove(folder + "updater-started");
    PutUpdater(UpdaterScript("old-started"));
    site.SetRule(kUpdater, R"({"status": 404})");
    EXPECT_EQ(Check(), UpdateCheckOutcome::Result::Failed);
    EXPECT_FALSE(Exists("old-started"));
    EXPECT_FALSE(Exists("updater-started"));
}

TEST_F(UpdateCheckTest, ListsThatDoNotQualifyStartNothing) {
    const std::string hashLine = "UPDATER SHA256:" + vktest::Sha256Hex(updater) + "=UpdateVelkorWU\r\n";
    struct Case {
        const char* what;
        std::string list;
        int sign;  // 1 signed, 0 no signature, -1 another list's signature
        UpdateCheckOutcome::Result result;
    } cases[] = {
        {"unsigned", "VERSION=4.70\r\n" + hashLine, 0, UpdateCheckOutcome::Result::Failed},
        {"tampered", "VERSION=4.70\r\n" + hashLine, -1, UpdateCheckOutcome::Result::Failed},
        {"not first", "REM x\r\nVERSION=4.70\r\n" + hashLine, 1, UpdateCheckOutcome::Result::Failed},
        {"no line feed", "VERSION=4.70", 1, UpdateCheckOutcome::Result::Failed},
        {"no updater hash", "VERSION=4.70\r\n", 1, UpdateCheckOutcome::Result::Failed},
        {"unsafe path", "VERSION=4.70\r\n" + hashLine + "DOWNLOAD=../evil\r\n", 1,
         UpdateCheckOutcome::Result::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        site.PublishWithSignature(kList, c.list, c.sign);
        EXPECT_EQ(Check(), c.result);
        EXPECT_FALSE(Exists("updater-started"));
        EXPECT_EQ(site.RequestCount(kUpdater), 0);
    }
    // The one announced version the user chose to skip.
    Announce("4.70");
    CProfile::Instance().WriteString(L"Update", L"UpdateVersion", L"4.70");
    EXPECT_EQ(Check(), UpdateCheckOutcome::Result::Ignored);
    CProfile::Instance().WriteString(L"Update", L"UpdateVersion", L"4.80");
    EXPECT_EQ(Check(), UpdateCheckOutcome::Result::UpdaterStarted);
}

TEST_F(UpdateCheckTest, PlainHttpOnlyWhenASettingSaysSoAndStillSigned) {
    vktest::UpdateSite plain;
    ASSERT_TRUE(plain.Start(false));
    CProfile::Instance().WriteString(L"Update", L"UpdateHost", Utf8ToWide(plain.Host()));
    const std::string list =
        "VERSION=4.70\r\nUPDATER SHA256:" + vktest::Sha256Hex(updater) + "=UpdateVelkorWU\r\n";
    plain.Publish(kList, list);
    plain.Publish(kList + ".sig", site.Sign(list));  // signed with the configured key
    plain.Publish(kUpdater, updater);
    EXPECT_EQ(Check(), UpdateCheckOutcome::Result::Failed);  // HTTPS by default: no TLS there
    EXPECT_EQ(plain.RequestCount(kList), 0);
    CProfile::Instance().WriteString(L"Update", L"UpdateUseHttp", L"1");
    EXPECT_EQ(Check(), UpdateCheckOutcome::Result::UpdaterStarted) << last.error;
    EXPECT_TRUE(Ran("updater-started"));
    fs::remove(folder + "updater-started");
    fs::remove(folder + "UpdateVelkorWU");
    plain.Publish(kList + ".sig", plain.Sign(list));  // another key
    EXPECT_EQ(Check(), UpdateCheckOutcome::Result::Failed);
    EXPECT_FALSE(Exists("updater-started"));
}

TEST(UpdateCheckParsing, AnnouncedVersion) {
    EXPECT_EQ(AnnouncedVersion("VERSION=4.70\r\n"), "4.70");
    EXPECT_EQ(AnnouncedVersion("VERSION= 4.70 \n rest"), "4.70");
    EXPECT_EQ(AnnouncedVersion("VERSIONX=4.70\n"), "4.70");
    EXPECT_EQ(AnnouncedVersion("VERSION=4.70"), "");
    EXPECT_EQ(AnnouncedVersion(" VERSION=4.70\n"), "");
    EXPECT_EQ(AnnouncedVersion("VERSION 4.70\n"), "");
    EXPECT_EQ(AnnouncedVersion("version=4.70\n"), "");
}
