// The per-user registry: a tree of keys ("Software\\ORVANTE KMS_CLIENT\\...") holding string and
// DWORD values, persisted to one file. The file is $VELKORKM_REGISTRY when set, else
// $XDG_CONFIG_HOME/VelkorKm/registry.ini (~/.config when XDG_CONFIG_HOME is unset).
//
// Every running client and the updater share the file. A change is applied in memory at once and
// written by a writer thread of the registry a moment later, together with the changes made
// meanwhile: under an exclusive lock on "<file>.lock" it re-reads the file, applies only the values
// this process changed, and replaces the file (ReplaceFileContents), so no
// process erases another's values and no caller waits for the disk. Reads see the file again whenever
// another process has replaced it. Thread-safe.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

class CRegistry {
  public:
    static CRegistry& Instance();
    ~CRegistry();  // writes what is pending

    // Key paths use "\\" between levels and compare without regard to ASCII case, like the original.
    bool KeyExists(const std::wstring& key) const;
    bool CreateKey(const std::wstring& key);
    bool DeleteKey(const std::wstring& key);  // the key and everything below it
    std::optional<std::wstring> GetString(const std::wstring& key, const std::wstring& name) const;
    std::optional<std::uint32_t> GetDword(const std::wstring& key, const std::wstring& name) const;
    // Changes answer false only while the last attempt to write the file has failed (the change is
    // kept in memory and written with the next one that succeeds).
    bool SetString(const std::wstring& key, const std::wstring& name, const std::wstring& value);
    bool SetDword(const std::wstring& key, const std::wstring& name, std::uint32_t value);
    bool DeleteValue(const std::wstring& key, const std::wstring& name);
    // Names of the values and of the direct sub-keys of a key.
    std::vector<std::wstring> ValueNames(const std::wstring& key) const;
    std::vector<std::wstring> SubKeys(const std::wstring& key) const;

    // Waits until every change made so far is in the file; false when writing it failed.
    bool Flush();
    // Where the tree is kept: writes what is pending to the old file, then reads the new one. Tests
    // point each run at a private file.
    void UseFile(const std::string& path);
    std::string FilePath() const;
    // Times this process has replaced the file.
    int SavesMade() const;

  private:
    CRegistry();
    using Value = std::variant<std::wstring, std::uint32_t>;
    struct Key {
        std::map<std::wstring, Value> values;
    };
    struct Tree {
        std::map<std::wstring, Key> keys;            // normalised path -> values
        std::map<std::wstring, std::wstring> names;  // normalised path -> path as first written
    };
    // One change this process made, replayed onto the file's current contents when it is written.
    struct Change {
        enum class Op { SetValue, EraseValue, CreateKey, EraseKey } op;
        std::wstring key;      // normalised
        std::wstring display;  // the key as the caller wrote it
        std::wstring name;
        Value value;
    };
    struct FileStamp {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        std::int64_t mtimeNs = 0;
        off_t size = 0;
        bool operator==(const FileStamp&) const = default;
    };

    static std::wstring Normalise(const std::wstring& key);
    static Tree ReadTree(const std::string& path);
    static std::string Serialise(const Tree& tree);
    static void Apply(Tree& tree, const Change& change);
    static FileStamp Stamp(const std::string& path);
    bool Record(Change change);  // applies in memory and queues for the writer; m_mutex held
    void RefreshLocked() const;  // takes the file again when another process replaced it
    void WriterLoop();
    // Writes the changes onto the file under its lock; false on failure.
    bool Commit(const std::string& path, const std::vector<Change>& changes, Tree& written, FileStamp& stamp);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // the writer: changes pending or stop
    std::condition_variable m_idle;  // Flush: nothing pending and nothing being written
    std::string m_path;
    mutable Tree m_tree;
    mutable FileStamp m_stamp;      // of the file as last read or written
    std::vector<Change> m_pending;  // made here, not yet in the file (the first m_inWork in work)
    size_t m_inWork = 0;            // changes the writer is writing now
    int m_attempts = 0;             // writes tried
    bool m_retryWanted = false;     // Flush asks for an attempt even after a failed one
    bool m_lastWriteFailed = false;
    bool m_stop = false;
    bool m_writerDone = false;
    int m_saves = 0;
    std::thread m_writer;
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
