// The MAKE A CALL screen on the headless screen, with the real driver core in-process (virtual
// time, the built-in demo parties and a far-end phone) and a data drive for the last call: the
// lookup by nickname and by name, F10 offered once both fields hold text, the number check, a
// call that connects leaving the screen, a busy call bringing it back with the fields and F5,
// F2, F4 with its lookup again, the pages, F3 and the warnings.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../telephony/line_rig.h"
#include "conversation/make_a_call_screen.h"
#include "lists/directory.h"
#include "lists/screen_script.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "state/lists.h"
#include "state/counts.h"
#include "ui/hooks.h"
#include "ui/screen.h"

namespace {

namespace fs = std::filesystem;
using platform::KB_ENTER;
using platform::KB_ESC;
using platform::KB_PGDN;
using platform::KB_TAB;
using telephony_testing::steps;  // what the call steps saw

constexpr const char* BUSY = "The number you called is BUSY.";
constexpr const char* BLANK_KEY = "                ";

void put_entry(int i, const char* nickname, const char* name, const char* number) {
    std::snprintf(directory[i].nickname, sizeof directory[i].nickname, "%-8s", nickname);
    std::snprintf(directory[i].name, sizeof directory[i].name, "%-27s", name);
    std::snprintf(directory[i].number, sizeof directory[i].number, "%-29s", number);
}

std::string padded(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

bool free_space_none = false;

class MakeACall : public lists_testing::KeyScript<telephony_testing::LiveLineTest> {
protected:
    void SetUp() override {
        drive = fs::temp_directory_path() / ("zoravox-calls-" + std::to_string(getpid()));
        fs::create_directories(drive);
        setenv("ZOR_DRIVE_C", drive.c_str(), 1);
        LiveLineTest::SetUp();
        set_data_directory('C');
        create_data_file();
        main_menu_reset();
        user_list_editor_reset();
        directory_editor_reset();
        directory_writers.write_directory = write_directory;
        user_list_writers.write_users = write_users;
        user_list_writers.write_user_now = write_user_now;
        free_space_none = false;
        screen_hooks.data_drive_free_space = [] { return uint16_t(free_space_none ? 0 : 32767); };
        screen_hooks.show_help = [](int topic) { lists_testing::help_topics.push_back(topic); };
        lists_testing::help_topics.clear();
        std::strcpy(users[1].name, "Ann");
        users[1].hearing = users[1].speech = 'Y';
        user_now = 1;
        std::strcpy(owner_address, "12 Oak Street");
        put_entry(0, "bob", "Robert Jones", "555-1234");
        put_entry(1, "mom", "Mary Smith", "5551235");
        start_script();
    }
    void TearDown() override {
        LiveLineTest::TearDown();
        fs::remove_all(drive);
    }
    void run_screen() { play(make_a_call_screen); }
    std::string name_field() const { return at(17, 19, 59); }
    std::string number_field() const { return at(19, 19, 29); }
    std::string f10() const { return at(24, 64, 16); }
    std::string file_bytes(size_t offset, size_t count) const {
        std::ifstream in(drive / "ZOR" / "ZOR.DAT", std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), {});
        return all.substr(offset, count);
    }
    bool message_shows(const std::string& text) const { return message() == text; }
    // A line the phone received from line `from` on, starting with the text (or only the text).
    bool phone_heard_since(size_t from, const std::string& prefix, bool whole = false) {
        const auto& lines = phone_lines();
        for (size_t i = from; i < lines.size(); ++i)
            if (whole ? lines[i] == prefix : lines[i].rfind(prefix, 0) == 0) return true;
        return false;
    }
    fs::path drive;
};

TEST_F(MakeACall, ANicknameAndEnterFillTheNameAndTheNumber) {
    look([&] {
        EXPECT_EQ(row(0), heading("MAKE A CALL"));
        EXPECT_EQ(at(23, 0, 15), "F1=Help        ");
        EXPECT_EQ(at(23, 15, 16), "F2=Identify User");
        EXPECT_EQ(at(23, 32, 15), "F3=Return      ");
        EXPECT_EQ(at(23, 48, 16), "F4=Chg Directory");
        EXPECT_EQ(at(23, 65, 15), std::string(15, ' '));  // F5: no last number yet
        EXPECT_EQ(f10(), BLANK_KEY);
        EXPECT_EQ(at(5, 5, 3), "bob");  // the directory's page
        EXPECT_EQ(at(3, 66, 7), " Page 1");
        EXPECT_EQ(at(15, 3, 38), "Enter the information requested below.");
        EXPECT_EQ(at(17, 0, 79), "Name or Nickname: [" + std::string(59, ' ') + "]");
        EXPECT_EQ(at(19, 0, 49), "Telephone Number: [" + std::string(29, ' ') + "]");
        EXPECT_EQ(attr(17, 0), 15);
        EXPECT_EQ(attr(17, 19), 2);
        EXPECT_TRUE(cursor_at(17, 19));
    });
    text("  BOB");
    look([&] { EXPECT_EQ(f10(), BLANK_KEY); });
    keys({KB_ENTER});
    look([&] {
        EXPECT_EQ(name_field(), padded("Robert Jones", 59));
        EXPECT_EQ(number_field(), padded("555-1234", 29));
        EXPECT_EQ(f10(), "F10=Dial Number ");
        EXPECT_TRUE(cursor_at(19, 19));
        EXPECT_EQ(message(), "");
    });
    keys({KB_TAB, KB_ESC});
    text("mary smith");  // by name too
    keys({KB_ENTER});
    look([&] { EXPECT_EQ(number_field(), padded("5551235", 29)); });
    keys({f(3)});
    look([&] { EXPECT_EQ(message(), "Are you sure you want to Return?  Type y or n."); });
    text("y");
    run_screen();
    EXPECT_EQ(steps.opened, 0);  // no call was made
}

// F10 dials a name and a number: a number typed alone says what is missing, and the notice goes
// once a name is typed.
TEST_F(MakeACall, ANumberWithoutANameSaysANameIsNeeded) {
    const char* const wanted = "Type a name or nickname too: F10 dials when both are filled in.";
    keys({KB_TAB});
    text("5551234");
    look([&] {
        EXPECT_EQ(f10(), BLANK_KEY);
        EXPECT_EQ(message(), wanted);
        EXPECT_EQ(number_field(), padded("5551234", 29));  // nothing typed was lost to it
    });
    keys({f(10)});
    look([&] { EXPECT_EQ(message(), wanted); });
    keys({KB_TAB});
    text("Bob");
    look([&] {
        EXPECT_EQ(f10(), "F10=Dial Number ");
        EXPECT_EQ(message(), "");
    });
    keys({KB_ESC});  // the name goes again: so does F10, and the notice is back
    look([&] { EXPECT_EQ(message(), wanted); });
    keys({f(3)});
    text("y");
    run_screen();
    EXPECT_EQ(steps.opened, 0);
    EXPECT_EQ(pending_notice, nullptr);  // it does not follow the user to the next screen
}

TEST_F(MakeACall, AnUnknownNameStaysAsTypedAndF10WaitsForANumber) {
    text("Grandma");
    keys({KB_ENTER});
    look([&] {
        EXPECT_EQ(name_field(), padded("Grandma", 59));
        EXPECT_EQ(number_field(), std::string(29, ' '));
        EXPECT_EQ(f10(), BLANK_KEY);
        EXPECT_TRUE(cursor_at(19, 19));
    });
    keys({f(10)});  // not offered: nothing happens
    text("555!QUEEN");  // an exclamation mark cannot be dialled
    look([&] { EXPECT_EQ(f10(), "F10=Dial Number "); });
    keys({f(10)});
    look([&] {
        EXPECT_EQ(message(), MSG_CANNOT_DIAL);
        EXPECT_EQ(message_attr(), 12);
        EXPECT_TRUE(cursor_at(19, 19));
    });
    keys({f(3)});  // F10 took the changed mark away: no question
    run_screen();
    EXPECT_EQ(steps.opened, 0);
    EXPECT_EQ(file_bytes(6669, 30), std::string(30, '\0'));  // no last call written
}

TEST_F(MakeACall, ACallThatConnectsWritesTheLastCallAndLeavesTheScreen) {
    call_state |= INCOMING | EMERGENCY;
    uint8_t state_in_call = 0;
    steps.conversation = [&] { state_in_call = call_state; };
    text("bob");
    keys({KB_ENTER});
    keys({platform::KB_INS});
    text("  ");  // spaces before the number: the field is trimmed before it is dialled
    look([&] { EXPECT_EQ(number_field(), padded("  555-1234", 29)); });
    keys({f(10)});
    until([&] { return phone_heard("RING"); });
    look([&] { phone->send("ANSWER"); });
    run_screen();
    EXPECT_EQ(steps.conversations, 1);
    EXPECT_EQ(state_in_call & (INCOMING | EMERGENCY), 0);
    EXPECT_TRUE(phone_heard("RING 5551234")) << "the line rang another number";
    EXPECT_EQ(std::string(last_call_name), padded("Robert Jones", 59));
    EXPECT_EQ(std::string(last_call_number), padded("555-1234", 29));
    EXPECT_EQ(file_bytes(6609, 90), padded("Robert Jones", 59) + '\0' + padded("555-1234", 29) + '\0');
}

TEST_F(MakeACall, ABusyCallComesBackWithTheFieldsAndF5OffersTheNumber) {
    text("Busy Line");
    keys({KB_ENTER});
    text("5550101");
    keys({f(10)});
    until([&] { return message_shows(BUSY); });
    keys({f(10)});
    look([&] {
        EXPECT_EQ(row(0), heading("MAKE A CALL"));
        EXPECT_EQ(name_field(), padded("Busy Line", 59));
        EXPECT_EQ(number_field(), padded("5550101", 29));
        EXPECT_EQ(at(23, 65, 15), "F5=Last Number ");
        EXPECT_EQ(f10(), "F10=Dial Number ");
    });
    keys({KB_ESC, KB_TAB, KB_ESC});
    look([&] { EXPECT_EQ(f10(), BLANK_KEY); });
    keys({f(5)});
    look([&] {
        EXPECT_EQ(name_field(), padded("Busy Line", 59));
        EXPECT_EQ(number_field(), padded("5550101", 29));
        EXPECT_TRUE(cursor_at(17, 19));
    });
    keys({f(3)});
    text("y");
    run_screen();
    EXPECT_EQ(steps.conversations, 0);
    EXPECT_EQ(steps.deleted, 1);
}

TEST_F(MakeACall, F3WithNothingTypedLeavesWithoutAQuestion) {
    keys({f(3)});
    run_screen();
}

TEST_F(MakeACall, WarnsOfAFullConversationListAndOfAFullDisk) {
    conversation_count = 20;
    look([&] {
        EXPECT_EQ(message(), "Conversation list is FULL.  Consider removing old conversations.");
        EXPECT_EQ(message_attr(), 12);
    });
    text("bob");
    keys({KB_ENTER});
    look([&] {
        EXPECT_EQ(message(), "Conversation list is FULL.  CAN NOT save this conversation.");
        EXPECT_EQ(message_attr(), 12);
    });
    keys({f(3)});
    text("y");
    run_screen();

    conversation_count = 19;
    free_space_none = true;
    std::strcpy(last_call_name, "Robert Jones");
    std::strcpy(last_call_number, "555-1234");
    look([&] { EXPECT_EQ(message(), ""); });
    keys({f(5)});
    look([&] { EXPECT_EQ(message(), "DISK FULL - Conversation cannot be saved."); });
    keys({f(3)});
    text("y");
    run_screen();
}

TEST_F(MakeACall, F4EditsTheDirectoryAndTheConfirmedNameIsLookedUpAgain) {
    text("bob");
    keys({KB_ENTER, f(4)});
    look([&] { EXPECT_EQ(row(0), heading("CHANGE THE TELEPHONE DIRECTORY")); });
    text("bob");
    keys({KB_ENTER, f(9), KB_ENTER, KB_ENTER, KB_ESC});
    text("555-9999");
    keys({f(10), f(3)});
    look([&] {
        EXPECT_EQ(row(0), heading("MAKE A CALL"));
        EXPECT_EQ(name_field(), padded("Robert Jones", 59));
        EXPECT_EQ(number_field(), padded("555-9999", 29));
    });
    // The nickname gone, the fields stay as they are.
    keys({f(4), f(4)});
    text("bob");
    keys({KB_ENTER});
    text("y");
    keys({f(3)});
    look([&] { EXPECT_EQ(number_field(), padded("555-9999", 29)); });
    keys({f(2)});
    look([&] { EXPECT_EQ(row(0), heading("IDENTIFY WHO IS USING ZOR")); });
    keys({f(3), f(1)});
    look([&] {
        EXPECT_EQ(lists_testing::help_topics, (std::vector<int>{17}));
        EXPECT_EQ(name_field(), padded("Robert Jones", 59));
    });
    keys({f(3)});
    text("y");
    run_screen();
    EXPECT_EQ(directory_count(), 1);
}

TEST_F(MakeACall, PagesThroughTheDirectory) {
    for (int i = 0; i < 9; ++i) {
        put_entry(i, ("p" + std::to_string(i)).c_str(), "A Person", "5551000");
    }
    look([&] {
        EXPECT_EQ(at(24, 32, 12), "F8=Page Down");
        EXPECT_EQ(at(24, 15, 12), std::string(12, ' '));
    });
    keys({KB_PGDN});
    look([&] {
        EXPECT_EQ(at(3, 66, 7), " Page 2");
        EXPECT_EQ(at(5, 5, 2), "p8");
        EXPECT_EQ(at(24, 15, 10), "F7=Page Up");
        EXPECT_EQ(at(24, 32, 12), std::string(12, ' '));
    });
    keys({f(8), f(7)});
    look([&] { EXPECT_EQ(at(3, 66, 7), " Page 1"); });
    keys({f(3)});
    run_screen();
}

// What the screen sends the driver for a typed number, segment by segment, and the number the
// simulated line then rings: letters as their keypad digits in either case, layout dropped, the
// pauses kept, and a number of 29 characters whole.
TEST_F(MakeACall, DialsTheTypedNumberAsTheKeypadDialsIt) {
    const struct {
        const char* typed;
        std::vector<std::string> sent;
        const char* rings;
    } cases[] = {
        {"1-800-FLOWERS", {"1-800-FLOWERS:"}, "18003569377"},
        {"1-800-flowers", {"1-800-flowers:"}, "18003569377"},
        {"(555) 123.4567", {"(555) 123.4567:"}, "5551234567"},
        {"*67 555-1234#", {"*67 555-1234#:"}, "*675551234#"},
        {"9,555-1234", {"9:", "555-1234:"}, "5551234"},
        {"10288;5551234", {"10288:", "5551234:"}, "5551234"},
        {"1-800-555-1212-9876-5432-1098", {"1-800-555-1212-9876-5432-1098:"},
         "18005551212987654321098"},
    };
    for (const auto& c : cases) {
        const size_t heard_before = phone_lines().size();
        const size_t sent_before = dialled().size();
        text("Someone");
        keys({KB_ENTER});
        text(c.typed);
        keys({f(10)});
        until([&] { return phone_heard_since(heard_before, "RING"); });
        look([&] { phone->send("ANSWER"); });
        run_screen();
        const std::vector<std::string> all = dialled();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(sent_before), all.end()),
                  c.sent)
            << c.typed;
        EXPECT_TRUE(phone_heard_since(heard_before, std::string("RING ") + c.rings, true))
            << c.typed << " did not ring " << c.rings;
        phone->send("HANGUP");
    }
    EXPECT_EQ(steps.conversations, 7);
}

}  // namespace

namespace {

// A SIP address goes to the driver whole, its colons its own; the simulated line cannot call it
// and says so, like a busy number, until F10 brings the screen back with the fields.
TEST_F(MakeACall, ASipAddressOnTheSimulatedLineIsRefusedWithItsReason) {
    const size_t heard_before = phone_lines().size();
    text("Sam Peer");
    keys({KB_ENTER});
    text("sip:5550177@192.0.2.7:5062");
    keys({f(10)});
    until([&] { return message_shows("This line can not call a SIP address -- Hang up and type a telephone number."); });
    look([&] { EXPECT_EQ(cell_attr(22, 3), ATTR_ERROR); });
    keys({f(10)});
    look([&] {
        EXPECT_EQ(row(0), heading("MAKE A CALL"));
        EXPECT_EQ(number_field(), padded("sip:5550177@192.0.2.7:5062", 29));
    });
    keys({f(3)});
    run_screen();
    const std::vector<std::string> all = dialled();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "sip:5550177@192.0.2.7:5062");
    EXPECT_FALSE(phone_heard_since(heard_before, "RING"));
    EXPECT_EQ(steps.conversations, 0);
}

}  // namespace
