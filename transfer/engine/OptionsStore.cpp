/*
 * Keeps the numbered settings in memory and backs them with either an XML document or the
 * registry. The first locked access looks for the XML file and fixes the mode until a reset: XML
 * mode fills the cache from the document at once, registry mode fetches values on demand. A change
 * goes into the cache and then to the active store under one lock. Stored numbers are kept raw and
 * brought into range when they are read as numbers. Messages raised while the lock is held wait in
 * flags until it is released.
 */
#include "transfer/engine/OptionsStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <sstream>

#include "platform/core/FileReplace.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "transfer/engine/SpeedLimit.h"

const wchar_t* const OptionsStore::kUserKey = L"Software\\VelkorKm";
const wchar_t* const OptionsStore::kMachineKey = L"HKEY_LOCAL_MACHINE\\Software\\VelkorKm";

namespace {

// An option's index is its number minus one, so option 2 is "Pasv" at index 1. The text is the key
// in both stores: renaming or moving an entry cuts it off from values already saved. A name left
// out would leave a null pointer in the last slot, which the name comparison in InitLocked cannot
// take.
const wchar_t* const kOptionNames[OptionsStore::kOptionCount] = {
    L"Logontype",
    L"Pasv",
    L"FWHost",
    L"FWPort",
    L"FWUser",
    L"FWPass",
    L"Timeout Length",
    L"Use Keep Alive",
    L"Interval Low",
    L"Interval High",
    L"Num Retries",
    L"Retry Delay",
    L"Last Server Host",
    L"Last Server Port",
    L"Last Server User",
    L"Last Server Pass",
    L"Proxy Type",
    L"Proxy Host",
    L"Proxy Port",
    L"Proxy User",
    L"Proxy Pass",
    L"Proxy Use Logon",
    L"Last Server Path",
    L"Last Server Firewall Bypass",
    L"Language",
    L"Default Folder Type",
    L"Default Folder",
    L"Transfer Mode",
    L"ASCII files",
    L"No view labels",
    L"No toolbar",
    L"No Quickconnbar",
    L"No Statusbar",
    L"No Messagelog",
    L"No Treeview",
    L"No Queue",
    L"Remember View settings",
    L"Local List View Style",
    L"Hide Local Columns",
    L"Remote List View Style",
    L"Hide Remote Columns",
    L"Sitemanager on startup",
    L"Use GSS",
    L"GSS enabled servers",
    L"Last Server dont save pass",
    L"Remember Window Size",
    L"Last Window Size",
    L"Debug Trace",
    L"Debug Show Listing",
    L"Debug Log To File",
    L"Debug Log File",
    L"Limit Port Range",
    L"Port Range Low",
    L"Port Range High",
    L"Remember Local View",
    L"Remember Remote View",
    L"Last Splitter Pos",
    L"Use directory cache",
    L"Max Dir Cache Time",
    L"Last Server Type",
    L"Minimize to Tray",
    L"Show Remote Treeview",
    L"Remember Local column widths",
    L"Remember Remote column widths",
    L"Local column widths",
    L"Remote column widths",
    L"Local Filesize format",
    L"Remote Filesize format",
    L"Last server name",
    L"Preserve DL file time",
    L"Run in Secure Mode",
    L"Default View Edit Prog",
    L"Custom View Edit Progs",
    L"Always Show Hidden Files",
    L"Primary TransferMax Size",
    L"Enable debug menu",
    L"Transfer Api Count",
    L"Use Registry",
    L"Use multiple connections",
    L"Use Ident server",
    L"Ident when connecting only",
    L"Ident reply same IP",
    L"Ident OS",
    L"Ident UserID",
    L"File exists Action",
    L"SpeedLimit Download Type",
    L"SpeedLimit Upload Type",
    L"SpeedLimit Download Value",
    L"SpeedLimit Upload Value",
    L"SpeedLimit Download Rules",
    L"SpeedLimit Upload Rules",
    L"SiteManager Folders First",
    L"No Expand SiteManager Folders",
    L"Show Local Statusbar",
    L"Show Remote Statusbar",
    L"Local column sort direction",
    L"Remote column sort direction",
    L"SSH Use Compression",
    L"SSH Force Protocol",
    L"Transfer IP",
    L"Local doubleclick action",
    L"Remote doubleclick action",
    L"Local treeview location",
    L"Remote treeview location",
    L"Last Server transfer mode",
    L"Use custom messaglog font",
    L"Messagelog font name",
    L"Messagelog font size",
    L"Max Listing MiB",
    L"Max Listing Lines",
};

const wchar_t kAsciiFilesDefault[] =
    L"ASP;BAT;C;CFM;CGI;CONF;CPP;CSS;DHTML;DIZ;H;HPP;HTM;HTML;INC;JS;MAK;NFO;PAS;PATCH;PHP;PHTML;PINERC;PL;"
    L"QMAIL;SH;SHTML;SQL;TCL;TPL;TXT;VBS;";
const wchar_t kCorruptFileText[] =
    L"错误，无法解析 'VelkorKmFtp.xml'，该文件可能已经损坏。\n目前的设置将保存在注册表中。";
const wchar_t kNotSavedText[] =
    L"错误，无法保存 'VelkorKmFtp.xml'，请确定该文件和它所在的文件夹可写。\n目前的设置只在本次运行中有效。";
constexpr std::time_t kRegistryCacheLife = 120;
constexpr size_t kTextValueMax = 1000;  // 2000-byte buffer of UTF-16
constexpr size_t kNumberTextMax = 100;

// One option's value in the form in which it was last stored or read. The getters convert when the
// other form is asked for, so a number may sit here as text.
struct CacheEntry {
    bool cached = false;
    std::time_t time = 0;
    int kind = 0;  // 0 text, 1 number
    std::wstring text;
    int number = 0;
};

// The mutex guards all the other fields. The helpers below take no lock themselves and expect the
// caller to hold it, as a Locked object does.
struct Store {
    std::mutex mutex;
    bool initialised = false;
    bool xmlMode = false;
    std::string filePath;
    pugi::xml_document doc;
    CacheEntry cache[OptionsStore::kOptionCount];
    OptionsStore::MessageBoxHandler messageBox;
    std::function<std::time_t()> clock;
    std::wstring gssDefault = L"velkorkm.com;";
    bool corruptPending = false;     // message box 5142 waits until the lock is released
    bool saveFailedPending = false;  // the same for the message of a failed save
    bool saveFailureShown = false;
};

// Never destroyed: engine threads read options, and one that outlives the bounded wait of its stop
// may do so while the program exits. Every change is saved when it is made, so nothing waits for exit.
Store& S() {
    static auto* s = new Store;
    return *s;
}

// Call with the lock held, as the clock can be replaced at run time. A replacement clock runs
// under that lock too, so it must not call an OptionsStore method that locks: the mutex is not
// recursive.
std::time_t Now() {
    return S().clock ? S().clock() : std::time(nullptr);
}

// Decimal value of a text the way the original's text-to-int did it: leading blanks, a sign, digits.
int DecimalValue(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
        neg = text[i++] == L'-';
    // Wider than int so that a value can pass INT_MAX before it is clamped below. "-12abc" gives
    // -12, and a text without leading digits gives 0.
    long long v = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        v = v * 10 + (text[i] - L'0');
        // Stopping here keeps a long row of digits from overflowing v. INT_MAX + 1 itself must
        // still pass, because negated it is INT_MIN. "99999999999" stops at 9999999999 and is
        // clamped to INT_MAX.
        if (v > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (neg)
        v = -v;
    if (v > INT_MAX)
        v = INT_MAX;
    if (v < INT_MIN)
        v = INT_MIN;
    return static_cast<int>(v);
}

// Numbers start at 1. The public methods test this before they index an array with option - 1.
bool Valid(int option) {
    return option >= 1 && option <= OptionsStore::kOptionCount;
}

// Turns a raw value into the one a caller gets. When nothing is stored, has is false and v is 0;
// cases that do not test has rely on 0 being out of range or being the default itself. A value out
// of range is replaced by the default, not moved to the nearest bound: for option 7 both 0 and
// 1000 give 30.
int ApplyRange(int option, bool has, int v) {
    auto outside = [&](int lo, int hi) { return v < lo || v > hi; };
    switch (option) {
        case 2:
        case 8:
        case 58:
        case 79:
        case 94:
        case 95:
            // Only a missing value becomes 1; a stored 0 stays 0.
            return has ? v : 1;
        case 7:
            return outside(30, 999) ? 30 : v;
        case 9:
            return outside(15, 500) ? 15 : v;
        case 10:
            // Same range as option 9 but another fallback: 10 gives 15 there and 30 here.
            return outside(15, 500) ? 30 : v;
        case 11:
        case 12:
            return (!has || outside(0, 999)) ? 5 : v;
        case 26:
            return v == 1 ? 1 : 0;
        case 41:
            return has ? v : 32;
        case 53:
            return outside(1, 65535) ? 1 : v;
        case 54:
            // The upper end of the pair falls back to the largest port, while option 53 falls back
            // to 1, so two missing values span the whole range.
            return outside(1, 65535) ? 65535 : v;
        case 59:
            return v < 1 ? 1800 : v;
        case 67:
            return (!has || outside(0, 3)) ? 0 : v;
        case 68:
            return (!has || outside(0, 3)) ? 1 : v;
        case 75:
            return (!has || outside(0, 999999)) ? 1024 : v;
        case 77:
            return (!has || outside(1, 10)) ? 2 : v;
        case 78:
            // The fallback lies outside the accepted 0 to 2, so a caller can tell "no valid choice
            // stored" from each real choice.
            return (!has || outside(0, 2)) ? -1 : v;
        case 85:
            return outside(0, 5) ? 0 : v;
        case 88:
        case 89:
            return (!has || v < 1) ? 10 : v;
        case 103:
        case 104:
            return outside(0, 1) ? 0 : v;
        case 105:
            if (!has)
                return 0;
            return outside(0, 2) ? 0 : v;
        case 28:
        case 61:
        case 98:
        case 99:
        case 101:
        case 102:
            return outside(0, 2) ? 0 : v;
        case 108:
            // 0 is not an accepted value, so it tells the caller that no usable number is stored.
            return (!has || outside(1, 72)) ? 0 : v;
        case OptionsStore::kMaxListingMiB:
            // The limit cannot be switched off with 0 or an oversized number: both give 256. The
            // highest accepted value is 1048576.
            return (!has || outside(1, 1 << 20)) ? 256 : v;
        case OptionsStore::kMaxListingLines:
            return (!has || v < 1) ? 5000000 : v;
        default:
            return has ? v : 0;
    }
}

// Empty text counts as not set, so storing an empty text in option 29 or 44 brings its default
// back on the next read. Needs the lock because of gssDefault.
std::wstring DefaultText(int option) {
    if (option == 29)
        return kAsciiFilesDefault;
    if (option == 44)
        return S().gssDefault;
    return L"";
}

// A registry value as a number: a DWORD unchanged, any other value as decimal text.
std::optional<int> RegistryNumber(const std::wstring& key, const wchar_t* name) {
    CRegistry& reg = CRegistry::Instance();
    // The cast is the reverse of the one in Persist: -1 is written as 0xFFFFFFFF and comes back as
    // -1.
    if (auto d = reg.GetDword(key, name))
        return static_cast<int>(*d);
    if (auto s = reg.GetString(key, name))
        return DecimalValue(s->substr(0, kNumberTextMax));
    // Keeps "nothing stored" apart from a stored 0, which ApplyRange treats differently for
    // several options.
    return std::nullopt;
}

// Tries the two value types in the opposite order to RegistryNumber, so an option saved in one
// form can still be read in the other. Text is cut after 1000 characters.
std::optional<std::wstring> RegistryText(const std::wstring& key, const wchar_t* name) {
    CRegistry& reg = CRegistry::Instance();
    if (auto s = reg.GetString(key, name))
        return s->substr(0, kTextValueMax);
    if (auto d = reg.GetDword(key, name))
        return std::to_wstring(static_cast<int>(*d));
    return std::nullopt;
}

// May add the Settings element, but only to the document in memory; the file changes with the next
// save. The root element must exist, which InitLocked makes sure of before it turns XML mode on.
pugi::xml_node SettingsNode() {
    pugi::xml_node root = S().doc.child("VelkorKmFtp");
    pugi::xml_node settings = root.child("Settings");
    if (!settings)
        settings = root.append_child("Settings");
    return settings;
}

// Writes the document over the file (ReplaceFileContents: a crash never leaves half a file); a
// failure is reported once, until a save succeeds again.
void SaveDocument() {
    std::ostringstream text;
    S().doc.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
    if (ReplaceFileContents(S().filePath, text.str())) {
        S().saveFailureShown = false;
        return;
    }
    // Only a flag is set here because the caller holds the lock; the destructor of Locked shows
    // the message.
    if (!S().saveFailureShown)
        S().saveFailedPending = true;
    S().saveFailureShown = true;
}

void InitLocked() {
    Store& s = S();
    if (s.initialised)
        return;
    // Set before the file is examined, so that each early return below is final: a file that
    // appears later is not noticed until ResetForTests.
    s.initialised = true;
    for (auto& e : s.cache) e = CacheEntry{};
    s.xmlMode = false;
    s.doc.reset();
    s.filePath = WideToUtf8(GetProgramFolder()) + "VelkorKmFtp.xml";

    struct stat st;
    // No file, or a folder of that name, leaves registry mode on without any message.
    if (stat(s.filePath.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return;
    // An empty file selects XML mode with a new root element. The parser would reject it for
    // having no element, and it would be reported as damaged.
    if (st.st_size == 0) {
        s.doc.append_child("VelkorKmFtp");
        s.xmlMode = true;
        return;
    }
    pugi::xml_parse_result r = s.doc.load_file(s.filePath.c_str(), pugi::parse_default, pugi::encoding_utf8);
    // The expected root must also be the first element of the document. On failure the partly read
    // content is dropped and the registry is used; the file itself is left as it is.
    if (!r || !s.doc.child("VelkorKmFtp") || s.doc.document_element() != s.doc.child("VelkorKmFtp")) {
        s.doc.reset();
        s.corruptPending = true;
        return;
    }
    const std::time_t now = Now();
    for (pugi::xml_node item : SettingsNode().children("Item")) {
        const std::wstring name = Utf8ToWide(item.attribute("name").value());
        // An item whose name matches no option is skipped here but stays in the document, so the
        // next save writes it back.
        for (int i = 0; i < OptionsStore::kOptionCount; ++i) {
            if (name != kOptionNames[i])
                continue;
            CacheEntry& e = s.cache[i];
            // Of two items with the same name the first counts. Persist also finds the first one,
            // so reading and writing agree.
            if (e.cached)
                break;
            e.cached = true;
            e.time = now;
            const std::wstring value = Utf8ToWide(item.text().get());
            // Any other type, or none, is taken as text; GetOptionNumber can still read such a
            // value as a number.
            if (std::string(item.attribute("type").value()) == "numeric") {
                e.kind = 1;
                e.number = DecimalValue(value);
            } else {
                e.kind = 0;
                e.text = value;
            }
            break;
        }
    }
    s.xmlMode = true;
}

// In XML mode an entry does not expire, since the setters change cache and document together. In
// registry mode it answers while its age is below the limit: at 119 seconds yes, at 120 no.
bool CacheAnswers(const CacheEntry& e) {
    return e.cached && (S().xmlMode || Now() - e.time < kRegistryCacheLife);
}

// Writes one value to the active store; the setters have put it into the cache already. The option
// must be valid, as it is used as an index without a test.
void Persist(int option, bool numeric, const std::wstring& text, int number) {
    Store& s = S();
    const wchar_t* name = kOptionNames[option - 1];
    if (s.xmlMode) {
        pugi::xml_node settings = SettingsNode();
        const std::string uname = WideToUtf8(name);
        pugi::xml_node item = settings.find_child_by_attribute("Item", "name", uname.c_str());
        if (!item) {
            item = settings.append_child("Item");
            item.append_attribute("name") = uname.c_str();
            item.append_attribute("type");
        }
        // An item from the file may lack the attribute, and pugixml ignores an assignment to one
        // that does not exist.
        if (!item.attribute("type"))
            item.append_attribute("type");
        item.attribute("type") = numeric ? "numeric" : "string";
        // Both conversions make temporary strings. They live until the end of this statement, by
        // which time pugixml has copied the characters.
        item.text() = numeric ? std::to_string(number).c_str() : WideToUtf8(text).c_str();
        SaveDocument();
        return;
    }
    CRegistry& reg = CRegistry::Instance();
    reg.CreateKey(OptionsStore::kUserKey);
    if (numeric)
        reg.SetDword(OptionsStore::kUserKey, name, static_cast<std::uint32_t>(number));
    else
        reg.SetString(OptionsStore::kUserKey, name, text);
}

// Holds the store's lock, initialised; a message box raised meanwhile is shown after the lock is
// released, so a handler that reads options does not deadlock.
class Locked {
  public:
    Locked() : m_lock(S().mutex) { InitLocked(); }
    ~Locked() {
        // Flags and handler are copied while the lock is still held, since another thread may
        // change them once it is released. Clearing the flags makes each raised message appear
        // once.
        const bool corrupt = S().corruptPending, saveFailed = S().saveFailedPending;
        S().corruptPending = S().saveFailedPending = false;
        OptionsStore::MessageBoxHandler handler = S().messageBox;
        m_lock.unlock();
        if (corrupt)
            Show(handler, OptionsStore::kIdsCorruptOptionsFile, kCorruptFileText);
        if (saveFailed)
            Show(handler, OptionsStore::kIdsOptionsFileNotSaved, kNotSavedText);
    }

  private:
    static void Show(const OptionsStore::MessageBoxHandler& handler, UINT id, const wchar_t* text) {
        if (handler)
            handler(id, text);
        else
            std::fprintf(stderr, "%s\n", WideToUtf8(text).c_str());
    }
    std::unique_lock<std::mutex> m_lock;
};

}  // namespace

// The constructor of Locked does the work, and its destructor reports a damaged file, so calling
// this early brings that message at start-up.
void OptionsStore::Init() {
    Locked lock;
}

bool OptionsStore::UsesXmlFile() {
    Locked lock;
    return S().xmlMode;
}

const wchar_t* OptionsStore::OptionName(int option) {
    return Valid(option) ? kOptionNames[option - 1] : nullptr;
}

int OptionsStore::GetOptionNumber(int option) {
    if (!Valid(option))
        return 0;
    Locked lock;
    CacheEntry& e = S().cache[option - 1];
    // The cached number may be raw, from the file or a setter, so it passes through ApplyRange
    // here. A result cached from the registry was ranged before, and ranging it again does not
    // change it.
    if (CacheAnswers(e)) {
        // A cached text (an XML "string" item, or a text stored last) reads as its decimal value.
        return ApplyRange(option, true, e.kind == 1 ? e.number : DecimalValue(e.text));
    }
    const wchar_t* name = kOptionNames[option - 1];
    // Also reached in XML mode for an option the file does not hold. The machine-wide key is asked
    // only when the user's key has no value; a user value out of range gets the default instead.
    std::optional<int> v = RegistryNumber(kUserKey, name);
    if (!v)
        v = RegistryNumber(kMachineKey, name);
    const int result = ApplyRange(option, v.has_value(), v.value_or(0));
    if (!e.cached) {
        e = CacheEntry{true, Now(), 1, L"", result};
    }
    return result;
}

std::wstring OptionsStore::GetOptionString(int option) {
    if (!Valid(option))
        return L"";
    Locked lock;
    CacheEntry& e = S().cache[option - 1];
    if (CacheAnswers(e)) {
        // A number is returned as stored, without ApplyRange, so the text of an option can differ
        // from what GetOptionNumber gives.
        std::wstring t = e.kind == 0 ? e.text : std::to_wstring(e.number);
        return t.empty() ? DefaultText(option) : t;
    }
    const wchar_t* name = kOptionNames[option - 1];
    std::optional<std::wstring> user = RegistryText(kUserKey, name);
    std::wstring result = user.value_or(L"");
    // For option 71 a user value that reads as 0 does not hide the machine-wide one: user "0" and
    // machine "1" give "1". For other options the user's value wins, even when it is empty.
    if (!user || (option == 71 && DecimalValue(*user) == 0)) {
        if (auto machine = RegistryText(kMachineKey, name))
            result = *machine;
    }
    if (result.empty())
        result = DefaultText(option);
    if (!e.cached) {
        e = CacheEntry{true, Now(), 0, result, 0};
    }
    return result;
}

// The value is not checked against its range. Setting option 7 to 5 stores 5; GetOptionNumber then
// answers 30 and GetOptionString "5".
void OptionsStore::SetOptionNumber(int option, int value) {
    if (!Valid(option))
        return;
    Locked lock;
    S().cache[option - 1] = CacheEntry{true, Now(), 1, L"", value};
    Persist(option, true, L"", value);
}

void OptionsStore::SetOptionString(int option, const std::wstring& value) {
    if (!Valid(option))
        return;
    Locked lock;
    S().cache[option - 1] = CacheEntry{true, Now(), 0, value, 0};
    Persist(option, false, value, 0);
}

// Index 0 is download and 1 is upload. The option setters do not touch these parsed lists, so a
// change of option 90 or 91 needs this call to reach them.
bool OptionsStore::LoadSpeedLimitRules() {
    const std::wstring down = GetOptionString(90);
    const std::wstring up = GetOptionString(91);
    SpeedLimitRules(0) = ParseSpeedLimitRules(down);
    SpeedLimitRules(1) = ParseSpeedLimitRules(up);
    return true;
}

void OptionsStore::FreeSpeedLimitRules() {
    SpeedLimitRules(0).clear();
    SpeedLimitRules(1).clear();
}

void OptionsStore::SetMessageBoxHandler(MessageBoxHandler handler) {
    // A plain lock rather than Locked, so that installing the handler does not start the
    // initialisation. The handler can thus be in place before a damaged file is reported.
    std::lock_guard lock(S().mutex);
    S().messageBox = std::move(handler);
}

void OptionsStore::SetGssServersDefault(const std::wstring& domains) {
    std::lock_guard lock(S().mutex);
    // Call this before option 44 is first read: an answer already cached from the registry path
    // holds the old default as its text.
    S().gssDefault = domains;
}

void OptionsStore::SetClock(std::function<std::time_t()> clock) {
    std::lock_guard lock(S().mutex);
    // Entries cached earlier keep the times of the previous clock, and their age is then measured
    // with the new one.
    S().clock = std::move(clock);
}

// Leaves the file, the registry, the message handler, the clock and the default of option 44 as
// they are.
void OptionsStore::ResetForTests() {
    std::lock_guard lock(S().mutex);
    S().initialised = false;
    S().xmlMode = false;
    S().doc.reset();
    S().saveFailureShown = false;
    for (auto& e : S().cache) e = CacheEntry{};
}
