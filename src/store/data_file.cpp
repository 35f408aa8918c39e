// Owner of the format of ZOR.DAT: the loader, the nine block writers and the creation of a new
// file. The file has no header, version or checksum; it is good when it is exactly 8,106 bytes
// long and reads completely. Every field is characters except the user word length table and
// the read flags, so no byte order arises.
//
// A text field of width w holds up to w - 1 characters and a zero; the writers pad the text with
// spaces to w - 1 characters first. An all-zero field is an empty text.
//
//   OFFSET  SIZE  MEANING
//   0       297   users 1 to 9, 33 bytes each: name (31), speech "Y"/"N" (1), hearing "Y"/"N" (1)
//   297     2448  emergency calls 1 to 9, 272 bytes each: message (225), label (16), number (31)
//   2745    225   auto-answer message (text field)
//   2970    498   prepared messages 1 to 3, 166 bytes each: text (149), label (17)
//   3468    996   unused, zero bytes; never read or written after creation
//   4464    2144  directory, 32 entries of 67 bytes: name (28), nickname (9), number (30)
//   6608    1     user_now, one ASCII digit "1" to "9" (anything else reads as 0, nobody)
//   6609    60    last_call_name (text field)
//   6669    30    last_call_number (text field)
//   6699    64    owner_address (text field)
//   6763    31    owner_phone (text field)
//   6794    6     phone_settings: 2 spaces, dialling "T"/"P", volume "L"/"N"/"S", a zero, unused
//   6800    2     stored unread count, two ASCII digits (never written; read as a number)
//   6802    98    user word length table (bytes, owned by the word list)
//   6900    1206  transcript index: read flags (5), unused (1), 60 slots of 20 (store/transcript_index.h)
//
// Worked example: user 2 named "MARY" who is hearing impaired starts at 33 x 1 = 33: bytes 33-36
// "MARY", 37-62 spaces, 63 a zero, 64 "N", 65 "Y". A User Now of 2 is the byte "2" (0x32) at
// 6608. Dialling by touch-tone at normal volume is "  TN" and a zero at 6794-6798.
#include "store/data_file.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "store/disk.h"
#include "state/lists.h"
#include "state/counts.h"
#include "store/transcript_index.h"

namespace {

constexpr int USER_BYTES = 33;
constexpr int EMERGENCY_CALL_BYTES = 272;
constexpr int PREPARED_MESSAGE_BYTES = 166;
constexpr int DIRECTORY_ENTRY_BYTES = 67;
constexpr int STORED_UNREAD_COUNT_BYTES = 2;

static_assert(OFFSET_USERS + USER_COUNT * USER_BYTES == OFFSET_EMERGENCY_CALLS);
static_assert(OFFSET_EMERGENCY_CALLS + EMERGENCY_CALL_COUNT * EMERGENCY_CALL_BYTES ==
              OFFSET_AUTO_ANSWER_MESSAGE);
static_assert(OFFSET_AUTO_ANSWER_MESSAGE + sizeof auto_answer_message == OFFSET_PREPARED_MESSAGES);
static_assert(OFFSET_PREPARED_MESSAGES + PREPARED_MESSAGE_COUNT * PREPARED_MESSAGE_BYTES == OFFSET_UNUSED);
static_assert(OFFSET_DIRECTORY + DIRECTORY_COUNT * DIRECTORY_ENTRY_BYTES == OFFSET_USER_NOW);
static_assert(OFFSET_USER_NOW + 1 == OFFSET_LAST_CALL_NAME);
static_assert(OFFSET_LAST_CALL_NAME + sizeof last_call_name == OFFSET_LAST_CALL_NUMBER);
static_assert(OFFSET_LAST_CALL_NUMBER + sizeof last_call_number == OFFSET_OWNER_ADDRESS);
static_assert(OFFSET_OWNER_ADDRESS + sizeof owner_address == OFFSET_OWNER_PHONE);
static_assert(OFFSET_OWNER_PHONE + sizeof owner_phone == OFFSET_PHONE_SETTINGS);
static_assert(OFFSET_PHONE_SETTINGS + sizeof phone_settings == OFFSET_STORED_UNREAD_COUNT);
static_assert(OFFSET_STORED_UNREAD_COUNT + STORED_UNREAD_COUNT_BYTES == OFFSET_USER_WORD_LENGTH_TABLE);
static_assert(OFFSET_USER_WORD_LENGTH_TABLE + USER_WORD_LENGTH_TABLE_SIZE == OFFSET_TRANSCRIPT_INDEX);
static_assert(OFFSET_TRANSCRIPT_INDEX + TRANSCRIPT_INDEX_BYTES == DATA_FILE_SIZE);

// A field read from the file: its bytes, with the last one made the terminating zero.
void take_text(char* field, const uint8_t* bytes, size_t width) {
    std::memcpy(field, bytes, width);
    field[width - 1] = '\0';
}

// Pads the in-memory text to width - 1 characters and writes it with its zero into out.
void put_text_field(uint8_t* out, char* field, size_t width) {
    const void* end = std::memchr(field, '\0', width - 1);
    size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - field) : width - 1;
    for (; length < width - 1; ++length) field[length] = ' ';
    field[width - 1] = '\0';
    std::memcpy(out, field, width);
}

