// One remote folder as the engine knows it: its path, its entries and the server it came from.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "transfer/engine/EngineRecords.h"
#include "transfer/engine/ServerPath.h"

struct DirectoryEntryDate {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    std::uint8_t hasTime = 0;
    std::uint8_t hasDate = 0;
};

struct DirectoryEntry {
    DirectoryEntry();

    std::uint8_t uncertain = 1;  // details not confirmed by a listing line of the server
    std::wstring name;
    std::wstring lowerName;  // used to match entries
    std::wstring permissions;
    std::wstring ownerGroup;
    std::int64_t size = -1;  // -1 unknown
    std::uint8_t folder = 0;
    std::uint8_t link = 0;
    DirectoryEntryDate date;
    std::time_t entryTime = 0;  // when the entry was made in this process
    std::wstring linkTarget;
};

struct DirectoryListing {
    DirectoryListing() = default;

    CServerPath folder;
    std::vector<DirectoryEntry> entries;
    ServerRecord server;
    int fromCache = 0;  // 1 when answered by the cache

    int count() const { return static_cast<int>(entries.size()); }

    // Merges the entries of an older listing of the same folder into this, newer one: entries made
    // during the listing (at or after mergeTime, or newer than the listing's oldest entry) survive.
    void Merge(const DirectoryListing& older, std::time_t mergeTime);
};
