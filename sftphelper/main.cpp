// VelkorSFtp: the SFTP helper program the client starts for each SFTP connection. Its command line
// names the seven shared objects of the channel; it speaks SSH over the socket data the client relays.
#include <libssh2.h>
#include <signal.h>

#include <cstdio>

#include "sftphelper/HelperChannel.h"
#include "sftphelper/SftpHelper.h"

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    HelperChannel channel;
    if (!channel.Attach(argc, argv)) {
        std::fprintf(stderr, "VelkorSFtp: started without its channel\n");
        return 1;
    }
    if (libssh2_init(0) != 0)
        return 1;
    int code;
    {
        SftpHelper helper(channel);
        code = helper.Run();
    }
    libssh2_exit();
    return code;
}
