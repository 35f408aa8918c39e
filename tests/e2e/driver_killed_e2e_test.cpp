// The voice driver killed in the middle of a call, with the real zorprog in a real terminal and a
// far-end phone on the driver's far-end socket: while it speaks the user's words, while it dials,
// and while the far end keys. Each time the program ends with "SONA HARDWARE FAILURE", a non-zero
// status and its terminal given back; the data file and the kept conversation are as they were,
// byte for byte; and once the driver is back the program starts again.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/pty_terminal.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;
using testing_rig::PtyTerminal;

const char* const F3 = "\033OR";
const char* const F6 = "\033[17~";
const char* const F9 = "\033[20~";
const char* const F10 = "\033[21~";

constexpr int INDEX_OFFSET = 6900;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string shown_text(const PtyTerminal& t) {
    std::string all;
    for (int row = 0; row < 25; ++row) all += t.row_text(row) + "\n";
    return all;
}

// A far-end phone as a test script plays one: commands written, the driver's lines read.
class FarPhone {
public:
    explicit FarPhone(const fs::path& socket) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FarPhone() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    void send(const std::string& command) {
        const std::string line = command + "\n";
        if (fd_ >= 0) (void)::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
    }
    // Waits up to timeout_ms for a line from the driver that starts so.
    bool heard(const std::string& prefix, int timeout_ms = 5000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
                const std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (line.rfind(prefix, 0) == 0) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || fd_ < 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char b[4096];
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) return false;
            buffer_.append(b, static_cast<size_t>(n));
        }
    }

    // Forgets what the driver said so far.
    void drain() {
        while (heard("\x01", 100)) {
        }
        buffer_.clear();
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

class DriverKilled : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.made_drive);
        // A kept conversation, as the program keeps them.
        std::string data = read_file(dat());
        ASSERT_EQ(data.size(), 8106u);
        std::string slot = "MARY";
        slot.resize(8, '\0');
        data.replace(INDEX_OFFSET + 6 + 20 * 40, 20, slot + " 70485 107pm");
        std::ofstream(dat(), std::ios::binary) << data;
        std::string line = "ME: Hello Mary.";
        line.resize(77, ' ');
        std::ofstream(home.zor_folder() / "MARY.CNV", std::ios::binary) << line << "\r\n";
    }

    fs::path dat() const { return home.zor_folder() / "ZOR.DAT"; }
    fs::path farend_socket() const { return fs::path(home.driver_socket()).parent_path() / "farend.sock"; }

    // From the title screen of a new data file: a user and the owner's information, then the
    // main menu. The drive's files are kept as they then stand.
    void start_ready(PtyTerminal& t) {
        ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
        ASSERT_TRUE(t.wait_for(24, "Press Enter"));
        t.send("\r");
        ASSERT_TRUE(t.wait_for(0, "CHANGE THE USER NAME LIST")) << shown_text(t);
        t.send(std::string(F9) + "1");
        ASSERT_TRUE(t.wait_for(0, "ADD A USER NAME")) << shown_text(t);
        t.send("Ann Lee");
        ASSERT_TRUE(t.wait_for(24, "F10=Save")) << shown_text(t);
        t.send(F10);
        ASSERT_TRUE(t.wait_for(5, "Ann Lee")) << shown_text(t);
        t.send(F3);
        ASSERT_TRUE(t.wait_for(0, "CHANGE OWNER INFORMATION")) << shown_text(t);
        t.send("12 Oak Street\r555 0101\rp");
        ASSERT_TRUE(t.wait_for(24, "F10=Save Changes")) << shown_text(t);
        t.send(F10);
        ASSERT_TRUE(t.wait_for(0, "MAIN MENU")) << shown_text(t);
    }

    // SIGKILL of the driver, the drive's files kept as they stood the moment before.
    void kill_driver() {
        data_before = read_file(dat());
        kept_before = read_file(home.zor_folder() / "MARY.CNV");
        home.stop_driver();
    }

    // Where two files first differ, for the failure message.
    static std::string first_difference(const std::string& a, const std::string& b) {
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
               std::to_string(at);
    }

    // A call from the far end answered on the INCOMING CALL screen, through the introduction to
    // the talk; the far end answers each step a moment after it was spoken, as a person does.
    void join_call(PtyTerminal& t, FarPhone& phone) {
        ASSERT_TRUE(phone.connected());
        phone.send("CALL");
        ASSERT_TRUE(phone.heard("OK"));
        ASSERT_TRUE(t.wait_for(0, "INCOMING CALL")) << shown_text(t);
        t.send("\033[21~");
        ASSERT_TRUE(t.wait_for(0, "CONVERSATION")) << shown_text(t);
        ASSERT_TRUE(wait_in_window(t, "repeat what I have said.")) << shown_text(t);
        t.pump(1500);
        phone.send("KEY *");
        ASSERT_TRUE(wait_in_window(t, "press the star button now.")) << shown_text(t);
        t.pump(1500);
        phone.send("KEY *");
        ASSERT_TRUE(wait_in_window(t, "We can start to talk now.")) << shown_text(t);
    }

    // The introduction is spoken whole before the talk begins.
    static bool wait_in_window(PtyTerminal& t, const std::string& text, int timeout_ms = 40000) {
        for (int waited = 0; waited < timeout_ms; waited += 50) {
            t.pump(50, 20);
            for (int r = 3; r < 16; ++r)
                if (t.row_text(r).find(text) != std::string::npos) return true;
        }
        return false;
    }

    // The end the driver's death must bring, and a start once it is back.
    void expect_hardware_failure_and_a_good_restart(PtyTerminal& t, const char* screen) {
        EXPECT_EQ(t.wait_exit(12000), 1);
        const std::string after = shown_text(t);
        EXPECT_NE(t.row_text(0).find("SONA HARDWARE FAILURE"), std::string::npos) << after;
        // The terminal is the user's again: the program's screen is gone from view.
        EXPECT_EQ(after.find(screen), std::string::npos) << after;
        const std::string data = read_file(dat()), kept = read_file(home.zor_folder() / "MARY.CNV");
        EXPECT_TRUE(data == data_before) << first_difference(data_before, data);
        EXPECT_TRUE(kept == kept_before) << first_difference(kept_before, kept);
        EXPECT_EQ(data.size(), 8106u);

        home.start_driver();
        PtyTerminal again;
        ASSERT_TRUE(again.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
        ASSERT_TRUE(again.wait_for(24, "Press Enter"));
        again.send("\r");
        ASSERT_TRUE(again.wait_for(0, "MAIN MENU")) << shown_text(again);
        EXPECT_NE(again.row_text(1).find("Ann Lee"), std::string::npos) << shown_text(again);
        // The kept conversation is listed.
        again.send("S");
        ASSERT_TRUE(again.wait_for(5, "MARY")) << shown_text(again);
        again.send(F3);
        ASSERT_TRUE(again.wait_for(0, "MAIN MENU")) << shown_text(again);
        again.send(F3);
        ASSERT_TRUE(again.wait_for(22, "Type y or n."));
        again.send("y");
        EXPECT_EQ(again.wait_exit(), 0);
    }

    testing_rig::TestHome home{"driver-killed"};
    std::string data_before, kept_before;
};

