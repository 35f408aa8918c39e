// The incoming-call screen in virtual time: rings, keys and stray line events arrive at set
// moments while the program waits; the conversation is a stand-in that records the call it was
// given. Every kind of wait a ring can interrupt comes back exactly as it was.
#include "conversation/incoming_call.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "conversation/caller_line.h"
#include "lists/auto_answer_message_editor.h"
#include "lists/user_list_editor.h"
#include "platform/keyboard.h"
#include "shell/change_lists_menu.h"
#include "shell/help.h"
#include "shell/main_menu.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "state/lists.h"
#include "support/event_plan.h"
#include "telephony/line_rig.h"
#include "state/counts.h"
#include "ui/disk_error_dialog.h"
#include "ui/form.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "ui/timer.h"

namespace {

using platform::KB_ENTER;
using platform::key_f;
using platform::key_for_char;

// What the conversation saw of the call it was given.
struct CallSeen {
    int64_t at_ms;
    uint8_t state;
    int16_t user;
};

class IncomingCall : public telephony_testing::ScriptedDriverTest {
protected:
    void SetUp() override {
        ScriptedDriverTest::SetUp();
        incoming_call_handler = incoming_call;
        user_list_editor_reset();
        main_menu_reset();
        change_lists_menu_reset();
        auto_answer_message_editor_reset();
        set_list_writer_stand_in([](int) {});
        name_user(1, "Ann");
        name_user(2, "Bob");
        user_now = 1;
        std::strcpy(owner_address, "12 Oak Street");
        std::strcpy(auto_answer_message, "Please leave your number");
        telephony_testing::steps.conversation = [this] {
            calls.push_back({clock->monotonic_ms(), call_state.load(), user_now});
            if (during_call) during_call();
        };
        console->on_wait = [this](int64_t timeout) { return plan.wait(*console, *clock, timeout); };
    }
    void TearDown() override {
        incoming_call_handler = nullptr;
        ScriptedDriverTest::TearDown();
    }

    static void name_user(int n, const char* name) {
        std::strcpy(users[n].name, name);
        users[n].hearing = 'Y';
        users[n].speech = 'Y';
    }

    // Things that happen at a moment of virtual time: line events, a key, or a look at the screen.
    void events_at(int64_t ms, uint16_t bits) { plan.events_at(ms, bits); }
    void ring_at(int64_t ms) { events_at(ms, EV_RING); }
    void key_at(int64_t ms, uint16_t key) { plan.key_at(ms, key); }
    void text_at(int64_t ms, const std::string& text) {
        for (unsigned char c : text) key_at(ms, key_for_char(c));
    }
    void look_at(int64_t ms, std::function<void()> check) { plan.look_at(ms, std::move(check)); }
    // The program's time now.
    int64_t now() const { return clock->monotonic_ms(); }

    // Runs a screen; fails when it waits with nothing more to come.
    void play(const std::function<void()>& screen) {
        try {
            screen();
        } catch (const platform::HeadlessStarved& s) {
            ADD_FAILURE() << "waited for ever at " << now() << " ms:\n" << s.screen;
        }
        EXPECT_TRUE(plan.empty()) << plan.size() << " planned steps were not used";
    }
    // A form of the caller's own, edited until the ring screen has come and gone.
    Form form;
    FormResult form_interrupted() {
        form.set_field(0, 10, 20, 30, "typed, not saved");
        form.count = 1;
        form.current = 0;
        form.cursor = 5;
        form.attribute = ATTR_CAPTION;
        form.last_result = FORM_CHANGED;
        FormResult r = 0;
        play([&] { r = edit_form(form); });
        return r;
    }
    std::string row(int r) const { return console->row_text(r); }
    std::string at(int r, int c, int n) const { return console->text(r, c, n); }

