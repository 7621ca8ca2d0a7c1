/*
 * Holds address groups and addresses in two vectors, reads and writes them as bar-separated ini
 * values, and decides whether an addition, change, move or deletion is allowed. Addresses refer to
 * their group by the text of its id, with "0" for none. New titles, names and addresses pass
 * through FitField before they are compared or stored, so duplicates are found in the form the
 * file will hold. Changes stay in memory until Save writes the whole set.
 */
#include "ui/UrlConfig.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <filesystem>
#include <fstream>

#include "kb/IniFile.h"
#include "platform/core/TextUtil.h"

namespace {

// The fields of a "a|b|c|" value; fields past the end are empty.
std::vector<std::wstring> SplitFields(const std::wstring& value, size_t count) {
    std::vector<std::wstring> fields;
    size_t start = 0;
    // After a closing bar start equals the size, which substr accepts and answers with an empty
    // text. With count 2, "3|News|" gives "3" and "News", and "3" gives "3" and an empty field;
    // fields beyond count are dropped.
    while (fields.size() < count && start <= value.size()) {
        size_t bar = value.find(L'|', start);
        if (bar == std::wstring::npos) {
            fields.push_back(value.substr(start));
            break;
        }
        fields.push_back(value.substr(start, bar - start));
        start = bar + 1;
    }
    fields.resize(count);
    return fields;
}

// A decimal text read as a number the way atoi reads it: leading digits, 0 for none.
long ToNumber(const std::wstring& s) {
    return std::wcstol(s.c_str(), nullptr, 10);
}

}  // namespace

// Each character is replaced by exactly one other, so the length stays the same and a CR LF pair
// becomes two blanks.
std::wstring CUrlConfig::FitField(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out) {
        if (c == L'|')
            c = L'｜';
        else if (c == L'\r' || c == L'\n')
            c = L' ';
    }
    return out;
}

bool CUrlConfig::IsPseudoGroup(const std::wstring& name) {
    return name == URL_GROUP_ALL || name == URL_GROUP_NONE;
}

void CUrlConfig::Load(const std::wstring& path) {
    m_groups.clear();
    m_urls.clear();
    CIniFile ini;
    ini.Load(path);
    std::vector<std::wstring> values;
    ini.GetSectionValues(L"GROUPURL", L"GroupUrl", values);
    for (const auto& v : values) {
        auto f = SplitFields(v, 2);
        m_groups.push_back({f[0], f[1]});
    }
    ini.GetSectionValues(L"USERURL", L"UserUrl", values);
    for (const auto& v : values) {
        // The order of the fields here must match the order in which Save writes them.
        auto f = SplitFields(v, 5);
        m_urls.push_back({f[0], f[1], f[2], f[3], f[4]});
    }
}

