// The data file: the exact bytes of a new file, the validity test of the loader, each block
// writer touching only its block, and the writers' retry through the disk-error dialog.
#include "store/data_file.h"

#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/keyboard.h"
#include "state/lists.h"
#include "store/store_rig.h"
#include "state/line_state.h"
#include "state/counts.h"
#include "ui/screen.h"
#include "ui/text.h"

using namespace store_testing;

namespace {

// A new data file as it must be, built from the layout independently of the writers.
std::string expected_new_file() {
    std::string f(DATA_FILE_SIZE, '\0');
    for (int i = 6900; i < 6905; ++i) f[i] = '\xFF';
    for (int s = 0; s < 60; ++s) {
        char slot[21];
        if (s < 40)
            std::snprintf(slot, sizeof slot, "AUTO__%02d            ", s);
        else
            std::snprintf(slot, sizeof slot, "%20s", "");
        f.replace(6906 + 20 * s, 20, slot, 20);
    }
    return f;
}

// A good file whose every byte is set, so a writer's stray byte shows.
std::string patterned_file() {
    std::string f(DATA_FILE_SIZE, '\0');
    for (int i = 0; i < DATA_FILE_SIZE; ++i) f[i] = static_cast<char>('A' + i % 23);
    return f;
}

std::string padded(const std::string& text, size_t width) {
    std::string s = text;
    s.resize(width - 1, ' ');
    s.push_back('\0');
    return s;
}

using DataFile = StoreRig;

TEST_F(DataFile, NewFileIsExactlyTheEmptyLayout) {
    std::strcpy(users[3].name, "SOMEONE");
    user_now = 4;
    create_data_file();
    EXPECT_EQ(file_bytes(), expected_new_file());
    EXPECT_EQ(trimmed(console->row_text(22)), "Creating new ZOR data file.");
    EXPECT_STREQ(users[3].name, "");
    EXPECT_EQ(user_now, 1);
    EXPECT_EQ(std::memcmp(phone_settings, "  \0", 3), 0);

    std::strcpy(owner_address, "STALE");
    ASSERT_EQ(load_data_file(), 0);
    EXPECT_STREQ(owner_address, "");
    EXPECT_STREQ(directory[31].nickname, "");
    EXPECT_EQ(users[5].speech, '\0');
    EXPECT_EQ(user_now, 0);  // a zero byte is no User Now: start-up asks who is using it
    EXPECT_EQ(count_messages(), 0);
    EXPECT_EQ(count_conversations(), 0);
    EXPECT_EQ(unread_message_count, 0);
}

TEST_F(DataFile, NewFileMakesTheMissingDataDirectory) {
    std::filesystem::remove_all(drive + "/ZOR");
    create_data_file();
    EXPECT_EQ(file_bytes(), expected_new_file());
}

TEST_F(DataFile, OnlyTheExactSizeIsGood) {
    EXPECT_EQ(load_data_file(), 1);  // missing
    for (size_t size : {0, 8105, 8107, 16212}) {
        put_file(std::string(size, '\0'));
        EXPECT_EQ(load_data_file(), 1) << size;
    }
    std::strcpy(users[1].name, "KEPT");
    put_file(std::string(8105, 'x'));
    EXPECT_EQ(load_data_file(), 1);
    EXPECT_STREQ(users[1].name, "KEPT");  // a bad file changes nothing in memory

    put_file(std::string(DATA_FILE_SIZE, '\0'));
    ASSERT_EQ(load_data_file(), 0);
    for (int i = 1; i <= 9; ++i) EXPECT_TRUE(is_blank(users[i].name));
    EXPECT_TRUE(is_blank(auto_answer_message));
    EXPECT_TRUE(is_blank(emergency_calls[8].number));
    EXPECT_TRUE(is_blank(last_call_number));
    EXPECT_EQ(user_now, 0);
    EXPECT_EQ(unread_message_count, 0);
    // An all-zero index lists nothing, and its message slots still carry the forty names.
    EXPECT_EQ(count_messages(), 0);
    EXPECT_EQ(count_conversations(), 0);
    for (int s = 0; s < 40; ++s) {
        SlotText t;
        read_slot(s, t);
        char name[9];
        std::snprintf(name, sizeof name, "AUTO__%02d", s);
        EXPECT_STREQ(t.name, name);
    }
    EXPECT_EQ(console->bells, 0);
}

TEST_F(DataFile, LoaderTakesEveryField) {
    std::string f(DATA_FILE_SIZE, '\0');
    auto put = [&](int offset, const std::string& s) { f.replace(offset, s.size(), s); };
    put(33, padded("MARY", 31) + "NY");
    put(297 + 272 * 8 + 225, padded("FIRE", 16) + padded("911", 31));
    put(2745, padded("NOBODY HOME", 225));
    put(2970 + 166 * 2, padded("BYE", 149) + padded("END", 17));
    put(4464 + 67 * 31, padded("JOHN", 28) + padded("JO", 9) + padded("555", 30));
    put(6608, "2");
    put(6609, padded("JOHN", 60) + padded("5551234", 30) + padded("1 MAIN ST", 64) + padded("555", 31));
    put(6794, std::string("  PS\0\0", 6));
    put(6800, "07");
    f[6802] = 3;
    f[6899] = 9;
    // A field with no zero at its end is cut to its width.
    put(6699, std::string(64, 'Z'));
    put_file(f);
    ASSERT_EQ(load_data_file(), 0);
    EXPECT_EQ(std::string(users[2].name), padded("MARY", 31).substr(0, 30));
    EXPECT_EQ(users[2].speech, 'N');
    EXPECT_EQ(users[2].hearing, 'Y');
    EXPECT_EQ(trimmed(emergency_calls[8].label), "FIRE");
    EXPECT_EQ(trimmed(emergency_calls[8].number), "911");
    EXPECT_EQ(trimmed(auto_answer_message), "NOBODY HOME");
    EXPECT_EQ(trimmed(prepared_messages[2].text), "BYE");
    EXPECT_EQ(trimmed(prepared_messages[2].label), "END");
    EXPECT_EQ(trimmed(directory[31].nickname), "JO");
    EXPECT_EQ(user_now, 2);
    EXPECT_EQ(trimmed(last_call_number), "5551234");
    EXPECT_EQ(std::string(owner_address), std::string(63, 'Z'));
    EXPECT_EQ(trimmed(owner_phone), "555");
    EXPECT_EQ(phone_settings[2], 'P');
    EXPECT_EQ(phone_settings[3], 'S');
    EXPECT_EQ(unread_message_count, 7);
    EXPECT_EQ(user_word_length_table[0], 3);
    EXPECT_EQ(user_word_length_table[97], 9);
}

TEST_F(DataFile, UserNowOtherThanOneToNineIsNobody) {
    for (char c : {'0', 'A', ' ', '\0', '9', '1'}) {
        std::string f(DATA_FILE_SIZE, '\0');
        f[6608] = c;
        put_file(f);
        ASSERT_EQ(load_data_file(), 0);
        EXPECT_EQ(user_now, (c >= '1' && c <= '9') ? c - '0' : 0) << int(c);
    }
}

TEST_F(DataFile, StoredUnreadCountIsADecimalText) {
    struct Case {
        const char* bytes;
        int count;
    };
    const Case cases[] = {
        {"07", 7},   {" 5", 5},  {"5 ", 5}, {"12", 12}, {"  ", 0},
        {"\0\0", 0}, {"5\0", 5}, {"x5", 0}, {"5x", 5},  {"99", 40},
    };
    for (const Case& c : cases) {
        std::string f(DATA_FILE_SIZE, '\0');
        f.replace(6800, 2, c.bytes, 2);
        put_file(f);
        ASSERT_EQ(load_data_file(), 0);
        EXPECT_EQ(unread_message_count, c.count) << '"' << std::string(c.bytes, 2) << '"';
    }
}

struct WriterCase {
    const char* name;
    void (*fill)();
    bool (*write)();
    int offset;
    int size;
};

const WriterCase writer_cases[] = {
    {"users", [] { std::strcpy(users[2].name, "MARY"); users[2].speech = 'N'; users[2].hearing = 'Y'; },
     write_users, 0, 297},
    {"emergency", [] { std::strcpy(emergency_calls[0].label, "FIRE"); }, write_emergency_calls, 297, 2448},
    {"auto answer", [] { std::strcpy(auto_answer_message, "0123456789"); }, write_auto_answer_message, 2745, 225},
    {"prepared", [] { std::strcpy(prepared_messages[1].text, "HI"); }, write_prepared_messages, 2970, 498},
    {"directory", [] { std::strcpy(directory[5].nickname, "BOB"); }, write_directory, 4464, 2144},
    {"user now", [] { user_now = 7; }, write_user_now, 6608, 1},
    {"last call", [] { std::strcpy(last_call_number, "5551234"); }, write_last_call, 6609, 90},
    {"owner", [] { std::strcpy(owner_address, "1 MAIN ST"); std::memcpy(phone_settings, "  TL\0", 6); },
     write_owner_information, 6699, 101},
    {"word lengths", [] { user_word_length_table[4] = 200; }, write_user_word_length_table, 6802, 98},
};

TEST_F(DataFile, EachWriterWritesExactlyItsBlock) {
    for (const WriterCase& w : writer_cases) {
        SCOPED_TRACE(w.name);
        const std::string before = patterned_file();
        put_file(before);
        ASSERT_EQ(load_data_file(), 0);
        w.fill();
        w.write();
        const std::string after = file_bytes();
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(after.substr(0, w.offset), before.substr(0, w.offset));
        EXPECT_EQ(after.substr(w.offset + w.size), before.substr(w.offset + w.size));
        EXPECT_NE(after.substr(w.offset, w.size), before.substr(w.offset, w.size));
        // Loading the written file gives back what was written.
        std::string copy = after;
        ASSERT_EQ(load_data_file(), 0);
        w.write();
        EXPECT_EQ(file_bytes(), copy);
    }
}

TEST_F(DataFile, WritersPadEveryField) {
    create_data_file();
    std::strcpy(auto_answer_message, "0123456789");
    write_auto_answer_message();
    EXPECT_EQ(file_bytes().substr(2745, 225), padded("0123456789", 225));
    EXPECT_EQ(std::string(auto_answer_message), padded("0123456789", 225).substr(0, 224));

    std::strcpy(users[2].name, "MARY");
    users[2].speech = 'N';
    users[2].hearing = 'Y';
    write_users();
    const std::string f = file_bytes();
    EXPECT_EQ(f.substr(33, 33), padded("MARY", 31) + "NY");
    EXPECT_EQ(f.substr(0, 33), padded("", 31) + "  ");  // a blank user: 30 spaces, zero, two spaces
    std::strcpy(users[1].name, std::string(30, 'N').c_str());
    write_users();
    EXPECT_EQ(file_bytes().substr(0, 31), std::string(30, 'N') + '\0');

    std::strcpy(directory[0].name, "ANN");
    std::strcpy(directory[0].nickname, "A");
    std::strcpy(directory[0].number, "1");
    write_directory();
    EXPECT_EQ(file_bytes().substr(4464, 67), padded("ANN", 28) + padded("A", 9) + padded("1", 30));

    user_now = 3;
    write_user_now();
    EXPECT_EQ(file_bytes()[6608], '3');

    std::strcpy(owner_phone, "555");
    std::memcpy(phone_settings, "  PS\0\0", 6);
    write_owner_information();
    EXPECT_EQ(file_bytes().substr(6699, 101),
              padded("", 64) + padded("555", 31) + std::string("  PS\0\0", 6));
}

// The three failures a writer meets, as the critical-error handler reports them.
struct FaultCase {
    const char* name;
    int critical;
    const char* message;
};
const FaultCase fault_cases[] = {
    {"not ready", platform::CRIT_NOT_READY, "DISK ERROR - Make sure disk is properly inserted."},
    {"write-protected", platform::CRIT_WRITE_PROTECTED, "ERROR - Disk is Write Protected. Can not save on disk."},
    {"write fault", platform::CRIT_WRITE_FAULT, "DISK ERROR - Can not write on disk."},
};

const std::string dialog_text =
    "* DISK ERROR - Press Enter (\x11\xC4\xC4\xD9) to try again or F3 to Exit ZOR. *";

TEST_F(DataFile, WritersRetryAfterTheDialog) {
    const std::string start = patterned_file();
    // What each writer leaves without a fault.
    std::vector<std::string> clean;
    for (const WriterCase& w : writer_cases) {
        put_file(start);
        ASSERT_EQ(load_data_file(), 0);
        w.fill();
        w.write();
        clean.push_back(file_bytes());
    }
    for (const FaultCase& fc : fault_cases) {
        for (uint32_t op : {platform::FOP_OPEN, platform::FOP_WRITE, platform::FOP_COMMIT}) {
            for (size_t i = 0; i < std::size(writer_cases); ++i) {
                const WriterCase& w = writer_cases[i];
                SCOPED_TRACE(std::string(fc.name) + " / " + w.name + " / op " + std::to_string(op));
                put_file(start);
                ASSERT_EQ(load_data_file(), 0);
                w.fill();
                platform::clear_faults();
                platform::inject_fault({op, "ZOR.DAT", 1, 1, platform::FaultKind::critical, fc.critical});
                key_waits.clear();
                timed_waits = 0;
                console->bells = 0;
                const int64_t began = clock->monotonic_ms();
                console->type({platform::KB_ESC, platform::KB_ENTER});
                w.write();
                EXPECT_EQ(console->bells, 1);
                EXPECT_EQ(trimmed(first_timed_message), std::string("* ") + fc.message + " *");
                ASSERT_FALSE(key_waits.empty());
                EXPECT_EQ(key_waits[0].message_line, dialog_text);
                EXPECT_EQ(key_waits[0].at_ms - began, 2000);
                EXPECT_EQ(console->keys_left(), 0u);
                EXPECT_EQ(file_bytes(), clean[i]);
                EXPECT_TRUE(is_blank(console->row_text(22).c_str()));
            }
        }
    }
}

TEST_F(DataFile, WritersFlushTheKeyboardEvenWhenTheOpenFails) {
    // Keys typed before the save are gone by the time the dialog waits, whether or not the file
    // opened.
    const std::pair<const char*, platform::FileFault> cases[] = {
        {"not ready",
         {platform::FOP_OPEN, "ZOR.DAT", 1, 1, platform::FaultKind::critical,
          platform::CRIT_NOT_READY}},
        {"not found",
         {platform::FOP_OPEN, "ZOR.DAT", 1, 1, platform::FaultKind::dos_error,
          platform::DOS_FILE_NOT_FOUND}},
        {"write fault",
         {platform::FOP_WRITE, "ZOR.DAT", 1, 1, platform::FaultKind::critical,
          platform::CRIT_WRITE_FAULT}},
    };
    create_data_file();
    const auto program_wait = console->on_wait;
    for (const auto& [name, fault] : cases) {
        SCOPED_TRACE(name);
        platform::clear_faults();
        platform::inject_fault(fault);
        platform::push_key('x');
        bool waited = false, key_left = false;
        console->on_wait = [&](int64_t timeout_ms) {
            if (timeout_ms >= 0 && !waited) {
                waited = true;
                key_left = platform::peek_key() >= 0;
            }
            return program_wait(timeout_ms);
        };
        console->type({platform::KB_ENTER});
        std::strcpy(users[1].name, name);
        write_users();
        EXPECT_TRUE(waited);
        EXPECT_FALSE(key_left);
        EXPECT_EQ(console->keys_left(), 0u);
        EXPECT_EQ(file_bytes().substr(0, 31), padded(name, 31));
    }
}

TEST_F(DataFile, F3EndsTheProgramWithDiskError) {
    create_data_file();
    platform::inject_fault({platform::FOP_WRITE, "ZOR.DAT", 1, -1, platform::FaultKind::critical,
                            platform::CRIT_WRITE_PROTECTED});
    console->type({platform::key_f(3)});
    std::strcpy(users[1].name, "ANN");
    try {
        write_users();
        FAIL() << "the writer returned";
    } catch (const platform::ProgramEnded& e) {
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.last_words, "DISK ERROR");
    }
    EXPECT_EQ(file_bytes(), expected_new_file());
}

