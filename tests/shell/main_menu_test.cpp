// The main menu as a person sees and uses it: the drawing, the reminders and refusals, the letters
// and leaving the program.
#include <cstring>
#include <string>

#include "platform/keyboard.h"
#include "shell/main_menu.h"
#include "state/lists.h"
#include "support/rig.h"
#include "state/line_state.h"
#include "state/counts.h"
#include "ui/form.h"
#include "ui/hooks.h"
#include "ui/screen.h"
#include "ui/timer.h"

namespace {

using platform::key_for_char;

class MainMenu : public testing_rig::Rig {
protected:
    void SetUp() override {
        Rig::SetUp();
        main_menu_reset();
        std::strcpy(users[1].name, "Robin Smith");
        user_now = 1;
        std::strcpy(owner_address, "12 High Street");
        std::strcpy(owner_phone, "555 1234");
    }
    void TearDown() override {
        main_menu_reset();
        Rig::TearDown();
    }
    // Types the keys into the menu and runs one pass.
    void pass(std::initializer_list<uint16_t> keys) {
        console->type(keys);
        main_menu_pass();
    }
    std::string message() const {
        refresh_screen();
        std::string s = console->row_text(22);
        const auto a = s.find_first_not_of(" *"), b = s.find_last_not_of(" *");
        return a == std::string::npos ? "" : s.substr(a, b - a + 1);
    }
};

TEST_F(MainMenu, DrawsTheMenuExactly) {
    draw_main_menu();
    refresh_screen();
    const std::string heading = std::string("MAIN MENU   ") + char(175) + "   ZORAVOX   " + char(174) +
                                "   MAIN MENU";
    EXPECT_EQ(console->text(0, 40 - static_cast<int>(heading.size()) / 2,
                            static_cast<int>(heading.size())),
              heading);
    EXPECT_EQ(console->attr_at(0, 21), 15);
    const struct {
        int row;
        char letter;
        const char* text;
    } lines[] = {{4, 'A', "Turn auto answer on or off"},
                 {6, 'C', "Change lists, directory, or spoken messages"},
                 {8, 'E', "Make an emergency message telephone call"},
                 {10, 'I', "Identify who is using ZOR now"},
                 {12, 'J', "Join a conversation in progress"},
                 {14, 'M', "Make a telephone call"},
                 {16, 'R', "Read, print, or remove received auto answer messages"},
                 {18, 'S', "Read, print, or remove saved conversations"}};
    for (const auto& l : lines) {
        EXPECT_EQ(console->char_at(l.row, 23), l.letter);
        EXPECT_EQ(console->attr_at(l.row, 23), 15);
        EXPECT_EQ(console->text(l.row, 27, static_cast<int>(std::strlen(l.text))), l.text);
        EXPECT_EQ(console->attr_at(l.row, 27), 3);
    }
    EXPECT_EQ(console->text(20, 0, 43), "Type the letter of what you want to do: [ ]");
    EXPECT_EQ(console->attr_at(20, 0), 15);
    EXPECT_EQ(console->text(23, 0, 15), "F1=Help        ");
    EXPECT_EQ(console->text(23, 32, 15), "F3=Exit ZOR    ");
    EXPECT_EQ(console->text(1, 0, 21), "User Now: Robin Smith");
    EXPECT_EQ(message(), "");
    const Form& form = main_menu_form();
    EXPECT_EQ(form.count, 1);
    EXPECT_EQ(form.fields[0].row, 20);
    EXPECT_EQ(form.fields[0].column, 41);
    EXPECT_EQ(form.fields[0].width, 1);
}

TEST_F(MainMenu, RemindersComeBeforeAnythingElse) {
    users[1].name[0] = 0;
    draw_main_menu();
    EXPECT_EQ(message(),
              "You CAN NOT use the phone until you add your name to the User Name List.");
    EXPECT_EQ(console->attr_at(22, 40), 12);
    std::strcpy(users[1].name, "Robin");
    std::strcpy(owner_address, "   ");
    draw_main_menu();
    EXPECT_EQ(message(),
              "You have NOT put your address & phone number in the Owner Information List.");
}

struct Refusal {
    const char* what;
    bool no_user;
    bool no_phone;
    int unread;
    char letter;
    const char* message;
};

TEST_F(MainMenu, LettersRefuseWhenTheirConditionsFail) {
    static bool editor_ran;
    const Refusal cases[] = {
        {"E without a User Now", true, true, 0, 'e',
         "You must identify the \"User Now\" before you can make or answer a call."},
        {"E without the owner's phone", false, true, 0, 'E',
         "You MUST have an Owner Address & Phone Number before making Emergency Calls."},
        {"M without a User Now", true, false, 0, 'm',
         "You must identify the \"User Now\" before you can make or answer a call."},
        {"A with 40 unread messages", false, false, 40, 'a',
         "Auto Answer CAN NOT be turned on - You have 40 unread Auto Answer messages."},
    };
    for (const auto& c : cases) {
        SetUp();
        if (c.no_user) users[1].name[0] = 0;
        if (c.no_phone) owner_phone[0] = 0;
        unread_message_count = static_cast<int16_t>(c.unread);
        editor_ran = false;
        menu_functions.auto_answer_message_editor_turn_on = [] {
            editor_ran = true;
            return 0;
        };
        testing_rig::set_data_drive_free(32767);
        pass({key_for_char(static_cast<uint8_t>(c.letter))});
        EXPECT_FALSE(editor_ran) << c.what;
        draw_main_menu();  // the next pass shows the refusal once
        EXPECT_EQ(message(), c.message) << c.what;
        draw_main_menu();  // then the reminder, if any
        EXPECT_EQ(message(), c.no_user ? "You CAN NOT use the phone until you add your name to "
                                         "the User Name List."
                                       : "")
            << c.what;
    }
}

TEST_F(MainMenu, AutoAnswerTurnsOnAfterTheEditorAndOffAtOnce) {
    testing_rig::set_data_drive_free(32767);
    menu_functions.auto_answer_message_editor_turn_on = [] {
        std::strcpy(auto_answer_message, "Hello, leave a message");
        return static_cast<int>(SCAN_F10);
    };
    unread_message_count = 39;
    pass({key_for_char('a')});
    EXPECT_TRUE(call_state & AUTO_ANSWER);
    pass({key_for_char('A')});  // off, without a question
    EXPECT_FALSE(call_state & AUTO_ANSWER);

    menu_functions.auto_answer_message_editor_turn_on = [] {
        std::strcpy(auto_answer_message, "   ");
        return static_cast<int>(SCAN_F10);
    };
    pass({key_for_char('a')});
    EXPECT_FALSE(call_state & AUTO_ANSWER);
    draw_main_menu();
    EXPECT_EQ(message(), "Auto Answer was NOT turned on - Your message was all blanks.");

    menu_functions.auto_answer_message_editor_turn_on = [] { return static_cast<int>(SCAN_F3); };
    pass({key_for_char('a')});
    draw_main_menu();
    EXPECT_EQ(message(), "");

    testing_rig::set_data_drive_free(0);
    pass({key_for_char('a')});
    draw_main_menu();
    EXPECT_EQ(message(), "Auto Answer CAN NOT be turned on - Your disk is full.");
}

TEST_F(MainMenu, JoinSuspendsAutoAnswerForTheConversation) {
    static uint8_t state_during;
    menu_functions.run_conversation = [] { state_during = call_state; };
    call_state = AUTO_ANSWER;
    pass({key_for_char('j')});
    EXPECT_EQ(state_during & (AUTO_ANSWER | AUTO_ANSWER_SUSPENDED | INCOMING),
              AUTO_ANSWER_SUSPENDED | INCOMING);
    EXPECT_TRUE(call_state & AUTO_ANSWER);
    EXPECT_FALSE(call_state & AUTO_ANSWER_SUSPENDED);

    state_during = 0;
    users[1].name[0] = 0;  // no User Now: nothing happens, no message
    pass({key_for_char('j')});
    EXPECT_EQ(state_during, 0);
    draw_main_menu();
    EXPECT_EQ(message(),
              "You CAN NOT use the phone until you add your name to the User Name List.");
}

TEST_F(MainMenu, EnterOnTheBlankFieldAndUnknownLettersDoNothing) {
    pass({platform::KB_ENTER});
    pass({key_for_char('q')});
    EXPECT_EQ(menu_message, 0);
    EXPECT_EQ(exit_requested, 0);
}

TEST_F(MainMenu, ARingClearsTheEventsAndTheTimer) {
    set_event(EV_RING | EV_KEY);
    timer_running = 1;
    main_menu_pass();
    EXPECT_EQ(event_flags, 0);
    EXPECT_EQ(timer_running, 0);
}

TEST_F(MainMenu, F3AndYesEndsNormallyAndNoStays) {
    pass({platform::key_f(3), key_for_char('n')});
    EXPECT_EQ(exit_requested, 0);
    static bool table_written;
    table_written = false;
    menu_functions.write_user_word_length_table = [] { table_written = true; };
    pass({platform::key_f(3), key_for_char('y')});
    EXPECT_EQ(exit_requested, 1);
    try {
        main_menu_pass();
        FAIL() << "the program did not end";
    } catch (const platform::ProgramEnded& end) {
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(end.last_words, "");
    }
    EXPECT_TRUE(table_written);
}

}  // namespace
