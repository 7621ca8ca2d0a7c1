/*
 * Carries commands and messages between the engine and its helper process through two shared
 * memory blocks, one for each direction, with signal descriptors to hand them over. A send waits
 * for the helper to be ready, fills the block, signals it and waits until the helper has taken it.
 * In the other direction a reader thread copies each message out of the block and queues it to a
 * hidden window, whose Drain passes it to the owner. Init must come first, then the helper is
 * started with the handles and attached, and then commands can be sent.
 */
#include "transfer/engine/SFtpIpc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/TextUtil.h"

using namespace sftp;

namespace {

enum : UINT {
    IDS_ERRORMSG_SFTP_CLOSED = 5145,
    IDS_ERRORMSG_SFTP_NORESPONSE = 5147,
};

std::atomic<std::uint64_t> g_copied{0};

// The texts of a payload made of NUL-terminated texts, as wide texts; stops at the first that has no
// NUL inside the payload.
std::vector<std::wstring> Texts(const unsigned char* p, int length, int count) {
    std::vector<std::wstring> out;
    int pos = 0;
    // The result may hold fewer texts than asked for, so callers check its size before they use an
    // element.
    while (static_cast<int>(out.size()) < count && pos < length) {
        const int n = TextLength(p + pos, length - pos);
        if (n < 0)
            break;
        out.push_back(CodePageToWide(std::string_view(reinterpret_cast<const char*>(p + pos), n)));
        // The length leaves out the NUL, so one more byte is skipped to reach the next text.
        pos += n + 1;
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The hidden window

CSFtpIpcHelperWindow::CSFtpIpcHelperWindow(CSFtpIpc* channel, ThreadLoop* loop)
    : m_channel(channel), m_loop(loop), m_alive(std::make_shared<bool>(true)) {
    m_event = m_loop->AddEvent([this] { Drain(); });
}

// Clearing the token tells a Drain that is still running further up the stack that its window is
// gone.
CSFtpIpcHelperWindow::~CSFtpIpcHelperWindow() {
    Detach();
    *m_alive = false;
    m_loop->RemoveEvent(m_event);
    // Copies still queued go with their entries.
}

void CSFtpIpcHelperWindow::Enqueue(PostedMessage&& message) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(message));
    }
    // The loop is woken after the lock is released, so Drain need not wait for this thread.
    m_loop->TriggerEvent(m_event);
}

void CSFtpIpcHelperWindow::Drain() {
    // A message may close the connection and with it this window: look at the token after each.
    std::shared_ptr<bool> alive = m_alive;
    while (*alive) {
        PostedMessage m;
        {
            // The lock covers just the taking of one message; the reader can queue more while
            // WindowProc works on this one.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_queue.empty())
                return;
            m = std::move(m_queue.front());
            m_queue.pop_front();
        }
        WindowProc(m);
    }
}

