/*
 * Keeps one list of directory listings for the whole process, which the CDirectoryCache objects
 * share as handles. Entries are found by server and folder, or by the parent and name through
 * which they were reached. Those references also let Invalidate and Rename follow a change into
 * the folders below. One mutex guards the list and is counted per handle, so a caller can hold it
 * across several calls; the helpers here expect it to be held already. Entries that are too old
 * are dropped when a lookup meets them.
 */
#include "transfer/engine/DirectoryCache.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

#include "transfer/engine/EngineClock.h"

namespace {

// One way a listing was reached: from parent, by name, which may be "..". The name need not be the
// last segment of the folder it led to.
struct Reference {
    CServerPath parent;
    std::wstring name;
    bool operator==(const Reference& o) const { return name == o.name && parent == o.parent; }
};

struct Entry {
    DirectoryListing listing;
    // Time of the last full store; edits do not renew it.
    std::time_t created = 0;
    std::list<Reference> references;
};

// lock guards entries and handlesLock guards the count. Where both are needed, in the destructor
// of the last handle, handlesLock is taken first.
struct SharedCache {
    std::mutex lock;
    std::mutex handlesLock;
    int handles = 0;
    std::list<Entry> entries;
};

// Never destroyed: an engine thread that outlives the bounded wait of its stop still stores listings
// and lets go of its handle while the program exits.
SharedCache& Shared() {
    static auto* cache = new SharedCache;
    return *cache;
}

class Hold {
  public:
    explicit Hold(CDirectoryCache& cache) : m_cache(cache) { m_cache.Lock(); }
    ~Hold() { m_cache.Unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

  private:
    CDirectoryCache& m_cache;
};

// Returns the end of the list when nothing matches. The iterator may be used only while the cache
// lock is held.
std::list<Entry>::iterator Find(const CServerPath& folder, const ServerRecord& server) {
    auto& entries = Shared().entries;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (it->listing.server == server && it->listing.folder == folder)
            return it;
    return entries.end();
}

// Copies a fresh entry out; removes a stale one.
bool Answer(std::list<Entry>::iterator it, DirectoryListing& out) {
    // An age of exactly kMaxAgeSeconds is still fresh. After a stale answer the iterator is dead,
    // which is why callers return straight away.
    if (EngineTimeNow() - it->created <= CDirectoryCache::kMaxAgeSeconds) {
        out = it->listing;
        out.fromCache = 1;
        return true;
    }
    Shared().entries.erase(it);
    return false;
}

void RemoveNamedEntries(DirectoryListing& listing, const std::wstring& name) {
    std::erase_if(listing.entries, [&](const DirectoryEntry& e) { return e.name == name; });
}

// The parent's listing (if cached) loses the entries called name; its creation time stays.
void DropFromListing(const CServerPath& folder, const std::wstring& name, const ServerRecord& server) {
    auto it = Find(folder, server);
    if (it != Shared().entries.end())
        RemoveNamedEntries(it->listing, name);
}

// path with the leading part oldBase replaced by newBase; false when path is not at or below oldBase.
bool Rebase(CServerPath& path, const CServerPath& oldBase, const CServerPath& newBase) {
    if (path == oldBase) {
        path = newBase;
        return true;
    }
    if (!path.IsSubdirOf(oldBase, false))
        return false;
    CServerPath moved = newBase;
    auto seg = path.GetSegments().begin();
    std::advance(seg, oldBase.GetSegments().size());
    for (; seg != path.GetSegments().end(); ++seg) moved.AddSubdir(*seg);
    path = moved;
    return true;
}

// Puts the listing into its entry (or a new one at the front) and adds the reference it was reached by.
void StoreEntry(const DirectoryListing& listing, bool modifiedOnly, const Reference* ref) {
    auto it = Find(listing.folder, listing.server);
    if (it == Shared().entries.end()) {
        // An edit to a folder that is no longer cached is dropped, and its reference with it:
        // there is no full listing whose age it could keep.
        if (modifiedOnly)
            return;
        Shared().entries.push_front(Entry{listing, EngineTimeNow(), {}});
        it = Shared().entries.begin();
    } else {
        it->listing = listing;
        if (!modifiedOnly)
            it->created = EngineTimeNow();
    }
    if (ref && std::find(it->references.begin(), it->references.end(), *ref) == it->references.end())
        it->references.push_back(*ref);
}

}  // namespace

CDirectoryCache::CDirectoryCache() {
    std::lock_guard<std::mutex> lock(Shared().handlesLock);
    ++Shared().handles;
}

// Locks this handle still holds are released first, because taking the same std::mutex again below
// would hang or worse. The last handle to go empties the cache.
CDirectoryCache::~CDirectoryCache() {
    while (m_lockCount > 0) Unlock();
    std::lock_guard<std::mutex> lock(Shared().handlesLock);
    if (--Shared().handles == 0) {
        std::lock_guard<std::mutex> cacheLock(Shared().lock);
        Shared().entries.clear();
    }
}

// Only the outermost call takes the mutex. After Lock the count is 1, a Lookup inside raises it to
// 2 and back to 1, and the final Unlock brings it to 0 and releases. The count belongs to the
// handle, so a thread holding one handle's lock must not lock through another.
void CDirectoryCache::Lock() {
    if (m_lockCount++ == 0)
        Shared().lock.lock();
}

void CDirectoryCache::Unlock() {
    // An Unlock without a matching Lock is ignored.
    if (m_lockCount <= 0)
        return;
    if (--m_lockCount == 0)
        Shared().lock.unlock();
}

bool CDirectoryCache::Lookup(const CServerPath& folder, const ServerRecord& server, DirectoryListing& out) {
    Hold hold(*this);
    auto it = Find(folder, server);
    if (it == Shared().entries.end())
        return false;
    return Answer(it, out);
}

bool CDirectoryCache::LookupSubfolder(const CServerPath& parent, const std::wstring& name,
                                      const ServerRecord& server, DirectoryListing& out) {
    Hold hold(*this);
    auto& entries = Shared().entries;
    if (name == L"..") {
        auto it = Find(parent, server);
        if (it == entries.end())
            return false;
        // Going up follows the way the folder was reached, not its path: if "/pub" was reached
        // from "/" as "pub", the answer is the listing of "/". The first reference other than ".."
        // decides, even when its folder is not cached.
        for (const auto& ref : it->references) {
            if (ref.name == L"..")
                continue;
            CServerPath grandParent = ref.parent;
            auto up = Find(grandParent, server);
            if (up == entries.end())
                return false;
            return Answer(up, out);
        }
        return false;
    }
    // Finds only what StoreSubfolder recorded; no path is built from parent and name.
    Reference wanted{parent, name};
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!(it->listing.server == server))
            continue;
        for (const auto& ref : it->references)
            if (ref == wanted)
                return Answer(it, out);
    }
    return false;
}

