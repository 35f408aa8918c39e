// End to end with the real programs: zorprog in a real (pseudo-)terminal, its own sonakern, and a
// far-end phone on the driver's far-end socket that rings, answers, keys and reports every word
// it heard. An emergency call is made as a person makes it; a prepared message is spoken with F5
// in a conversation; a word added in the word list editor is found from the far end's keys.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/menu_steps.h"
#include "support/pty_terminal.h"
#include "support/test_home.h"

namespace {

using testing_rig::PtyTerminal;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* F3 = "\033OR";
constexpr const char* F5 = "\033[15~";
constexpr const char* F6 = "\033[17~";
constexpr const char* F9 = "\033[20~";
constexpr const char* F10 = "\033[21~";
constexpr const char* ALT_F10 = "\033[21;3~";

// A telephone on the far-end socket, speaking its line protocol.
class FarPhone {
public:
    ~FarPhone() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connect(const std::string& path) {
        for (int i = 0; i < 100; ++i) {
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
            ::close(fd_);
            fd_ = -1;
            usleep(20000);
        }
        return false;
    }
    void send(const std::string& command) {
        const std::string l = command + "\n";
        ssize_t w = ::send(fd_, l.data(), l.size(), MSG_NOSIGNAL);
        (void)w;
    }
    // Reads lines until one starts with prefix; false after ms of real time without it.
    bool wait_for(const std::string& prefix, int ms) {
        const auto end = SteadyClock::now() + std::chrono::milliseconds(ms);
        for (size_t seen = 0;;) {
            for (; seen < lines_.size(); ++seen)
                if (lines_[seen].rfind(prefix, 0) == 0 && seen >= checked_) {
                    checked_ = seen + 1;
                    return true;
                }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - SteadyClock::now()).count();
            if (left <= 0 || !read(static_cast<int>(left))) return false;
        }
    }
    // Reads until the words played hold text; false after ms of real time without it.
    bool heard(const std::string& text, int ms) {
        const auto end = SteadyClock::now() + std::chrono::milliseconds(ms);
        while (words().find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - SteadyClock::now()).count();
            if (left <= 0 || !read(static_cast<int>(left))) return false;
        }
        // Lines after the last word are still to be waited for.
        for (size_t i = lines_.size(); i > 0; --i)
            if (lines_[i - 1].rfind("WORD ", 0) == 0) {
                checked_ = i;
                break;
            }
        return true;
    }
    std::string all() const {
        std::string out;
        for (const std::string& l : lines_)
            if (l.rfind("WORD ", 0) != 0) out += l + "\n";
        return out;
    }
    // The words the line played, in order, as one text.
    std::string words() const {
        std::string out;
        for (const std::string& l : lines_) {
            if (l.rfind("WORD ", 0) != 0) continue;
            const size_t text = l.find(' ', 5);
            if (text != std::string::npos) out += l.substr(text + 1) + " ";
        }
        return out;
    }

private:
    bool read(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char b[4096];
        const ssize_t n = ::recv(fd_, b, sizeof b, 0);
        if (n <= 0) return false;
        buf_.append(b, static_cast<size_t>(n));
        for (size_t nl; (nl = buf_.find('\n')) != std::string::npos; buf_.erase(0, nl + 1))
            lines_.push_back(buf_.substr(0, nl));
        return true;
    }
    int fd_ = -1;
    std::string buf_;
    std::vector<std::string> lines_;
    size_t checked_ = 0;
};

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class WithAFarPhone : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.made_drive);
        const std::string socket = home.driver_socket();
        ASSERT_TRUE(phone.connect(socket.substr(0, socket.rfind('/')) + "/farend.sock"));
        ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()));
        // The user, then the owner's address and telephone number, as start-up asks for them.
        ASSERT_TRUE(testing_rig::add_the_first_user(t, "Ann Lee\rY\rN")) << t.row_text(0);
        t.send("12 Oak Street\r555 0101\rt");
        ASSERT_TRUE(t.wait_for(24, "F10=Save Changes"));
        t.send(F10);
        ASSERT_TRUE(t.wait_for(0, "MAIN MENU")) << t.row_text(0);
    }
    void leave() {
        ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 15000)) << t.row_text(0) << "\n" << t.row_text(22);
        t.send(F3);
        ASSERT_TRUE(t.wait_for(22, "Type y or n."));
        t.send("y");
        EXPECT_EQ(t.wait_exit(), 0);
    }
    std::string screen() const {
        std::string s;
        for (int r = 0; r < 25; ++r) s += t.row_text(r) + "\n";
        return s;
    }
    testing_rig::TestHome home{"prepared-e2e"};
    FarPhone phone;
    PtyTerminal t;
};

