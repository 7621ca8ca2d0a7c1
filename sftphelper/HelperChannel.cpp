/*
 * Exchanges one message at a time with the engine through two shared blocks, each holding an id, a
 * length and the payload. Events say when a block is full or free again, and waits also watch the
 * liveness descriptor. Attach must succeed before anything else is called.
 */
#include "sftphelper/HelperChannel.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

using namespace sftp;

void ChannelMessage::Wipe() {
    // Volatile keeps the compiler from dropping writes to memory that is not read again.
    volatile unsigned char* p = payload.data();
    for (size_t i = 0; i < payload.size(); ++i) p[i] = 0;
}

namespace {

bool ParseFd(const char* text, int& out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    // Text after the digits, as in "12x", and numbers beyond int are refused.
    if (errno || !end || *end || v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

bool HelperChannel::Attach(int argc, char** argv) {
    if (argc != 1 + kHandleCount)
        return false;
    int fd[kHandleCount];
    for (int i = 0; i < kHandleCount; ++i)
        if (!ParseFd(argv[1 + i], fd[i]))
            return false;
    m_engineAlive.Reset(fd[kEngineAlive]);
    return m_toEngine.Attach(fd[kHelperToEngineBlock], kBlockSize) &&
           m_toEngineReady.Attach(fd[kHelperToEngineReady]) &&
           m_toEngineFree.Attach(fd[kHelperToEngineFree]) &&
           m_fromEngine.Attach(fd[kEngineToHelperBlock], kBlockSize) &&
           m_fromEngineReady.Attach(fd[kEngineToHelperReady]) && m_helperReady.Attach(fd[kHelperReady]);
}

bool HelperChannel::Receive(ChannelMessage& out, int timeoutMs) {
    const int r = WaitForAny({m_fromEngineReady.Fd(), m_engineAlive.Get()}, timeoutMs);
    if (r != 0) {
        // Only a time-out leaves the engine counted as present.
        m_gone = r != kWaitTimeout;
        return false;
    }
    const unsigned char* block = m_fromEngine.Data();
    out.id = ReadU32(block);
    const int length = ReadI32(block + 4);
    // A length out of range gives the message an empty payload; its id is still delivered.
    const int n = length < 0 || length > kMaxPayload ? 0 : length;
    out.payload.assign(block + kHeaderSize, block + kHeaderSize + n);
    // This comes before the engine is told to go on. In the other order its next message could be
    // signalled first and the reset would lose it.
    m_fromEngineReady.Reset();
    m_helperReady.Set();
    return true;
}

bool HelperChannel::Send(std::uint32_t id, const void* payload, int length) {
    if (length < 0 || length > kMaxPayload)
        return false;
    const int r = WaitForAny({m_toEngineFree.Fd(), m_engineAlive.Get()}, kWaitMs);
    if (r != 0) {
        // Here a time-out also counts as the engine being gone.
        m_gone = true;
        return false;
    }
    m_toEngineFree.Reset();
    unsigned char* block = m_toEngine.Data();
    WriteU32(block, id);
    WriteI32(block + 4, length);
    if (length > 0)
        std::memcpy(block + kHeaderSize, payload, static_cast<size_t>(length));
    // Signalled last, when the block is complete.
    return m_toEngineReady.Set();
}

bool HelperChannel::SendText(std::uint32_t id, const std::string& text) {
    // Longer text is cut to leave room for the NUL.
    std::string bytes = text.substr(0, kMaxPayload - 1);
    bytes.push_back('\0');
    return Send(id, bytes.data(), static_cast<int>(bytes.size()));
}