bool CUrlConfig::Save(const std::wstring& path) const {
    std::wstring text = L"[GROUPURL]\r\n";
    for (const auto& g : m_groups) text += L"GroupUrl=" + FitField(g.id) + L"|" + FitField(g.name) + L"|\r\n";
    text += L"[USERURL]\r\n";
    for (const auto& u : m_urls)
        text += L"UserUrl=" + FitField(u.id) + L"|" + FitField(u.groupId) + L"|" + FitField(u.joinTime) +
                L"|" + FitField(u.title) + L"|" + FitField(u.address) + L"|\r\n";
    const std::string bytes = WideToCodePage(text);
    const std::string target = WideToUtf8(path);
    // The temporary file lies beside the target, hence on the same file system, where a rename can
    // replace the old file in one step.
    const std::string temp = target + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Writes are buffered, so a full disk may show only at the flush; the stream is tested
        // after it. The end of this block closes the file before the rename.
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

int CUrlConfig::HighestUrlId() const {
    long highest = 0;
    // Ids are compared as numbers, because as texts "9" would beat "12". An id without leading
    // digits counts as 0.
    for (const auto& u : m_urls) highest = std::max(highest, ToNumber(u.id));
    return static_cast<int>(highest);
}

std::optional<std::wstring> CUrlConfig::TargetGroupId(const std::wstring& currentGroupName) const {
    // "0" is a real answer, filing under no group; an unknown name gives nullopt instead, so
    // callers can tell the two apart.
    if (currentGroupName.empty() || IsPseudoGroup(currentGroupName))
        return std::wstring(L"0");
    if (const UrlGroupRecord* g = FindGroupByName(currentGroupName))
        return g->id;
    return std::nullopt;
}

// The result points into m_groups, so it must not be used after a group is added or removed or the
// file is loaded again.
const UrlGroupRecord* CUrlConfig::FindGroupById(const std::wstring& id) const {
    auto it =
        std::find_if(m_groups.begin(), m_groups.end(), [&](const UrlGroupRecord& g) { return g.id == id; });
    return it == m_groups.end() ? nullptr : &*it;
}

const UrlGroupRecord* CUrlConfig::FindGroupByName(const std::wstring& name) const {
    auto it = std::find_if(m_groups.begin(), m_groups.end(),
                           [&](const UrlGroupRecord& g) { return g.name == name; });
    return it == m_groups.end() ? nullptr : &*it;
}

const UrlRecord* CUrlConfig::FindUrl(const std::wstring& id) const {
    auto it = std::find_if(m_urls.begin(), m_urls.end(), [&](const UrlRecord& u) { return u.id == id; });
    return it == m_urls.end() ? nullptr : &*it;
}

std::vector<UrlRecord> CUrlConfig::UrlsOfGroup(const std::wstring& name) const {
    std::vector<UrlRecord> out;
    if (name.empty())
        return out;
    std::wstring groupId;
    if (name == URL_GROUP_ALL) {
        // This is a copy of every record, including those whose group id matches no group.
        return m_urls;
    } else if (name == URL_GROUP_NONE) {
        groupId = L"0";
    } else {
        const UrlGroupRecord* g = FindGroupByName(name);
        // A group whose id reads as 0 lists nothing, since "0" stands for the addresses without a
        // group.
        if (!g || ToNumber(g->id) == 0)
            return out;
        groupId = std::to_wstring(ToNumber(g->id));
    }
    for (const auto& u : m_urls)
        if (u.groupId == groupId)
            out.push_back(u);
    return out;
}

CUrlConfig::AddResult CUrlConfig::AddUrl(const UrlRecord& record, std::wstring* group) {
    // Fitting comes first so that an address with "|" matches its stored form with "｜". The id is
    // taken as given, so the caller must choose an unused one.
    UrlRecord r{FitField(record.id), FitField(record.groupId), FitField(record.joinTime),
                FitField(record.title), FitField(record.address)};
    for (const auto& u : m_urls) {
        if (u.address != r.address)
            continue;
        // The first holder of the address decides the answer. If its group id matches no group, as
        // "0" normally does, the result is Exists and group is left untouched.
        if (const UrlGroupRecord* g = FindGroupById(u.groupId)) {
            if (group)
                *group = g->name;
            return AddResult::ExistsInGroup;
        }
        return AddResult::Exists;
    }
    m_urls.push_back(std::move(r));
    return AddResult::Added;
}

CUrlConfig::ModifyResult CUrlConfig::ModifyUrl(const std::wstring& id, const std::wstring& title,
                                               const std::wstring& address) {
    // The address check runs before the id lookup, so an unknown id with an address held elsewhere
    // gives Exists, not NotFound.
    const std::wstring a = FitField(address);
    // The record keeps its own address when only its title changes; any other holder refuses it.
    for (const auto& u : m_urls)
        if (u.address == a && u.id != id)
            return ModifyResult::Exists;
    auto it = std::find_if(m_urls.begin(), m_urls.end(), [&](const UrlRecord& u) { return u.id == id; });
    if (it == m_urls.end())
        return ModifyResult::NotFound;
    it->title = FitField(title);
    it->address = a;
    return ModifyResult::Modified;
}

bool CUrlConfig::DeleteUrl(const std::wstring& id) {
    auto it = std::find_if(m_urls.begin(), m_urls.end(), [&](const UrlRecord& u) { return u.id == id; });
    if (it == m_urls.end())
        return false;
    m_urls.erase(it);
    return true;
}

CUrlConfig::PasteResult CUrlConfig::PasteUrl(const std::wstring& cutId, const std::wstring& cutGroupId,
                                             const std::wstring& currentGroupName,
                                             std::wstring* targetGroupId) {
    if (cutId.empty())
        return PasteResult::NothingCut;
    auto target = TargetGroupId(currentGroupName);
    if (!target)
        return PasteResult::NoTargetGroup;
    // The comparison uses the group noted at the time of the cut, not the record's present one.
    if (*target == cutGroupId)
        return PasteResult::SameGroup;
    auto it = std::find_if(m_urls.begin(), m_urls.end(), [&](const UrlRecord& u) { return u.id == cutId; });
    // The record may have been deleted between the cut and the paste.
    if (it == m_urls.end())
        return PasteResult::Gone;
    // Only the group id changes; the record keeps its id and its place in file order.
    it->groupId = *target;
    if (targetGroupId)
        *targetGroupId = *target;
    return PasteResult::Pasted;
}

CUrlConfig::GroupNameResult CUrlConfig::CheckNewGroupName(const std::wstring& name) const {
    if (name.empty())
        return GroupNameResult::Empty;
    if (IsPseudoGroup(name))
        return GroupNameResult::Reserved;
    if (FindGroupByName(name))
        return GroupNameResult::Exists;
    return GroupNameResult::Ok;
}

CUrlConfig::GroupNameResult CUrlConfig::AddGroup(const std::wstring& rawName) {
    const std::wstring name = FitField(rawName);
    // The check sees the fitted name, the same text that would be stored.
    GroupNameResult check = CheckNewGroupName(name);
    if (check != GroupNameResult::Ok)
        return check;
    long highest = 0;
    // Groups "1" and "4" lead to "5", as gaps are not filled; the first group gets "1".
    for (const auto& g : m_groups) highest = std::max(highest, ToNumber(g.id));
    m_groups.push_back({std::to_wstring(highest + 1), name});
    return GroupNameResult::Ok;
}

CUrlConfig::GroupNameResult CUrlConfig::RenameGroup(const std::wstring& current,
                                                    const std::wstring& rawName) {
    const std::wstring name = FitField(rawName);
    if (name.empty())
        return GroupNameResult::Empty;
    // This must precede the new-name check, which would find the group itself and answer Exists.
    if (name == current)
        return GroupNameResult::Unchanged;
    GroupNameResult check = CheckNewGroupName(name);
    if (check != GroupNameResult::Ok)
        return check;
    auto it = std::find_if(m_groups.begin(), m_groups.end(),
                           [&](const UrlGroupRecord& g) { return g.name == current; });
    // An unknown current name also gives Unchanged, because nothing was renamed.
    if (it == m_groups.end())
        return GroupNameResult::Unchanged;
    // Addresses refer to the id, so none of them needs an update.
    it->name = name;
    return GroupNameResult::Ok;
}

CUrlConfig::DeleteGroupResult CUrlConfig::DeleteGroup(const std::wstring& name) {
    if (name.empty() || IsPseudoGroup(name))
        return DeleteGroupResult::NotAllowed;
    const UrlGroupRecord* g = FindGroupByName(name);
    const long id = g ? ToNumber(g->id) : 0;
    // An unknown name and an id reading as 0 both stop here; otherwise the second erase would
    // remove every address filed under "0".
    if (id == 0)
        return DeleteGroupResult::Invalid;
    // Copied because g points into m_groups, whose elements move during the erase below.
    const std::wstring groupId = g->id;
    const std::wstring decimal = std::to_wstring(id);
    std::erase_if(m_groups, [&](const UrlGroupRecord& r) { return r.id == groupId; });
    std::erase_if(m_urls, [&](const UrlRecord& u) { return u.groupId == decimal; });
    return DeleteGroupResult::Deleted;
}

std::wstring UrlJoinTimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The text has a fixed 19 characters for four-digit years, so it fits with its terminator. Its
    // zero-padded parts, largest unit first, make text order the same as time order.
    wchar_t buf[32];
    std::wcsftime(buf, 32, L"%Y-%m-%d %H:%M:%S", &local);
    return buf;
}
