#include "kb/ClientSocket.h"

#include "kb/CredentialCipher.h"

namespace {

// Both session values arrive as decimal digits enciphered with key B, deciphered into a 20-byte
// buffer: at most 19 characters, whatever the field holds.
constexpr std::size_t kSessionTextLimit = 19;

}  // namespace

std::uint32_t KbSessionValue(const std::uint8_t* packet) {
    char text[kSessionTextLimit + 1] = {};
    DecipherHexText(reinterpret_cast<const char*>(packet + 6), 50, LoadCredentialKeys().b, text, sizeof text);
    return KbParseDecimal(KbReadText(reinterpret_cast<const std::uint8_t*>(text), 0, sizeof text));
}

CKbSessionSocket::CKbSessionSocket(KbService service, std::uint16_t sessionCode,
                                   KbSessionValueHandler onSessionValue, SocketReadWatchFactory watches)
    : CKbSocket(service), m_onSessionValue(std::move(onSessionValue)) {
    SetReadWatchFactory(std::move(watches));
    // Every other listed code is consumed here until the owner gives it a handler.
    m_table.SetHandler(sessionCode, [this](const std::uint8_t* p) { OnSessionValue(p); });
}

void CKbSessionSocket::OnSessionValue(const std::uint8_t* packet) {
    if (m_onSessionValue)
        m_onSessionValue(KbSessionValue(packet));
}

bool CRetiredSockets::Retire(std::unique_ptr<CKbSocket> socket) {
    if (!socket) {
        return false;
    }
    socket->Close();
    if (!socket->InReceive()) {
        return false;  // deleted here
    }
    m_sockets.push_back(std::move(socket));
    return true;
}

void CRetiredSockets::Sweep() {
    std::erase_if(m_sockets, [](const std::unique_ptr<CKbSocket>& s) { return !s->InReceive(); });
}
