// The library service of the test server beyond its login: the item tree of each library with its
// changes, the file-server account, document listings page by page, keywords, document information,
// access and maintenance answers, locks, and the notices a test makes it push.
#pragma once
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DataFile.h"

namespace kbs {

class Server;
struct Conn;
struct Received;

struct Item {
    std::string code;  // six digits
    std::string name;  // UTF-8
    std::uint32_t sortKey = 0;
    std::uint32_t value = 0;
    std::string text;
};

struct Document {
    std::uint32_t id = 0;
    std::string item;
    std::string name;
    std::uint32_t descriptionType = 1;
    std::string descriptionFile;
    std::string path;
    std::uint32_t creator = 0;
    std::uint32_t maintainer = 0;
    std::string created = "2026-01-01 08:00:00";
    std::string modified = "2026-01-01 08:00:00";
    std::uint8_t lock = 0;
    std::uint8_t status = 0;
    std::vector<std::string> keywords;
    int access = 4;       // answer kind to a request for access
    int maintenance = 4;  // answer kind to a request for maintenance
};

struct Library {
    int id = 0;
    std::string access;
    std::string ftpHost = "127.0.0.1", ftpUser = "kbfiles", ftpPassword = "kbfiles-pass", ftpFolder = "/";
    std::uint16_t ftpPort = 21;
    std::vector<Item> items;  // parents before children
    std::vector<Document> documents;
};

class LibraryService {
  public:
    explicit LibraryService(Server& server) : m_server(server) {}
    void Load(const DataFile& data);
    // The library a login's access text opens; -1 when none.
    int FindByAccess(const std::string& wireAccess) const;
    void OnLogin(Conn& c, int libraryId);
    // Every library-service request the login part does not answer.
    void OnPacket(Conn& c, const Received& p);
    // Control lines "LIB <what> ..."; false for other lines.
    bool OnControl(Conn& control, const std::string& cmd, const std::string& what, std::istringstream& in);

  private:
    struct Listing {
        std::vector<std::uint32_t> ids;  // the matching documents, in their order
    };
    struct Session {
        int library = -1;
        Listing listing;
    };
    Library* LibraryOf(Conn& c);
    Document* FindDocument(Library& lib, std::uint32_t id);
    void SendItems(Conn& c, Library& lib);
    void SendAccount(Conn& c, const Library& lib);
    void SendPage(Conn& c, Library& lib, std::uint32_t page);
    struct ListingFilter;
    void AnswerListing(Conn& c, Library& lib, const ListingFilter& f);
    void SendKeywords(Conn& c, const Document& d);
    void SendModified(Conn& c, Document& d);  // 0x2203 after a change the client asked for
    void SendInfo(Conn& c, const Document& d, std::uint8_t purpose);
    void AddItem(Conn& c, Library& lib, const Received& p);
    void DeleteItem(Conn& c, Library& lib, const std::string& code);
    void MoveItem(Conn& c, Library& lib, const std::string& code, const std::string& parent);
    void List(Conn& c, Library& lib, const Received& p);
    void ListOfUsers(Conn& c, Library& lib, const Received& p);
    void Access(Conn& c, Library& lib, const Received& p);
    void Search(Conn& c, Library& lib, const Received& p);
    std::string FreeChildCode(const Library& lib, const std::string& parent) const;
    std::uint32_t NextSortKey(const Library& lib, const std::string& parent) const;
    std::string W(const std::string& utf8) const;  // to the wire's code page

    Server& m_server;
    std::map<int, Library> m_libraries;
    std::map<const Conn*, Session> m_sessions;
    std::uint32_t m_nextDocumentId = 950001;  // documents the clients create
    std::uint32_t m_changes = 0;              // changes answered with a new modification time
};

// Code rules of the item tree.
int CodeLevel(const std::string& code);
std::string CodeParent(const std::string& code);

}  // namespace kbs
