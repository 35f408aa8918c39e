// Owner of the call log and its file CALLLOG.DAT.
//
// The file: a 16-byte header, then one 128-byte record per call, oldest first.
//
//   OFFSET  SIZE  MEANING
//   0       8     "ZORCALLS"
//   8       2     format version, little-endian: 1
//   10      2     number of records that follow, little-endian
//   12      4     zeros
//   16      128   the oldest call (a CallRecord):
//     +0    1       flags: 1 made by the program, 2 answered, 4 a message was kept, 8 seen
//     +1    1       zero
//     +2    2       year, little-endian
//     +4    5       month, day, hour, minute, second
//     +9    31      name, zero-terminated
//     +40   48      number, zero-terminated
//     +88   20      the message's index entry (name, MMDDYY date, HHMMpm time), with flag 4
//     +108  20      zeros
//   144     128   the next call, and so on.
//
// Worked example: a call from Robert Smith at 555-0188 on 4 January 2027 at 9:44:05 pm that
// nobody answered, the only one in the log, is 144 bytes: "ZORCALLS" 01 00 01 00 00 00 00 00,
// then 00 00 EB 07 01 04 15 2C 05, "Robert Smith" and 19 zeros, "555-0188" and 40 zeros, and
// 40 zeros. Once the user has looked at the log its first byte is 08.
#include "store/call_log.h"

#include <algorithm>
#include <cstring>

#include "platform/dosfs.h"
#include "state/counts.h"
#include "store/disk.h"

std::vector<CallRecord> call_log;

namespace {

constexpr char MAGIC[8] = {'Z', 'O', 'R', 'C', 'A', 'L', 'L', 'S'};
constexpr uint16_t VERSION = 1;
constexpr const char* LOG_NAME = "CALLLOG.DAT";
constexpr const char* NEW_NAME = "CALLLOG.$$$";  // the new log while it is written
constexpr const char* OLD_NAME = "CALLLOG.OLD";  // the old log while the new one takes its name
constexpr const char* BAD_NAME = "CALLLOG.BAD";  // a file that was no call log, kept for the user

uint16_t get_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xff);
    p[1] = static_cast<uint8_t>(v >> 8);
}

template <size_t N>
bool ended_printable(const char (&text)[N]) {
    const void* end = std::memchr(text, 0, N);
    if (!end) return false;
    for (const char* p = text; p != end; ++p)
        if (static_cast<unsigned char>(*p) < 32) return false;
    return true;
}

bool missed(const CallRecord& c) { return !(c.flags & (CALL_OUTGOING | CALL_ANSWERED)); }

bool holds_a_call(CallRecord& c) {
    const int year = get_le16(c.year);
    if ((c.flags & ~CALL_FLAGS_KNOWN) || c.spare0 || year < 1980 || year > 2107 || c.month < 1 ||
        c.month > 12 || c.day < 1 || c.day > 31 || c.hour > 23 || c.minute > 59 || c.second > 59)
        return false;
    if (!ended_printable(c.name) || !ended_printable(c.number)) return false;
    // A message kept belongs to an answered call that rang the program.
    if ((c.flags & CALL_MESSAGE) && (c.flags & (CALL_OUTGOING | CALL_ANSWERED)) != CALL_ANSWERED)
        return false;
    if (!(c.flags & CALL_MESSAGE)) c.message = IndexSlot{};
    std::memset(c.spare, 0, sizeof c.spare);
    return true;
}

template <size_t N>
void copy_text(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    size_t n = 0;
    for (char ch : text) {
        if (n == N - 1) break;
        field[n++] = static_cast<unsigned char>(ch) < 32 ? ' ' : ch;
    }
}

