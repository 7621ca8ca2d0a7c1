// A listening socket on 127.0.0.1 whose queue is full: one connection waits in it, never accepted,
// so the SYN of any further one is dropped and its connect would wait for the system's time-out.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vktest {

class StuckListener {
  public:
    StuckListener() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 0) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(m_filler, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~StuckListener() {
        if (m_filler >= 0)
            ::close(m_filler);
        if (m_listen >= 0)
            ::close(m_listen);
    }
    StuckListener(const StuckListener&) = delete;
    StuckListener& operator=(const StuckListener&) = delete;
    int Port() const { return m_port; }  // 0 when it could not be set up

  private:
    int m_listen = -1, m_filler = -1, m_port = 0;
};

}  // namespace vktest
