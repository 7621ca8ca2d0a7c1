// User messages on the test server's user service: the messages of the data file kept for their
// recipients, the three send requests 0x1604 to 0x1606 delivered live (0x1607 to 0x1609) to a
// recipient who is connected and kept for one who is not, deletes 0x160A and 0x160B, and the control
// lines that make the server deliver messages and online lists of a test's choosing.
//
// Data file: [message id] to, from, time, content, attachments ("document id:library id:name" words).
#include <algorithm>
#include <ctime>
#include <functional>

#include "Server.h"
#include "Wire.h"

namespace kbs {
namespace {

// Text ending in the separator yields a last empty part, which getline alone would swallow:
// "12:3:" gives "12", "3" and "", so an attachment with an empty name still counts as three parts.
// Empty text gives no parts at all.
std::vector<std::string> SplitOn(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep)) parts.push_back(part);
    if (!text.empty() && text.back() == sep)
        parts.emplace_back();
    return parts;
}

// Local time as 19 characters, within the 30-byte time field of 0x1607.
std::string Now() {
    char text[32];
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// The list is 50 slots of four bytes from offset at, then a count byte at + 200. Capping the count
// at 50 keeps the reads inside the slots whatever the byte says; the packet itself must be at
// least at + 201 bytes long.
std::vector<long> Recipients(const Received& p, std::size_t at) {
    std::vector<long> ids;
    const std::size_t count = std::min<std::size_t>(p.bytes[at + 200], 50);
    for (std::size_t i = 0; i < count; ++i) ids.push_back(ReadLe<std::uint32_t>(p.bytes.data() + at + 4 * i));
    return ids;
}

// "document:library:name" words.
std::vector<StoredMessage::Attachment> ParseAttachments(
    const std::vector<std::string>& words, const std::function<std::string(const std::string&)>& wire) {
    // The word "7:3:plan.doc" becomes document 7 of library 3. A word without exactly three parts
    // is skipped, so a name cannot hold a colon. Only the name goes through the converter, since
    // it is the one part that is sent as text.
    std::vector<StoredMessage::Attachment> list;
    for (const std::string& w : words) {
        const std::vector<std::string> parts = SplitOn(w, ':');
        if (parts.size() == 3)
            list.push_back({static_cast<std::uint32_t>(std::stoul(parts[0])),
                            static_cast<std::uint32_t>(std::stoul(parts[1])), wire(parts[2])});
    }
    return list;
}

}  // namespace

// Texts are converted to the wire's code page here, once, so stored messages from the data file
// have the same form as those taken from packets, which are kept as received.
void Server::LoadStoredMessages() {
    auto wire = [this](const std::string& t) { return ToWire(t); };
    for (const Section* m : m_data.All("message")) {
        StoredMessage s;
        s.id = static_cast<std::uint32_t>(std::strtoul(m->id.c_str(), nullptr, 10));
        // A section without a recipient gets -1.
        s.to = m->GetInt("to", -1);
        s.from = m->GetInt("from", 0);
        // The sender's name comes from the user section with that id and stays empty when there is
        // none.
        const Section* from = m_data.Find("user", m->Get("from"));
        s.senderName = ToWire(from ? from->Get("name") : "");
        s.time = m->Get("time");
        s.content = ToWire(m->Get("content"));
        std::vector<std::string> words;
        std::istringstream in(m->Get("attachments"));
        for (std::string w; in >> w;) words.push_back(w);
        s.attachments = ParseAttachments(words, wire);
        m_messages.push_back(std::move(s));
    }
}

Conn* Server::LiveUser(long userId) {
    // Searching from the back prefers the connection nearest the end of the list when a user has
    // several. Closed descriptors, control connections and other services are passed over.
    for (auto it = m_conns.rbegin(); it != m_conns.rend(); ++it) {
        Conn& c = **it;
        if (c.fd >= 0 && !c.control && c.svc == Svc::User && c.userId == userId)
            return &c;
    }
    return nullptr;
}

// Name and content must already be in the wire's code page. The fields adjoin: name 14 to 64, time
// 65 to 94, content 95 to 351, which fills the 352 bytes.
void Server::SendLiveHead(Conn& c, long from, std::uint32_t id, const std::string& name,
                          const std::string& time, const std::string& content) {
    Packet r(0x1607, 352);
    r.Put<std::uint32_t>(6, static_cast<std::uint32_t>(from));
    r.Put<std::uint32_t>(10, id);
    r.PutText(14, 51, name);
    r.PutText(65, 30, time);
    r.PutText(95, 257, content);
    Write(c, r.bytes);
}

