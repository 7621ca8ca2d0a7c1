// The two knowledge-base connection objects: CClientSocket speaks to the user service,
// CResourceClientSocket to the library service. They differ only in their dispatch tables and in the
// code of the session value each service announces; their owner installs the other reply handlers
// and says where read notifications come from.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kb/KbSocket.h"

// Called with the deciphered session value of the connection.
using KbSessionValueHandler = std::function<void(std::uint32_t value)>;

// A connection whose service announces its session value in one reply code.
class CKbSessionSocket : public CKbSocket {
  public:
    CKbSessionSocket(KbService service, std::uint16_t sessionCode, KbSessionValueHandler onSessionValue,
                     SocketReadWatchFactory watches);

    // The session value reply, given the whole packet (its length already checked by the dispatch).
    void OnSessionValue(const std::uint8_t* packet);

  private:
    KbSessionValueHandler m_onSessionValue;
};

class CClientSocket : public CKbSessionSocket {
  public:
    CClientSocket(KbSessionValueHandler onSessionValue, SocketReadWatchFactory watches)  // 0x0051
        : CKbSessionSocket(KbService::User, kb::KB_REPLY_SESSION, std::move(onSessionValue),
                           std::move(watches)) {}
};

class CResourceClientSocket : public CKbSessionSocket {
  public:
    CResourceClientSocket(KbSessionValueHandler onSessionValue, SocketReadWatchFactory watches)  // 0x0201
        : CKbSessionSocket(KbService::Library, kb::KB_REPLY_LIBRARY_SESSION, std::move(onSessionValue),
                           std::move(watches)) {}
};

// The session value of a 0x0051 or 0x0201 packet: decimal digits enciphered with key B.
std::uint32_t KbSessionValue(const std::uint8_t* packet);

// Connections closed from inside their own read notification: the framing loop still runs on such
// a socket, so it is deleted only once that notification has returned.
class CRetiredSockets {
  public:
    // Closes the socket and deletes it, unless it is inside its read notification: then it is kept
    // and true tells the caller to have Sweep run once the notification is over.
    bool Retire(std::unique_ptr<CKbSocket> socket);
    // Deletes the kept sockets whose notification has returned.
    void Sweep();
    std::size_t Count() const { return m_sockets.size(); }

  private:
    std::vector<std::unique_ptr<CKbSocket>> m_sockets;
};
