// The server's own DES: 64-bit words, tables parsed from text at start. It speaks the credential form
// of the knowledge-base protocol (bytes least significant bit first, S-box outputs least significant
// bit first, halves not exchanged at the end) and, for its self-test, the standard form.
#pragma once
#include <cstdint>
#include <string>

namespace kbs {

struct DesForm {
    bool lsbFirstBytes = true;
    bool lsbFirstSBox = true;
    bool exchangeHalves = false;
};

class Des {
  public:
    explicit Des(const std::uint8_t key[8], DesForm form = DesForm{});
    void Encrypt(std::uint8_t block[8]) const;
    void Decrypt(std::uint8_t block[8]) const;

  private:
    std::uint64_t Load(const std::uint8_t bytes[8]) const;
    void Store(std::uint64_t bits, std::uint8_t bytes[8]) const;
    std::uint32_t F(std::uint32_t r, std::uint64_t k) const;
    DesForm m_form;
    std::uint64_t m_keys[16];
};

// Hex text of the knowledge-base credential cipher ("%X " per byte, 8 per block of 7 text bytes).
std::string EncipherText(const std::string& plain, const std::uint8_t key[8]);
// Plain bytes of a hex text; each block contributes its bytes up to its first zero.
std::string DecipherText(const std::string& hex, const std::uint8_t key[8]);

// Compares the standard form with the system's crypto library; 0 when they agree.
int SelfTest();

}  // namespace kbs