    std::vector<CallSeen> calls;
    std::function<void()> during_call;

private:
    testing_rig::EventPlan plan;
};

TEST_F(IncomingCall, RingingWithNobodyAnsweringEndsSevenSecondsAfterTheLastRing) {
    ring_at(0);
    ring_at(6000);
    ring_at(12000);
    look_at(13000, [&] {
        EXPECT_EQ(at(0, 34, 13), "INCOMING CALL");
        EXPECT_EQ(at(1, 0, 13), "User Now: Ann");
        EXPECT_EQ(console->char_at(3, 0), 219);
        EXPECT_EQ(console->attr_at(3, 0), 143);
        EXPECT_EQ(console->char_at(12, 77), 219);
        EXPECT_EQ(at(6, 23, 16), " User Name List ");
        EXPECT_EQ(at(9, 24, 1), "2");
        EXPECT_EQ(at(9, 28, 3), "Bob");
        EXPECT_EQ(console->attr_at(8, 23), 112);  // the User Now's row
        EXPECT_EQ(at(18, 27, 26), "Answer as User Number: [1]");
        EXPECT_EQ(console->attr_at(18, 27), 15);
        EXPECT_EQ(console->attr_at(18, 51), 14);
        EXPECT_EQ(at(24, 64, 16), "F10=Answer Phone");
        EXPECT_EQ(at(23, 15, 17), "F2=Auto Answer ON");
        EXPECT_TRUE(call_state & RING_SCREEN);
        EXPECT_EQ(console->cursor_row, 18);
        EXPECT_EQ(console->cursor_column, 51);
    });
    int64_t ended = -1;
    look_at(18990, [&] { EXPECT_TRUE(call_state & RING_SCREEN); });
    EXPECT_EQ(form_interrupted(), FORM_LINE_EVENT);
    ended = now();
    EXPECT_EQ(ended, 19000);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(std::string(form.fields[0].text, 30), "typed, not saved              ");
    EXPECT_EQ(form.cursor, 5);
    EXPECT_EQ(form.attribute, ATTR_CAPTION);
    EXPECT_EQ(form.last_result, FORM_CHANGED);
    EXPECT_EQ(user_now, 1);
    EXPECT_EQ(event_flags, 0);
    EXPECT_FALSE(call_state & RING_SCREEN);
    EXPECT_TRUE(call_state & INCOMING);
}

TEST_F(IncomingCall, WithAutoAnswerOnTheProgramAnswersAtTheSecondRing) {
    call_state = AUTO_ANSWER;
    ring_at(0);
    ring_at(6000);
    look_at(5999, [&] { EXPECT_TRUE(calls.empty()); });
    form_interrupted();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].at_ms, 6000);
    EXPECT_EQ(calls[0].state & (AUTO_ANSWER | INCOMING | RING_SCREEN),
              AUTO_ANSWER | INCOMING | RING_SCREEN);
    EXPECT_EQ(telephony_testing::steps.opened, 1);
    EXPECT_EQ(telephony_testing::steps.deleted, 1);
    EXPECT_FALSE(sent(sonakern::REQ_ENABLE).empty());  // the line back to idle
    EXPECT_TRUE(call_state & AUTO_ANSWER);
    EXPECT_EQ(event_flags, 0);
    EXPECT_FALSE(timer_running);
}

TEST_F(IncomingCall, F10WithAutoAnswerOnAnswersByHandAndAutoAnswerComesBack) {
    call_state = AUTO_ANSWER;
    ring_at(0);
    key_at(1000, key_f(10));
    form_interrupted();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].at_ms, 1000);
    EXPECT_EQ(calls[0].state & (AUTO_ANSWER | AUTO_ANSWER_SUSPENDED), AUTO_ANSWER_SUSPENDED);
    EXPECT_EQ(call_state & (AUTO_ANSWER | AUTO_ANSWER_SUSPENDED), AUTO_ANSWER);
}

TEST_F(IncomingCall, AUserChosenInTheFieldAnswersThisCallOnly) {
    ring_at(0);
    text_at(500, "5");  // nobody is user 5: the User Now stays
    look_at(600, [&] {
        EXPECT_EQ(at(18, 51, 1), "1");
        EXPECT_EQ(at(1, 10, 3), "Ann");
    });
    text_at(700, "x");
    look_at(800, [&] { EXPECT_EQ(at(18, 51, 1), "1"); });
    text_at(1000, "2");
    look_at(1100, [&] {
        EXPECT_EQ(at(1, 10, 3), "Bob");
        EXPECT_EQ(console->attr_at(9, 23), 112);
        EXPECT_EQ(console->attr_at(8, 28), 3);
        EXPECT_EQ(at(9, 10, 8), "User Now");
    });
    key_at(2000, key_f(10));
    form_interrupted();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].user, 2);
    EXPECT_EQ(calls[0].state & AUTO_ANSWER, 0);
    EXPECT_EQ(user_now, 1);
}

