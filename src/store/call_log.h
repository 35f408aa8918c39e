// The call log: the last calls that rang the program or that it made, newest last in memory, each
// with who it was (the name and the number as the caller line or the directory gave them), when
// it began, whether it was answered, whether a message was kept from it, and whether the user
// has seen it in the log yet. It lives in CALLLOG.DAT on the data drive; the layout table is at
// the top of call_log.cpp. The log is read at start-up, and every change is written at once.
//
// A write never costs the log on the disk: the new log is written whole under a name of its own
// and only then takes the log's name, the old one set aside until it has. A write that fails
// (a full disk, a drive that does not answer) keeps the old file and the log in memory, and the
// next change tries again; the calls are never worth stopping the user with the disk dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "store/transcript_index.h"

constexpr int CALL_LOG_MAX = 50;
constexpr size_t CALL_LOG_HEADER_BYTES = 16;
constexpr size_t CALL_RECORD_BYTES = 128;

// Bits of CallRecord::flags.
constexpr uint8_t CALL_OUTGOING = 0x01;  // made by the program; clear: it rang the program
constexpr uint8_t CALL_ANSWERED = 0x02;
constexpr uint8_t CALL_MESSAGE = 0x04;   // an automatic call that kept a received message
constexpr uint8_t CALL_SEEN = 0x08;      // a missed call the user has seen in the log
constexpr uint8_t CALL_FLAGS_KNOWN = 0x0f;

// One call, as the file holds it.
struct CallRecord {
    uint8_t flags;      // CALL_ bits; the others zero
    uint8_t spare0;     // zero
    uint8_t year[2];    // little-endian, 1980 to 2107
    uint8_t month;      // 1 to 12
    uint8_t day;        // 1 to 31
    uint8_t hour;       // 0 to 23
    uint8_t minute;     // 0 to 59
    uint8_t second;     // 0 to 59
    char name[31];      // text, up to 30 characters and a zero; "" when nobody was named
    char number[48];    // text, up to 47 characters and a zero; "" when the line gave none
    IndexSlot message;  // with CALL_MESSAGE, the index entry of the message kept; else zeros
    uint8_t spare[20];  // zeros
};
static_assert(sizeof(CallRecord) == CALL_RECORD_BYTES);

// Owner: store/call_log.cpp.
extern std::vector<CallRecord> call_log;  // oldest first, at most CALL_LOG_MAX

// The file's bytes to the log: false (and an empty log) for a file that is not a call log.
// Records that do not hold a call (a date out of range, a text without its end, an unknown flag)
// are left out; of more than CALL_LOG_MAX, the newest are kept.
bool call_log_from_bytes(const uint8_t* bytes, size_t size);
std::vector<uint8_t> call_log_to_bytes();

// Reads CALLLOG.DAT (or the log set aside by a write that was cut off) from the data directory.
// A file that is no call log is kept as CALLLOG.BAD, and the log starts empty.
void load_call_log();
// Writes the log; false when the disk refused (the old file then stands).
bool write_call_log();

// A call made or answered, or one that rang unanswered: added as the newest and written.
void add_call(const CallRecord& call);
// Fills a record's time, name and number (cut to their fields).
void set_call(CallRecord& call, uint8_t flags, const platform::DateTime& when, const std::string& name,
              const std::string& number);
// Entry k of the log, 0 the newest.
const CallRecord& newest_call(int k);
void remove_call(int k);
// Every missed call counts as seen from now on (written when any was not).
void mark_calls_seen();
// Counts the missed calls not seen and keeps the count for the status line.
int count_unseen_missed_calls();
// The call that left this received message, or null when the log does not know it.
const CallRecord* call_for_message(const IndexSlot& message);
// "Ann Lee (555-1234)", "Ann Lee", "555-1234" or "" when nothing is known.
std::string call_party(const CallRecord& call);
// Who left the received message, as call_party says it; "" when the log does not know.
std::string message_caller(const IndexSlot& message);

void call_log_reset();
