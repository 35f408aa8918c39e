// The auto-answer message editor on the headless screen, in both modes: the screen, the keys
// that follow the changed states, Esc that is no change, F5 back to the stored message, the blank
// refusal, and the main menu's A letter through the real editor. The bytes it writes to the data
// file are checked through the store.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lists/auto_answer_message_editor.h"
#include "lists/screen_script.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "state/lists.h"
#include "state/line_state.h"
#include "state/counts.h"
#include "ui/hooks.h"
#include "ui/screen.h"

namespace {

using lists_testing::help_topics;
using lists_testing::writes;
using platform::KB_DOWN;
using platform::KB_ENTER;
using platform::KB_ESC;

constexpr const char* BLANK_REFUSAL = "You must type an Auto Answer Message before you can Save.";

void store_message(const std::string& text) {
    std::memset(auto_answer_message, 0, sizeof auto_answer_message);
    std::strncpy(auto_answer_message, text.c_str(), 224);
}

class AutoAnswerEditor : public lists_testing::ScreenScript {
protected:
    void SetUp() override {
        ScreenScript::SetUp();
        auto_answer_message_editor_reset();
        std::strcpy(users[1].name, "Ann");
        user_now = 1;
        std::strcpy(owner_address, "12 Oak Street");
    }
    void change() { play([this] { left_with = auto_answer_message_editor(true); }); }
    void turn_on() { play([this] { left_with = auto_answer_message_editor(false); }); }
    int left_with = 0;  // the scan code of the key that left the editor
    // The label of a function key: F3 and F5 on row 23, F10 on row 24.
    std::string label(int key) const {
        if (key == 3) return at(23, 32, 15);
        if (key == 5) return at(23, 65, 15);
        return at(24, 64, 16);
    }
    std::string stored() const { return std::string(auto_answer_message); }
    static std::string padded(const std::string& s, size_t width = 224) {
        return s + std::string(width - s.size(), ' ');
    }
};

TEST_F(AutoAnswerEditor, ChangeModeDrawsTheMessageInItsFramedBox) {
    store_message(std::string(72, 'a') + std::string(76, 'b') + "end");
    look([&] {
        EXPECT_EQ(row(0), heading("CHANGE THE AUTO ANSWER MESSAGE"));
        EXPECT_EQ(at(1, 0, 13), "User Now: Ann");
        EXPECT_EQ(at(12, 3, 75),
                  "Type the message to be spoken when the telephone is Automatically Answered.");
        EXPECT_EQ(attr(12, 3), 7);
        EXPECT_EQ(at(15, 0, 22), "\xC9\xCD Type Message Here \xCD");
        EXPECT_EQ(attr(15, 2), 15);
        EXPECT_EQ(attr(15, 0), 2);
        EXPECT_EQ(at(15, 79, 1), "\xBB");
        EXPECT_EQ(at(19, 0, 2), "\xC8\xCD");
        EXPECT_EQ(at(16, 0, 6), "\xBA \xCD\xCD> ");
        EXPECT_EQ(attr(16, 2), 15);
        EXPECT_EQ(at(16, 6, 72), std::string(72, 'a'));
        EXPECT_EQ(at(17, 2, 76), std::string(76, 'b'));
        EXPECT_EQ(at(18, 2, 76), padded("end", 76));
        EXPECT_EQ(attr(16, 6), 2);  // stored values
        EXPECT_EQ(label(3), "F3=Return      ");
        EXPECT_EQ(label(10), std::string(16, ' '));
        EXPECT_EQ(at(23, 0, 7), "F1=Help");
        EXPECT_EQ(message(), "");
        EXPECT_TRUE(cursor_at(16, 6));
    });
    keys({f(1)});
    look([&] { EXPECT_EQ(help_topics, std::vector<int>{10}); });
    keys({f(3)});
    change();
    EXPECT_EQ(left_with, SCAN_F3);
    EXPECT_TRUE(writes.empty());
}

TEST_F(AutoAnswerEditor, ChangeModeEscIsNoChangeUntilTheNextKeystroke) {
    store_message("Please call back later");
    keys({KB_ESC});
    look([&] {
        EXPECT_EQ(at(16, 6, 72), std::string(72, ' '));
        EXPECT_EQ(label(3), "F3=Return      ");
        EXPECT_EQ(label(10), std::string(16, ' '));
    });
    keys({f(10)});  // nothing happens: the blanking alone is not a change
    look([&] {
        EXPECT_EQ(message(), "");
        EXPECT_TRUE(writes.empty());
    });
    text("Gone fishing");
    look([&] {
        EXPECT_EQ(label(3), "F3=Don't Save  ");
        EXPECT_EQ(label(10), "F10=Save Changes");
    });
    keys({f(10)});
    change();
    EXPECT_EQ(writes, std::vector<std::string>{"auto answer"});
    EXPECT_EQ(stored(), padded("Gone fishing"));
    EXPECT_EQ(left_with, SCAN_F10);
}

TEST_F(AutoAnswerEditor, ABlankMessageIsRefusedAndTheEditorStays) {
    store_message("Hi");
    keys({KB_ESC});
    text(" ");  // a change, but all three lines are blank
    keys({f(10)});
    look([&] {
        EXPECT_EQ(message(), BLANK_REFUSAL);
        EXPECT_EQ(message_attr(), 12);
        EXPECT_TRUE(cursor_at(16, 6));
        EXPECT_EQ(label(3), "F3=Return      ");  // the change is forgotten
        EXPECT_EQ(label(10), std::string(16, ' '));
    });
    keys({f(3)});  // no question: nothing is changed now
    change();
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(stored(), "Hi");
}

TEST_F(AutoAnswerEditor, AMessageRunsOnAcrossTheThreeLinesAndIsWrittenWhole) {
    store_message("");
    text(std::string(71, 'x') + " wrapped");
    keys({KB_DOWN});
    text("third line");  // Down keeps the screen column: after "wrapped"
    keys({f(10)});
    change();
    EXPECT_EQ(stored(), padded(std::string(71, 'x') + " " + padded("wrapped", 76) + "       third line"));
    EXPECT_EQ(std::strlen(auto_answer_message), 224u);
}

TEST_F(AutoAnswerEditor, TurnOnF10AtOnceUsesTheStoredMessageWithoutWriting) {
    store_message("Leave your number");
    look([&] {
        EXPECT_EQ(row(0), heading("TURN AUTO ANSWER ON"));
        EXPECT_EQ(at(12, 3, 63), "Review and make any desired changes to the Auto Answer message.");
        EXPECT_EQ(label(3), "F3=Return      ");
        EXPECT_EQ(label(5), std::string(15, ' '));
        EXPECT_EQ(label(10), "F10=Use This Msg");
    });
    keys({f(1)});
    look([&] { EXPECT_EQ(help_topics, std::vector<int>{9}); });
    keys({f(10)});
    turn_on();
    EXPECT_EQ(left_with, SCAN_F10);
    EXPECT_TRUE(writes.empty());
}

TEST_F(AutoAnswerEditor, TurnOnF5BringsTheStoredMessageBack) {
    store_message("Leave your number");
    text("Call me");
    look([&] {
        EXPECT_EQ(label(5), "F5=Get Old Msg ");
        EXPECT_EQ(label(10), "F10=Use New Msg ");
        EXPECT_EQ(at(16, 6, 17), "Call meour number");
    });
    keys({f(5)});
    look([&] {
        EXPECT_EQ(at(16, 6, 17), "Leave your number");
        EXPECT_EQ(label(5), std::string(15, ' '));
        EXPECT_EQ(label(10), "F10=Use This Msg");
        EXPECT_TRUE(cursor_at(16, 6));
    });
    // After a blanking F5 is offered too, though nothing counts as changed.
    keys({KB_ESC});
    look([&] {
        EXPECT_EQ(label(5), "F5=Get Old Msg ");
        EXPECT_EQ(label(10), "F10=Use New Msg ");
    });
    keys({f(5), f(10)});
    turn_on();
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(stored(), "Leave your number");
}

TEST_F(AutoAnswerEditor, TurnOnF3DeclinesWhateverWasTyped) {
    store_message("Leave your number");
    text("Changed");
    keys({f(3)});
    look([&] { EXPECT_EQ(message(), "Return without saving?  Type y or n."); });
    text("y");
    turn_on();
    EXPECT_EQ(left_with, SCAN_F3);
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(stored(), "Leave your number");
}

TEST_F(AutoAnswerEditor, TurnOnWithABlankStoredMessageOffersNoF10UntilOneIsTyped) {
    store_message("");
    look([&] { EXPECT_EQ(label(10), std::string(16, ' ')); });
    keys({f(10)});
    look([&] { EXPECT_EQ(message(), BLANK_REFUSAL); });
    text("Hello");
    keys({f(10)});
    turn_on();
    EXPECT_EQ(writes, std::vector<std::string>{"auto answer"});
    EXPECT_EQ(stored(), padded("Hello"));
}

TEST_F(AutoAnswerEditor, TheMainMenuLetterTurnsAutoAnswerOnThroughTheEditor) {
    menu_functions.auto_answer_message_editor_turn_on = [] { return auto_answer_message_editor(false); };
    testing_rig::set_data_drive_free(100);
    store_message("Leave your number");
    text("a");
    keys({f(10)});
    play(main_menu_pass);
    EXPECT_TRUE(call_state & AUTO_ANSWER);
    text("a");  // on again: off at once, without the editor
    play(main_menu_pass);
    EXPECT_FALSE(call_state & AUTO_ANSWER);
    text("a");
    keys({f(3)});
    play(main_menu_pass);
    EXPECT_FALSE(call_state & AUTO_ANSWER);
    // Refusals: 40 unread messages before the disk, a full disk before the editor.
    unread_message_count = 40;
    text("a");
    play(main_menu_pass);
    look([&] {
        EXPECT_EQ(message(),
                  "Auto Answer CAN NOT be turned on - You have 40 unread Auto Answer messages.");
    });
    keys({f(3), 'n'});
    play(main_menu_pass);
    unread_message_count = 39;
    testing_rig::set_data_drive_free(0);
    text("a");
    play(main_menu_pass);
    look([&] { EXPECT_EQ(message(), "Auto Answer CAN NOT be turned on - Your disk is full."); });
    keys({f(3), 'n'});
    play(main_menu_pass);
    EXPECT_FALSE(call_state & AUTO_ANSWER);
}

class AutoAnswerBytes : public AutoAnswerEditor {
protected:
    void SetUp() override {
        drive = std::filesystem::temp_directory_path() / ("zoravox-aa-" + std::to_string(getpid()));
        std::filesystem::create_directories(drive);
        setenv("ZOR_DRIVE_C", drive.c_str(), 1);
        AutoAnswerEditor::SetUp();
        set_list_writer_stand_in(nullptr);
        disk_reset();
        set_data_directory('C');
    }
    void TearDown() override {
        AutoAnswerEditor::TearDown();
        std::filesystem::remove_all(drive);
    }
    std::string file() const {
        std::ifstream in(drive / "ZOR" / "ZOR.DAT", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path drive;
};

TEST_F(AutoAnswerBytes, TheMessageIs224CharactersAndAZeroAtItsOffset) {
    create_data_file();
    std::string expected = file();
    text("Please leave a message");
    keys({f(10)});
    change();
    expected.replace(2745, 225, padded("Please leave a message") + std::string(1, '\0'));
    EXPECT_EQ(file(), expected);
}

}  // namespace
