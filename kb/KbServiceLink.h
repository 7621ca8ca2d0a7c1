// The rules one knowledge-base service connection follows, the same for the user service and the
// library service: a connect only where none stands, a close that retires the socket (deleted once
// its read notification is over), and a send that marks the service lost when it fails and offers
// to reconnect on the next send while lost. Each session keeps its own socket and flags; the link
// works on them.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "kb/ClientSocket.h"
#include "kb/KbSessionContext.h"

struct KbServiceLink {
    int& open;  // 1 while the connection stands
    int& lost;  // 1 while a send is to offer the reconnect
    int& busy;  // the library's busy mark: a new connection or a close clears it
    const KbSessionContext& context;
    CRetiredSockets& retired;

    // Connects socket to host:port; false when a connection stands already or the connect fails
    // (the socket stays for the next attempt).
    bool Connect(CKbSocket& socket, const std::wstring& host, int port);
    // Retires the socket of the standing connection; false when none stood.
    template <class Socket>
    bool Close(std::unique_ptr<Socket>& socket) {
        busy = 0;
        if (open != 1)
            return false;
        if (retired.Retire(std::move(socket)))
            context.Post(KbRetiredSocketsMessageId());
        open = 0;
        return true;
    }
    // Sends on the standing connection; a failed send marks the service lost and closes it
    // (close). A send while lost closes what is left and asks question once: reconnect makes the
    // connection again and tells whether it stands; declined or failed, the service stays lost.
    // The data itself is never sent then: false.
    bool Send(CKbSocket* socket, const void* data, std::size_t size, const std::function<void()>& close,
              const std::wstring& question, const std::function<bool()>& reconnect);
};
