/*
 * Ties the two service connections to the GUI loop and to the main frame. Each constructor sets
 * the read-watch factory, registers its own session handler and then lets the frame install its
 * handlers in the same table. A session reply is deciphered by the frame, parsed as a decimal
 * number, stored in the frame and then announced to it.
 */
#include "app/ClientSocket.h"

#include "platform/ui/GuiSocketNotifier.h"
#include "ui/MainFrame.h"

namespace {

// Owns its notifier by value, so the notification lasts exactly as long as the watch does.
class CGuiReadWatch : public CSocketReadWatch {
  public:
    CGuiReadWatch(int fd, std::function<void()> onReadable) : m_notifier(fd, std::move(onReadable)) {}
    void Pause(bool paused) override { m_notifier.Pause(paused); }

  private:
    CGuiSocketNotifier m_notifier;
};

// Both session values arrive as decimal digits enciphered with key B, deciphered into a 20-byte
// buffer: at most 19 characters, whatever the field holds.
constexpr std::size_t kSessionTextLimit = 19;

// Reads the 50-byte field at offset 6, just behind the packet's code and length. The buffer starts
// zeroed and has one byte more than the text limit.
std::uint32_t SessionValue(CMainFrame* frame, const std::uint8_t* packet) {
    char text[kSessionTextLimit + 1] = {};
    frame->DecipherHexText(reinterpret_cast<const char*>(packet + 6), 50, text, sizeof text);
    return KbParseDecimal(KbReadText(reinterpret_cast<const std::uint8_t*>(text), 0, sizeof text));
}

}  // namespace

SocketReadWatchFactory GuiSocketWatches() {
    return [](int fd, std::function<void()> onReadable) -> std::unique_ptr<CSocketReadWatch> {
        return std::make_unique<CGuiReadWatch>(fd, std::move(onReadable));
    };
}

CClientSocket::CClientSocket(CMainFrame* frame) : CKbSocket(KbService::User), m_pFrame(frame) {
    SetReadWatchFactory(GuiSocketWatches());
    // Every other listed code is consumed here; the session Parts give them their handlers.
    m_table.SetHandler(kb::KB_REPLY_SESSION, [this](const std::uint8_t* p) { OnSessionValue(p); });
    frame->InstallUserServiceHandlers(m_table);
}

void CClientSocket::OnSessionValue(const std::uint8_t* packet) {
    // Stored before the call below, which takes no argument and so leaves the frame to look the
    // value up in this member.
    m_pFrame->m_dwUserSession = SessionValue(m_pFrame, packet);
    m_pFrame->OnUserSessionValue();
}

CResourceClientSocket::CResourceClientSocket(CMainFrame* frame)
    : CKbSocket(KbService::Library), m_pFrame(frame) {
    SetReadWatchFactory(GuiSocketWatches());
    m_table.SetHandler(kb::KB_REPLY_LIBRARY_SESSION, [this](const std::uint8_t* p) { OnSessionValue(p); });
    frame->InstallLibraryServiceHandlers(m_table);
}

void CResourceClientSocket::OnSessionValue(const std::uint8_t* packet) {
    m_pFrame->m_dwLibrarySession = SessionValue(m_pFrame, packet);
    m_pFrame->OnLibrarySessionValue();
}
