#include "LibraryService.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "Des.h"
#include "Server.h"
#include "Wire.h"

namespace kbs {
namespace {

std::string Two(int n) {
    char t[8];
    std::snprintf(t, sizeof t, "%02d", n);
    return t;
}

// Wire text (GBK) back to UTF-8.
std::string FromWire(const std::string& wire) {
    return Recode("UTF-8", "GBK", wire);
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char ch : text + ",") {
        if (ch == ',') {
            if (!cur.empty()) {
                out.push_back(cur);
            }
            cur.clear();
        } else if (ch != ' ' || !cur.empty()) {
            cur += ch;
        }
    }
    return out;
}

// The storage path the server gives a document: the item's three digit pairs and the id, each
// followed by a backslash.
std::string StoragePath(const std::string& item, std::uint32_t id) {
    return item.substr(0, 2) + "\\" + item.substr(2, 2) + "\\" + item.substr(4, 2) + "\\" +
           std::to_string(id) + "\\";
}

// Generated trees: each first-level item has four second-level items of five third-level items each,
// parents first, until the count is reached.
std::vector<Item> GenerateItems(long count) {
    std::vector<Item> items;
    for (int a = 1; a <= 99 && static_cast<long>(items.size()) < count; ++a) {
        for (int b = 0; b <= 4 && static_cast<long>(items.size()) < count; ++b) {
            for (int c = 0; c <= (b == 0 ? 0 : 5) && static_cast<long>(items.size()) < count; ++c) {
                Item it;
                it.code = Two(a) + Two(b) + Two(c);
                it.name = b == 0   ? "类目" + Two(a)
                          : c == 0 ? "子类" + Two(a) + "-" + Two(b)
                                   : "专题" + Two(a) + "-" + Two(b) + "-" + Two(c);
                it.sortKey = static_cast<std::uint32_t>(c == 0 ? (b == 0 ? a : b) : c);
                it.value = static_cast<std::uint32_t>(items.size());
                items.push_back(it);
            }
        }
    }
    return items;
}

}  // namespace

int CodeLevel(const std::string& code) {
    if (code.size() != 6) {
        return -1;
    }
    if (code == "000000") {
        return 0;
    }
    return code.substr(2) == "0000" ? 1 : code.substr(4) == "00" ? 2 : 3;
}

std::string CodeParent(const std::string& code) {
    const int level = CodeLevel(code);
    return level == 2 ? code.substr(0, 2) + "0000" : level == 3 ? code.substr(0, 4) + "00" : "000000";
}

std::string LibraryService::W(const std::string& utf8) const {
    return m_server.ToWire(utf8);
}

void LibraryService::Load(const DataFile& data) {
    std::uint32_t nextGenerated = 900001;
    for (const Section* s : data.All("library")) {
        Library lib;
        lib.id = std::atoi(s->id.c_str());
        lib.access = s->Get("access");
        lib.ftpHost = s->Get("ftpHost", lib.ftpHost);
        lib.ftpPort = static_cast<std::uint16_t>(s->GetInt("ftpPort", lib.ftpPort));
        lib.ftpUser = s->Get("ftpUser", lib.ftpUser);
        lib.ftpPassword = s->Get("ftpPassword", lib.ftpPassword);
        lib.ftpFolder = s->Get("ftpFolder", lib.ftpFolder);
        lib.items = GenerateItems(s->GetInt("items", 0));
        m_libraries[lib.id] = lib;
    }
    for (const Section* s : data.All("item")) {
        std::istringstream id(s->id);
        int library = 0;
        std::string code;
        id >> library >> code;
        Library& lib = m_libraries[library];
        lib.id = library;
        Item it;
        it.code = code;
        it.name = s->Get("name");
        it.sortKey =
            static_cast<std::uint32_t>(s->GetInt("sortKey", static_cast<long>(lib.items.size() + 1)));
        it.text = s->Get("text");
        lib.items.push_back(it);
        for (long k = 0, n = s->GetInt("documents", 0); k < n; ++k) {
            Document d;
            d.id = nextGenerated++;
            d.item = code;
            d.name = "资料" + std::to_string(k + 1);
            d.path = StoragePath(code, d.id);
            d.creator = static_cast<std::uint32_t>(s->GetInt("creator", 1001));
            lib.documents.push_back(d);
        }
    }
    for (const Section* s : data.All("document")) {
        Document d;
        d.id = static_cast<std::uint32_t>(std::strtoul(s->id.c_str(), nullptr, 10));
        d.item = s->Get("item");
        d.name = s->Get("name");
        d.path = s->Get("path", d.item.size() == 6 ? StoragePath(d.item, d.id) : "");
        d.creator = static_cast<std::uint32_t>(s->GetInt("creator", 0));
        d.maintainer = static_cast<std::uint32_t>(s->GetInt("maintainer", 0));
        d.descriptionType = static_cast<std::uint32_t>(s->GetInt("descriptionType", 1));
        d.descriptionFile = d.descriptionType == 0 ? d.name + ".miaoshu" : "";
        d.created = s->Get("created", d.created);
        d.modified = s->Get("modified", d.modified);
        d.lock = static_cast<std::uint8_t>(s->GetInt("lock", 0));
        d.status = static_cast<std::uint8_t>(s->GetInt("status", 0));
        d.keywords = SplitList(s->Get("keywords"));
        d.access = static_cast<int>(s->GetInt("access", 4));
        d.maintenance = static_cast<int>(s->GetInt("maintenance", 4));
        const int library = static_cast<int>(s->GetInt("library", 0));
        m_libraries[library].documents.push_back(d);
    }
}

