// The rules of the library tree pane that need no window: node labels and the item codes in them,
// levels and placeholder codes, icons, the nine command flags a click sets, the context menu's
// variants and the paste decision. Pure functions, no I/O.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kb/DocumentRecords.h"

namespace librarytree {

// A label is name + "(" + code + ")"; shorter than this it carries no code.
constexpr std::size_t kMinLabelLength = 8;
// The label editor's box and the name fields of requests 0x1002 and 0x1004 (bytes of the code page).
constexpr std::size_t kMaxEditChars = 80;
constexpr std::size_t kMaxNameBytes = 80;

std::wstring MakeItemLabel(std::wstring_view name, std::wstring_view code);
// The six characters before the final ")"; empty for a label shorter than eight characters.
std::wstring ItemCodeOfLabel(std::wstring_view label);
// The label without its last eight characters; empty for a label shorter than eight characters.
std::wstring ItemNameOfLabel(std::wstring_view label);

// Level of a node's code by its digit pairs: 0 first, 1 second, 2 third; -1 for the root and for
// anything that is not six characters. Placeholder codes ("ZZ0000", "01ZZ00", "0101ZZ") have the
// level of the node they stand for.
int NodeLevelOfCode(std::wstring_view code);
// The same decision by suffix ("0000": first level or root, "00": second level, else third).
int NodeLevelBySuffix(std::wstring_view code);
// Code of the placeholder node of a new child: "ZZ0000" under the root (""/"000000"),
// "xxZZ00" under a first-level item, "xxyyZZ" under a second-level one; empty under a third-level one.
std::wstring PlaceholderCode(std::wstring_view parentCode);
bool IsPlaceholderCode(std::wstring_view code);
// Parents of a code: "%s0000" over the first two digits and "%s00" over the first four.
std::wstring FirstLevelParent(std::wstring_view code);
std::wstring SecondLevelParent(std::wstring_view code);

// Image of a node: level * 12 + k, k from the user's right level (1:0 2:1 6:2 7:3 8:4 15:5 other:6);
// -1 for a level outside 0 to 2.
int ItemImageIndex(int level, int right);

// Whether a name fits the byte fields of the add and rename requests in the system code page.
bool ItemNameFits(std::wstring_view name);

// ---- command flags

struct TreeCommandFlags {
    int list = 0, addChild = 0, remove = 0, rename = 0, cut = 0, cutDocuments = 0, paste = 0, moveUp = 0,
        moveDown = 0;
    bool operator==(const TreeCommandFlags&) const = default;
};

// What a click on a node needs to know besides its code.
struct ClickContext {
    std::function<int(const std::wstring& code)> itemRight;  // the main frame's GetItemRight
    int globalRight = 0;                                     // the library right level
    bool documentsCut = false;                               // a documents-cut node is set
    std::wstring cutLabel;                                   // label of the cut item, "" none
    bool cutDocumentHeld = false;                            // a list holds a cut document
};

struct ClickResult {
    TreeCommandFlags flags;
    bool newDocumentPermitted = false;  // the document list may create documents in this item
    bool newDocumentSource = false;     // a left press: the new-document command takes this item
};

// The flags of a click that hit a node's icon or label with the given code.
ClickResult FlagsForClick(const std::wstring& code, const ClickContext& context, bool leftPress);
// Whether the item may move among its siblings: full right (15) on its parent, or the library
// right level for a first-level item.
bool MayMoveItem(const std::wstring& code, const ClickContext& context);

// Context menu 141: variants 0 to 2 (first, second, third level) for administrators of the library,
// 3 to 5 for other users; -1 for a level outside 0 to 2.
int MenuVariant(int level, bool administrator);
// The commands of a variant in order, 0 for a separator.
const std::vector<int>& MenuCommands(int variant);
// The commands only administrators may run (the administrator variants alone show them).
bool IsAdministratorCommand(int command);

// ---- paste

enum class PasteAction {
    None,            // nothing happens, silently
    Refuse,          // a message box; the cut stays
    MoveItem,        // 0x1007 with the cut code under the target
    PasteDocuments,  // 0x100A: every document of the cut item into the target
    MoveDocument,    // 0x1008: the cut document into the target
};

struct PasteContext {
    std::wstring clickedLabel;
    std::wstring cutLabel;
    bool cutItemNode = false;
    bool documentsCutNode = false;
    const DocumentRecord* cutDocument = nullptr;  // the list's cut record, else the current pane's
    int currentLibraryId = -1;
};

struct PasteDecision {
    PasteAction action = PasteAction::None;
    std::wstring text, caption;  // of a refusal
    std::wstring source;         // the cut item code, or the cut document's item code
    std::wstring target;
    std::wstring documentId;  // MoveDocument
    bool clearsCut = false;   // a refusal that also ends the cut (a cut that can never be pasted)
};

PasteDecision DecidePaste(const PasteContext& context);

}  // namespace librarytree
