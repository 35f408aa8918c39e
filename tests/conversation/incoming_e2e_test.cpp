// Incoming calls with the real programs: zorprog in a real (pseudo-)terminal, its own sonakern,
// and a far-end phone on sonakern's far-end socket that calls in, listens to what the line plays,
// keys and hangs up. Once with auto answer on, and once answered by hand over a form with text.
#include <algorithm>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/menu_steps.h"
#include "support/pty_terminal.h"
#include "support/test_home.h"

namespace {

using testing_rig::PtyTerminal;

constexpr const char* F3 = "\033OR";
constexpr const char* F9 = "\033[20~";
constexpr const char* F10 = "\033[21~";
constexpr const char* ALT_F10 = "\033[21;3~";
constexpr int ANSI_BRIGHT_WHITE = 15;

// A telephone on the far-end socket, driven by its line protocol.
class FarEndPhone {
public:
    bool connect(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        for (int i = 0; i < 200; ++i) {
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return wait_for("HELLO");
            usleep(10000);
        }
        return false;
    }
    ~FarEndPhone() {
        if (fd_ >= 0) ::close(fd_);
    }
    void send(const std::string& line) {
        const std::string l = line + "\n";
        (void)!::send(fd_, l.data(), l.size(), MSG_NOSIGNAL);
    }
    // Reads lines until one starts with the prefix, for up to timeout_ms.
    bool wait_for(const std::string& prefix, int timeout_ms = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            for (; seen_ < lines_.size(); ++seen_)
                if (lines_[seen_].rfind(prefix, 0) == 0) {
                    ++seen_;
                    return true;
                }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            char b[4096];
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) return false;
            buffer_.append(b, static_cast<size_t>(n));
            for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos; buffer_.erase(0, nl + 1))
                lines_.push_back(buffer_.substr(0, nl));
        }
    }
    // The words the line played, in order, as one text.
    std::string words() const {
        std::string out;
        for (const auto& l : lines_)
            if (l.rfind("WORD ", 0) == 0) {
                const size_t text = l.find(' ', 5);
                if (text != std::string::npos) out += l.substr(text + 1) + " ";
            }
        return out;
    }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    int fd_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
    size_t seen_ = 0;
};

class IncomingInARealTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.made_drive);
        ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
        // A new data file: the first user becomes the User Now; the owner is left for later.
        ASSERT_TRUE(testing_rig::add_the_first_user(t)) << t.row_text(0);
        t.send(F3);
        ASSERT_TRUE(t.wait_for(0, "MAIN MENU")) << t.row_text(0);
        ASSERT_TRUE(phone.connect((home.home / "run" / "driver" / "farend.sock").string()));
    }
    void TearDown() override {
        if (HasFailure()) {
            std::string screen;
            for (int r = 0; r < 25; ++r) screen += t.row_text(r) + "\n";
            std::cerr << "zorprog's screen:\n" << screen << "the phone heard:\n";
            for (const auto& l : phone.lines()) std::cerr << "  " << l << "\n";
        }
    }
    std::string file(const std::string& name) const {
        std::ifstream in(home.zor_folder() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testing_rig::TestHome home{"incoming-e2e"};
    PtyTerminal t;
    FarEndPhone phone;
};

TEST_F(IncomingInARealTerminal, AutoAnswerTakesAMessageWithTheNumberTheCallerKeys) {
    // Auto answer on from the main menu: A, the message typed, F10.
    t.send("a");
    ASSERT_TRUE(t.wait_for(0, "TURN AUTO ANSWER ON")) << t.row_text(0);
    t.send("Ann is not at home.");
    ASSERT_TRUE(t.wait_for(24, "F10=Use New Msg"));
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU")) << t.row_text(0);
    ASSERT_TRUE(t.wait_for(1, "Auto Answer: ON")) << t.row_text(1);

    // The phone calls with its number and name; the screen comes up at the first ring and names
    // the caller, the program answers at the second.
    phone.send("CALL 555-1234 Ann Lee");
    ASSERT_TRUE(t.wait_for(0, "INCOMING CALL", 5000)) << t.row_text(0);
    EXPECT_TRUE(t.wait_for(18, "Answer as User Number: [1]"));
    EXPECT_TRUE(t.wait_for(5, "Call from Ann Lee (555-1234)")) << t.row_text(5);
    const auto rang = std::chrono::steady_clock::now();
    ASSERT_TRUE(phone.wait_for("CONNECTED", 10000));
    EXPECT_GE(std::chrono::steady_clock::now() - rang, std::chrono::seconds(4));
    ASSERT_TRUE(t.wait_for(0, "AUTO ANSWER CALL", 5000)) << t.row_text(0);

    // The message, the request for a number and the tone; then the caller keys a number.
    ASSERT_TRUE(phone.wait_for("TONE 1200 1200", 20000));
    const std::string heard = phone.words();
    EXPECT_NE(heard.find("Ann is not at home."), std::string::npos) << heard;
    EXPECT_NE(heard.find("leave your phone number"), std::string::npos) << heard;
    EXPECT_LT(heard.find("Ann is not"), heard.find("leave your phone number")) << heard;
    // Every word of the request was heard before the tone; then the 1-second wait.
    const auto& lines = phone.lines();
    const auto tone = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.rfind("TONE ", 0) == 0; });
    const auto end = std::find(lines.begin(), lines.end(), "SPEECH END");
    EXPECT_LT(end - lines.begin(), tone - lines.begin());
    EXPECT_NE(heard.find("just as though you were calling your own number."), std::string::npos)
        << heard;
    usleep(1200 * 1000);
    phone.send("KEY 5551234");
    usleep(1500 * 1000);
    phone.send("HANGUP");

    // Back on the main menu: one unread message, its count blinking.
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 20000)) << t.row_text(0);
    ASSERT_TRUE(t.wait_for(1, "[1]")) << t.row_text(1);
    const int bracket = static_cast<int>(t.row_text(1).find("[1]"));
    EXPECT_EQ(bracket, 77);
    bool shown = false, hidden = false;
    for (int i = 0; i < 30 && !(shown && hidden); ++i) {
        t.pump(100, 100);
        if (t.cell(1, 78).ch == U'1') {
            shown = true;
            EXPECT_EQ(t.cell(1, 78).fg, ANSI_BRIGHT_WHITE);
        } else {
            hidden = true;
        }
    }
    EXPECT_TRUE(shown && hidden) << "the count does not blink";
    EXPECT_NE(t.row_text(1).find("Auto Answer: ON"), std::string::npos) << t.row_text(1);

    // The message file holds what the caller keyed.
    const std::string kept = file("AUTO__00.ANS");
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.size() % 79, 0u);
    // It begins with the caller, as the program's own line, even before its greeting.
    EXPECT_EQ(kept.find("ZOR: Call from Ann Lee (555-1234).  "), 0u) << kept;
    EXPECT_EQ(kept.find("ZOR: Hello."), 79u) << kept;
    std::string digits;
    for (char c : kept) if (c >= '0' && c <= '9') digits += c;
    EXPECT_NE(digits.find("5551234"), std::string::npos) << kept;
    EXPECT_FALSE(std::filesystem::exists(home.zor_folder() / "!LAST.CNV"));
}

