// The prepared-message chooser of a call on the headless screen, in virtual time: which digits
// choose, the 15-second limit that keys do not restart, F6 speaking an own message or a help
// message, and the forms around it coming back whole, also inside a call answered over a form.
#include "conversation/prepared_message_chooser.h"

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "conversation/conversation_screen.h"
#include "lists/drive_script.h"
#include "state/lists.h"
#include "state/line_state.h"
#include "support/event_plan.h"
#include "ui/form.h"
#include "ui/screen.h"
#include "ui/timer.h"
#include "conversation_call.h"

namespace {

using Strings = std::vector<std::string>;

void set_message(int n, const char* label, const char* text) {
    PreparedMessageRecord& m = prepared_messages[n - 1];
    std::memset(&m, 0, sizeof m);
    std::strncpy(m.label, label, 16);
    std::strncpy(m.text, text, 148);
}

class Chooser : public lists_testing::DriveScript {
protected:
    void SetUp() override {
        DriveScript::SetUp();
        conversation_reset();
        set_message(1, "Call back", "Please call me back later.");
        console->on_wait = [this](int64_t timeout) { return plan.wait(*console, *clock, timeout); };
    }

    // Keys and looks at moments of virtual time, counted from the test's start.
    void key_at(int64_t ms, uint16_t key) { plan.key_at(ms, key); }
    void plan_ring(int64_t ms) { plan.events_at(ms, EV_RING); }
    void look_at(int64_t ms, std::function<void()> check) { plan.look_at(ms, std::move(check)); }
    int64_t now() const { return clock->monotonic_ms(); }

    int choose() {
        int chosen = -1;
        try {
            chosen = choose_prepared_message();
        } catch (const platform::HeadlessStarved& s) {
            ADD_FAILURE() << "waited for ever:\n" << s.screen;
        }
        EXPECT_TRUE(plan.empty()) << plan.size() << " planned steps were not used";
        return chosen;
    }
    std::string field() const { return at(19, 50, 1); }
    bool f6_offered() const { return at(24, 0, 16) == "F6=Speak Message"; }

