// A small scripted TCP peer on 127.0.0.1 for behaviour a real server will not show on demand
// (silence, odd multi-line replies, refused commands). One connection at a time, served on its own
// thread: it sends the greeting chunks, then answers each received line with what the handler returns
// (nothing keeps it silent, "close" closes the connection). Optionally speaks TLS from the first byte,
// or starts it after its reply to a given command (AUTH).
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vktest {

class ScriptedPeer {
  public:
    using Handler = std::function<std::string(const std::string& line)>;
    ScriptedPeer() = default;
    ~ScriptedPeer();
    // Greeting chunks are sent one by one, each in a segment of its own (TCP_NODELAY) that the client
    // has acknowledged before the next goes, so a reply can arrive split.
    bool Start(std::vector<std::string> greeting, Handler handler, bool implicitTls = false);
    void Stop();
    // Before Start: after the reply to a line starting with word, the peer runs a TLS handshake.
    void StartTlsAfter(const std::string& word) { m_startTlsWord = word; }
    // Before Start: between greeting chunks the peer also waits until taken() says the client has
    // read the chunk (at most 5 s), so that no two chunks reach one read of the client.
    void SetChunkTaken(std::function<bool()> taken) { m_chunkTaken = std::move(taken); }
    int Port() const { return m_port; }
    // Raw lines received (without CR LF), in order.
    std::vector<std::string> Lines();
    // The lines that came over TLS, in order.
    std::vector<std::string> TlsLines();
    // Waits until at least count lines came in, at most ms.
    bool WaitForLines(size_t count, int ms);
    // Sends bytes on the current connection from outside the handler.
    void Send(const std::string& bytes);

  private:
    void Serve();
    int Write(const std::string& bytes);
    bool AcceptTls(int fd);
    int m_listen = -1;
    int m_port = 0;
    int m_conn = -1;
    void* m_ssl = nullptr;
    void* m_ctx = nullptr;
    bool m_tls = false;
    std::string m_startTlsWord;
    std::function<bool()> m_chunkTaken;
    std::vector<std::string> m_greeting;
    Handler m_handler;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_tlsLines;
};

}  // namespace vktest
