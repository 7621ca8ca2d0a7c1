// libFuzzer target of the receive framing and of deciphering a received field (built with
// -DVK_FUZZ=ON and clang): the first byte of the input chooses how the rest is cut into reads and
// whether the framing loop is stopped early, as a close under a handler does.
#include <cstring>

#include "kb/CredentialCipher.h"
#include "kb/KbFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const CKbDispatchTable table(KbServerCodes(KbService::Library));
    if (size == 0) {
        return 0;
    }
    CKbFrameBuffer frames;
    // Bits 0-4 of the first byte: the read size; bit 5: the loop stops after each packet (its
    // connection closed under a handler); bit 6: the owner clears the buffer after such a stop.
    const std::size_t piece = 1 + (data[0] & 0x1F) * 64;
    const bool stopEarly = (data[0] & 0x20) != 0;
    const bool clearAfterStop = (data[0] & 0x40) != 0;
    for (std::size_t at = 1; at < size;) {
        const std::size_t n = std::min({piece, size - at, frames.ReadSpace()});
        if (n == 0) {
            frames.Clear();  // a full buffer: only a close empties it
            continue;
        }
        std::memcpy(frames.ReadTarget(), data + at, n);
        at += n;
        bool stopped = false;
        frames.Commit(
            n, [](const std::uint8_t* p, std::uint32_t length) { return table.Dispatch(p, length); },
            [&] { return !(stopped = stopEarly); });
        if (frames.Held() > kKbReceiveBufferSize ||
            (!stopEarly && frames.Held() >= CKbFrameBuffer::kReadSize)) {
            __builtin_trap();
        }
        if (stopped && clearAfterStop) {
            frames.Clear();
            if (frames.Held() != 0 || frames.Data()[0] != 0 ||
                frames.ReadSpace() != CKbFrameBuffer::kReadSize) {
                __builtin_trap();
            }
        }
    }
    // The same bytes as a hex-text field: the text never passes its 20-byte buffer.
    char text[20] = {};
    DecipherHexText(reinterpret_cast<const char*>(data), size, DefaultCredentialKeys().b, text, sizeof text);
    if (text[sizeof text - 1] != '\0') {
        __builtin_trap();
    }
    return 0;
}
