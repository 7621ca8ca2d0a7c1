/*
 * Checks the value semantics of the engine's records: which ServerRecord fields take part in
 * equality and ordering, and that a copied CommandRecord shares nothing with its source.
 */
#include <gtest/gtest.h>

#include <map>

#include "transfer/engine/EngineRecords.h"

namespace {

ServerRecord MakeServer() {
    ServerRecord s;
    s.host = L"files.example";
    s.port = 21;
    s.user = L"anonymous";
    s.password = L"a@b";
    s.serverType = SERVER_TYPE_FILE_SERVER;
    return s;
}

TEST(EngineRecords, ServerEqualityFollowsTheLogonFields) {
    ServerRecord a = MakeServer(), b = MakeServer();
    b.password = L"other";
    EXPECT_EQ(a, b);  // anonymous: passwords not compared
    // With a capital A the user is no longer the anonymous one, so the differing passwords now
    // count.
    a.user = b.user = L"Anonymous";
    EXPECT_NE(a, b);
    b = a;
    // These four fields do not affect the logon and must not separate two records.
    b.name = L"10";
    b.dontSavePassword = 1;
    b.firewallBypass = 1;
    b.spare = L"x";
    EXPECT_EQ(a, b);
    // The unary plus turns each lambda into a plain function pointer, giving the list a single
    // element type.
    for (auto change :
         {+[](ServerRecord& s) { s.host = L"FILES.example"; }, +[](ServerRecord& s) { s.port = 990; },
          +[](ServerRecord& s) { s.account = L"acct"; }, +[](ServerRecord& s) { s.utf8Mode = 2; },
          +[](ServerRecord& s) { s.timeZoneOffset = 60; }, +[](ServerRecord& s) { s.transferMode = 1; },
          +[](ServerRecord& s) { s.serverType = 0x1000; }}) {
        ServerRecord c = a;
        change(c);
        EXPECT_NE(a, c);
        // Ordering must agree with equality: records that differ need an order, or a map would
        // merge them.
        EXPECT_TRUE(a < c || c < a);
    }
    std::map<ServerRecord, int> byServer;
    byServer[a] = 1;
    // b is equal to a, so this overwrites the value under the existing key.
    byServer[b] = 2;
    EXPECT_EQ(byServer.size(), 1u);
}

TEST(EngineRecords, CopiesAreDeepAndDefaultsEmpty) {
    CommandRecord c;
    EXPECT_EQ(c.id, 0);
    EXPECT_TRUE(c.path.IsEmpty());
    EXPECT_TRUE(c.transfer.remotePath.IsEmpty());
    EXPECT_EQ(c.transfer.size, 0);
    c.id = FTE_CMD_FILETRANSFER;
    c.transfer.remotePath = CServerPath(L"/pub", 0x1100);
    c.transfer.server = MakeServer();
    CommandRecord d = c;
    // The changes go to the source after the copy was made; shared path or server storage would
    // show them in d.
    c.transfer.remotePath.AddSubdir(L"more");
    c.transfer.server.host = L"changed";
    EXPECT_EQ(d.transfer.remotePath.GetPath(), L"/pub/");
    EXPECT_EQ(d.transfer.server.host, L"files.example");
}

}  // namespace
