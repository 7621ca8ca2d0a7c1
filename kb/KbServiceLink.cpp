/*
 * Opens a service connection and sends on it, keeping the open, lost and busy flags in step, so
 * that the send after a failed one offers to reconnect.
 */
#include "kb/KbServiceLink.h"

#include <cstdint>

bool KbServiceLink::Connect(CKbSocket& socket, const std::wstring& host, int port) {
    if (open)
        return false;
    socket.SetConnectWait(KbConnectTimeoutMs(), context.whileConnecting);
    if (!socket.Create() || !socket.Connect(host, port)) {
        open = 0;
        return false;
    }
    open = 1;
    busy = 0;
    return true;
}

bool KbServiceLink::Send(CKbSocket* socket, const void* data, std::size_t size,
                         const std::function<void()>& close, const std::wstring& question,
                         const std::function<bool()>& reconnect) {
    if (open) {
        // A null socket counts as a failed send.
        if (socket && socket->Send(static_cast<const std::uint8_t*>(data), size))
            return true;
        lost = 1;
        close();
        return false;
    }
    if (lost) {
        // Lowered before the question, so a send made while it is up finds neither flag set and
        // returns false without asking again.
        lost = 0;
        close();
        if (!context.Ask(question, L"重连网络", KbBox::Question) || !reconnect())
            lost = 1;
    }
    return false;
}
