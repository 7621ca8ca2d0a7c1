// The helper's work: an SSH session on libssh2 whose socket traffic is relayed through the engine
// (libssh2's send and receive callbacks become the engine's read and write requests), the server's
// host key checked against the helper's own known_hosts file, password and keyboard-interactive
// logon, and one SFTP operation per engine command. Texts to and from the engine are in the system
// code page; names on the server are UTF-8.
#pragma once
#include <libssh2.h>
#include <libssh2_sftp.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sftphelper/HelperChannel.h"

class SftpHelper {
  public:
    explicit SftpHelper(HelperChannel& channel);
    ~SftpHelper();

    // Handles the engine's commands until the engine is gone or the session has ended; the exit code.
    int Run();

    // libssh2's I/O, relayed (called through the session's abstract pointer).
    ssize_t RelayReceive(void* buffer, size_t length);
    ssize_t RelaySend(const void* buffer, size_t length);
    // One round of keyboard-interactive prompts.
    void AnswerPrompts(const char* name, int nameLength, const char* instruction, int instructionLength,
                       int count, const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                       LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses);

    // Where host keys are kept: $XDG_CONFIG_HOME (or ~/.config) /VelkorKm/sftp_known_hosts.
    static std::string KnownHostsPath();

  private:
    enum class Wait { Ready, Gone };
    void Dispatch(ChannelMessage& message);
    // Waits for the engine until the session can go on in the direction libssh2 blocked in.
    bool WaitSocket();
    // The next message of the given id; everything else that comes meanwhile is handled or kept.
    bool WaitFor(std::uint32_t id, ChannelMessage& out);
    void Absorb(ChannelMessage& message);

    void Connect(ChannelMessage& message);
    bool CheckHostKey(const std::string& host, int port);
    bool StoreHostKey(LIBSSH2_KNOWNHOSTS* hosts);
    bool Authenticate(const std::string& user, const std::string& password);
    void Pwd();
    void Cd(const std::string& path);
    void List();
    void Get(const ChannelMessage& message, bool upload);
    void SimpleCommand(std::uint32_t id, const ChannelMessage& message);

    // A path on the server from the engine's text (absolute, or relative to the current folder).
    std::string ServerPath(const std::string& ansi) const;
    // Ends the session with the given message (fatal or closed) and a text; Run stops.
    void End(std::uint32_t id, const std::string& text);
    // Reports an SFTP step's failure: a lost session ends everything, a refused step only the step.
    void Fail(const std::string& what);
    void Trace(const std::string& text);
    void Progress(std::uint64_t bytes, bool flush);

    HelperChannel& m_channel;
    std::deque<ChannelMessage> m_pending;  // commands that came while another step waited
    LIBSSH2_SESSION* m_session = nullptr;
    LIBSSH2_SFTP* m_sftp = nullptr;
    std::string m_cwd;                      // UTF-8
    std::vector<unsigned char> m_received;  // read ahead of libssh2
    size_t m_receivedPos = 0;
    bool m_readable = true;
    bool m_writable = true;
    bool m_trace = false;
    bool m_done = false;
    bool m_connected = false;
    int m_exitCode = 0;
    // Keyboard-interactive: the stored password answers the first single hidden prompt once.
    std::string m_password;
    bool m_passwordOffered = false;
    bool m_promptFailed = false;
    std::uint64_t m_unreported = 0;
    std::int64_t m_lastProgressNs = 0;
};