// WM_USER itself carries a copied message, and higher numbers report an error whose code is the
// distance from WM_USER.
LRESULT CSFtpIpcHelperWindow::WindowProc(PostedMessage& m) {
    const UINT msg = m.msg;
    const WPARAM wParam = m.wParam;
    const LPARAM lParam = m.lParam;
    if (msg < WM_USER)
        return 0;
    if (msg == WM_USER) {
        // The copy is adopted before the checks, so a refused message is freed on return.
        std::unique_ptr<CSFtpIpc::Message> copy = m.Adopt<CSFtpIpc::Message>();
        if (wParam != reinterpret_cast<WPARAM>(m_channel) || !copy)
            return 0;
        m_channel->OnWindowMessage(std::move(copy));
        return 0;
    }
    if (lParam == reinterpret_cast<LPARAM>(this) && wParam == reinterpret_cast<WPARAM>(m_channel))
        m_channel->OnWindowError(static_cast<int>(msg - WM_USER));
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The channel

CSFtpIpc::CSFtpIpc(CSFtpIpcOwner* owner) : m_owner(owner) {}

// The reader posts to the window through a plain pointer, so it must be stopped and joined before
// the window goes. It is not joinable if it never started or DeliverLastWords has joined it.
CSFtpIpc::~CSFtpIpc() {
    if (m_reader.joinable()) {
        m_stop.Set();
        m_reader.join();
    }
    m_window.reset();
}

std::uint64_t CSFtpIpc::CopiedForTests() {
    return g_copied.load();
}

bool CSFtpIpc::Init(ThreadLoop* loop) {
    if (!loop)
        return false;
    m_window = std::make_unique<CSFtpIpcHelperWindow>(this, loop);
    return m_helperToEngine.Create(kBlockSize, "VelkorSFtp helper to engine") &&
           m_helperToEngineReady.Create(false) && m_helperToEngineFree.Create(true) &&
           m_engineToHelper.Create(kBlockSize, "VelkorSFtp engine to helper") &&
           m_engineToHelperReady.Create(false) && m_helperReady.Create(false) && m_stop.Create(false) &&
           m_engineAlive.Create();
}

std::vector<int> CSFtpIpc::GetHandles() const {
    // The order is a contract with GetHandleString: the first handle becomes number 3 and the
    // seventh number 9. m_stop is left out because it serves the engine's own reader thread.
    return {m_helperToEngine.Fd(),      m_helperToEngineReady.Fd(), m_helperToEngineFree.Fd(),
            m_engineToHelper.Fd(),      m_engineToHelperReady.Fd(), m_helperReady.Fd(),
            m_engineAlive.readEnd.Get()};
}

std::string CSFtpIpc::GetHandleString() const {
    // The helper finds the objects renumbered from 3 upwards (ChildProcess::Start).
    char text[64];
    std::snprintf(text, sizeof text, "%u %u %u %u %u %u %u", 3u, 4u, 5u, 6u, 7u, 8u, 9u);
    return text;
}

// Call this after the helper has been started with the handles. The reader thread starts once the
// helper has reported ready; on a false return no thread is running.
bool CSFtpIpc::AttachHelperProcess(const ChildProcess* helper) {
    m_helperFd = helper ? helper->Fd() : -1;
    if (m_helperFd < 0)
        return false;
    // The helper holds its own copy of the read end now; ours would keep the pipe alive for nothing.
    m_engineAlive.readEnd.Reset();
    // The helper's own descriptor is waited for as well, so a helper that ends early does not cost
    // the full wait. The ready signal is left set for the first send.
    if (WaitForAny({m_helperReady.Fd(), m_helperFd}, kWaitMs) != 0)
        return false;
    m_reader = std::thread(&CSFtpIpc::ReaderThread, this);
    return true;
}

bool CSFtpIpc::WaitHelperReady() {
    const int r = WaitForAny({m_helperReady.Fd(), m_helperFd}, kWaitMs);
    if (r == 0)
        return true;
    // Result 1 is the second descriptor, the ended helper; other results mean that no ready signal
    // came in time or the wait failed.
    m_owner->ShowChannelStatus(r == 1 ? IDS_ERRORMSG_SFTP_CLOSED : IDS_ERRORMSG_SFTP_NORESPONSE);
    return false;
}

// The helper signals ready again once it has taken the command. The wipe happens whether or not
// that signal came.
bool CSFtpIpc::WaitTaken(std::uint32_t id) {
    const bool taken = WaitHelperReady();
    if (id == SFTP_CMD_CONNECT || id == SFTP_CMD_KEYBOARD_ANSWER) {
        // The password or the answer must not stay readable in the block.
        std::memset(m_engineToHelper.Data() + kHeaderSize, 0, kMaxPayload);
    }
    return taken;
}

// Blocks the caller until the helper has taken the command. A null payload is accepted only with
// length 0.
bool CSFtpIpc::Send(std::uint32_t id, int length, const void* payload) {
    if (length < 0 || length > kMaxPayload || (length > 0 && !payload))
        return false;
    LogCommand(id, length, static_cast<const unsigned char*>(payload));
    unsigned char* area = GetSendBuffer();
    if (!area)
        return false;
    if (length > 0)
        std::memcpy(area, payload, static_cast<size_t>(length));
    return CommitSend(id, length);
}

bool CSFtpIpc::SendText(std::uint32_t id, const std::wstring* text) {
    // A null pointer sends no payload at all, while an empty text sends a single NUL byte.
    if (!text)
        return Send(id, 0, nullptr);
    std::string bytes = WideToCodePage(*text);
    bytes.push_back('\0');
    return Send(id, static_cast<int>(bytes.size()), bytes.data());
}

unsigned char* CSFtpIpc::GetSendBuffer() {
    if (!m_engineToHelper.Data() || !WaitHelperReady())
        return nullptr;
    // The signal is cleared before the command goes out, so the wait in CommitSend can end only on
    // a new one. A call must therefore be followed by CommitSend, or the next send waits for a
    // signal that no command has prompted.
    m_helperReady.Reset();
    return m_engineToHelper.Data() + kHeaderSize;
}

bool CSFtpIpc::CommitSend(std::uint32_t id, int length) {
    if (length < 0 || length > kMaxPayload)
        return false;
    unsigned char* block = m_engineToHelper.Data();
    // The id lies at byte 0 and the length at byte 4. Both are written before the signal, because
    // the helper may read the block as soon as it is set.
    WriteU32(block, id);
    WriteI32(block + 4, length);
    if (!m_engineToHelperReady.Set()) {
        m_owner->ShowChannelStatus(IDS_ERRORMSG_SFTP_NORESPONSE);
        return false;
    }
    return WaitTaken(id);
}

// Builds a readable line for the log. A payload that does not fit the expected layout gives no
// line, and the send goes on regardless.
void CSFtpIpc::LogCommand(std::uint32_t id, int length, const unsigned char* p) {
    std::wstring line;
    switch (id) {
        case SFTP_CMD_CONNECT: {
            // host, port, user; the password that follows is never read here.
            const int hostLength = TextLength(p, length);
            // The 5 is the NUL after the host plus four bytes of port. For the host "ab" the port
            // starts at byte 3 and the user at byte 7.
            if (hostLength < 0 || hostLength + 5 > length)
                break;
            const std::uint32_t port = ReadU32(p + hostLength + 1);
            auto user = Texts(p + hostLength + 5, length - hostLength - 5, 1);
            auto host = Texts(p, length, 1);
            if (user.empty())
                break;
            line = L"CONNECT " + user[0] + L"@" + host[0] + L":" + std::to_wstring(port);
            break;
        }
        case SFTP_CMD_PWD:
            line = L"PWD";
            break;
        case SFTP_CMD_LIST:
            line = L"LIST";
            break;
        case SFTP_CMD_CD:
        case SFTP_CMD_MKD:
        case SFTP_CMD_DELE:
        case SFTP_CMD_RMD: {
            // The table is indexed by the distance from SFTP_CMD_CD, so MKD must lie 3 above it,
            // DELE 6 and RMD 7. The empty entries fill the ids between.
            static const wchar_t* const names[] = {L"CD ", L"", L"", L"MKD ", L"", L"", L"DELE ", L"RMD "};
            auto t = Texts(p, length, 1);
            if (!t.empty())
                line = names[id - SFTP_CMD_CD] + t[0];
            break;
        }
        case SFTP_CMD_GET:
        case SFTP_CMD_PUT: {
            auto t = Texts(p, length, 2);
            if (t.size() < 2)
                break;
            int used = 0;
            for (const std::wstring& s : t) used += static_cast<int>(WideToCodePage(s).size()) + 1;
            // The flag follows both texts: "a" and "/b" take 2 and 3 bytes, so it starts at byte
            // 5. A payload too short to hold it is logged as FALSE.
            const bool resume = used + 4 <= length && ReadU32(p + used) != 0;
            line = std::wstring(id == SFTP_CMD_GET ? L"GET " : L"PUT ") + t[0] + L" " + t[1] +
                   (resume ? L" TRUE" : L" FALSE");
            break;
        }
        case SFTP_CMD_RENAME: {
            auto t = Texts(p, length, 2);
            if (t.size() == 2)
                line = L"RENAME " + t[0] + L" " + t[1];
            break;
        }
        case SFTP_CMD_CHMOD: {
            auto t = Texts(p, length, 2);
            if (t.size() == 2)
                line = L"CHMOD " + t[0] + L" " + t[1];
            break;
        }
        default:
            break;
    }
    if (!line.empty())
        m_owner->LogChannelCommand(line);
}

// Hands over a final message that is still queued, when the reader has ended on one. The join is
// short because the reader sets m_lastWords just before it returns.
bool CSFtpIpc::DeliverLastWords() {
    if (!m_lastWords || !m_window)
        return false;
    // The reader posted them before it ended; the window handles its queue in order.
    m_reader.join();
    m_window->Drain();
    return true;
}

// The id and length come from the other process, so they are checked before the owner sees them.
void CSFtpIpc::OnWindowMessage(std::unique_ptr<Message> message) {
    if (message->id == 0 || message->length < 0 || message->length > kMaxPayload) {
        m_owner->OnClientError(3);
        return;
    }
    m_owner->ProcessHelperMessage(message->id, message->length, message->payload.get());
}

// Waits without a time limit for a message, the end of the helper or the stop signal, which give
// the results 0, 1 and 2. A message is copied because the helper reuses the block once it is
// marked free.
void CSFtpIpc::ReaderThread() {
    const unsigned char* block = m_helperToEngine.Data();
    for (;;) {
        const int r = WaitForAny({m_helperToEngineReady.Fd(), m_helperFd, m_stop.Fd()}, -1);
        if (r == 0) {
            auto copy = std::make_unique<Message>();
            copy->id = ReadU32(block);
            copy->length = ReadI32(block + 4);
            copy->payload = std::make_unique_for_overwrite<unsigned char[]>(kMaxPayload);
            // Only the meaningful bytes are copied; a wrong length copies the whole area and keeps
            // the wrong length, which the window refuses.
            const int n = copy->length >= 0 && copy->length <= kMaxPayload ? copy->length : kMaxPayload;
            std::memcpy(copy->payload.get(), block + kHeaderSize, static_cast<size_t>(n));
            // The id is kept aside because the copy is moved away in the next step.
            const std::uint32_t id = copy->id;
            PostRecord<Message>(m_window.get(), WM_USER, reinterpret_cast<WPARAM>(this), std::move(copy));
            ++g_copied;
            // The helper's last words: nothing after them is read.
            if (id == SFTP_HELPER_FATAL || id == SFTP_HELPER_CLOSED) {
                // Set after the post, so that DeliverLastWords finds the message already in the
                // queue.
                m_lastWords = true;
                return;
            }
            // The reset must come before the block is freed. In the other order the helper could
            // signal its next message in between, and the reset would wipe out that signal.
            m_helperToEngineReady.Reset();
            m_helperToEngineFree.Set();
            continue;
        }
        if (r == 2)
            return;
        // Code 1 says that the helper has ended, code 2 that the wait itself failed; the reader
        // ends after either.
        const UINT msg = r == 1 ? WM_USER + 1 : WM_USER + 2;
        PostMessage(m_window.get(), msg, reinterpret_cast<WPARAM>(this),
                    reinterpret_cast<LPARAM>(m_window.get()));
        return;
    }
}