TEST_F(IncomingCall, F2StartsAnAutomaticCallOnlyWhenItIsOffered) {
    struct Case {
        const char* what;
        int16_t unread;
        const char* message;
        bool offered;
    };
    const Case cases[] = {
        {"a message and room", 39, "Please leave your number", true},
        {"forty unread", 40, "Please leave your number", false},
        {"a blank message", 0, "   ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t t = now();
        calls.clear();
        call_state = 0;
        unread_message_count = c.unread;
        std::strcpy(auto_answer_message, c.message);
        ring_at(t);
        look_at(t + 100, [&] {
            EXPECT_EQ(at(23, 15, 17), c.offered ? "F2=Auto Answer ON" : std::string(17, ' '));
        });
        key_at(t + 1000, key_f(2));
        form_interrupted();
        if (c.offered) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].at_ms, t + 1000);
            EXPECT_TRUE(calls[0].state & AUTO_ANSWER);
            EXPECT_TRUE(call_state & AUTO_ANSWER);
        } else {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(now(), t + 7000);
            EXPECT_FALSE(call_state & AUTO_ANSWER);
        }
    }
}

TEST_F(IncomingCall, ARingWithNoUserNowIsIgnored) {
    std::memset(users[1].name, ' ', 30);
    ring_at(0);
    EXPECT_EQ(form_interrupted(), FORM_LINE_EVENT);
    EXPECT_EQ(now(), 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(event_flags & EV_RING);
    EXPECT_NE(at(0, 34, 13), "INCOMING CALL");
}

TEST_F(IncomingCall, StrayLineEventsNeitherStopF10NorTheEndAfterTheRings) {
    for (uint16_t bits : {EV_SPEECH_DONE, EV_ACTIVITY, EV_KEY, EV_SPEECH_PROGRESS}) {
        SCOPED_TRACE(bits);
        const int64_t t = now();
        calls.clear();
        ring_at(t);
        events_at(t + 1000, bits);
        key_at(t + 2000, key_f(10));
        form_interrupted();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].at_ms, t + 2000);

        ring_at(t + 10000);
        events_at(t + 11000, bits);
        form_interrupted();
        EXPECT_EQ(now(), t + 17000);
        EXPECT_EQ(calls.size(), 1u);
    }
}

// The call as the conversation runs it: its own screen (and forms of its own) over the editor.
void conversation_over_the_form() {
    clear_area(0, 24, 0, 79);
    refresh_screen();
}

TEST_F(IncomingCall, TheAutoAnswerEditorComesBackWithItsTextAndSavesThat) {
    during_call = conversation_over_the_form;
    text_at(100, "Back soon");
    std::vector<uint8_t> before;
    look_at(900, [&] { before = console->shown; });
    ring_at(1000);
    key_at(2000, key_f(10));
    look_at(3000, [&] {
        EXPECT_EQ(console->shown, before);
        EXPECT_EQ(at(24, 64, 16), "F10=Save Changes");
    });
    key_at(3000, key_f(10));
    play([] { auto_answer_message_editor(true); });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::string(auto_answer_message, 24), "Back soonave your number");
}

TEST_F(IncomingCall, AQuestionCutShortByTheRingIsAskedAgain) {
    text_at(100, "Back soon");
    key_at(200, key_f(3));
    look_at(900, [&] { EXPECT_EQ(at(22, 22, 36), "Return without saving?  Type y or n."); });
    ring_at(1000);
    look_at(9000, [&] {
        EXPECT_EQ(at(22, 22, 36), "Return without saving?  Type y or n.");
        EXPECT_EQ(at(16, 6, 9), "Back soon");
    });
    text_at(9000, "n");
    key_at(9100, key_f(10));
    play([] { auto_answer_message_editor(true); });
    EXPECT_EQ(std::string(auto_answer_message, 9), "Back soon");
}

