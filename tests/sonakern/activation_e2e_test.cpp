// The driver started by a service manager on the first connection to its socket: the real
// sonakern gets the listening socket as descriptor 3 with LISTEN_PID and LISTEN_FDS, as the user
// unit's socket hands it over, greets the program on it, and leaves the socket in place when it
// ends, since the socket is the manager's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "sonakern/client.h"

namespace {

namespace fs = std::filesystem;

int listening_socket(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 8) != 0)
        return -1;
    return fd;
}

TEST(SocketActivation, TheDriverServesTheSocketItWasHanded) {
    std::string folder = (fs::temp_directory_path() / "sonakern-activation-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string socket = folder + "/sonakern.sock";
    const int listener = listening_socket(socket);
    ASSERT_GE(listener, 0);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(listener, 3);
        if (listener != 3) ::close(listener);
        ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
        ::setenv("LISTEN_FDS", "1", 1);
        const std::string program = std::string(ZOR_BINARY_DIR) + "/bin/sonakern";
        ::execl(program.c_str(), program.c_str(), "/r", "/o", "1", "3", "10", "--foreground",
                "--engine", "tone", "--no-demo", "--socket", socket.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(listener);

    auto client = sonakern::Client::connect(socket);
    EXPECT_NE(client, nullptr) << "the driver did not answer on the handed socket";
    if (client) client->close();
    EXPECT_TRUE(fs::exists(folder + "/farend.sock")) << "the far-end socket is the driver's own";

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(fs::exists(socket)) << "the manager's socket was removed";
    EXPECT_FALSE(fs::exists(folder + "/farend.sock"));
    fs::remove_all(folder);
}

}  // namespace
