/*
 * Tests the directory cache that all CDirectoryCache handles in the process share. The fixture
 * supplies a hand-moved clock, one handle and a server; each test stores listings built by the
 * helpers, moves the clock or changes the tree, and then checks what Lookup and LookupSubfolder
 * still find. Entries are keyed by folder and server, and StoreSubfolder additionally links a
 * folder to its parent by name. Locking is tested within one handle and across threads. A separate
 * test covers DirectoryListing::Merge, which works on listings alone.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "transfer/engine/DirectoryCache.h"

namespace {

using namespace enginetest;

class DirectoryCacheTest : public ::testing::Test {
  protected:
    // Declared before the cache so that it is destroyed after it: the engine time stays under the
    // test's control for the whole life of the handle.
    TestClock clock;
    CDirectoryCache cache;  // first handle of the test; the last one to go empties the cache
    ServerRecord server = Server();
};

TEST_F(DirectoryCacheTest, HitMissAndExpiryAtThirtyMinutes) {
    DirectoryListing out;
    EXPECT_FALSE(cache.Lookup(CServerPath(L"/pub", 0x1100), server, out));
    cache.Store(Listing(L"/pub", server, {Entry(L"a.txt")}));
    // Exactly 1800 seconds is still a hit; the one further second below makes it 1801 and a miss.
    clock.Advance(1800);
    ASSERT_TRUE(cache.Lookup(CServerPath(L"/pub", 0x1100), server, out));
    EXPECT_EQ(out.fromCache, 1);
    ASSERT_EQ(out.count(), 1);
    EXPECT_EQ(out.entries[0].name, L"a.txt");
    EXPECT_FALSE(cache.Lookup(CServerPath(L"/other", 0x1100), server, out));
    // The same path on another host is a different entry.
    EXPECT_FALSE(cache.Lookup(CServerPath(L"/pub", 0x1100), Server(L"127.0.0.2"), out));
    clock.Advance(1);
    EXPECT_FALSE(cache.Lookup(CServerPath(L"/pub", 0x1100), server, out));
    EXPECT_EQ(CDirectoryCache::EntryCountForTests(), 0u);  // the stale entry went with the lookup
}

TEST_F(DirectoryCacheTest, ModifiedOnlyKeepsTheAgeAndStoresNothingNew) {
    // The true argument limits the store to folders that are already cached. /new is not, so
    // nothing is added.
    cache.Store(Listing(L"/new", server), true);
    EXPECT_EQ(CDirectoryCache::EntryCountForTests(), 0u);
    cache.Store(Listing(L"/pub", server, {Entry(L"a")}));
    clock.Advance(1000);
    cache.Store(Listing(L"/pub", server, {Entry(L"b")}), true);
    // 1000 + 801 is one second past the limit counted from the first store. Had the modified-only
    // store renewed the age, the entry would be 801 s old and still found.
    clock.Advance(801);
    DirectoryListing out;
    EXPECT_FALSE(cache.Lookup(CServerPath(L"/pub", 0x1100), server, out));  // still 1801 s old
    cache.Store(Listing(L"/pub", server, {Entry(L"c")}));
    clock.Advance(1000);
    cache.Store(Listing(L"/pub", server, {Entry(L"d")}));  // a full store renews the age
    // 2000 s after "c" was stored but only 1000 s after "d", so a hit proves that the second store
    // restarted the age.
    clock.Advance(1000);
    ASSERT_TRUE(cache.Lookup(CServerPath(L"/pub", 0x1100), server, out));
    EXPECT_EQ(out.entries[0].name, L"d");
}

// For the user "anonymous" the password is left out of the server comparison. The name is matched
// with its case, so "Anonymous" counts as another server.
TEST_F(DirectoryCacheTest, AnonymousServersShareEntriesWhateverThePassword) {
    cache.Store(Listing(L"/pub", Server(L"h", L"anonymous", L"a@b")));
    DirectoryListing out;
    EXPECT_TRUE(cache.Lookup(CServerPath(L"/pub", 0x1100), Server(L"h", L"anonymous", L"x@y"), out));
    EXPECT_FALSE(cache.Lookup(CServerPath(L"/pub", 0x1100), Server(L"h", L"Anonymous", L"x@y"), out));
}

TEST_F(DirectoryCacheTest, SubfoldersAreFoundByNameAndDotDotFindsTheParent) {
    cache.Store(Listing(L"/", server, {Entry(L"pub", true)}));
    // The arguments after the listing are the parent folder and the name under which it was
    // reached; LookupSubfolder later follows that pair without being told the resulting path.
    cache.StoreSubfolder(Listing(L"/pub", server, {Entry(L"docs", true)}), CServerPath(L"/", 0x1100), L"pub");
    cache.StoreSubfolder(Listing(L"/pub/docs", server), CServerPath(L"/pub", 0x1100), L"docs");
    DirectoryListing out;
    ASSERT_TRUE(cache.LookupSubfolder(CServerPath(L"/", 0x1100), L"pub", server, out));
    EXPECT_EQ(out.folder.GetPath(), L"/pub/");
    // The name is resolved against the folder given, so ".." from /pub/docs leads to /pub.
    ASSERT_TRUE(cache.LookupSubfolder(CServerPath(L"/pub/docs", 0x1100), L"..", server, out));
    EXPECT_EQ(out.folder.GetPath(), L"/pub/");
    EXPECT_FALSE(cache.LookupSubfolder(CServerPath(L"/", 0x1100), L"..", server, out));  // root: no way up
    EXPECT_FALSE(cache.LookupSubfolder(CServerPath(L"/", 0x1100), L"nothere", server, out));
}

TEST_F(DirectoryCacheTest, InvalidateRemovesTheFolderItsEntryAndEverythingBelow) {
    CServerPath root(L"/", 0x1100), pub(L"/pub", 0x1100), docs(L"/pub/docs", 0x1100);
    // keep.txt and /elsewhere are controls: a cache that simply dropped everything for the server
    // would fail on them.
    cache.Store(Listing(L"/", server, {Entry(L"pub", true), Entry(L"keep.txt")}));
    cache.StoreSubfolder(Listing(L"/pub", server, {Entry(L"docs", true)}), root, L"pub");
    cache.StoreSubfolder(Listing(L"/pub/docs", server, {Entry(L"x", true)}), pub, L"docs");
    cache.StoreSubfolder(Listing(L"/pub/docs/x", server), docs, L"x");
    cache.Store(Listing(L"/elsewhere", server));
    // Acts in three places: the listing of /pub goes, so do the listings beneath it down to
    // /pub/docs/x, and the "pub" entry is taken out of the root listing, whose count falls from 2
    // to 1.
    cache.Invalidate(pub, server);
    DirectoryListing out;
    ASSERT_TRUE(cache.Lookup(root, server, out));
    ASSERT_EQ(out.count(), 1);
    EXPECT_EQ(out.entries[0].name, L"keep.txt");
    EXPECT_FALSE(cache.Lookup(pub, server, out));
    EXPECT_FALSE(cache.Lookup(docs, server, out));
    EXPECT_FALSE(cache.Lookup(CServerPath(L"/pub/docs/x", 0x1100), server, out));
    EXPECT_TRUE(cache.Lookup(CServerPath(L"/elsewhere", 0x1100), server, out));
}

TEST_F(DirectoryCacheTest, RenameMovesTheFolderAndItsSubtree) {
    CServerPath root(L"/", 0x1100), old(L"/old", 0x1100);
    cache.Store(Listing(L"/", server, {Entry(L"old", true)}));
    cache.StoreSubfolder(Listing(L"/old", server), root, L"old");
    cache.StoreSubfolder(Listing(L"/old/sub", server), old, L"sub");
    // Takes the parent folder, then the old and the new name.
    cache.Rename(root, L"old", L"new", server);
    DirectoryListing out;
    EXPECT_FALSE(cache.Lookup(old, server, out));
    EXPECT_TRUE(cache.Lookup(CServerPath(L"/new", 0x1100), server, out));
    ASSERT_TRUE(cache.LookupSubfolder(root, L"new", server, out));
    EXPECT_EQ(out.folder.GetPath(), L"/new/");
    // The link from parent to child has to move as well as the path; otherwise "sub" would be
    // unreachable by name under /new.
    ASSERT_TRUE(cache.LookupSubfolder(CServerPath(L"/new", 0x1100), L"sub", server, out));
    EXPECT_EQ(out.folder.GetPath(), L"/new/sub/");
    ASSERT_TRUE(cache.Lookup(root, server, out));
    EXPECT_EQ(out.entries[0].name, L"old");  // the parent's own listing is left as it was
}

// Two calls to Lock need two calls to Unlock, and the same handle can still store and look up
// while it holds the lock.
TEST_F(DirectoryCacheTest, LockNestsPerHandle) {
    cache.Lock();
    cache.Lock();
    cache.Store(Listing(L"/a", server));
    cache.Unlock();
    DirectoryListing out;
    EXPECT_TRUE(cache.Lookup(CServerPath(L"/a", 0x1100), server, out));
    cache.Unlock();
    // A second thread with its own handle must get through after the second Unlock. A count left
    // above zero would show here as a hang in join.
    std::thread other([&] {
        CDirectoryCache mine;
        DirectoryListing o;
        EXPECT_TRUE(mine.Lookup(CServerPath(L"/a", 0x1100), server, o));
    });
    other.join();
}

// Several engines share the cache at once; built with ThreadSanitizer too.
TEST_F(DirectoryCacheTest, SharedByManyThreadsAtOnce) {
    std::vector<std::thread> engines;
    for (int t = 0; t < 6; ++t)
        engines.emplace_back([t] {
            // Every thread needs its own handle because the lock count belongs to the handle.
            CDirectoryCache mine;
            ServerRecord s = Server();
            for (int i = 0; i < 300; ++i) {
                // Ten names shared by six threads force collisions: thread 0 in round 3 and thread
                // 3 in round 0 both use /d3.
                std::wstring name = L"/d" + std::to_wstring((t + i) % 10);
                DirectoryListing l = Listing(name.c_str(), s, {Entry(L"f")});
                // Held across Lookup and Store, so that no other thread can change the folder
                // between the miss and the store.
                mine.Lock();
                DirectoryListing out;
                if (!mine.Lookup(l.folder, s, out))
                    mine.Store(l);
                mine.Unlock();
                // Invalidate and Rename run outside the lock on purpose, so they compete with
                // other threads' locked sections.
                if (i % 7 == 0)
                    mine.Invalidate(l.folder, s);
                if (i % 11 == 0)
                    mine.Rename(CServerPath(L"/", 0x1100), L"d1", L"d2", s);
            }
        });
    for (auto& e : engines) e.join();
    DirectoryListing out;
    // What the threads found depends on timing and is not checked; the cache only has to be usable
    // afterwards.
    cache.Store(Listing(L"/after", server));
    EXPECT_TRUE(cache.Lookup(CServerPath(L"/after", 0x1100), server, out));
}

TEST_F(DirectoryCacheTest, LastHandleFreesEverything) {
    {
        // When this handle goes at the end of the block it is not the last one, so its entry
        // outlives it.
        CDirectoryCache other;
        other.Store(Listing(L"/x", server));
    }
    EXPECT_EQ(CDirectoryCache::EntryCountForTests(), 1u);  // the fixture's handle keeps it
}

TEST(DirectoryListingMerge, KeepsEntriesMadeDuringTheListing) {
    TestClock clock;
    ServerRecord server = Server();
    DirectoryListing older = Listing(L"/pub", server, {Entry(L"old.txt"), Entry(L"Same", true)});
    // Taken before the clock moves, so old.txt and Same belong to this moment and new.txt is five
    // seconds younger.
    std::time_t mergeTime = EngineTimeNow();
    clock.Advance(5);
    DirectoryListing uploaded = Listing(L"/pub", server, {Entry(L"new.txt")});
    older.entries.push_back(uploaded.entries[0]);  // made after the listing started

    DirectoryListing empty = Listing(L"/pub", server);
    // The threshold lies one second after the two older entries, so they are left out and only
    // new.txt, at mergeTime + 5, is carried over.
    empty.Merge(older, mergeTime + 1);
    ASSERT_EQ(empty.count(), 1);
    EXPECT_EQ(empty.entries[0].name, L"new.txt");

    clock.Advance(5);
    DirectoryEntry fresh = Entry(L"same", true);
    // Differs from the helper's default of 10, so the size tells which of the two "same" entries
    // survived.
    fresh.size = 99;
    DirectoryListing listed = Listing(L"/pub", server, {fresh});
    listed.entries[0].entryTime = mergeTime;  // listed before the upload was known
    // Here the threshold equals the older entries' time, which is enough to carry old.txt over.
    // "Same" and "same" match without regard to case and become one entry, giving three in all.
    listed.Merge(older, mergeTime);
    ASSERT_EQ(listed.count(), 3);
    EXPECT_EQ(listed.entries[0].name, L"same");  // older entry is not later: kept as listed
    EXPECT_EQ(listed.entries[0].size, 99);
    EXPECT_EQ(listed.entries[1].name, L"old.txt");
    EXPECT_EQ(listed.entries[2].name, L"new.txt");
}

}  // namespace