TEST_F(WithAFarPhone, AnEmergencyCallSpeaksTheIntroductionAndTheMessageThreeTimesAndStaysOpen) {
    // Call 3 in the list, from the change-lists menu.
    t.send("c");
    ASSERT_TRUE(t.wait_for(0, "CHANGE LISTS")) << t.row_text(0);
    t.send("e");
    ASSERT_TRUE(t.wait_for(0, "CHANGE THE EMERGENCY CALL LIST")) << t.row_text(0);
    t.send(F9);
    t.send("3");
    ASSERT_TRUE(t.wait_for(0, "ADD AN EMERGENCY CALL MESSAGE")) << t.row_text(0);
    t.send("Please send an ambulance.\r\r\r5557777\rDoctor");
    ASSERT_TRUE(t.wait_for(24, "F10=Save"));
    t.send(F10);
    ASSERT_TRUE(t.wait_for(8, "Doctor")) << t.row_text(8);
    t.send(F3);
    ASSERT_TRUE(t.wait_for(0, "CHANGE LISTS"));
    t.send(F3);
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU"));

    // The call, from the main menu.
    t.send("e");
    ASSERT_TRUE(t.wait_for(0, "MAKE AN EMERGENCY CALL")) << t.row_text(0);
    t.send("3");
    ASSERT_TRUE(t.wait_for(6, "Hello.  I have a hearing impairment.")) << t.row_text(6);
    EXPECT_TRUE(t.wait_for(7, "This is Ann Lee.")) << t.row_text(7);
    EXPECT_TRUE(t.wait_for(8, "I am at 12 Oak Street.")) << t.row_text(8);
    EXPECT_TRUE(t.wait_for(9, "My telephone number is 555 0101.")) << t.row_text(9);
    // The first try finds the line busy: F10 brings the form back as it was, F5 hidden.
    t.send(F10);
    ASSERT_TRUE(phone.wait_for("RING 5557777", 10000)) << phone.all();
    phone.send("BUSY");
    ASSERT_TRUE(t.wait_for(22, "The number you called is BUSY.", 10000)) << t.row_text(22);
    t.send(F10);
    ASSERT_TRUE(t.wait_for(24, "F10=Make Call", 10000)) << t.row_text(24);
    EXPECT_TRUE(t.wait_for(12, "Please send an ambulance.")) << t.row_text(12);
    EXPECT_EQ(t.row_text(23).find("F5="), std::string::npos) << t.row_text(23);
    t.send(F10);
    ASSERT_TRUE(phone.wait_for("RING 5557777", 10000)) << phone.all();
    phone.send("ANSWER");
    ASSERT_TRUE(t.wait_for(0, "EMERGENCY CALL", 10000)) << t.row_text(0);
    // Three passes 5 seconds apart; then the call stays open as a conversation.
    const auto passes_end = SteadyClock::now() + std::chrono::seconds(60);
    while (count(phone.words(), "ambulance.") < 3 && SteadyClock::now() < passes_end) phone.wait_for("WORD", 1000);
    ASSERT_TRUE(phone.wait_for("SPEECH END", 10000)) << phone.words();
    const std::string heard = phone.words();
    EXPECT_EQ(count(heard, "ambulance."), 3u) << heard;
    EXPECT_EQ(count(heard, "Oak"), 3u) << heard;
    EXPECT_EQ(count(heard, "0101."), 3u) << heard;
    EXPECT_NE(heard.find("I have a hearing impairment."), std::string::npos) << heard;
    ASSERT_TRUE(t.wait_for(18, " Type Text Here ", 10000)) << screen();
    EXPECT_TRUE(t.wait_for(16, "Other:")) << screen();
    EXPECT_TRUE(t.wait_for(0, "EMERGENCY CALL")) << screen();
    EXPECT_FALSE(phone.wait_for("HANGUP", 6000)) << "the program hung up";
    // The call taker keys a question; it appears as words. The user's typed answer is spoken.
    phone.send("KEY 43556*469*273*968**");
    ASSERT_TRUE(t.wait_for(16, "Hello how (are, ape) you.", 10000)) << screen();
    t.send("We need help");
    ASSERT_TRUE(t.wait_for(19, "We need help"));
    t.send(F6);
    ASSERT_TRUE(phone.wait_for("SPEECH END", 20000)) << phone.words();
    EXPECT_NE(phone.words().find("We need help"), std::string::npos) << phone.words();
    // F5 speaks the introduction and the message once more.
    ASSERT_TRUE(t.wait_for(23, "F5=Emergency", 5000)) << t.row_text(23);
    t.send(F5);
    const auto again_end = SteadyClock::now() + std::chrono::seconds(30);
    while (count(phone.words(), "ambulance.") < 4 && SteadyClock::now() < again_end) phone.wait_for("WORD", 1000);
    EXPECT_EQ(count(phone.words(), "ambulance."), 4u) << phone.words();
    // The call taker hangs up: the call ends, and is offered for saving like any call.
    phone.send("HANGUP");
    ASSERT_TRUE(testing_rig::save_the_conversation(t, "Ambulnc")) << screen();
    std::ifstream saved(home.zor_folder() / "AMBULNC.CNV", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(file.find("ambulance."), std::string::npos) << file;
    EXPECT_NE(file.find("OTHER: Hello how (are, ape) you."), std::string::npos) << file;
    EXPECT_NE(file.find("ME: We need help"), std::string::npos) << file;
    leave();
}

TEST_F(WithAFarPhone, APreparedMessageWithF5AndAWordAddedThatTheKeysFind) {
    // Own message 1, from the change-lists menu.
    t.send("c");
    ASSERT_TRUE(t.wait_for(0, "CHANGE LISTS"));
    t.send("p");
    ASSERT_TRUE(t.wait_for(0, "CHANGE THE PREPARED MESSAGES")) << t.row_text(0);
    t.send("1");
    t.send(F9);
    ASSERT_TRUE(t.wait_for(0, "ADD A PREPARED MESSAGE")) << t.row_text(0);
    t.send("Greeting\rNice to meet you.");
    ASSERT_TRUE(t.wait_for(24, "F10=Save"));
    t.send(F10);
    ASSERT_TRUE(t.wait_for(5, "Greeting")) << t.row_text(5);
    t.send(F3);
    ASSERT_TRUE(t.wait_for(0, "CHANGE LISTS"));

    // A word of the user's own, from the same menu.
    t.send("w");
    ASSERT_TRUE(t.wait_for(0, "CHANGE THE WORD LIST")) << t.row_text(0);
    t.send("zorbix");
    t.send(F9);
    ASSERT_TRUE(t.wait_for(22, "The Word has been Added to the Word List.")) << t.row_text(22);
    t.send(F3);
    ASSERT_TRUE(t.wait_for(0, "CHANGE LISTS"));
    t.send(F3);
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU"));

    // A call; the far end answers the introduction: star 1 (yes, it is Bob), and the star
    // after the instructions.
    t.send("m");
    ASSERT_TRUE(t.wait_for(0, "MAKE A CALL")) << t.row_text(0);
    t.send("Bob\t5558888");
    ASSERT_TRUE(t.wait_for(24, "F10=Dial Number"));
    t.send(F10);
    ASSERT_TRUE(phone.wait_for("RING 5558888", 10000));
    phone.send("ANSWER");
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 10000)) << t.row_text(0);
    // Each answer a moment after the step has been said to its end, as a person answers.
    ASSERT_TRUE(phone.heard("then the 2 button.", 20000)) << phone.words();
    ASSERT_TRUE(phone.wait_for("SPEECH END", 5000)) << phone.all();
    usleep(1000000);
    phone.send("KEY *1");
    ASSERT_TRUE(phone.heard("I will repeat what I have said.", 30000)) << phone.all();
    ASSERT_TRUE(phone.wait_for("SPEECH END", 5000)) << phone.all();
    usleep(1000000);
    phone.send("KEY *");
    ASSERT_TRUE(phone.heard("We can start to talk now.", 20000)) << phone.words();
    ASSERT_TRUE(t.wait_for(23, "F5=Get Message", 10000)) << screen() << phone.words();

    t.send(F5);
    ASSERT_TRUE(t.wait_for(3, "Prepared Message List")) << t.row_text(3);
    EXPECT_TRUE(t.wait_for(5, "Greeting")) << t.row_text(5);
    t.send("1");
    ASSERT_TRUE(t.wait_for(24, "F6=Speak Message")) << t.row_text(24);
    t.send(F6);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION")) << t.row_text(0);
    EXPECT_TRUE(phone.heard("Nice to meet you.", 10000)) << phone.words();

    // z o r b i x on the keypad, then the star: the added word is found (the first word of a
    // sentence is shown with a capital).
    ASSERT_TRUE(phone.wait_for("SPEECH END", 5000)) << phone.all();
    usleep(1000000);
    phone.send("KEY 167249*");
    EXPECT_TRUE(t.wait_for(16, "Other: Zorbix", 10000)) << t.row_text(16);

    t.send(ALT_F10);
    ASSERT_TRUE(phone.wait_for("HANGUP", 10000));
    // Something was keyed, so the program offers to keep the conversation.
    ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 10000)) << t.row_text(22);
    t.send("n");
    leave();
}

}  // namespace
