/*
 * Checks speed limiting in three stages: rule text parsed into rule objects, rule text stored as
 * options and loaded into two global lists, and the limiter that splits a per-second allowance
 * among connections. The limiter tests use the process-wide instance with a fake clock and a fake
 * sleep, so waiting for the next second takes a few calls and no real time.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/Registry.h"
#include "transfer/engine/OptionsStore.h"
#include "transfer/engine/SpeedLimit.h"

namespace {

TEST(SpeedLimitRules, ParsesFieldsAndDropsBadRules) {
    // '|' parts the rules and ';' their fields. Of the four pieces the second is dropped whole for
    // its malformed date A1234, S9 included. In the third the empty fields and the unknown X1 are
    // passed over, which leaves S7.
    auto rules = ParseSpeedLimitRules(L"S50;D135;F080000;T173000|A1234;S9|;X1;;S7|A24122026;D9x7");
    ASSERT_EQ(rules.size(), 3u);
    const CSpeedLimit& r = rules[0];
    EXPECT_EQ(r.speed, 50);
    EXPECT_TRUE(r.weekday[0] && r.weekday[2] && r.weekday[4]);
    EXPECT_FALSE(r.weekday[1] || r.weekday[3] || r.weekday[5] || r.weekday[6]);
    EXPECT_TRUE(r.fromTimeFlag && r.toTimeFlag);
    EXPECT_FALSE(r.dateFlag);
    EXPECT_EQ(r.fromTime.tm_hour, 8);
    EXPECT_EQ(r.toTime.tm_hour, 17);
    EXPECT_EQ(r.toTime.tm_min, 30);
    // A T field carries no date, so the parser fills in a fixed year: tm_year counts from 1900,
    // and 101 means 2001.
    EXPECT_EQ(r.toTime.tm_year, 101);
    EXPECT_EQ(rules[1].speed, 7);
    EXPECT_TRUE(rules[2].dateFlag);
    EXPECT_EQ(rules[2].date.tm_mday, 24);
    EXPECT_EQ(rules[2].date.tm_mon, 11);
    EXPECT_EQ(rules[2].date.tm_year, 126);
    // D9x7 keeps the 7, stored at index 6, and skips 9 and x. With no S field in the rule, the
    // speed falls back to 8.
    EXPECT_TRUE(rules[2].weekday[6]);
    EXPECT_EQ(rules[2].speed, 8);
    EXPECT_TRUE(ParseSpeedLimitRules(L"").empty());
    EXPECT_TRUE(ParseSpeedLimitRules(L"F0800").empty());
}

TEST(SpeedLimitRules, LoadedFromOptions) {
    char tmpl[] = "/tmp/vk_speed_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    CRegistry::Instance().UseFile(dir + "/registry.ini");
    OptionsStore::ResetForTests();
    // Option 90 feeds list 0 and option 91 feeds list 1.
    OptionsStore::SetOptionString(90, L"S5|S6");
    OptionsStore::SetOptionString(91, L"S7");
    EXPECT_TRUE(OptionsStore::LoadSpeedLimitRules());
    EXPECT_EQ(SpeedLimitRules(0).size(), 2u);
    ASSERT_EQ(SpeedLimitRules(1).size(), 1u);
    EXPECT_EQ(SpeedLimitRules(1)[0].speed, 7);
    OptionsStore::FreeSpeedLimitRules();
    EXPECT_TRUE(SpeedLimitRules(0).empty() && SpeedLimitRules(1).empty());
    OptionsStore::ResetForTests();
    CRegistry::Instance().Flush();  // nothing left to write into the folder once it is gone
    std::filesystem::remove_all(dir);
}

class SpeedLimiterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both lambdas capture the fixture, which dies after its test while the limiter lives on,
        // so TearDown has to take them out again.
        CSpeedLimiter::Instance().SetClock([this] { return m_now; });
        CSpeedLimiter::Instance().SetSleep([this] {
            ++m_sleeps;
            if (m_sleeps % 3 == 0)
                ++m_now;
        });
    }
    void TearDown() override {
        CSpeedLimiter::Instance().Remove(&a);
        CSpeedLimiter::Instance().Remove(&b);
        CSpeedLimiter::Instance().SetClock(nullptr);
        CSpeedLimiter::Instance().SetSleep(nullptr);
    }
    std::time_t m_now = 2000000000;
    int m_sleeps = 0;
    // The limiter is handed only the addresses of these, as keys that tell two connections apart.
    int a = 0, b = 0;
};

TEST_F(SpeedLimiterTest, CapsBlocksAndSharesBetweenConnections) {
    CSpeedLimiter& l = CSpeedLimiter::Instance();
    bool waited = true;
    EXPECT_EQ(l.TransferSize(&a, 0, waited, 0), 16384);
    EXPECT_FALSE(waited);
    EXPECT_EQ(l.TransferSize(&a, 0, waited, 65536), 65536);
    EXPECT_EQ(l.TransferSize(&b, 0, waited, 0), 16384);
    EXPECT_EQ(l.ActiveCount(0), 2u);
    EXPECT_TRUE(l.Spent(&a, 0, 1000));
    EXPECT_FALSE(l.Spent(&a, 1, 1000));
    // Both spend their whole allowance: a waits for the next second, where each gets half the limit.
    EXPECT_TRUE(l.Spent(&a, 0, CSpeedLimiter::kLimit));
    EXPECT_TRUE(l.Spent(&b, 0, CSpeedLimiter::kLimit));
    // The third sleep moves m_now on by one second, which ends the wait.
    EXPECT_EQ(l.TransferSize(&a, 0, waited, CSpeedLimiter::kLimit), CSpeedLimiter::kLimit / 2);
    EXPECT_TRUE(waited);
    EXPECT_EQ(m_sleeps, 3);
    EXPECT_EQ(l.TransferSize(&b, 0, waited, CSpeedLimiter::kLimit), CSpeedLimiter::kLimit / 2);
    // A connection that kept allowance over lends the leftover to the one that used its share up.
    l.Spent(&a, 0, CSpeedLimiter::kLimit);
    ++m_now;
    EXPECT_EQ(l.TransferSize(&a, 0, waited, CSpeedLimiter::kLimit), CSpeedLimiter::kLimit);
    l.Remove(&a);
    EXPECT_EQ(l.ActiveCount(0), 1u);
    EXPECT_FALSE(l.Spent(&a, 0, 1));
}

TEST_F(SpeedLimiterTest, WaitingGivesUpWhenTheEngineHasAMessage) {
    CSpeedLimiter& l = CSpeedLimiter::Instance();
    bool waited = false;
    ++m_now;
    l.TransferSize(&a, 1, waited, 0);
    l.Spent(&a, 1, CSpeedLimiter::kLimit);
    // The callback is asked while waiting. It ends the wait after one sleep, before the clock has
    // moved, and a size of 0 tells the caller that nothing may be sent yet.
    EXPECT_EQ(l.TransferSize(&a, 1, waited, 0, [] { return true; }), 0);
    EXPECT_TRUE(waited);
    EXPECT_EQ(m_sleeps, 1);
}

}  // namespace