// Storage alone (an offline tool) draws nothing, reads no key and gives up at the first error:
// each operation says it failed and what it left is what was there.
TEST_F(DataFile, WithoutTheScreenStorageGivesUpAndSaysSo) {
    create_data_file();
    put_file("x", "MARY.CNV");
    storage_hooks = StorageHooks{};
    const std::vector<uint8_t> screen = console->shown;
    struct Case {
        const char* name;
        platform::FileFault fault;
        std::function<bool()> step;
    };
    const Case cases[] = {
        {"writer",
         {platform::FOP_WRITE, "ZOR.DAT", 1, -1, platform::FaultKind::critical, platform::CRIT_WRITE_PROTECTED},
         [] {
             std::strcpy(users[1].name, "ANN");
             return write_users();
         }},
        {"new file",
         {platform::FOP_CREATE, "ZOR.$$$", 1, -1, platform::FaultKind::critical, platform::CRIT_NOT_READY},
         [] { return create_data_file(); }},
        {"free space",
         {platform::FOP_FREE_SPACE, "", 1, -1, platform::FaultKind::critical, platform::CRIT_SECTOR_NOT_FOUND},
         [] { return free_disk_space('B') != 0; }},
        {"delete",
         {platform::FOP_DELETE, "MARY.CNV", 1, -1, platform::FaultKind::critical, platform::CRIT_WRITE_PROTECTED},
         [] { return delete_file(data_path("MARY.CNV")) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::clear_faults();
        platform::inject_fault(c.fault);
        EXPECT_FALSE(c.step());
    }
    EXPECT_EQ(file_bytes(), expected_new_file());
    EXPECT_TRUE(exists("MARY.CNV"));
    EXPECT_EQ(console->shown, screen);
    EXPECT_EQ(console->bells, 0);
    EXPECT_TRUE(key_waits.empty());
    EXPECT_EQ(timed_waits, 0);
}

TEST_F(DataFile, RemovedDiskIsRewrittenWholeWhenItIsBack) {
    create_data_file();
    const std::string moved = base + "/B-out";
    std::filesystem::rename(drive, moved);
    on_key_wait = [&] { std::filesystem::rename(moved, drive); };
    console->type({platform::KB_ENTER});
    std::strcpy(prepared_messages[0].label, "THANKS");
    write_prepared_messages();
    EXPECT_EQ(trimmed(first_timed_message), "* DISK ERROR - Make sure disk is properly inserted. *");
    EXPECT_EQ(file_bytes().substr(2970 + 149, 17), padded("THANKS", 17));
    EXPECT_EQ(key_waits.size(), 1u);
}

TEST_F(DataFile, FullDiskIsAShortCountAndLeadsToTheDialog) {
    create_data_file();
    platform::inject_fault({platform::FOP_WRITE, "ZOR.DAT", 1, 1, platform::FaultKind::short_count, 0});
    console->type({platform::KB_ENTER});
    std::strcpy(owner_address, "2 HIGH ST");
    write_owner_information();
    EXPECT_EQ(console->bells, 0);
    ASSERT_EQ(key_waits.size(), 1u);
    EXPECT_EQ(key_waits[0].message_line, dialog_text);
    EXPECT_EQ(file_bytes().substr(6699, 64), padded("2 HIGH ST", 64));
}

TEST_F(DataFile, CreationRetriesUntilTheFileIsWhole) {
    platform::inject_fault({platform::FOP_WRITE, "ZOR.$$$", 1, 1, platform::FaultKind::critical,
                            platform::CRIT_WRITE_FAULT});
    console->type({platform::KB_ENTER});
    create_data_file();
    EXPECT_EQ(file_bytes(), expected_new_file());
    EXPECT_EQ(key_waits.size(), 1u);
}

TEST_F(DataFile, LoaderFailsOnADiskErrorWithoutTheDialog) {
    create_data_file();
    platform::inject_fault({platform::FOP_READ, "ZOR.DAT", 1, 1, platform::FaultKind::critical,
                            platform::CRIT_READ_FAULT});
    EXPECT_EQ(load_data_file(), 1);
    EXPECT_EQ(disk_error_code, DISK_READ_FAULT);
    EXPECT_EQ(trimmed(console->row_text(22)), "* DISK ERROR - Can not read disk. *");
    EXPECT_TRUE(key_waits.empty());
    EXPECT_EQ(load_data_file(), 0);
}

}  // namespace