// Two characters read as a decimal text: leading blanks, then the digits up to the first other
// character (" 5" and "5 " are 5; blanks or zero bytes are 0).
int two_digit_number(const uint8_t* bytes) {
    int i = 0;
    while (i < STORED_UNREAD_COUNT_BYTES && bytes[i] == ' ') ++i;
    int value = 0;
    for (; i < STORED_UNREAD_COUNT_BYTES && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        value = value * 10 + (bytes[i] - '0');
    return value;
}

// The close that ends a write: when the file is open, the drive must answer, the data goes to
// the disk and the handle is closed; then, for the writers of the lists, the user interface is
// told that the write ended (it drops the keys typed meanwhile), open or not. False when any of
// it failed.
bool close_after_writing(int handle, bool with_screen = true) {
    bool good = true;
    if (handle >= 0) {
        good = probe_data_drive() && platform::commit_file(handle) == platform::DOS_OK && !disk_error_code;
        if (platform::close_file(handle) != platform::DOS_OK || disk_error_code) good = false;
    }
    if (with_screen) storage_step(StorageStep::write_ended);
    return good;
}

bool write_at(int handle, int offset, const uint8_t* bytes, size_t count) {
    int64_t position = -1;
    if (platform::seek_file(handle, offset, platform::SeekFrom::start, position) != platform::DOS_OK ||
        disk_error_code || position != offset)
        return false;
    size_t done = 0;
    return platform::write_file(handle, bytes, count, done) == platform::DOS_OK && !disk_error_code &&
           done == count;
}

}  // namespace

