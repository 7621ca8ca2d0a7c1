/*
 * Compares logon records in two ways: equality skips the password of anonymous users, ordering
 * includes it.
 */
#include "transfer/engine/EngineRecords.h"

#include <tuple>

bool ServerRecord::operator==(const ServerRecord& other) const {
    if (host != other.host || port != other.port || user != other.user || account != other.account)
        return false;
    if (user != L"anonymous" && password != other.password)
        return false;
    return serverType == other.serverType && transferMode == other.transferMode &&
           timeZoneOffset == other.timeZoneOffset && utf8Mode == other.utf8Mode;
}

// Compares field by field in the order given; firewallBypass, spare, dontSavePassword and name
// take no part, so records differing just there share one key.
bool ServerRecord::operator<(const ServerRecord& other) const {
    return std::tie(host, port, user, account, password, serverType, transferMode, timeZoneOffset, utf8Mode) <
           std::tie(other.host, other.port, other.user, other.account, other.password, other.serverType,
                    other.transferMode, other.timeZoneOffset, other.utf8Mode);
}
