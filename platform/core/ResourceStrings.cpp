/*
 * Builds an array of id and text pairs at compile time and serves lookups from a hash map made
 * from it on first use. Texts stay UTF-8 until a lookup widens one into a new string.
 */
#include "platform/core/ResourceStrings.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "platform/core/TextUtil.h"

namespace {
struct Entry {
    UINT id;
    const char* text;
};

constexpr Entry kTable[] = {
#define VK_STRING(id, text) {id, text},
#include "resources/strings/StringTable.inc"
#undef VK_STRING
};

// Compares each pair once during compilation. A duplicate has to stop the build, because emplace
// would keep the first text and silently drop the later one.
constexpr bool IdsAreUnique() {
    for (size_t i = 0; i < std::size(kTable); ++i)
        for (size_t j = i + 1; j < std::size(kTable); ++j)
            if (kTable[i].id == kTable[j].id)
                return false;
    return true;
}
static_assert(IdsAreUnique(), "an id appears twice in the string table");

const std::unordered_map<UINT, const char*>& Table() {
    static const std::unordered_map<UINT, const char*> table = [] {
        std::unordered_map<UINT, const char*> t;
        for (const Entry& e : kTable) t.emplace(e.id, e.text);
        return t;
    }();
    return table;
}
}  // namespace

std::wstring LoadResourceString(UINT id) {
    auto it = Table().find(id);
    return it == Table().end() ? std::wstring() : Utf8ToWide(it->second);
}

bool HasResourceString(UINT id) {
    return Table().count(id) != 0;
}

std::vector<UINT> ResourceStringIds() {
    std::vector<UINT> ids;
    for (const Entry& e : kTable) ids.push_back(e.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}
