// The user name list editor on the headless screen: both modes, the number field and pending
// actions, remove, User Now, the form with its Y/N answers and checks, and the User Now rules.
#include <cstring>
#include <string>

#include "lists/screen_script.h"
#include "state/lists.h"
#include "ui/screen.h"

namespace {

using lists_testing::help_topics;
using lists_testing::writes;
using platform::KB_ENTER;
using platform::KB_ESC;
using Strings = std::vector<std::string>;

constexpr const char* ADD_NAME_FIRST =
    "You must ADD your name to the User Name List before you continue.";
constexpr const char* CHOOSE = "Type the User Number and then press the desired function key.";

void add_user(int n, const char* name, char hearing = 'Y', char speech = 'Y') {
    std::memset(users[n].name, 0, sizeof users[n].name);
    std::strncpy(users[n].name, name, 30);
    users[n].hearing = hearing;
    users[n].speech = speech;
}

class UserList : public lists_testing::ScreenScript {
protected:
    void run_change() { play([] { user_list_editor(false); }); }
    std::string name_of(int n) const { return std::string(users[n].name); }
    std::string instruction() const { return at(17, 3, 77); }
    static std::string padded(const std::string& s, size_t width) {
        return s + std::string(width - s.size(), ' ');
    }
};

TEST_F(UserList, StartsEmptyAndTheFirstNameSavedBecomesTheUserNow) {
    look([&] {
        EXPECT_EQ(row(0), heading("CHANGE THE USER NAME LIST"));
        EXPECT_EQ(message(), ADD_NAME_FIRST);
        EXPECT_EQ(message_attr(), 12);
        EXPECT_EQ(at(23, 48, 16), std::string(16, ' '));  // F4 blank
        EXPECT_EQ(at(24, 15, 16), std::string(16, ' '));  // F7 blank
        EXPECT_EQ(at(24, 48, 20), "F9=Add/Change a Name");
        EXPECT_EQ(at(23, 0, 15), "F1=Help        ");
        EXPECT_EQ(at(23, 32, 15), "F3=Return      ");
        EXPECT_EQ(at(19, 0, 16), "User Number: [ ]");
        EXPECT_EQ(instruction(), padded(CHOOSE, 77));
        EXPECT_EQ(at(3, 21, 18), "\xC9\xCD User Name List ");
        EXPECT_EQ(at(4, 23, 11), "Num    Name");
        EXPECT_EQ(attr(4, 23), 11);
        EXPECT_EQ(at(13, 24, 1), "9");
        EXPECT_EQ(at(5, 10, 10), std::string(10, ' '));  // no User Now marker
        EXPECT_TRUE(cursor_at(19, 14));
    });
    keys({f(4), f(7)});  // both do nothing while there is no User Now
    look([&] { EXPECT_EQ(instruction(), padded(CHOOSE, 77)); });
    text("1");
    look([&] { EXPECT_EQ(instruction(), padded("Press the desired function key.", 77)); });
    keys({f(9)});
    look([&] {
        EXPECT_EQ(row(0), heading("ADD A USER NAME/IMPAIRMENTS"));
        EXPECT_EQ(at(15, 0, 43), "User Name: [                              ]");
        EXPECT_EQ(at(17, 0, 28), "Hearing Impaired? (Y/N)  [Y]");
        EXPECT_EQ(at(19, 0, 28), " Speech Impaired? (Y/N)  [Y]");
        EXPECT_EQ(attr(17, 26), 2);
        EXPECT_EQ(at(24, 64, 16), std::string(16, ' '));  // F10 blank until a change
        EXPECT_EQ(at(23, 32, 15), "F3=Return      ");
        EXPECT_TRUE(cursor_at(15, 12));
    });
    text("  Ann");
    look([&] {
        EXPECT_EQ(at(24, 64, 16), "F10=Save        ");
        EXPECT_EQ(at(23, 32, 15), "F3=Don't Save  ");
    });
    keys({f(10)});
    look([&] {
        EXPECT_EQ(row(0), heading("CHANGE THE USER NAME LIST"));
        EXPECT_EQ(message(), "");
        EXPECT_EQ(at(5, 28, 3), "Ann");
        EXPECT_EQ(attr(5, 23), 112);
        EXPECT_EQ(attr(5, 57), 112);
        EXPECT_EQ(attr(5, 58), 7);
        EXPECT_EQ(at(5, 10, 8), "User Now");
        EXPECT_EQ(console->char_at(5, 19), 26);
        EXPECT_EQ(attr(5, 19), 143);
        EXPECT_EQ(at(23, 48, 16), "F4=Remove a Name");
        EXPECT_EQ(at(24, 15, 15), "F7=User Now    ");
        EXPECT_EQ(at(1, 10, 3), "Ann");  // the status line names the User Now
        EXPECT_EQ(at(19, 14, 1), " ");
    });
    keys({f(3)});
    run_change();
    EXPECT_EQ(user_now, 1);
    EXPECT_EQ(name_of(1), padded("Ann", 30));
    EXPECT_EQ(users[1].hearing, 'Y');
    EXPECT_EQ(users[1].speech, 'Y');
    EXPECT_EQ(writes, (Strings{"users", "user_now"}));
}

TEST_F(UserList, ADigitWithAnActionPendingRunsItAtOnce) {
    add_user(1, "Ann");
    keys({f(9)});
    look([&] {
        EXPECT_EQ(at(17, 3, 44), "Type the number of the User Name you want to");
        EXPECT_EQ(at(17, 48, 14), "ADD or CHANGE.");
    });
    text("5");  // no Enter: the form for entry 5 opens
    look([&] { EXPECT_EQ(row(0), heading("ADD A USER NAME/IMPAIRMENTS")); });
    text("Bob");
    keys({f(10)});
    look([&] {
        EXPECT_EQ(message(), "To make someone the User Now, press F7.");
        EXPECT_EQ(message_attr(), 14);
        EXPECT_EQ(instruction(), padded(CHOOSE, 77));  // choice and action forgotten
    });
    keys({f(1)});  // a redraw no longer shows the hint
    look([&] { EXPECT_EQ(message(), ""); });
    keys({f(3)});
    run_change();
    EXPECT_EQ(user_now, 1);
    EXPECT_EQ(name_of(5), padded("Bob", 30));
    EXPECT_EQ(help_topics, (std::vector<int>{11}));
}

TEST_F(UserList, AnythingButADigitPutsThePreviousNumberBack) {
    add_user(1, "Ann");
    text("x");
    look([&] { EXPECT_EQ(at(19, 14, 1), " "); });
    text("3");
    text("x");
    look([&] {
        EXPECT_EQ(at(19, 14, 1), "3");
        EXPECT_EQ(instruction(), padded("Press the desired function key.", 77));
    });
    text("0");
    look([&] { EXPECT_EQ(at(19, 14, 1), "3"); });
    keys({KB_ESC});  // a blank field forgets the number
    look([&] { EXPECT_EQ(instruction(), padded(CHOOSE, 77)); });
    keys({f(3)});  // with no number chosen, F3 leaves without a question
    run_change();
}

TEST_F(UserList, BothAnswersNoIsRefusedWithTheCursorOnTheHearingAnswer) {
    text("2");
    keys({f(9)});
    text("Cy");
    keys({KB_ENTER});
    text("x");  // refused: the remembered answer comes back and the cursor stays
    look([&] {
        EXPECT_EQ(at(17, 26, 1), "Y");
        EXPECT_TRUE(cursor_at(17, 26));
    });
    text("n");
    look([&] {
        EXPECT_EQ(at(17, 26, 1), "N");
        EXPECT_TRUE(cursor_at(17, 26));
    });
    keys({KB_ENTER});
    text("n");
    keys({f(10)});
    look([&] {
        EXPECT_EQ(message(), "The answer to at least one impairment must be Yes.");
        EXPECT_EQ(message_attr(), 12);
        EXPECT_TRUE(cursor_at(17, 26));
        EXPECT_EQ(at(24, 64, 16), std::string(16, ' '));
    });
    keys({f(3)});  // the refused answers are still unsaved: F3 asks before they are lost
    look([&] { EXPECT_EQ(message(), "Return without saving?  Type y or n."); });
    text("y");
    look([&] { EXPECT_EQ(row(0), heading("CHANGE THE USER NAME LIST")); });
    keys({f(3)});
    run_change();
    EXPECT_TRUE(user_entry_empty(2));
    EXPECT_TRUE(writes.empty());
}

TEST_F(UserList, ABlankNameIsRefusedFirst) {
    add_user(1, "Ann");
    text("1");
    keys({f(9), KB_ESC, f(10)});
    look([&] {
        EXPECT_EQ(message(), "You must type a Name before you can Save.");
        EXPECT_TRUE(cursor_at(15, 12));
    });
    keys({f(3)});
    text("y");
    keys({f(3)});
    run_change();
    EXPECT_EQ(name_of(1).substr(0, 3), "Ann");
}

TEST_F(UserList, RemovingAnEmptyEntryOnlyReportsIt) {
    add_user(1, "Ann");
    keys({f(4)});
    look([&] { EXPECT_EQ(at(17, 48, 7), "REMOVE."); });
    text("4");
    look([&] {
        EXPECT_EQ(message(), "The Name has been Removed.");
        EXPECT_EQ(message_attr(), 7);
        EXPECT_EQ(instruction(), padded(CHOOSE, 77));
        EXPECT_EQ(at(19, 14, 1), " ");
    });
    keys({f(3)});
    run_change();
    EXPECT_TRUE(writes.empty());
}

// After the refusal the choice is gone: the next F9 waits for a number instead of opening the
// refused user's form, and F3 leaves without a question.
TEST_F(UserList, TheUserNowCannotBeRemoved) {
    add_user(1, "Ann");
    text("1");
    keys({f(4)});
    look([&] {
        EXPECT_EQ(message(), "The User Now CAN NOT be Removed.");
        EXPECT_EQ(message_attr(), 12);
        EXPECT_EQ(at(19, 14, 1), " ");
    });
    keys({f(9)});
    look([&] {
        EXPECT_EQ(row(0), heading("CHANGE THE USER NAME LIST"));
        EXPECT_EQ(at(17, 48, 14), "ADD or CHANGE.");
    });
    keys({f(3)});
    run_change();
    EXPECT_EQ(name_of(1).substr(0, 3), "Ann");
    EXPECT_TRUE(writes.empty());
}

TEST_F(UserList, RemovingAskedAndAnsweredYesBlanksTheEntry) {
    add_user(1, "Ann");
    add_user(2, "Bob", 'N', 'Y');
    text("2");
    keys({f(4)});
    look([&] {
        EXPECT_EQ(message(), "Are you sure you want to Remove this User?  Type y or n.");
        EXPECT_EQ(instruction(), std::string(77, ' '));
    });
    text("y");
    look([&] {
        EXPECT_EQ(message(), "The Name has been Removed.");
        EXPECT_EQ(at(6, 28, 3), "   ");
    });
    keys({f(3)});
    run_change();
    EXPECT_EQ(std::memcmp(users[2].name, " \0", 2), 0);
    EXPECT_EQ(users[2].hearing, 0);
    EXPECT_EQ(users[2].speech, 0);
    EXPECT_EQ(writes, (Strings{"users"}));
}

TEST_F(UserList, F7MakesAnotherUserTheUserNowAndRefusesAnEmptyEntry) {
    add_user(1, "Ann");
    add_user(2, "Bob");
    text("7");
    keys({f(7)});
    look([&] {
        EXPECT_EQ(message(), "There is no User with that Number.");
        EXPECT_EQ(at(19, 14, 1), " ");
    });
    keys({f(7)});
    look([&] { EXPECT_EQ(at(17, 48, 25), "IDENTIFY as the User Now."); });
    text("2");
    look([&] {
        EXPECT_EQ(attr(6, 23), 112);
        EXPECT_EQ(attr(5, 24), 15);
        EXPECT_EQ(at(6, 10, 8), "User Now");
        EXPECT_EQ(at(5, 10, 8), std::string(8, ' '));
    });
    keys({f(3)});
    run_change();
    EXPECT_EQ(user_now, 2);
    EXPECT_EQ(writes, (Strings{"user_now"}));
}

TEST_F(UserList, ReturnWithoutSavingIsAskedAndNoKeepsTheTypedText) {
    add_user(1, "Ann", 'N', 'Y');
    text("1");
    keys({f(9)});
    look([&] {
        EXPECT_EQ(row(0), heading("CHANGE A USER NAME/IMPAIRMENTS"));
        EXPECT_EQ(at(15, 12, 3), "Ann");
        EXPECT_EQ(at(17, 26, 1), "N");
    });
    text("Zed");
    keys({f(3)});
    look([&] { EXPECT_EQ(message(), "Return without saving?  Type y or n."); });
    text("n");
    look([&] {
        EXPECT_EQ(at(15, 12, 3), "Zed");
        EXPECT_EQ(at(24, 64, 16), "F10=Save Changes");
    });
    keys({f(3)});
    text("y");
    keys({f(3)});
    run_change();
    EXPECT_EQ(name_of(1).substr(0, 3), "Ann");
    EXPECT_TRUE(writes.empty());
}

TEST_F(UserList, F3WithANumberChosenAsksBeforeLeaving) {
    add_user(1, "Ann");
    text("1");
    keys({f(3)});
    look([&] { EXPECT_EQ(message(), "Are you sure you want to Return?  Type y or n."); });
    text("n");
    look([&] { EXPECT_EQ(at(19, 14, 1), "1"); });
    keys({f(3)});
    text("y");
    run_change();
}

TEST_F(UserList, IdentifyModeHasItsOwnTitleAndHelp) {
    add_user(1, "Ann");
    look([&] {
        EXPECT_EQ(row(0), heading("IDENTIFY WHO IS USING ZOR"));
        EXPECT_EQ(message(), "");
    });
    keys({f(1)});
    text("1");
    keys({f(9), f(1), f(3), f(3)});
    play([] { user_list_editor(true); });
    EXPECT_EQ(help_topics, (std::vector<int>{1, 12}));
}

TEST_F(UserList, TheListBoxDrawsAtAnyTop) {
    add_user(3, "Cy");
    user_now = 3;
    draw_user_list_box(8);
    EXPECT_EQ(cell_char(8, 21), 201);
    EXPECT_EQ(cell_char(19, 59), 188);
    EXPECT_EQ(cell_char(9, 23), 'N');
    EXPECT_EQ(cell_char(12, 28), 'C');
    EXPECT_EQ(cell_attr(12, 28), 112);
    EXPECT_EQ(cell_attr(11, 24), 15);
    EXPECT_EQ(cell_char(12, 10), 'U');
    EXPECT_EQ(cell_char(12, 19), 26);
    user_now = 0;  // a damaged User Now digit: nobody is marked
    draw_user_list_box(8);
    EXPECT_EQ(cell_char(12, 10), ' ');
    EXPECT_EQ(cell_attr(12, 28), 3);
}

}  // namespace
