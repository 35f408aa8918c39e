// The transcript index: a new index, storing and removing entries with the gap closed and the
// forty message names kept, replacing the oldest read message, the date and time forms, and the
// file steps when a call ends. After every change the file on disk must agree with memory.
#include "store/transcript_index.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "platform/keyboard.h"
#include "store/store_rig.h"
#include "state/counts.h"
#include "transcripts/transcript_file.h"
#include "ui/screen.h"

using namespace store_testing;

namespace {

class Index : public StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        create_data_file();
    }
    // The index as the disk holds it, read back through the loader.
    void expect_disk_matches_memory() {
        const ReadFlags flags = read_flags;
        const TranscriptIndex index = transcript_index;
        ASSERT_EQ(load_data_file(), 0);
        EXPECT_EQ(std::memcmp(&flags, &read_flags, sizeof flags), 0);
        EXPECT_EQ(std::memcmp(&index, &transcript_index, sizeof index), 0);
    }
    std::string name_of(int slot) {
        SlotText t;
        read_slot(slot, t);
        return t.name;
    }
    void at(int hour, int minute, int day = 4) { clock->set(platform::DateTime{1985, 7, day, hour, minute, 0, 0}); }
    // Stores a received message as an auto-answered call leaves it.
    int receive(const std::string& text) {
        put_file(text, "!LAST.CNV");
        return keep_received_message();
    }
    void expect_message_names_once() {
        std::set<std::string> names;
        for (int s = 0; s < MAX_MESSAGES; ++s) names.insert(name_of(s));
        EXPECT_EQ(names.size(), 40u);
        for (const auto& n : names) EXPECT_EQ(n.substr(0, 6), "AUTO__");
    }
};

TEST_F(Index, NewIndexListsNothing) {
    EXPECT_EQ(count_messages(), 0);
    EXPECT_EQ(count_conversations(), 0);
    EXPECT_EQ(unread_message_count, 0);
    for (int s = 0; s < MAX_MESSAGES; ++s) {
        char name[9];
        std::snprintf(name, sizeof name, "AUTO__%02d", s);
        EXPECT_EQ(name_of(s), name);
        EXPECT_TRUE(message_read(s));
        EXPECT_TRUE(slot_free(s));
    }
    EXPECT_EQ(find_free_slot(TranscriptKind::message), 0);
    EXPECT_EQ(find_free_slot(TranscriptKind::conversation), 40);
    EXPECT_EQ(find_oldest_read_message(), -1);
    init_transcript_index();
    EXPECT_EQ(file_bytes().substr(6900, 5), std::string(5, '\xFF'));
}

TEST_F(Index, DateAndTimeForms) {
    struct Case {
        platform::DateTime when;
        const char* date;
        const char* time;
        const char* shown_date;
        const char* shown_time;
    };
    const Case cases[] = {
        {{1985, 7, 4, 0, 5, 0, 0}, " 70485", " 005  ", " 7-04-85", " 0:05   "},
        {{1985, 7, 4, 12, 30, 0, 0}, " 70485", "1230pm", " 7-04-85", "12:30 pm"},
        {{1985, 7, 4, 13, 7, 0, 0}, " 70485", " 107pm", " 7-04-85", " 1:07 pm"},
        {{2009, 12, 31, 23, 59, 0, 0}, "123109", "1159pm", "12-31-09", "11:59 pm"},
        {{2000, 1, 9, 11, 0, 0, 0}, " 10900", "1100  ", " 1-09-00", "11:00   "},
    };
    for (const Case& c : cases) {
        char date[6], time[6], shown_date[9], shown_time[9];
        stamp_date_time(c.when, date, time);
        EXPECT_EQ(std::string(date, 6), c.date);
        EXPECT_EQ(std::string(time, 6), c.time);
        display_date(date, shown_date);
        display_time(time, shown_time);
        EXPECT_STREQ(shown_date, c.shown_date);
        EXPECT_STREQ(shown_time, c.shown_time);
    }
}

