// A scripted stand-in for the SFTP helper program: it speaks the channel from raw blocks and events
// so that the tests can send what a sound helper never would. VK_FAKE_HELPER names the script,
// VK_FAKE_HELPER_OUT a file for what it observed.
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/IpcObjects.h"
#include "transfer/engine/SFtpProtocol.h"

using namespace sftp;

namespace {

SharedBlock toEngine, fromEngine;
ManualEvent toEngineReady, toEngineFree, fromEngineReady, helperReady;
int engineAlive = -1;

void Note(const std::string& text) {
    if (const char* out = std::getenv("VK_FAKE_HELPER_OUT"))
        std::ofstream(out, std::ios::app) << text << "\n";
}

// The engine's next message id (its payload in payload); 0 when the engine is gone.
std::uint32_t Take(std::vector<unsigned char>& payload, bool acknowledge = true) {
    if (WaitForAny({fromEngineReady.Fd(), engineAlive}, 10000) != 0)
        return 0;
    const std::uint32_t id = ReadU32(fromEngine.Data());
    const int length = ReadI32(fromEngine.Data() + 4);
    payload.assign(fromEngine.Data() + kHeaderSize,
                   fromEngine.Data() + kHeaderSize + (length > 0 ? length : 0));
    fromEngineReady.Reset();
    if (acknowledge)
        helperReady.Set();
    return id;
}

// Writes a message with any header the script wants.
bool Put(std::uint32_t id, std::int32_t length, const void* payload, int bytes) {
    if (WaitForAny({toEngineFree.Fd(), engineAlive}, kWaitMs) != 0)
        return false;
    toEngineFree.Reset();
    WriteU32(toEngine.Data(), id);
    WriteI32(toEngine.Data() + 4, length);
    if (bytes > 0)
        std::memcpy(toEngine.Data() + kHeaderSize, payload, static_cast<size_t>(bytes));
    return toEngineReady.Set();
}

bool PutText(std::uint32_t id, const std::string& text) {
    return Put(id, static_cast<int>(text.size() + 1), text.c_str(), static_cast<int>(text.size() + 1));
}

// Every message of the engine is taken at once by a thread of its own (socket notices come at any
// time); the script waits for the ones it answers.
struct Inbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::pair<std::uint32_t, std::vector<unsigned char>>> messages;
    bool gone = false;
} inbox;

void TakeAll() {
    for (;;) {
        std::vector<unsigned char> p;
        const std::uint32_t id = Take(p);
        std::lock_guard<std::mutex> lock(inbox.mutex);
        if (id == 0) {
            inbox.gone = true;
            inbox.cv.notify_all();
            return;
        }
        inbox.messages.emplace_back(id, std::move(p));
        inbox.cv.notify_all();
    }
}

// The next message with one of the ids wanted; 0 when the engine is gone.
std::uint32_t Next(std::initializer_list<std::uint32_t> wanted, std::vector<unsigned char>& payload) {
    std::unique_lock<std::mutex> lock(inbox.mutex);
    for (;;) {
        for (auto it = inbox.messages.begin(); it != inbox.messages.end(); ++it) {
            for (std::uint32_t w : wanted) {
                if (it->first == w) {
                    payload = it->second;
                    inbox.messages.erase(it);
                    return w;
                }
            }
        }
        if (inbox.gone || inbox.cv.wait_for(lock, std::chrono::seconds(15)) == std::cv_status::timeout)
            return 0;
    }
}

bool UntilConnect() {
    std::vector<unsigned char> p;
    return Next({SFTP_CMD_CONNECT}, p) != 0;
}

