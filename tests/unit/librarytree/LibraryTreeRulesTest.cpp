// The library tree's rules without a window: labels and codes, levels, placeholders, icons, the
// command flags of a click by right level and level, the menu variants, the paste decision, the
// name limit of the label editor and the library id of a combo entry.
#include <gtest/gtest.h>

#include <map>

#include "kb/LibrarySession.h"
#include "platform/core/TextUtil.h"
#include "ui/CommandIds.h"
#include "ui/LibraryTreeRules.h"

using namespace librarytree;

namespace {

// MakeItemLabel puts the code in parentheses after the name, and the two readers take such a label
// apart again. A label without a valid code gives an empty name as well as an empty code, so
// "(02030)" does not come back as a name.
TEST(LibraryTreeLabels, CodeAndNameComeBackFromTheLabel) {
    EXPECT_EQ(MakeItemLabel(L"设计文档", L"010000"), L"设计文档(010000)");
    const struct {
        const wchar_t* label;
        const wchar_t* code;
        const wchar_t* name;
    } cases[] = {
        {L"设计文档(010000)", L"010000", L"设计文档"},
        {L"(020300)", L"020300", L""},          // eight characters: a code, no name
        {L"(02030)", L"", L""},                 // seven: no code
        {L"a(b)(010203)", L"010203", L"a(b)"},  // only the final parentheses count
        {L"", L"", L""},
    };
    // The label is printed with a failure because the loop reports the same source line for every
    // row.
    for (const auto& c : cases) {
        EXPECT_EQ(ItemCodeOfLabel(c.label), c.code) << c.label;
        EXPECT_EQ(ItemNameOfLabel(c.label), c.name) << c.label;
    }
}

// A code is three pairs, and its level is the place of the last pair that is not "00", counted
// from 0: 010200 has "02" in the second pair, so level 1. "ZZ" counts as a filled pair, which
// gives a placeholder the level of the child it stands for. All zeros, a wrong length and an empty
// code give -1.
TEST(LibraryTreeLabels, LevelsByPairsAndBySuffixAgreeOnItemAndPlaceholderCodes) {
    const std::map<std::wstring, int> levels = {
        {L"010000", 0}, {L"010200", 1},  {L"010203", 2}, {L"ZZ0000", 0}, {L"01ZZ00", 1},
        {L"0102ZZ", 2}, {L"000000", -1}, {L"01020", -1}, {L"", -1},
    };
    for (const auto& [code, level] : levels) {
        EXPECT_EQ(NodeLevelOfCode(code), level) << code;
        EXPECT_EQ(NodeLevelBySuffix(code), level) << code;
    }
    // The placeholder puts "ZZ" in the first empty pair of the parent's code. An empty parent and
    // 000000 both mean the top of the tree, and 030405 has no empty pair left, so it gives an
    // empty text.
    EXPECT_EQ(PlaceholderCode(L""), L"ZZ0000");
    EXPECT_EQ(PlaceholderCode(L"000000"), L"ZZ0000");
    EXPECT_EQ(PlaceholderCode(L"030000"), L"03ZZ00");
    EXPECT_EQ(PlaceholderCode(L"030400"), L"0304ZZ");
    EXPECT_EQ(PlaceholderCode(L"030405"), L"");
    EXPECT_TRUE(IsPlaceholderCode(L"03ZZ00"));
    EXPECT_FALSE(IsPlaceholderCode(L"030400"));
    // The session's add request takes the parent back from the placeholder.
    EXPECT_EQ(ParentOfProvisionalCode(L"ZZ0000"), L"000000");
    EXPECT_EQ(ParentOfProvisionalCode(L"03ZZ00"), L"030000");
    EXPECT_EQ(ParentOfProvisionalCode(L"0304ZZ"), L"030400");
    // The refused forms have no "ZZ" (030400), no parent pair before it (00ZZ00), a filled pair
    // after it (ZZ0100, 03ZZ01), a "ZZ" that straddles two pairs (0ZZ400) or five characters
    // (03ZZ0). The result tests false for these, so a caller has to check it before using the
    // parent.
    for (const wchar_t* bad : {L"030400", L"00ZZ00", L"ZZ0100", L"03ZZ01", L"0ZZ400", L"03ZZ0", L"00ZZ00"})
        EXPECT_FALSE(ParentOfProvisionalCode(bad)) << bad;
    // The parents are found by zeroing the pairs below the wanted level: 030405 keeps "03" for the
    // first level and "0304" for the second.
    EXPECT_EQ(FirstLevelParent(L"030405"), L"030000");
    EXPECT_EQ(SecondLevelParent(L"030405"), L"030400");
}

// The limit counts the bytes of the name in GBK, not its characters, so a name of Chinese
// characters may have half as many as one in ASCII.
TEST(LibraryTreeLabels, TheEditorRefusesNamesLongerThanTheRequestField) {
    EXPECT_TRUE(ItemNameFits(std::wstring(80, L'a')));
    EXPECT_FALSE(ItemNameFits(std::wstring(81, L'a')));
    EXPECT_TRUE(ItemNameFits(std::wstring(40, L'项')));  // 80 bytes in GBK
    EXPECT_FALSE(ItemNameFits(std::wstring(41, L'项')));
    // Here 39 * 2 + 3 = 81 bytes in 42 characters: a check that counted characters would let it
    // through.
    EXPECT_FALSE(ItemNameFits(std::wstring(39, L'项') + L"abc"));
}

// The id is the number in the square brackets that end the entry, so "a[b] [7]" gives 7 and the
// port in the parentheses is not mistaken for it. Empty brackets, a character after the digits and
// a number too large for int give no id.
TEST(LibraryTreeLabels, ComboEntriesGiveTheirLibraryIdOrNothing) {
    const struct {
        const wchar_t* entry;
        // An empty optional keeps "no id" apart from any number an entry could hold.
        std::optional<int> id;
    } cases[] = {
        {L"技术资料库(127.0.0.1:9000) [12]", 12},
        {L"a[b] [7]", 7},
        {L"无编号(127.0.0.1:9000)", std::nullopt},
        {L"空 []", std::nullopt},
        {L"坏 [1x]", std::nullopt},
        {L"大 [99999999999]", std::nullopt},
        {L"[", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LibraryIdOfComboEntry(c.entry), c.id) << c.entry;
}

// ---- flags, variant and icon by right level and level

struct FlagCase {
    int right;
    const wchar_t* code;
    TreeCommandFlags flags;  // with nothing cut
    // Administrators get the level itself as variant, 0 to 2, and other users the level plus 3.
    // The icon depends on the level and the right together.
    int adminVariant, userVariant, image;
};

// The rows show which level limits a command whatever the right: with right 15 a first-level item
// still cannot be cut, and a third-level item takes no child. Right 1 on 010000 still allows
// moves, because a first-level item is moved by the library right, which is 15 here.
TEST(LibraryTreeFlags, RightLevelAndLevelGiveFlagsVariantAndIcon) {
    // Rights on the item itself; the parents have the same right, the library right is 15.
    // list addChild remove rename cut cutDocuments paste moveUp moveDown
    const FlagCase cases[] = {
        {1, L"010000", {1, 0, 0, 0, 0, 0, 0, 1, 1}, 0, 3, 0},
        {2, L"010200", {1, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 4, 13},
        {6, L"010203", {1, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 5, 26},
        {7, L"010000", {1, 0, 0, 0, 0, 0, 0, 1, 1}, 0, 3, 3},
        {8, L"010200", {1, 1, 0, 0, 0, 0, 0, 0, 0}, 1, 4, 16},
        {8, L"010203", {1, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 5, 28},
        {15, L"010000", {1, 1, 1, 1, 0, 0, 0, 1, 1}, 0, 3, 5},
        {15, L"010200", {1, 1, 1, 1, 1, 0, 0, 1, 1}, 1, 4, 17},
        {15, L"010203", {1, 0, 1, 1, 1, 1, 0, 1, 1}, 2, 5, 29},
        {3, L"010203", {1, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 5, 30},
    };
    for (const FlagCase& c : cases) {
        ClickContext context;
        // The code is ignored, so a parent looked up for the move flags has the same right as the
        // item.
        context.itemRight = [&](const std::wstring&) { return c.right; };
        context.globalRight = 15;
        const int level = NodeLevelOfCode(c.code);
        const ClickResult r = FlagsForClick(c.code, context, false);
        EXPECT_EQ(r.flags, c.flags) << c.right << " " << c.code;
        // A new document needs a third-level item and a right of at least 7. It is reported beside
        // the flags and so has its own check.
        EXPECT_EQ(r.newDocumentPermitted, level == 2 && c.right >= 7) << c.right << " " << c.code;
        EXPECT_EQ(MenuVariant(level, true), c.adminVariant);
        EXPECT_EQ(MenuVariant(level, false), c.userVariant);
        EXPECT_EQ(ItemImageIndex(level, c.right), c.image) << c.right << " " << c.code;
    }
    // A level outside 0 to 2 gives -1 for the icon and for the variant. The root gets there too,
    // since NodeLevelOfCode gives -1 for 000000.
    EXPECT_EQ(ItemImageIndex(3, 15), -1);
    EXPECT_EQ(MenuVariant(-1, true), -1);
}

// A cut item can be pasted under an item exactly one level above its own: 020300 under 010000, and
// 020304 under 010200.
TEST(LibraryTreeFlags, PasteStaysOnlyWhereTheCutCanGo) {
    ClickContext context;
    context.itemRight = [](const std::wstring&) { return 15; };
    context.globalRight = 15;
    // The context is captured by reference, so each change made to it below takes effect at the
    // next call.
    const auto paste = [&](const wchar_t* code) { return FlagsForClick(code, context, true).flags.paste; };
    EXPECT_EQ(paste(L"010000"), 0);  // nothing cut
    context.cutLabel = L"子类(020300)";
    EXPECT_EQ(paste(L"010000"), 1);  // a second-level item under a first-level one
    EXPECT_EQ(paste(L"010200"), 0);
    context.cutLabel = L"专题(020304)";
    EXPECT_EQ(paste(L"010200"), 1);
    EXPECT_EQ(paste(L"010000"), 0);
    // The cut label stays 020304. The flag alone turns it from an item to be moved into a source
    // of documents, so 010200, which took it a moment ago, now refuses.
    context.documentsCut = true;  // documents cut: only a third-level target takes them
    EXPECT_EQ(paste(L"010200"), 0);
    EXPECT_EQ(paste(L"010203"), 1);
    context.documentsCut = false;
    context.cutLabel.clear();
    EXPECT_EQ(paste(L"010203"), 0);
    // With no label and no cut node, a single held document is enough to allow paste on a
    // third-level item.
    context.cutDocumentHeld = true;
    EXPECT_EQ(paste(L"010203"), 1);
    // The context is the same in both calls, so the third argument alone makes the difference.
    EXPECT_TRUE(FlagsForClick(L"010203", context, true).newDocumentSource);
    EXPECT_FALSE(FlagsForClick(L"010203", context, false).newDocumentSource);
}

// Moving changes the order among the children of a parent, so the parent's right counts and not
// that of the item. For a first-level item the library right takes the place of the parent's.
TEST(LibraryTreeFlags, MovesNeedFullRightOnTheParent) {
    std::map<std::wstring, int> rights = {{L"010000", 15}, {L"010200", 8}};
    ClickContext context;
    // Codes not in the map have right 1. The count comes first because the index operator would
    // insert a missing code with right 0.
    context.itemRight = [&](const std::wstring& code) { return rights.count(code) ? rights[code] : 1; };
    context.globalRight = 1;
    // The item's own right of 15 does not help while the library right is 1.
    EXPECT_FALSE(MayMoveItem(L"010000", context));  // the library right level decides
    EXPECT_TRUE(MayMoveItem(L"010200", context));   // 010000 has 15
    EXPECT_FALSE(MayMoveItem(L"010203", context));  // 010200 has 8
    context.globalRight = 15;
    EXPECT_TRUE(MayMoveItem(L"010000", context));
}

// Variants 0 to 2 are for administrators and 3 to 5 for other users, so v % 3 is the level:
// variant 5 is the third-level menu of a user.
TEST(LibraryTreeMenu, VariantsHoldTheirCommandsAndOnlyAdministratorsSeeTheirs) {
    for (int v = 0; v < 6; ++v) {
        const std::vector<int>& commands = MenuCommands(v);
        const auto has = [&](int c) {
            return std::find(commands.begin(), commands.end(), c) != commands.end();
        };
        for (int admin : {vk::ID_ITEM_UNAPPROVED_DOCS, vk::ID_ITEM_DELETED_DOCS, vk::ID_ITEM_DOCS_OF_USERS}) {
            EXPECT_EQ(has(admin), v < 3) << v;
            EXPECT_TRUE(IsAdministratorCommand(admin));
        }
        // These three agree with the flags above: no cut on the first level, cutting all documents
        // on the third alone, and no child below the third.
        EXPECT_EQ(has(vk::ID_ITEM_CUT), v % 3 != 0) << v;
        EXPECT_EQ(has(vk::ID_ITEM_CUT_ALL_DOCS), v % 3 == 2) << v;
        EXPECT_EQ(has(vk::ID_ITEM_ADD_CHILD), v % 3 != 2) << v;
    }
    // The whole list is compared, so a change in the order or in the zeros between the groups
    // fails as well.
    EXPECT_EQ(MenuCommands(1), (std::vector<int>{762, 32949, 0,   32965, 32950, 0,   32966, 0, 32987, 0,
                                                 763, 0,     764, 769,   770,   767, 768,   0, 771,   772}));
    // One past the last variant gives an empty list.
    EXPECT_TRUE(MenuCommands(6).empty());
}

// ---- paste

DocumentRecord CutDocument(const wchar_t* item, const wchar_t* library = L"3") {
    DocumentRecord d;
    d.documentId = L"5001";
    d.itemCode = item;
    // The default "3" is the library opened in the test below, so a document counts as foreign
    // when another id is passed.
    d.libraryId = library;
    return d;
}

// The rows go by the level of the target. A refusal carries a text and a caption, and both are
// checked because the same text appears with different captions: an item of the wrong level gives
// "错误" under a first-level target and "提示" under a second-level one.
TEST(LibraryTreePaste, DecisionsByTargetAndCut) {
    const DocumentRecord sameLibrary = CutDocument(L"010203"), otherLibrary = CutDocument(L"010203", L"4"),
                         noItem = CutDocument(L"");
    const struct {
        const wchar_t* target;
        const wchar_t* cut;
        // The label alone does not tell whether the item or its documents were cut. A label with
        // both flags false is treated as nothing cut, as the second row shows.
        bool cutItem, documentsCut;
        // Null means that no single document is held. The others point at the records above, which
        // outlive the table.
        const DocumentRecord* document;
        PasteAction action;
        const wchar_t* text;
        const wchar_t* caption;
    } cases[] = {
        {L"根(000000)", L"子(020300)", true, false, nullptr, PasteAction::Refuse, L"无效的粘贴!", L"错误"},
        {L"大(010000)", L"子(020300)", false, false, nullptr, PasteAction::Refuse, L"请选择剪切项!", L"提示"},
        {L"大(010000)", L"", true, false, nullptr, PasteAction::Refuse, L"请选择剪切项!", L"提示"},
        {L"大(010000)", L"子(010300)", true, false, nullptr, PasteAction::Refuse, L"不能粘贴到同一个父项下!",
         L"提示"},
        {L"大(010000)", L"子(020300)", true, false, nullptr, PasteAction::MoveItem, L"", L""},
        {L"大(010000)", L"专(020304)", true, false, nullptr, PasteAction::Refuse, L"粘贴无效!", L"错误"},
        {L"子(010200)", L"专(010205)", true, false, nullptr, PasteAction::Refuse, L"不能粘贴到同一个父项下!",
         L"提示"},
        {L"子(010200)", L"专(020304)", true, false, nullptr, PasteAction::MoveItem, L"", L""},
        {L"子(010200)", L"子(020300)", true, false, nullptr, PasteAction::Refuse, L"粘贴无效!", L"提示"},
        {L"专(010203)", L"专(020304)", false, true, nullptr, PasteAction::PasteDocuments, L"", L""},
        {L"专(010203)", L"子(020300)", false, true, nullptr, PasteAction::None, L"", L""},
        {L"专(010203)", L"", false, false, nullptr, PasteAction::Refuse, L"请剪切资料再粘贴!", L"提示"},
        {L"专(010204)", L"", false, false, &otherLibrary, PasteAction::Refuse, L"无效的不同知识库之间的粘贴!",
         L"提示"},
        {L"专(010204)", L"", false, false, &noItem, PasteAction::Refuse, L"没有剪切的项!", L"提示"},
        {L"专(010203)", L"", false, false, &sameLibrary, PasteAction::Refuse, L"不能粘贴资料到自己的目录下!",
         L"提示"},
        {L"专(010204)", L"", false, false, &sameLibrary, PasteAction::MoveDocument, L"", L""},
    };
    for (const auto& c : cases) {
        // A new context for each row keeps the cut of one row out of the next.
        PasteContext context;
        context.clickedLabel = c.target;
        context.cutLabel = c.cut;
        context.cutItemNode = c.cutItem;
        context.documentsCutNode = c.documentsCut;
        context.cutDocument = c.document;
        context.currentLibraryId = 3;
        const PasteDecision d = DecidePaste(context);
        EXPECT_EQ(d.action, c.action) << c.target << " " << c.cut;
        EXPECT_EQ(d.text, c.text) << c.target << " " << c.cut;
        EXPECT_EQ(d.caption, c.caption) << c.target << " " << c.cut;
        // These two actions take their source from the cut label. MoveDocument takes it from the
        // record and is checked after the loop.
        if (d.action == PasteAction::MoveItem || d.action == PasteAction::PasteDocuments) {
            EXPECT_EQ(d.source, ItemCodeOfLabel(c.cut));
        }
    }
    // Without a cut label, the source 010203 and the document id can come from the held record
    // alone, and the target from the clicked label.
    PasteContext move;
    move.clickedLabel = L"专(010204)";
    move.cutDocument = &sameLibrary;
    move.currentLibraryId = 3;
    const PasteDecision d = DecidePaste(move);
    EXPECT_EQ(d.target, L"010204");
    EXPECT_EQ(d.source, L"010203");
    EXPECT_EQ(d.documentId, L"5001");
}

}  // namespace