    // The typing lines of a call, as the conversation leaves them in its form.
    static void typing_lines(const char* text) {
        typing.set_field(0, 19, 5, 75, text, true);
        typing.set_field(1, 20, 0, 80, "");
        typing.count = 2;
        typing.current = 0;
        typing.cursor = 4;
    }
    static inline Form typing;

private:
    testing_rig::EventPlan plan;
};

TEST_F(Chooser, OnlyAMessageThatIsThereIsChosen) {
    const struct {
        const char* what;
        bool help_missing;
        char digit;
        const char* shown;  // the field after the digit, a choice of 1 standing before it
    } cases[] = {
        {"an own message", false, '1', "1"},
        {"an empty own message", false, '2', "1"},
        {"a help message", false, '4', "4"},
        {"the last help message", false, '9', "9"},
        {"a help message without ZOR.THP", true, '4', "1"},
        {"0 is no number", false, '0', "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        phone_help_missing = c.help_missing;
        const int64_t t = now();
        look_at(t, [&] {
            EXPECT_EQ(at(19, 29, 23), "Prepared Msg Number [ ]");
            EXPECT_EQ(at(17, 11, 61), "Type the number of the Prepared Message that you want spoken.");
            EXPECT_FALSE(f6_offered());
            EXPECT_EQ(at(23, 32, 15), "F3=Return      ");
            EXPECT_EQ(at(3, 26, 25), "\xC9\xCD Prepared Message List ");
            EXPECT_EQ(console->cursor_row, 19);
            EXPECT_EQ(console->cursor_column, 50);
        });
        key_at(t, platform::key_for_char('2'));  // own message 2 is empty: nothing chosen yet
        look_at(t, [&] {
            EXPECT_EQ(field(), " ");
            EXPECT_FALSE(f6_offered());
        });
        key_at(t, platform::key_for_char('1'));
        look_at(t, [&] {
            EXPECT_EQ(field(), "1");
            EXPECT_EQ(attr(19, 50), 14);
            EXPECT_TRUE(f6_offered());
            EXPECT_EQ(at(17, 25, 30), "Press F6 to speak the message.");
        });
        key_at(t, platform::key_for_char(static_cast<uint8_t>(c.digit)));
        look_at(t, [&] { EXPECT_EQ(field(), c.shown); });
        key_at(t, platform::key_f(6));
        EXPECT_EQ(choose(), c.shown[0] - '0');
    }
    phone_help_missing = 0;
    key_at(now(), platform::key_f(3));
    EXPECT_EQ(choose(), 0);
    EXPECT_EQ(timer_running, 0);
}

TEST_F(Chooser, FifteenSecondsAfterItOpensItGivesUpEvenAfterAKey) {
    const int64_t t = now();
    key_at(t + 10000, platform::key_for_char('1'));
    look_at(t + 10000, [&] { EXPECT_TRUE(f6_offered()); });
    look_at(t + 14990, [&] { EXPECT_EQ(field(), "1"); });
    EXPECT_EQ(choose(), 0);
    EXPECT_EQ(now(), t + 15000);
    EXPECT_EQ(timer_running, 0);
    EXPECT_EQ(event_flags & EV_TIMER, 0);
}

TEST_F(Chooser, F6SpeaksAnOwnMessageAsTheUsersWordsAndForgetsTheLastMessage) {
    typing_lines("half");
    const Form& form = typing;
    std::strcpy(last_message, "what I said before");
    key_at(now(), platform::key_for_char('1'));
    key_at(now(), platform::key_f(6));
    prepared_message_step();
    EXPECT_EQ(spoken, (Strings{"m:Please call me back later."}));
    EXPECT_EQ(last_message[0], 0);
    EXPECT_EQ(at(0, 34, 12), "CONVERSATION");  // the conversation is drawn again
    EXPECT_EQ(std::string(form.fields[0].text, 4), "half");
    EXPECT_EQ(form.count, 2);
    EXPECT_EQ(form.cursor, 4);
}

TEST_F(Chooser, F6SpeaksAHelpMessageLineByLineAsTheProgramsOwnWords) {
    key_at(now(), platform::key_for_char('5'));
    key_at(now(), platform::key_f(6));
    prepared_message_step();
    Strings expected;
    for (int i = 1; i <= 8; ++i) {
        expected.push_back("p:Help 1 line " + std::to_string(i) + ".");
        expected.push_back("transcribe");
    }
    EXPECT_EQ(spoken, expected);
}

TEST_F(Chooser, NothingChosenSpeaksNothingAndKeepsTheLastMessage) {
    std::strcpy(last_message, "kept");
    key_at(now(), platform::key_f(3));
    prepared_message_step();
    EXPECT_TRUE(spoken.empty());
    EXPECT_STREQ(last_message, "kept");
}

// A ring over a half-typed form opens the call; inside it F5 opens the list over the call's
// typing lines. Both forms come back whole.
TEST_F(Chooser, AFormInterruptedByACallComesBackWholeAfterF5) {
    incoming_call_handler = [] {
        clear_event(EV_RING);
        typing_lines("call text");
        prepared_message_step();
        const Form& form = typing;
        EXPECT_EQ(std::string(form.fields[0].text, 9), "call text");
        EXPECT_EQ(form.count, 2);
    };
    Form form;
    form.set_field(0, 10, 20, 30, "typed, not saved");
    form.set_field(1, 12, 20, 10, "second");
    form.count = 2;
    form.current = 1;
    form.cursor = 3;
    form.attribute = ATTR_CAPTION;
    const int64_t t = now();
    plan_ring(t + 1000);
    key_at(t + 2000, platform::key_for_char('1'));
    key_at(t + 2000, platform::key_f(6));
    FormResult result = 0;
    try {
        result = edit_form(form);
    } catch (const platform::HeadlessStarved& s) {
        ADD_FAILURE() << s.screen;
    }
    incoming_call_handler = nullptr;
    EXPECT_EQ(result, FORM_LINE_EVENT);
    EXPECT_EQ(spoken, (Strings{"m:Please call me back later."}));
    EXPECT_EQ(std::string(form.fields[0].text), "typed, not saved              ");
    EXPECT_EQ(std::string(form.fields[1].text), "second    ");
    EXPECT_EQ(form.count, 2);
    EXPECT_EQ(form.current, 1);
    EXPECT_EQ(form.cursor, 3);
}

}  // namespace
