/*
 * Runs one SFTP session through libssh2 while the engine owns the network socket: the callbacks
 * turn libssh2's reads and writes into requests over the helper channel. Run hands messages to
 * Dispatch, and file commands are refused until Connect has finished. The session is non-blocking,
 * so a call that gives EAGAIN is repeated after WaitSocket. Commands that arrive during a wait are
 * queued in m_pending for Run. Once m_done is set, WaitSocket and the relay fail at once, which
 * lets the running command unwind.
 */
#include "sftphelper/SftpHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/core/TextUtil.h"

using namespace sftp;

namespace {

constexpr size_t kFileBuffer = 1 << 20;  // large reads and writes let libssh2 keep requests in flight
// 20 ms, so at most about 50 timed progress messages a second.
constexpr std::int64_t kProgressEveryNs = 20'000'000;
constexpr int kKeyboardAttempts = 3;

// The engine's texts are in the code page, while libssh2 and the local file calls get UTF-8. Text
// has to pass through this pair whenever it crosses the channel.
std::string ToAnsi(const std::string& utf8) {
    return WideToCodePage(Utf8ToWide(utf8));
}

std::string ToUtf8(const std::string& ansi) {
    return WideToUtf8(CodePageToWide(ansi));
}

// The NUL-terminated text at pos of a payload; false when its NUL is missing. pos moves past it.
bool TextAt(const std::vector<unsigned char>& payload, size_t& pos, std::string& out) {
    // A field that should start at the very end of the payload is missing, not empty.
    if (pos >= payload.size())
        return false;
    const int n = TextLength(payload.data() + pos, static_cast<int>(payload.size() - pos));
    if (n < 0)
        return false;
    out.assign(reinterpret_cast<const char*>(payload.data() + pos), static_cast<size_t>(n));
    // For a payload of "ab", NUL, "c", NUL, the first call gives "ab" and moves pos to 3, the
    // second gives "c" and moves it to 5, and a third fails.
    pos += static_cast<size_t>(n) + 1;
    return true;
}

void Wipe(std::string& s) {
    // Clearing alone would only set the length and leave the characters in the buffer.
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Compares whole entries of a comma-separated list, so a method is not found inside a longer name.
// In "publickey,password" the first entry ends at 9, pos becomes 10, and the second entry, from 10
// to 18, matches "password".
bool HasMethod(const std::string& list, const char* method) {
    size_t pos = 0;
    const std::string m = method;
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos)
            comma = list.size();
        if (list.compare(pos, comma - pos, m) == 0)
            return true;
        // After the last entry pos is one past the list's size, which ends the loop.
        pos = comma + 1;
    }
    return false;
}

// Gives the session's key type as the bits a known-hosts entry carries. CheckHostKey uses the same
// mask to look a key up and to add it, so a new key type has to be added here and in KeyTypeName.
int KnownHostKeyBits(int hostKeyType) {
    switch (hostKeyType) {
        case LIBSSH2_HOSTKEY_TYPE_RSA:
            return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
        case LIBSSH2_HOSTKEY_TYPE_DSS:
            return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
            return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
            return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
            return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
        case LIBSSH2_HOSTKEY_TYPE_ED25519:
            return LIBSSH2_KNOWNHOST_KEY_ED25519;
        default:
            return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
    }
}

// Used only for the fingerprint text sent to the engine, not for comparing keys.
const char* KeyTypeName(int hostKeyType) {
    switch (hostKeyType) {
        case LIBSSH2_HOSTKEY_TYPE_RSA:
            return "ssh-rsa";
        case LIBSSH2_HOSTKEY_TYPE_DSS:
            return "ssh-dss";
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
            return "ecdsa-sha2-nistp256";
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
            return "ecdsa-sha2-nistp384";
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
            return "ecdsa-sha2-nistp521";
        case LIBSSH2_HOSTKEY_TYPE_ED25519:
            return "ssh-ed25519";
        default:
            return "unknown";
    }
}

// Leaves out the '=' padding, as OpenSSH does in its fingerprints: a 32-byte hash gives 43
// characters. The single byte 0x4D becomes v = 0x4D0000, whose top two groups are 19 and 16,
// giving "TQ".
std::string Base64(const unsigned char* data, size_t n) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < n; i += 3) {
        const unsigned v = static_cast<unsigned>(data[i]) << 16 | (i + 1 < n ? data[i + 1] << 8 : 0) |
                           (i + 2 < n ? data[i + 2] : 0);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        if (i + 1 < n)
            out += table[(v >> 6) & 63];
        if (i + 2 < n)
            out += table[v & 63];
    }
    return out;
}

std::string Permissions(unsigned long mode) {
    std::string p = LIBSSH2_SFTP_S_ISDIR(mode) ? "d" : LIBSSH2_SFTP_S_ISLNK(mode) ? "l" : "-";
    const char* rwx = "rwxrwxrwx";
    // The mask moves from the owner's read bit (0400) down to the others' execute bit (0001). Mode
    // 0100644 gives "-rw-r--r--"; set-id and sticky bits are not shown.
    for (int i = 0; i < 9; ++i) p += (mode & (0400u >> i)) ? rwx[i] : '-';
    return p;
}

// A line in the Unix long-listing form the engine's listing parser reads.
std::string ListingLine(const std::string& name, const LIBSSH2_SFTP_ATTRIBUTES& a,
                        const std::string& longEntry) {
    // The owner and group come from the best source at hand: the words of the server's line, else
    // the numeric ids, else "0".
    std::string owner = "0", group = "0";
    if (a.flags & LIBSSH2_SFTP_ATTR_UIDGID) {
        owner = std::to_string(a.uid);
        group = std::to_string(a.gid);
    }
    // The server's own line names the owner and group; it is only read for those two words.
    {
        std::vector<std::string> words;
        size_t pos = 0;
        // Four words are enough, since a long listing starts with permissions, link count, owner
        // and group. Runs of spaces count as one separator, so padded columns do not shift the
        // words.
        while (words.size() < 4 && pos < longEntry.size()) {
            const size_t start = longEntry.find_first_not_of(' ', pos);
            if (start == std::string::npos)
                break;
            const size_t end = longEntry.find(' ', start);
            words.push_back(
                longEntry.substr(start, end == std::string::npos ? std::string::npos : end - start));
            pos = end == std::string::npos ? longEntry.size() : end;
        }
        // A line with fewer words is not trusted for names, and the values set above stay.
        if (words.size() == 4) {
            owner = words[2];
            group = words[3];
        }
    }
    const unsigned long mode = (a.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) ? a.permissions : 0100644;
    const unsigned long long size = (a.flags & LIBSSH2_SFTP_ATTR_SIZE) ? a.filesize : 0;
    const std::time_t mtime = (a.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) ? static_cast<std::time_t>(a.mtime) : 0;
    std::tm tm{};
    localtime_r(&mtime, &tm);
    const std::time_t now = std::time(nullptr);
    char date[32];
    // As ls does, a time within about half a year shows the hour and minute, and an older one
    // shows the year. The extra 3600 seconds let a server clock up to an hour ahead still count as
    // recent.
    if (mtime > now - 182 * 86400 && mtime < now + 3600)
        std::strftime(date, sizeof date, "%b %d %H:%M", &tm);
    else
        std::strftime(date, sizeof date, "%b %d  %Y", &tm);
    return Permissions(mode) + " 1 " + owner + " " + group + " " + std::to_string(size) + " " + date + " " +
           name;
}

