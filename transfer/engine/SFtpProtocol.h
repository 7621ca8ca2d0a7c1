// The wire format between the engine and its SFTP helper program: the message block both directions
// use, the order of the shared objects on the helper's command line, and the message ids of both
// directions. Shared with the helper (sftphelper/), so it includes nothing of the engine.
#pragma once
#include <cstdint>
#include <cstring>

namespace sftp {

// Message block: id (u32, never 0), payload length (i32, 0..kMaxPayload), payload.
constexpr int kMaxPayload = 20480;
constexpr int kHeaderSize = 8;
constexpr int kBlockSize = kHeaderSize + kMaxPayload;  // 20488
// A read request may ask for this much at most: the answer carries a 4-byte count first.
constexpr int kMaxReadRequest = kMaxPayload - 4;
// How long either side waits for the other to take or free a block.
constexpr int kWaitMs = 5000;

// The seven shared objects, in their order on the helper's command line.
enum HandleIndex : int {
    kHelperToEngineBlock = 0,
    kHelperToEngineReady = 1,  // message ready (manual reset, clear)
    kHelperToEngineFree = 2,   // block free (manual reset, set)
    kEngineToHelperBlock = 3,
    kEngineToHelperReady = 4,  // message ready (manual reset, clear)
    kHelperReady = 5,          // helper can take a message (manual reset, clear)
    kEngineAlive = 6,          // hangs up when the engine is gone
    kHandleCount = 7,
};

// Helper to engine.
enum HelperMessage : std::uint32_t {
    SFTP_HELPER_TRACE = 1,
    SFTP_HELPER_STATUS = 2,
    SFTP_HELPER_FAILURE = 3,
    SFTP_HELPER_CONNECTED = 4,
    SFTP_HELPER_READ_REQUEST = 5,
    SFTP_HELPER_WRITE_REQUEST = 6,
    SFTP_HELPER_TEXT = 7,
    SFTP_HELPER_TEXT2 = 8,
    SFTP_HELPER_TEXT_OR_EMPTY = 9,
    SFTP_HELPER_FATAL = 10,
    SFTP_HELPER_CLOSED = 11,
    SFTP_HELPER_DONE_TEXT = 12,
    SFTP_HELPER_DONE = 13,
    SFTP_HELPER_DONE2 = 14,
    SFTP_HELPER_PROGRESS = 15,
    SFTP_HELPER_DONE_TEXT2 = 16,
    SFTP_HELPER_DONE_TEXT3 = 17,
    SFTP_HELPER_DONE_TEXT4 = 18,
    SFTP_HELPER_DONE_TEXT5 = 19,
    SFTP_HELPER_NEW_HOSTKEY = 20,
    SFTP_HELPER_CHANGED_HOSTKEY = 21,
    SFTP_HELPER_KEYBOARD_INTERACTIVE = 22,
};

// Engine to helper.
enum EngineCommand : std::uint32_t {
    SFTP_CMD_CONNECT = 1,
    SFTP_CMD_SOCKET_READABLE = 2,
    SFTP_CMD_SOCKET_WRITABLE = 3,
    SFTP_CMD_READ_RESULT = 4,
    SFTP_CMD_WRITE_RESULT = 5,
    SFTP_CMD_PWD = 6,
    SFTP_CMD_CD = 7,
    SFTP_CMD_LIST = 8,
    SFTP_CMD_TRACE = 9,
    SFTP_CMD_MKD = 10,
    SFTP_CMD_GET = 11,
    SFTP_CMD_PUT = 12,
    SFTP_CMD_DELE = 13,
    SFTP_CMD_RMD = 14,
    SFTP_CMD_RENAME = 15,
    SFTP_CMD_CHMOD = 16,
    SFTP_CMD_HOSTKEY_ANSWER = 17,
    SFTP_CMD_KEYBOARD_ANSWER = 18,
};

// Host-key answers: store the key and go on, go on for this connection only, refuse.
enum : std::int32_t { kHostKeyStore = 1, kHostKeyOnce = 0, kHostKeyRefuse = -1 };

// Option 99 "SSH Force Protocol": 1 asks for SSH-1, which is refused.
constexpr std::uint8_t kForceSsh1 = 1;

inline std::uint32_t ReadU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::int32_t ReadI32(const unsigned char* p) {
    return static_cast<std::int32_t>(ReadU32(p));
}
inline void WriteU32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}
inline void WriteI32(unsigned char* p, std::int32_t v) {
    WriteU32(p, static_cast<std::uint32_t>(v));
}

// Length of the NUL-terminated text at the start of data within size bytes, or -1 when no NUL lies
// inside: every text from the other side is checked with this before it is read.
inline int TextLength(const unsigned char* data, int size) {
    if (!data || size <= 0)
        return -1;
    const void* nul = std::memchr(data, 0, static_cast<size_t>(size));
    return nul ? static_cast<int>(static_cast<const unsigned char*>(nul) - data) : -1;
}

}  // namespace sftp
