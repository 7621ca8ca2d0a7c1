// Reads the listing fixture tables (see tests/fixtures/listings/README.txt) and runs their cases.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct ExpectedEntry {
    std::string name, size, date, time, permissions, ownerGroup, linkTarget, flags;
};

struct ListingCase {
    std::string file;
    int line = 0;  // where the case starts in its file
    std::time_t now = 0;
    int serverType = 0x1000;
    int timeZoneOffset = 0;
    bool utf8 = true;
    int utf8Mode = 0;
    std::vector<std::string> lines;  // listing lines, escapes resolved
    std::vector<ExpectedEntry> expected;
    std::string utf8After;  // "on", "off" or empty (not checked)
    int typeAfter = -1;
};

// Every case of one fixture file; errors in the file go to error.
std::vector<ListingCase> ReadListingCases(const std::string& path, std::string& error);
// The folder of the fixture tables in the source tree.
std::string ListingFixtureDir();
// Tests read dates in UTC so that local dates do not depend on the machine.
void UseUtc();
