// The real programs end to end: zorprog in a real (pseudo-)terminal, the sonakern daemon, and a
// far-end phone on the daemon's far-end socket (a scripted one, and zorphone in a terminal of its
// own). The phone rings, F10 on the incoming-call screen answers it, the phone hears the introduction word
// by word and answers with its keys, keys a sentence that appears under "Other: ", hears what
// the user types, and the saved conversation holds both sides.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/pty_terminal.h"
#include "support/test_home.h"

namespace {

using testing_rig::PtyTerminal;

constexpr const char* F3 = "\033OR";
constexpr const char* F6 = "\033[17~";
constexpr const char* F9 = "\033[20~";
constexpr const char* F10 = "\033[21~";
constexpr const char* ALT_F10 = "\033[21;3~";

// A telephone on the far-end socket that answers by script.
class ScriptedPhone {
public:
    bool connect(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~ScriptedPhone() {
        if (fd_ >= 0) ::close(fd_);
    }
    void send(const std::string& line) {
        const std::string l = line + "\n";
        ssize_t w = ::send(fd_, l.data(), l.size(), MSG_NOSIGNAL);
        (void)w;
    }
    // Reads lines until one starts with `prefix` (or, for words, until the words heard since the
    // last wait end with `words` and the voice has stopped). False after timeout_ms.
    bool wait_line(const std::string& prefix, int timeout_ms) {
        return wait([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout_ms);
    }
    bool wait_words(const std::string& words, int timeout_ms) {
        since.clear();
        bool matched = false;
        return wait(
            [&](const std::string& l) {
                if (l.rfind("WORD ", 0) == 0) {
                    const size_t at = l.find(' ', 5);
                    if (at != std::string::npos && at + 1 < l.size()) since += " " + l.substr(at + 1);
                    matched |= since.find(words) != std::string::npos;
                }
                return matched && l.rfind("SPEECH ", 0) == 0;
            },
            timeout_ms);
    }
    std::string heard() const {
        std::string all;
        for (const auto& l : lines)
            if (l.rfind("WORD ", 0) == 0) {
                const size_t at = l.find(' ', 5);
                if (at != std::string::npos && at + 1 < l.size()) all += " " + l.substr(at + 1);
            }
        return all;
    }
    std::vector<std::string> lines;
    std::string since;

private:
    template <typename F>
    bool wait(F done, int timeout_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            while (read_ < lines.size())
                if (done(lines[read_++])) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            char b[4096];
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) return false;
            buf_.append(b, static_cast<size_t>(n));
            for (size_t nl; (nl = buf_.find('\n')) != std::string::npos; buf_.erase(0, nl + 1))
                lines.push_back(buf_.substr(0, nl));
        }
    }
    int fd_ = -1;
    std::string buf_;
    size_t read_ = 0;
};

std::string farend_socket(const testing_rig::TestHome& home) {
    return (std::filesystem::path(home.driver_socket()).parent_path() / "farend.sock").string();
}

// From the title to the main menu of a new data file, with a user and the owner typed in.
bool reach_menu_with_a_user(PtyTerminal& t) {
    if (!t.wait_for(24, "Press Enter")) return false;
    t.send("\r");
    if (!t.wait_for(0, "CHANGE THE USER NAME LIST")) return false;
    t.send(F9);
    t.send("1");
    if (!t.wait_for(0, "ADD A USER NAME/IMPAIRMENTS")) return false;
    t.send("Ann Lee");
    if (!t.wait_for(24, "F10=Save")) return false;
    t.send(F10);
    if (!t.wait_for(5, "User Now")) return false;
    t.send(F3);
    if (!t.wait_for(0, "CHANGE OWNER INFORMATION")) return false;
    t.send("12 Oak Street\r555 0101\rt");
    if (!t.wait_for(24, "F10=Save Changes")) return false;
    t.send(F10);
    return t.wait_for(0, "MAIN MENU") && t.wait_for(1, "User Now: Ann Lee");
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool screen_has(PtyTerminal& t, int first_row, int last_row, const std::string& text, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        for (int r = first_row; r <= last_row; ++r)
            if (t.row_text(r).find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        t.pump(100);
    }
}

constexpr int SPEECH_MS = 120000;

TEST(ConversationEndToEnd, APhoneRingsF10AnswersTheIntroductionIsHeardBothSidesAreSaved) {
    testing_rig::TestHome home("conversation-e2e");
    ASSERT_TRUE(home.made_drive);
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(reach_menu_with_a_user(t)) << t.row_text(0) << t.row_text(22);
    ScriptedPhone phone;
    ASSERT_TRUE(phone.connect(farend_socket(home)));
    ASSERT_TRUE(phone.wait_line("HELLO", 5000));
    phone.send("CALL");
    ASSERT_TRUE(phone.wait_line("OK", 5000));
    // The ring brings up the incoming-call screen, where F10 answers by hand.
    ASSERT_TRUE(t.wait_for(0, "INCOMING CALL", 10000)) << t.row_text(0);
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 10000)) << t.row_text(0);
    ASSERT_TRUE(phone.wait_line("CONNECTED", 10000));
    // Script 1, then the instructions, then the closing words, every word of them.
    ASSERT_TRUE(phone.wait_words("I will repeat what I have said.", SPEECH_MS)) << phone.heard();
    phone.send("KEY *");
    ASSERT_TRUE(phone.wait_words("I will repeat what I have said.", SPEECH_MS)) << phone.heard();
    phone.send("KEY *");
    ASSERT_TRUE(phone.wait_words("We can start to talk now.", SPEECH_MS)) << phone.heard();
    const std::string heard = phone.heard();
    for (const char* sentence :
         {" This is Ann Lee.", " Talking to me is easy.", " Use the star button to put spaces",
          " Press the star button two times at the end of a sentence, or a question.",
          " If you need help at any time, tell me."})
        EXPECT_NE(heard.find(sentence), std::string::npos) << sentence << "\n" << heard;
    // The phone keys a sentence: it appears as words under "Other: ".
    usleep(500000);
    phone.send("KEY 43556*469*273*968**");
    ASSERT_TRUE(screen_has(t, 16, 17, "Hello how (are, ape) you.", 10000)) << t.row_text(16);
    // The user answers; F6 speaks it and the phone hears its words.
    t.send("I am fine thanks");
    ASSERT_TRUE(t.wait_for(19, "I am fine thanks"));
    t.send(F6);
    ASSERT_TRUE(phone.wait_words("thanks", SPEECH_MS)) << phone.heard();
    ASSERT_TRUE(screen_has(t, 3, 14, "ME: I am fine thanks", 10000));
    t.send(ALT_F10);
    ASSERT_TRUE(phone.wait_line("HANGUP", 10000));
    ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 10000)) << t.row_text(22);
    t.send("y");
    ASSERT_TRUE(t.wait_for(20, "Filename:"));
    t.send("Chat1");
    ASSERT_TRUE(t.wait_for(24, "F10=Save"));
    t.send(F10);
    ASSERT_TRUE(t.wait_for(22, "The Conversation has been Saved.", 10000)) << t.row_text(22);
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 10000));
    const std::string file = file_text(home.zor_folder() / "CHAT1.CNV");
    EXPECT_EQ(file.size() % 79, 0u);
    EXPECT_NE(file.find("ZOR: Hello."), std::string::npos) << file;
    EXPECT_NE(file.find("ZOR: This is Ann Lee."), std::string::npos) << file;
    EXPECT_NE(file.find("OTHER: Hello how (are, ape) you."), std::string::npos) << file;
    EXPECT_NE(file.find("ME: I am fine thanks"), std::string::npos) << file;
    EXPECT_FALSE(std::filesystem::exists(home.zor_folder() / "!LAST.CNV"));
    t.send(F3);
    ASSERT_TRUE(t.wait_for(22, "Type y or n."));
    t.send("y");
    EXPECT_EQ(t.wait_exit(), 0);
}

