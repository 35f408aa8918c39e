// The call log file: what it keeps of a call and for how long, how it reads damaged files, and
// that no failed or cut-off write costs the log on the disk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "state/counts.h"
#include "store/call_log.h"
#include "store/store_rig.h"

namespace {

using store_testing::StoreRig;

platform::DateTime at(int day, int hour, int minute) {
    platform::DateTime t;
    t.year = 2027;
    t.month = 1;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = 5;
    return t;
}

CallRecord call(uint8_t flags, const std::string& name, const std::string& number, int minute = 44) {
    CallRecord c;
    set_call(c, flags, at(4, 21, minute), name, number);
    return c;
}

class CallLog : public StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        call_log_reset();
    }
    void put_file(const std::string& name, const std::string& bytes) {
        std::ofstream(host(name), std::ios::binary) << bytes;
    }
    bool there(const std::string& name) const { return std::filesystem::exists(host(name)); }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const CallRecord& c : call_log) n.push_back(c.name);
        return n;
    }
};

// The example the format's table gives, byte for byte, and what reading it back gives.
TEST_F(CallLog, AMissedCallIsWrittenAsTheTableSaysAndReadBack) {
    add_call(call(0, "Robert Smith", "555-0188"));
    const std::string bytes = file_bytes("CALLLOG.DAT");
    ASSERT_EQ(bytes.size(), CALL_LOG_HEADER_BYTES + CALL_RECORD_BYTES);
    EXPECT_EQ(bytes.substr(0, 16), std::string("ZORCALLS\x01\0\x01\0\0\0\0\0", 16));
    EXPECT_EQ(bytes.substr(16, 9), std::string("\0\0\xEB\x07\x01\x04\x15\x2C\x05", 9));
    EXPECT_EQ(bytes.substr(25, 13), std::string("Robert Smith\0", 13));
    EXPECT_EQ(bytes.substr(56, 9), std::string("555-0188\0", 9));
    EXPECT_EQ(unseen_missed_calls, 1);

    call_log_reset();
    load_call_log();
    ASSERT_EQ(call_log.size(), 1u);
    EXPECT_EQ(call_party(call_log[0]), "Robert Smith (555-0188)");
    EXPECT_EQ(unseen_missed_calls, 1);
    mark_calls_seen();
    EXPECT_EQ(unseen_missed_calls, 0);
    EXPECT_EQ(static_cast<uint8_t>(file_bytes("CALLLOG.DAT")[16]), CALL_SEEN);
    EXPECT_FALSE(there("CALLLOG.$$$"));
    EXPECT_FALSE(there("CALLLOG.OLD"));
}

// Only missed calls count; an answered or placed call never does, and seeing the log ends the
// count for the calls in it, not for the next one.
TEST_F(CallLog, TheCountIsOfMissedCallsNotYetSeen) {
    add_call(call(0, "A", "1"));
    add_call(call(CALL_ANSWERED, "B", "2"));
    add_call(call(CALL_ANSWERED | CALL_MESSAGE, "C", "3"));
    add_call(call(CALL_OUTGOING, "D", "4"));
    add_call(call(0, "", "5"));
    EXPECT_EQ(unseen_missed_calls, 2);
    mark_calls_seen();
    add_call(call(0, "F", ""));
    EXPECT_EQ(unseen_missed_calls, 1);
    EXPECT_EQ(call_party(newest_call(0)), "F");
    EXPECT_EQ(call_party(newest_call(1)), "5");
}

// The newest 50 are kept, in order; a removal closes the gap and is written.
TEST_F(CallLog, TheLastFiftyCallsAreKept) {
    for (int i = 0; i < 60; ++i) add_call(call(CALL_OUTGOING, "n" + std::to_string(i), "1"));
    ASSERT_EQ(call_log.size(), static_cast<size_t>(CALL_LOG_MAX));
    EXPECT_STREQ(call_log.front().name, "n10");
    EXPECT_STREQ(newest_call(0).name, "n59");
    remove_call(0);
    call_log_reset();
    load_call_log();
    ASSERT_EQ(call_log.size(), 49u);
    EXPECT_STREQ(newest_call(0).name, "n58");
}

// A message left is found by its index entry, name, date and time all alike.
TEST_F(CallLog, AMessageIsTracedToItsCaller) {
    CallRecord c = call(CALL_ANSWERED | CALL_MESSAGE, "Cat Doe", "555-7777");
    std::memcpy(c.message.name, "AUTO__03", 8);
    std::memcpy(c.message.date, " 10427", 6);
    std::memcpy(c.message.time, " 944pm", 6);
    add_call(c);
    IndexSlot slot = c.message;
    EXPECT_EQ(message_caller(slot), "Cat Doe (555-7777)");
    slot.time[3] = '5';  // the same file, kept by a later call the log does not know
    EXPECT_EQ(message_caller(slot), "");
}

