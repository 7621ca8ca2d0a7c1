// The user service of the test server: login with every result code, the password change, the
// session lists split exactly as their packets' field arrays allow, online users, stored messages,
// and the notices a test asks for on the control port.
//
// Data file keys read here:
//   [user id]     login, password, name, department, closed (1: result 6), result (forced result byte),
//                 visibleDepartments (ids of list 0x200A; all departments when missing),
//                 adminDepartments (ids of list 0x2007), adminLibraries (ids for 0x2008),
//                 libraries (ids the user may open; all when missing),
//                 rights ("library:item code:level" words, sent after the library report 0x1005)
//   [department id]  name, value (the third value)
//   [library id]  name, access, right, first, address (127.0.0.1), port (this server's library port)
//   [message id]  to, from, time, content, attachments ("document id:library id:name" words)
//   [server]      unit, online (ids reported online besides the logged-in users)
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "Des.h"
#include "Server.h"
#include "Wire.h"

namespace kbs {
namespace {

// Reading stops at the first word that is not a number: "3 5 x 7" gives 3 and 5. Empty text gives
// an empty list.
std::vector<long> Ids(const std::string& text) {
    std::vector<long> ids;
    std::istringstream in(text);
    for (long id; in >> id;) ids.push_back(id);
    return ids;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// An id that does not start with a number becomes 0, as strtol does not report it.
long IdOf(const Section& s) {
    return std::strtol(s.id.c_str(), nullptr, 10);
}

bool Contains(const std::vector<long>& ids, long id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Lengths of the user-service requests after the login, from the packet table; 0 for a code not
// listed there.
std::uint32_t RequestLength(std::uint16_t code) {
    // The lengths include the six header bytes, so 10 is a header and a session value with nothing
    // after it. The handlers read at fixed offsets without checks of their own and rely on these
    // numbers: 0x100E reads four bytes at 410, which just fits in 414.
    switch (code) {
        case 0x0206:
            return 83;
        case 0x1000:
        case 0x1700:
        case 0x1701:
            return 10;
        case 0x1003:
            return 15;
        case 0x1004:
        case 0x100C:
        case 0x100D:
        case 0x1603:
        case 0x160A:
        case 0x160B:
            return 14;
        case 0x1005:
            return 26;
        case 0x100E:
            return 414;
        case 0x1604:
            return 519;
        case 0x1605:
            return 1236;
        case 0x1606:
            return 1305;
        default:
            return 0;
    }
}

// The requests that carry the own user id at offset 10.
bool NamesOwnId(std::uint16_t code) {
    // Each code listed here must also have a length of at least 14 in RequestLength, since the id
    // is read from bytes 10 to 13.
    return code == 0x1603 || code == 0x100C || code == 0x100D || code == 0x1004 || code == 0x1005;
}

// Calls emit(first, count, more) once a packet: n entries in packets of at most cap, and one empty
// last packet when there are none.
template <class F>
void Split(std::size_t n, std::size_t cap, F emit) {
    // The empty packet tells the client that the list has ended; without it, it could not tell an
    // empty list from a missing answer.
    if (n == 0) {
        emit(std::size_t{0}, std::size_t{0}, false);
        return;
    }
    // With 23 entries and a cap of 10 the calls are (0, 10, true), (10, 10, true) and (20, 3,
    // false). Exactly 20 entries end with (10, 10, false), with no empty packet after them.
    for (std::size_t first = 0; first < n; first += cap) {
        const std::size_t count = std::min(cap, n - first);
        emit(first, count, first + count < n);
    }
}

}  // namespace

// Gives null before an accepted login, and also when the data file has no section for the id.
// Callers treat both as not logged in.
const Section* Server::UserOf(const Conn& c) const {
    return c.userId < 0 ? nullptr : m_data.Find("user", std::to_string(c.userId));
}

// The fields follow one another: the name fills 217 bytes from 10, the unit 51 from 227, and the
// result is the last byte, 278. The name is enciphered with key B, the unit is sent in plain GBK.
// Without a user the name field is not written.
void Server::SendLoginResult(Conn& c, std::uint32_t userId, const Section* user, int result) {
    Packet reply(0x0200, 279);
    reply.Put<std::uint32_t>(6, userId);
    if (user != nullptr) {
        reply.PutText(10, 217, EncipherText(ToWire(user->Get("name")), m_keyB));
    }
    const Section* server = m_data.First("server");
    reply.PutText(227, 51, ToWire(server ? server->Get("unit") : ""));
    reply.Put<std::uint8_t>(278, static_cast<std::uint8_t>(result));
    Write(c, reply.bytes);
}

// Finds the user by login and picks the first result that applies: 2 for no match, 4 for several,
// 3 for a wrong password, 6 for a closed user, 5 for one logged in elsewhere, and last the result
// from the data file. The order matters, as a closed user with a wrong password gets 3, not 6.
void Server::OnUserLogin(Conn& c, const Received& p) {
    const std::string login = DecipherText(FieldText(p.bytes, 14, 193), m_keyA);
    const std::string password = DecipherText(FieldText(p.bytes, 207, 73), m_keyA);
    std::vector<const Section*> found;
    for (const Section* u : m_data.All("user")) {
        // The client sends GBK, so the UTF-8 text of the data file is converted before the bytes
        // are compared.
        if (ToWire(u->Get("login")) == login)
            found.push_back(u);
    }
    int result = 0;
    const Section* user = found.size() == 1 ? found[0] : nullptr;
    if (found.empty()) {
        result = 2;
    } else if (found.size() > 1) {
        result = 4;
    } else if (WirePassword(*user) != password) {
        result = 3;
    } else if (user->GetInt("closed", 0) == 1) {
        result = 6;
    } else {
        // The asking connection is left out, so a client may log in again on the same connection.
        // Closed connections do not count, even while their packets are kept for a test.
        for (const auto& other : m_conns) {
            if (other.get() != &c && other->fd >= 0 && !other->control && other->userId == IdOf(*user))
                result = 5;
        }
        if (result == 0)
            result = static_cast<int>(user->GetInt("result", 0));
    }
    // The result forced by LOGINRESULT replaces whatever was found, and setting it back to -1
    // makes it last for one login. A forced 0 accepts a known user despite a wrong password.
    if (m_nextLoginResult >= 0) {
        result = m_nextLoginResult;
        m_nextLoginResult = -1;
    }
    // Results 0 and 1 both log the user in. Any other result sets the connection's user to -1,
    // which also ends an earlier login on it. When no single user matched, the id sent is
    // 0xFFFFFFFF even if a success was forced.
    const bool accepted = result == 0 || result == 1;
    c.userId = accepted && user ? static_cast<int>(IdOf(*user)) : -1;
    c.loginResult = result;
    SendLoginResult(c, accepted && user ? static_cast<std::uint32_t>(IdOf(*user)) : 0xFFFFFFFFu,
                    accepted ? user : nullptr, result);
}

// A password changed by request 0x0206 takes precedence over the data file. It was stored in GBK
// as received, so only the one from the file is converted.
std::string Server::WirePassword(const Section& user) const {
    const auto it = m_passwords.find(IdOf(user));
    return it != m_passwords.end() ? it->second : ToWire(user.Get("password"));
}

// A missing "libraries" key means all libraries. A key whose ids match none still sends one empty
// packet.
void Server::SendLibraries(Conn& c, const Section& user) {
    const std::string allowedText = user.Get("libraries");
    const std::vector<long> allowed = Ids(allowedText);
    std::vector<const Section*> libs;
    for (const Section* l : m_data.All("library")) {
        if (allowedText.empty() || Contains(allowed, IdOf(*l)))
            libs.push_back(l);
    }
    Split(libs.size(), 3, [&](std::size_t first, std::size_t count, bool more) {
        // Each packet has parallel arrays of three places, where index i is the same library in
        // all of them. For i = 1 the id is at 34, the name at 123 and the access text at 406.
        // Every offset follows from the array sizes before it, so changing one size moves all the
        // later fields.
        Packet r(0x2004, 713);
        for (std::size_t i = 0; i < count; ++i) {
            const Section& l = *libs[first + i];
            r.Put<std::uint32_t>(6 + 4 * i, static_cast<std::uint32_t>(l.GetInt("first", 0)));
            r.Put<std::uint32_t>(18 + 4 * i, static_cast<std::uint32_t>(l.GetInt("right", 15)));
            r.Put<std::uint32_t>(30 + 4 * i, static_cast<std::uint32_t>(IdOf(l)));
            r.PutText(42 + 81 * i, 81, ToWire(l.Get("name")));
            // Enciphered with key B here, while the library login expects the access text
            // enciphered with key A, so the client cannot just send the field back.
            r.PutText(285 + 121 * i, 121, EncipherText(ToWire(l.Get("access")), m_keyB));
            r.PutText(648 + 16 * i, 16, l.Get("address", "127.0.0.1"));
            // The default is the port actually bound, so it is right even when the server was
            // started with library port 0.
            r.Put<std::uint32_t>(696 + 4 * i, static_cast<std::uint32_t>(l.GetInt("port", m_ports[1])));
        }
        r.Put<std::uint8_t>(708, more ? 1 : 0);
        r.Put<std::uint32_t>(709, static_cast<std::uint32_t>(count));
        Write(c, r.bytes);
    });
}

// Sends every department in the data file, whoever asks; VisibleDepartments is what narrows them
// for a user.
void Server::SendDepartments(Conn& c) {
    const std::vector<const Section*> depts = m_data.All("department");
    Split(depts.size(), 10, [&](std::size_t first, std::size_t count, bool more) {
        // Ten places: ids from 6, names of 101 bytes from 46, values from 1056. They end at 1096,
        // where the flag for more packets stands before the count.
        Packet r(0x2000, 1101);
        for (std::size_t i = 0; i < count; ++i) {
            const Section& d = *depts[first + i];
            r.Put<std::uint32_t>(6 + 4 * i, static_cast<std::uint32_t>(IdOf(d)));
            r.PutText(46 + 101 * i, 101, ToWire(d.Get("name")));
            r.Put<std::uint32_t>(1056 + 4 * i, static_cast<std::uint32_t>(d.GetInt("value", 0)));
        }
        r.Put<std::uint8_t>(1096, more ? 1 : 0);
        r.Put<std::uint32_t>(1097, static_cast<std::uint32_t>(count));
        Write(c, r.bytes);
    });
}

// Lists 0x200A and 0x2007: 20 ids a packet; 0x2007 keeps four unused bytes before its ids.
void Server::SendIdList(Conn& c, std::uint16_t code, const std::vector<long>& ids) {
    // The four extra bytes move every field of 0x2007 along by four: its ids start at 10 instead
    // of 6, the flag is at 90 instead of 86 and the count at 91 instead of 87.
    const bool b = code == 0x2007;
    Split(ids.size(), 20, [&](std::size_t first, std::size_t count, bool more) {
        Packet r(code, b ? 95 : 91);
        for (std::size_t i = 0; i < count; ++i) {
            r.Put<std::uint32_t>((b ? 10 : 6) + 4 * i, static_cast<std::uint32_t>(ids[first + i]));
        }
        r.Put<std::uint8_t>(b ? 90 : 86, more ? 1 : 0);
        r.Put<std::uint32_t>(b ? 91 : 87, static_cast<std::uint32_t>(count));
        Write(c, r.bytes);
    });
}

// An empty list means all departments here, whereas an empty adminDepartments is sent as an empty
// list.
std::vector<long> Server::VisibleDepartments(const Section& user) const {
    const std::string text = user.Get("visibleDepartments");
    if (!text.empty())
        return Ids(text);
    std::vector<long> all;
    for (const Section* d : m_data.All("department")) all.push_back(IdOf(*d));
    return all;
}

// Selects users by department and sends them in the order All returns them, not in the order of
// the departments asked for. Each user is tested once, so a department named twice does not repeat
// its users.
void Server::SendUsers(Conn& c, const std::vector<long>& departments) {
    std::vector<const Section*> users;
    for (const Section* u : m_data.All("user")) {
        if (Contains(departments, u->GetInt("department", -1)))
            users.push_back(u);
    }
    Split(users.size(), 10, [&](std::size_t first, std::size_t count, bool more) {
        // Ten places: ids from 6, names of 51 bytes from 46, departments from 556, values from
        // 596. The values end at 636, and the 40 bytes before the flag at 676 are not filled in
        // here.
        Packet r(0x2001, 681);
        for (std::size_t i = 0; i < count; ++i) {
            const Section& u = *users[first + i];
            r.Put<std::uint32_t>(6 + 4 * i, static_cast<std::uint32_t>(IdOf(u)));
            r.PutText(46 + 51 * i, 51, ToWire(u.Get("name")));
            r.Put<std::uint32_t>(556 + 4 * i, static_cast<std::uint32_t>(u.GetInt("department", -1)));
            r.Put<std::uint32_t>(596 + 4 * i, static_cast<std::uint32_t>(u.GetInt("value", 0)));
        }
        r.Put<std::uint8_t>(676, more ? 1 : 0);
        r.Put<std::uint32_t>(677, static_cast<std::uint32_t>(count));
        Write(c, r.bytes);
    });
}

// Answers request 0x1004 with up to two kinds of data, the administered libraries first and then
// the stored messages. Unlike the split lists, either is left out when empty, so a user with
// neither gets no packet at all.
void Server::SendAfterUsers(Conn& c, const Section& user) {
    const std::vector<long> libs = Ids(user.Get("adminLibraries"));
    if (!libs.empty()) {
        Packet r(0x2008, 95);
        // There is one 0x2008 packet with room for 20 ids, and ids beyond the twentieth are not
        // sent.
        const std::size_t count = std::min<std::size_t>(libs.size(), 20);
        for (std::size_t i = 0; i < count; ++i)
            r.Put<std::uint32_t>(10 + 4 * i, static_cast<std::uint32_t>(libs[i]));
        r.Put<std::uint32_t>(91, static_cast<std::uint32_t>(count));
        Write(c, r.bytes);
    }
    SendStoredMessages(c, IdOf(user));
}

// Sends up to five messages in a 0x1600 packet, then the rest of the long contents of those five,
// and goes on with the next five. The attachments of all messages come last, each with its message
// id. The texts are already in wire encoding, so ToWire must not be applied again. The messages
// stay in m_messages afterwards.
void Server::SendStoredMessages(Conn& c, long userId) {
    std::vector<const StoredMessage*> msgs;
    for (const StoredMessage& m : m_messages) {
        if (m.to == userId)
            msgs.push_back(&m);
    }
    if (msgs.empty())
        return;
    for (std::size_t first = 0; first < msgs.size(); first += 5) {
        const std::size_t count = std::min<std::size_t>(5, msgs.size() - first);
        // Five places: ids from 6, sender names from 26, times from 281, contents of 256 bytes
        // from 431 and sender ids from 1711. The count is at 1731; this packet has no flag for
        // more.
        Packet r(0x1600, 1735);
        for (std::size_t i = 0; i < count; ++i) {
            const StoredMessage& m = *msgs[first + i];
            r.Put<std::uint32_t>(6 + 4 * i, m.id);
            r.PutText(26 + 51 * i, 51, m.senderName);
            r.PutText(281 + 30 * i, 30, m.time);
            r.PutText(431 + 256 * i, 256, m.content);
            r.Put<std::uint32_t>(1711 + 4 * i, static_cast<std::uint32_t>(m.from));
        }
        r.Put<std::uint32_t>(1731, static_cast<std::uint32_t>(count));
        Write(c, r.bytes);
        // Content beyond the first 255 bytes follows in pieces of 1023.
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& content = msgs[first + i]->content;
            // A content of 2000 bytes has 255 in the first packet, then a piece of 1023 from 255
            // and one of 722 from 1278. One of 255 bytes or fewer gets no piece. The cut is by
            // bytes, so a two-byte GBK character may be split between pieces, and the client has
            // to join them before decoding.
            for (std::size_t at = 255; at < content.size(); at += 1023) {
                Packet piece(0x1601, 1035);
                piece.Put<std::uint32_t>(6, msgs[first + i]->id);
                piece.PutText(10, 1024, content.substr(at, 1023));
                Write(c, piece.bytes);
            }
        }
    }
    // The pointers refer to entries of m_messages, so nothing may add or remove messages until the
    // loop below has finished.
    std::vector<std::pair<std::uint32_t, const StoredMessage::Attachment*>> attachments;
    for (const StoredMessage* m : msgs) {
        for (const auto& a : m->attachments) attachments.push_back({m->id, &a});
    }
    for (std::size_t first = 0; first < attachments.size(); first += 10) {
        const std::size_t count = std::min<std::size_t>(10, attachments.size() - first);
        Packet r(0x1602, 1137);
        for (std::size_t i = 0; i < count; ++i) {
            const auto& [messageId, a] = attachments[first + i];
            r.Put<std::uint32_t>(6 + 4 * i, messageId);
            r.PutText(46 + 101 * i, 101, a->name);
            r.Put<std::uint32_t>(1056 + 4 * i, a->documentId);
            r.Put<std::uint32_t>(1096 + 4 * i, a->libraryId);
        }
        // The count is a single byte here, where the other lists use four.
        r.Put<std::uint8_t>(1136, static_cast<std::uint8_t>(count));
        Write(c, r.bytes);
    }
}

// Collects the logged-in users of open connections, the asking one included, then the ids of the
// "online" key. The Contains tests keep each id from appearing twice, for instance when a
// logged-in user is also named in the data file.
void Server::SendOnlineUsers(Conn& c) {
    std::vector<long> ids;
    for (const auto& other : m_conns) {
        if (other->fd >= 0 && !other->control && other->userId >= 0 && !Contains(ids, other->userId)) {
            ids.push_back(other->userId);
        }
    }
    const Section* server = m_data.First("server");
    for (long id : Ids(server ? server->Get("online") : "")) {
        if (!Contains(ids, id))
            ids.push_back(id);
    }
    Split(ids.size(), 100, [&](std::size_t first, std::size_t count, bool more) {
        Packet r(0x2700, 411);
        for (std::size_t i = 0; i < count; ++i)
            r.Put<std::uint32_t>(6 + 4 * i, static_cast<std::uint32_t>(ids[first + i]));
        // The count comes before the flag in this packet, the reverse of the other split lists.
        r.Put<std::uint32_t>(406, static_cast<std::uint32_t>(count));
        r.Put<std::uint8_t>(410, more ? 1 : 0);
        Write(c, r.bytes);
    });
}

// Item rights of the library the client reports having opened, 50 a packet.
void Server::SendItemRights(Conn& c, const Section& user, long libraryId) {
    std::vector<std::pair<std::string, long>> rights;
    for (const std::string& w : Words(user.Get("rights"))) {
        // The first and the last colon divide the word: "12:A3:2" is library 12, code "A3" and
        // level 2. A word with fewer than two colons is skipped, and so is one for another
        // library.
        const auto a = w.find(':');
        const auto b = w.rfind(':');
        if (a == std::string::npos || a == b)
            continue;
        if (std::strtol(w.substr(0, a).c_str(), nullptr, 10) != libraryId)
            continue;
        rights.push_back({w.substr(a + 1, b - a - 1), std::strtol(w.substr(b + 1).c_str(), nullptr, 10)});
    }
    Split(rights.size(), 50, [&](std::size_t first, std::size_t count, bool more) {
        // Fifty places: codes of seven bytes from 6 and levels of four bytes from 356, ending at
        // 556. A library without rights still gets one empty packet.
        Packet r(0x2005, 561);
        for (std::size_t i = 0; i < count; ++i) {
            r.PutText(6 + 7 * i, 7, rights[first + i].first);
            r.Put<std::uint32_t>(356 + 4 * i, static_cast<std::uint32_t>(rights[first + i].second));
        }
        r.Put<std::uint8_t>(556, more ? 1 : 0);
        r.Put<std::uint32_t>(557, static_cast<std::uint32_t>(count));
        Write(c, r.bytes);
    });
}

// Checks in a fixed order: login, accepted user and session, length, own id, then the message
// handler and the switch. Each check makes the next one possible, so they cannot be moved freely.
// Whatever fails is left unanswered, but OnPacket still queues it for RECV.
void Server::OnUserSessionPacket(Conn& c, const Received& p) {
    // Taken as 0 when the packet is too short to hold a session value, which keeps the read within
    // the bytes received.
    const std::uint32_t session = p.length >= 10 ? ReadLe<std::uint32_t>(p.bytes.data() + 6) : 0;
    if (p.code == 0x0100 && p.length == 290) {
        if (session == c.session)
            OnUserLogin(c, p);
        return;
    }
    const Section* user = UserOf(c);
    if (user == nullptr || session != c.session) {
        return;  // nothing but the login is answered before a login was accepted on this connection
    }
    const long ownId = IdOf(*user);
    // A request of the wrong length, or one naming another user where the own id belongs, is left
    // unanswered (and said on stderr): the chain then stalls and the test that drives it fails.
    const std::uint32_t expected = RequestLength(p.code);
    // A code that RequestLength does not list gives 0 and passes this check at any length, so a
    // handler for a new code needs an entry there before it reads fixed offsets.
    if (expected != 0 && p.length != expected) {
        std::fprintf(stderr, "kbserver: user request %04x of %u bytes, not %u; unanswered\n", p.code,
                     p.length, expected);
        return;
    }
    // Must come after the length check, which guarantees that bytes 10 to 13 exist for these
    // codes.
    if (NamesOwnId(p.code) &&
        ReadLe<std::uint32_t>(p.bytes.data() + 10) != static_cast<std::uint32_t>(ownId)) {
        std::fprintf(stderr, "kbserver: user request %04x names user %u, not %ld; unanswered\n", p.code,
                     ReadLe<std::uint32_t>(p.bytes.data() + 10), ownId);
        return;
    }
    // The message handler goes first, and a request it takes never reaches the switch.
    if (OnMessagePacket(c, ownId, p))
        return;
    switch (p.code) {
        case 0x0206:
            // Kept as the GBK bytes received, which is the form OnUserLogin compares. The change
            // is not answered, and shows at the next login.
            m_passwords[ownId] = DecipherText(FieldText(p.bytes, 10, 73), m_keyA);
            return;
        case 0x1000:
            SendLibraries(c, *user);
            return;
        case 0x1603:
            SendDepartments(c);
            return;
        case 0x100C:
            SendIdList(c, 0x200A, VisibleDepartments(*user));
            return;
        case 0x100D:
            SendIdList(c, 0x2007, Ids(user->Get("adminDepartments")));
            return;
        case 0x100E: {
            std::vector<long> depts;
            // The id array runs from 10 to 409 and holds 100 entries, with the count right after
            // it. Limiting the count keeps a larger value from being followed past the array.
            const std::uint32_t count =
                std::min<std::uint32_t>(ReadLe<std::uint32_t>(p.bytes.data() + 410), 100);
            for (std::uint32_t i = 0; i < count; ++i)
                depts.push_back(ReadLe<std::uint32_t>(p.bytes.data() + 10 + 4 * i));
            SendUsers(c, depts);
            return;
        }
        case 0x1004:
            SendAfterUsers(c, *user);
            return;
        case 0x1700:
            SendOnlineUsers(c);
            return;
        // The query kind is the last of the request's 15 bytes, at offset 14, and is returned
        // unchanged so that the client can match the answer to its question.
        case 0x1003: {
            // A user's name, with the query kind asked; an unknown user gets an empty name.
            const std::uint32_t id = ReadLe<std::uint32_t>(p.bytes.data() + 10);
            const Section* named = m_data.Find("user", std::to_string(id));
            Packet r(0x2003, 62);
            r.Put<std::uint32_t>(6, id);
            r.Put<std::uint8_t>(10, p.bytes[14]);
            r.PutText(11, 51, ToWire(named ? named->Get("name") : ""));
            Write(c, r.bytes);
            return;
        }
        case 0x1005:
            // The own id, checked above, is at offset 10, so the library id follows at 14.
            SendItemRights(c, *user, static_cast<long>(ReadLe<std::uint32_t>(p.bytes.data() + 14)));
            return;
        default:
            return;
    }
}

// Control lines of the user service (answers "OK" or "ERR ..."):
//   LOGINRESULT <n>          -> the next login is answered with result byte n
//   KICK                     -> 0x1751 to the latest user-service client
//   NOTICE <caption>|<text>  -> 0x1753 with the two texts (UTF-8 here, GBK on the wire)
//   VERSIONNOTICE <version>  -> 0x0201;   SUSPEND -> 0x0202
bool Server::OnUserControlLine(Conn& c, const std::string& line) {
    // Parses the whole line again with a stream of its own, so the caller's stream stays where it
    // was for the library service. Returning true means the line has been answered, even with an
    // error; false lets the library service try it.
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    // Sends the error itself when no client is connected, so the branches below do nothing more in
    // that case and each command gets exactly one answer.
    auto target = [&]() -> Conn* {
        Conn* t = Latest(Svc::User);
        if (t == nullptr)
            Reply(c, "ERR no client");
        return t;
    };
    std::string rest;
    // The command word has already been read from in, so the message handler starts at the first
    // argument.
    if (OnMessageControlLine(c, cmd, in))
        return true;
    // The number is kept until the next login that reaches OnUserLogin, whichever client sends it.
    // A negative one forces nothing.
    if (cmd == "LOGINRESULT") {
        in >> m_nextLoginResult;
        Reply(c, "OK");
    } else if (cmd == "KICK") {
        if (Conn* t = target()) {
            // Only the packet is sent and the connection stays open, so the client has to act on
            // it; DROP is the command that cuts the connection.
            Write(*t, Packet(0x1751, 14).bytes);
            Reply(c, "OK");
        }
    } else if (cmd == "NOTICE") {
        std::getline(in, rest);
        // Removes the blanks after the command word. If nothing but blanks follows,
        // find_first_not_of gives npos and the whole text is erased.
        rest.erase(0, rest.find_first_not_of(' '));
        const auto bar = rest.find('|');
        if (Conn* t = target()) {
            Packet r(0x1753, 242);
            // The first bar divides the texts: "Hello|a|b" has the caption "Hello" and the text
            // "a|b". Without a bar, substr takes the whole line as caption and the text is empty.
            // The fields hold 31 and 201 bytes.
            r.PutText(10, 31, ToWire(rest.substr(0, bar)));
            r.PutText(41, 201, bar == std::string::npos ? "" : ToWire(rest.substr(bar + 1)));
            Write(*t, r.bytes);
            Reply(c, "OK");
        }
    } else if (cmd == "VERSIONNOTICE") {
        in >> rest;
        if (Conn* t = target()) {
            Packet r(0x0201, 16);
            // The version is the single word read by >>, so it ends at the first blank, and it is
            // sent as typed, without conversion to GBK.
            r.PutText(6, 10, rest);
            Write(*t, r.bytes);
            Reply(c, "OK");
        }
    } else if (cmd == "SUSPEND") {
        if (Conn* t = target()) {
            Write(*t, Packet(0x0202, 6).bytes);
            Reply(c, "OK");
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace kbs