TEST_F(Index, ConversationEntries) {
    at(13, 7);
    ASSERT_TRUE(add_conversation_entry("BOB"));
    EXPECT_EQ(conversation_count, 1);
    const std::string f = file_bytes();
    EXPECT_EQ(f.substr(6906 + 20 * 40, 20), std::string("BOB\0\0\0\0\0 70485 107pm", 20));
    SlotText t;
    read_slot(40, t);
    EXPECT_STREQ(t.name, "BOB");
    EXPECT_STREQ(t.date, " 7-04-85");
    EXPECT_STREQ(t.time, " 1:07 pm");
    ASSERT_TRUE(add_conversation_entry("ALICE123"));
    EXPECT_EQ(name_of(41), "ALICE123");
    EXPECT_FALSE(add_conversation_entry("..\\X"));
    EXPECT_FALSE(add_conversation_entry("TOOLONGNAME"));
    EXPECT_EQ(conversation_count, 2);
    // Numbered from the newest.
    EXPECT_EQ(conversation_slot(conversation_count, 1), 41);
    EXPECT_EQ(conversation_slot(conversation_count, 2), 40);
    expect_disk_matches_memory();

    for (int i = 2; i < 20; ++i) ASSERT_TRUE(add_conversation_entry(("C" + std::to_string(i)).c_str()));
    EXPECT_EQ(count_conversations(), 20);
    EXPECT_FALSE(add_conversation_entry("ONEMORE"));
    EXPECT_EQ(find_free_slot(TranscriptKind::conversation), -1);
}

TEST_F(Index, RemovingClosesTheGap) {
    for (int i = 0; i < 5; ++i) {
        at(10, i);
        put_file("call " + std::to_string(i), "!LAST.CNV");
        ASSERT_EQ(keep_received_message(), i);
    }
    EXPECT_EQ(count_messages(), 5);
    EXPECT_EQ(unread_message_count, 5);
    mark_message_read(1);
    EXPECT_EQ(unread_message_count, 4);
    // Message 3 of 5 (numbered from the newest) is slot 2.
    const int slot = message_slot(message_count, 3);
    ASSERT_EQ(slot, 2);
    ASSERT_TRUE(exists("AUTO__02.ANS"));
    EXPECT_EQ(remove_entry(TranscriptKind::message, slot), 7);
    EXPECT_FALSE(exists("AUTO__02.ANS"));
    EXPECT_EQ(message_count, 4);
    EXPECT_EQ(unread_message_count, 3);
    const char* order[] = {"AUTO__00", "AUTO__01", "AUTO__03", "AUTO__04", "AUTO__02"};
    for (int s = 0; s < 5; ++s) EXPECT_EQ(name_of(s), order[s]);
    EXPECT_TRUE(message_read(1));
    EXPECT_FALSE(message_read(2));
    // Slot 4 is free, carries the removed name, and its flag is cleared.
    EXPECT_TRUE(slot_free(4));
    EXPECT_FALSE(message_read(4));
    SlotText t;
    read_slot(3, t);
    EXPECT_STREQ(t.time, "10:04   ");
    EXPECT_EQ(file_bytes("AUTO__03.ANS"), "call 3");
    expect_message_names_once();
    expect_disk_matches_memory();
    // The next message reuses the name that the free slot carries.
    EXPECT_EQ(receive("again"), 4);
    EXPECT_EQ(file_bytes("AUTO__02.ANS"), "again");

    // Conversations leave the old name in the freed slot.
    add_conversation_entry("ANN");
    add_conversation_entry("BOB");
    put_file("x", "ANN.CNV");
    EXPECT_EQ(remove_entry(TranscriptKind::conversation, 40), 7);
    EXPECT_FALSE(exists("ANN.CNV"));
    EXPECT_EQ(conversation_count, 1);
    EXPECT_EQ(name_of(40), "BOB");
    EXPECT_EQ(name_of(41), "BOB");
    EXPECT_TRUE(slot_free(41));
    EXPECT_EQ(remove_entry(TranscriptKind::conversation, 41), 6);  // not in use
    expect_disk_matches_memory();
}

