// The server's own packet encoding, written from the packet tables: header u16 code and u32 total
// length at offsets 0 and 2, little-endian, byte-packed; fixed-width zero-terminated text fields.
#pragma once
#include <iconv.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kbs {

static_assert(std::endian::native == std::endian::little, "the wire is little-endian and so is this host");

template <class T>
T ReadLe(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

struct Packet {
    std::vector<std::uint8_t> bytes;

    Packet(std::uint16_t code, std::uint32_t length) : bytes(length, 0) {
        std::memcpy(bytes.data(), &code, 2);
        std::memcpy(bytes.data() + 2, &length, 4);
    }
    template <class T>
    void Put(std::size_t offset, T v) {
        std::memcpy(bytes.data() + offset, &v, sizeof v);
    }
    // Narrow bytes into a field, cut so that a zero stays inside the field.
    void PutText(std::size_t offset, std::size_t width, const std::string& narrow) {
        std::memcpy(bytes.data() + offset, narrow.data(), std::min(narrow.size(), width - 1));
    }
};

// Received: the field's bytes up to its first zero or its width.
inline std::string FieldText(const std::vector<std::uint8_t>& packet, std::size_t offset, std::size_t width) {
    if (offset >= packet.size()) {
        return "";
    }
    const char* p = reinterpret_cast<const char*>(packet.data() + offset);
    const std::size_t room = std::min(width, packet.size() - offset);
    std::size_t n = 0;
    while (n < room && p[n] != '\0') {
        ++n;
    }
    return std::string(p, n);
}

// Text from one code page to another with iconv; unconvertible input is cut where it stops.
inline std::string Recode(const char* to, const char* from, const std::string& text) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return text;
    }
    std::string out(text.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace kbs
