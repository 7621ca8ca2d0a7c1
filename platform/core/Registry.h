// The per-user registry: a tree of keys ("Software\\ORVANTE KMS_CLIENT\\...") holding string and
// DWORD values, persisted to one file with atomic replace. The file is $VELKORKM_REGISTRY when set,
// else $XDG_CONFIG_HOME/VelkorKm/registry.ini (~/.config when XDG_CONFIG_HOME is unset).
// Thread-safe.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class CRegistry {
public:
    static CRegistry& Instance();

    // Key paths use "\\" between levels and compare without regard to ASCII case, like the original.
    bool KeyExists(const std::wstring& key) const;
    bool CreateKey(const std::wstring& key);
    bool DeleteKey(const std::wstring& key);  // the key and everything below it
    std::optional<std::wstring> GetString(const std::wstring& key, const std::wstring& name) const;
    std::optional<std::uint32_t> GetDword(const std::wstring& key, const std::wstring& name) const;
    bool SetString(const std::wstring& key, const std::wstring& name, const std::wstring& value);
    bool SetDword(const std::wstring& key, const std::wstring& name, std::uint32_t value);
    bool DeleteValue(const std::wstring& key, const std::wstring& name);
    // Names of the values and of the direct sub-keys of a key.
    std::vector<std::wstring> ValueNames(const std::wstring& key) const;
    std::vector<std::wstring> SubKeys(const std::wstring& key) const;

    // Where the tree is kept; re-reads it. Tests point each run at a private file.
    void UseFile(const std::string& path);
    std::string FilePath() const;

private:
    CRegistry();
    using Value = std::variant<std::wstring, std::uint32_t>;
    struct Key {
        std::map<std::wstring, Value> values;
    };
    static std::wstring Normalise(const std::wstring& key);
    void LoadLocked();
    bool SaveLocked() const;

    mutable std::mutex m_mutex;
    std::string m_path;
    std::map<std::wstring, Key> m_keys;          // normalised path -> values
    std::map<std::wstring, std::wstring> m_names;  // normalised path -> path as first written
};

// The application profile on top of the registry: Software\<registry key>\<application name>\<section>.
class CProfile {
public:
    static CProfile& Instance();
    void SetRegistryKey(const std::wstring& company);
    void SetAppName(const std::wstring& name);
    std::wstring SectionKey(const std::wstring& section) const;

    std::wstring GetString(const std::wstring& section, const std::wstring& entry,
                           const std::wstring& def = L"") const;
    int GetInt(const std::wstring& section, const std::wstring& entry, int def) const;
    bool WriteString(const std::wstring& section, const std::wstring& entry, const std::wstring& value);
    bool WriteInt(const std::wstring& section, const std::wstring& entry, int value);
    bool HasValue(const std::wstring& section, const std::wstring& entry) const;

private:
    CProfile() = default;
    mutable std::mutex m_mutex;
    std::wstring m_company = L"ORVANTE KMS_CLIENT";
    std::wstring m_app = L"Velkor网络知识文件管理";
};
