// User-service replies come from the server: every parser must take any bytes of its packet's length
// without reading past it, and keep every list within its field array.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kb/UserServicePackets.h"
#include "tests/fuzz/FuzzPacket.h"

using namespace userservice;

namespace {

struct Code {
    std::uint16_t code;
    std::uint32_t length;
};
// The lengths are written out here, so they must follow any change of a packet's layout. The first
// input byte picks the entry by remainder: with 20 entries, byte 45 gives index 5, kRepUsers with
// 681 bytes. The shortest packet, 14 bytes, still has room for the six header bytes FuzzPacket
// writes.
const Code kCodes[] = {
    {kRepLoginResult, 279},
    {kRepVersionNotice, 16},
    {kRepServerNotice, 242},
    {kRepLibraries, 713},
    {kRepDepartments, 1101},
    {kRepUsers, 681},
    {kRepUserName, 62},
    {kRepItemRights, 561},
    {kRepDeptListA, 91},
    {kRepDeptListB, 95},
    {kRepAdminLibraries, 95},
    {kRepRightLevel, 14},
    {kRepOnlineUsers, 411},
    {kRepOnlineChanges, 115},
    {kRepMessageHead, 352},
    {kRepMessageContent, 1039},
    {kRepMessageAttachments, 1105},
    {kRepMessageBatch, 1735},
    {kRepMessageBatchContent, 1035},
    {kRepMessageBatchAttachments, 1137},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const Code& c = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    // Input bytes 1 to 6 end up under the header. For a kRepRightLevel packet only bytes 7 to 14
    // count, and anything after them is dropped.
    const std::vector<std::uint8_t> p = FuzzPacket(c.code, c.length, data + 1, size - 1);
    const DesKey key = DefaultCredentialKeys().b;
    const std::uint8_t* b = p.data();
    const std::size_t n = p.size();

    LoginResult login;
    ParseLoginResult(b, n, key, login);
    std::wstring a, t;
    ParseVersionNotice(b, n, a);
    ParseServerNotice(b, n, a, t);
    LibrariesReply libs;
    if (ParseLibraries(b, n, key, libs))
        FuzzCheck(libs.libraries.size() <= kMaxLibraries);
    DepartmentsReply depts;
    if (ParseDepartments(b, n, depts))
        FuzzCheck(depts.departments.size() <= kMaxDepartments);
    UsersReply users;
    if (ParseUsers(b, n, users))
        FuzzCheck(users.users.size() <= kMaxUsers);
    UserNameReply name;
    ParseUserName(b, n, name);
    ItemRightsReply rights;
    if (ParseItemRights(b, n, rights))
        FuzzCheck(rights.rights.size() <= kMaxItemRights);
    IdListReply ids;
    // The first parser to accept the packet ends the chain, so the check applies to the list that
    // parser left in ids.
    if (ParseDeptListA(b, n, ids) || ParseDeptListB(b, n, ids) || ParseAdminLibraries(b, n, ids))
        FuzzCheck(ids.ids.size() <= kMaxDeptIds);
    // ids still holds whatever the calls above left in it, so entries kept from them would count
    // against kMaxOnlineIds too.
    if (ParseOnlineUsers(b, n, ids))
        FuzzCheck(ids.ids.size() <= kMaxOnlineIds);
    int level = 0;
    ParseRightLevel(b, n, level);
    std::vector<OnlineChange> changes;
    if (ParseOnlineChanges(b, n, changes))
        FuzzCheck(changes.size() <= kMaxOnlineChanges);
    UserMessagePiece head;
    ParseMessageHead(b, n, head);
    MessageContent content;
    ParseMessageContent(b, n, content);
    std::vector<MessageAttachmentRecord> attachments;
    // Both attachment packets fill the same kind of list and share one limit; the batch form is
    // tried only when the single one is refused.
    if (ParseMessageAttachments(b, n, attachments) || ParseMessageBatchAttachments(b, n, attachments))
        FuzzCheck(attachments.size() <= kMaxAttachments);
    std::vector<UserMessagePiece> batch;
    if (ParseMessageBatch(b, n, batch))
        FuzzCheck(batch.size() <= kMaxBatchMessages);
    std::uint32_t id = 0;
    ParseMessageBatchContent(b, n, id, a);
    return 0;
}
