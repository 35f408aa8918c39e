// The prepared-message editor on the headless screen: the list box with and without ZOR.THP, the
// form of an own message with its two text lines, its refusals, removal and the refusal for help
// messages, the read screen, and a help message shown in screen mode and spoken.
#include <cstring>
#include <string>

#include "lists/drive_script.h"
#include "state/lists.h"
#include "state/line_state.h"
#include "ui/screen.h"

namespace {

using lists_testing::help_topics;
using lists_testing::writes;
using platform::KB_ENTER;
using Strings = std::vector<std::string>;

constexpr const char* CHOOSE = "Type the Message Number and then press the desired function key.";

void set_message(int n, const char* label, const std::string& text) {
    PreparedMessageRecord& m = prepared_messages[n - 1];
    std::memset(&m, 0, sizeof m);
    std::strncpy(m.label, label, 16);
    std::strncpy(m.text, text.c_str(), 148);
}

std::string padded(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

class PreparedMessages : public lists_testing::DriveScript {
protected:
    void run() { play([] { prepared_message_editor(); }); }
    std::string instruction() const { return at(17, 3, 77); }
};

TEST_F(PreparedMessages, TheListBoxWithAndWithoutTheHelpFile) {
    set_message(2, "Doctor", "Please call my doctor.");
    look([&] {
        EXPECT_EQ(row(0), heading("CHANGE THE PREPARED MESSAGES"));
        EXPECT_EQ(at(3, 26, 25), "\xC9\xCD Prepared Message List ");
        EXPECT_EQ(console->char_at(15, 54), 188);  // 13 rows, 29 columns
        EXPECT_EQ(at(4, 30, 13), "Num     Label");
        EXPECT_EQ(attr(4, 30), 11);
        EXPECT_EQ(at(6, 31, 1), "2");
        EXPECT_EQ(attr(6, 31), 15);
        EXPECT_EQ(at(6, 35, 6), "Doctor");
        EXPECT_EQ(attr(6, 35), 3);
        EXPECT_EQ(at(8, 29, 19), "Telephone User Help");
        EXPECT_EQ(attr(8, 29), 11);
        EXPECT_EQ(at(9, 31, 20), "4   Basic spelling  ");
        EXPECT_EQ(at(14, 31, 20), "9   Special spelling");
        EXPECT_EQ(at(19, 0, 19), "Message Number: [ ]");
        EXPECT_TRUE(cursor_at(19, 17));
        EXPECT_EQ(at(23, 48, 17), "F4=Remove Message");
        EXPECT_EQ(at(24, 48, 26), "F9=Add/Change/Read Message");
        EXPECT_EQ(instruction(), padded(CHOOSE, 77));
    });
    keys({f(9)});
    look([&] {
        EXPECT_EQ(at(17, 3, 56), "Type the number of the Prepared Message that you want to");
        EXPECT_EQ(at(17, 59, 21), "ADD, CHANGE, or READ.");
    });
    keys({f(3)});
    run();

    phone_help_missing = 1;
    text("7");  // not a number while the help file is missing
    look([&] {
        EXPECT_EQ(at(19, 17, 1), " ");
        EXPECT_EQ(at(8, 29, 19), std::string(19, ' '));
        EXPECT_EQ(at(9, 31, 20), std::string(20, ' '));
        EXPECT_EQ(at(6, 35, 6), "Doctor");
    });
    text("3");
    look([&] { EXPECT_EQ(at(19, 17, 1), "3"); });
    keys({f(3)});
    look([&] { EXPECT_EQ(message(), "Are you sure you want to Return?  Type y or n."); });
    text("y");
    run();
}

TEST_F(PreparedMessages, AnOwnMessageIsALabelAndTwoLinesStoredAs148Characters) {
    // A first line that ends in a space, so that the word wrap keeps it whole.
    const std::string first = std::string(71, 'a') + " ", second(76, 'b');
    text("1");
    keys({f(9)});
    look([&] {
        EXPECT_EQ(row(0), heading("ADD A PREPARED MESSAGE"));
        EXPECT_EQ(at(9, 3, 51), "Type in the Message Label and the Prepared Message.");
        EXPECT_EQ(at(13, 0, 33), "Message Label: [                ]");
        EXPECT_EQ(at(15, 0, 21), "\xC9\xCD Type Message Here ");
        EXPECT_EQ(attr(15, 2), 15);
        EXPECT_EQ(console->char_at(18, 79), 188);
        EXPECT_EQ(at(16, 2, 3), "\xCD\xCD>");
        EXPECT_TRUE(cursor_at(13, 16));
    });
    text("  Greeting");
    keys({KB_ENTER});
    look([&] { EXPECT_TRUE(cursor_at(16, 6)); });
    text(first + second);  // the first line runs on into the second
    look([&] {
        EXPECT_EQ(at(16, 6, 72), first);
        EXPECT_EQ(at(17, 2, 76), second);
        EXPECT_EQ(at(24, 64, 16), "F10=Save        ");
    });
    keys({f(10)});
    look([&] { EXPECT_EQ(at(5, 35, 8), "Greeting"); });
    text("1");
    keys({f(9)});
    look([&] {
        EXPECT_EQ(row(0), heading("CHANGE A PREPARED MESSAGE"));
        EXPECT_EQ(at(16, 6, 72), first);
        EXPECT_EQ(at(17, 2, 76), second);
    });
    keys({f(3), f(3)});
    run();
    EXPECT_EQ(std::string(prepared_messages[0].text), first + second);
    EXPECT_EQ(std::string(prepared_messages[0].label), padded("Greeting", 16));
    EXPECT_EQ(writes, (Strings{"prepared"}));
}

TEST_F(PreparedMessages, TheLabelIsCheckedBeforeTheText) {
    text("2");
    keys({f(9)});
    keys({KB_ENTER});
    text("x");
    keys({KB_ENTER, KB_ENTER, f(10)});  // Enter wraps from the last line to the label
    look([&] {
        EXPECT_EQ(message(), "You must type a Message Label before you can Save.");
        EXPECT_EQ(message_attr(), 12);
        EXPECT_TRUE(cursor_at(13, 16));
    });
    text("Label");
    keys({KB_ENTER, platform::KB_DEL, f(10)});
    look([&] {
        EXPECT_EQ(message(), "You must type a Message before you can Save.");
        EXPECT_TRUE(cursor_at(16, 6));
    });
    keys({f(3)});
    text("y");  // "Return without saving"
    keys({f(3)});
    run();
    EXPECT_TRUE(writes.empty());
    EXPECT_FALSE(own_message_stored(2));
}

TEST_F(PreparedMessages, RemovingAnOwnMessageAndTheHelpMessagesThatCannotBe) {
    set_message(3, "Bye", "Goodbye for now.");
    keys({f(4)});
    text("5");
    look([&] {
        EXPECT_EQ(message(), "You CAN NOT Remove a Help Message.");
        EXPECT_EQ(message_attr(), 12);
        EXPECT_EQ(at(19, 17, 1), " ");  // the refusal forgets the choice and the action
    });
    keys({f(4)});
    text("3");
    look([&] { EXPECT_EQ(message(), "Are you sure you want to Remove this Message?  Type y or n."); });
    text("y");
    look([&] {
        EXPECT_EQ(message(), "The Message has been Removed.");
        EXPECT_EQ(at(23, 48, 17), std::string(17, ' '));  // no own message is left: F4 goes
    });
    keys({f(4), f(3)});
    run();
    EXPECT_EQ(std::string(prepared_messages[2].label), " ");
    EXPECT_EQ(std::string(prepared_messages[2].text), " ");
    EXPECT_EQ(writes, (Strings{"prepared"}));
}

// A label without a text is stored and can be removed, but is not there to be chosen or changed.
TEST_F(PreparedMessages, AHalfFilledMessageIsStoredButNotPresent) {
    set_message(1, "Only a label", "");
    EXPECT_TRUE(own_message_stored(1));
    EXPECT_FALSE(own_message_present(1));
    EXPECT_FALSE(prepared_message_choosable(1));
    text("1");
    keys({f(9)});
    look([&] {
        EXPECT_EQ(row(0), heading("ADD A PREPARED MESSAGE"));
        EXPECT_EQ(at(13, 16, 12), "Only a label");
    });
    keys({f(3), f(4)});
    text("1");
    text("y");
    keys({f(3)});
    run();
    EXPECT_EQ(writes, (Strings{"prepared"}));
    EXPECT_FALSE(own_message_stored(1));
}

TEST_F(PreparedMessages, TheReadScreenShowsAHelpMessage) {
    text("4");
    keys({f(9)});
    look([&] {
        EXPECT_EQ(row(0), heading("READ A PREPARED MESSAGE"));
        EXPECT_EQ(at(5, 0, 19), "Help Message Label:");
        EXPECT_EQ(attr(5, 0), 15);
        EXPECT_EQ(at(5, 20, 14), "Basic spelling");
        EXPECT_EQ(attr(5, 20), 3);
        EXPECT_EQ(at(8, 1, 17), "Help 0 line 1.  H");
        EXPECT_EQ(attr(8, 1), 3);
        EXPECT_EQ(at(24, 64, 16), std::string(16, ' '));
    });
    keys({f(10), f(1), f(3)});
    look([&] { EXPECT_EQ(row(0), heading("CHANGE THE PREPARED MESSAGES")); });
    keys({f(3)});
    run();
    EXPECT_EQ(help_topics, (std::vector<int>{8}));
}

TEST_F(PreparedMessages, ScreenModeSpacesFullStopsAndBreaksAtTheEdge) {
    // Message 0: full stops and a comma before a letter; message 1: one word longer than a row.
    std::string file = "A.b,c, d.\r\n";
    for (int i = 1; i < 8; ++i) file += "\r\n";
    file += std::string(76, 'x') + std::string(10, 'y') + "\r\n" + std::string(76, 'z') + "\r\n";
    write_phone_help(file);
    EXPECT_EQ(show_help_message(0, false), 0);
    refresh_screen();
    EXPECT_EQ(at(8, 0, 15), " A.  b, c, d.  ");
    clear_area(0, 24, 0, 79);
    EXPECT_EQ(show_help_message(1, false), 0);
    refresh_screen();
    // The file's line is cut at 76; the flow goes on from column 77 and breaks at the edge.
    EXPECT_EQ(at(8, 1, 79), std::string(76, 'x') + "zzz");
    EXPECT_EQ(at(9, 1, 73), std::string(73, 'z'));
    EXPECT_EQ(at(10, 0, 80), std::string(80, ' '));

    // A flow that would run past row 20 stops there.
    std::string tall;
    for (int i = 0; i < 8; ++i) tall += std::string(76, 'w') + "\r\n";
    write_phone_help(tall);
    clear_area(0, 24, 0, 79);
    EXPECT_EQ(show_help_message(0, false), 0);
    refresh_screen();
    EXPECT_EQ(at(15, 1, 1), "w");
    EXPECT_EQ(at(21, 0, 80).find('w'), std::string::npos);
}

TEST_F(PreparedMessages, SpeakModeSpeaksEachLineAsTheProgramsOwnWords) {
    std::string file = lists_testing::phone_help_file();
    file.replace(file.find("Help 1 line 4."), 14, "");  // message 1 ends after three lines
    write_phone_help(file);
    EXPECT_EQ(show_help_message(1, true), 0);
    EXPECT_EQ(spoken, (Strings{"p:Help 1 line 1.", "transcribe", "p:Help 1 line 2.", "transcribe",
                               "p:Help 1 line 3.", "transcribe"}));
}

// A short or missing file is not a disk error: what was read is shown, and nothing asks for a
// retry that would end the program on F3.
TEST_F(PreparedMessages, AShortOrMissingFileIsNoDiskError) {
    write_phone_help("Only line.\r\n");
    EXPECT_EQ(show_help_message(0, false), 0);
    refresh_screen();
    EXPECT_EQ(at(8, 1, 10), "Only line.");
    EXPECT_EQ(show_help_message(3, true), 0);
    EXPECT_TRUE(spoken.empty());
    std::filesystem::remove(dir / "ZOR" / "ZOR.THP");
    EXPECT_EQ(show_help_message(0, true), 0);
    EXPECT_TRUE(spoken.empty());
}

TEST_F(PreparedMessages, ADiskErrorIsReportedForARetry) {
    platform::inject_fault(platform::FileFault{.ops = platform::FOP_READ, .path = "ZOR.THP"});
    EXPECT_EQ(show_help_message(0, false), 1);
    EXPECT_NE(disk_error_code, 0);
    EXPECT_EQ(show_help_message(0, false), 0);
}

}  // namespace