// The abstract pointer is the SftpHelper that Connect gave to libssh2_session_init_ex, which is
// how these plain functions find their object.
LIBSSH2_RECV_FUNC(RelayRecvCallback) {
    (void)socket;
    (void)flags;
    return static_cast<SftpHelper*>(*abstract)->RelayReceive(buffer, length);
}

LIBSSH2_SEND_FUNC(RelaySendCallback) {
    (void)socket;
    (void)flags;
    return static_cast<SftpHelper*>(*abstract)->RelaySend(buffer, length);
}

LIBSSH2_USERAUTH_KBDINT_RESPONSE_FUNC(PromptCallback) {
    static_cast<SftpHelper*>(*abstract)->AnswerPrompts(name, name_len, instruction, instruction_len,
                                                       num_prompts, prompts, responses);
}

}  // namespace

SftpHelper::SftpHelper(HelperChannel& channel) : m_channel(channel) {}

// The SFTP part is built on the session and so has to be shut down before the session is freed.
SftpHelper::~SftpHelper() {
    Wipe(m_password);
    if (m_sftp)
        libssh2_sftp_shutdown(m_sftp);
    if (m_session)
        libssh2_session_free(m_session);
}

// A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask. With HOME set to /home/u and no XDG
// folder, the result is /home/u/.config/VelkorKm/sftp_known_hosts.
std::string SftpHelper::KnownHostsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    return base + "/VelkorKm/sftp_known_hosts";
}

int SftpHelper::Run() {
    if (!m_channel.SignalReady())
        return 1;
    while (!m_done) {
        ChannelMessage m;
        // Commands set aside during an earlier wait go first, because they arrived before anything
        // still in the channel.
        if (!m_pending.empty()) {
            m = std::move(m_pending.front());
            m_pending.pop_front();
        } else if (!m_channel.Receive(m, -1)) {
            break;
        }
        Dispatch(m);
        // A connect message carries the password, so payloads are cleared once handled.
        m.Wipe();
    }
    // After the last words the engine closes the channel; until then what it still sends is taken,
    // so that none of its sends waits for a helper that has stopped listening.
    for (int i = 0; i < 1000 && !m_channel.Gone(); ++i) {
        ChannelMessage m;
        // Two seconds without a message end this too, so the helper does not linger when the
        // engine keeps the channel open.
        if (!m_channel.Receive(m, 2000))
            break;
        m.Wipe();
    }
    return m_exitCode;
}

void SftpHelper::Trace(const std::string& text) {
    if (m_trace)
        m_channel.SendText(SFTP_HELPER_TRACE, ToAnsi(text) + "\n");
}

// Sends the final message and sets m_done, which stops Run and makes later waits fail. A fatal end
// gives exit code 2, any other end 0.
void SftpHelper::End(std::uint32_t id, const std::string& text) {
    m_channel.SendText(id, ToAnsi(text));
    m_done = true;
    m_exitCode = id == SFTP_HELPER_FATAL ? 2 : 0;
}

// Reports a failed step with libssh2's reason, then decides whether the session survives. It has
// to be called before another libssh2 call replaces the last error.
void SftpHelper::Fail(const std::string& what) {
    char* message = nullptr;
    int length = 0;
    // With a last argument of 0 the message stays in the session's memory and must not be freed
    // here.
    const int error = m_session ? libssh2_session_last_error(m_session, &message, &length, 0) : 0;
    std::string text = what;
    // For an SFTP error the server's status code says more than the general text; a missing file
    // gives "SFTP status 2".
    if (error == LIBSSH2_ERROR_SFTP_PROTOCOL && m_sftp) {
        text += ": SFTP status " + std::to_string(libssh2_sftp_last_error(m_sftp));
    } else if (message && length > 0) {
        text += ": " + std::string(message, static_cast<size_t>(length));
    }
    switch (error) {
        case LIBSSH2_ERROR_SOCKET_SEND:
        case LIBSSH2_ERROR_SOCKET_RECV:
        case LIBSSH2_ERROR_SOCKET_DISCONNECT:
        case LIBSSH2_ERROR_SOCKET_TIMEOUT:
        case LIBSSH2_ERROR_TIMEOUT:
        case LIBSSH2_ERROR_DECRYPT:
        case LIBSSH2_ERROR_CHANNEL_CLOSED:
        case LIBSSH2_ERROR_CHANNEL_EOF_SENT:
            End(SFTP_HELPER_CLOSED, text);  // the session is gone, not only this step
            return;
        default:
            break;
    }
    // Nothing may follow the final message that End has sent.
    if (!m_done)
        m_channel.SendText(SFTP_HELPER_FAILURE, ToAnsi(text));
}

// ---------------------------------------------------------------------------------------------
// The relay

void SftpHelper::Absorb(ChannelMessage& m) {
    // Takes in whatever arrives while something else is awaited. Dispatch also calls it, but only
    // for ids with a case of their own here, so a command taken from m_pending is not put back
    // into it.
    switch (m.id) {
        case SFTP_CMD_SOCKET_READABLE:
            m_readable = true;
            break;
        case SFTP_CMD_SOCKET_WRITABLE:
            m_writable = true;
            break;
        case SFTP_CMD_TRACE:
            // A payload of any size other than four bytes turns tracing off.
            m_trace = m.payload.size() == 4 && ReadU32(m.payload.data()) != 0;
            break;
        case SFTP_CMD_READ_RESULT:
        case SFTP_CMD_WRITE_RESULT:
        case SFTP_CMD_HOSTKEY_ANSWER:
        case SFTP_CMD_KEYBOARD_ANSWER:
            m.Wipe();  // answers nobody waits for any more
            break;
        default:
            m_pending.push_back(std::move(m));
            break;
    }
}

