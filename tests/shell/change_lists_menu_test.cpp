// The change-lists menu on the headless screen: its lines, reminders, and the letters.
#include <cstring>
#include <string>

#include "lists/screen_script.h"
#include "state/lists.h"

namespace {

using lists_testing::help_topics;

class ChangeListsMenu : public lists_testing::ScreenScript {
protected:
    void run() { play(change_lists_menu); }
};

int directory_opened = 0;

TEST_F(ChangeListsMenu, ShowsItsLinesAndTheUserNowReminder) {
    look([&] {
        EXPECT_EQ(row(0), heading("CHANGE LISTS, DIRECTORY, OR SPOKEN MESSAGES"));
        EXPECT_EQ(at(5, 25, 23), "A   Auto Answer message");
        EXPECT_EQ(attr(5, 25), 15);
        EXPECT_EQ(attr(5, 29), 3);
        EXPECT_EQ(at(9, 25, 21), "O   Owner information");
        EXPECT_EQ(at(17, 25, 13), "W   Word list");
        EXPECT_EQ(at(20, 0, 47), "Type the letter of what you want to change: [ ]");
        EXPECT_EQ(at(23, 0, 15), "F1=Help        ");
        EXPECT_EQ(at(23, 32, 15), "F3=Return      ");
        EXPECT_EQ(message(),
                  "You CAN NOT use the phone until you add your name to the User Name List.");
        EXPECT_EQ(message_attr(), 12);
        EXPECT_TRUE(cursor_at(20, 45));
    });
    keys({platform::key_f(1), platform::key_f(3)});
    run();
    EXPECT_EQ(help_topics, (std::vector<int>{3}));
}

TEST_F(ChangeListsMenu, LettersReachTheirEditorsAndAMissingOneOnlyFlushes) {
    std::strcpy(users[1].name, "Ann");
    directory_opened = 0;
    change_lists_functions.directory_editor = [] { ++directory_opened; };
    look([&] {
        EXPECT_EQ(message(),
                  "You have NOT put your address & phone number in the Owner Information List.");
    });
    text("u");
    look([&] { EXPECT_EQ(row(0), heading("CHANGE THE USER NAME LIST")); });
    keys({platform::key_f(3)});
    text("O");
    look([&] { EXPECT_EQ(row(0), heading("CHANGE OWNER INFORMATION")); });
    keys({platform::key_f(3)});
    text("p");  // no prepared-message editor yet: the menu stays
    look([&] { EXPECT_EQ(row(0), heading("CHANGE LISTS, DIRECTORY, OR SPOKEN MESSAGES")); });
    text("t");
    keys({platform::KB_ENTER, platform::key_f(3)});
    run();
    EXPECT_EQ(directory_opened, 1);
}

}  // namespace