TEST(ConversationEndToEnd, ZorphonesSpellingModeByHand) {
    testing_rig::TestHome home("zorphone-e2e");
    ASSERT_TRUE(home.made_drive);
    PtyTerminal t;
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
    ASSERT_TRUE(reach_menu_with_a_user(t)) << t.row_text(0);
    PtyTerminal phone;
    ASSERT_TRUE(phone.start(std::string(ZOR_BINARY_DIR) + "/bin/zorphone", home.env()));
    ASSERT_TRUE(phone.wait_for(1, "Line: on hook", 5000)) << phone.row_text(1);
    phone.send("c");
    ASSERT_TRUE(phone.wait_for(1, "Line: calling", 5000)) << phone.row_text(1);
    // The ring brings up the incoming-call screen, where F10 answers by hand.
    ASSERT_TRUE(t.wait_for(0, "INCOMING CALL", 10000)) << t.row_text(0);
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 10000)) << t.row_text(0);
    ASSERT_TRUE(phone.wait_for(1, "Line: connected", 10000)) << phone.row_text(1);
    // Once the first words have been said, the person skips the rest with 0 and #, then spells a
    // sentence on the computer's keyboard.
    ASSERT_TRUE(screen_has(phone, 3, 20, "I will repeat what I have said.", SPEECH_MS));
    phone.pump(1500);
    phone.send("0#");
    ASSERT_TRUE(screen_has(t, 3, 14, "OK. We can start to talk now.", SPEECH_MS));
    phone.pump(1500);
    phone.send("s");
    ASSERT_TRUE(phone.wait_for(23, "Spell (Enter keys it", 5000)) << phone.row_text(23);
    phone.send("hello.\r");
    ASSERT_TRUE(screen_has(t, 16, 17, "Hello.", 20000)) << t.row_text(16);
    t.send(ALT_F10);
    ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 10000)) << t.row_text(22);
    t.send("n");
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 10000));
    ASSERT_TRUE(phone.wait_for(1, "Line: ", 5000));
    phone.send("q");
    EXPECT_EQ(phone.wait_exit(), 0);
    t.send(F3);
    ASSERT_TRUE(t.wait_for(22, "Type y or n."));
    t.send("y");
    EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace
