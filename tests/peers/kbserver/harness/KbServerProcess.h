// Test side of the knowledge-base test server: starts kbserver on free loopback ports, talks to its
// control port and stops it. Tests use it to make the server send raw bytes and to read what the
// client sent, decoded by the server's own packet code.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class CKbServerProcess {
  public:
    struct Packet {
        std::uint16_t code = 0;
        std::uint32_t length = 0;
        std::uint32_t session = 0;  // the u32 at offset 6, 0 for shorter packets
        std::vector<std::uint8_t> bytes;
    };

    CKbServerProcess() = default;
    ~CKbServerProcess();
    CKbServerProcess(const CKbServerProcess&) = delete;
    CKbServerProcess& operator=(const CKbServerProcess&) = delete;

    // Starts the server with a data file (the test data file when empty); false with the reason.
    bool Start(const std::string& dataFile = "");
    void Stop();
    const std::string& Error() const { return m_error; }
    int UserPort() const { return m_userPort; }
    int LibraryPort() const { return m_libraryPort; }

    // One control line; answers the server's first reply line ("" when it does not answer in time).
    std::string Command(const std::string& line);

    // service is "user" or "library".
    bool WaitClient(const std::string& service, int ms = 5000);
    bool WaitReceived(const std::string& service, std::size_t count, int ms = 5000);
    bool Send(const std::string& service, const std::vector<std::uint8_t>& bytes);
    std::vector<Packet> Received(const std::string& service);
    bool SetNextSession(const std::string& service, std::uint32_t value);
    bool Drop(const std::string& service);
    // The server's own cipher: key 'A' or 'B'.
    std::string Encipher(char key, const std::string& plain);
    std::string Decipher(char key, const std::string& hexText);

    static std::string ToHex(const std::vector<std::uint8_t>& bytes);

  private:
    std::string ReadLine(int ms);
    pid_t m_pid = -1;
    int m_out = -1;
    int m_control = -1;
    int m_userPort = 0;
    int m_libraryPort = 0;
    std::string m_pending;
    std::string m_error;
};
