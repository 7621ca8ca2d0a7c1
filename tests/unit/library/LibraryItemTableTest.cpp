// The item table: code rules, children and tree order, rights by library right level, unsigned
// sibling order, removal of a sub-tree and moves that keep the sub-tree.
#include <gtest/gtest.h>

#include "kb/LibraryItemTable.h"

namespace {

// Builds a table whose sort keys run 1, 2, 3 in the order of the codes, so siblings keep the order
// given here until a test changes a key. Names are derived from the codes, which lets the move
// test recognise the item.
CLibraryItemTable Table(std::initializer_list<const wchar_t*> codes, int right = 0) {
    CLibraryItemTable table;
    std::uint32_t key = 0;
    for (const wchar_t* code : codes) {
        LibraryItemRecord r;
        r.itemCode = code;
        r.name = std::wstring(L"名") + code;
        r.sortKey = ++key;
        r.rightLevel = right;
        table.Append(r);
    }
    return table;
}

std::vector<std::wstring> Codes(const std::vector<LibraryItemRecord>& items) {
    std::vector<std::wstring> out;
    for (const auto& r : items) out.push_back(r.itemCode);
    return out;
}

using Codes_ = std::vector<std::wstring>;

}  // namespace

TEST(ItemCodes, LevelsAndParents) {
    struct Case {
        const wchar_t* code;
        int level;
        const wchar_t* parent;
    } cases[] = {{L"000000", 0, L"000000"},
                 {L"010000", 1, L"000000"},
                 {L"010200", 2, L"010000"},
                 {L"010203", 3, L"010200"},
                 {L"01020", -1, L"000000"},
                 {L"01x203", -1, L"000000"},
                 {L"0102 3", -1, L"000000"},
                 {L"\uFF10\uFF11\uFF10\uFF10\uFF10\uFF10", -1, L"000000"}};  // full-width digits
    // A code is three pairs of digits, and a pair of zeros at the end means that level is not
    // used: 010200 is on level 2, and clearing its last used pair gives the parent 010000. A
    // malformed code has level -1 and the root as its parent.
    for (const Case& c : cases) {
        EXPECT_EQ(ItemCodeLevel(c.code), c.level) << c.code;
        EXPECT_EQ(ParentItemCode(c.code), c.parent) << c.code;
    }
}

TEST(ItemTable, ChildrenAndTreeOrder) {
    const CLibraryItemTable t =
        Table({L"010000", L"020000", L"010100", L"010101", L"020100", L"010102", L"010200"});
    EXPECT_EQ(Codes(t.CollectChildItems(L"000000")), (Codes_{L"010000", L"020000"}));
    EXPECT_EQ(Codes(t.CollectChildItems(L"010000")), (Codes_{L"010100", L"010200"}));
    EXPECT_EQ(Codes(t.CollectChildItems(L"010100")), (Codes_{L"010101", L"010102"}));
    EXPECT_TRUE(t.CollectChildItems(L"010101").empty());
    // An item comes before its children, and siblings follow their sort keys. So 010200 stands
    // before 020000 although it was appended last.
    EXPECT_EQ(Codes(t.TreeOrder()),
              (Codes_{L"010000", L"010100", L"010101", L"010102", L"010200", L"020000", L"020100"}));
}

TEST(ItemTable, PerItemRightsCoverSubTreesAndLaterEntriesWin) {
    CLibraryItemTable t = Table({L"010000", L"010200", L"010201", L"010300", L"020000"}, 1);
    const std::vector<ItemRightRecord> rights = {{L"010000", 8}, {L"010200", 2}, {L"020000", 1}};
    t.ApplyRightsAndSort(1, rights);
    std::vector<int> got;
    for (const auto& r : t.Items()) got.push_back(r.rightLevel);
    // The entry for 010000 gives 8 to its whole sub-tree, then the entry for 010200 puts 2 on
    // itself and 010201. 010300 is not under 010200 and keeps the 8.
    EXPECT_EQ(got, (std::vector<int>{8, 2, 2, 8, 1}));
    EXPECT_EQ(t.GetItemRight(L"010201", 1), 2);
    EXPECT_EQ(t.GetItemRight(L"990000", 1), 6);  // unknown item
    EXPECT_EQ(t.GetItemRight(L"010201", 7), 7);  // from 6 on the library's level covers all
}

