/*
 * Holds the rules of the library tree apart from its window: item codes and labels, images, menus,
 * and what a click or a paste may do. A code is three pairs of characters, one pair per level, and
 * "00" pairs mark the levels not used; most functions rest on that. FlagsForClick decides which
 * commands a clicked item offers, and DecidePaste checks again when the paste is carried out. Both
 * receive the state in a context and return a result, leaving it to the caller to act.
 */
#include "ui/LibraryTreeRules.h"

#include "platform/core/TextUtil.h"
#include "ui/CommandIds.h"

namespace librarytree {

namespace {

constexpr std::wstring_view kPlaceholderPair = L"ZZ";

bool HasSixChars(std::wstring_view code) {
    return code.size() == 6;
}

// The commands of menu 141, 0 for a separator.
const std::vector<int> kVariants[6] = {
    {762, 32949, 0, 32965, 32950, 0, 32966, 0, 32987, 0, 763, 0, 764, 770, 767, 768, 0, 771, 772},
    {762, 32949, 0, 32965, 32950, 0, 32966, 0, 32987, 0, 763, 0, 764, 769, 770, 767, 768, 0, 771, 772},
    {762, 32949, 0, 32965, 32950, 0, 32966, 0, 32987, 0, 763, 0, 769, 776, 770, 767, 768, 0, 771, 772},
    {762, 32949, 0, 32950, 0, 763, 0, 764, 770, 767, 768, 0, 771, 772, 0},
    {762, 32949, 0, 32950, 0, 763, 0, 764, 769, 770, 767, 768, 0, 771, 772, 0},
    {762, 32949, 0, 32950, 0, 763, 0, 769, 776, 770, 767, 768, 0, 771, 772, 0},
};

}  // namespace

std::wstring MakeItemLabel(std::wstring_view name, std::wstring_view code) {
    std::wstring label(name);
    label += L'(';
    label += code;
    label += L')';
    return label;
}

// The last seven characters are the code and ")". "Tools(010200)" has 13 characters, so the code
// starts at 13 - 7 = 6. A label that is too short gives an empty code, which callers treat as no
// item.
std::wstring ItemCodeOfLabel(std::wstring_view label) {
    if (label.size() < kMinLabelLength) {
        return std::wstring();
    }
    return std::wstring(label.substr(label.size() - 7, 6));
}

// Cuts a tail of fixed length instead of searching for "(", so parentheses within the name
// survive.
std::wstring ItemNameOfLabel(std::wstring_view label) {
    if (label.size() < kMinLabelLength) {
        return std::wstring();
    }
    return std::wstring(label.substr(0, label.size() - kMinLabelLength));
}

// Levels count from 0: "010000" is 0, "010200" is 1 and "010203" is 2. The root code and codes of
// another length give -1.
int NodeLevelOfCode(std::wstring_view code) {
    if (!HasSixChars(code) || code == L"000000") {
        return -1;
    }
    if (code.substr(2, 2) == L"00") {
        return 0;
    }
    return code.substr(4, 2) == L"00" ? 1 : 2;
}

// Differs from NodeLevelOfCode where a middle pair is "00" but the last is not: "010003" is level
// 2 here and level 0 there.
int NodeLevelBySuffix(std::wstring_view code) {
    if (!HasSixChars(code) || code == L"000000") {
        return -1;
    }
    if (code.substr(2) == L"0000") {
        return 0;
    }
    return code.substr(4) == L"00" ? 1 : 2;
}

// Puts "ZZ" into the first free pair: the root gives "ZZ0000", "010000" gives "01ZZ00" and
// "010200" gives "0102ZZ". A third-level parent has no free pair and gives an empty text.
std::wstring PlaceholderCode(std::wstring_view parentCode) {
    if (parentCode.empty() || parentCode == L"000000") {
        return L"ZZ0000";
    }
    switch (NodeLevelOfCode(parentCode)) {
        case 0:
            return std::wstring(parentCode.substr(0, 2)) + L"ZZ00";
        case 1:
            return std::wstring(parentCode.substr(0, 4)) + L"ZZ";
        default:
            return std::wstring();
    }
}

// Compares whole pairs, so "0ZZ000", where the letters straddle two pairs, is not a placeholder.
bool IsPlaceholderCode(std::wstring_view code) {
    return HasSixChars(code) &&
           (code.substr(0, 2) == kPlaceholderPair || code.substr(2, 2) == kPlaceholderPair ||
            code.substr(4, 2) == kPlaceholderPair);
}

std::wstring FirstLevelParent(std::wstring_view code) {
    return HasSixChars(code) ? std::wstring(code.substr(0, 2)) + L"0000" : std::wstring();
}

std::wstring SecondLevelParent(std::wstring_view code) {
    return HasSixChars(code) ? std::wstring(code.substr(0, 4)) + L"00" : std::wstring();
}

// Twelve images belong to a level, and the right picks one of the first seven: level 1 with right
// 8 gives 12 + 4 = 16. A right not listed gets the seventh.
int ItemImageIndex(int level, int right) {
    if (level < 0 || level > 2) {
        return -1;
    }
    int k = 6;
    switch (right) {
        case 1:
            k = 0;
            break;
        case 2:
            k = 1;
            break;
        case 6:
            k = 2;
            break;
        case 7:
            k = 3;
            break;
        case 8:
            k = 4;
            break;
        case 15:
            k = 5;
            break;
        default:
            break;
    }
    return level * 12 + k;
}

// The limit counts bytes in the system code page, where one character can take more than one, so
// the text's own length would not do.
bool ItemNameFits(std::wstring_view name) {
    return WideToCodePage(name, CP_ACP).size() <= kMaxNameBytes;
}

// ---- command flags

ClickResult FlagsForClick(const std::wstring& code, const ClickContext& context, bool leftPress) {
    ClickResult result;
    TreeCommandFlags& f = result.flags;
    f.list = 1;
    // Without a lookup function the right counts as 0, which leaves listing as the one command
    // granted by right.
    const int r = context.itemRight ? context.itemRight(code) : 0;
    if (r == 8) {
        f.addChild = f.paste = 1;
    } else if (r == 15) {
        f.addChild = f.remove = f.rename = f.cut = f.cutDocuments = f.paste = 1;
    }
    const std::wstring cutCode = ItemCodeOfLabel(context.cutLabel);
    const int level = NodeLevelOfCode(code);
    if (level == 2 || (level < 0 && HasSixChars(code) && code != L"000000")) {
        if (r >= 7) {
            result.newDocumentPermitted = true;
        }
        f.moveUp = f.moveDown = MayMoveItem(code, context) ? 1 : 0;
        // Pasting here needs something to paste: a whole item's documents marked as cut, or a
        // single cut document.
        if (!context.documentsCut && f.paste == 1) {
            f.paste = context.cutDocumentHeld ? 1 : 0;
        }
        // Third-level items are the lowest, so they take no children whatever the right.
        f.addChild = 0;
        result.newDocumentSource = leftPress;
        return result;
    }
    const int wantedCutLevel = level == 1 ? 2 : 1;  // a second-level item pastes under a first-level one
    f.moveUp = f.moveDown = MayMoveItem(code, context) ? 1 : 0;
    f.cutDocuments = 0;
    if (level != 1) {
        f.cut = 0;  // first-level items (and the root) are never cut
    }
    if (context.documentsCut) {
        f.paste = 0;
    } else if (f.paste == 1) {
        // An item keeps its level when it moves: onto "010000" a cut "020300" may go, but not
        // "020304". With nothing cut the code is empty, its level is -1 and paste stays off.
        f.paste = NodeLevelOfCode(cutCode) == wantedCutLevel ? 1 : 0;
    }
    return result;
}

// Moving changes the order among siblings, so the right on the parent counts: "010203" needs 15 on
// "010200". First-level items have no parent item and go by the global right.
bool MayMoveItem(const std::wstring& code, const ClickContext& context) {
    const auto right = [&](const std::wstring& c) { return context.itemRight ? context.itemRight(c) : 0; };
    switch (NodeLevelOfCode(code)) {
        case 0:
            return context.globalRight >= 15;
        case 1:
            return right(FirstLevelParent(code)) >= 15;
        case 2:
            return right(SecondLevelParent(code)) >= 15;
        default:
            return false;
    }
}

int MenuVariant(int level, bool administrator) {
    if (level < 0 || level > 2) {
        return -1;
    }
    // Variants 0 to 2 are the administrator's menus by level and 3 to 5 the other users', in the
    // order of kVariants.
    return administrator ? level : level + 3;
}

const std::vector<int>& MenuCommands(int variant) {
    // Static because a reference is returned; it must outlive the call.
    static const std::vector<int> none;
    return variant >= 0 && variant < 6 ? kVariants[variant] : none;
}

bool IsAdministratorCommand(int command) {
    return command == vk::ID_ITEM_UNAPPROVED_DOCS || command == vk::ID_ITEM_DELETED_DOCS ||
           command == vk::ID_ITEM_DOCS_OF_USERS;
}

// ---- paste

PasteDecision DecidePaste(const PasteContext& c) {
    PasteDecision d;
    // Fills the shared decision and returns it, so a refusal after the target is known still
    // carries that target. The order of the tests below decides which message the user sees.
    const auto refuse = [&d](const wchar_t* text, const wchar_t* caption, bool clears = false) {
        d.action = PasteAction::Refuse;
        d.text = text;
        d.caption = caption;
        d.clearsCut = clears;
        return d;
    };
    const std::wstring target = ItemCodeOfLabel(c.clickedLabel);
    d.target = target;
    if (target.empty()) {
        return refuse(L"粘贴失败!", L"错误");
    }
    if (target.starts_with(L"00")) {
        return refuse(L"无效的粘贴!", L"错误");
    }
    const std::wstring cutCode = ItemCodeOfLabel(c.cutLabel);
    const int level = NodeLevelOfCode(target);
    if (level == 0 || level == 1) {
        const wchar_t* error = level == 0 ? L"错误" : L"提示";
        if (!c.cutItemNode) {
            return refuse(L"请选择剪切项!", L"提示");
        }
        if (c.clickedLabel.empty()) {
            return refuse(L"粘贴失败!", error);
        }
        if (c.cutLabel.empty()) {
            return refuse(L"请选择剪切项!", L"提示");
        }
        // Compares the digits that name the parent: a cut "010203" and the target "010200" share
        // "0102", so the item already lies there.
        const std::size_t parentDigits = level == 0 ? 2 : 4;
        if (cutCode.compare(0, parentDigits, target, 0, parentDigits) == 0) {
            return refuse(L"不能粘贴到同一个父项下!", L"提示");
        }
        // The cut item must be exactly one level below the target. This is the one refusal that
        // also asks for the cut to be dropped.
        if (NodeLevelOfCode(cutCode) != level + 1) {
            return refuse(L"粘贴无效!", error, true);
        }
        d.action = PasteAction::MoveItem;
        d.source = cutCode;
        return d;
    }
    if (c.documentsCutNode) {
        // Documents come from third-level items, so a cut code ending in "00" does nothing and
        // shows no message.
        if (c.cutLabel.size() < kMinLabelLength || cutCode.ends_with(L"00")) {
            return d;  // None
        }
        d.action = PasteAction::PasteDocuments;
        d.source = cutCode;
        return d;
    }
    if (!c.cutDocument) {
        return refuse(L"请剪切资料再粘贴!", L"提示");
    }
    // Cut documents carry their library as text, so the current number is converted for the
    // comparison.
    if (c.cutDocument->libraryId != std::to_wstring(c.currentLibraryId)) {
        return refuse(L"无效的不同知识库之间的粘贴!", L"提示");
    }
    if (c.cutDocument->itemCode.empty()) {
        return refuse(L"没有剪切的项!", L"提示");
    }
    if (c.cutDocument->itemCode == target) {
        return refuse(L"不能粘贴资料到自己的目录下!", L"提示");
    }
    d.action = PasteAction::MoveDocument;
    d.source = c.cutDocument->itemCode;
    d.documentId = c.cutDocument->documentId;
    return d;
}

}  // namespace librarytree