// Waits without a time limit for one kind of answer and passes other messages to Absorb, so no
// command is lost meanwhile. False means the channel has ended, and m_done is then set.
bool SftpHelper::WaitFor(std::uint32_t id, ChannelMessage& out) {
    for (;;) {
        ChannelMessage m;
        if (!m_channel.Receive(m, -1)) {
            m_done = true;
            return false;
        }
        if (m.id == id) {
            out = std::move(m);
            return true;
        }
        Absorb(m);
    }
}

// Waits until the call that gave EAGAIN is worth repeating; false tells the caller to return
// without a report.
bool SftpHelper::WaitSocket() {
    if (m_done)
        return false;
    // Read once before waiting, since the answer describes the call that has just been blocked. No
    // direction at all means the call can be repeated now.
    const int dirs = libssh2_session_block_directions(m_session);
    for (;;) {
        // The flags hold their state: a readable or writable message sets one, and only a
        // would-block answer in the relay clears it. A message that came before this wait
        // therefore still counts.
        if (!dirs || ((dirs & LIBSSH2_SESSION_BLOCK_INBOUND) && m_readable) ||
            ((dirs & LIBSSH2_SESSION_BLOCK_OUTBOUND) && m_writable))
            return true;
        ChannelMessage m;
        if (!m_channel.Receive(m, -1)) {
            m_done = true;
            return false;
        }
        Absorb(m);
    }
}

// Gives libssh2 the next received bytes, 0 when the server has closed, or a negative errno.
// -EAGAIN is the value libssh2 turns into its own EAGAIN, which leads the caller to WaitSocket.
ssize_t SftpHelper::RelayReceive(void* buffer, size_t length) {
    if (m_done)
        return -ECONNABORTED;
    // Each read costs a round trip through the engine, so every read asks for all it may, and what
    // libssh2 did not want yet is kept for its next call.
    if (m_received.size() == m_receivedPos) {
        // Without this test a blocked socket would cost a round trip through the engine for each
        // attempt.
        if (!m_readable)
            return -EAGAIN;
        unsigned char request[4];
        WriteI32(request, kMaxReadRequest);
        ChannelMessage r;
        // Only one request is open at a time, so the next read result belongs to this one.
        if (!m_channel.Send(SFTP_HELPER_READ_REQUEST, request, 4) || !WaitFor(SFTP_CMD_READ_RESULT, r)) {
            m_done = true;
            return -ECONNABORTED;
        }
        if (r.payload.size() < 4)
            return -EIO;
        const int n = ReadI32(r.payload.data());
        // Eight bytes with a count of 0 carry an error code in the second half. A normal read of
        // four bytes is also eight long, which is why the count is tested too.
        if (r.payload.size() == 8 && n == 0) {
            // This code is taken as would-block: the flag is cleared, and the next WaitSocket
            // waits for the engine to report the socket readable again.
            if (ReadI32(r.payload.data() + 4) == 10035) {
                m_readable = false;
                return -EAGAIN;
            }
            return -ECONNRESET;
        }
        // The count has to match the bytes that came: n = 100 needs a payload of exactly 104.
        if (n < 0 || n > kMaxReadRequest || r.payload.size() != static_cast<size_t>(n) + 4)
            return -EIO;
        if (n == 0)
            return 0;  // the server closed the connection
        m_received.assign(r.payload.begin() + 4, r.payload.end());
        m_receivedPos = 0;
    }
    // If 100 bytes came and libssh2 asks for 16, it gets 16 and the next call goes on at position
    // 16. The engine is asked again only when the position reaches 100.
    const size_t n = std::min(length, m_received.size() - m_receivedPos);
    std::memcpy(buffer, m_received.data() + m_receivedPos, n);
    m_receivedPos += n;
    return static_cast<ssize_t>(n);
}

ssize_t SftpHelper::RelaySend(const void* buffer, size_t length) {
    if (m_done)
        return -ECONNABORTED;
    if (!m_writable)
        return -EAGAIN;
    // The comparison is made in size_t, before narrowing to int. Sending less than asked is
    // allowed; libssh2 offers the rest in its next call.
    const int count = static_cast<int>(length < static_cast<size_t>(kMaxPayload) ? length : kMaxPayload);
    ChannelMessage r;
    if (!m_channel.Send(SFTP_HELPER_WRITE_REQUEST, buffer, count) || !WaitFor(SFTP_CMD_WRITE_RESULT, r)) {
        m_done = true;
        return -ECONNABORTED;
    }
    if (r.payload.size() != 8)
        return -EIO;
    const int sent = ReadI32(r.payload.data());
    const int error = ReadI32(r.payload.data() + 4);
    // Nothing sent and no error is handled like would-block, so libssh2 waits for a writable
    // message instead of repeating the call at once.
    if (error == 10035 || (sent == 0 && error == 0 && count > 0)) {
        m_writable = false;
        return -EAGAIN;
    }
    if (error)
        return -EPIPE;
    // A count above what was offered would make libssh2 skip bytes that were not sent.
    if (sent < 0 || sent > count)
        return -EIO;
    return sent;
}

// ---------------------------------------------------------------------------------------------
// Commands

void SftpHelper::Dispatch(ChannelMessage& m) {
    // Sorts messages in three steps: connection and relay messages at any time, then unknown ids,
    // then commands that need a connected session.
    switch (m.id) {
        case SFTP_CMD_CONNECT:
            // A helper makes one session in its life; a second connect message is ignored without
            // a reply.
            if (!m_session)
                Connect(m);
            return;
        case SFTP_CMD_SOCKET_READABLE:
        case SFTP_CMD_SOCKET_WRITABLE:
        case SFTP_CMD_TRACE:
        case SFTP_CMD_READ_RESULT:
        case SFTP_CMD_WRITE_RESULT:
        case SFTP_CMD_HOSTKEY_ANSWER:
        case SFTP_CMD_KEYBOARD_ANSWER:
            // Outside a wait these still matter: readiness and tracing are recorded, and late
            // answers are wiped.
            Absorb(m);
            return;
        default:
            break;
    }
    // Ids above this one are dropped without a reply, so a command given a higher number would
    // need this test changed as well.
    if (m.id > SFTP_CMD_KEYBOARD_ANSWER)
        return;
    if (!m_connected) {
        m_channel.SendText(SFTP_HELPER_FAILURE, "Not connected");
        return;
    }
    std::string text;
    size_t pos = 0;
    switch (m.id) {
        case SFTP_CMD_PWD:
            Pwd();
            break;
        case SFTP_CMD_CD:
            if (TextAt(m.payload, pos, text))
                Cd(text);
            else
                m_channel.SendText(SFTP_HELPER_FAILURE, "Invalid path");
            break;
        case SFTP_CMD_LIST:
            List();
            break;
        case SFTP_CMD_GET:
        case SFTP_CMD_PUT:
            Get(m, m.id == SFTP_CMD_PUT);
            break;
        default:
            SimpleCommand(m.id, m);
            break;
    }
}

