/*
 * Keeps settings in memory as a tree of keys and typed values, backed by one text file that
 * several processes may share. Lookups compare the file's stamp and reload the tree when it
 * differs. A change goes into the tree at once and into m_pending, from where a background thread
 * merges it into the file under a lock file. m_mutex guards this state and is released while
 * Commit works on the disk. CProfile turns section and entry names into registry keys, and its
 * company and application names must be set before sections lead to the right place.
 */
#include "platform/core/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/core/FileReplace.h"
#include "platform/core/TextUtil.h"

namespace {

// The first variable that is set and not empty wins. VELKORKM_REGISTRY is the full file path; the
// others only give the base folder.
std::string DefaultPath() {
    if (const char* p = std::getenv("VELKORKM_REGISTRY"); p && *p)
        return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        base = "/tmp";
    return base + "/VelkorKm/registry.ini";
}

// Values are stored one per line; these escapes keep line ends and separators inside values.
std::string Escape(const std::string& s) {
    // A bare "=" in a name would end it early, as the reader splits at the first one, and a
    // leading "[" could pass for a key line. "a=b" is stored as "a\eb".
    std::string o;
    for (char c : s) {
        switch (c) {
            case '\\':
                o += "\\\\";
                break;
            case '\n':
                o += "\\n";
                break;
            case '\r':
                o += "\\r";
                break;
            case '=':
                o += "\\e";
                break;
            case '[':
                o += "\\b";
                break;
            default:
                o += c;
        }
    }
    return o;
}

// Reverses Escape. A backslash before any other character yields that character, which covers the
// doubled backslash; a single one at the very end is kept.
std::string Unescape(const std::string& s) {
    std::string o;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            o += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 'e' ? '=' : n == 'b' ? '[' : n;
        } else {
            o += s[i];
        }
    }
    return o;
}

bool MakeParents(const std::string& path) {
    // Starts at 1 to skip the leading slash and leaves the last part alone: "/a/b/r.ini" makes
    // "/a" and "/a/b". Folders that exist already are fine.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

}  // namespace

// The registry and the profile are never destroyed: an engine thread still running while the program
// exits (past the bounded wait of its stop) may read options from them.
CRegistry& CRegistry::Instance() {
    static auto* r = new CRegistry;
    return *r;
}

CRegistry::CRegistry() : m_path(DefaultPath()) {
    m_tree = ReadTree(m_path);
    m_stamp = Stamp(m_path);
}

// m_stop is set under the mutex, so the writer cannot miss it between testing its condition and
// going to sleep. Joining lets it make a last attempt at new changes.
CRegistry::~CRegistry() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

// Gives the form under which keys are stored and compared: "/Software//App/" becomes
// "software\app". Only ASCII letters are lowered.
std::wstring CRegistry::Normalise(const std::wstring& key) {
    std::wstring k;
    for (wchar_t c : key) {
        if (c == L'/')
            c = L'\\';
        if (c == L'\\' && (k.empty() || k.back() == L'\\'))
            continue;
        k += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    while (!k.empty() && k.back() == L'\\') k.pop_back();
    return k;
}

void CRegistry::UseFile(const std::string& path) {
    // Called before the lock is taken, because Flush locks the same non-recursive mutex.
    Flush();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_path = path;
    m_pending.clear();  // what the old file would not take stays with it
    m_lastWriteFailed = false;
    m_tree = ReadTree(m_path);
    m_stamp = Stamp(m_path);
}

std::string CRegistry::FilePath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

int CRegistry::SavesMade() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_saves;
}

// Sums up a file's identity so that a change shows without reading it. Replacing by rename
// normally brings a new inode, which tells even when time and size are equal.
CRegistry::FileStamp CRegistry::Stamp(const std::string& path) {
    FileStamp f;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return f;
    f.exists = true;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    f.size = st.st_size;
    return f;
}