bool parse_data_file(const uint8_t* bytes, size_t size) {
    if (size != DATA_FILE_SIZE) return false;
    const uint8_t* p = bytes + OFFSET_USERS;
    users[0] = UserRecord{};
    users[0].speech = users[0].hearing = ' ';
    for (int i = 1; i <= USER_COUNT; ++i, p += USER_BYTES) {
        take_text(users[i].name, p, sizeof users[i].name);
        users[i].speech = static_cast<char>(p[31]);
        users[i].hearing = static_cast<char>(p[32]);
    }
    for (auto& e : emergency_calls) {
        take_text(e.message, p, sizeof e.message);
        take_text(e.label, p + 225, sizeof e.label);
        take_text(e.number, p + 241, sizeof e.number);
        p += EMERGENCY_CALL_BYTES;
    }
    take_text(auto_answer_message, bytes + OFFSET_AUTO_ANSWER_MESSAGE, sizeof auto_answer_message);
    p = bytes + OFFSET_PREPARED_MESSAGES;
    for (auto& m : prepared_messages) {
        take_text(m.text, p, sizeof m.text);
        take_text(m.label, p + 149, sizeof m.label);
        p += PREPARED_MESSAGE_BYTES;
    }
    p = bytes + OFFSET_DIRECTORY;
    for (auto& d : directory) {
        take_text(d.name, p, sizeof d.name);
        take_text(d.nickname, p + 28, sizeof d.nickname);
        take_text(d.number, p + 37, sizeof d.number);
        p += DIRECTORY_ENTRY_BYTES;
    }
    const uint8_t now = bytes[OFFSET_USER_NOW];
    user_now = (now >= '1' && now <= '9') ? static_cast<int16_t>(now - '0') : 0;
    take_text(last_call_name, bytes + OFFSET_LAST_CALL_NAME, sizeof last_call_name);
    take_text(last_call_number, bytes + OFFSET_LAST_CALL_NUMBER, sizeof last_call_number);
    take_text(owner_address, bytes + OFFSET_OWNER_ADDRESS, sizeof owner_address);
    take_text(owner_phone, bytes + OFFSET_OWNER_PHONE, sizeof owner_phone);
    std::memcpy(phone_settings, bytes + OFFSET_PHONE_SETTINGS, sizeof phone_settings);
    unread_message_count = static_cast<int16_t>(two_digit_number(bytes + OFFSET_STORED_UNREAD_COUNT));
    if (unread_message_count > MAX_MESSAGES) unread_message_count = MAX_MESSAGES;
    std::memcpy(user_word_length_table, bytes + OFFSET_USER_WORD_LENGTH_TABLE, sizeof user_word_length_table);
    transcript_index_from_bytes(bytes + OFFSET_TRANSCRIPT_INDEX);
    return true;
}

int load_data_file() {
    storage_step(StorageStep::reading_data_file);
    disk_error_code = 0;
    reading_flag = 1;
    int handle = -1;
    if (platform::open_file(data_file_path, platform::OpenMode::read, handle) != platform::DOS_OK ||
        disk_error_code) {
        if (handle >= 0) platform::close_file(handle);
        return 1;
    }
    // One byte more than the file should hold, so that a longer file cannot pass.
    std::vector<uint8_t> image(DATA_FILE_SIZE + 1);
    int64_t position = -1;
    size_t done = 0;
    bool good = platform::seek_file(handle, 0, platform::SeekFrom::end, position) == platform::DOS_OK &&
                !disk_error_code && position == DATA_FILE_SIZE &&
                platform::seek_file(handle, 0, platform::SeekFrom::start, position) == platform::DOS_OK &&
                !disk_error_code && position == 0 &&
                platform::read_file(handle, image.data(), image.size(), done) == platform::DOS_OK &&
                !disk_error_code && done == DATA_FILE_SIZE;
    if (platform::close_file(handle) != platform::DOS_OK || disk_error_code) good = false;
    if (!good) return 1;
    parse_data_file(image.data(), DATA_FILE_SIZE);
    return 0;
}

namespace {

// Writes bytes at an offset with the retry: false when the policy gave up. The block writers of
// the lists (with_screen) also tell the user interface when each pass begins and when the write
// ended; the index leaves the screen and the keys alone (keys typed while a received message is
// kept stay for the screen that follows).
bool write_bytes(int offset, const uint8_t* bytes, size_t count, bool with_screen) {
    for (;;) {
        disk_error_code = 0;
        reading_flag = 0;
        if (with_screen) storage_step(StorageStep::writing_list);
        int handle = -1;
        bool good = platform::open_file(data_file_path, platform::OpenMode::read_write, handle) ==
                        platform::DOS_OK &&
                    !disk_error_code;
        good = good && write_at(handle, offset, bytes, count);
        if (!close_after_writing(handle, with_screen)) good = false;
        if (good) return true;
        if (!retry_after_disk_error()) return false;
    }
}

void (*list_writer_stand_in)(int offset) = nullptr;

// Whether a stand-in takes the block in place of the writer, before the writer touches the lists
// (it pads their fields as it lays them out).
bool stood_in(int offset) {
    if (!list_writer_stand_in) return false;
    list_writer_stand_in(offset);
    return true;
}

bool write_list_block(int offset, const uint8_t* bytes, size_t count) {
    return write_bytes(offset, bytes, count, true);
}

}  // namespace

void set_list_writer_stand_in(void (*stand_in)(int offset)) { list_writer_stand_in = stand_in; }

