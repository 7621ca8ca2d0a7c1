/*
 * Turns text into enciphered bytes written as spaced hex, and back, with a 16-round DES block
 * cipher working on arrays that hold one bit per element. Text is cut into pieces of seven bytes,
 * each filled up to eight with zero, and deciphering stops at that zero. CDesCipher holds only the
 * subkeys, so DesSetKey must run before DesCipher. Keys come from the settings, with built-in ones
 * used when an entry is absent or malformed.
 */
#include "kb/CredentialCipher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/Registry.h"

namespace {

// FIPS 46 tables; positions count from 1.
constexpr std::uint8_t kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// Undoes kIp: input bit 58 moves to place 1 there, and entry 58 here is 1.
constexpr std::uint8_t kFp[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                  38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                  36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                  34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
constexpr std::uint8_t kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                                 12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                                 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Positions 8, 16 and so on up to 64 are absent. As bits are numbered from the lowest, these are
// the top bits of the key bytes, so two keys that differ only there act alike.
constexpr std::uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                   35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                   46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr std::uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, the length of a half, so after the last round both halves are back
// where they began.
constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr std::uint8_t kSBox[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                                           {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                                           {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                                           {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                                          {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                                           {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                                           {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                                           {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                                          {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                                           {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                                           {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                                           {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                                          {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                                           {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                                           {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                                           {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                                          {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                                           {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                                           {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                                           {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                                          {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                                           {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                                           {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                                           {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                                          {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                                           {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                                           {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                                           {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                                          {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                                           {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                                           {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                                           {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// One bit per element; element k is bit (k mod 8) of byte (k div 8).
void BytesToBits(const std::uint8_t* bytes, std::size_t count, std::uint8_t* bits) {
    // The lowest bit comes first: 0x06 becomes 0, 1, 1, 0, 0, 0, 0, 0. BitsToBytes uses the same
    // order, and changing just one of them would break the round trip.
    for (std::size_t k = 0; k < count * 8; ++k) {
        bits[k] = (bytes[k / 8] >> (k % 8)) & 1u;
    }
}

void BitsToBytes(const std::uint8_t* bits, std::size_t count, std::uint8_t* bytes) {
    // The loop only sets bits, so the bytes must start at zero. Each element must be 0 or 1, or it
    // would spill into neighbouring bits.
    std::memset(bytes, 0, count);
    for (std::size_t k = 0; k < count * 8; ++k) {
        bytes[k / 8] |= static_cast<std::uint8_t>(bits[k] << (k % 8));
    }
}

// The table's length sets the number of outputs, so the same code can widen (kE makes 48 of 32) or
// drop bits (kPc2 keeps 48 of 56). The output must not overlap the input, which is still being
// read while the output is written.
template <std::size_t N>
void Permute(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t (&table)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = in[table[i] - 1];
    }
}

void RotateLeft(std::uint8_t* half, int count) {
    // The copy is needed because the wrapped elements are read last: with a count of 2, places 26
    // and 27 take the old elements 0 and 1.
    std::uint8_t tmp[28];
    for (int i = 0; i < 28; ++i) {
        tmp[i] = half[(i + count) % 28];
    }
    std::memcpy(half, tmp, 28);
}

// f(R, K): 32 bits out of 32 bits and a 48-bit subkey.
void RoundFunction(std::uint8_t* out, const std::uint8_t* r, const std::uint8_t* subkey) {
    std::uint8_t x[48];
    Permute(x, r, kE);
    for (int i = 0; i < 48; ++i) {
        x[i] ^= subkey[i];
    }
    std::uint8_t s[32];
    for (int j = 0; j < 8; ++j) {
        const std::uint8_t* b = x + 6 * j;
        // The outer two of six bits choose the row and the middle four the column, the first
        // weighing most. For 1 0 1 1 0 1 the row is 3 and the column 6, which in the first box
        // holds 1.
        const int row = 2 * b[0] + b[5];
        const int column = 8 * b[1] + 4 * b[2] + 2 * b[3] + b[4];
        const int v = kSBox[j][row][column];
        for (int k = 0; k < 4; ++k) {
            // The box value is stored lowest bit first, unlike the weights used to look it up: a 1
            // becomes 1, 0, 0, 0. Stored data depends on this order.
            s[4 * j + k] = (v >> k) & 1;
        }
    }
    Permute(out, s, kP);
}

bool HexDigitValue(wchar_t c, int& value) {
    if (c >= L'0' && c <= L'9') {
        value = c - L'0';
    } else if (c >= L'A' && c <= L'F') {
        value = c - L'A' + 10;
    } else if (c >= L'a' && c <= L'f') {
        value = c - L'a' + 10;
    } else {
        return false;
    }
    return true;
}

DesKey LoadKey(const wchar_t* entry, const DesKey& fallback) {
    // A failed parse leaves its target alone, so the fallback survives a malformed entry as well
    // as an absent one.
    DesKey key = fallback;
    const std::wstring text = CProfile::Instance().GetString(L"Settings", entry);
    if (!text.empty()) {
        ParseCredentialKey(text, key);
    }
    return key;
}

}  // namespace

// Replaces all sixteen subkeys. They are stored in enciphering order, and DesCipher walks them
// backwards to decipher.
void CDesCipher::DesSetKey(const DesKey& key) {
    std::uint8_t bits[64];
    BytesToBits(key.data(), 8, bits);
    std::uint8_t cd[56];
    Permute(cd, bits, kPc1);
    for (int round = 0; round < 16; ++round) {
        // The two halves turn separately and keep their position from round to round, so each
        // subkey depends on all shifts so far and the rounds cannot be computed out of order.
        RotateLeft(cd, kShifts[round]);
        RotateLeft(cd + 28, kShifts[round]);
        Permute(m_subkeys[round].data(), cd, kPc2);
    }
}

// The input is unpacked before anything is written, so both arguments may name the same block, as
// the callers here do. Zero enciphers; any other value deciphers.
void CDesCipher::DesCipher(std::uint8_t out[8], const std::uint8_t in[8], int decipher) const {
    std::uint8_t bits[64];
    BytesToBits(in, 8, bits);
    std::uint8_t lr[64];
    Permute(lr, bits, kIp);
    std::uint8_t* l = lr;
    std::uint8_t* r = lr + 32;
    std::uint8_t f[32];
    if (decipher == 0) {
        for (int round = 0; round < 16; ++round) {
            RoundFunction(f, r, m_subkeys[round].data());
            for (int i = 0; i < 32; ++i) {
                const std::uint8_t newR = l[i] ^ f[i];
                l[i] = r[i];
                r[i] = newR;
            }
        }
    } else {
        // Undoes the rounds from the last to the first. After a round l holds the old r, so the
        // round function is fed l, and a second XOR with the same output restores the old l.
        for (int round = 15; round >= 0; --round) {
            RoundFunction(f, l, m_subkeys[round].data());
            for (int i = 0; i < 32; ++i) {
                const std::uint8_t newL = r[i] ^ f[i];
                r[i] = l[i];
                l[i] = newL;
            }
        }
    }
    // Both directions pass the halves on as l then r, with no exchange after the last round. An
    // exchange added to one direction alone would stop it from undoing the other.
    Permute(bits, lr, kFp);
    BitsToBytes(bits, 8, out);
}

// The eighth byte is zero in both, the same form ParseCredentialKey gives, as it fills only seven.
CredentialKeys DefaultCredentialKeys() {
    return CredentialKeys{{0x56, 0x6B, 0x4B, 0x6D, 0x53, 0x65, 0x6E, 0x00},
                          {0x56, 0x6B, 0x4B, 0x6D, 0x52, 0x63, 0x76, 0x00}};
}

// Looks both entries up on each call and keeps no copy.
CredentialKeys LoadCredentialKeys() {
    const CredentialKeys defaults = DefaultCredentialKeys();
    return CredentialKeys{LoadKey(L"CipherKeyA", defaults.a), LoadKey(L"CipherKeyB", defaults.b)};
}

bool ParseCredentialKey(std::wstring_view text, DesKey& key) {
    if (text.size() != 14) {
        return false;
    }
    // Digits are collected apart from the caller's key, so a bad digit near the end cannot leave
    // it half changed. The pair "1b" gives 1 * 16 + 11 = 27, and the eighth byte stays zero.
    DesKey parsed{};
    for (std::size_t i = 0; i < 7; ++i) {
        int hi = 0;
        int lo = 0;
        if (!HexDigitValue(text[2 * i], hi) || !HexDigitValue(text[2 * i + 1], lo)) {
            return false;
        }
        parsed[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    key = parsed;
    return true;
}

// Never fails: a character other than 0-9 or A-F counts as 0, lower case included, and characters
// after the second are ignored. An empty token, as two spaces in a row produce, is 0.
int HexTokenValue(std::string_view token) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return 0;
    };
    if (token.empty()) {
        return 0;
    }
    if (token.size() == 1) {
        return digit(token[0]);
    }
    return 16 * digit(token[0]) + digit(token[1]);
}

std::string EncipherToHexText(std::string_view plain, const DesKey& key) {
    std::string hex;
    if (plain.empty()) {
        return hex;
    }
    CDesCipher des;
    des.DesSetKey(key);
    // Eight characters make two blocks, one of seven bytes and one of a single byte followed by
    // zeros.
    for (std::size_t pos = 0; pos < plain.size(); pos += 7) {
        std::uint8_t block[8] = {};
        const std::size_t take = std::min<std::size_t>(7, plain.size() - pos);
        std::memcpy(block, plain.data() + pos, take);
        des.DesCipher(block, block, 0);
        char text[32];
        // Values are not padded, so 5 is written "5" and a token has one or two digits. The space
        // after the last value matters, because DecipherHexText accepts a token only when it meets
        // a space. A block takes at most 24 characters, which fits the buffer.
        std::snprintf(text, sizeof text, "%X %X %X %X %X %X %X %X ", block[0], block[1], block[2], block[3],
                      block[4], block[5], block[6], block[7]);
        hex += text;
    }
    return hex;
}

// Appends to the text already in the field and returns the number of blocks added, 0 for empty
// input, or -1 when there is no field or too little room.
int EncipherToHexText(std::string_view plain, const DesKey& key, char* field, std::size_t fieldSize) {
    if (plain.empty()) {
        return 0;
    }
    if (field == nullptr || fieldSize == 0) {
        return -1;
    }
    const std::size_t used = strnlen(field, fieldSize);
    const std::string hex = EncipherToHexText(plain, key);
    // The whole text plus one more byte must fit, and this is known before anything is copied, so
    // a refused call leaves the field as it was.
    if (used + hex.size() + 1 > fieldSize) {
        return -1;
    }
    std::memcpy(field + used, hex.data(), hex.size());
    // Rounds up to whole blocks: 14 characters give 2 and 15 give 3.
    return static_cast<int>((plain.size() - 1) / 7 + 1);
}

// Appends to the text already in out, so a caller wanting only the new text must pass an empty,
// terminated buffer. The result is the length of everything in out, old text included.
std::size_t DecipherHexText(const char* hex, std::size_t hexSize, const DesKey& key, char* out,
                            std::size_t outSize) {
    if (out == nullptr || outSize == 0) {
        return 0;
    }
    std::size_t used = strnlen(out, outSize);
    if (used >= outSize) {
        // Not terminated inside its size: keep the last byte for the terminator.
        used = outSize - 1;
        out[used] = '\0';
    }
    if (hex == nullptr) {
        return used;
    }
    // The input ends at its first zero byte or at hexSize, so a fixed-size field need not be
    // terminated.
    const std::size_t end = strnlen(hex, hexSize);
    CDesCipher des;
    des.DesSetKey(key);
    std::uint8_t block[8];
    int values = 0;
    std::size_t tokenStart = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (hex[i] != ' ') {
            continue;
        }
        block[values++] =
            static_cast<std::uint8_t>(HexTokenValue(std::string_view(hex + tokenStart, i - tokenStart)));
        tokenStart = i + 1;
        // Only full groups of eight are deciphered; values left over at the end add nothing to the
        // output.
        if (values < 8) {
            continue;
        }
        values = 0;
        des.DesCipher(block, block, 1);
        for (std::uint8_t b : block) {
            // Ends this block alone: the blocks after it are still deciphered and appended.
            if (b == 0) {
                break;
            }
            // Keeps one byte for the terminator: a 20-byte buffer takes 19 characters, and the
            // rest of the input is dropped.
            if (used + 1 >= outSize) {
                out[used] = '\0';
                return used;
            }
            out[used++] = static_cast<char>(b);
        }
    }
    out[used] = '\0';
    return used;
}

std::string DecipherHexText(std::string_view hex, const DesKey& key, std::size_t limit) {
    // The extra byte holds the terminator, so up to limit characters can be returned. Being filled
    // with zeros, the buffer counts as empty text and the output starts at its beginning.
    std::string out(limit + 1, '\0');
    const std::size_t n = DecipherHexText(hex.data(), hex.size(), key, out.data(), out.size());
    out.resize(n);
    return out;
}
