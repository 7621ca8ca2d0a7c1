/*
 * Checks the in-memory tables of a session: lookups by id and name, merging of online changes and
 * department lists, joining of message pieces, and the reset at a new login. The tests fill the
 * public vectors directly and put in duplicates on purpose, since the order of entries decides
 * which one a lookup returns.
 */
#include <gtest/gtest.h>

#include "kb/SessionTables.h"

TEST(SessionTables, LookupsTakeTheFirstExactMatch) {
    CSessionTables t;
    t.departments = {{1, L"研发部", 0}, {2, L"市场部", 0}, {3, L"研发部", 0}};
    t.users = {{10, L"张三", 1, 0}, {11, L"张三", 2, 0}, {12, L"Li", 2, 0}};
    t.userNameCache = {{10, L"张三"}, {10, L"旧名"}};
    EXPECT_EQ(t.FindDepartmentIdByName(L"研发部"), 1);
    EXPECT_EQ(t.FindDepartmentIdByName(L"财务部"), -1);
    EXPECT_EQ(t.FindUserIdByName(2, L"张三"), 11);
    // Names compare with regard to case, so "li" does not find "Li".
    EXPECT_EQ(t.FindUserIdByName(2, L"li"), -1);
    EXPECT_EQ(t.FindUserDepartmentId(12), 2);
    EXPECT_EQ(t.FindUserDepartmentId(99), -1);
    EXPECT_EQ(t.FindUserName(11), L"张三");
    EXPECT_EQ(t.FindDepartmentName(2), L"市场部");
    EXPECT_EQ(t.FindDepartmentName(9), L"");
    std::wstring name;
    EXPECT_TRUE(t.FindCachedUserName(10, name));
    EXPECT_EQ(name, L"张三");
    // User 11 is in users but not in the cache, and this lookup does not fall back to users.
    EXPECT_FALSE(t.FindCachedUserName(11, name));
}

TEST(SessionTables, OnlineChanges) {
    CSessionTables t;
    t.onlineUsers = {5, 6};
    // 5 is online already and is not added twice, 7 was not online, 6 goes, and 8 is added once
    // although it is reported twice.
    t.ApplyOnlineChanges({{5, 1}, {7, 0}, {6, 0}, {8, 1}, {8, 1}});
    EXPECT_EQ(t.onlineUsers, (std::vector<int>{5, 8}));
}

TEST(SessionTables, DepartmentUnionKeepsListAOrder) {
    CSessionTables t;
    t.deptListA = {3, 1};
    t.deptListB = {1, 4, 3, 5};
    EXPECT_EQ(t.DepartmentUnion(), (std::vector<int>{3, 1, 4, 5}));
}

TEST(SessionTables, ContentPiecesFindTheirMessage) {
    CSessionTables t;
    t.messages = {{61, L"a", L"t", L"x", 8}, {61, L"b", L"t", L"y", 9}};
    std::uint32_t sender = 9;
    // Two messages share id 61. The sender 9 selects the second; without a sender, as further
    // down, the first one with that id takes the text.
    ASSERT_NE(t.AppendMessageContent(61, L"+", &sender), nullptr);
    EXPECT_EQ(t.messages[1].content, L"y+");
    EXPECT_EQ(t.AppendMessageContent(62, L"+"), nullptr);
    t.AppendMessageContent(61, L"-");
    EXPECT_EQ(t.messages[0].content, L"x-");
}

TEST(SessionTables, NewLoginKeepsNothingOfThePreviousUser) {
    CSessionTables t;
    // The entries are default ones: the test asks only whether each table is empty afterwards.
    t.libraries.resize(2);
    t.departments.resize(1);
    t.users.resize(3);
    t.userNameCache.resize(3);
    t.itemRights = {{L"010000", 15}};
    t.administeredLibraries = {4};
    t.messages.resize(1);
    t.attachments.resize(1);
    t.onlineUsers = {1};
    t.ClearForNewLogin();
    EXPECT_TRUE(t.libraries.empty() && t.departments.empty() && t.users.empty() && t.userNameCache.empty());
    EXPECT_TRUE(t.itemRights.empty() && t.administeredLibraries.empty() && t.messages.empty());
    EXPECT_TRUE(t.attachments.empty() && t.onlineUsers.empty());
    EXPECT_FALSE(t.IsAdministeredLibrary(4));
}