void CDirectoryCache::Store(const DirectoryListing& listing, bool modifiedOnly) {
    Hold hold(*this);
    StoreEntry(listing, modifiedOnly, nullptr);
}

void CDirectoryCache::StoreSubfolder(const DirectoryListing& listing, const CServerPath& parent,
                                     const std::wstring& name, bool modifiedOnly) {
    Hold hold(*this);
    Reference ref{parent, name};
    StoreEntry(listing, modifiedOnly, &ref);
}

// Drops the folder's listing, its name in the parent's listing, and then the same for each folder
// reached from it. The name goes even when the folder itself was never cached.
void CDirectoryCache::Invalidate(const CServerPath& folder, const ServerRecord& server) {
    Hold hold(*this);
    auto& entries = Shared().entries;
    // A work list rather than recursion: a deep cached tree must not exhaust the stack.
    std::vector<CServerPath> pending{folder};
    while (!pending.empty()) {
        CServerPath current = pending.back();
        pending.pop_back();
        if (current.HasParent())
            DropFromListing(current.GetParent(), current.GetLastSegment(), server);
        for (auto it = entries.begin(); it != entries.end();) {
            if (!(it->listing.server == server && it->listing.folder == current)) {
                ++it;
                continue;
            }
            // The folder may be listed under other names elsewhere, and those entries go too.
            // DropFromListing edits listings in place and erases nothing from the list, so the
            // iterator stays valid.
            for (const auto& ref : it->references)
                if (ref.name != L"..")
                    DropFromListing(ref.parent, ref.name, server);
            it = entries.erase(it);
        }
        for (auto& other : entries) {
            if (!(other.listing.server == server))
                continue;
            bool reachedFromCurrent = false;
            // Matching references are removed as they are found, so each can queue its folder only
            // once and the work ends even when references form a loop.
            other.references.remove_if([&](const Reference& r) {
                bool hit = r.parent == current;
                reachedFromCurrent = reachedFromCurrent || hit;
                return hit;
            });
            if (reachedFromCurrent)
                pending.push_back(other.listing.folder);
        }
    }
}

// Renaming "old" to "new" in "/a" turns the folder "/a/old/x" into "/a/new/x" and the reference
// "/a" plus "old" into "/a" plus "new". Ages stay, and the entries inside the listings are not
// touched.
void CDirectoryCache::Rename(const CServerPath& parent, const std::wstring& oldName,
                             const std::wstring& newName, const ServerRecord& server) {
    Hold hold(*this);
    CServerPath oldPath = parent, newPath = parent;
    if (!oldPath.AddSubdir(oldName) || !newPath.AddSubdir(newName))
        return;
    for (auto& e : Shared().entries) {
        if (!(e.listing.server == server))
            continue;
        Rebase(e.listing.folder, oldPath, newPath);
        for (auto& ref : e.references) {
            Rebase(ref.parent, oldPath, newPath);
            if (ref.parent == parent && ref.name == oldName)
                ref.name = newName;
        }
    }
}

// Takes the mutex directly, past the count, so the calling thread must not hold it through a
// handle.
size_t CDirectoryCache::EntryCountForTests() {
    std::lock_guard<std::mutex> lock(Shared().lock);
    return Shared().entries.size();
}
