// kbserver: the knowledge-base test server.
//   kbserver [--data FILE] [--user-port N] [--library-port N] [--control-port N]
//   kbserver --self-test
// Ports default to 0 (any free port on 127.0.0.1). When listening it prints one line
//   kbserver ready user=<port> library=<port> control=<port>
// and serves until QUIT arrives on the control port.
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Des.h"
#include "Server.h"

int main(int argc, char** argv) {
    // A test that crashes cannot stop its server; the server then ends with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    kbs::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--self-test") {
            return kbs::SelfTest();
        }
        if (next == nullptr) {
            std::fprintf(stderr, "kbserver: %s needs a value\n", a.c_str());
            return 2;
        }
        if (a == "--data") {
            options.dataPath = next;
        } else if (a == "--user-port") {
            options.userPort = std::atoi(next);
        } else if (a == "--library-port") {
            options.libraryPort = std::atoi(next);
        } else if (a == "--control-port") {
            options.controlPort = std::atoi(next);
        } else {
            std::fprintf(stderr, "kbserver: unknown option %s\n", a.c_str());
            return 2;
        }
        ++i;
    }
    kbs::Server server;
    std::string error;
    if (!server.Start(options, error)) {
        std::fprintf(stderr, "kbserver: %s\n", error.c_str());
        return 1;
    }
    std::printf("kbserver ready user=%d library=%d control=%d\n", server.Port(0), server.Port(1),
                server.Port(2));
    std::fflush(stdout);
    return server.Run();
}