// The whole file, or false when it cannot be read (missing included).
bool read_whole(const std::string& path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    disk_error_code = 0;
    int handle = -1;
    if (platform::open_file(path, platform::OpenMode::read, handle) != platform::DOS_OK || disk_error_code) {
        if (handle >= 0) platform::close_file(handle);
        disk_error_code = 0;
        return false;
    }
    bool good = true;
    uint8_t buffer[4096];
    const size_t limit = CALL_LOG_HEADER_BYTES + CALL_RECORD_BYTES * 1024;
    for (;;) {
        size_t done = 0;
        if (platform::read_file(handle, buffer, sizeof buffer, done) != platform::DOS_OK || disk_error_code) {
            good = false;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + done);
        if (done < sizeof buffer || bytes.size() > limit) break;
    }
    platform::close_file(handle);
    disk_error_code = 0;
    return good;
}

bool exists(const std::string& path) {
    uint8_t attributes = 0;
    disk_error_code = 0;
    const bool there = platform::get_attributes(path, attributes) == platform::DOS_OK && !disk_error_code;
    disk_error_code = 0;
    return there;
}

// Removes a file that may not be there; false when one stays.
bool remove_if_there(const std::string& path) {
    disk_error_code = 0;
    const int rc = platform::remove_file(path);
    const bool gone = !disk_error_code && (rc == platform::DOS_OK || rc == platform::DOS_FILE_NOT_FOUND);
    disk_error_code = 0;
    return gone;
}

bool rename_quietly(const std::string& from, const std::string& to) {
    disk_error_code = 0;
    const bool good = platform::rename_file(from, to) == platform::DOS_OK && !disk_error_code;
    disk_error_code = 0;
    return good;
}

bool write_new_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    disk_error_code = 0;
    int handle = -1;
    bool good = platform::create_file(path, 0, handle) == platform::DOS_OK && !disk_error_code;
    if (good) {
        size_t done = 0;
        good = platform::write_file(handle, bytes.data(), bytes.size(), done) == platform::DOS_OK &&
               !disk_error_code && done == bytes.size();
        good = good && platform::commit_file(handle) == platform::DOS_OK && !disk_error_code;
    }
    if (handle >= 0 && (platform::close_file(handle) != platform::DOS_OK || disk_error_code)) good = false;
    disk_error_code = 0;
    return good;
}

}  // namespace

bool call_log_from_bytes(const uint8_t* bytes, size_t size) {
    call_log.clear();
    if (size < CALL_LOG_HEADER_BYTES || std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0 ||
        get_le16(bytes + 8) != VERSION)
        return false;
    const size_t stated = get_le16(bytes + 10);
    const size_t whole = (size - CALL_LOG_HEADER_BYTES) / CALL_RECORD_BYTES;
    const size_t count = std::min(stated, whole);
    for (size_t i = 0; i < count; ++i) {
        CallRecord c;
        std::memcpy(&c, bytes + CALL_LOG_HEADER_BYTES + i * CALL_RECORD_BYTES, sizeof c);
        if (holds_a_call(c)) call_log.push_back(c);
    }
    if (call_log.size() > CALL_LOG_MAX)
        call_log.erase(call_log.begin(), call_log.end() - CALL_LOG_MAX);
    return true;
}

std::vector<uint8_t> call_log_to_bytes() {
    std::vector<uint8_t> bytes(CALL_LOG_HEADER_BYTES + call_log.size() * CALL_RECORD_BYTES, 0);
    std::memcpy(bytes.data(), MAGIC, sizeof MAGIC);
    put_le16(bytes.data() + 8, VERSION);
    put_le16(bytes.data() + 10, static_cast<uint16_t>(call_log.size()));
    for (size_t i = 0; i < call_log.size(); ++i)
        std::memcpy(bytes.data() + CALL_LOG_HEADER_BYTES + i * CALL_RECORD_BYTES, &call_log[i],
                    CALL_RECORD_BYTES);
    return bytes;
}