int LibraryService::FindByAccess(const std::string& wireAccess) const {
    for (const auto& [id, lib] : m_libraries) {
        if (!lib.access.empty() && W(lib.access) == wireAccess) {
            return id;
        }
    }
    return -1;
}

void LibraryService::OnLogin(Conn& c, int libraryId) {
    m_sessions[&c] = Session{libraryId, {}};
}

Library* LibraryService::LibraryOf(Conn& c) {
    const auto s = m_sessions.find(&c);
    if (s == m_sessions.end()) {
        return nullptr;
    }
    const auto lib = m_libraries.find(s->second.library);
    return lib == m_libraries.end() ? nullptr : &lib->second;
}

Document* LibraryService::FindDocument(Library& lib, std::uint32_t id) {
    for (Document& d : lib.documents) {
        if (d.id == id) {
            return &d;
        }
    }
    return nullptr;
}

void LibraryService::SendAccount(Conn& c, const Library& lib) {
    const std::uint8_t* key = m_server.m_keyB;
    Packet p(0x2001, 708);
    p.PutText(6, 73, EncipherText(W(lib.ftpHost), key));
    p.Put<std::uint16_t>(79, lib.ftpPort);
    p.PutText(81, 193, EncipherText(W(lib.ftpUser), key));
    p.PutText(274, 73, EncipherText(W(lib.ftpPassword), key));
    p.PutText(347, 361, EncipherText(W(lib.ftpFolder), key));
    m_server.Write(c, p.bytes);
}

void LibraryService::SendItems(Conn& c, Library& lib) {
    std::size_t start = 0;
    do {
        const std::size_t n = std::min<std::size_t>(10, lib.items.size() - start);
        Packet p(0x2000, 1171);
        for (std::size_t i = 0; i < n; ++i) {
            const Item& it = lib.items[start + i];
            p.PutText(6 + 7 * i, 7, it.code);
            p.PutText(76 + 81 * i, 81, W(it.name));
            p.Put<std::uint32_t>(886 + 4 * i, it.sortKey);
            p.Put<std::uint32_t>(926 + 4 * i, it.value);
            p.PutText(966 + 20 * i, 20, W(it.text));
        }
        start += n;
        p.Put<std::uint8_t>(1166, start < lib.items.size() ? 1 : 0);
        p.Put<std::uint32_t>(1167, static_cast<std::uint32_t>(n));
        m_server.Write(c, p.bytes);
    } while (start < lib.items.size());
}