TEST_F(Index, FullListReplacesTheOldestReadMessage) {
    for (int i = 0; i < 40; ++i) ASSERT_EQ(receive("m" + std::to_string(i)), i);
    EXPECT_EQ(unread_message_count, 40);
    put_file("lost", "!LAST.CNV");
    EXPECT_EQ(add_message_entry(), -1);  // all unread: nothing changes
    EXPECT_EQ(message_count, 40);
    mark_message_read(7);
    mark_message_read(3);
    mark_message_read(30);
    EXPECT_EQ(find_oldest_read_message(), 3);
    at(9, 15, 5);
    const int slot = receive("newest");
    EXPECT_EQ(slot, 39);
    EXPECT_EQ(name_of(39), "AUTO__03");
    EXPECT_EQ(file_bytes("AUTO__03.ANS"), "newest");
    EXPECT_FALSE(exists("!LAST.CNV"));
    EXPECT_FALSE(message_read(39));
    EXPECT_EQ(name_of(3), "AUTO__04");
    EXPECT_TRUE(message_read(6));  // AUTO__07 moved down with its flag
    EXPECT_EQ(name_of(6), "AUTO__07");
    EXPECT_EQ(unread_message_count, 38);
    SlotText t;
    read_slot(39, t);
    EXPECT_STREQ(t.date, " 7-05-85");
    EXPECT_STREQ(t.time, " 9:15   ");
    expect_message_names_once();
    expect_disk_matches_memory();
    // The next one replaces AUTO__07, now the oldest read one.
    EXPECT_EQ(receive("next"), 39);
    EXPECT_EQ(name_of(39), "AUTO__07");
    EXPECT_EQ(file_bytes("AUTO__07.ANS"), "next");
    expect_message_names_once();
}

TEST_F(Index, KeepingAConversation) {
    put_file("talk", "!LAST.CNV");
    put_file("old", "MARY.CNV");
    EXPECT_EQ(keep_conversation("MARY"), 5);  // the name is taken: nothing changes
    EXPECT_EQ(conversation_count, 0);
    EXPECT_EQ(file_bytes("MARY.CNV"), "old");
    EXPECT_EQ(keep_conversation("JOHN"), 0);
    EXPECT_EQ(file_bytes("JOHN.CNV"), "talk");
    EXPECT_EQ(conversation_count, 1);
    EXPECT_EQ(name_of(40), "JOHN");
}

TEST_F(Index, ConversationNameIsCheckedBeforeTheRename) {
    const char* names[] = {"ABCDEFGHIJ", "..\\X", "A.B", "", "X*", "..", "A\\B"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        put_file("talk", "!LAST.CNV");
        EXPECT_NE(keep_conversation(name), 0);
        EXPECT_EQ(file_bytes("!LAST.CNV"), "talk");
        EXPECT_EQ(count_conversations(), 0);
        // Nothing new anywhere on the drive but the transcript itself and the data file.
        std::set<std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(drive))
            if (e.is_regular_file()) files.insert(e.path().filename().string());
        EXPECT_EQ(files, (std::set<std::string>{"!LAST.CNV", "ZOR.DAT"}));
    }
    EXPECT_EQ(keep_conversation("ABCDEFGH"), 0);
    EXPECT_EQ(file_bytes("ABCDEFGH.CNV"), "talk");
    EXPECT_EQ(name_of(40), "ABCDEFGH");
    expect_disk_matches_memory();
}