// The payload is the host with its NUL, a four-byte port, the user and the password each with a
// NUL, then one byte for compression and one for the protocol. Host "h", user "u" and password "p"
// take 2 + 4 + 2 + 2 + 2 = 12 bytes.
void SftpHelper::Connect(ChannelMessage& m) {
    std::string host, user, password;
    size_t pos = 0;
    if (!TextAt(m.payload, pos, host) || pos + 4 > m.payload.size()) {
        End(SFTP_HELPER_FATAL, "Invalid connect data");
        return;
    }
    const std::uint32_t port = ReadU32(m.payload.data() + pos);
    pos += 4;
    if (!TextAt(m.payload, pos, user) || !TextAt(m.payload, pos, password) || pos + 2 > m.payload.size()) {
        Wipe(password);
        End(SFTP_HELPER_FATAL, "Invalid connect data");
        return;
    }
    const bool compression = m.payload[pos] != 0;
    const std::uint8_t protocol = m.payload[pos + 1];
    // Kept in the object because AnswerPrompts, called from inside libssh2, may need it too. The
    // local copy and the payload are cleared right away.
    m_password = ToUtf8(password);
    Wipe(password);
    m.Wipe();
    if (protocol == kForceSsh1) {
        End(SFTP_HELPER_FATAL, "SSH-1 is not supported: only SSH-2 connections are made");
        return;
    }
    host = ToUtf8(host);
    user = ToUtf8(user);
    // The null allocators select malloc and free, which AnswerPrompts relies on; "this" becomes
    // the abstract pointer of the callbacks.
    m_session = libssh2_session_init_ex(nullptr, nullptr, nullptr, this);
    if (!m_session) {
        End(SFTP_HELPER_FATAL, "Cannot start an SSH session");
        return;
    }
    // Both callbacks have to be in place before the handshake, which is the first to send and
    // receive.
    libssh2_session_callback_set(m_session, LIBSSH2_CALLBACK_RECV,
                                 reinterpret_cast<void*>(&RelayRecvCallback));
    libssh2_session_callback_set(m_session, LIBSSH2_CALLBACK_SEND,
                                 reinterpret_cast<void*>(&RelaySendCallback));
    // In blocking mode libssh2 would wait on the descriptor itself, and that is not the real
    // socket.
    libssh2_session_set_blocking(m_session, 0);
    // Compression is agreed on in the handshake, so it has to be asked for before it.
    if (compression)
        libssh2_session_flag(m_session, LIBSSH2_FLAG_COMPRESS, 1);
    Trace("SSH handshake with " + host + ":" + std::to_string(port));
    int rc;
    // The socket number is never used for I/O (the callbacks relay it); standard input stands in.
    while ((rc = libssh2_session_handshake(m_session, STDIN_FILENO)) == LIBSSH2_ERROR_EAGAIN)
        if (!WaitSocket())
            return;
    if (rc) {
        Fail("SSH handshake failed");
        // Fail ends the session only for errors of the connection. After others, such as no common
        // algorithm, this ends it, since there is nothing to go on with.
        if (!m_done)
            End(SFTP_HELPER_FATAL, "SSH handshake failed");
        return;
    }
    // This comes before Authenticate so that no password goes to a server whose key has not been
    // accepted.
    if (!CheckHostKey(host, static_cast<int>(port)))
        return;
    if (!Authenticate(user, m_password)) {
        Wipe(m_password);
        if (!m_done)
            End(SFTP_HELPER_FATAL, "Authentication failed");
        return;
    }
    Wipe(m_password);
    m_channel.SendText(SFTP_HELPER_STATUS, ToAnsi("Authenticated as \"" + user + "\""));
    for (;;) {
        m_sftp = libssh2_sftp_init(m_session);
        // A null result means either try again or failure; only the last error tells them apart.
        if (m_sftp || libssh2_session_last_errno(m_session) != LIBSSH2_ERROR_EAGAIN)
            break;
        if (!WaitSocket())
            return;
    }
    if (!m_sftp) {
        End(SFTP_HELPER_FATAL, "The server offers no SFTP subsystem");
        return;
    }
    char real[4096];
    // The server resolves "." to the folder the login starts in. A failure is not fatal; the
    // session then starts at "/".
    while ((rc = libssh2_sftp_realpath(m_sftp, ".", real, sizeof real)) == LIBSSH2_ERROR_EAGAIN)
        if (!WaitSocket())
            return;
    m_cwd = rc > 0 ? std::string(real, static_cast<size_t>(rc)) : "/";
    // Set only when m_sftp and m_cwd are ready, because the file commands use both without testing
    // them.
    m_connected = true;
    m_channel.Send(SFTP_HELPER_CONNECTED, nullptr, 0);
}