void load_call_log() {
    const std::string log = data_path(LOG_NAME), old = data_path(OLD_NAME);
    std::vector<uint8_t> bytes;
    bool good = false;
    if (read_whole(log, bytes)) {
        good = call_log_from_bytes(bytes.data(), bytes.size());
        if (!good && remove_if_there(data_path(BAD_NAME))) rename_quietly(log, data_path(BAD_NAME));
    }
    // A write cut off between setting the old log aside and naming the new one.
    if (!good && !exists(log) && read_whole(old, bytes)) good = call_log_from_bytes(bytes.data(), bytes.size());
    if (!good) call_log.clear();
    count_unseen_missed_calls();
}

bool write_call_log() {
    const std::string log = data_path(LOG_NAME), fresh = data_path(NEW_NAME), old = data_path(OLD_NAME);
    const int16_t code = disk_error_code;
    bool good = remove_if_there(fresh) && write_new_file(fresh, call_log_to_bytes());
    // The old log is set aside, never removed, until the new one has its name.
    if (good && exists(log)) good = remove_if_there(old) && rename_quietly(log, old);
    if (good && !rename_quietly(fresh, log)) {
        rename_quietly(old, log);
        good = false;
    }
    if (good) remove_if_there(old);
    else remove_if_there(fresh);
    disk_error_code = code;
    return good;
}

void add_call(const CallRecord& call) {
    call_log.push_back(call);
    if (call_log.size() > CALL_LOG_MAX) call_log.erase(call_log.begin());
    count_unseen_missed_calls();
    write_call_log();
}

void set_call(CallRecord& call, uint8_t flags, const platform::DateTime& when, const std::string& name,
              const std::string& number) {
    call = CallRecord{};
    call.flags = flags & CALL_FLAGS_KNOWN;
    put_le16(call.year, static_cast<uint16_t>(std::clamp(when.year, 1980, 2107)));
    call.month = static_cast<uint8_t>(std::clamp(when.month, 1, 12));
    call.day = static_cast<uint8_t>(std::clamp(when.day, 1, 31));
    call.hour = static_cast<uint8_t>(std::clamp(when.hour, 0, 23));
    call.minute = static_cast<uint8_t>(std::clamp(when.minute, 0, 59));
    call.second = static_cast<uint8_t>(std::clamp(when.second, 0, 59));
    copy_text(call.name, name);
    copy_text(call.number, number);
}

const CallRecord& newest_call(int k) { return call_log[call_log.size() - 1 - static_cast<size_t>(k)]; }

void remove_call(int k) {
    if (k < 0 || k >= static_cast<int>(call_log.size())) return;
    call_log.erase(call_log.end() - 1 - k);
    count_unseen_missed_calls();
    write_call_log();
}

void mark_calls_seen() {
    bool changed = false;
    for (CallRecord& c : call_log) {
        if (missed(c) && !(c.flags & CALL_SEEN)) {
            c.flags |= CALL_SEEN;
            changed = true;
        }
    }
    count_unseen_missed_calls();
    if (changed) write_call_log();
}

int count_unseen_missed_calls() {
    unseen_missed_calls = static_cast<int16_t>(std::count_if(
        call_log.begin(), call_log.end(), [](const CallRecord& c) { return missed(c) && !(c.flags & CALL_SEEN); }));
    return unseen_missed_calls;
}

const CallRecord* call_for_message(const IndexSlot& message) {
    for (auto c = call_log.rbegin(); c != call_log.rend(); ++c)
        if ((c->flags & CALL_MESSAGE) && std::memcmp(&c->message, &message, sizeof message) == 0) return &*c;
    return nullptr;
}

std::string call_party(const CallRecord& call) {
    const std::string name = call.name, number = call.number;
    if (name.empty()) return number;
    if (number.empty() || name == number) return name;
    return name + " (" + number + ")";
}

std::string message_caller(const IndexSlot& message) {
    const CallRecord* call = call_for_message(message);
    return call ? call_party(*call) : "";
}

void call_log_reset() {
    call_log.clear();
    unseen_missed_calls = 0;
}