TEST_F(Index, NoMessageIsLostForATranscriptThatCannotBeKept) {
    struct Case {
        const char* name;
        bool full;           // forty messages, the oldest read one AUTO__03
        bool transcript;     // "!LAST.CNV" is there
        const char* locked;  // a message file that cannot be deleted (read-only)
    };
    const Case cases[] = {
        {"full list, no transcript", true, false, nullptr},
        {"full list, oldest read file read-only", true, true, "AUTO__03.ANS"},
        {"free slot, stale read-only file", false, true, "AUTO__00.ANS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(drive + "/ZOR");
        std::filesystem::create_directories(drive + "/ZOR");
        create_data_file();
        const int kept = c.full ? 40 : 0;
        for (int i = 0; i < kept; ++i) ASSERT_EQ(receive("m" + std::to_string(i)), i);
        if (c.full) mark_message_read(3);
        if (c.locked) {
            if (!exists(c.locked)) put_file("stale", c.locked);
            std::filesystem::permissions(host(c.locked), std::filesystem::perms::all,
                                         std::filesystem::perm_options::remove);
            std::filesystem::permissions(host(c.locked), std::filesystem::perms::owner_read,
                                         std::filesystem::perm_options::add);
        }
        const std::string locked_bytes = c.locked ? file_bytes(c.locked) : "";
        if (c.transcript) put_file("new call", "!LAST.CNV");
        const TranscriptIndex before = transcript_index;
        EXPECT_EQ(keep_received_message(), -1);
        EXPECT_EQ(count_messages(), kept);
        EXPECT_EQ(std::memcmp(&before, &transcript_index, sizeof before), 0);
        if (c.full) {
            EXPECT_EQ(name_of(3), "AUTO__03");
            EXPECT_TRUE(message_read(3));
            EXPECT_EQ(file_bytes("AUTO__03.ANS"), "m3");
        }
        if (c.locked) {
            EXPECT_EQ(file_bytes(c.locked), locked_bytes);
        }
        if (c.transcript) {
            EXPECT_EQ(file_bytes("!LAST.CNV"), "new call");
        }
        expect_message_names_once();
        expect_disk_matches_memory();
    }
}

TEST_F(Index, IndexChangesLeaveTheScreenAlone) {
    put_file("x", "!LAST.CNV");
    ASSERT_EQ(keep_received_message(), 0);
    show_fkey(1, "Read        ", true);
    show_fkey(10, "Main Menu   ", true);
    refresh_screen();
    set_cursor_shape(CURSOR_UNDERLINE);
    const auto function_key_rows = [] {
        return std::string(reinterpret_cast<const char*>(screen_buffer) + 160 * 23, 160 * 2);
    };
    const std::string rows = function_key_rows();
    const uint16_t cursor = console->cursor_shape;
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"mark read", [] { mark_message_read(0); }},
        {"add conversation", [] { ASSERT_TRUE(add_conversation_entry("ANN")); }},
        {"remove conversation",
         [] { EXPECT_EQ(remove_entry(TranscriptKind::conversation, 40), 7); }},
        {"remove message", [] { EXPECT_EQ(remove_entry(TranscriptKind::message, 0), 7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(function_key_rows(), rows);
        EXPECT_EQ(console->cursor_shape, cursor);
    }
    expect_disk_matches_memory();
}

TEST_F(Index, RenameRetriesAfterADiskError) {
    put_file("talk", "!LAST.CNV");
    platform::inject_fault({platform::FOP_RENAME, "", 1, 1, platform::FaultKind::critical,
                            platform::CRIT_NOT_READY});
    console->type({platform::KB_ENTER});
    EXPECT_EQ(receive("talk"), 0);
    EXPECT_EQ(file_bytes("AUTO__00.ANS"), "talk");
    EXPECT_EQ(key_waits.size(), 1u);
}

TEST_F(Index, LostTranscriptGivesTheSlotBack) {
    EXPECT_EQ(keep_received_message(), -1);  // no !LAST.CNV
    EXPECT_EQ(count_messages(), 0);
    expect_message_names_once();
}

TEST_F(Index, DamagedIndexIsMended) {
    std::string f = file_bytes();
    // Two slots claim AUTO__05, one has a foreign name; slot 3 is used with a name that is no file.
    f.replace(6906 + 20 * 0, 8, "AUTO__05");
    f.replace(6906 + 20 * 2, 8, "..\\..\\XY");
    f.replace(6906 + 20 * 0 + 8, 12, " 70485 107pm");
    put_file(f);
    ASSERT_EQ(load_data_file(), 0);
    expect_message_names_once();
    EXPECT_EQ(count_messages(), 1);
    EXPECT_EQ(remove_entry(TranscriptKind::message, 0), 7);
    expect_message_names_once();
    // A conversation name that is not a file name is never made a path.
    std::string g = file_bytes();
    g.replace(6906 + 20 * 40, 20, std::string("..\\ZOR\0\0 70485 107pm", 20));
    put_file(g);
    ASSERT_EQ(load_data_file(), 0);
    EXPECT_EQ(count_conversations(), 1);
    EXPECT_EQ(slot_file_path(TranscriptKind::conversation, 40), "");
    EXPECT_EQ(remove_entry(TranscriptKind::conversation, 40), 7);
    EXPECT_EQ(conversation_count, 0);
    EXPECT_TRUE(exists("ZOR.DAT"));
}

TEST_F(Index, EntriesAfterAGapAreFree) {
    std::string f = file_bytes();
    f.replace(6906 + 20 * 0 + 8, 12, " 70485 107pm");
    f.replace(6906 + 20 * 2 + 8, 12, " 70485 107pm");  // slot 1 is free, slot 2 is not
    f.replace(6906 + 20 * 42, 20, std::string("OLD\0\0\0\0\0 70485 107pm", 20));
    put_file(f);
    ASSERT_EQ(load_data_file(), 0);
    EXPECT_EQ(count_messages(), 1);
    EXPECT_TRUE(slot_free(2));
    EXPECT_EQ(count_conversations(), 0);
    EXPECT_TRUE(slot_free(42));
    // The first change writes the mended index whole.
    ASSERT_TRUE(add_conversation_entry("NEW"));
    EXPECT_EQ(count_conversations(), 1);
    expect_disk_matches_memory();
    EXPECT_EQ(count_messages(), 1);
}

TEST_F(Index, TranscriptLines) {
    EXPECT_EQ(transcript_line_count(data_path("NONE.CNV")), 0);
    put_file("", "EMPTY.CNV");
    EXPECT_EQ(transcript_line_count(data_path("EMPTY.CNV")), 0);
    std::string me = "ME: Hello";
    me.resize(77, ' ');
    std::string other = "OTHER: HI";
    other.resize(77, ' ');
    put_file(me + "\r\n" + other + "\r\n" + "PART", "TWO.CNV");
    EXPECT_EQ(transcript_line_count(data_path("TWO.CNV")), 2);
    char text[78];
    ASSERT_EQ(read_transcript_line(data_path("TWO.CNV"), 1, text), LineRead::text);
    EXPECT_EQ(std::string(text), other);
    ASSERT_EQ(read_transcript_line(data_path("TWO.CNV"), 0, text), LineRead::text);
    EXPECT_EQ(std::string(text), me);
    ASSERT_EQ(read_transcript_line(data_path("TWO.CNV"), 2, text), LineRead::text);
    EXPECT_STREQ(text, "PART");
    EXPECT_EQ(read_transcript_line(data_path("TWO.CNV"), 3, text), LineRead::end);
    EXPECT_STREQ(text, "");

    // The call's own transcript, open while it grows.
    put_file("stale", "!LAST.CNV");
    const int h = create_last_transcript();
    EXPECT_EQ(transcript_line_count(h), 0);
    size_t done = 0;
    const std::string line = me + "\r\n";
    platform::write_file(h, line.data(), line.size(), done);
    EXPECT_EQ(transcript_line_count(h), 1);
    ASSERT_EQ(read_transcript_line(h, 0, text), LineRead::text);
    EXPECT_EQ(std::string(text), me);
    platform::close_file(h);
    discard_last_transcript();
    EXPECT_FALSE(exists("!LAST.CNV"));
}

TEST_F(Index, ReadingRetriesAfterAReadFault) {
    put_file(std::string(79, 'x'), "ONE.CNV");
    platform::inject_fault({platform::FOP_READ, "ONE.CNV", 1, 1, platform::FaultKind::critical,
                            platform::CRIT_DATA_ERROR});
    console->type({platform::KB_ENTER});
    char text[78];
    ASSERT_EQ(read_transcript_line(data_path("ONE.CNV"), 0, text), LineRead::text);
    EXPECT_EQ(std::string(text), std::string(77, 'x'));
    EXPECT_EQ(trimmed(first_timed_message), "* DISK ERROR - Can not read disk. *");
}

}  // namespace