// Returns true when the connection may go on. On false the session has ended, either by a final
// message sent here or because the channel is gone.
bool SftpHelper::CheckHostKey(const std::string& host, int port) {
    size_t length = 0;
    int type = 0;
    const char* key = libssh2_session_hostkey(m_session, &length, &type);
    if (!key) {
        End(SFTP_HELPER_FATAL, "The server sent no host key");
        return false;
    }
    // The list is freed on each way out by this owner.
    std::unique_ptr<LIBSSH2_KNOWNHOSTS, void (*)(LIBSSH2_KNOWNHOSTS*)> hosts(
        libssh2_knownhost_init(m_session), libssh2_knownhost_free);
    if (!hosts) {
        End(SFTP_HELPER_FATAL, "Cannot read the known host keys");
        return false;
    }
    const std::string path = KnownHostsPath();
    libssh2_knownhost_readfile(hosts.get(), path.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);  // none yet: empty
    const int mask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | KnownHostKeyBits(type);
    libssh2_knownhost* found = nullptr;
    const int check = libssh2_knownhost_checkp(hosts.get(), host.c_str(), port, key, length, mask, &found);
    // A known key passes without asking the user.
    if (check == LIBSSH2_KNOWNHOST_CHECK_MATCH)
        return true;
    // Anything else but a mismatch, including a check that fails, is treated as a new key and put
    // to the user.
    const bool changed = check == LIBSSH2_KNOWNHOST_CHECK_MISMATCH;
    const char* sha = libssh2_hostkey_hash(m_session, LIBSSH2_HOSTKEY_HASH_SHA256);
    std::string fingerprint =
        std::string(KeyTypeName(type)) +
        " SHA256:" + (sha ? Base64(reinterpret_cast<const unsigned char*>(sha), 32) : std::string("?"));
    m_channel.SendText(changed ? SFTP_HELPER_CHANGED_HOSTKEY : SFTP_HELPER_NEW_HOSTKEY, fingerprint);
    ChannelMessage answer;
    if (!WaitFor(SFTP_CMD_HOSTKEY_ANSWER, answer))
        return false;
    // An answer of the wrong size counts as a refusal.
    const int value = answer.payload.size() == 4 ? ReadI32(answer.payload.data()) : kHostKeyRefuse;
    if (value == kHostKeyStore) {
        // A changed key replaces every key of the same type stored for the host.
        while (changed && found) {
            // The entry is gone after this call, so found is cleared and the check is run again to
            // find the next conflicting one. The loop ends when the check no longer reports a
            // mismatch.
            libssh2_knownhost_del(hosts.get(), found);
            found = nullptr;
            if (libssh2_knownhost_checkp(hosts.get(), host.c_str(), port, key, length, mask, &found) !=
                LIBSSH2_KNOWNHOST_CHECK_MISMATCH)
                break;
        }
        // OpenSSH's form: port 22 stores the bare host, port 2222 stores "[host]:2222".
        const std::string name = port == 22 ? host : "[" + host + "]:" + std::to_string(port);
        // The user has already accepted the key, so trouble with storing it is only reported and
        // the connection goes on.
        if (libssh2_knownhost_addc(hosts.get(), name.c_str(), nullptr, key, length, nullptr, 0, mask,
                                   nullptr) ||
            !StoreHostKey(hosts.get()))
            m_channel.SendText(SFTP_HELPER_STATUS, "The host key could not be stored");
        return true;
    }
    if (value == kHostKeyOnce && !changed)
        return true;
    // A changed key goes through only when the user has the stored key updated.
    End(SFTP_HELPER_FATAL, changed ? "The server's host key has changed; it was not accepted"
                                   : "The server's host key was refused");
    return false;
}

