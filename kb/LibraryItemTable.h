// The item table of the open library: every item the library service sent, in arrival order until
// the tree is built and in sort-key order afterwards, with the user's right level on each. Items are
// named by six-digit codes, two digits a level: "000000" is the root, "xx0000" a first-level item,
// "xxxx00" a second-level item, anything else a third-level item. Pure logic, no I/O.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kb/SessionTables.h"

struct LibraryItemRecord {
    std::wstring itemCode;
    std::wstring name;
    std::uint32_t sortKey = 0;  // siblings in ascending unsigned order
    std::uint32_t itemValue = 0;
    std::wstring itemText;
    int rightLevel = 0;
};

// Code rules: a code is exactly six decimal digits; a code from the server that is not one is
// ignored with its packet.
bool IsItemCode(std::wstring_view code);
// 0 for "000000", 1, 2 or 3 for the levels; -1 for what is not an item code.
int ItemCodeLevel(std::wstring_view code);
// "000000" for a first-level code, "xx0000" for a second-level, "xxxx00" for a third-level one.
std::wstring ParentItemCode(std::wstring_view code);
// Whether code lies at or below the item ancestor (the root holds every code).
bool IsWithinItem(std::wstring_view ancestor, std::wstring_view code);

// Sibling order of the tree: ascending sort key, unsigned.
bool LibraryItemOrderLess(const LibraryItemRecord& a, const LibraryItemRecord& b);

class CLibraryItemTable {
  public:
    std::vector<LibraryItemRecord>& Items() { return m_items; }
    const std::vector<LibraryItemRecord>& Items() const { return m_items; }
    std::size_t Size() const { return m_items.size(); }
    void Clear() { m_items.clear(); }
    void Append(LibraryItemRecord item) { m_items.push_back(std::move(item)); }

    // The first item with the code, or null.
    LibraryItemRecord* Find(std::wstring_view code);
    const LibraryItemRecord* Find(std::wstring_view code) const;

    // The direct children of parent in table order.
    std::vector<LibraryItemRecord> CollectChildItems(std::wstring_view parent) const;
    // Children of the root, each followed by its own children and theirs: the order the tree shows.
    std::vector<LibraryItemRecord> TreeOrder() const;

    // The library right level from 6 on; otherwise the item's own level, 6 for an unknown item.
    int GetItemRight(std::wstring_view code, int libraryRight) const;
    // The item's sort key into key; false (key unchanged) for an unknown item.
    bool GetItemSortKey(std::wstring_view code, std::uint32_t& key) const;
    bool SetName(std::wstring_view code, const std::wstring& name);
    bool SetSortKey(std::wstring_view code, std::uint32_t key);

    // Right levels by the library right level: 0 and 1 take the per-item rights (a first- or
    // second-level entry covers its sub-tree; later entries win; level 1 entries are skipped), 3 to 14
    // give every item the library's level, others leave the levels as they arrived. Then sorts.
    void ApplyRightsAndSort(int libraryRight, const std::vector<ItemRightRecord>& rights);

    // Removes the item and everything below it; the count removed. The root "000000" is refused.
    std::size_t Remove(std::wstring_view code);
    // The item gets its new code and sort key and its whole sub-tree follows it under the new code;
    // answers the item's name, or nothing when no item has the old code.
    bool Move(std::wstring_view oldCode, const std::wstring& newCode, std::uint32_t newSortKey,
              std::wstring& name);

  private:
    std::vector<LibraryItemRecord> m_items;
};
