// Start-up: the DOS version check, the title screen and the order of the steps.
#include <cstring>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "shell/startup.h"
#include "shell/title_screen.h"
#include "state/lists.h"
#include "support/rig.h"

namespace {

class Startup : public testing_rig::Rig {
protected:
    void TearDown() override {
        startup_steps = StartupSteps{};
        Rig::TearDown();
    }
};

TEST_F(Startup, DosVersionsOlderThan2Point10EndWithAFailureStatus) {
    const struct {
        int major, minor;
        bool passes;
    } cases[] = {{3, 30, true}, {2, 10, true}, {2, 11, true}, {2, 0, false}, {1, 99, false},
                 {5, 0, true}};
    for (const auto& c : cases) {
        SetUp();
        platform::set_dos_version(platform::DosVersion{c.major, c.minor});
        console->type({platform::KB_ENTER});
        try {
            start_up();
            EXPECT_TRUE(c.passes) << c.major << "." << c.minor;
        } catch (const platform::ProgramEnded& end) {
            EXPECT_FALSE(c.passes) << c.major << "." << c.minor;
            EXPECT_EQ(end.status, 1);
            EXPECT_EQ(end.last_words, "DOS 2.1 OR HIGHER REQUIRED");
            EXPECT_EQ(console->text(0, 0, 26), "DOS 2.1 OR HIGHER REQUIRED");
            EXPECT_EQ(console->attr_at(0, 0), 15);
        }
    }
}

TEST_F(Startup, TitleScreenWaitsForEnterOnly) {
    console->type({platform::key_for_char('x'), platform::key_f(3), platform::KB_ESC,
                   platform::KB_ENTER});
    title_screen();
    EXPECT_EQ(console->keys_left(), 0u);
    EXPECT_EQ(console->text(24, 0, 30), "Press Enter (" + std::string("\x11\xC4\xC4\xD9") +
                                            ") to continue");
    EXPECT_EQ(console->attr_at(24, 0), 11);
    EXPECT_EQ(console->attr_at(24, 13), 15);
    EXPECT_EQ(console->text(15, 36, 7), "Zoravox");
    EXPECT_EQ(console->attr_at(15, 36), 11);
    EXPECT_EQ(console->text(16, 23, 35), "for the Hearing and Speech Impaired");
    EXPECT_EQ(console->text(18, 34, 12), "Version 1.00");
    EXPECT_EQ(console->attr_at(18, 34), 3);
    EXPECT_EQ(console->char_at(14, 16), 201);
    EXPECT_EQ(console->char_at(19, 63), 188);
    EXPECT_EQ(console->cursor_shape, 0x2607);
    for (int row = 2; row <= 9; ++row) {
        bool any = false;
        for (int c = 0; c < 80; ++c)
            if (console->char_at(row, c) == 220) {
                any = true;
                EXPECT_EQ(console->attr_at(row, c), 15);
                EXPECT_GE(c, row >= 4 && row <= 7 ? 21 : 19);
            }
        EXPECT_TRUE(any) << row;
    }
}

TEST_F(Startup, StepsRunInOrderAndOnlyWhenNeeded) {
    static std::vector<std::string> steps;
    steps.clear();
    startup_steps.locate_and_load = [] {
        steps.push_back("load");
        return 0;
    };
    startup_steps.line_idle = [] { steps.push_back("idle"); };
    startup_steps.user_list_editor_change = [] {
        steps.push_back("users");
        std::strcpy(users[1].name, "Kim");
    };
    startup_steps.owner_information = [] { steps.push_back("owner"); };
    startup_steps.count_messages = [] { steps.push_back("messages"); };
    startup_steps.count_conversations = [] { steps.push_back("conversations"); };
    std::strcpy(owner_address, "1 Main Road");
    console->type({platform::KB_ENTER});
    start_up();
    EXPECT_EQ(steps, (std::vector<std::string>{"load", "idle", "users", "messages",
                                               "conversations"}));
}

TEST_F(Startup, ExitChosenWhileLocatingEndsQuietly) {
    startup_steps.locate_and_load = [] { return 1; };
    console->type({platform::KB_ENTER});
    try {
        start_up();
        FAIL();
    } catch (const platform::ProgramEnded& end) {
        EXPECT_EQ(end.status, 0);
    }
}

}  // namespace