// Writes the whole list to a temporary file and renames it over the old one, so a reader finds
// either the old list or the new one, not a half-written file.
bool SftpHelper::StoreHostKey(LIBSSH2_KNOWNHOSTS* hosts) {
    std::string text;
    libssh2_knownhost* entry = nullptr;
    libssh2_knownhost* prev = nullptr;
    // A null prev asks for the first entry, and each entry then leads to the next.
    while (libssh2_knownhost_get(hosts, &entry, prev) == 0) {
        char line[16384];
        size_t n = 0;
        if (libssh2_knownhost_writeline(hosts, entry, line, sizeof line, &n,
                                        LIBSSH2_KNOWNHOST_FILE_OPENSSH) == 0)
            text.append(line, n);
        prev = entry;
    }
    const std::string path = KnownHostsPath();
    // The folders on the way, private to the user.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
    // The temporary file is in the same folder because rename cannot cross file systems. A folder
    // that could not be made shows up here as a failure to create the file.
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The data is flushed to disk before the rename, so that a crash does not leave the new name
    // on missing contents.
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    // close stands first so that it runs even when the write has failed.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// Tries the password method first, then keyboard-interactive, each only if the server lists it.
// False may also mean the session ended during a wait, which Connect tells by m_done.
bool SftpHelper::Authenticate(const std::string& user, const std::string& password) {
    const unsigned userLength = static_cast<unsigned>(user.size());
    const char* list = nullptr;
    for (;;) {
        list = libssh2_userauth_list(m_session, user.c_str(), userLength);
        if (list || libssh2_session_last_errno(m_session) != LIBSSH2_ERROR_EAGAIN)
            break;
        if (!WaitSocket())
            return false;
    }
    // Asking for the list is itself a login attempt with the method "none". A null list can
    // therefore mean that the server has already let the user in.
    if (!list)
        return libssh2_userauth_authenticated(m_session) != 0;
    // Copied because the list belongs to the session, and later calls may overwrite it.
    const std::string methods = list;
    int rc;
    if (HasMethod(methods, "password") && !password.empty()) {
        // Tells AnswerPrompts not to offer the same password again.
        m_passwordOffered = true;
        while ((rc = libssh2_userauth_password_ex(m_session, user.c_str(), userLength, password.c_str(),
                                                  static_cast<unsigned>(password.size()), nullptr)) ==
               LIBSSH2_ERROR_EAGAIN)
            if (!WaitSocket())
                return false;
        if (rc == 0)
            return true;
        // Only a refused or expired password leads on to the next method; other errors are not
        // about the password.
        if (rc != LIBSSH2_ERROR_AUTHENTICATION_FAILED && rc != LIBSSH2_ERROR_PASSWORD_EXPIRED)
            return false;
    }
    if (!HasMethod(methods, "keyboard-interactive"))
        return false;
    // A refusal starts a new round of prompts, up to three in all.
    for (int attempt = 0; attempt < kKeyboardAttempts; ++attempt) {
        while ((rc = libssh2_userauth_keyboard_interactive_ex(m_session, user.c_str(), userLength,
                                                              &PromptCallback)) == LIBSSH2_ERROR_EAGAIN)
            if (!WaitSocket())
                return false;
        // The channel may have ended inside PromptCallback, which cannot report it through rc.
        if (m_done)
            return false;
        if (rc == 0)
            return true;
        if (rc != LIBSSH2_ERROR_AUTHENTICATION_FAILED)
            return false;
    }
    return false;
}

void SftpHelper::AnswerPrompts(const char* name, int nameLength, const char* instruction,
                               int instructionLength, int count,
                               const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                               LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses) {
    // Clears all responses first, since the loop below can stop early and libssh2 still reads and
    // frees each of them.
    for (int i = 0; i < count; ++i) {
        responses[i].text = nullptr;
        responses[i].length = 0;
    }
    for (int i = 0; i < count && !m_done; ++i) {
        std::string answer;
        // A single prompt whose input is not echoed is taken as the password question. Several
        // prompts, or an echoed one, go to the user.
        if (!m_passwordOffered && count == 1 && !prompts[0].echo && !m_password.empty()) {
            // A server that asks for the password this way gets the stored one, once.
            m_passwordOffered = true;
            answer = m_password;
        } else {
            // The user sees one text for each prompt: the name and the instruction, where given,
            // on lines of their own, then the prompt itself.
            std::string question;
            if (nameLength > 0)
                question += std::string(name, static_cast<size_t>(nameLength)) + "\n";
            if (instructionLength > 0)
                question += std::string(instruction, static_cast<size_t>(instructionLength)) + "\n";
            question += std::string(reinterpret_cast<const char*>(prompts[i].text), prompts[i].length);
            m_channel.SendText(SFTP_HELPER_KEYBOARD_INTERACTIVE, ToAnsi(question));
            ChannelMessage reply;
            if (!WaitFor(SFTP_CMD_KEYBOARD_ANSWER, reply))
                return;
            std::string text;
            size_t pos = 0;
            // A reply without a NUL leaves the answer empty.
            if (TextAt(reply.payload, pos, text))
                answer = ToUtf8(text);
            Wipe(text);
            reply.Wipe();
        }
        // libssh2 frees this text with the session's allocator, so it has to come from malloc. If
        // that fails, the response stays null with length 0.
        responses[i].text = static_cast<char*>(std::malloc(answer.size() + 1));
        if (responses[i].text) {
            std::memcpy(responses[i].text, answer.c_str(), answer.size() + 1);
            responses[i].length = static_cast<unsigned>(answer.size());
        }
        Wipe(answer);
    }
}

// Makes an absolute UTF-8 path: with m_cwd "/home/u", "a.txt" becomes "/home/u/a.txt", and with
// "/" it becomes "/a.txt", without a double slash.
std::string SftpHelper::ServerPath(const std::string& ansi) const {
    const std::string path = ToUtf8(ansi);
    if (!path.empty() && path[0] == '/')
        return path;
    return (m_cwd == "/" ? std::string("/") : m_cwd + "/") + path;
}

void SftpHelper::Pwd() {
    m_channel.SendText(SFTP_HELPER_TEXT, ToAnsi(m_cwd));
}

// The current folder changes only at the end, when the server has resolved the path and confirmed
// that it is a folder; after a failure the old one stays.
void SftpHelper::Cd(const std::string& ansi) {
    const std::string path = ServerPath(ansi);
    char real[4096];
    int rc;
    while ((rc = libssh2_sftp_realpath(m_sftp, path.c_str(), real, sizeof real)) == LIBSSH2_ERROR_EAGAIN)
        if (!WaitSocket())
            return;
    if (rc <= 0) {
        Fail("CD " + path);
        return;
    }
    const std::string target(real, static_cast<size_t>(rc));
    // A server may resolve a path that does not exist, so the target is looked up as well.
    LIBSSH2_SFTP_ATTRIBUTES attrs{};
    while ((rc = libssh2_sftp_stat(m_sftp, target.c_str(), &attrs)) == LIBSSH2_ERROR_EAGAIN)
        if (!WaitSocket())
            return;
    if (rc) {
        Fail("CD " + path);
        return;
    }
    // Without permission bits the type is unknown, and the target is refused too.
    if (!(attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) || !LIBSSH2_SFTP_S_ISDIR(attrs.permissions)) {
        m_channel.SendText(SFTP_HELPER_FAILURE, ToAnsi("CD " + path + ": not a folder"));
        return;
    }
    m_cwd = target;
    m_channel.SendText(SFTP_HELPER_TEXT, ToAnsi(m_cwd));
}

// Sends one text message for each entry and an empty message at the end. The empty one tells the
// engine the listing is complete, also when the folder has no entries.
void SftpHelper::List() {
    LIBSSH2_SFTP_HANDLE* dir = nullptr;
    for (;;) {
        dir = libssh2_sftp_opendir(m_sftp, m_cwd.c_str());
        if (dir || libssh2_session_last_errno(m_session) != LIBSSH2_ERROR_EAGAIN)
            break;
        if (!WaitSocket())
            return;
    }
    if (!dir) {
        Fail("LIST " + m_cwd);
        return;
    }
    std::vector<char> name(4096), longEntry(8192);
    bool failed = false;
    for (;;) {
        LIBSSH2_SFTP_ATTRIBUTES attrs{};
        // The result is the length of the name, 0 after the last entry, or a negative error.
        const int rc = libssh2_sftp_readdir_ex(dir, name.data(), name.size(), longEntry.data(),
                                               longEntry.size(), &attrs);
        if (rc == LIBSSH2_ERROR_EAGAIN) {
            if (!WaitSocket())
                return;
            continue;
        }
        if (rc < 0) {
            failed = true;
            break;
        }
        if (rc == 0)
            break;
        std::string entry(name.data(), static_cast<size_t>(rc));
        // A line break inside a name cannot travel as one listing line.
        if (entry == "." || entry == ".." || entry.find_first_of("\r\n") != std::string::npos)
            continue;
        if ((attrs.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) && LIBSSH2_SFTP_S_ISLNK(attrs.permissions)) {
            // A link is shown as what it leads to.
            const std::string target = (m_cwd == "/" ? "/" : m_cwd + "/") + entry;
            LIBSSH2_SFTP_ATTRIBUTES linked{};
            int s;
            // stat follows the link, so a link to a folder is listed as a folder under the link's
            // own name. When the target cannot be read, the link's own attributes stay and the
            // line starts with "l".
            while ((s = libssh2_sftp_stat(m_sftp, target.c_str(), &linked)) == LIBSSH2_ERROR_EAGAIN)
                if (!WaitSocket())
                    return;
            if (s == 0)
                attrs = linked;
        }
        m_channel.SendText(SFTP_HELPER_TEXT2, ToAnsi(ListingLine(entry, attrs, longEntry.data())));
    }
    // The handle is closed after a failed read as well, so it does not stay open on the server.
    while (libssh2_sftp_closedir(dir) == LIBSSH2_ERROR_EAGAIN)
        if (!WaitSocket())
            return;
    if (failed) {
        Fail("LIST " + m_cwd);
        return;
    }
    m_channel.Send(SFTP_HELPER_TEXT_OR_EMPTY, nullptr, 0);
}

// Adds up transferred bytes and reports them as increments, not totals. A report goes out when 20
// ms have passed since the last one, or at once with flush; with nothing to report, none is sent.
void SftpHelper::Progress(std::uint64_t bytes, bool flush) {
    m_unreported += bytes;
    const std::int64_t now = NowNs();
    if (!m_unreported || (!flush && now - m_lastProgressNs < kProgressEveryNs))
        return;
    m_lastProgressNs = now;
    while (m_unreported) {
        // Keeps each part within a positive signed 32-bit number: 3,000,000,000 bytes go out as
        // 2,147,483,647 and 852,516,353.
        const std::uint32_t part =
            m_unreported > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::uint32_t>(m_unreported);
        unsigned char payload[4];
        WriteU32(payload, part);
        m_channel.Send(SFTP_HELPER_PROGRESS, payload, 4);
        m_unreported -= part;
    }
}

// Moves one file in either direction. The payload is the remote path and the local path, each with
// a NUL, and a four-byte resume flag, with nothing after it.
void SftpHelper::Get(const ChannelMessage& m, bool upload) {
    std::string remoteAnsi, localAnsi;
    size_t pos = 0;
    if (!TextAt(m.payload, pos, remoteAnsi) || !TextAt(m.payload, pos, localAnsi) ||
        pos + 4 != m.payload.size()) {
        m_channel.SendText(SFTP_HELPER_FAILURE, "Invalid transfer data");
        return;
    }
    const bool resume = ReadU32(m.payload.data() + pos) != 0;
    const std::string remote = ServerPath(remoteAnsi);
    const std::string local = ToUtf8(localAnsi);
    // Bytes left from an earlier transfer must not be counted in this one.
    m_unreported = 0;
    m_lastProgressNs = NowNs();
    std::vector<char> buffer(kFileBuffer);
    int rc;

    // Where the remote side starts.
    std::uint64_t offset = 0;
    auto openRemote = [&](unsigned long flags, long mode) -> LIBSSH2_SFTP_HANDLE* {
        for (;;) {
            // A null handle means that the server refused or that the session ended during the
            // wait; m_done tells which.
            LIBSSH2_SFTP_HANDLE* h = libssh2_sftp_open(m_sftp, remote.c_str(), flags, mode);
            if (h || libssh2_session_last_errno(m_session) != LIBSSH2_ERROR_EAGAIN)
                return h;
            if (!WaitSocket())
                return nullptr;
        }
    };
    auto closeRemote = [&](LIBSSH2_SFTP_HANDLE* h) {
        int c;
        while ((c = libssh2_sftp_close(h)) == LIBSSH2_ERROR_EAGAIN)
            if (!WaitSocket())
                return false;
        return c == 0;
    };

    if (upload) {
        const int fd = open(local.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            m_channel.SendText(SFTP_HELPER_FAILURE,
                               ToAnsi("Cannot open " + local + ": " + std::strerror(errno)));
            return;
        }
        // A resumed upload goes on where the remote file ends: with 1000 of 5000 bytes there, both
        // sides start at 1000.
        if (resume) {
            LIBSSH2_SFTP_ATTRIBUTES attrs{};
            while ((rc = libssh2_sftp_stat(m_sftp, remote.c_str(), &attrs)) == LIBSSH2_ERROR_EAGAIN)
                if (!WaitSocket()) {
                    close(fd);
                    return;
                }
            // A remote file that is missing or gives no size leaves the offset at 0, and the
            // upload starts afresh.
            if (rc == 0 && (attrs.flags & LIBSSH2_SFTP_ATTR_SIZE))
                offset = attrs.filesize;
        }
        // Truncation is asked for only when starting at 0, since it would destroy the part a
        // resumed upload builds on.
        LIBSSH2_SFTP_HANDLE* h = openRemote(
            offset ? LIBSSH2_FXF_WRITE : LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC, 0644);
        if (!h) {
            close(fd);
            if (!m_done)
                Fail("PUT " + remote);
            return;
        }
        bool ok = lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
        libssh2_sftp_seek64(h, offset);
        while (ok && !m_done) {
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            // A read interrupted by a signal is simply repeated.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            size_t done = 0;
            while (done < static_cast<size_t>(n)) {
                // libssh2 may take less than offered. After EAGAIN it has to be given the same
                // data again, so done moves only by what it accepted.
                const ssize_t w = libssh2_sftp_write(h, buffer.data() + done, static_cast<size_t>(n) - done);
                if (w == LIBSSH2_ERROR_EAGAIN) {
                    if (!WaitSocket())
                        break;
                    continue;
                }
                if (w < 0) {
                    ok = false;
                    break;
                }
                done += static_cast<size_t>(w);
                Progress(static_cast<std::uint64_t>(w), false);
            }
            // A block that was not written whole turns the transfer into a failure, also when a
            // wait ended the inner loop.
            if (m_done || done < static_cast<size_t>(n))
                ok = false;
        }
        close(fd);
        if (m_done)
            return;
        // The close is part of the result, because a server may report a failed write only then.
        const bool closed = closeRemote(h);
        if (m_done)
            return;
        // The remaining bytes are reported before the final message, so the engine's count is
        // complete when it arrives.
        Progress(0, true);
        if (!ok || !closed) {
            Fail("PUT " + remote);
            return;
        }
        m_channel.Send(SFTP_HELPER_DONE, nullptr, 0);
        return;
    }

    // Download: the file is written under a temporary name beside its target and takes the target's
    // name at the end; a resumed download appends to the file that is there. Links are never followed.
    const size_t slash = local.rfind('/');
    // The folder part is needed to put the temporary file beside the target.
    if (slash == std::string::npos) {
        m_channel.SendText(SFTP_HELPER_FAILURE, "Invalid local file name");
        return;
    }
    int fd = -1;
    std::string temp;
    if (resume) {
        fd = open(local.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        // Appending makes sense only for a regular file, so a device, pipe or socket is refused.
        if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            close(fd);
            m_channel.SendText(SFTP_HELPER_FAILURE, ToAnsi(local + " is not a plain file"));
            return;
        }
        if (fd >= 0) {
            offset = static_cast<std::uint64_t>(st.st_size);
            // Writing goes on at the end, the same position the remote side is moved to below.
            lseek(fd, 0, SEEK_END);
        } else if (errno != ENOENT) {
            m_channel.SendText(SFTP_HELPER_FAILURE,
                               ToAnsi("Cannot open " + local + ": " + std::strerror(errno)));
            return;
        }
    }
    if (fd < 0) {
        // /d/a.txt gets a name such as /d/.a.txt.part-XXXXXX with the X's replaced. The same
        // folder keeps the later rename within one file system.
        temp = local.substr(0, slash + 1) + "." + local.substr(slash + 1) + ".part-XXXXXX";
        fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) {
            m_channel.SendText(SFTP_HELPER_FAILURE,
                               ToAnsi("Cannot write " + local + ": " + std::strerror(errno)));
            return;
        }
        // The mask can only be read by setting it, so it is put back at once. mkostemp makes the
        // file private to the user; with a mask of 022 it becomes 0644, like a file created the
        // usual way.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    LIBSSH2_SFTP_HANDLE* h = openRemote(LIBSSH2_FXF_READ, 0);
    bool ok = h != nullptr;
    std::uint64_t written = 0;
    // For a fresh download the offset is 0.
    if (h)
        libssh2_sftp_seek64(h, offset);
    while (ok && !m_done) {
        const ssize_t n = libssh2_sftp_read(h, buffer.data(), buffer.size());
        if (n == LIBSSH2_ERROR_EAGAIN) {
            if (!WaitSocket())
                break;
            continue;
        }
        if (n < 0) {
            ok = false;
            break;
        }
        // Zero is the end of the remote file and leaves ok as true.
        if (n == 0)
            break;
        size_t done = 0;
        // write may take only part of the block, so it is repeated from where it stopped.
        while (done < static_cast<size_t>(n)) {
            const ssize_t w = write(fd, buffer.data() + done, static_cast<size_t>(n) - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += static_cast<size_t>(w);
        }
        // Counts what reached the file, even from a block that failed halfway, since that decides
        // whether the partial file is kept.
        written += done;
        Progress(static_cast<std::uint64_t>(n), false);
    }
    // close may be the first call to report a failed write, for example on a network drive.
    const bool closedLocal = close(fd) == 0;
    ok = ok && closedLocal && !m_done;
    // After the session has ended no close can reach the server, so the remote side counts as not
    // closed.
    const bool closedRemote = h && !m_done ? closeRemote(h) : false;
    if (!temp.empty()) {
        // What arrived is kept under the target's name, so that the transfer can resume.
        if ((ok || written > 0) && rename(temp.c_str(), local.c_str()) != 0)
            ok = false;
        // If nothing arrived, the temporary file goes and the target stays as it was. An empty
        // remote file is no failure: ok is true and it has been renamed above.
        if (!ok && written == 0)
            unlink(temp.c_str());
    }
    if (m_done)
        return;
    Progress(0, true);
    if (!ok || !closedRemote) {
        if (!h || !closedRemote || !closedLocal)
            Fail("GET " + remote);
        else
            m_channel.SendText(SFTP_HELPER_FAILURE, ToAnsi("GET " + remote + " failed"));
        return;
    }
    m_channel.Send(SFTP_HELPER_DONE, nullptr, 0);
}

// Runs the commands that need one server call and no data. Rename and chmod carry two texts in the
// payload, the others one.
void SftpHelper::SimpleCommand(std::uint32_t id, const ChannelMessage& m) {
    std::string first, second;
    size_t pos = 0;
    if (!TextAt(m.payload, pos, first) ||
        ((id == SFTP_CMD_RENAME || id == SFTP_CMD_CHMOD) && !TextAt(m.payload, pos, second))) {
        m_channel.SendText(SFTP_HELPER_FAILURE, "Invalid command data");
        return;
    }
    int rc = 0;
    std::string what;
    // Repeats a call until it gives something other than EAGAIN and leaves the result in rc. False
    // means the session ended during the wait, so rc says nothing about the command.
    auto run = [&](auto call) {
        while ((rc = call()) == LIBSSH2_ERROR_EAGAIN)
            if (!WaitSocket())
                return false;
        return true;
    };
    bool waited = true;
    switch (id) {
        case SFTP_CMD_MKD: {
            const std::string path = ServerPath(first);
            what = "MKD " + path;
            waited = run([&] { return libssh2_sftp_mkdir(m_sftp, path.c_str(), 0755); });
            break;
        }
        case SFTP_CMD_DELE: {
            const std::string path = ServerPath(first);
            what = "DELE " + path;
            waited = run([&] { return libssh2_sftp_unlink(m_sftp, path.c_str()); });
            break;
        }
        case SFTP_CMD_RMD: {
            const std::string path = ServerPath(first);
            what = "RMD " + path;
            waited = run([&] { return libssh2_sftp_rmdir(m_sftp, path.c_str()); });
            break;
        }
        case SFTP_CMD_RENAME: {
            const std::string from = ServerPath(first), to = ServerPath(second);
            what = "RENAME " + from + " " + to;
            waited = run([&] { return libssh2_sftp_rename(m_sftp, from.c_str(), to.c_str()); });
            break;
        }
        case SFTP_CMD_CHMOD: {
            // The digits are the octal permission digits as the user typed them.
            unsigned long mode = 0;
            bool valid = !first.empty() && first.size() <= 4;
            for (char c : first) {
                valid = valid && c >= '0' && c <= '7';
                // "755" gives 7, then 61, then 493, which is 0755. Other characters spoil the
                // number, but valid is false then and the number is not used.
                mode = mode * 8 + static_cast<unsigned long>(c - '0');
            }
            // For this command the path is the second text; the digits come first.
            const std::string path = ServerPath(second);
            what = "CHMOD " + first + " " + path;
            if (!valid) {
                m_channel.SendText(SFTP_HELPER_FAILURE, ToAnsi(what + ": not an octal permission"));
                return;
            }
            LIBSSH2_SFTP_ATTRIBUTES attrs{};
            // Only the permission flag is set, so the server leaves size, owner and times alone.
            attrs.flags = LIBSSH2_SFTP_ATTR_PERMISSIONS;
            attrs.permissions = mode;
            waited = run([&] { return libssh2_sftp_setstat(m_sftp, path.c_str(), &attrs); });
            break;
        }
        default:
            return;
    }
    if (!waited)
        return;
    if (rc) {
        Fail(what);
        return;
    }
    // The success message repeats the command with its full server paths.
    m_channel.SendText(SFTP_HELPER_DONE_TEXT, ToAnsi(what));
}