std::string LibraryService::FreeChildCode(const Library& lib, const std::string& parent) const {
    const int level = CodeLevel(parent);
    if (level < 0 || level > 2) {
        return "";
    }
    for (int k = 1; k <= 99; ++k) {
        std::string code = parent.substr(0, 2 * level) + Two(k);
        code.resize(6, '0');
        const bool taken =
            std::any_of(lib.items.begin(), lib.items.end(), [&](const Item& it) { return it.code == code; });
        if (!taken) {
            return code;
        }
    }
    return "";
}

std::uint32_t LibraryService::NextSortKey(const Library& lib, const std::string& parent) const {
    std::uint32_t key = 0;
    for (const Item& it : lib.items) {
        if (CodeParent(it.code) == parent && it.code != "000000") {
            key = std::max(key, it.sortKey);
        }
    }
    return key + 1;
}

void LibraryService::AddItem(Conn& c, Library& lib, const Received& p) {
    const std::string parent = FieldText(p.bytes, 91, 7);
    const std::string code = FreeChildCode(lib, parent);
    if (code.empty()) {
        std::fprintf(stderr, "kbserver: no item can be added under %s\n", parent.c_str());
        return;
    }
    Item it;
    it.code = code;
    it.name = FromWire(FieldText(p.bytes, 10, 81));
    it.sortKey = NextSortKey(lib, parent);
    lib.items.push_back(it);
    Packet r(0x2002, 129);
    r.PutText(6, 7, it.code);
    r.PutText(13, 81, W(it.name));
    r.PutText(94, 7, parent);
    r.Put<std::uint32_t>(101, it.value);
    r.PutText(105, 20, W(it.text));
    r.Put<std::uint32_t>(125, it.sortKey);
    m_server.Write(c, r.bytes);
}

void LibraryService::DeleteItem(Conn& c, Library& lib, const std::string& code) {
    const auto within = [&](const std::string& other) {
        const std::size_t n = static_cast<std::size_t>(2 * std::max(CodeLevel(code), 0));
        return other.compare(0, n, code, 0, n) == 0;
    };
    const bool children = std::any_of(lib.items.begin(), lib.items.end(),
                                      [&](const Item& it) { return it.code != code && within(it.code); });
    const bool documents = std::any_of(lib.documents.begin(), lib.documents.end(),
                                       [&](const Document& d) { return within(d.item); });
    const bool refused = children || documents || CodeLevel(code) < 1;
    if (!refused) {
        std::erase_if(lib.items, [&](const Item& it) { return it.code == code; });
    }
    Packet r(0x2003, 14);
    r.PutText(6, 7, code);
    r.Put<std::uint8_t>(13, refused ? 0 : 1);
    m_server.Write(c, r.bytes);
}

void LibraryService::MoveItem(Conn& c, Library& lib, const std::string& code, const std::string& parent) {
    const int oldLevel = CodeLevel(code);
    const int newLevel = CodeLevel(parent) + 1;
    auto moved =
        std::find_if(lib.items.begin(), lib.items.end(), [&](const Item& it) { return it.code == code; });
    const std::string newCode = FreeChildCode(lib, parent);
    int depth = 0;  // levels below the item
    for (const Item& it : lib.items) {
        if (it.code.compare(0, 2 * oldLevel, code, 0, 2 * oldLevel) == 0) {
            depth = std::max(depth, CodeLevel(it.code) - oldLevel);
        }
    }
    if (moved == lib.items.end() || oldLevel < 1 || newCode.empty() || newLevel + depth > 3 ||
        parent.compare(0, 2 * oldLevel, code, 0, 2 * oldLevel) == 0) {
        std::fprintf(stderr, "kbserver: item %s cannot move under %s\n", code.c_str(), parent.c_str());
        return;
    }
    const auto recode = [&](const std::string& old) {
        if (old.compare(0, 2 * oldLevel, code, 0, 2 * oldLevel) != 0) {
            return old;
        }
        const int below = CodeLevel(old) - oldLevel;
        std::string fresh = newCode.substr(0, 2 * newLevel) + old.substr(2 * oldLevel, 2 * below);
        fresh.resize(6, '0');
        return fresh;
    };
    const std::uint32_t key = NextSortKey(lib, parent);
    for (Item& it : lib.items) {
        it.code = recode(it.code);
    }
    for (Document& d : lib.documents) {
        d.item = recode(d.item);
    }
    moved->sortKey = key;
    Packet r(0x2004, 31);
    r.PutText(6, 7, code);
    r.PutText(13, 7, newCode);
    r.PutText(20, 7, parent);
    r.Put<std::uint32_t>(27, key);
    m_server.Write(c, r.bytes);
}

