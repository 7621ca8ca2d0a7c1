#include "platform/core/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/core/TextUtil.h"

namespace {

std::string DefaultPath() {
    if (const char* p = std::getenv("VELKORKM_REGISTRY"); p && *p) return p;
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
    std::string o;
    for (char c : s) {
        switch (c) {
            case '\\': o += "\\\\"; break;
            case '\n': o += "\\n"; break;
            case '\r': o += "\\r"; break;
            case '=': o += "\\e"; break;
            case '[': o += "\\b"; break;
            default: o += c;
        }
    }
    return o;
}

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
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

CRegistry& CRegistry::Instance() {
    static CRegistry r;
    return r;
}

CRegistry::CRegistry() : m_path(DefaultPath()) { LoadLocked(); }

std::wstring CRegistry::Normalise(const std::wstring& key) {
    std::wstring k;
    for (wchar_t c : key) {
        if (c == L'/') c = L'\\';
        if (c == L'\\' && (k.empty() || k.back() == L'\\')) continue;
        k += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    while (!k.empty() && k.back() == L'\\') k.pop_back();
    return k;
}

void CRegistry::UseFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_path = path;
    LoadLocked();
}

std::string CRegistry::FilePath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

void CRegistry::LoadLocked() {
    m_keys.clear();
    m_names.clear();
    std::ifstream in(m_path, std::ios::binary);
    if (!in) return;
    std::string line;
    std::wstring current;
    bool haveKey = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[' && line.back() == ']') {
            std::wstring name = Utf8ToWide(Unescape(line.substr(1, line.size() - 2)));
            current = Normalise(name);
            m_keys[current];
            m_names.emplace(current, name);
            haveKey = true;
            continue;
        }
        if (!haveKey) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq + 2 > line.size()) continue;
        std::wstring name = Utf8ToWide(Unescape(line.substr(0, eq)));
        char type = line[eq + 1];
        std::string raw = line.substr(eq + 3 <= line.size() ? eq + 3 : line.size());
        if (type == 'd') {
            m_keys[current].values[name] = static_cast<std::uint32_t>(std::strtoul(raw.c_str(), nullptr, 10));
        } else if (type == 's') {
            m_keys[current].values[name] = Utf8ToWide(Unescape(raw));
        }
    }
}

bool CRegistry::SaveLocked() const {
    if (!MakeParents(m_path)) return false;
    std::ostringstream out;
    out << "; VelkorKm per-user settings\n";
    for (const auto& [norm, key] : m_keys) {
        auto n = m_names.find(norm);
        out << '[' << Escape(WideToUtf8(n != m_names.end() ? n->second : norm)) << "]\n";
        for (const auto& [name, v] : key.values) {
            out << Escape(WideToUtf8(name)) << '=';
            if (std::holds_alternative<std::uint32_t>(v))
                out << "d:" << std::get<std::uint32_t>(v) << '\n';
            else
                out << "s:" << Escape(WideToUtf8(std::get<std::wstring>(v))) << '\n';
        }
    }
    std::string data = out.str();
    std::string tmp = m_path + ".tmp" + std::to_string(getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), m_path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool CRegistry::KeyExists(const std::wstring& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::wstring k = Normalise(key);
    if (m_keys.count(k)) return true;
    // A key exists when any key lies below it.
    std::wstring prefix = k + L'\\';
    auto it = m_keys.lower_bound(prefix);
    return it != m_keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

bool CRegistry::CreateKey(const std::wstring& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::wstring k = Normalise(key);
    if (m_keys.count(k)) return true;
    m_keys[k];
    m_names.emplace(k, key);
    return SaveLocked();
}

bool CRegistry::DeleteKey(const std::wstring& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::wstring k = Normalise(key);
    std::wstring prefix = k + L'\\';
    bool any = false;
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (it->first == k || it->first.compare(0, prefix.size(), prefix) == 0) {
            m_names.erase(it->first);
            it = m_keys.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any ? SaveLocked() : false;
}

std::optional<std::wstring> CRegistry::GetString(const std::wstring& key, const std::wstring& name) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto k = m_keys.find(Normalise(key));
    if (k == m_keys.end()) return std::nullopt;
    auto v = k->second.values.find(name);
    if (v == k->second.values.end()) return std::nullopt;
    if (std::holds_alternative<std::wstring>(v->second)) return std::get<std::wstring>(v->second);
    return std::to_wstring(std::get<std::uint32_t>(v->second));
}

std::optional<std::uint32_t> CRegistry::GetDword(const std::wstring& key, const std::wstring& name) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto k = m_keys.find(Normalise(key));
    if (k == m_keys.end()) return std::nullopt;
    auto v = k->second.values.find(name);
    if (v == k->second.values.end() || !std::holds_alternative<std::uint32_t>(v->second)) return std::nullopt;
    return std::get<std::uint32_t>(v->second);
}

bool CRegistry::SetString(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::wstring k = Normalise(key);
    m_names.emplace(k, key);
    m_keys[k].values[name] = value;
    return SaveLocked();
}

bool CRegistry::SetDword(const std::wstring& key, const std::wstring& name, std::uint32_t value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::wstring k = Normalise(key);
    m_names.emplace(k, key);
    m_keys[k].values[name] = value;
    return SaveLocked();
}

bool CRegistry::DeleteValue(const std::wstring& key, const std::wstring& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto k = m_keys.find(Normalise(key));
    if (k == m_keys.end() || k->second.values.erase(name) == 0) return false;
    return SaveLocked();
}

std::vector<std::wstring> CRegistry::ValueNames(const std::wstring& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::wstring> out;
    auto k = m_keys.find(Normalise(key));
    if (k != m_keys.end())
        for (const auto& [n, v] : k->second.values) out.push_back(n);
    return out;
}

std::vector<std::wstring> CRegistry::SubKeys(const std::wstring& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::wstring> out;
    std::wstring prefix = Normalise(key) + L'\\';
    for (auto it = m_keys.lower_bound(prefix); it != m_keys.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) break;
        std::wstring rest = it->first.substr(prefix.size());
        std::wstring child = rest.substr(0, rest.find(L'\\'));
        auto nm = m_names.find(prefix + child);
        std::wstring shown = child;
        if (nm != m_names.end()) shown = nm->second.substr(nm->second.rfind(L'\\') + 1);
        if (out.empty() || Normalise(out.back()) != child) out.push_back(shown);
    }
    return out;
}

CProfile& CProfile::Instance() {
    static CProfile p;
    return p;
}

void CProfile::SetRegistryKey(const std::wstring& company) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_company = company;
}

void CProfile::SetAppName(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_app = name;
}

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
    if (auto d = reg.GetDword(key, entry)) return static_cast<int>(*d);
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

bool CProfile::WriteString(const std::wstring& section, const std::wstring& entry, const std::wstring& value) {
    return CRegistry::Instance().SetString(SectionKey(section), entry, value);
}

bool CProfile::WriteInt(const std::wstring& section, const std::wstring& entry, int value) {
    return CRegistry::Instance().SetDword(SectionKey(section), entry, static_cast<std::uint32_t>(value));
}

bool CProfile::HasValue(const std::wstring& section, const std::wstring& entry) const {
    return CRegistry::Instance().GetString(SectionKey(section), entry).has_value();
}
