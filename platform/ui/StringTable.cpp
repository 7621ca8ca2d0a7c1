#include "platform/ui/StringTable.h"

#include <unordered_map>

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

wxString LoadResString(UINT id) {
    auto it = Table().find(id);
    if (it == Table().end())
        return wxString();
    return wxString::FromUTF8(it->second);
}

bool HasResString(UINT id) {
    return Table().count(id) != 0;
}