// A file that cannot be opened gives an empty tree. Lines that do not fit the format, and values
// before the first key, are skipped.
CRegistry::Tree CRegistry::ReadTree(const std::string& path) {
    Tree tree;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return tree;
    std::string line;
    std::wstring current;
    bool haveKey = false;
    while (std::getline(in, line)) {
        // Accepts files with Windows line ends; a real carriage return in a value is escaped and
        // so is not lost here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[' && line.back() == ']') {
            std::wstring name = Utf8ToWide(Unescape(line.substr(1, line.size() - 2)));
            current = Normalise(name);
            // The lookup alone creates the entry, so a key without values is kept. emplace keeps
            // the first spelling if the key appears twice.
            tree.keys[current];
            tree.names.emplace(current, name);
            haveKey = true;
            continue;
        }
        if (!haveKey)
            continue;
        size_t eq = line.find('=');
        // At least the type letter must follow the "=", so "Port=" is skipped.
        if (eq == std::string::npos || eq + 2 > line.size())
            continue;
        std::wstring name = Utf8ToWide(Unescape(line.substr(0, eq)));
        char type = line[eq + 1];
        // In "Port=d:22" the "=" is at 4, the type at 5 and the text starts at 7. A line that ends
        // after its type gives an empty text.
        std::string raw = line.substr(eq + 3 <= line.size() ? eq + 3 : line.size());
        if (type == 'd') {
            tree.keys[current].values[name] =
                static_cast<std::uint32_t>(std::strtoul(raw.c_str(), nullptr, 10));
        } else if (type == 's') {
            tree.keys[current].values[name] = Utf8ToWide(Unescape(raw));
        }
    }
    return tree;
}

std::string CRegistry::Serialise(const Tree& tree) {
    std::ostringstream out;
    out << "; VelkorKm per-user settings\n";
    for (const auto& [norm, key] : tree.keys) {
        auto n = tree.names.find(norm);
        // Writes the spelling the key was created with, or the normalised form when none is known.
        out << '[' << Escape(WideToUtf8(n != tree.names.end() ? n->second : norm)) << "]\n";
        for (const auto& [name, v] : key.values) {
            out << Escape(WideToUtf8(name)) << '=';
            if (std::holds_alternative<std::uint32_t>(v))
                out << "d:" << std::get<std::uint32_t>(v) << '\n';
            else
                out << "s:" << Escape(WideToUtf8(std::get<std::wstring>(v))) << '\n';
        }
    }
    return out.str();
}

// Each change states an outcome, so the same list can be replayed on a newer tree, in order.
// Erasing what is not there does nothing.
void CRegistry::Apply(Tree& tree, const Change& c) {
    switch (c.op) {
        case Change::Op::SetValue:
            // emplace leaves an existing spelling alone, so later writes in another case do not
            // rename the key.
            tree.names.emplace(c.key, c.display);
            tree.keys[c.key].values[c.name] = c.value;
            break;
        case Change::Op::EraseValue:
            if (auto k = tree.keys.find(c.key); k != tree.keys.end())
                k->second.values.erase(c.name);
            break;
        case Change::Op::CreateKey:
            tree.keys[c.key];
            tree.names.emplace(c.key, c.display);
            break;
        case Change::Op::EraseKey: {
            // The backslash keeps neighbours apart: erasing "a\b" takes "a\b\c" with it but not
            // "a\bc".
            const std::wstring prefix = c.key + L'\\';
            for (auto it = tree.keys.begin(); it != tree.keys.end();) {
                if (it->first == c.key || it->first.compare(0, prefix.size(), prefix) == 0) {
                    tree.names.erase(it->first);
                    it = tree.keys.erase(it);
                } else {
                    ++it;
                }
            }
            break;
        }
    }
}

// The caller must hold m_mutex. Though const, it may replace the cached tree, so iterators taken
// before the call must not be used after it.
void CRegistry::RefreshLocked() const {
    const FileStamp now = Stamp(m_path);
    if (now == m_stamp)
        return;
    // Another process replaced the file: its values, with ours not yet written on top.
    m_tree = ReadTree(m_path);
    for (const Change& c : m_pending) Apply(m_tree, c);
    m_stamp = now;
}

