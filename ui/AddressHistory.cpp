/*
 * Stores the list as numbered registry values and rewrites them from the front on each recorded
 * address. Record builds the new order from what Load returns, so both must agree on the numbering
 * and on where the list ends. Nothing is cached between calls: the registry holds the only copy.
 */
#include "ui/AddressHistory.h"

#include <algorithm>
#include <cwctype>

#include "platform/core/Registry.h"

namespace {
bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}
std::wstring ValueName(size_t n) {
    return L"url" + std::to_wstring(n);
}
}  // namespace

std::vector<std::wstring> CAddressHistory::Load() const {
    std::vector<std::wstring> out;
    CRegistry& reg = CRegistry::Instance();
    for (size_t n = 1;; ++n) {
        auto value = reg.GetString(m_key, ValueName(n));
        if (!value || value->size() > kMaxLength)
            break;
        // An empty value does not end the list: "a", "", "b" loads as a, b, and the next Record
        // renumbers them without the gap.
        if (!value->empty())
            out.push_back(*value);
    }
    return out;
}

bool CAddressHistory::Record(const std::wstring& address) {
    if (address.empty() || address.size() > kMaxLength)
        return true;
    std::vector<std::wstring> entries = Load();
    std::erase_if(entries, [&](const std::wstring& e) { return EqualsNoCase(e, address); });
    entries.insert(entries.begin(), address);
    if (entries.size() > kMaxEntries)
        entries.resize(kMaxEntries);
    CRegistry& reg = CRegistry::Instance();
    bool ok = true;
    // "&& ok" stands last, so a failed write does not keep the later ones from being tried.
    for (size_t i = 0; i < entries.size(); ++i) ok = reg.SetString(m_key, ValueName(i + 1), entries[i]) && ok;
    // Values left over from a longer list (or after a gap) would be read on: the list ends here.
    reg.DeleteValue(m_key, ValueName(entries.size() + 1));
    return ok;
}

bool CAddressHistory::Clear() {
    return CRegistry::Instance().DeleteKey(m_key);
}