void WaitForEngineEnd() {
    WaitForAny({engineAlive}, 15000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8)
        return 1;
    int fd[7];
    for (int i = 0; i < 7; ++i) fd[i] = std::atoi(argv[1 + i]);
    engineAlive = fd[kEngineAlive];
    if (!toEngine.Attach(fd[0], kBlockSize) || !toEngineReady.Attach(fd[1]) || !toEngineFree.Attach(fd[2]) ||
        !fromEngine.Attach(fd[3], kBlockSize) || !fromEngineReady.Attach(fd[4]) || !helperReady.Attach(fd[5]))
        return 1;
    const std::string script = std::getenv("VK_FAKE_HELPER") ? std::getenv("VK_FAKE_HELPER") : "";
    if (script == "exit")
        return 0;
    if (script == "noready") {
        sleep(8);
        return 0;
    }
    helperReady.Set();
    std::vector<unsigned char> p;
    if (script == "noack") {
        Take(p, false);  // taken, never acknowledged
        WaitForEngineEnd();
        return 0;
    }
    std::thread(TakeAll).detach();
    if (!UntilConnect())
        return 0;
    static unsigned char junk[kMaxPayload];
    std::memset(junk, 'x', sizeof junk);
    if (script.rfind("length:", 0) == 0) {
        Put(SFTP_HELPER_STATUS, std::atoi(script.c_str() + 7), junk, kMaxPayload);
    } else if (script == "id0") {
        Put(0, 0, nullptr, 0);
    } else if (script == "full") {
        // A trace of the largest size, an id from a newer helper, then the logon.
        junk[kMaxPayload - 1] = 0;
        Put(SFTP_HELPER_TRACE, kMaxPayload, junk, kMaxPayload);
        Put(23, 0, nullptr, 0);
        Put(SFTP_HELPER_CONNECTED, 0, nullptr, 0);
        // A text without its NUL in the field ends only the operation.
        if (Next({SFTP_CMD_PWD}, p))
            Put(SFTP_HELPER_TEXT, 4, "/abc", 4);
    } else if (script == "fatal") {
        PutText(SFTP_HELPER_FATAL, "fatal from the helper");
        // Nothing after the last words is read or acknowledged.
        Note(WaitForAny({toEngineFree.Fd()}, 400) == 0 ? "acknowledged" : "not acknowledged");
    } else if (script == "cleared") {
        // The password must not stay in the block once the helper has taken it.
        usleep(200000);
        bool zero = true;
        for (int i = 0; i < kMaxPayload; ++i) zero = zero && fromEngine.Data()[kHeaderSize + i] == 0;
        Note(zero ? "cleared" : "not cleared");
        Put(SFTP_HELPER_CONNECTED, 0, nullptr, 0);
    } else if (script == "question") {
        PutText(SFTP_HELPER_NEW_HOSTKEY, "ssh-ed25519 SHA256:test");
    } else if (script == "transfer") {
        Put(SFTP_HELPER_CONNECTED, 0, nullptr, 0);
        for (;;) {
            const std::uint32_t id = Next({SFTP_CMD_CD, SFTP_CMD_LIST, SFTP_CMD_GET}, p);
            if (id == 0)
                return 0;
            if (id == SFTP_CMD_CD) {
                PutText(SFTP_HELPER_TEXT, "/r");
            } else if (id == SFTP_CMD_LIST) {
                Put(SFTP_HELPER_TEXT_OR_EMPTY, 0, nullptr, 0);
            } else if (id == SFTP_CMD_GET) {
                const std::string remote(reinterpret_cast<const char*>(p.data()));
                const std::string local(reinterpret_cast<const char*>(p.data()) + remote.size() + 1);
                Note("GET " + remote + " " + local);
                unsigned char hundred[4];
                WriteU32(hundred, 100);
                Put(SFTP_HELPER_PROGRESS, 4, hundred, 4);
                Put(SFTP_HELPER_PROGRESS, 4, hundred, 4);
                usleep(60000);
                Put(SFTP_HELPER_PROGRESS, 4, hundred, 4);
                Put(SFTP_HELPER_DONE, 0, nullptr, 0);
            }
        }
    } else if (script == "idlereads") {
        // A server that says nothing: from the first command of the listing on, the helper keeps
        // asking for data and gets none.
        Put(SFTP_HELPER_CONNECTED, 0, nullptr, 0);
        if (Next({SFTP_CMD_PWD, SFTP_CMD_CD, SFTP_CMD_LIST}, p)) {
            unsigned char count[4];
            WriteI32(count, 20);
            for (int i = 0; Put(SFTP_HELPER_READ_REQUEST, 4, count, 4) && Next({SFTP_CMD_READ_RESULT}, p);
                 ++i) {
                if (i == 0)
                    Note("reading");
                usleep(50000);
            }
        }
    } else if (script == "read:0" || script == "read:20477") {
        unsigned char count[4];
        WriteI32(count, std::atoi(script.c_str() + 5));
        Put(SFTP_HELPER_READ_REQUEST, 4, count, 4);
        if (Next({SFTP_CMD_READ_RESULT}, p))
            Note("read result " + std::to_string(p.size()) + " " + std::to_string(ReadI32(p.data())));
        Put(SFTP_HELPER_CONNECTED, 0, nullptr, 0);
    }
    WaitForEngineEnd();
    _exit(0);  // the taking thread may still wait
}