// The caller must hold m_mutex. The change is visible to readers at once, before it is on disk.
// The result tells whether the latest finished write went well, not whether this change was saved.
bool CRegistry::Record(Change change) {
    RefreshLocked();
    Apply(m_tree, change);
    if (m_stop)
        return false;  // the process is ending: nobody writes any more
    m_pending.push_back(std::move(change));
    // The thread starts with the first change, so a process that only reads has none. It waits for
    // m_mutex until the caller lets go.
    if (!m_writer.joinable())
        m_writer = std::thread(&CRegistry::WriterLoop, this);
    m_wake.notify_all();
    return !m_lastWriteFailed;
}

// Waits for changes, commits a copy of them without the lock, then drops the written ones from
// m_pending. It holds the lock at all other times except while waiting.
void CRegistry::WriterLoop() {
    constexpr auto kGather = std::chrono::milliseconds(20);
    std::unique_lock<std::mutex> lock(m_mutex);
    size_t failedWith = 0;  // pending changes when the last write failed: it is tried again on a new one
    for (;;) {
        // After a failure with 3 pending changes it sleeps until a 4th arrives, a Flush asks or
        // the stop comes; otherwise a full disk would keep it spinning.
        m_wake.wait(lock, [&] {
            return m_stop || m_retryWanted ||
                   (!m_pending.empty() && (!m_lastWriteFailed || m_pending.size() > failedWith));
        });
        // Nothing to write, or a stop with nothing new since the last failure. Waiters are told,
        // so that a Flush does not hang.
        if (m_pending.empty() ||
            (m_stop && m_lastWriteFailed && !m_retryWanted && m_pending.size() <= failedWith)) {
            m_retryWanted = false;
            if (m_stop)
                break;
            m_idle.notify_all();
            continue;
        }
        // Changes made together (a login writes several values) go into one write.
        if (!m_stop && !m_retryWanted)
            m_wake.wait_for(lock, kGather, [&] { return m_stop || m_retryWanted; });
        // Cleared before the commit, so a Flush arriving during it sets the flag anew and gets
        // another round.
        m_retryWanted = false;
        // Copies, because other threads may add to m_pending or read the tree while the lock is
        // released.
        const std::vector<Change> batch = m_pending;
        const std::string path = m_path;
        m_inWork = batch.size();
        lock.unlock();
        Tree written;
        FileStamp stamp;
        const bool ok = Commit(path, batch, written, stamp);
        lock.lock();
        m_inWork = 0;
        ++m_attempts;
        if (ok) {
            // Changes recorded during the commit were added behind the batch, so only the front
            // part is removed. With 3 written and 5 pending, 2 remain.
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(batch.size()));
            // The committed tree also holds what other processes wrote; the changes still waiting
            // are put back on top so that readers do not see them vanish.
            m_tree = std::move(written);
            for (const Change& c : m_pending) Apply(m_tree, c);
            m_stamp = stamp;
            m_lastWriteFailed = false;
            ++m_saves;
        } else {
            m_lastWriteFailed = true;
            failedWith = m_pending.size();
        }
        m_idle.notify_all();
        // On a stop a failed write is not repeated, which keeps the join in the destructor from
        // lasting for ever.
        if (m_stop && (!ok || m_pending.empty()))
            break;
    }
    // Lets a waiting or later Flush return instead of waiting for a thread that has gone.
    m_writerDone = true;
    m_idle.notify_all();
}

// Waits until the pending changes are written or an attempt has failed. True only when nothing is
// pending and the last write succeeded.
bool CRegistry::Flush() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_pending.empty())
        return !m_lastWriteFailed;
    if (!m_writer.joinable() || m_writerDone)
        return false;
    // One more attempt for what is pending, even after a failed one.
    const int target = m_attempts + (m_inWork ? 2 : 1);
    // A commit already running took its batch earlier and may lack the newest changes, so it does
    // not count: after 5 attempts the target is 7 while one runs, 6 when idle.
    m_retryWanted = true;
    m_wake.notify_all();
    m_idle.wait(lock,
                [&] { return m_pending.empty() || (m_attempts >= target && m_inWork == 0) || m_writerDone; });
    return m_pending.empty() && !m_lastWriteFailed;
}

