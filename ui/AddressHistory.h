// The address bar's history of typed addresses, kept by the client itself in the registry: values
// "url1", "url2", ... of one key, the most recent first. Read as the address bar always read it: in
// order until a value is missing or longer than 128 characters.
#pragma once
#include <string>
#include <vector>

class CAddressHistory {
  public:
    static constexpr size_t kMaxEntries = 25;
    static constexpr size_t kMaxLength = 128;  // a longer value ends the reading

    explicit CAddressHistory(std::wstring key) : m_key(std::move(key)) {}
    // The entries in order (empty values skipped, their numbers kept out of the result).
    std::vector<std::wstring> Load() const;
    // Puts the address first; an equal entry (ignoring case) moves up, the oldest beyond the limit go.
    // Addresses that the reading would stop at are not kept. False when the registry cannot be written.
    bool Record(const std::wstring& address);
    bool Clear();

  private:
    std::wstring m_key;
};