// The rows both listing requests select: an item (or any, for "000000" where allowed), a day range on
// the creation or modification day, the description type, the state and the creators wanted.
struct LibraryService::ListingFilter {
    std::string item;
    bool anyItem = false;
    std::string begin, end;
    std::uint8_t basis = 0;
    std::uint32_t type = 0;
    std::uint8_t state = 0;
    std::function<bool(std::uint32_t)> creatorWanted;
};

// The count, then the first page when there is one.
void LibraryService::AnswerListing(Conn& c, Library& lib, const ListingFilter& f) {
    Listing& listing = m_sessions[&c].listing;
    listing.ids.clear();
    for (const Document& d : lib.documents) {
        const std::string day = (f.basis == 1 ? d.modified : d.created).substr(0, 10);
        const bool typeOk =
            f.type == 0 || (f.type == 1 && d.descriptionType == 1) || (f.type == 2 && d.descriptionType == 0);
        if ((f.anyItem || d.item == f.item) && d.status == f.state && typeOk && f.creatorWanted(d.creator) &&
            (f.begin.empty() || day >= f.begin) && (f.end.empty() || day <= f.end)) {
            listing.ids.push_back(d.id);
        }
    }
    Packet count(0x2100, 10);
    count.Put<std::uint32_t>(6, static_cast<std::uint32_t>(listing.ids.size()));
    m_server.Write(c, count.bytes);
    if (!listing.ids.empty()) {
        SendPage(c, lib, 1);
    }
}

void LibraryService::List(Conn& c, Library& lib, const Received& p) {
    ListingFilter f;
    f.item = FieldText(p.bytes, 10, 7);
    f.begin = FieldText(p.bytes, 17, 11);
    f.end = FieldText(p.bytes, 28, 11);
    f.basis = p.bytes[39];
    f.type = ReadLe<std::uint32_t>(p.bytes.data() + 40);
    const std::uint32_t user = ReadLe<std::uint32_t>(p.bytes.data() + 44);
    f.state = p.bytes[48];
    f.creatorWanted = [user](std::uint32_t creator) { return user == 0 || creator == user; };
    AnswerListing(c, lib, f);
}

// 0x1101: documents created by the listed users, in any item ("000000") or in one; the ids after
// the count are ignored, and so is a count above the 100 slots.
void LibraryService::ListOfUsers(Conn& c, Library& lib, const Received& p) {
    ListingFilter f;
    f.item = FieldText(p.bytes, 10, 7);
    f.anyItem = f.item == "000000";
    f.begin = FieldText(p.bytes, 17, 11);
    f.end = FieldText(p.bytes, 28, 11);
    f.basis = p.bytes[39];
    f.type = ReadLe<std::uint32_t>(p.bytes.data() + 40);
    const std::uint32_t count = std::min<std::uint32_t>(100, ReadLe<std::uint32_t>(p.bytes.data() + 444));
    f.state = p.bytes[448];
    std::vector<std::uint32_t> users;
    for (std::uint32_t i = 0; i < count; ++i) {
        users.push_back(ReadLe<std::uint32_t>(p.bytes.data() + 44 + 4 * i));
    }
    f.creatorWanted = [users](std::uint32_t creator) {
        return std::find(users.begin(), users.end(), creator) != users.end();
    };
    AnswerListing(c, lib, f);
}

