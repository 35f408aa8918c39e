// The program's side of the driver's socket: whoever listens there is used only when it can be
// nobody but the user's own driver, and a driver that stops answering counts as gone within the
// time limit, at the main line and at the exit alike.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/system.h"
#include "sonakern/protocol.h"
#include "support/rig.h"
#include "telephony/call_progress.h"
#include "telephony/driver.h"
#include "telephony/fatal_exit.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A socket in a folder of the test's own. It may greet a client as the daemon does and then
// never answer a request (a stopped or hung driver); it counts the bytes that reached it.
class Listener {
public:
    explicit Listener(bool greet) : greet_(greet) {
        char pattern[] = "/tmp/zor-driver-XXXXXX";
        folder = ::mkdtemp(pattern);
        path = folder + "/sonakern.sock";
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~Listener() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
        fs::remove_all(folder);
    }
    std::string folder, path;
    std::atomic<size_t> bytes_received{0};

private:
    void serve() {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[256];
        bool greeted = false;
        for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;) {
            bytes_received += static_cast<size_t>(n);
            if (greet_ && !greeted) {
                const auto welcome = sonakern::encode_welcome(sonakern::PROTOCOL_VERSION, 0);
                ::send(c, welcome.data(), welcome.size(), MSG_NOSIGNAL);
                greeted = true;
            }
        }
        ::close(c);
    }
    bool greet_;
    int fd_ = -1;
    std::thread thread_;
};

class DriverConnection : public testing_rig::Rig {};

TEST_F(DriverConnection, ASocketThatCouldBeAnotherUsersIsNeverUsed) {
    struct Case {
        const char* what;
        mode_t folder_mode;
        bool other_owner;
        const char* says;
    };
    const Case cases[] = {
        {"a folder others may enter", 0755, false, "open to others"},
        {"a folder of another owner", 0700, true, "belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver_reset();
        Listener listener(true);
        ::chmod(listener.folder.c_str(), c.folder_mode);
        if (c.other_owner) set_voice_driver_owner(::getuid() + 1);
        EXPECT_FALSE(connect_voice_driver(listener.path));
        EXPECT_FALSE(voice_driver_present());
        const std::string note = voice_driver_note(SONA_NOT_INSTALLED);
        EXPECT_NE(note.find(c.says), std::string::npos) << note;
        EXPECT_NE(note.find(listener.path), std::string::npos) << note;
        EXPECT_EQ(listener.bytes_received, 0u);
    }
    // Nobody at all: the note says how to start the driver.
    driver_reset();
    EXPECT_FALSE(connect_voice_driver("/tmp/zor-no-such-folder/sonakern.sock"));
    EXPECT_NE(voice_driver_note(SONA_NOT_INSTALLED).find("sonakern /r /o 1 3 10"), std::string::npos);
}

TEST_F(DriverConnection, APeerOfAnotherUserIsRefusedBeforeItHearsAnything) {
    Listener listener(true);
    // The folder is the user's own; only the peer's user id is another's.
    set_voice_driver_peer_check([](int, uid_t& uid) {
        uid = ::getuid() + 1;
        return true;
    });
    EXPECT_FALSE(connect_voice_driver(listener.path));
    EXPECT_NE(voice_driver_note(SONA_NOT_INSTALLED).find("runs as another user"), std::string::npos);
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(listener.bytes_received, 0u);
}

TEST_F(DriverConnection, ADriverThatStopsAnsweringIsGoneWithinTheTimeLimit) {
    struct Case {
        const char* what;
        bool at_exit;
    };
    for (const Case c : {Case{"a request of the main line", false}, Case{"the exit's own steps", true}}) {
        SCOPED_TRACE(c.what);
        telephony_reset();
        Listener listener(true);
        set_voice_request_limits(200, 200);
        ASSERT_TRUE(connect_voice_driver(listener.path));
        exit_steps.close_driver = close_driver;
        const auto start = steady_clock::now();
        try {
            if (c.at_exit) {
                fatal_exit(EXIT_CLOSE_DRIVER, "");
            } else {
                VoiceBlock b;
                voice_request(sonakern::REQ_OPEN, 0x021F, b);
            }
            ADD_FAILURE() << "the program went on";
        } catch (const platform::ProgramEnded& e) {
            EXPECT_EQ(e.status, 1);
            EXPECT_EQ(e.last_words, SONA_HARDWARE_FAILURE);
        }
        const auto took = duration_cast<milliseconds>(steady_clock::now() - start).count();
        EXPECT_GE(took, 150);
        EXPECT_LT(took, 3000);
        const std::string note = platform::exit_note();
        EXPECT_NE(note.find("stopped answering"), std::string::npos) << note;
        EXPECT_NE(note.find("make run"), std::string::npos) << note;
        telephony_reset();
    }
}

}  // namespace
