// The credential cipher of both knowledge-base connections: DES on 8-byte blocks in a bit-array form
// (bytes least significant bit first, S-box outputs least significant bit first, no exchange of the
// halves before the final permutation), applied to 7-byte pieces of narrow text; every enciphered
// block travels as "%X %X %X %X %X %X %X %X ". The server speaks the same form, so every detail here
// is wire format.
//
// Key A enciphers what the client sends, key B deciphers what the server sends. Both are settings:
// profile section "Settings", values "CipherKeyA" and "CipherKeyB", each 14 hexadecimal digits (the
// seven key bytes; the eighth byte is always zero). Missing or malformed values give the defaults
//   key A: 56 6B 4B 6D 53 65 6E   key B: 56 6B 4B 6D 52 63 76
// which the knowledge-base test server uses as well. Neither keys nor plain texts are ever logged.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using DesKey = std::array<std::uint8_t, 8>;

// One DES key schedule and the block routine on it.
class CDesCipher {
  public:
    // Builds the sixteen subkeys from an 8-byte key.
    void DesSetKey(const DesKey& key);
    // Enciphers (decipher == 0) or deciphers one block; out and in may be the same buffer.
    void DesCipher(std::uint8_t out[8], const std::uint8_t in[8], int decipher) const;

  private:
    std::array<std::array<std::uint8_t, 48>, 16> m_subkeys{};
};

struct CredentialKeys {
    DesKey a{};  // client to server
    DesKey b{};  // server to client
};

CredentialKeys DefaultCredentialKeys();
// The keys from the profile (see above), defaults for what is missing or malformed.
CredentialKeys LoadCredentialKeys();
// 14 hexadecimal digits (either case) to a key; false (key untouched) for anything else.
bool ParseCredentialKey(std::wstring_view text, DesKey& key);

// Value of a hex token of one or two characters: '0'-'9' and 'A'-'F'; anything from 'G' up counts 0.
int HexTokenValue(std::string_view token);

// Appends the hex text of the plain text, enciphered with key, behind what the zero-filled field
// already holds. Answers the number of blocks (0 for an empty text), or -1 when the hex text and its
// terminating zero do not fit the field; then the field is left as it was.
int EncipherToHexText(std::string_view plain, const DesKey& key, char* field, std::size_t fieldSize);
// The whole hex text of the plain text.
std::string EncipherToHexText(std::string_view plain, const DesKey& key);

// Deciphers the hex text (read up to its first zero byte, at most hexSize bytes) and appends the plain
// bytes of each block up to the block's first zero to the zero-filled buffer out, never past
// outSize - 1 bytes, so out stays terminated. Answers the length of the text in out.
std::size_t DecipherHexText(const char* hex, std::size_t hexSize, const DesKey& key, char* out,
                            std::size_t outSize);
// The same into a string of at most limit bytes.
std::string DecipherHexText(std::string_view hex, const DesKey& key, std::size_t limit);
