// Start-up with a new data file: the user name list opens, then the owner information, and the
// main menu afterwards carries no reminder.
#include <cstring>
#include <string>

#include "lists/screen_script.h"
#include "shell/connect.h"
#include "state/lists.h"
#include "ui/hooks.h"
#include "ui/screen.h"

namespace {

using lists_testing::writes;
using Strings = std::vector<std::string>;

class StartupWithANewFile : public lists_testing::ScreenScript {
protected:
    void SetUp() override {
        ScreenScript::SetUp();
        auto keep_owner = owner_information_steps;
        auto keep_help = screen_hooks.show_help;
        connect_subsystems();
        // Only the screens of this test run; the writers stay the recorders.
        const StartupSteps connected = startup_steps;
        startup_steps = StartupSteps{};
        startup_steps.user_list_editor_change = connected.user_list_editor_change;
        startup_steps.owner_information = connected.owner_information;
        owner_information_steps = keep_owner;
        screen_hooks.show_help = keep_help;
    }
};

TEST_F(StartupWithANewFile, AsksForAUserThenTheOwnerAndTheMenuHasNoReminder) {
    keys({platform::KB_ENTER});  // the title screen
    look([&] {
        EXPECT_EQ(row(0), heading("CHANGE THE USER NAME LIST"));
        EXPECT_EQ(message(), "You must ADD your name to the User Name List before you continue.");
        EXPECT_EQ(at(23, 48, 16), std::string(16, ' '));
        EXPECT_EQ(at(24, 15, 16), std::string(16, ' '));
    });
    keys({f(9)});
    text("1Ann Lee");
    keys({f(10), f(3)});
    look([&] {
        EXPECT_EQ(row(0), heading("CHANGE OWNER INFORMATION"));
        EXPECT_EQ(at(13, 30, 1), "T");
        EXPECT_EQ(at(18, 33, 1), "N");
        EXPECT_EQ(message(), "You must type an Address and Phone Number before you continue.");
    });
    text("1 Elm Road");
    keys({platform::KB_ENTER});
    text("555 0101");
    keys({f(10)});
    play(start_up);
    EXPECT_EQ(user_now, 1);
    EXPECT_EQ(writes, (Strings{"users", "user_now", "owner", "voice 0"}));
    draw_main_menu();
    refresh_screen();
    EXPECT_EQ(row(22), std::string(80, ' '));
    EXPECT_EQ(at(1, 10, 7), "Ann Lee");
}

}  // namespace