TEST_F(IncomingInARealTerminal, AnsweredByHandOverTheDirectoryFormWhichComesBackWithItsText) {
    t.send("c");
    ASSERT_TRUE(t.wait_for(0, "CHANGE LISTS")) << t.row_text(0);
    t.send("t");
    ASSERT_TRUE(t.wait_for(0, "CHANGE THE TELEPHONE DIRECTORY")) << t.row_text(0);
    t.send(F9);
    t.send("BOB\r");
    ASSERT_TRUE(t.wait_for(0, "ADD A DIRECTORY ENTRY")) << t.row_text(0);
    t.send("Robert Smith");
    ASSERT_TRUE(t.wait_for(24, "F10=Save"));
    t.pump(300);
    std::vector<std::string> before;
    for (int r = 0; r < 25; ++r) before.push_back(t.row_text(r));
    const int row = t.cursor_row(), column = t.cursor_column();

    phone.send("CALL");
    ASSERT_TRUE(t.wait_for(0, "INCOMING CALL", 5000)) << t.row_text(0);
    EXPECT_TRUE(t.wait_for(24, "F10=Answer Phone"));
    t.send(F10);
    ASSERT_TRUE(phone.wait_for("CONNECTED", 10000));
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 5000)) << t.row_text(0);
    // The call is held: the introduction plays on the line, and the user hangs up.
    ASSERT_TRUE(phone.wait_for("WORD", 10000));
    EXPECT_TRUE(phone.wait_for("SPEECH", 20000));
    t.send(ALT_F10);
    ASSERT_TRUE(phone.wait_for("HANGUP", 20000));
    phone.send("HANGUP");

    // The form comes back as it was, with its text, and saving it keeps that text.
    ASSERT_TRUE(t.wait_for(0, "ADD A DIRECTORY ENTRY", 20000)) << t.row_text(0);
    t.pump(500);
    for (int r = 0; r < 25; ++r) {
        if (r == 22) continue;  // the message line
        EXPECT_EQ(t.row_text(r), before[r]) << "row " << r;
    }
    EXPECT_EQ(t.cursor_row(), row);
    EXPECT_EQ(t.cursor_column(), column);
    t.send("\r5550188");
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "CHANGE THE TELEPHONE DIRECTORY")) << t.row_text(0);
    bool listed = false;
    for (int r = 3; r < 21; ++r) listed |= t.row_text(r).find("Robert Smith") != std::string::npos;
    EXPECT_TRUE(listed);
}

}  // namespace
