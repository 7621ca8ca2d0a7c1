/*
 * Keeps the library's items in one flat vector and derives the tree from the digits of their
 * codes, so no record holds a link to its parent or children. The level and prefix helpers carry
 * that rule, and the child search, removal and move all rest on them. Rights and sorting are
 * applied in one pass over the filled table, after which TreeOrder walks it from the root. Lookups
 * are linear scans that return a pointer into the vector.
 */
#include "kb/LibraryItemTable.h"

#include <algorithm>

namespace {

constexpr std::wstring_view kRootCode = L"000000";

// Digits of a code that name its item: 0 for the root, 2, 4 or 6.
std::size_t PrefixLength(std::wstring_view code) {
    const int level = ItemCodeLevel(code);
    return level < 0 ? 0 : static_cast<std::size_t>(2 * level);
}

}  // namespace

bool IsItemCode(std::wstring_view code) {
    return code.size() == 6 &&
           std::all_of(code.begin(), code.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

int ItemCodeLevel(std::wstring_view code) {
    if (!IsItemCode(code)) {
        return -1;
    }
    // The root has to be tested first: "000000" also ends in "0000" and would otherwise count as
    // level 1. The later tests go from the longest run of zeros to the shortest for the same
    // reason, so "120000" gives 1, "123400" gives 2 and "123456" gives 3.
    if (code == kRootCode) {
        return 0;
    }
    if (code.substr(2) == L"0000") {
        return 1;
    }
    if (code.substr(4) == L"00") {
        return 2;
    }
    return 3;
}

std::wstring ParentItemCode(std::wstring_view code) {
    switch (ItemCodeLevel(code)) {
        case 2:
            return std::wstring(code.substr(0, 2)) + L"0000";
        case 3:
            return std::wstring(code.substr(0, 4)) + L"00";
        default:
            return std::wstring(kRootCode);
    }
}

bool IsWithinItem(std::wstring_view ancestor, std::wstring_view code) {
    if (!IsItemCode(ancestor) || !IsItemCode(code)) {
        return false;
    }
    // Only the ancestor's own digits are compared. For "123400" n is 4, so "123456" and "123400"
    // itself match while "123500" does not. For the root n is 0, and two empty prefixes are equal.
    const std::size_t n = PrefixLength(ancestor);
    return code.substr(0, n) == ancestor.substr(0, n);
}

bool LibraryItemOrderLess(const LibraryItemRecord& a, const LibraryItemRecord& b) {
    return a.sortKey < b.sortKey;
}

// The pointer aims into the vector, so it must not be kept across an append, a removal or a sort.
LibraryItemRecord* CLibraryItemTable::Find(std::wstring_view code) {
    auto it = std::find_if(m_items.begin(), m_items.end(),
                           [&](const LibraryItemRecord& r) { return r.itemCode == code; });
    return it == m_items.end() ? nullptr : &*it;
}

const LibraryItemRecord* CLibraryItemTable::Find(std::wstring_view code) const {
    return const_cast<CLibraryItemTable*>(this)->Find(code);
}

std::vector<LibraryItemRecord> CLibraryItemTable::CollectChildItems(std::wstring_view parent) const {
    std::vector<LibraryItemRecord> out;
    const int level = ItemCodeLevel(parent);
    for (const LibraryItemRecord& r : m_items) {
        const std::wstring_view c = r.itemCode;
        // The check comes before the substr calls below, which throw on a code shorter than their
        // start position. The parent is left out because it would pass its own level's test:
        // "120000" shares the prefix "12" and ends in "00".
        if (!IsItemCode(c) || c == parent) {
            continue;
        }
        bool child = false;
        if (level == 0) {
            child = c.substr(2) == L"0000";
        } else if (level == 1) {
            child = c.substr(0, 2) == parent.substr(0, 2) && c.substr(4) == L"00";
        } else if (level == 2) {
            child = c.substr(0, 4) == parent.substr(0, 4);
        }
        if (child) {
            out.push_back(r);
        }
    }
    return out;
}

std::vector<LibraryItemRecord> CLibraryItemTable::TreeOrder() const {
    std::vector<LibraryItemRecord> out;
    // Depth first over three levels, each found by a scan of the table. An item is reached only
    // through its parent: "123456" is missing from the result if "123400" is not in the table.
    for (const LibraryItemRecord& first : CollectChildItems(kRootCode)) {
        out.push_back(first);
        for (const LibraryItemRecord& second : CollectChildItems(first.itemCode)) {
            out.push_back(second);
            for (const LibraryItemRecord& third : CollectChildItems(second.itemCode)) {
                out.push_back(third);
            }
        }
    }
    return out;
}

int CLibraryItemTable::GetItemRight(std::wstring_view code, int libraryRight) const {
    if (libraryRight >= 6) {
        return libraryRight;
    }
    const LibraryItemRecord* r = Find(code);
    return r ? r->rightLevel : 6;
}

bool CLibraryItemTable::GetItemSortKey(std::wstring_view code, std::uint32_t& key) const {
    const LibraryItemRecord* r = Find(code);
    if (!r) {
        return false;
    }
    key = r->sortKey;
    return true;
}

bool CLibraryItemTable::SetName(std::wstring_view code, const std::wstring& name) {
    LibraryItemRecord* r = Find(code);
    if (r) {
        r->name = name;
    }
    return r != nullptr;
}

bool CLibraryItemTable::SetSortKey(std::wstring_view code, std::uint32_t key) {
    LibraryItemRecord* r = Find(code);
    if (r) {
        r->sortKey = key;
    }
    return r != nullptr;
}

void CLibraryItemTable::ApplyRightsAndSort(int libraryRight, const std::vector<ItemRightRecord>& rights) {
    if (libraryRight == 0 || libraryRight == 1) {
        for (const ItemRightRecord& entry : rights) {
            const std::wstring& e = entry.itemCode;
            if (entry.rightLevel == 1 || !IsItemCode(e)) {
                continue;
            }
            // A first-level entry covers its two-digit prefix, a second-level one its four digits.
            const std::size_t n = e.substr(2, 2) == L"00" ? 2 : e.substr(4) == L"00" ? 4 : 6;
            // Entries are applied in list order and overwrite each other. "120000" with 3 and then
            // "123400" with 5 leaves "123456" at 5 and "127800" at 3; the reverse order would
            // leave both at 3. An item that no entry covers keeps the level it had.
            for (LibraryItemRecord& r : m_items) {
                if (IsItemCode(r.itemCode) && r.itemCode.compare(0, n, e, 0, n) == 0) {
                    r.rightLevel = entry.rightLevel;
                }
            }
        }
    } else if (libraryRight >= 3 && libraryRight <= 14) {
        for (LibraryItemRecord& r : m_items) {
            r.rightLevel = libraryRight;
        }
    }
    // The sort is stable, so items with equal keys stay in the order they arrived.
    std::stable_sort(m_items.begin(), m_items.end(), LibraryItemOrderLess);
}

std::size_t CLibraryItemTable::Remove(std::wstring_view code) {
    // The root is the library itself, never an item that goes.
    if (!IsItemCode(code) || code == kRootCode) {
        return 0;
    }
    return std::erase_if(m_items, [&](const LibraryItemRecord& r) { return IsWithinItem(code, r.itemCode); });
}

bool CLibraryItemTable::Move(std::wstring_view oldCode, const std::wstring& newCode, std::uint32_t newSortKey,
                             std::wstring& name) {
    LibraryItemRecord* moved = Find(oldCode);
    if (!moved || !IsItemCode(newCode) || newCode == kRootCode || oldCode == kRootCode) {
        return false;
    }
    name = moved->name;
    const int oldLevel = ItemCodeLevel(oldCode);
    const int newLevel = ItemCodeLevel(newCode);
    const std::wstring oldPrefix(oldCode.substr(0, PrefixLength(oldCode)));
    const std::wstring newPrefix = newCode.substr(0, PrefixLength(newCode));
    // The sub-tree keeps its shape below the item's new place: each descendant's own digits below
    // the moved item follow the new code's prefix, whatever level the item moves to.
    if (oldLevel >= 1 && oldLevel < 3 && newLevel >= 1) {
        // Codes are rewritten in place without adding or erasing records, which keeps the pointer
        // in moved valid until its own fields are set after the loop.
        for (LibraryItemRecord& r : m_items) {
            if (&r == moved || !IsItemCode(r.itemCode) ||
                r.itemCode.compare(0, oldPrefix.size(), oldPrefix) != 0) {
                continue;
            }
            const int level = ItemCodeLevel(r.itemCode);
            if (level <= oldLevel || newLevel + (level - oldLevel) > 3) {
                continue;  // not below the item, or would pass the third level: left as it is
            }
            // Moving "123400" to "560000" turns the child "123401" into "56" + "01", and the
            // padding below makes it "560100". Moving "120000" to "563400" turns "127800" into
            // "563478".
            std::wstring code =
                newPrefix +
                r.itemCode.substr(oldPrefix.size(), static_cast<std::size_t>(2 * (level - oldLevel)));
            code.resize(6, L'0');
            r.itemCode = code;
        }
    }
    moved->itemCode = newCode;
    moved->sortKey = newSortKey;
    return true;
}
