// Keeping an automatically answered call as a received message: the first free slot under the
// name it carries, the oldest read message's slot and name reused when forty are kept, nothing
// kept when all forty are unread, and every failing file step leaving the index and the files as
// they were. Keys typed meanwhile stay in the keyboard.
#include <cstring>
#include <string>

#include "platform/keyboard.h"
#include "store/store_rig.h"
#include "state/counts.h"
#include "store/transcript_index.h"
#include "transcripts/transcript_file.h"
#include "ui/keys.h"
#include "ui/screen.h"

using namespace store_testing;

namespace {

class ReceivedMessage : public StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        create_data_file();
    }
    int receive(const std::string& text) {
        put_file(text, "!LAST.CNV");
        return keep_received_message();
    }
    // Forty messages "m0" ... "m39" in slots 0-39, with the given slots read.
    void fill_forty(std::initializer_list<int> read) {
        for (int i = 0; i < MAX_MESSAGES; ++i) ASSERT_EQ(receive("m" + std::to_string(i)), i);
        for (int s : read) mark_message_read(s);
    }
    std::string name_of(int slot) {
        SlotText t;
        read_slot(slot, t);
        return t.name;
    }
    std::string index_bytes() { return file_bytes().substr(6900, 1206); }
    // The read flag of a slot as the data file holds it.
    bool read_on_disk(int slot) {
        return (static_cast<uint8_t>(file_bytes()[6900 + slot / 8]) >> (7 - slot % 8)) & 1;
    }
};

TEST_F(ReceivedMessage, TakesTheFirstFreeSlotUnderTheNameItCarries) {
    ASSERT_EQ(receive("first"), 0);
    ASSERT_EQ(receive("second"), 1);
    EXPECT_EQ(file_bytes("AUTO__01.ANS"), "second");
    EXPECT_FALSE(exists("!LAST.CNV"));
    EXPECT_EQ(unread_message_count, 2);
    EXPECT_FALSE(read_on_disk(1));
    EXPECT_EQ(file_bytes().substr(6906 + 20, 20), "AUTO__01 704851200pm");
    // A removal moves the freed name to the end; the next message takes the name its slot
    // carries now, and a stale file of that name gives way to it.
    mark_message_read(0);
    ASSERT_EQ(remove_entry(TranscriptKind::message, 0), 7);
    EXPECT_EQ(name_of(1), "AUTO__00");
    put_file("stale", "AUTO__00.ANS");
    ASSERT_EQ(receive("third"), 1);
    EXPECT_EQ(file_bytes("AUTO__00.ANS"), "third");
    EXPECT_EQ(name_of(0), "AUTO__01");
    EXPECT_EQ(unread_message_count, 2);
}

TEST_F(ReceivedMessage, FortyKeptReplaceTheOldestReadAndReuseItsName) {
    fill_forty({9, 5});
    ASSERT_EQ(receive("new call"), 39);
    EXPECT_EQ(count_messages(), 40);
    EXPECT_EQ(name_of(39), "AUTO__05");
    EXPECT_EQ(file_bytes("AUTO__05.ANS"), "new call");
    EXPECT_FALSE(exists("!OLDMSG.ANS"));
    // The others keep their order, oldest first; the next read one is now slot 8.
    for (int s = 0; s < 5; ++s) EXPECT_EQ(name_of(s), "AUTO__0" + std::to_string(s));
    EXPECT_EQ(name_of(5), "AUTO__06");
    EXPECT_EQ(find_oldest_read_message(), 8);
    EXPECT_FALSE(message_read(39));
    EXPECT_EQ(unread_message_count, 39);
    EXPECT_EQ(receive("another"), 39);
    EXPECT_EQ(name_of(39), "AUTO__09");
    EXPECT_EQ(unread_message_count, 40);
    // All forty unread: nothing is kept and the transcript stays for the caller to discard.
    const std::string before = index_bytes();
    EXPECT_EQ(receive("one too many"), -1);
    EXPECT_EQ(index_bytes(), before);
    EXPECT_EQ(file_bytes("!LAST.CNV"), "one too many");
}

TEST_F(ReceivedMessage, EveryFailingStepLeavesTheIndexAndTheFilesAsTheyWere) {
    using platform::FaultKind;
    using platform::FileFault;
    struct Case {
        const char* what;
        bool full;
        FileFault fault;
        const char* stale_file;  // a file lying under the name the message would take
    };
    const Case cases[] = {
        {"free slot, its stale file cannot be deleted", false,
         {platform::FOP_DELETE, "AUTO__03.ANS", 1, 1, FaultKind::dos_error, 5}, "AUTO__03.ANS"},
        {"free slot, the transcript cannot be renamed", false,
         {platform::FOP_RENAME, "!LAST.CNV", 1, 1, FaultKind::dos_error, 5}, nullptr},
        {"forty kept, the old message cannot be set aside", true,
         {platform::FOP_RENAME, "AUTO__02.ANS", 1, 1, FaultKind::dos_error, 5}, nullptr},
        {"forty kept, the transcript cannot be renamed", true,
         {platform::FOP_RENAME, "!LAST.CNV", 1, 1, FaultKind::dos_error, 5}, nullptr},
        {"forty kept, a stray set-aside file cannot be deleted", true,
         {platform::FOP_DELETE, "!OLDMSG.ANS", 1, 1, FaultKind::dos_error, 5}, "!OLDMSG.ANS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.full) {
            fill_forty({2});
        } else {
            for (int i = 0; i < 3; ++i) ASSERT_EQ(receive("m" + std::to_string(i)), i);
        }
        if (c.stale_file) put_file("stale", c.stale_file);
        put_file("new call", "!LAST.CNV");
        const TranscriptIndex index = transcript_index;
        const ReadFlags flags = read_flags;
        const std::string on_disk = index_bytes();
        platform::inject_fault(c.fault);
        EXPECT_EQ(keep_received_message(), -1);
        EXPECT_EQ(platform::fault_matches(), 1);
        platform::clear_faults();
        EXPECT_EQ(std::memcmp(&index, &transcript_index, sizeof index), 0);
        EXPECT_EQ(std::memcmp(&flags, &read_flags, sizeof flags), 0);
        EXPECT_EQ(index_bytes(), on_disk);
        EXPECT_EQ(file_bytes("!LAST.CNV"), "new call");
        if (c.full) {
            EXPECT_EQ(file_bytes("AUTO__02.ANS"), "m2");
        }
        if (c.stale_file) {
            EXPECT_EQ(file_bytes(c.stale_file), "stale");
        } else {
            if (c.full) {
                EXPECT_FALSE(exists("!OLDMSG.ANS"));
            }
            // Once the fault is gone the same transcript is kept.
            EXPECT_GE(keep_received_message(), 0);
        }
    }
}

TEST_F(ReceivedMessage, KeysTypedWhileItIsKeptStay) {
    fill_forty({0});
    platform::push_key(platform::key_for_char('a'));
    platform::push_key(platform::KB_ENTER);
    put_file("call", "!LAST.CNV");
    ASSERT_EQ(keep_received_message(), 39);
    EXPECT_EQ(console->text(22, 35, 11), "Please Wait");
    EXPECT_EQ(console->attr_at(22, 35), ATTR_WAIT);
    EXPECT_EQ(key_char(read_key()), 'a');
    EXPECT_EQ(key_scan(read_key()), 28);
}

}  // namespace
