// A small scripted FTP server on 127.0.0.1 for behaviour that a real server will not show on demand:
// it logs on anyone, answers PASV with the address it is told to name (for instance a foreign one)
// while it really listens for the data connection on 127.0.0.1, and serves one listing text. It
// never connects anywhere itself. One control connection at a time, on a thread of its own.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vktest {

class ScriptedFtpPeer {
  public:
    ScriptedFtpPeer();
    ~ScriptedFtpPeer();

    // pasvHost: the dotted address named in the PASV reply.
    bool Start(const std::string& pasvHost, const std::string& listing);
    void Stop();
    int Port() const { return m_port; }
    std::vector<std::string> Commands() const;
    // Data connections accepted on the listener the PASV reply stood for, and from which address.
    int DataConnections() const { return m_dataConnections; }
    std::string LastDataPeer() const;

  private:
    void Run();
    void Serve(int fd);

    std::string m_pasvHost;
    std::string m_listing;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_dataConnections{0};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_commands;
    std::string m_lastDataPeer;
};

}  // namespace vktest
