// CDirectoryCache: a handle on the process-wide cache of folder listings shared by all engine
// threads. A listing is answered from the cache for 30 minutes after it was stored. Every operation
// holds the cache lock for its whole duration; Lock/Unlock let one handle hold it across several.
#pragma once
#include <string>

#include "transfer/engine/DirectoryListing.h"

class CDirectoryCache {
  public:
    // How long a stored listing is answered, in seconds.
    static constexpr long kMaxAgeSeconds = 1800;

    CDirectoryCache();
    // The last handle to go frees every entry.
    ~CDirectoryCache();
    CDirectoryCache(const CDirectoryCache&) = delete;
    CDirectoryCache& operator=(const CDirectoryCache&) = delete;

    // Nesting per handle; a handle belongs to one thread.
    void Lock();
    void Unlock();

    // The listing of folder on server when fresh (fromCache set); a stale one is removed.
    bool Lookup(const CServerPath& folder, const ServerRecord& server, DirectoryListing& out);
    // The listing reached by name from parent ("..": the parent's own parent).
    bool LookupSubfolder(const CServerPath& parent, const std::wstring& name, const ServerRecord& server,
                         DirectoryListing& out);
    // Stores a listing; modifiedOnly replaces an existing entry only and keeps its creation time.
    void Store(const DirectoryListing& listing, bool modifiedOnly = false);
    // As Store, and records that the listing was reached from parent by name.
    void StoreSubfolder(const DirectoryListing& listing, const CServerPath& parent, const std::wstring& name,
                        bool modifiedOnly = false);
    // Forgets folder, its entry in its parent's listing and every cached folder reached below it.
    void Invalidate(const CServerPath& folder, const ServerRecord& server);
    // Moves the cached folders at and below parent/oldName to parent/newName.
    void Rename(const CServerPath& parent, const std::wstring& oldName, const std::wstring& newName,
                const ServerRecord& server);

    // Number of cached listings (all servers).
    static size_t EntryCountForTests();

  private:
    int m_lockCount = 0;
};
