/*
 * Merges an older listing of a folder into a newer one by lower-case name, which keeps entries
 * made while the newer one was being fetched.
 */
#include "transfer/engine/DirectoryListing.h"

#include "transfer/engine/EngineClock.h"

DirectoryEntry::DirectoryEntry() : entryTime(EngineTimeNow()) {}

void DirectoryListing::Merge(const DirectoryListing& older, std::time_t mergeTime) {
    if (entries.empty()) {
        for (const auto& e : older.entries)
            if (e.entryTime >= mergeTime)
                entries.push_back(e);
        return;
    }
    std::time_t oldest = EngineTimeNow();
    for (const auto& e : entries)
        if (e.entryTime < oldest)
            oldest = e.entryTime;
    // Older entries are matched against the original entries alone; additions wait in a second
    // vector, so the match pointers stay valid and the search does not grow.
    const size_t ownCount = entries.size();
    std::vector<DirectoryEntry> added;
    for (const auto& old : older.entries) {
        DirectoryEntry* match = nullptr;
        for (size_t i = 0; i < ownCount; ++i)
            if (entries[i].lowerName == old.lowerName) {
                match = &entries[i];
                break;
            }
        if (match) {
            if (match->folder == old.folder && old.entryTime > match->entryTime)
                *match = old;
        } else if (old.entryTime >= oldest) {
            added.push_back(old);
        }
    }
    entries.insert(entries.end(), added.begin(), added.end());
}