void LibraryService::SendPage(Conn& c, Library& lib, std::uint32_t page) {
    const std::vector<std::uint32_t>& ids = m_sessions[&c].listing.ids;
    const std::size_t first = page == 0 ? ids.size() : std::min<std::size_t>(ids.size(), (page - 1) * 100u);
    const std::size_t last = std::min<std::size_t>(ids.size(), first + 100);
    std::size_t at = first;
    do {
        const std::size_t n = std::min<std::size_t>(5, last - at);
        Packet r(0x2101, 1556);
        for (std::size_t i = 0; i < n; ++i) {
            const Document& d = *FindDocument(lib, ids[at + i]);
            r.Put<std::uint32_t>(6 + 4 * i, d.id);
            r.PutText(26 + 101 * i, 101, W(d.name));
            r.PutText(531 + 7 * i, 7, d.item);
            r.Put<std::uint32_t>(566 + 4 * i, d.descriptionType);
            r.PutText(586 + 121 * i, 121, W(d.descriptionFile));
            r.PutText(1191 + 22 * i, 22, d.path);
            r.Put<std::uint32_t>(1301 + 4 * i, d.creator);
            r.Put<std::uint32_t>(1321 + 4 * i, d.maintainer);
            r.PutText(1341 + 20 * i, 20, d.created);
            r.PutText(1441 + 20 * i, 20, d.modified);
            r.Put<std::uint8_t>(1541 + i, d.lock);
            r.Put<std::uint8_t>(1546 + i, d.status);
        }
        at += n;
        r.Put<std::uint8_t>(1551, at < last ? 1 : 0);
        r.Put<std::uint32_t>(1552, static_cast<std::uint32_t>(n));
        m_server.Write(c, r.bytes);
    } while (at < last);
}

void LibraryService::SendKeywords(Conn& c, const Document& d) {
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(20, d.keywords.size() - at);
        Packet r(0x2104, 1035);
        r.Put<std::uint32_t>(6, d.id);
        for (std::size_t i = 0; i < n; ++i) {
            r.PutText(10 + 51 * i, 51, W(d.keywords[at + i]));
        }
        at += n;
        r.Put<std::uint8_t>(1030, at < d.keywords.size() ? 1 : 0);
        r.Put<std::uint32_t>(1031, static_cast<std::uint32_t>(n));
        m_server.Write(c, r.bytes);
    } while (at < d.keywords.size());
}

void LibraryService::SendModified(Conn& c, Document& d) {
    // A changed document's modification time moves on by a second, so that each change shows.
    ++m_changes;
    char time[32];
    std::snprintf(time, sizeof time, "2026-12-19 09:%02u:%02u", (m_changes / 60) % 60, m_changes % 60);
    d.modified = time;
    Packet r(0x2203, 30);
    r.Put<std::uint32_t>(6, d.id);
    r.PutText(10, 20, d.modified);
    m_server.Write(c, r.bytes);
}

void LibraryService::SendInfo(Conn& c, const Document& d, std::uint8_t purpose) {
    Packet r(0x2106, 312);
    r.Put<std::uint32_t>(6, d.id);
    r.Put<std::uint8_t>(10, purpose);
    r.PutText(11, 101, W(d.name));
    r.PutText(112, 7, d.item);
    r.Put<std::uint8_t>(119, static_cast<std::uint8_t>(d.descriptionType));
    r.PutText(120, 121, W(d.descriptionFile));
    r.PutText(241, 22, d.path);
    r.PutText(263, 20, d.created);
    r.PutText(283, 20, d.modified);
    r.Put<std::uint32_t>(303, d.creator);
    r.Put<std::uint32_t>(307, d.maintainer);
    r.Put<std::uint8_t>(311, d.lock);
    m_server.Write(c, r.bytes);
}

// Documents of the scope item that the search kind finds; one line each, then the closing line.
void LibraryService::Search(Conn& c, Library& lib, const Received& p) {
    const std::string wanted = FromWire(FieldText(p.bytes, 10, 101));
    const std::string scope = FieldText(p.bytes, 111, 7);
    const std::uint32_t kind = ReadLe<std::uint32_t>(p.bytes.data() + 118);
    const std::string from = FieldText(p.bytes, 122, 11), to = FieldText(p.bytes, 133, 11);
    const std::uint8_t window = p.bytes[148];
    const std::size_t n = static_cast<std::size_t>(2 * std::max(CodeLevel(scope), 0));
    // Kind 1 the name, 2 the keywords, 4 the creation day within the two dates; a kind without 1 or 2
    // takes every name, and kind 0 counts as a search by name.
    const bool byName = (kind & 1) != 0 || kind == 0, byKeyword = (kind & 2) != 0;
    const auto matches = [&](const Document& d) {
        bool hit = !byName && !byKeyword;
        hit = hit || (byName && d.name.find(wanted) != std::string::npos);
        for (const std::string& k : d.keywords) {
            hit = hit || (byKeyword && k.find(wanted) != std::string::npos);
        }
        const std::string day = d.created.substr(0, 10);
        return hit && ((kind & 4) == 0 || (from <= day && day <= to));
    };
    const auto line = [&](std::uint32_t id, const std::string& name) {
        Packet r(0x2005, 112);
        r.Put<std::uint32_t>(6, id);
        r.PutText(10, 101, W(name));
        r.Put<std::uint8_t>(111, window);
        m_server.Write(c, r.bytes);
    };
    for (const Document& d : lib.documents) {
        if (matches(d) && d.item.compare(0, n, scope, 0, n) == 0) {
            line(d.id, d.name);
        }
    }
    line(0, "");
}