TEST_F(DriverKilled, WhileItSpeaks) {
    PtyTerminal t;
    ASSERT_NO_FATAL_FAILURE(start_ready(t));
    FarPhone phone(farend_socket());
    ASSERT_NO_FATAL_FAILURE(join_call(t, phone));
    t.send("Hello there, this is a long sentence that takes the line a good while to say.");
    ASSERT_TRUE(t.wait_for(19, "good while")) << shown_text(t);
    phone.drain();
    t.send(F6);
    // The first of its words on the line: the driver is speaking.
    ASSERT_TRUE(phone.heard("WORD"));
    kill_driver();
    expect_hardware_failure_and_a_good_restart(t, "CONVERSATION");
}

TEST_F(DriverKilled, WhileItDials) {
    PtyTerminal t;
    ASSERT_NO_FATAL_FAILURE(start_ready(t));
    FarPhone phone(farend_socket());
    ASSERT_TRUE(phone.connected());
    t.send("M");
    ASSERT_TRUE(t.wait_for(0, "MAKE A CALL")) << shown_text(t);
    t.send("Grandma\r5550199");
    ASSERT_TRUE(t.wait_for(24, "F10=Dial Number")) << shown_text(t);
    t.send(F10);
    ASSERT_TRUE(t.wait_for(22, "DIALING the number now.")) << shown_text(t);
    kill_driver();
    expect_hardware_failure_and_a_good_restart(t, "MAKE A CALL");
}

TEST_F(DriverKilled, WhileTheFarEndKeys) {
    PtyTerminal t;
    ASSERT_NO_FATAL_FAILURE(start_ready(t));
    FarPhone phone(farend_socket());
    ASSERT_NO_FATAL_FAILURE(join_call(t, phone));
    // "hello" keyed a letter at a time, the driver killed between two keys.
    for (const char* key : {"KEY 4", "KEY 3", "KEY 5"}) phone.send(key);
    ASSERT_TRUE(t.wait_for(16, "Other:")) << shown_text(t);
    phone.send("KEY 5");
    kill_driver();
    phone.send("KEY 6");
    expect_hardware_failure_and_a_good_restart(t, "CONVERSATION");
}

}  // namespace