TEST(ItemTable, LibraryLevelsAndUnsignedOrder) {
    // The items start with right 0, so the 9 read below can only come from the library level.
    CLibraryItemTable nine = Table({L"010000", L"020000"}, 0);
    nine.ApplyRightsAndSort(9, {});
    EXPECT_EQ(nine.Items()[0].rightLevel, 9);
    CLibraryItemTable full = Table({L"010000"}, 15);
    full.ApplyRightsAndSort(15, {});
    EXPECT_EQ(full.Items()[0].rightLevel, 15);

    CLibraryItemTable t = Table({L"010000", L"020000", L"030000"});
    // Read as a signed number this key would be negative and come first; as unsigned it is the
    // largest and comes last.
    t.SetSortKey(L"010000", 0x80000000u);
    t.SetSortKey(L"020000", 7);
    t.SetSortKey(L"030000", 3);
    // Changing a key does not count as sorting; this call comes after the last change, as the code
    // does throughout.
    t.ApplyRightsAndSort(15, {});
    EXPECT_EQ(Codes(t.TreeOrder()), (Codes_{L"030000", L"020000", L"010000"}));
}

TEST(ItemTable, RemoveTakesTheSubTree) {
    CLibraryItemTable t = Table({L"010000", L"010100", L"010101", L"020000", L"020100"});
    // The count includes the item itself: 010000, 010100 and 010101 make three.
    EXPECT_EQ(t.Remove(L"010000"), 3u);
    EXPECT_EQ(Codes(t.Items()), (Codes_{L"020000", L"020100"}));
    EXPECT_EQ(t.Remove(L"020100"), 1u);
    EXPECT_EQ(t.Remove(L"000000"), 0u);  // the root is refused: it is the library itself
    EXPECT_EQ(Codes(t.Items()), (Codes_{L"020000"}));
    // A malformed code matches nothing and leaves the table as it is.
    EXPECT_EQ(t.Remove(L"02000a"), 0u);
}

// A move rewrites codes in place, so the rows keep their positions in the table. When the level
// changes, the children's own pair moves along: 010201 under 010200 becomes 050100 under 050000.
TEST(ItemTable, MoveKeepsTheSubTreeBelowTheNewPlace) {
    struct Case {
        const wchar_t* oldCode;
        const wchar_t* newCode;
        Codes_ expected;
    } cases[] = {
        // Same level: the descendants take the new prefix.
        {L"010200", L"030500", {L"010000", L"030500", L"030501", L"030502", L"030000"}},
        // A second-level item becomes a first-level one: its children become second-level children.
        {L"010200", L"050000", {L"010000", L"050000", L"050100", L"050200", L"030000"}},
        // A third-level item has nothing below it.
        {L"010201", L"030101", {L"010000", L"010200", L"030101", L"010202", L"030000"}},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh table, because a move changes the codes the next case starts
        // from.
        CLibraryItemTable t = Table({L"010000", L"010200", L"010201", L"010202", L"030000"});
        std::wstring name;
        ASSERT_TRUE(t.Move(c.oldCode, c.newCode, 42, name)) << c.oldCode;
        // The moved item's name comes back through the last argument.
        EXPECT_EQ(name, std::wstring(L"名") + c.oldCode);
        EXPECT_EQ(Codes(t.Items()), c.expected) << c.oldCode << " -> " << c.newCode;
        std::uint32_t key = 0;
        ASSERT_TRUE(t.GetItemSortKey(c.newCode, key));
        // The new sort key is stored with the item under its new code; the table gave it another
        // one.
        EXPECT_EQ(key, 42u);
    }
    CLibraryItemTable t = Table({L"010000"});
    std::wstring name;
    // An item that is not in the table cannot be moved, and the call says so by returning false.
    EXPECT_FALSE(t.Move(L"020000", L"030000", 1, name));
}
