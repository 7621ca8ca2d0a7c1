// A small blocking HTTP/1.1 client that fetches one resource with GET, over plain TCP or over TLS
// with the peer's certificate and host name verified. Used by the client's daily update check and by
// the updater for its update list. One object per connection, on one thread; every failure is a
// return value. No GUI header here.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct ssl_ctx_st;
struct ssl_st;

class CHttpSocket {
  public:
    static constexpr int kRequestBufferSize = 1024;
    // The response header is bounded; one that does not end within it is refused, so no header byte
    // reaches the body reader.
    static constexpr int kResponseBufferSize = 8192;

    CHttpSocket();
    // A copy takes the built request and the address, never the socket: it starts unconnected.
    CHttpSocket(const CHttpSocket& other);
    CHttpSocket& operator=(const CHttpSocket& other);
    virtual ~CHttpSocket();

    // Speak TLS on the next Connect: the peer must present a certificate that chains to the system's
    // trust store (or to caFile when given) and names the host. Off by default.
    void UseTls(bool on, const std::string& caFile = std::string());
    bool UsesTls() const { return m_tls; }

    // Creates the IPv4 stream socket; 1 on success, 0 while connected or when the system refuses.
    int Socket();
    // Resolves host (name or dotted address, first IPv4 address) and connects, then runs the TLS
    // handshake when asked for; 1 when connected. Closes an open connection first.
    int Connect(const char* host, int port);
    // Builds the GET request header into the request buffer and returns it with its length; null
    // (length 0) when a text is missing or the header does not fit the buffer. The last argument is
    // not used.
    const char* FormatRequestHeader(const char* host, const char* object, long& length,
                                    const char* cookie = nullptr, const char* referer = nullptr,
                                    long rangeStart = 0, long rangeEnd = 0, int reserved = 0);
    // Sends text (the built request header when null; length 0 means its whole length), then reads
    // the response header. 1 when sent and a whole header arrived.
    int SendRequest(const char* text = nullptr, long length = 0);
    // Reads the response header once (later calls return the stored one), one byte per receive so
    // that no body byte is taken with it. length is -1 until a header was read.
    const char* GetResponseHeader(int& length);
    // Whether the header read ended with its empty line (not cut by the bound or the peer).
    bool HeaderComplete() const { return m_headerComplete; }
    // Copies the next header line (with its line feed, no terminator, at most size bytes) and returns
    // its length; -1 at the end of the header, which starts the walk again from the first line.
    int GetResponseLine(char* destination, int size);
    // The status code of the status line; -1 without a header or when the line carries none.
    int GetServerState() const;
    // The value of the first header field of that name (matched whole and without regard to case,
    // at the start of a line), blanks around it removed; its length, or -1 when there is none.
    int GetField(const std::string& name, std::string& value, int reserved = 0) const;
    // Receives at most size body bytes; 0 when not connected. A receive that finds the end or fails
    // closes the socket. Returns bytes, 0 (end) or -1 (error or time-out).
    long Receive(char* buffer, long size);
    // kind 0: receive time-out, else send (and connect) time-out, in milliseconds. 1 on success.
    int SetTimeout(int milliseconds, int kind = 0);
    // Copies the built request header (no terminator, at most size bytes); the number copied.
    int GetRequestHeader(char* destination, int size) const;
    // Closes an open socket; 1 when nothing is held afterwards.
    int CloseSocket();

    bool IsConnected() const { return m_connected != 0; }
    const char* DottedAddress() const { return m_address; }
    // What the last failure was, in words, for the caller's log or message.
    const std::string& LastError() const { return m_error; }

  private:
    void CopyFrom(const CHttpSocket& other);
    void DropTls();
    bool Handshake(const char* host);
    long RawReceive(char* buffer, long size);
    bool RawSend(const char* data, long size);

    char m_requestHeader[kRequestBufferSize];
    char m_responseHeader[kResponseBufferSize];
    int m_port = 80;
    char m_address[256];
    int m_connected = 0;
    int m_socket = -1;
    int m_readPosition = 0;
    int m_headerRead = 0;
    int m_headerLength = -1;
    bool m_headerComplete = false;
    long m_requestLength = 0;
    bool m_tls = false;
    std::string m_caFile;
    ssl_ctx_st* m_ctx = nullptr;
    ssl_st* m_ssl = nullptr;
    std::string m_error;
};

// The parts of an http or https address. False when the text is not one (other schemes, no host,
// a bad port).
struct HttpUrl {
    bool https = false;
    std::string host;
    int port = 80;
    std::string object = "/";  // path and query, starting with "/"
};
bool ParseHttpUrl(const std::string& url, HttpUrl& out);

// Fetches url with GET into file (created or emptied), following nothing. Refuses a status other
// than 200, a body without a length, a length above cap and a body short of its length; on any
// failure the file is removed. TLS when the address is https; caFile as for UseTls.
struct HttpFetchResult {
    enum class Stage { Address, Connect, Send, Response, Body };
    bool ok = false;
    Stage stage = Stage::Address;  // how far it got: where it failed when not ok
    int status = -1;
    std::uint64_t length = 0;
    std::string error;  // in words, when not ok
};
// A set cancel flag ends the body's reading like a failed receive.
HttpFetchResult FetchHttpToFile(const std::string& url, const std::string& file, std::uint64_t cap,
                                const std::string& caFile = std::string(), int timeoutMs = 4000,
                                const std::atomic<bool>* cancel = nullptr);
