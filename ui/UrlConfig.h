// The site-navigation records: groups of web addresses kept in "ResourceConfig_Net/UserUrlConfig.ini"
// (narrow text in the system code page, CR LF lines):
//   [GROUPURL]  GroupUrl=<group id>|<group name>|
//   [USERURL]   UserUrl=<id>|<group id>|<join time>|<title>|<address>|
// The file has no escapes, so every text stored is made to fit it first (see FitField). Pure logic:
// the pane shows the records and the messages; this class decides.
#pragma once
#include <optional>
#include <string>
#include <vector>

struct UrlRecord {
    std::wstring id;        // decimal, unique
    std::wstring groupId;   // "0": no group ("未分类网址")
    std::wstring joinTime;  // "%Y-%m-%d %H:%M:%S"
    std::wstring title;
    std::wstring address;  // no trailing "/"
};

struct UrlGroupRecord {
    std::wstring id;  // decimal, from 1
    std::wstring name;
};

// The two groups that are not stored.
constexpr const wchar_t* URL_GROUP_ALL = L"全部网址";
constexpr const wchar_t* URL_GROUP_NONE = L"未分类网址";

class CUrlConfig {
  public:
    enum class AddResult { Added, ExistsInGroup, Exists };
    enum class ModifyResult { Modified, Exists, NotFound };
    enum class GroupNameResult { Ok, Empty, Reserved, Exists, Unchanged };
    enum class PasteResult { Pasted, NothingCut, NoTargetGroup, SameGroup, Gone };
    enum class DeleteGroupResult { Deleted, NotAllowed, Invalid };

    // Reads the file (a missing file gives no entries); replaces what was held.
    void Load(const std::wstring& path);
    // Writes the whole file through a temporary file and a rename, so a failed write leaves the old
    // file as it was. False when it could not be written.
    bool Save(const std::wstring& path) const;

    const std::vector<UrlGroupRecord>& Groups() const { return m_groups; }
    const std::vector<UrlRecord>& Urls() const { return m_urls; }
    int HighestUrlId() const;  // the largest address id read as a number, 0 when none

    // A text as the file can hold it: "|" becomes "｜", CR and LF become blanks.
    static std::wstring FitField(const std::wstring& text);
    // Whether the name is one of the two pseudo groups.
    static bool IsPseudoGroup(const std::wstring& name);

    // The group id that a current group name (the group box's text) files addresses under: "0" for an
    // empty name and the pseudo groups, the named group's id otherwise; nothing when no group has it.
    std::optional<std::wstring> TargetGroupId(const std::wstring& currentGroupName) const;
    const UrlGroupRecord* FindGroupById(const std::wstring& id) const;
    const UrlGroupRecord* FindGroupByName(const std::wstring& name) const;
    const UrlRecord* FindUrl(const std::wstring& id) const;
    // The addresses the list shows for a current group name, in file order.
    std::vector<UrlRecord> UrlsOfGroup(const std::wstring& currentGroupName) const;

    // Adds the record unless its address is held already (ExistsInGroup names the group in group).
    AddResult AddUrl(const UrlRecord& record, std::wstring* group = nullptr);
    // New title and address for the record with id; refused when another record holds the address.
    ModifyResult ModifyUrl(const std::wstring& id, const std::wstring& title, const std::wstring& address);
    bool DeleteUrl(const std::wstring& id);  // the first record with the id
    // Moves the record with cutId (last seen in cutGroupId) into the group of currentGroupName.
    PasteResult PasteUrl(const std::wstring& cutId, const std::wstring& cutGroupId,
                         const std::wstring& currentGroupName, std::wstring* targetGroupId = nullptr);

    // The checks of a new group name (trimmed already).
    GroupNameResult CheckNewGroupName(const std::wstring& name) const;
    GroupNameResult AddGroup(const std::wstring& name);  // id = largest group id + 1
    // Renames the group named current; the new name gets the checks a new group gets.
    GroupNameResult RenameGroup(const std::wstring& current, const std::wstring& name);
    // Removes the group named name and every address filed under it.
    DeleteGroupResult DeleteGroup(const std::wstring& name);

  private:
    std::vector<UrlGroupRecord> m_groups;
    std::vector<UrlRecord> m_urls;
};

// The local time as the join time of a new address.
std::wstring UrlJoinTimeNow();
