// The list of kept transcripts: its layout for lists of every length, the number field, the
// refusals, removing with the gap closed, the notices of a filling conversation list, and a call
// answered while the screen is up.
#include <cstring>
#include <filesystem>

#include "store/call_log.h"
#include "transcripts/transcript_rig.h"
#include "ui/screen.h"

using namespace transcripts_testing;

namespace {

class TranscriptScreen : public TranscriptRig {};

TEST_F(TranscriptScreen, NoEntries) {
    struct Case {
        TranscriptKind mode;
        const char* title;
        const char* notice;
    };
    const Case cases[] = {
        {TranscriptKind::conversation, "READ, PRINT, OR REMOVE SAVED CONVERSATIONS", "There are no Conversations."},
        {TranscriptKind::message, "READ, PRINT, OR REMOVE RECEIVED AUTO ANSWER MESSAGES", "There are no Received Messages."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        look([&] {
            EXPECT_EQ(trimmed(row(0)), c.title);
            EXPECT_EQ(attr(0, 40 - static_cast<int>(std::strlen(c.title)) / 2), 15);
            EXPECT_EQ(message(), c.notice);
            EXPECT_EQ(message_attr(), 7);
            for (int r = 3; r <= 20; ++r) EXPECT_EQ(trimmed(row(r)), "") << "row " << r;
            EXPECT_EQ(row(21), std::string(80, '\xC4'));
            EXPECT_EQ(at(23, 0, 7), "F1=Help");
            EXPECT_EQ(at(23, 32, 9), "F3=Return");
            for (int column : {15, 48, 65}) EXPECT_EQ(at(23, column, 15), std::string(15, ' '));
            EXPECT_EQ(console->cursor_shape & 0x2000, 0x2000);  // no field: the cursor is hidden
        });
        keys({f(2), f(4), f(5)});
        look([&] { EXPECT_EQ(message(), c.notice); });
        keys({f(3)});
        play([&] { transcript_screen(c.mode); });
    }
}

TEST_F(TranscriptScreen, ListLayouts) {
    struct Case {
        int count;
        int pages_down;     // F8 presses before looking
        int first_number;   // shown on row 5
        int shown;          // entries on the page
        int end_row;        // row of the end line, 0 when the list goes on
        bool page_up, page_down;
    };
    const Case cases[] = {
        {3, 0, 1, 3, 9, false, false},
        {9, 0, 1, 9, 14, false, false},
        {10, 0, 1, 10, 15, false, false},
        {11, 0, 1, 10, 0, false, true},
        {11, 1, 11, 1, 7, true, false},
        {20, 1, 11, 10, 15, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " conversations, page " << c.pages_down + 1);
        std::filesystem::remove_all(drive + "/ZOR");
        std::filesystem::create_directories(drive + "/ZOR");
        create_data_file();
        conversations(c.count);
        for (int i = 0; i < c.pages_down; ++i) keys({f(8)});
        look([&] {
            EXPECT_EQ(at(3, 20, 40), "\xC9\xCD Saved Conversations \xCD\xCD\xCD\xCD\xCD\xCD\xCD Page " +
                                         std::to_string(c.pages_down + 1) + " \xCD\xBB");
            EXPECT_EQ(at(4, 20, 40), "\xBA  Num  FileName    Date       Time    \xBA");
            EXPECT_EQ(attr(4, 23), 11);
            for (int i = 0; i < c.shown; ++i) {
                const int number = c.first_number + i;
                const std::string shown = std::to_string(number);
                EXPECT_EQ(at(5 + i, 23, 3), std::string(3 - shown.size(), ' ') + shown);
                // Number 1 is the newest: CONV<count>, kept at 10:<count>.
                const int kept = c.count - number + 1;
                EXPECT_EQ(file_name_at(5 + i), conversation_name(kept));
                char time[32];
                std::snprintf(time, sizeof time, "10:%02d   ", kept % 100);
                EXPECT_EQ(at(5 + i, 38, 8), " 7-04-85");
                EXPECT_EQ(at(5 + i, 49, 8), time);
                EXPECT_EQ(attr(5 + i, 28), 3);
            }
            for (int r = 5 + c.shown; r <= 14; ++r)
                if (r != c.end_row) {
                    EXPECT_EQ(at(r, 21, 38), std::string(38, ' ')) << "row " << r;
                }
            if (c.end_row) {
                EXPECT_EQ(at(c.end_row, 30, 19), " ** END OF LIST ** ");
                EXPECT_EQ(attr(c.end_row, 31), 3);
            } else {
                EXPECT_EQ(at(15, 20, 40), "\xC8" + std::string(38, '\xCD') + "\xBC");
            }
            EXPECT_EQ(row(21), std::string(80, '\xC4'));
            EXPECT_EQ(at(24, 15, 15), c.page_up ? "F7=Page Up     " : std::string(15, ' '));
            EXPECT_EQ(at(24, 32, 15), c.page_down ? "F8=Page Down   " : std::string(15, ' '));
            EXPECT_EQ(at(23, 15, 15), "F2=Read Conv   ");
            EXPECT_EQ(at(23, 48, 15), "F4=Remove Conv ");
            EXPECT_EQ(at(23, 65, 15), "F5=Print Conv  ");
            EXPECT_EQ(row(19).substr(0, 25), "Conversation Number: [  ]");
            EXPECT_EQ(trimmed(row(17)), "Type the Conversation Number and then press the desired function key.");
            EXPECT_EQ(at(17, 3, 4), "Type");
            EXPECT_EQ(console->cursor_row, 19);
            EXPECT_EQ(console->cursor_column, 22);
        });
        // F8 past the last page and F7 before the first change nothing.
        keys({f(8), f(7)});
        for (int i = 0; i < c.pages_down; ++i) keys({f(7)});
        look([&] { EXPECT_EQ(at(3, 56, 2), "1 "); });
        keys({f(3)});
        play_conversations();
    }
}

TEST_F(TranscriptScreen, MessageListShowsWhatIsNotReadAndWhoLeftIt) {
    messages(3);
    mark_message_read(1);
    // The call log knows who left number 2 (slot 1); a call with the same file and another
    // time left no message the list holds.
    CallRecord call;
    set_call(call, CALL_ANSWERED | CALL_MESSAGE, platform::DateTime{}, "Cat Doe", "555-7777");
    call.message = transcript_index.slots[1];
    add_call(call);
    call.message = transcript_index.slots[2];
    call.message.time[0] = 'x';
    add_call(call);
    look([&] {
        EXPECT_EQ(at(3, 20, 21), "\xC9\xCD Received Messages ");
        EXPECT_EQ(at(4, 20, 58), "\xBA  Num   Status     Date       Time    From              \xBA");
        EXPECT_EQ(at(5, 59, 18), std::string(18, ' '));
        EXPECT_EQ(at(6, 59, 18), "Cat Doe (555-7777)");
        EXPECT_EQ(at(5, 28, 8), "NOT READ");   // number 1: slot 2
        EXPECT_EQ(at(6, 28, 8), "        ");   // number 2: slot 1, read
        EXPECT_EQ(at(7, 28, 8), "NOT READ");
        EXPECT_EQ(at(5, 49, 8), " 9:02   ");
        EXPECT_EQ(row(19).substr(0, 25), "     Message Number: [  ]");
        EXPECT_EQ(trimmed(row(17)), "Type the Message Number and then press the desired function key.");
        EXPECT_EQ(at(23, 15, 15), "F2=Read Msg    ");
        EXPECT_EQ(trimmed(row(1)).substr(trimmed(row(1)).size() - 3), "[2]");
    });
    keys({f(3)});
    play_messages();
}

TEST_F(TranscriptScreen, NumberFieldKeepsOnlyDigitsAndSpaces) {
    conversations(12);
    text("x");
    look([&] {
        EXPECT_EQ(at(19, 22, 2), "  ");
        EXPECT_EQ(console->cursor_column, 22);
    });
    text("1z");
    look([&] {
        EXPECT_EQ(at(19, 22, 2), "1 ");
        EXPECT_EQ(console->cursor_column, 23);
    });
    text("2");
    keys({platform::KB_ENTER});
    look([&] { EXPECT_EQ(trimmed(row(17)), "Press the desired function key."); });
    keys({platform::KB_ESC});
    look([&] { EXPECT_EQ(at(19, 22, 2), "  "); });
    keys({f(3)});
    play_conversations();
}

TEST_F(TranscriptScreen, NumbersOutsideTheListAreRefused) {
    struct Case {
        const char* name;
        const char* typed;
        std::vector<uint16_t> keys;
    };
    const Case cases[] = {
        {"0 and Read", "0", {f(2)}},
        {"count + 1 and Remove", "6", {f(4)}},
        {"count + 1 and Print", "6", {f(5)}},
        {"0 and Enter", "0", {platform::KB_ENTER}},
        {"Read first, then count + 1 and Enter", "", {f(2), platform::key_for_char('6'), platform::KB_ENTER}},
        {"count + 1 and Enter", " 6", {platform::KB_ENTER}},
    };
    messages(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        text(c.typed);
        for (uint16_t k : c.keys) keys({k});
        look([&] {
            EXPECT_EQ(message(), "There is no Message with that Number");
            EXPECT_EQ(message_attr(), 12);
            EXPECT_EQ(at(19, 22, 2), "  ");
        });
        keys({platform::KB_ESC, f(3)});
        play_messages();
        EXPECT_EQ(count_messages(), 5);
        EXPECT_EQ(unread_message_count, 5);
        EXPECT_EQ(printer->printouts, 0);
    }
}

TEST_F(TranscriptScreen, AnsweringNoChangesNothingAndDoesNotList) {
    conversations(2);
    const std::string index = file_bytes().substr(6900);
    text("2");
    keys({f(4)});
    look([&] {
        EXPECT_EQ(message(), "Are you sure you want to Remove this Conversation?  Type y or n.");
        EXPECT_EQ(trimmed(row(17)), "");
        // A mark in the list box: a list drawn again would clear it.
        put_text(10, 30, ATTR_ERROR, "MARK");
    });
    text("n");
    look([&] {
        EXPECT_EQ(at(10, 30, 4), "MARK");
        EXPECT_EQ(message(), "");
        EXPECT_EQ(at(19, 22, 2), "  ");
        EXPECT_EQ(trimmed(row(17)), "Type the Conversation Number and then press the desired function key.");
    });
    // The action key first, then the number and Enter.
    keys({f(4)});
    look([&] {
        EXPECT_EQ(trimmed(row(17)), "Type the Conversation Number that you want to REMOVE and press Enter.");
    });
    text("1");
    keys({platform::KB_ENTER});
    look([&] { EXPECT_EQ(message(), "Are you sure you want to Remove this Conversation?  Type y or n."); });
    text("n");
    keys({f(3)});
    play_conversations();
    EXPECT_EQ(file_bytes().substr(6900), index);
    EXPECT_TRUE(exists("CONV01.CNV"));
    EXPECT_TRUE(exists("CONV02.CNV"));
}

TEST_F(TranscriptScreen, RemovingMessageThreeOfFive) {
    messages(5);
    text("3");
    keys({f(4)});
    look([&] { EXPECT_EQ(message(), "Are you sure you want to Remove this Message?  Type y or n."); });
    text("y");
    look([&] {
        EXPECT_EQ(message(), "The Message has been Removed.");
        EXPECT_EQ(message_attr(), 7);
        // Numbers 1 to 4 are the messages of 9:04, 9:03, 9:01 and 9:00.
        const char* times[] = {" 9:04   ", " 9:03   ", " 9:01   ", " 9:00   "};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(at(5 + i, 49, 8), times[i]);
        EXPECT_EQ(at(10, 30, 19), " ** END OF LIST ** ");
        EXPECT_EQ(trimmed(row(1)).substr(trimmed(row(1)).size() - 3), "[4]");
    });
    keys({f(3)});
    play_messages();
    EXPECT_FALSE(exists("AUTO__02.ANS"));
    for (const char* kept : {"AUTO__00.ANS", "AUTO__01.ANS", "AUTO__03.ANS", "AUTO__04.ANS"}) EXPECT_TRUE(exists(kept));
    const std::string f = file_bytes();
    EXPECT_EQ(f.substr(6906 + 20 * 4, 8), "AUTO__02");
    EXPECT_EQ(f.substr(6906 + 20 * 4 + 8, 12), std::string(12, ' '));
    EXPECT_EQ(count_messages(), 4);
}

TEST_F(TranscriptScreen, RemovingTheOnlyEntryOfTheLastPageGoesBackAPage) {
    conversations(11);
    keys({f(8)});
    text("11");
    keys({f(4)});
    text("y");
    look([&] {
        EXPECT_EQ(at(3, 50, 8), " Page 1 ");
        EXPECT_EQ(at(15, 30, 19), " ** END OF LIST ** ");
        EXPECT_EQ(file_name_at(14), "CONV02");
        EXPECT_EQ(at(24, 15, 15), std::string(15, ' '));
        EXPECT_EQ(message(), "The Conversation has been Removed.");
    });
    keys({f(3)});
    play_conversations();
    EXPECT_FALSE(exists("CONV01.CNV"));
    EXPECT_EQ(conversation_count, 10);
}

TEST_F(TranscriptScreen, NoticesOfAFillingConversationList) {
    struct Case {
        int count;
        const char* notice;
        int attribute;
    };
    const Case cases[] = {
        {17, "", -1},
        {18, "Conversation list is almost full.  Consider removing old conversations.", 14},
        {19, "Conversation list is almost full.  Consider removing old conversations.", 14},
        {20, "Conversation list is FULL.  Consider removing old conversations.", 12},
    };
    int kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        for (; kept < c.count; ++kept) {
            const std::string name = conversation_name(kept + 1);
            put_file("", name + ".CNV");
            ASSERT_TRUE(add_conversation_entry(name.c_str()));
        }
        look([&] {
            EXPECT_EQ(message(), c.notice);
            EXPECT_EQ(message_attr(), c.attribute);
        });
        keys({f(3)});
        play_conversations();
    }
}

TEST_F(TranscriptScreen, ReturnAsksWhileANumberIsTyped) {
    conversations(1);
    text("1");
    keys({f(3)});
    look([&] { EXPECT_EQ(message(), "Are you sure you want to Return?  Type y or n."); });
    text("n");
    keys({f(1)});
    look([&] { EXPECT_EQ(help_topics, std::vector<int>{21}); });
    keys({f(3)});
    look([&] { EXPECT_EQ(message(), "Are you sure you want to Return?  Type y or n."); });
    text("y");
    play_conversations();
}

TEST_F(TranscriptScreen, MissingFileKeepsTheEntry) {
    struct Case {
        TranscriptKind mode;
        uint16_t key;
        const char* notice;
    };
    const Case cases[] = {
        {TranscriptKind::conversation, f(2), "Could not find that conversation."},
        {TranscriptKind::conversation, f(5), "Could not find that conversation."},
        {TranscriptKind::message, f(2), "Could not find that message."},
        {TranscriptKind::message, f(5), "Could not find that message."},
    };
    conversations(1);
    messages(1);
    std::filesystem::remove(host("CONV01.CNV"));
    std::filesystem::remove(host("AUTO__00.ANS"));
    for (const Case& c : cases) {
        text("1");
        keys({c.key});
        look([&] {
            EXPECT_EQ(message(), c.notice);
            EXPECT_EQ(message_attr(), 12);
        });
        keys({f(3)});
        play([&] { transcript_screen(c.mode); });
        EXPECT_EQ(count_conversations(), 1);
        EXPECT_EQ(count_messages(), 1);
        EXPECT_EQ(unread_message_count, 1);
        EXPECT_EQ(printer->printouts, 0);
        EXPECT_EQ(printer->abandoned, c.key == f(5) ? 1 : 0);
        printer->abandoned = 0;
    }
}

TEST_F(TranscriptScreen, ReadingAndPrintingMarkAMessageRead) {
    for (uint16_t key : {f(2), f(5)}) {
        SCOPED_TRACE(key == f(2) ? "read" : "print");
        std::filesystem::remove_all(drive + "/ZOR");
        std::filesystem::create_directories(drive + "/ZOR");
        create_data_file();
        messages(2);
        text("2");
        keys({key});
        if (key == f(2)) {
            look([&] { EXPECT_EQ(trimmed(row(0)), "READ A RECEIVED MESSAGE"); });
            keys({f(3)});
        }
        look([&] {
            EXPECT_EQ(at(6, 28, 8), "        ");
            EXPECT_EQ(at(5, 28, 8), "NOT READ");
            EXPECT_EQ(trimmed(row(1)).substr(trimmed(row(1)).size() - 3), "[1]");
        });
        keys({f(3)});
        play_messages();
        EXPECT_TRUE(message_read(0));
        EXPECT_FALSE(message_read(1));
        EXPECT_EQ(file_bytes()[6900] & 0xC0, 0x80);
    }
}

// A call answered during the remove question adds a message: the numbers shift, so the number
// typed before is forgotten, and nothing is removed until it is chosen again.
TEST_F(TranscriptScreen, RingDuringTheRemoveQuestion) {
    messages(5);
    text("3");
    keys({f(4)});
    ring([this] {
        clock->set(platform::DateTime{1985, 7, 5, 9, 30, 0, 0});
        put_file(transcript_lines(1, "OTHER: new"), "!LAST.CNV");
        ASSERT_EQ(keep_received_message(), 5);
    });
    look([&] {
        EXPECT_EQ(at(19, 22, 2), "  ");
        EXPECT_EQ(trimmed(row(17)), "Type the Message Number and then press the desired function key.");
        EXPECT_EQ(at(5, 49, 8), " 9:30   ");  // the new message is number 1
        EXPECT_EQ(at(12, 30, 19), " ** END OF LIST ** ");
        EXPECT_EQ(message(), "");
    });
    // Enter alone runs nothing: no action is pending any more.
    keys({platform::KB_ENTER});
    text("3");
    keys({f(4)});
    text("y");
    keys({f(3)});
    play_messages();
    EXPECT_EQ(count_messages(), 5);
    // Number 3 of six is the message of 9:03, AUTO__03.
    EXPECT_FALSE(exists("AUTO__03.ANS"));
    EXPECT_TRUE(exists("AUTO__02.ANS"));
    EXPECT_TRUE(exists("AUTO__05.ANS"));
}

// A call answered while a message is read drops the oldest read message: every slot above it
// moves down. Leaving marks read the message that was read, in its new slot, and no other.
TEST_F(TranscriptScreen, RingDuringTheReadingScreen) {
    messages(40);
    mark_message_read(0);
    // Number 35 of 40 is slot 5, AUTO__05.
    text("35");
    keys({f(2)});
    look([&] { EXPECT_EQ(trimmed(row(4)), "OTHER: message 5 line 1"); });
    ring([this] {
        clock->set(platform::DateTime{1985, 7, 6, 8, 0, 0, 0});
        put_file(transcript_lines(1, "OTHER: new"), "!LAST.CNV");
        ASSERT_EQ(keep_received_message(), 39);
    });
    look([&] {
        EXPECT_EQ(trimmed(row(4)), "OTHER: message 5 line 1");
        EXPECT_EQ(trimmed(row(1)).substr(trimmed(row(1)).size() - 4), "[40]");
    });
    keys({f(3)});
    look([&] {
        EXPECT_EQ(trimmed(row(1)).substr(trimmed(row(1)).size() - 4), "[39]");
    });
    keys({f(3)});
    play_messages();
    SlotText t;
    read_slot(4, t);
    EXPECT_STREQ(t.name, "AUTO__05");
    EXPECT_TRUE(message_read(4));
    EXPECT_FALSE(message_read(5));
    read_slot(39, t);
    EXPECT_STREQ(t.name, "AUTO__00");
    EXPECT_FALSE(message_read(39));
    EXPECT_EQ(unread_message_count, 39);
}

// Two entries never share a file: a name an entry holds is refused while the entry is there,
// whether its file is gone or the name differs only in letter case.
TEST_F(TranscriptScreen, ANameAnEntryHoldsIsRefused) {
    conversations(1);
    std::filesystem::remove(host("CONV01.CNV"));
    put_file("new talk", "!LAST.CNV");
    for (const char* name : {"CONV01", "conv01", "Conv01"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(conversation_name_in_use(name));
        EXPECT_FALSE(add_conversation_entry(name));
        EXPECT_EQ(keep_conversation(name), platform::DOS_ACCESS_DENIED);
        EXPECT_EQ(file_bytes("!LAST.CNV"), "new talk");
        EXPECT_EQ(count_conversations(), 1);
    }
    // Removed on the screen, the name is free again.
    text("1");
    keys({f(4)});
    text("y");
    keys({f(3)});
    play_conversations();
    EXPECT_EQ(keep_conversation("conv01"), 0);
    EXPECT_EQ(file_bytes("CONV01.CNV"), "new talk");
    EXPECT_EQ(count_conversations(), 1);
}

}  // namespace