// The id ties the piece to its head, so it must be the one SendLiveHead used. The last byte tells
// the client whether another piece follows.
void Server::SendLivePiece(Conn& c, long from, std::uint32_t id, const std::string& piece, bool more) {
    Packet r(0x1608, 1039);
    r.Put<std::uint32_t>(6, static_cast<std::uint32_t>(from));
    r.Put<std::uint32_t>(10, id);
    r.PutText(14, 1024, piece);
    r.Put<std::uint8_t>(1038, more ? 1 : 0);
    Write(c, r.bytes);
}

void Server::SendLiveAttachments(Conn& c, std::uint32_t id,
                                 const std::vector<StoredMessage::Attachment>& list) {
    Packet r(0x1609, 1105);
    r.Put<std::uint32_t>(10, id);
    // Ten is the room in the packet: ten names of 101 bytes from 14 end at 1024, where the
    // document ids start, and the library ids follow at 1064 up to the count byte at 1104. Further
    // attachments are dropped.
    const std::size_t count = std::min<std::size_t>(list.size(), 10);
    for (std::size_t i = 0; i < count; ++i) {
        r.PutText(14 + 101 * i, 101, list[i].name);
        r.Put<std::uint32_t>(1024 + 4 * i, list[i].documentId);
        r.Put<std::uint32_t>(1064 + 4 * i, list[i].libraryId);
    }
    r.Put<std::uint8_t>(1104, static_cast<std::uint8_t>(count));
    Write(c, r.bytes);
}

// The send requests arrive already checked for their length. A recipient who is connected gets
// each part as it comes; for one who is not, the parts are kept until the next login.
bool Server::OnMessagePacket(Conn& c, long ownId, const Received& p) {
    // One copy is stored per recipient, all under the same id, so both id and recipient are needed
    // to find it. Null means no copy was kept, and the part is then skipped for that recipient.
    auto stored = [this](std::uint32_t id, long to) -> StoredMessage* {
        for (StoredMessage& m : m_messages) {
            if (m.id == id && m.to == to)
                return &m;
        }
        return nullptr;
    };
    switch (p.code) {
        case 0x1604: {
            // The later parts are matched through this id, kept on the sender's connection, so
            // 0x1604 has to come first and a new one ends the association with the message before
            // it.
            c.sendingMessageId = m_nextMessageId++;
            c.sendingTo = Recipients(p, 318);
            const std::string name = FieldText(p.bytes, 10, 51);
            const std::string content = FieldText(p.bytes, 61, 256);
            const std::string time = Now();
            for (long to : c.sendingTo) {
                if (Conn* live = LiveUser(to)) {
                    SendLiveHead(*live, ownId, c.sendingMessageId, name, time, content);
                } else {
                    m_messages.push_back({c.sendingMessageId, to, ownId, name, time, content, {}});
                }
            }
            return true;
        }
        case 0x1605: {
            const std::string piece = FieldText(p.bytes, 10, 1024);
            const bool more = p.bytes[1034] != 0;
            for (long to : Recipients(p, 1035)) {
                if (Conn* live = LiveUser(to)) {
                    SendLivePiece(*live, ownId, c.sendingMessageId, piece, more);
                } else if (StoredMessage* m = stored(c.sendingMessageId, to)) {
                    // Pieces are appended in order of arrival, so the kept content grows back into
                    // one text; the flag for further pieces matters only to live delivery.
                    m->content += piece;
                }
            }
            return true;
        }
        case 0x1606: {
            std::vector<StoredMessage::Attachment> list;
            // The count is four bytes here but a single byte in 0x1609, and the arrays sit four
            // bytes earlier than in that packet. The cap of ten keeps the names from running into
            // the ids at 1020.
            const std::uint32_t count =
                std::min<std::uint32_t>(ReadLe<std::uint32_t>(p.bytes.data() + 1100), 10);
            for (std::uint32_t i = 0; i < count; ++i)
                list.push_back({ReadLe<std::uint32_t>(p.bytes.data() + 1020 + 4 * i),
                                ReadLe<std::uint32_t>(p.bytes.data() + 1060 + 4 * i),
                                FieldText(p.bytes, 10 + 101 * i, 101)});
            for (long to : Recipients(p, 1104)) {
                if (Conn* live = LiveUser(to)) {
                    SendLiveAttachments(*live, c.sendingMessageId, list);
                } else if (StoredMessage* m = stored(c.sendingMessageId, to)) {
                    // The list replaces the one kept before, unlike content, which accumulates.
                    m->attachments = list;
                }
            }
            return true;
        }
        case 0x160A: {
            const std::uint32_t id = ReadLe<std::uint32_t>(p.bytes.data() + 10);
            // Only the caller's own copy goes; other recipients of the same message keep theirs.
            std::erase_if(m_messages, [&](const StoredMessage& m) { return m.id == id && m.to == ownId; });
            return true;
        }
        case 0x160B:
            std::erase_if(m_messages, [&](const StoredMessage& m) { return m.to == ownId; });
            return true;
        default:
            return false;
    }
}

