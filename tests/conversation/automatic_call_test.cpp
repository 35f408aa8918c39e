// Automatic calls through the whole program in virtual time: the main menu's form, the ring
// screen, the real conversation and the kept message, against the driver core with a far-end
// phone that calls in and keys its number. The fortieth unread message switches auto answer off.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "conversation/automatic_caller.h"
#include "platform/dosfs.h"
#include "shell/connect.h"
#include "shell/main_menu.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "state/lists.h"
#include "telephony/line_rig.h"
#include "state/counts.h"
#include "store/transcript_index.h"
#include "transcripts/transcript_file.h"
#include "ui/form.h"
#include "ui/timer.h"
#include "wordlist/word_list.h"

namespace {

namespace fs = std::filesystem;

class AutomaticCall : public telephony_testing::LiveLineTest {
protected:
    void SetUp() override {
        LiveLineTest::SetUp();
        drive = fs::temp_directory_path() / ("zoravox-automatic-" + std::to_string(getpid()));
        fs::remove_all(drive);
        const std::string bin = ZOR_BINARY_DIR;
        ASSERT_EQ(std::system((bin + "/bin/zor-mkdrive " + drive.string() + " " + bin + "/data " +
                               bin + "/data/words >/dev/null")
                                  .c_str()),
                  0);
        platform::set_drive_directory('C', drive.string());
        set_data_directory('C');
        install_critical_error_handler();
        ASSERT_EQ(load_data_file(), 0);
        ASSERT_GE(load_word_list(), 0);
        connect_subsystems();
        std::strcpy(users[1].name, "Ann Lee");
        users[1].hearing = users[1].speech = 'Y';
        user_now = 1;
        std::strcpy(auto_answer_message, "Ann is not at home. ");
        call_state = AUTO_ANSWER;
        count_messages();
        console->on_wait = [this](int64_t timeout) {
            if (caller) caller->on_wait(daemon->now_ms());
            if (look) look();
            // The driver's time goes on with the program's: by the wait's length, or by a step
            // when the program sleeps until the driver wakes it.
            if (timeout >= 0) {
                daemon->advance(timeout);
                return false;
            }
            daemon->advance(20);
            return true;
        };
    }
    void TearDown() override {
        console->on_wait = nullptr;
        incoming_call_handler = nullptr;
        LiveLineTest::TearDown();
        platform::drives_reset();
        fs::remove_all(drive);
    }
    // One pass of the main menu's form while the phone calls with the number.
    void automatic_call(const std::string& number, int64_t after_tone_ms = 1100, std::function<void()> talk = {}) {
        caller = std::make_unique<conversation_testing::AutomaticCaller>(*phone, number, after_tone_ms, std::move(talk));
        caller->call();
        draw_main_menu();
        Form form = main_menu_form();
        EXPECT_EQ(edit_form(form), FORM_LINE_EVENT);
        EXPECT_TRUE(caller->keyed_and_hung_up());
        caller.reset();
    }
    std::string file(const std::string& name) const {
        std::ifstream in(drive / "ZOR" / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path drive;
    std::unique_ptr<conversation_testing::AutomaticCaller> caller;
    std::function<void()> look;
};

TEST_F(AutomaticCall, TheNumberTheCallerKeysIsKeptAsAnUnreadMessage) {
    automatic_call("5551234");
    EXPECT_EQ(message_count, 1);
    EXPECT_EQ(unread_message_count, 1);
    const std::string kept = file("AUTO__00.ANS");
    EXPECT_EQ(kept.size() % 79, 0u);
    // The greeting, the message and the request are paragraphs of their own.
    EXPECT_NE(kept.find("ZOR: Hello." + std::string(66, ' ') + "\r\nZOR: Ann is not at home."), std::string::npos) << kept;
    EXPECT_NE(kept.find("\r\nZOR: Please leave your phone number"), std::string::npos) << kept;
    EXPECT_NE(kept.find("5551234"), std::string::npos) << kept;
    EXPECT_FALSE(fs::exists(drive / "ZOR" / "!LAST.CNV"));
    EXPECT_TRUE(call_state & AUTO_ANSWER);
    EXPECT_EQ(user_now, 1);
    // The index on the disk says the same.
    const ReadFlags flags = read_flags;
    const TranscriptIndex index = transcript_index;
    ASSERT_EQ(load_data_file(), 0);
    EXPECT_EQ(std::memcmp(&flags, &read_flags, sizeof flags), 0);
    EXPECT_EQ(std::memcmp(&index, &transcript_index, sizeof index), 0);
}

// A captioned call: what the caller says is kept as the other party's words, with the number
// keyed or alone; a caller who says nothing and keys nothing leaves nothing.
TEST_F(AutomaticCall, WhatTheCallerSaysIsKeptBesideTheNumberKeyed) {
    fake_captions();
    const struct {
        std::string number;
        bool talks;
        int messages;
    } cases[] = {{"", true, 1}, {"5551234", true, 2}, {"", false, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number + (c.talks ? " talks" : " silent"));
        automatic_call(c.number, 1100, c.talks ? std::function<void()>([this] {
            far_end_captioned(1, false, "hi it's");
            far_end_captioned(1, true, "Hi, it's Bob.");
            far_end_captioned(2, false, "please call");
            far_end_captioned(2, true, "Please call me back tonight.");
        }) : std::function<void()>());
        EXPECT_EQ(message_count, c.messages);
        EXPECT_EQ(unread_message_count, c.messages);
        EXPECT_FALSE(fs::exists(drive / "ZOR" / "!LAST.CNV"));
    }
    const std::string talked = file("AUTO__00.ANS");
    EXPECT_EQ(talked.size() % 79, 0u);
    EXPECT_NE(talked.find("Ann is not at home."), std::string::npos) << talked;
    EXPECT_NE(talked.find("OTHER: Hi, it's Bob. Please call me back tonight."), std::string::npos) << talked;
    const std::string both = file("AUTO__01.ANS");
    EXPECT_NE(both.find("OTHER: Hi, it's Bob. Please call me back tonight."), std::string::npos) << both;
    EXPECT_NE(both.find("5551234"), std::string::npos) << both;
    EXPECT_FALSE(fs::exists(drive / "ZOR" / "AUTO__02.ANS"));
}

// Callers key "at the sound of the tone": a number keyed while the tone sounds or in the second
// after it is kept like one keyed later, and a "#" after it, as voicemail systems ask for, ends it
// as a star does.
TEST_F(AutomaticCall, ANumberKeyedAtTheToneOrEndedWithHashIsKept) {
    const struct {
        const char* keys;
        int64_t after_tone_ms;
        const char* kept;
    } cases[] = {{"5550101", 0, "5550101"},       {"5550102", 400, "5550102"},
                 {"5550103", 900, "5550103"},     {"5550188#", 1100, "5550188"},
                 {"5550189#*", 1100, "5550189"}, {"5550190*", 1100, "5550190"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        automatic_call(c.keys, c.after_tone_ms);
        ++n;
        EXPECT_EQ(unread_message_count, n);
        const std::string kept = file("AUTO__0" + std::to_string(n - 1) + ".ANS");
        EXPECT_NE(kept.find(c.kept), std::string::npos) << kept;
    }
}

TEST_F(AutomaticCall, TheFortiethUnreadMessageTurnsAutoAnswerOffAndF2IsNotOffered) {
    for (int i = 0; i < 39; ++i) {
        std::ofstream(drive / "ZOR" / "!LAST.CNV") << "old";
        ASSERT_EQ(keep_received_message(), i);
    }
    automatic_call("5550040");
    EXPECT_EQ(unread_message_count, 40);
    EXPECT_FALSE(call_state & AUTO_ANSWER);

    // The next call rings with F2 not offered, and nobody answers.
    bool looked = false;
    look = [&] {
        if (!(call_state & RING_SCREEN) || looked) return;
        looked = true;
        EXPECT_EQ(console->text(23, 15, 17), std::string(17, ' '));
        EXPECT_EQ(console->text(0, 34, 13), "INCOMING CALL");
        phone->send("HANGUP");
    };
    phone->send("CALL");
    draw_main_menu();
    Form form = main_menu_form();
    EXPECT_EQ(edit_form(form), FORM_LINE_EVENT);
    EXPECT_TRUE(looked);
    EXPECT_EQ(message_count, 40);
    EXPECT_FALSE(call_state & AUTO_ANSWER);
}

}  // namespace