bool write_data_block(int offset, const uint8_t* bytes, size_t count) {
    return write_bytes(offset, bytes, count, false);
}

bool write_users() {
    if (stood_in(OFFSET_USERS)) return true;
    uint8_t block[USER_COUNT * USER_BYTES];
    for (int i = 1; i <= USER_COUNT; ++i) {
        uint8_t* out = block + (i - 1) * USER_BYTES;
        put_text_field(out, users[i].name, sizeof users[i].name);
        out[31] = static_cast<uint8_t>(users[i].speech);
        out[32] = static_cast<uint8_t>(users[i].hearing);
    }
    return write_list_block(OFFSET_USERS, block, sizeof block);
}

bool write_emergency_calls() {
    if (stood_in(OFFSET_EMERGENCY_CALLS)) return true;
    uint8_t block[EMERGENCY_CALL_COUNT * EMERGENCY_CALL_BYTES];
    uint8_t* out = block;
    for (auto& e : emergency_calls) {
        put_text_field(out, e.message, sizeof e.message);
        put_text_field(out + 225, e.label, sizeof e.label);
        put_text_field(out + 241, e.number, sizeof e.number);
        out += EMERGENCY_CALL_BYTES;
    }
    return write_list_block(OFFSET_EMERGENCY_CALLS, block, sizeof block);
}

bool write_auto_answer_message() {
    if (stood_in(OFFSET_AUTO_ANSWER_MESSAGE)) return true;
    uint8_t block[sizeof auto_answer_message];
    put_text_field(block, auto_answer_message, sizeof auto_answer_message);
    return write_list_block(OFFSET_AUTO_ANSWER_MESSAGE, block, sizeof block);
}

bool write_prepared_messages() {
    if (stood_in(OFFSET_PREPARED_MESSAGES)) return true;
    uint8_t block[PREPARED_MESSAGE_COUNT * PREPARED_MESSAGE_BYTES];
    uint8_t* out = block;
    for (auto& m : prepared_messages) {
        put_text_field(out, m.text, sizeof m.text);
        put_text_field(out + 149, m.label, sizeof m.label);
        out += PREPARED_MESSAGE_BYTES;
    }
    return write_list_block(OFFSET_PREPARED_MESSAGES, block, sizeof block);
}

bool write_directory() {
    if (stood_in(OFFSET_DIRECTORY)) return true;
    uint8_t block[DIRECTORY_COUNT * DIRECTORY_ENTRY_BYTES];
    uint8_t* out = block;
    for (auto& d : directory) {
        put_text_field(out, d.name, sizeof d.name);
        put_text_field(out + 28, d.nickname, sizeof d.nickname);
        put_text_field(out + 37, d.number, sizeof d.number);
        out += DIRECTORY_ENTRY_BYTES;
    }
    return write_list_block(OFFSET_DIRECTORY, block, sizeof block);
}

bool write_user_now() {
    if (stood_in(OFFSET_USER_NOW)) return true;
    const uint8_t digit = static_cast<uint8_t>('0' + (user_now >= 0 && user_now <= 9 ? user_now : 0));
    return write_list_block(OFFSET_USER_NOW, &digit, 1);
}

bool write_last_call() {
    if (stood_in(OFFSET_LAST_CALL_NAME)) return true;
    uint8_t block[sizeof last_call_name + sizeof last_call_number];
    put_text_field(block, last_call_name, sizeof last_call_name);
    put_text_field(block + sizeof last_call_name, last_call_number, sizeof last_call_number);
    return write_list_block(OFFSET_LAST_CALL_NAME, block, sizeof block);
}

bool write_owner_information() {
    if (stood_in(OFFSET_OWNER_ADDRESS)) return true;
    uint8_t block[sizeof owner_address + sizeof owner_phone + sizeof phone_settings];
    put_text_field(block, owner_address, sizeof owner_address);
    put_text_field(block + sizeof owner_address, owner_phone, sizeof owner_phone);
    std::memcpy(block + sizeof owner_address + sizeof owner_phone, phone_settings, sizeof phone_settings);
    return write_list_block(OFFSET_OWNER_ADDRESS, block, sizeof block);
}