// Control lines (answers "OK" or "ERR ..."), all to the newest user-service client:
//   LIVEMSG <from> <id> <name>|<time>|<content>   -> 0x1607, then 0x1608 pieces of 1023 bytes for
//                                                   content beyond the head's 256 bytes
//   LIVEATTACH <id> <document:library:name> ...   -> 0x1609
//   ONLINE <ids...>                               -> 0x2700 packets of 100 ids
//   ONLINECHANGE <id:state> ...                   -> 0x2701 (at most 5 changes)
bool Server::OnMessageControlLine(Conn& c, const std::string& cmd, std::istringstream& in) {
    // Foreign commands are turned down before the client lookup, so "ERR no client" is only
    // answered to the four commands handled here.
    if (cmd != "LIVEMSG" && cmd != "LIVEATTACH" && cmd != "ONLINE" && cmd != "ONLINECHANGE")
        return false;
    Conn* t = Latest(Svc::User);
    if (t == nullptr) {
        Reply(c, "ERR no client");
        return true;
    }
    if (cmd == "LIVEMSG") {
        long from = 0;
        std::uint32_t id = 0;
        in >> from >> id;
        std::string rest;
        std::getline(in, rest);
        rest.erase(0, rest.find_first_not_of(' '));
        std::vector<std::string> parts = SplitOn(rest, '|');
        // Missing fields become empty and anything after a third bar is dropped, so indexes 0 to 2
        // are valid for any line.
        parts.resize(3);
        const std::string content = ToWire(parts[2]);
        SendLiveHead(*t, from, id, ToWire(parts[0]), parts[1], content.substr(0, 256));
        // Cut after conversion, because the limits count wire bytes. Content of 2000 bytes gives a
        // head of 256, a piece of 1023 with the flag set, and a last piece of 721 without it. Up
        // to 256 bytes, no piece is sent.
        for (std::size_t at = 256; at < content.size(); at += 1023)
            SendLivePiece(*t, from, id, content.substr(at, 1023), at + 1023 < content.size());
    } else if (cmd == "LIVEATTACH") {
        std::uint32_t id = 0;
        in >> id;
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        SendLiveAttachments(*t, id,
                            ParseAttachments(words, [this](const std::string& s) { return ToWire(s); }));
    } else if (cmd == "ONLINE") {
        std::vector<std::uint32_t> ids;
        for (std::uint32_t id; in >> id;) ids.push_back(id);
        std::size_t first = 0;
        // The body runs at least once, so ONLINE without ids still sends a packet with count 0, an
        // empty list. With 250 ids the packets carry 100, 100 and 50, and only the last has its
        // flag at 410 clear.
        do {
            const std::size_t count = std::min<std::size_t>(100, ids.size() - first);
            Packet r(0x2700, 411);
            for (std::size_t i = 0; i < count; ++i) r.Put<std::uint32_t>(6 + 4 * i, ids[first + i]);
            r.Put<std::uint32_t>(406, static_cast<std::uint32_t>(count));
            r.Put<std::uint8_t>(410, first + count < ids.size() ? 1 : 0);
            Write(*t, r.bytes);
            first += count;
        } while (first < ids.size());
    } else {
        Packet r(0x2701, 115);
        std::uint32_t count = 0;
        // Five ids of four bytes fill 6 to 25 and the states follow at 26, one byte each, so a
        // sixth id would overwrite them. The word "42:1" sets user 42 to state 1; "42" alone means
        // state 0.
        for (std::string w; count < 5 && in >> w; ++count) {
            const std::vector<std::string> parts = SplitOn(w, ':');
            r.Put<std::uint32_t>(6 + 4 * count, static_cast<std::uint32_t>(std::stoul(parts[0])));
            r.Put<std::uint8_t>(26 + count,
                                static_cast<std::uint8_t>(parts.size() > 1 ? std::stoul(parts[1]) : 0));
        }
        r.Put<std::uint32_t>(111, count);
        Write(*t, r.bytes);
    }
    Reply(c, "OK");
    return true;
}

}  // namespace kbs