// Runs without m_mutex and uses only its arguments. The lock file makes reading, merging and
// replacing one step among processes that take the same lock.
bool CRegistry::Commit(const std::string& path, const std::vector<Change>& changes, Tree& written,
                       FileStamp& stamp) {
    if (!MakeParents(path))
        return false;
    // A separate file is locked because the registry file is replaced by rename: a lock on the old
    // inode would not stop a process that opens the new one.
    const int lockFd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return false;
    // Bounded: a process that holds the lock for ever costs this write, not the program.
    bool locked = false;
    // 1000 tries with 10 ms between them give up after about 10 seconds.
    for (int i = 0; i < 1000 && !locked; ++i) {
        locked = ::flock(lockFd, LOCK_EX | LOCK_NB) == 0;
        if (!locked) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    bool ok = false;
    if (locked) {
        written = ReadTree(path);  // what the other processes wrote meanwhile stays
        for (const Change& c : changes) Apply(written, c);
        ok = ReplaceFileContents(path, Serialise(written));
        // Taken while the lock is held, so it describes this write. A later one could belong to
        // another process's file, whose contents would then not be reloaded.
        stamp = Stamp(path);
        ::flock(lockFd, LOCK_UN);
    }
    ::close(lockFd);
    return ok;
}

bool CRegistry::KeyExists(const std::wstring& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    RefreshLocked();
    std::wstring k = Normalise(key);
    if (m_tree.keys.count(k))
        return true;
    // A key exists when any key lies below it.
    std::wstring prefix = k + L'\\';
    // Keys are sorted, so those below k follow its prefix directly and looking at the first one is
    // enough.
    auto it = m_tree.keys.lower_bound(prefix);
    return it != m_tree.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

bool CRegistry::CreateKey(const std::wstring& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    RefreshLocked();
    std::wstring k = Normalise(key);
    // An existing key needs no write. One that exists only through its subkeys is not in the map
    // and is still recorded.
    if (m_tree.keys.count(k))
        return true;
    return Record({Change::Op::CreateKey, k, key, L"", std::wstring()});
}

// Removes the key with all keys below it. False when there was nothing to remove, in which case no
// write is queued.
bool CRegistry::DeleteKey(const std::wstring& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    RefreshLocked();
    std::wstring k = Normalise(key);
    std::wstring prefix = k + L'\\';
    const bool any = std::any_of(m_tree.keys.begin(), m_tree.keys.end(), [&](const auto& entry) {
        return entry.first == k || entry.first.compare(0, prefix.size(), prefix) == 0;
    });
    if (!any)
        return false;
    return Record({Change::Op::EraseKey, k, key, L"", std::wstring()});
}

std::optional<std::wstring> CRegistry::GetString(const std::wstring& key, const std::wstring& name) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    RefreshLocked();
    auto k = m_tree.keys.find(Normalise(key));
    if (k == m_tree.keys.end())
        return std::nullopt;
    auto v = k->second.values.find(name);
    if (v == k->second.values.end())
        return std::nullopt;
    if (std::holds_alternative<std::wstring>(v->second))
        return std::get<std::wstring>(v->second);
    // A number is given as decimal text, so callers may read either type as a string.
    return std::to_wstring(std::get<std::uint32_t>(v->second));
}

// A text value gives no result here; CProfile::GetInt does the conversion itself.
std::optional<std::uint32_t> CRegistry::GetDword(const std::wstring& key, const std::wstring& name) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    RefreshLocked();
    auto k = m_tree.keys.find(Normalise(key));
    if (k == m_tree.keys.end())
        return std::nullopt;
    auto v = k->second.values.find(name);
    if (v == k->second.values.end() || !std::holds_alternative<std::uint32_t>(v->second))
        return std::nullopt;
    return std::get<std::uint32_t>(v->second);
}

// Creates the key when needed and replaces a value of either type. Record does the refresh.
bool CRegistry::SetString(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Record({Change::Op::SetValue, Normalise(key), key, name, value});
}