bool write_user_word_length_table() {
    if (stood_in(OFFSET_USER_WORD_LENGTH_TABLE)) return true;
    return write_list_block(OFFSET_USER_WORD_LENGTH_TABLE, user_word_length_table,
                     sizeof user_word_length_table);
}

namespace {

// Whether the file holds nothing a user could want back: no bytes, or zero bytes only (what a
// write that found the disk full leaves). Such a file never takes the place of a backup.
bool holds_nothing(const std::string& path) {
    int handle = -1;
    if (platform::open_file(path, platform::OpenMode::read, handle) != platform::DOS_OK || disk_error_code) {
        if (handle >= 0) platform::close_file(handle);
        return false;
    }
    bool empty = true;
    uint8_t buffer[1024];
    for (;;) {
        size_t done = 0;
        if (platform::read_file(handle, buffer, sizeof buffer, done) != platform::DOS_OK || disk_error_code) {
            empty = false;
            break;
        }
        for (size_t i = 0; i < done && empty; ++i) empty = buffer[i] == 0;
        if (!empty || done < sizeof buffer) break;
    }
    platform::close_file(handle);
    return empty;
}

}  // namespace

bool keep_data_file_as_backup() {
    const std::string backup = data_path("ZOR.BAK");
    for (;;) {
        reading_flag = 0;
        disk_error_code = 0;
        uint8_t attributes = 0;
        int rc = platform::get_attributes(data_file_path, attributes);
        if (!disk_error_code && (rc != platform::DOS_OK || (attributes & platform::ATTR_DIRECTORY)))
            return false;
        if (!disk_error_code && holds_nothing(data_file_path)) return false;
        if (!disk_error_code) rc = platform::remove_file(backup);
        if (!disk_error_code && (rc == platform::DOS_OK || rc == platform::DOS_FILE_NOT_FOUND))
            rc = platform::rename_file(data_file_path, backup);
        if (!disk_error_code && rc == platform::DOS_OK) return true;
        // A backup that cannot be made (a read-only ZOR.BAK, a folder of that name) must not
        // cost the old file: the user mends it and tries again, or leaves.
        if (!retry_after_disk_error()) return false;
    }
}

bool create_data_file() {
    reading_flag = 0;
    // The whole new file in one pass: zero bytes and the index of no transcripts, so that a file
    // cut short by a failure is never taken for a good one.
    transcript_index_blank();
    std::vector<uint8_t> image(DATA_FILE_SIZE, 0);
    transcript_index_to_bytes(image.data() + OFFSET_TRANSCRIPT_INDEX);
    const std::string temporary = data_path("ZOR.$$$");
    for (;;) {
        disk_error_code = 0;
        storage_step(StorageStep::creating_data_file);
        // The data directory itself may be missing on a fresh drive.
        uint8_t attributes = 0;
        if (platform::get_attributes(data_directory, attributes) == platform::DOS_FILE_NOT_FOUND &&
            !disk_error_code)
            platform::make_directory(data_directory);
        disk_error_code = 0;
        // Written under a name of its own and given the data file's name only when whole, so
        // that a full disk never leaves a short ZOR.DAT behind (which the next start would call
        // bad and offer to keep as the backup).
        int handle = -1;
        bool good = platform::create_file(temporary, 0, handle) == platform::DOS_OK && !disk_error_code;
        good = good && write_at(handle, 0, image.data(), image.size());
        if (!close_after_writing(handle)) good = false;
        if (good) {
            const int rc = platform::remove_file(data_file_path);
            good = !disk_error_code && (rc == platform::DOS_OK || rc == platform::DOS_FILE_NOT_FOUND) &&
                   platform::rename_file(temporary, data_file_path) == platform::DOS_OK && !disk_error_code;
        }
        if (good) break;
        const int code = disk_error_code;
        platform::remove_file(temporary);
        disk_error_code = code;
        if (!retry_after_disk_error()) return false;
    }
    lists_reset();
    unread_message_count = 0;
    count_messages();
    count_conversations();
    return true;
}