// Damaged files never crash the reader: a file that is no call log is kept aside and the log
// starts empty; records that hold no call are left out and the rest kept.
TEST_F(CallLog, DamagedFilesAreReadSafely) {
    add_call(call(0, "good", "1"));
    add_call(call(CALL_OUTGOING, "good too", "2"));
    const std::string good = file_bytes("CALLLOG.DAT");
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> kept;
        bool set_aside;
    };
    std::string bad_date = good, no_end = good, bad_flag = good, cut = good, overstated = good;
    bad_date[16 + 4] = 13;                                          // month 13
    std::memset(&no_end[16 + 9], 'x', 31);                          // the name runs on
    bad_flag[16 + CALL_RECORD_BYTES] = static_cast<char>(0x80);     // an unknown flag
    cut.resize(good.size() - 1);                                    // the last record cut short
    overstated[10] = 9;                                             // more records than there are
    const Case cases[] = {
        {"empty", "", {}, true},
        {"not a call log", "ZORCALLX" + good.substr(8), {}, true},
        {"a later version", good.substr(0, 8) + std::string("\x02\0", 2) + good.substr(10), {}, true},
        {"a bad date", bad_date, {"good too"}, false},
        {"a name without its end", no_end, {"good too"}, false},
        {"an unknown flag", bad_flag, {"good"}, false},
        {"cut short", cut, {"good"}, false},
        {"more records stated", overstated, {"good", "good too"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(host("CALLLOG.BAD"));
        put_file("CALLLOG.DAT", c.bytes);
        load_call_log();
        EXPECT_EQ(names(), c.kept);
        EXPECT_EQ(there("CALLLOG.BAD"), c.set_aside);
        if (c.set_aside) {
            EXPECT_EQ(file_bytes("CALLLOG.BAD"), c.bytes);
        }
    }
}

// A full disk or a drive that fails while the new log is written leaves the old log as it was;
// the call stays in memory and the next write takes it too.
TEST_F(CallLog, AFailedWriteKeepsTheOldLog) {
    add_call(call(0, "first", "1"));
    const std::string before = file_bytes("CALLLOG.DAT");
    const platform::FileFault faults[] = {
        {platform::FOP_WRITE, "CALLLOG.$$$", 1, 1, platform::FaultKind::short_count, 0},
        {platform::FOP_WRITE, "CALLLOG.$$$", 1, 1, platform::FaultKind::critical, 2},
        {platform::FOP_COMMIT, "CALLLOG.$$$", 1, 1, platform::FaultKind::critical, 2},
        {platform::FOP_RENAME, "CALLLOG.$$$", 1, 1, platform::FaultKind::critical, 2},
        {platform::FOP_RENAME, "CALLLOG.DAT", 1, 1, platform::FaultKind::critical, 2},
    };
    for (const platform::FileFault& f : faults) {
        SCOPED_TRACE(f.path + " op " + std::to_string(f.ops));
        platform::inject_fault(f);
        EXPECT_FALSE(write_call_log());
        platform::clear_faults();
        EXPECT_EQ(file_bytes("CALLLOG.DAT"), before);
        EXPECT_FALSE(there("CALLLOG.$$$"));
    }
    platform::inject_fault({platform::FOP_WRITE, "CALLLOG.$$$", 1, 1, platform::FaultKind::short_count, 0});
    add_call(call(0, "second", "2"));
    platform::clear_faults();
    EXPECT_EQ(file_bytes("CALLLOG.DAT"), before);
    EXPECT_EQ(disk_error_code, 0);
    add_call(call(0, "third", "3"));
    call_log_reset();
    load_call_log();
    EXPECT_EQ(names(), (std::vector<std::string>{"first", "second", "third"}));
}

// A write cut off after the old log was set aside and before the new one took its name: the
// next start reads the old log.
TEST_F(CallLog, ALogSetAsideIsReadWhenTheNewOneNeverGotItsName) {
    add_call(call(0, "first", "1"));
    std::filesystem::rename(host("CALLLOG.DAT"), host("CALLLOG.OLD"));
    put_file("CALLLOG.$$$", "ZORCALLS");
    call_log_reset();
    load_call_log();
    EXPECT_EQ(names(), std::vector<std::string>{"first"});
    add_call(call(0, "second", "2"));
    EXPECT_FALSE(there("CALLLOG.OLD"));
    EXPECT_FALSE(there("CALLLOG.$$$"));
    call_log_reset();
    load_call_log();
    EXPECT_EQ(names(), (std::vector<std::string>{"first", "second"}));
}

}  // namespace
