// The knowledge-base test server: the user service and the library service on two loopback ports,
// and a control port with a line protocol through which a test steers it and reads what it got.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DataFile.h"
#include "LibraryService.h"

namespace kbs {

enum class Svc { User = 0, Library = 1 };

struct Received {
    std::uint16_t code = 0;
    std::uint32_t length = 0;
    std::vector<std::uint8_t> bytes;
};

struct Conn {
    int fd = -1;
    bool control = false;
    Svc svc = Svc::User;
    std::string in;                 // bytes not yet framed (or control text not yet a line)
    std::deque<Received> received;  // what a test has not read yet
    std::uint32_t session = 0;
    bool greeted = false;
    int userId = -1;       // the user logged in on this connection
    int loginResult = -1;  // result byte of its last login
    // The message this client is sending (0x1604 to 0x1606): its id and recipients.
    std::uint32_t sendingMessageId = 0;
    std::vector<long> sendingTo;
};

// A message kept for a user who was not connected when it was sent (texts as on the wire).
struct StoredMessage {
    std::uint32_t id = 0;
    long to = -1;
    long from = 0;
    std::string senderName, time, content;
    struct Attachment {
        std::uint32_t documentId = 0, libraryId = 0;
        std::string name;
    };
    std::vector<Attachment> attachments;
};

struct Options {
    std::string dataPath;
    int userPort = 0;
    int libraryPort = 0;
    int controlPort = 0;
};

class Server {
  public:
    bool Start(const Options& options, std::string& error);
    // Serves until QUIT arrives on the control port.
    int Run();
    int Port(int which) const { return m_ports[which]; }

  private:
    struct Wait {
        Conn* control;
        std::string kind;  // "client" or "packets"
        Svc svc;
        std::size_t count;
        std::int64_t deadline;
    };
    void Accept(int listener, int which);
    void OnReadable(Conn& c);
    void Frame(Conn& c);
    void OnPacket(Conn& c, Received packet);
    void OnUserPacket(Conn& c, const Received& p);
    void OnLibraryPacket(Conn& c, const Received& p);
    void OnControlLine(Conn& c, const std::string& line);
    bool CheckWait(const Wait& w, bool expired);
    void Reply(Conn& c, const std::string& text);
    void Write(Conn& c, const std::vector<std::uint8_t>& bytes);
    void CloseConn(Conn& c, bool reset);
    // The newest client of the service; a closed one only when evenClosed.
    Conn* Latest(Svc svc, bool evenClosed = false);
    std::string ToWire(const std::string& utf8) const;
    std::uint32_t NextSession(Svc svc);

    // user service (UserService.cpp)
    void OnUserSessionPacket(Conn& c, const Received& p);
    bool OnUserControlLine(Conn& c, const std::string& line);
    void OnUserLogin(Conn& c, const Received& p);
    void SendLoginResult(Conn& c, std::uint32_t userId, const Section* user, int result);
    const Section* UserOf(const Conn& c) const;
    std::string WirePassword(const Section& user) const;  // as the login carries it (GBK)
    void SendLibraries(Conn& c, const Section& user);
    void SendDepartments(Conn& c);
    void SendIdList(Conn& c, std::uint16_t code, const std::vector<long>& ids);
    std::vector<long> VisibleDepartments(const Section& user) const;
    void SendUsers(Conn& c, const std::vector<long>& departments);
    void SendAfterUsers(Conn& c, const Section& user);
    void SendStoredMessages(Conn& c, long userId);
    // messages (Messages.cpp)
    void LoadStoredMessages();
    bool OnMessagePacket(Conn& c, long ownId, const Received& p);
    bool OnMessageControlLine(Conn& c, const std::string& cmd, std::istringstream& in);
    Conn* LiveUser(long userId);
    void SendLiveHead(Conn& c, long from, std::uint32_t id, const std::string& name, const std::string& time,
                      const std::string& content);
    void SendLivePiece(Conn& c, long from, std::uint32_t id, const std::string& piece, bool more);
    void SendLiveAttachments(Conn& c, std::uint32_t id, const std::vector<StoredMessage::Attachment>& list);
    std::vector<StoredMessage> m_messages;
    std::uint32_t m_nextMessageId = 90001;
    void SendOnlineUsers(Conn& c);
    void SendItemRights(Conn& c, const Section& user, long libraryId);
    int m_nextLoginResult = -1;
    std::map<long, std::string> m_passwords;  // changed passwords by user id, in GBK

    friend class LibraryService;
    DataFile m_data;
    LibraryService m_library{*this};
    std::uint8_t m_keyA[8] = {};
    std::uint8_t m_keyB[8] = {};
    int m_listeners[3] = {-1, -1, -1};
    int m_ports[3] = {0, 0, 0};
    std::vector<std::unique_ptr<Conn>> m_conns;
    std::vector<Wait> m_waits;
    std::uint32_t m_nextSession[2] = {0, 0};
    bool m_quit = false;
};

}  // namespace kbs