void LibraryService::Access(Conn& c, Library& lib, const Received& p) {
    const std::uint32_t id = ReadLe<std::uint32_t>(p.bytes.data() + 10);
    const std::uint8_t mode = p.bytes[14];
    Document* d = FindDocument(lib, id);
    const int kind = d == nullptr ? 0 : mode == 1 ? d->maintenance : d->access;
    Packet r(0x2205, 12);
    r.Put<std::uint32_t>(6, id);
    r.Put<std::uint8_t>(10, static_cast<std::uint8_t>(kind));
    r.Put<std::uint8_t>(11, d ? d->lock : 0);
    m_server.Write(c, r.bytes);
    if (d == nullptr || mode != 1 || kind != 4) {
        return;
    }
    // Everybody else in the library learns that the document is now under maintenance.
    for (auto& [conn, session] : m_sessions) {
        if (conn != &c && session.library == lib.id && conn->fd >= 0) {
            Packet notice(0x2207, 10);
            notice.Put<std::uint32_t>(6, id);
            m_server.Write(const_cast<Conn&>(*conn), notice.bytes);
        }
    }
}

void LibraryService::OnPacket(Conn& c, const Received& p) {
    Library* lib = LibraryOf(c);
    if (lib == nullptr) {
        return;
    }
    const auto u32 = [&](std::size_t at) { return ReadLe<std::uint32_t>(p.bytes.data() + at); };
    const auto findItem = [&](const std::string& code) -> Item* {
        for (Item& it : lib->items) {
            if (it.code == code) {
                return &it;
            }
        }
        return nullptr;
    };
    if (p.code == 0x1000 && p.length == 11) {
        SendAccount(c, *lib);
        SendItems(c, *lib);
    } else if (p.code == 0x1002 && p.length == 102) {
        AddItem(c, *lib, p);
    } else if (p.code == 0x1003 && p.length == 17) {
        DeleteItem(c, *lib, FieldText(p.bytes, 10, 7));
    } else if (p.code == 0x1004 && p.length == 98) {
        if (Item* it = findItem(FieldText(p.bytes, 10, 7))) {
            it->name = FromWire(FieldText(p.bytes, 17, 81));
        }
    } else if (p.code == 0x1005 && p.length == 21) {
        if (Item* it = findItem(FieldText(p.bytes, 10, 7))) {
            it->sortKey = u32(17);
        }
    } else if (p.code == 0x1007 && p.length == 24) {
        MoveItem(c, *lib, FieldText(p.bytes, 10, 7), FieldText(p.bytes, 17, 7));
    } else if (p.code == 0x1008 && p.length == 21) {
        // A cut document into another item, answered with its new modification time.
        const std::string target = FieldText(p.bytes, 10, 7);
        if (Document* d = FindDocument(*lib, u32(17)); d && CodeLevel(target) == 3) {
            d->item = target;
            d->path = StoragePath(target, d->id);
            SendModified(c, *d);
        }
    } else if (p.code == 0x1107 && p.length == 115) {
        if (Document* d = FindDocument(*lib, u32(10))) {
            d->name = FromWire(FieldText(p.bytes, 14, 101));
            SendModified(c, *d);
        }
    } else if (p.code == 0x1108 && p.length == 529) {
        // Keywords added (0) or deleted (1), one occurrence each.
        if (Document* d = FindDocument(*lib, u32(10))) {
            const std::uint32_t count = std::min<std::uint32_t>(u32(525), 10);
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::string keyword = FromWire(FieldText(p.bytes, 15 + 51 * i, 51));
                auto it = std::find(d->keywords.begin(), d->keywords.end(), keyword);
                if (p.bytes[14] == 0) {
                    d->keywords.push_back(keyword);
                } else if (it != d->keywords.end()) {
                    d->keywords.erase(it);
                }
            }
            SendModified(c, *d);
        }
    } else if (p.code == 0x100A && p.length == 24) {
        // Every document of one item into another; no answer of its own.
        const std::string source = FieldText(p.bytes, 10, 7), target = FieldText(p.bytes, 17, 7);
        if (CodeLevel(source) == 3 && CodeLevel(target) == 3) {
            for (Document& d : lib->documents) {
                if (d.item == source) {
                    d.item = target;
                    d.path = StoragePath(target, d.id);
                }
            }
        }
    } else if (p.code == 0x1100 && p.length == 49) {
        List(c, *lib, p);
    } else if (p.code == 0x1101 && p.length == 449) {
        ListOfUsers(c, *lib, p);
    } else if (p.code == 0x1102 && p.length == 14) {
        SendPage(c, *lib, u32(10));
    } else if (p.code == 0x1104 && p.length == 117) {
        if (Document* d = FindDocument(*lib, u32(10))) {
            d->descriptionFile = FromWire(FieldText(p.bytes, 14, 101));
            d->descriptionType = p.bytes[115] == 0 ? 0 : 1;
        }
    } else if (p.code == 0x1105 && p.length == 14) {
        if (Document* d = FindDocument(*lib, u32(10))) {
            SendKeywords(c, *d);
        }
    } else if (p.code == 0x1106 && p.length == 16) {
        if (Document* d = FindDocument(*lib, u32(10))) {
            // 2 2 deletes; 0 1 approves and locks; 0 0 approves; 0 2 restores.
            d->status = p.bytes[14] == 2 ? 2 : 0;
            d->lock = p.bytes[14] == 0 && p.bytes[15] == 1 ? 1 : d->lock;
        }
    } else if (p.code == 0x1109 && p.length == 15) {
        if (Document* d = FindDocument(*lib, u32(10))) {
            SendInfo(c, *d, p.bytes[14]);
        } else {
            m_server.Write(c, Packet(0x1109, 15).bytes);
        }
    } else if (p.code == 0x1103 && p.length == 123) {
        Document d;
        d.id = m_nextDocumentId++;
        d.item = FieldText(p.bytes, 10, 7);
        d.name = FromWire(FieldText(p.bytes, 17, 101));
        d.descriptionType = p.bytes[118] == 0 ? 0 : 1;
        d.creator = u32(119);
        d.path = StoragePath(d.item, d.id);
        d.created = "2026-12-18 10:00:00";
        lib->documents.push_back(d);
        Packet r(0x2103, 143);
        r.Put<std::uint32_t>(6, d.id);
        r.PutText(10, 7, d.item);
        r.PutText(17, 101, W(d.name));
        r.Put<std::uint8_t>(118, static_cast<std::uint8_t>(d.descriptionType));
        r.Put<std::uint32_t>(119, d.creator);
        r.PutText(123, 20, d.created);
        m_server.Write(c, r.bytes);
    } else if (p.code == 0x1009 && p.length == 149) {
        Search(c, *lib, p);
    } else if (p.code == 0x2204 && p.length == 15) {
        Access(c, *lib, p);
    } else if (p.code == 0x2208 && p.length == 15) {
        Packet r(0x2209, 11);
        r.Put<std::uint32_t>(6, u32(10));
        if (Document* d = FindDocument(*lib, u32(10))) {
            d->lock = p.bytes[14];
            r.Put<std::uint8_t>(10, d->lock);
        }
        m_server.Write(c, r.bytes);
    }
}