bool CRegistry::SetDword(const std::wstring& key, const std::wstring& name, std::uint32_t value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return Record({Change::Op::SetValue, Normalise(key), key, name, value});
}

// The key stays even when its last value goes. False when the key or the value is missing.
bool CRegistry::DeleteValue(const std::wstring& key, const std::wstring& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    RefreshLocked();
    const std::wstring k = Normalise(key);
    auto it = m_tree.keys.find(k);
    if (it == m_tree.keys.end() || it->second.values.count(name) == 0)
        return false;
    return Record({Change::Op::EraseValue, k, key, name, std::wstring()});
}

std::vector<std::wstring> CRegistry::ValueNames(const std::wstring& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    RefreshLocked();
    std::vector<std::wstring> out;
    auto k = m_tree.keys.find(Normalise(key));
    if (k != m_tree.keys.end())
        for (const auto& [n, v] : k->second.values) out.push_back(n);
    return out;
}

std::vector<std::wstring> CRegistry::SubKeys(const std::wstring& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    RefreshLocked();
    std::vector<std::wstring> out;
    std::wstring prefix = Normalise(key) + L'\\';
    for (auto it = m_tree.keys.lower_bound(prefix); it != m_tree.keys.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        // For "a\b\c" below "a" the rest is "b\c" and the child "b", so a child is found even
        // without an entry of its own.
        std::wstring rest = it->first.substr(prefix.size());
        std::wstring child = rest.substr(0, rest.find(L'\\'));
        // The stored spelling is the full path as first given; its last part is shown in place of
        // the lowered name.
        auto nm = m_tree.names.find(prefix + child);
        std::wstring shown = child;
        if (nm != m_tree.names.end())
            shown = nm->second.substr(nm->second.rfind(L'\\') + 1);
        if (out.empty() || Normalise(out.back()) != child)
            out.push_back(shown);
    }
    return out;
}

CProfile& CProfile::Instance() {
    static auto* p = new CProfile;
    return *p;
}

void CProfile::SetRegistryKey(const std::wstring& company) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_company = company;
}

void CProfile::SetAppName(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_app = name;
}

// Company "C", application "App" and section "S" give "Software\C\App\S". The profile's mutex is
// released on return, so it is not held while the registry takes its own.
std::wstring CProfile::SectionKey(const std::wstring& section) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return L"Software\\" + m_company + L"\\" + m_app + L"\\" + section;
}

std::wstring CProfile::GetString(const std::wstring& section, const std::wstring& entry,
                                 const std::wstring& def) const {
    auto v = CRegistry::Instance().GetString(SectionKey(section), entry);
    return v ? *v : def;
}

int CProfile::GetInt(const std::wstring& section, const std::wstring& entry, int def) const {
    auto& reg = CRegistry::Instance();
    std::wstring key = SectionKey(section);
    // The cast undoes the one in WriteInt: -1 is stored as 4294967295 and read back as -1.
    if (auto d = reg.GetDword(key, entry))
        return static_cast<int>(*d);
    // "22 px" gives 22; text without a leading number, or one too large for int, makes stoi throw
    // and gives def.
    if (auto s = reg.GetString(key, entry)) {
        // A text value reads as its leading decimal number, as the class library does.
        try {
            return std::stoi(*s);
        } catch (...) {
            return def;
        }
    }
    return def;
}

// The value can be read back at once, but reaches the disk later; CRegistry::Flush waits for that.
bool CProfile::WriteString(const std::wstring& section, const std::wstring& entry,
                           const std::wstring& value) {
    return CRegistry::Instance().SetString(SectionKey(section), entry, value);
}

bool CProfile::WriteInt(const std::wstring& section, const std::wstring& entry, int value) {
    return CRegistry::Instance().SetDword(SectionKey(section), entry, static_cast<std::uint32_t>(value));
}

// GetString answers for numbers as well, so values of both types are found.
bool CProfile::HasValue(const std::wstring& section, const std::wstring& entry) const {
    return CRegistry::Instance().GetString(SectionKey(section), entry).has_value();
}
