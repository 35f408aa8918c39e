// The telephone directory on the headless screen: its order and lookup, the paged list box with
// its end marker, the editor keyed by the nickname (Enter only), remove with the pointer and the
// question, add and change with the FULL refusal, the form's checks in order, and the landing
// page with its arrow after a save.
#include <cstring>
#include <string>

#include "lists/directory.h"
#include "lists/directory_editor.h"
#include "lists/screen_script.h"
#include "state/line_state.h"
#include "state/lists.h"
#include "ui/screen.h"

namespace {

using lists_testing::help_topics;
using lists_testing::writes;
using platform::KB_ENTER;
using platform::KB_ESC;
using platform::KB_PGDN;
using platform::KB_PGUP;
using platform::KB_TAB;
using Strings = std::vector<std::string>;

constexpr const char* END_MARKER = " * * *   E N D   O F   L I S T   * * * ";
constexpr const char* CHOOSE = "Enter a Nickname and then press the desired function key.";
constexpr const char* ASK = "Type the Nickname for the entry that you want to ";

void put_entry(int i, const char* nickname, const char* name, const char* number) {
    std::snprintf(directory[i].nickname, sizeof directory[i].nickname, "%-8s", nickname);
    std::snprintf(directory[i].name, sizeof directory[i].name, "%-27s", name);
    std::snprintf(directory[i].number, sizeof directory[i].number, "%-29s", number);
}

// Entries 0 to n - 1, already in order: nicknames N00, N01... and names ending in A00, A01...
void fill_directory(int n) {
    for (int i = 0; i < n; ++i) {
        char nickname[9], name[28], number[30];
        std::snprintf(nickname, sizeof nickname, "N%02d", i % 100);
        std::snprintf(name, sizeof name, "Person A%02d", i);
        std::snprintf(number, sizeof number, "555-01%02d", i);
        put_entry(i, nickname, name, number);
    }
}

std::string trimmed(const char* text, size_t width) {
    std::string s(text, strnlen(text, width));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}
std::string nickname_of(int i) { return trimmed(directory[i].nickname, 8); }
std::string name_of(int i) { return trimmed(directory[i].name, 27); }
std::string number_of(int i) { return trimmed(directory[i].number, 29); }

class Directory : public lists_testing::ScreenScript {
protected:
    void SetUp() override {
        ScreenScript::SetUp();
        directory_editor_reset();
        std::strcpy(users[1].name, "Ann");
        user_now = 1;
        std::strcpy(owner_address, "12 Oak Street");
    }
    void run_editor() { play(directory_editor); }
    std::string instruction() const { return row(14); }
    static std::string padded(const std::string& s, size_t width = 80) {
        return s + std::string(width - s.size(), ' ');
    }
    // Types a nickname on the list screen, presses the key and answers the form.
    void add(const std::string& nickname, const std::string& name, const std::string& number) {
        keys({f(9)});
        text(nickname);
        keys({KB_ENTER});
        text(name);
        keys({KB_ENTER});
        text(number);
        keys({f(10)});
    }
};

TEST(DirectoryLookup, MatchesWithoutCaseLeadingOrTrailingSpacesAndSkipsTheExcluded) {
    for (auto& e : directory) e = DirectoryRecord{};
    put_entry(0, "BOB", "Robert Jones", "5551234");
    put_entry(1, "ann", "Ann Lee", "5554321");
    put_entry(2, "BOB2", "Bob Brown", "5559999");
    const struct {
        bool by_name;
        int exclude;
        const char* text;
        int found;
    } cases[] = {
        {false, 32, "bob", 0},       {false, 32, "  Bob  ", 0}, {false, 0, "bob", 32},
        {false, 32, "ANN", 1},       {false, 32, "bo", 32},     {false, 32, "   ", 32},
        {false, 32, "", 32},         {true, 32, "ann lee", 1},  {true, 32, "Ann", 32},
        {true, 32, " BOB BROWN", 2},
    };
    for (const auto& c : cases) {
        char text[40];
        std::strcpy(text, c.text);
        EXPECT_EQ(find_directory_entry(c.by_name, c.exclude, text), c.found) << "'" << c.text << "'";
        EXPECT_NE(text[0], ' ') << "leading spaces stay in '" << c.text << "'";
    }
    EXPECT_EQ(directory_count(), 3);
}

TEST_F(Directory, AddsInOrderOfTheLastWordOfTheNameAfterItsEquals) {
    look([&] {
        EXPECT_EQ(row(0), heading("CHANGE THE TELEPHONE DIRECTORY"));
        EXPECT_EQ(at(3, 3, 24), "\xC9\xCD Telephone Directory \xCD");
        EXPECT_EQ(at(3, 66, 7), " Page 1");
        EXPECT_EQ(at(4, 5, 8), "Nickname");
        EXPECT_EQ(attr(4, 5), 11);
        EXPECT_EQ(at(6, 20, 39), END_MARKER);  // an empty directory: the marker below no entry
        EXPECT_EQ(at(16, 7, 20), "Nickname: [        ]");
        EXPECT_EQ(attr(16, 7), 15);
        EXPECT_EQ(instruction(), padded(std::string("   ") + CHOOSE));
        EXPECT_EQ(at(23, 48, 16), std::string(16, ' '));  // F4 only once there is an entry
        EXPECT_EQ(at(24, 48, 20), "F9=Add/Change Entry ");
        EXPECT_EQ(at(24, 15, 15), std::string(15, ' '));  // neither page key
        EXPECT_EQ(at(24, 32, 15), std::string(15, ' '));
        EXPECT_EQ(message(), "");
        EXPECT_TRUE(cursor_at(16, 18));
    });
    keys({f(9)});
    look([&] {
        EXPECT_EQ(instruction(), padded(std::string(ASK) + "Add or Change and press Enter."));
    });
    text("smith");
    look([&] { EXPECT_EQ(row(0), heading("CHANGE THE TELEPHONE DIRECTORY")); });  // no Enter yet
    keys({KB_ENTER});
    look([&] {
        EXPECT_EQ(row(0), heading("ADD A DIRECTORY ENTRY"));
        EXPECT_EQ(at(14, 3, 46), "Enter the Nickname, Name and Telephone Number.");
        EXPECT_EQ(at(16, 0, 27), "       Nickname: [smith   ]");
        EXPECT_EQ(at(18, 0, 46), "           Name: [                           ]");
        EXPECT_EQ(at(20, 0, 48), "Telephone Number [                             ]");
        EXPECT_EQ(attr(16, 18), 2);
        EXPECT_TRUE(cursor_at(18, 18));  // the typed nickname is kept; the name comes next
    });
    text("John Smith");
    keys({KB_ENTER});
    text("555-1000");
    keys({f(10)});
    look([&] {
        EXPECT_EQ(row(0), heading("CHANGE THE TELEPHONE DIRECTORY"));
        EXPECT_EQ(at(5, 5, 5), "smith");
        EXPECT_EQ(at(5, 15, 10), "John Smith");
        EXPECT_EQ(at(5, 44, 8), "555-1000");
        EXPECT_EQ(console->char_at(5, 4), 26);  // the arrow where it landed
        EXPECT_EQ(attr(5, 4), 15);
        EXPECT_EQ(at(7, 20, 39), END_MARKER);
        EXPECT_EQ(at(16, 18, 8), "        ");  // the nickname field is blank again
        EXPECT_EQ(at(23, 48, 15), "F4=Remove Entry");
    });
    add("jones", "Ann Jones", "555-2000");
    add("jones2", "Bob  Jones  ", "555-3000");
    keys({f(3)});
    run_editor();
    EXPECT_EQ((Strings{nickname_of(0), nickname_of(1), nickname_of(2)}),
              (Strings{"jones", "jones2", "smith"}));
    EXPECT_EQ(name_of(1), "Bob  Jones");
    EXPECT_EQ(directory_count(), 3);
    EXPECT_EQ(writes, (Strings{"directory", "directory", "directory"}));
}

TEST_F(Directory, ABlankNameGoesFirstAndLeadingSpacesAreRemoved) {
    put_entry(0, "ann", "Ann Adams", "5551111");
    keys({f(9)});
    text("  nobody");
    keys({KB_ENTER, KB_ENTER});  // to the number, the name left blank
    text("   5552222");
    keys({f(10), f(3)});
    run_editor();
    EXPECT_EQ(nickname_of(0), "nobody");
    EXPECT_EQ(number_of(0), "5552222");
    EXPECT_EQ(nickname_of(1), "ann");
}

TEST_F(Directory, AChangedNameMovesToItsPlaceAndTheListShowsTheLandingPage) {
    fill_directory(12);
    text("N01");
    keys({f(9)});  // a typed key is enough for a function key
    look([&] {
        EXPECT_EQ(row(0), heading("CHANGE A DIRECTORY ENTRY"));
        EXPECT_EQ(at(16, 18, 8), "N01     ");
        EXPECT_EQ(at(18, 18, 10), "Person A01");
        EXPECT_EQ(console->char_at(6, 3), 205);  // the pointer at the entry's row
        EXPECT_EQ(console->char_at(6, 4), 16);
        EXPECT_TRUE(cursor_at(16, 18));
    });
    keys({KB_ENTER, KB_ESC});
    text("Zed Zz");
    keys({f(10)});
    look([&] {
        EXPECT_EQ(at(3, 66, 7), " Page 2");
        EXPECT_EQ(at(8, 15, 6), "Zed Zz");  // entry 11, the fourth row of page 2
        EXPECT_EQ(console->char_at(8, 4), 26);
        EXPECT_EQ(at(24, 15, 10), "F7=Page Up");
        EXPECT_EQ(at(24, 32, 15), std::string(15, ' '));
    });
    text("x");  // typing erases the arrow
    look([&] { EXPECT_EQ(console->char_at(8, 4), ' '); });
    keys({KB_ESC, f(3)});
    run_editor();
    EXPECT_EQ(name_of(11), "Zed Zz");
    EXPECT_EQ(nickname_of(1), "N02");
}

TEST_F(Directory, ANicknameCollidesWhateverItsCaseAndTheDuplicateIsShown) {
    fill_directory(10);
    put_entry(9, "BOB", "Person A09", "5559999");
    text("bob");  // the lookup finds BOB: change mode
    keys({KB_ENTER, f(9)});
    look([&] { EXPECT_EQ(row(0), heading("CHANGE A DIRECTORY ENTRY")); });
    keys({f(3)});
    text("N00");
    keys({KB_ENTER, f(9), KB_ESC});
    text("bob     ");
    keys({f(10)});
    look([&] {
        EXPECT_EQ(message(), "The Nickname has already been used - Please type another.");
        EXPECT_EQ(message_attr(), 12);
        EXPECT_EQ(at(3, 66, 7), " Page 2");  // BOB's page, with the arrow at its row
        EXPECT_EQ(console->char_at(6, 3), 26);
        EXPECT_EQ(at(24, 64, 16), std::string(16, ' '));  // unchanged again: no F10
        EXPECT_EQ(at(23, 32, 15), "F3=Return      ");
        EXPECT_TRUE(cursor_at(16, 18));
    });
    keys({f(3)});  // the refused typing is still unsaved: F3 asks first
    text("y");
    keys({f(3)});
    run_editor();
    EXPECT_EQ(nickname_of(0), "N00");
    EXPECT_TRUE(writes.empty());
}

TEST_F(Directory, ABlankNicknameAndAnUndialableNumberAreRefusedInOrder) {
    keys({f(9)});
    text("amy");
    keys({KB_ENTER, KB_ENTER});
    text("555!QQQQ");  // an exclamation mark cannot be dialled
    keys({f(10)});
    look([&] {
        EXPECT_EQ(message(), "Can not dial the number you typed -- Please type another number.");
        EXPECT_TRUE(cursor_at(20, 18));
        EXPECT_EQ(at(24, 64, 16), "F10=Save        ");  // the form stays changed
    });
    keys({KB_TAB, KB_ESC, f(10)});
    look([&] {
        EXPECT_EQ(message(), "You must type a Nickname before you can Save.");
        EXPECT_TRUE(cursor_at(16, 18));
        EXPECT_EQ(at(24, 64, 16), std::string(16, ' '));
    });
    text("amy");
    keys({KB_TAB, KB_TAB, KB_ESC});
    text("      ");
    keys({f(10)});
    look([&] {
        EXPECT_EQ(message(), "Can not dial the number you typed -- Please type another number.");
    });
    keys({KB_ESC});
    text("555 !ZERO");
    keys({f(10)});
    look([&] { EXPECT_TRUE(cursor_at(20, 18)); });
    keys({f(3)});
    text("y");
    look([&] { EXPECT_EQ(at(16, 18, 8), "        "); });  // leaving blanks the nickname
    keys({f(3)});
    run_editor();
    EXPECT_EQ(directory_count(), 0);
    EXPECT_TRUE(writes.empty());
}

TEST_F(Directory, FullAtThirtyTwoYetAnExistingNicknameCanStillBeChanged) {
    fill_directory(32);
    text("newbie");
    keys({f(9)});
    look([&] {
        EXPECT_EQ(message(), "The Telephone Directory is FULL - no more entries can be ADDed.");
        EXPECT_EQ(message_attr(), 12);
        EXPECT_EQ(at(16, 18, 8), "        ");
        EXPECT_EQ(instruction(), padded(std::string("   ") + CHOOSE));
    });
    text("n31");
    keys({KB_ENTER});
    look([&] { EXPECT_EQ(instruction(), padded("   Press the desired function key.")); });
    keys({f(9), KB_TAB, KB_ESC});
    text("Aaron 0");  // the key "0" sorts before every "A.."
    keys({f(10)});
    look([&] {
        EXPECT_EQ(at(3, 66, 7), " Page 1");
        EXPECT_EQ(console->char_at(5, 4), 26);
        EXPECT_EQ(at(13, 20, 39), std::string(39, '\xCD'));  // the list goes on
    });
    keys({f(3)});
    run_editor();
    EXPECT_EQ(nickname_of(0), "N31");
    EXPECT_EQ(nickname_of(31), "N30");
    EXPECT_EQ(directory_count(), 32);
}

TEST_F(Directory, EightEntriesEndOnTheBottomEdgeAndNineMakeTwoPages) {
    fill_directory(8);
    look([&] {
        EXPECT_EQ(at(12, 5, 3), "N07");
        EXPECT_EQ(at(13, 20, 39), END_MARKER);
        EXPECT_EQ(at(24, 32, 15), std::string(15, ' '));  // F8 blank
    });
    keys({f(8), KB_PGDN});
    look([&] { EXPECT_EQ(at(3, 66, 7), " Page 1"); });
    keys({f(3)});
    run_editor();

    fill_directory(9);
    look([&] {
        EXPECT_EQ(at(13, 20, 5), "\xCD\xCD\xCD\xCD\xCD");  // no marker: the list goes on
        EXPECT_EQ(at(24, 32, 12), "F8=Page Down");
        EXPECT_EQ(at(24, 15, 15), std::string(15, ' '));
    });
    keys({KB_PGDN});
    look([&] {
        EXPECT_EQ(at(3, 66, 7), " Page 2");
        EXPECT_EQ(at(5, 5, 3), "N08");
        EXPECT_EQ(at(6, 5, 8), "        ");
        EXPECT_EQ(at(7, 20, 39), END_MARKER);
        EXPECT_EQ(at(24, 15, 10), "F7=Page Up");
        EXPECT_EQ(at(24, 32, 15), std::string(15, ' '));
    });
    keys({f(8)});  // the last page: nothing moves
    look([&] { EXPECT_EQ(at(3, 66, 7), " Page 2"); });
    keys({KB_PGUP});
    look([&] { EXPECT_EQ(at(3, 66, 7), " Page 1"); });
    keys({f(1)});
    look([&] { EXPECT_EQ(help_topics, (std::vector<int>{15})); });
    keys({f(3)});
    run_editor();
}

TEST_F(Directory, RemovesWithThePointerAndTheQuestionAndRefusesAnUnknownNickname) {
    fill_directory(10);
    keys({f(4)});
    look([&] { EXPECT_EQ(instruction(), padded(std::string(ASK) + "Remove and press Enter.")); });
    text("nobody");
    keys({KB_ENTER});
    look([&] {
        EXPECT_EQ(message(), "The Nickname you entered is not in the Directory.");
        EXPECT_EQ(message_attr(), 12);
        EXPECT_EQ(at(16, 18, 8), "        ");
        EXPECT_EQ(instruction(), padded(std::string("   ") + CHOOSE));
    });
    text("n09");
    keys({f(4)});
    look([&] {
        EXPECT_EQ(at(3, 66, 7), " Page 2");
        EXPECT_EQ(console->char_at(6, 3), 205);
        EXPECT_EQ(console->char_at(6, 4), 16);
        EXPECT_EQ(attr(6, 3), 15);
        EXPECT_EQ(message(), "Are you sure you want to Remove this Entry?  Type y or n.");
    });
    text("n");
    look([&] { EXPECT_EQ(at(16, 18, 8), "        "); });
    text("N00");
    keys({KB_ENTER, f(4)});
    text("y");
    look([&] {
        EXPECT_EQ(message(), "The Entry has been Removed.");
        EXPECT_EQ(message_attr(), 7);
        EXPECT_EQ(at(3, 66, 7), " Page 1");
        EXPECT_EQ(at(5, 5, 3), "N01");
    });
    keys({f(3)});
    run_editor();
    EXPECT_EQ(directory_count(), 9);
    EXPECT_EQ(nickname_of(8), "N09");
    EXPECT_EQ(writes, (Strings{"directory"}));
}

// The reminder comes back on every pass whose message line is empty, as on the other lists.
TEST_F(Directory, TheReminderIsShownOnEveryPassAndF3AsksOnlyWithANickname) {
    owner_address[0] = 0;
    const std::string reminder =
        "You have NOT put your address & phone number in the Owner Information List.";
    look([&] {
        EXPECT_EQ(message(), reminder);
        EXPECT_EQ(message_attr(), 12);
    });
    text("x");
    keys({f(3)});
    look([&] { EXPECT_EQ(message(), "Are you sure you want to Return?  Type y or n."); });
    text("n");
    look([&] {
        EXPECT_EQ(message(), reminder);
        EXPECT_EQ(message_attr(), 12);
    });
    // Something of the line's cleared the message line and returned to the screen as it stood.
    look([&] {
        clear_area(22, 22, 0, 79);
        line_attention = 1;
    });
    keys({KB_ESC});
    look([&] { EXPECT_EQ(message(), reminder); });
    keys({KB_ESC, f(3)});
    run_editor();
}

}  // namespace