// Control lines of the library service:
//   LIB ACCOUNT <library> <host> <port> <user> <password> <folder> -> the file-server account it sends
//   LIB ACCESS <document> <kind>       -> the next answers to requests for access to the document
//   LIB MAINTENANCE <document> <kind>  -> the next answers to requests for its maintenance
//   LIB MODIFIED <document> <time>     -> 0x2203 to the newest library client
//   LIB MAINTAINED <document>          -> 0x2207 to the newest library client
//   LIB ITEMS <library>                -> OK and the library's items, "<code>:<sort key>:<name>" each
//   LIB DOCUMENTS <library>            -> OK and the library's documents, "<id>:<item code>" each
//   LIB DOCUMENT <document>            -> OK "<item code>|<name>|<modified>|<keyword>,<keyword>..."
bool LibraryService::OnControl(Conn& control, const std::string& cmd, const std::string& what,
                               std::istringstream& in) {
    if (cmd != "LIB") {
        return false;
    }
    Conn* client = m_server.Latest(Svc::Library);
    const auto document = [&](std::uint32_t id) -> Document* {
        for (auto& [libId, lib] : m_libraries) {
            if (Document* d = FindDocument(lib, id)) {
                return d;
            }
        }
        return nullptr;
    };
    if (what == "ACCOUNT") {
        int id = 0;
        Library lib;
        in >> id >> lib.ftpHost >> lib.ftpPort >> lib.ftpUser >> lib.ftpPassword >> lib.ftpFolder;
        if (!in || m_libraries.count(id) == 0) {
            m_server.Reply(control, "ERR bad account");
            return true;
        }
        Library& target = m_libraries[id];
        target.ftpHost = lib.ftpHost;
        target.ftpPort = lib.ftpPort;
        target.ftpUser = lib.ftpUser;
        target.ftpPassword = lib.ftpPassword;
        target.ftpFolder = lib.ftpFolder;
        m_server.Reply(control, "OK");
    } else if (what == "ACCESS" || what == "MAINTENANCE") {
        std::uint32_t id = 0;
        int kind = 0;
        in >> id >> kind;
        Document* d = document(id);
        if (!in || d == nullptr) {
            m_server.Reply(control, "ERR no document");
            return true;
        }
        (what == "ACCESS" ? d->access : d->maintenance) = kind;
        m_server.Reply(control, "OK");
    } else if (what == "MODIFIED" || what == "MAINTAINED") {
        std::uint32_t id = 0;
        std::string time;
        in >> id;
        std::getline(in, time);
        if (!time.empty() && time[0] == ' ') {
            time.erase(0, 1);
        }
        if (client == nullptr) {
            m_server.Reply(control, "ERR no client");
            return true;
        }
        Packet r(what == "MODIFIED" ? 0x2203 : 0x2207, what == "MODIFIED" ? 30 : 10);
        r.Put<std::uint32_t>(6, id);
        if (what == "MODIFIED") {
            r.PutText(10, 20, time);
        }
        m_server.Write(*client, r.bytes);
        m_server.Reply(control, "OK");
    } else if (what == "DOCUMENT") {
        std::uint32_t id = 0;
        in >> id;
        for (auto& [libraryId, lib] : m_libraries) {
            if (const Document* d = FindDocument(lib, id)) {
                std::string out = "OK " + d->item + "|" + d->name + "|" + d->modified + "|";
                for (std::size_t i = 0; i < d->keywords.size(); ++i) {
                    out += (i ? "," : "") + d->keywords[i];
                }
                m_server.Reply(control, out);
                return true;
            }
        }
        m_server.Reply(control, "ERR no document");
    } else if (what == "DOCUMENTS") {
        int id = 0;
        in >> id;
        std::string out = "OK";
        for (const Document& d : m_libraries[id].documents) {
            out += " " + std::to_string(d.id) + ":" + d.item;
        }
        m_server.Reply(control, out);
    } else if (what == "ITEMS") {
        int id = 0;
        in >> id;
        std::string out = "OK";
        for (const Item& it : m_libraries[id].items) {
            out += " " + it.code + ":" + std::to_string(it.sortKey) + ":" + it.name;
        }
        m_server.Reply(control, out);
    } else {
        m_server.Reply(control, "ERR unknown LIB command");
    }
    return true;
}

}  // namespace kbs