TEST_F(IncomingCall, AListScreenAndAHelpPageComeBackUnchanged) {
    struct Case {
        const char* what;
        std::function<void()> screen;
    };
    const Case cases[] = {
        {"the user list", [] { user_list_editor(false); }},
        {"the main menu", [] {
             main_menu_pass();  // the pass the ring ends
             main_menu_pass();
         }},
        {"a help page", [] { show_help(-1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t t = now();
        std::vector<uint8_t> before;
        look_at(t + 500, [&] { before = console->shown; });
        ring_at(t + 1000);
        // All as it was, but for the status line, which now counts the missed call.
        look_at(t + 9000, [&] {
            std::vector<uint8_t> now = console->shown;
            EXPECT_EQ(at(1, 41, 14), "Missed Calls: ");
            std::copy(before.begin() + 160, before.begin() + 320, now.begin() + 160);
            EXPECT_EQ(now, before);
        });
        key_at(t + 9000, key_f(3));
        if (std::string(c.what) == "the main menu") text_at(t + 9100, "n");  // not leaving
        play(c.screen);
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(IncomingCall, TheDiskErrorDialogLetsTheRingGoAndStays) {
    ring_at(3000);
    look_at(4000, [&] {
        EXPECT_NE(at(0, 34, 13), "INCOMING CALL");
        EXPECT_NE(row(22).find("DISK ERROR - Press Enter"), std::string::npos);
    });
    key_at(5000, KB_ENTER);
    play(disk_error_dialog);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(event_flags & EV_RING);
}

}  // namespace

namespace {

// The caller the line reports, matched to the directory by its digits, as the screen names it.
TEST_F(IncomingCall, TheCallerIsNamedByTheDirectoryEntryWithItsDigits) {
    std::memset(directory, 0, sizeof directory);
    std::strcpy(directory[0].name, "Mary Smith");
    std::strcpy(directory[0].number, "9,1-800-555-1212");
    std::strcpy(directory[1].name, "Front Desk");
    std::strcpy(directory[1].number, "12");
    const struct {
        const char* number;
        const char* name;
        const char* shown;
    } cases[] = {
        {"918005551212", "M S", "Mary Smith (918005551212)"},  // the same digits
        {"+1 (800) 555-1212", "", "Mary Smith (+1 (800) 555-1212)"},  // the entry ends with them
        {"555-1212", "", "Mary Smith (555-1212)"},  // seven digits the entry ends with
        {"12", "Desk", "Front Desk (12)"},
        {"2", "", "2"},  // too few digits to stand for an entry that ends with them
        {"5551213", "Zed", "Zed (5551213)"},
        {"", "Door", "Door"},
        {"", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_caller({c.number, c.name}), c.shown) << c.number;
}

// The rings stop without an answer: the caller and the time are kept for the main menu, shown
// there until a key is pressed; an answered call leaves nothing. The caller is read from the
// line at the first ring and shown inside the frame on row 5.
TEST_F(IncomingCall, AMissedCallIsToldOnTheMainMenuUntilAKey) {
    std::memset(directory, 0, sizeof directory);
    std::string number = "555-0188", name = "Bob";
    respond = [&](uint8_t r, uint16_t, VoiceBlock& b) {
        if (r != sonakern::REQ_CALLER) return false;
        b.status = 0;
        b.set_words({static_cast<uint16_t>(number.size()), static_cast<uint16_t>(name.size())});
        b.text = number + name;
        return true;
    };
    clock->set({2027, 1, 1, 21, 44, 0, 0});
    ring_at(0);
    look_at(500, [&] {
        EXPECT_EQ(at(5, 5, 70), std::string(23, ' ') + "Call from Bob (555-0188)" + std::string(23, ' '));
        EXPECT_EQ(console->attr_at(5, 28), 15);
    });
    look_at(8000, [&] {
        EXPECT_NE(row(0).find("MAIN MENU"), std::string::npos);
        EXPECT_NE(at(22, 0, 80).find("* Missed call from Bob (555-0188) at 9:44 pm. *"), std::string::npos)
            << at(22, 0, 80);
        EXPECT_EQ(console->attr_at(22, 20), 14);
    });
    key_at(9000, key_for_char('x'));
    look_at(9500, [&] { EXPECT_EQ(at(22, 0, 80), std::string(80, ' ')); });
    key_at(10000, key_for_char('x'));
    play([&] {
        main_menu_pass();  // the ring comes while the menu waits; the screen ends after 7 s
        main_menu_pass();  // the menu tells of it until the key
        main_menu_pass();  // and says nothing after it
    });
    EXPECT_TRUE(calls.empty());

    // Without a caller, and at a morning hour.
    number.clear();
    name.clear();
    clock->set({2027, 1, 2, 0, 5, 0, 0});
    ring_at(now());
    look_at(now() + 8000, [&] { EXPECT_NE(at(22, 0, 80).find("* Missed call at 12:05 am. *"), std::string::npos); });
    key_at(now() + 9000, key_for_char('x'));
    play([&] {
        main_menu_pass();
        main_menu_pass();
    });

    // A call answered leaves no notice.
    number = "555-0188";
    ring_at(now());
    key_at(now() + 1000, key_f(10));
    play([&] { main_menu_pass(); });
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(missed_call_notice[0], 0);
}

}  // namespace
