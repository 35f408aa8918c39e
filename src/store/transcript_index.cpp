// Owner of the transcript index, the read flags and the operations on them.
//
//   OFFSET (in ZOR.DAT)  SIZE  MEANING
//   6900                 5     read flags of message slots 0-39, slot 0 in bit 7 of byte 6900
//   6905                 1     unused
//   6906 + 20 x s        20    slot s (0-39 messages, 40-59 conversations):
//     + 0                8       name: the file's base name; a shorter one ends with a zero
//     + 8                6       date MMDDYY: month with a leading space, day and year with zeros
//     + 14               6       time HHMM and "pm" or two spaces; 12-hour clock, hour 0 stays 0
//
// Worked example: a message kept at 13:07 on 4 July 1985 in slot 2 carrying the name AUTO__02
// and not yet read: bytes 6946-6965 are "AUTO__02" " 70485" " 107pm", and bit 5 of byte 6900 is
// 0. It is listed as " 7-04-85" and " 1:07 pm". A free slot has six spaces as date and time.
#include "store/transcript_index.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/dosfs.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "state/counts.h"

ReadFlags read_flags;
TranscriptIndex transcript_index;

namespace {

constexpr int OFFSET_SLOTS = OFFSET_TRANSCRIPT_INDEX + READ_FLAGS_BYTES + 1;

void message_name(int n, char name[8]) {
    char text[16];
    std::snprintf(text, sizeof text, "AUTO__%02d", (n % 100 + 100) % 100);
    std::memcpy(name, text, 8);
}

// The number of a message name AUTO__00 ... AUTO__39, or -1.
int message_name_number(const char name[8]) {
    if (std::memcmp(name, "AUTO__", 6) != 0) return -1;
    if (name[6] < '0' || name[6] > '9' || name[7] < '0' || name[7] > '9') return -1;
    const int n = (name[6] - '0') * 10 + (name[7] - '0');
    return n < MAX_MESSAGES ? n : -1;
}

void set_read_flag(int slot, bool read) {
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (slot % 8));
    if (read)
        read_flags.bits[slot / 8] |= bit;
    else
        read_flags.bits[slot / 8] &= static_cast<uint8_t>(~bit);
}

void blank_date_time(IndexSlot& s) {
    std::memset(s.date, ' ', sizeof s.date);
    std::memset(s.time, ' ', sizeof s.time);
}

// Set when reading the index mended it: the first change then writes the whole index, so that
// the file agrees with memory from then on.
bool index_mended = false;

void write_whole_index() {
    index_mended = false;
    write_data_block(OFFSET_TRANSCRIPT_INDEX, read_flags.bits, sizeof read_flags.bits);
    write_data_block(OFFSET_SLOTS, reinterpret_cast<const uint8_t*>(transcript_index.slots),
                     sizeof transcript_index.slots);
}

void write_read_flags() {
    if (index_mended) return write_whole_index();
    write_data_block(OFFSET_TRANSCRIPT_INDEX, read_flags.bits, sizeof read_flags.bits);
}

void write_slots(int first, int last) {
    if (index_mended) return write_whole_index();
    write_data_block(OFFSET_SLOTS + first * INDEX_SLOT_BYTES,
                     reinterpret_cast<const uint8_t*>(&transcript_index.slots[first]),
                     static_cast<size_t>(last - first + 1) * INDEX_SLOT_BYTES);
}

int range_first(TranscriptKind kind) { return kind == TranscriptKind::message ? 0 : FIRST_CONVERSATION_SLOT; }
int range_end(TranscriptKind kind) {
    return kind == TranscriptKind::message ? MAX_MESSAGES : INDEX_SLOTS;
}

size_t name_length(const char name[8]) {
    const void* end = std::memchr(name, '\0', 8);
    return end ? static_cast<size_t>(static_cast<const char*>(end) - name) : 8;
}

}  // namespace

bool plain_base_name(const char* name, size_t length) {
    if (length == 0 || length > 8) return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 33 || c == 127 || std::strchr("\"*+,./:;<=>?[\\]|", c)) return false;
    }
    return true;
}

void transcript_index_from_bytes(const uint8_t* bytes) {
    std::memcpy(read_flags.bits, bytes, READ_FLAGS_BYTES);
    std::memcpy(transcript_index.slots, bytes + READ_FLAGS_BYTES + 1, sizeof transcript_index.slots);
    // Every message name exactly once: a slot whose name is not one of the forty, or repeats
    // one, gets a name that no slot carries.
    index_mended = false;
    bool seen[MAX_MESSAGES] = {};
    bool mend[MAX_MESSAGES] = {};
    for (int s = 0; s < MAX_MESSAGES; ++s) {
        const int n = message_name_number(transcript_index.slots[s].name);
        if (n < 0 || seen[n])
            mend[s] = true;
        else
            seen[n] = true;
    }
    int next = 0;
    for (int s = 0; s < MAX_MESSAGES; ++s) {
        if (!mend[s]) continue;
        while (seen[next]) ++next;
        seen[next] = true;
        message_name(next, transcript_index.slots[s].name);
        index_mended = true;
    }
    // Used slots come first in each range: whatever follows the first free slot is free too.
    for (TranscriptKind kind : {TranscriptKind::message, TranscriptKind::conversation}) {
        const int free = find_free_slot(kind);
        if (free < 0) continue;
        for (int s = free + 1; s < range_end(kind); ++s)
            if (!slot_free(s)) {
                blank_date_time(transcript_index.slots[s]);
                index_mended = true;
            }
    }
}

void transcript_index_to_bytes(uint8_t* bytes) {
    std::memcpy(bytes, read_flags.bits, READ_FLAGS_BYTES);
    bytes[READ_FLAGS_BYTES] = 0;
    std::memcpy(bytes + READ_FLAGS_BYTES + 1, transcript_index.slots, sizeof transcript_index.slots);
}

void transcript_index_blank() {
    index_mended = false;
    std::memset(read_flags.bits, 0xFF, sizeof read_flags.bits);
    for (int s = 0; s < INDEX_SLOTS; ++s) {
        IndexSlot& slot = transcript_index.slots[s];
        if (s < MAX_MESSAGES)
            message_name(s, slot.name);
        else
            std::memset(slot.name, ' ', sizeof slot.name);
        blank_date_time(slot);
    }
}

void init_transcript_index() {
    transcript_index_blank();
    write_read_flags();
    write_slots(0, INDEX_SLOTS - 1);
    count_messages();
    count_conversations();
}

bool slot_free(int slot) {
    const char* d = transcript_index.slots[slot].date;
    // An all-zero field is an empty text, as blank as spaces.
    return (d[0] == ' ' || d[0] == '\0') && (d[1] == ' ' || d[1] == '\0');
}

bool message_read(int slot) { return (read_flags.bits[slot / 8] >> (7 - slot % 8)) & 1; }

int find_free_slot(TranscriptKind kind) {
    for (int s = range_first(kind); s < range_end(kind); ++s)
        if (slot_free(s)) return s;
    return -1;
}

int count_conversations() {
    const int free = find_free_slot(TranscriptKind::conversation);
    conversation_count = static_cast<int16_t>(free < 0 ? MAX_CONVERSATIONS : free - FIRST_CONVERSATION_SLOT);
    return conversation_count;
}

int count_messages() {
    const int free = find_free_slot(TranscriptKind::message);
    message_count = static_cast<int16_t>(free < 0 ? MAX_MESSAGES : free);
    int unread = 0;
    for (int s = 0; s < message_count; ++s)
        if (!message_read(s)) ++unread;
    unread_message_count = static_cast<int16_t>(unread);
    return message_count;
}

int find_oldest_read_message() {
    count_messages();
    for (int s = 0; s < message_count; ++s)
        if (message_read(s)) return s;
    return -1;
}

void read_slot(int slot, SlotText& text) {
    const IndexSlot& s = transcript_index.slots[slot];
    const size_t length = name_length(s.name);
    std::memcpy(text.name, s.name, length);
    text.name[length] = '\0';
    display_date(s.date, text.date);
    display_time(s.time, text.time);
}

void stamp_date_time(const platform::DateTime& when, char date[6], char time[6]) {
    char text[16];
    std::snprintf(text, sizeof text, "%2d%02d%02d", when.month % 100, when.day % 100, when.year % 100);
    std::memcpy(date, text, 6);
    const int hour = when.hour > 12 ? when.hour - 12 : when.hour;
    std::snprintf(text, sizeof text, "%2d%02d%s", hour % 100, when.minute % 100, when.hour >= 12 ? "pm" : "  ");
    std::memcpy(time, text, 6);
}

namespace {

// A stored character as the lists show it: a zero byte (an empty field) as a space.
char shown(char c) { return c == '\0' ? ' ' : c; }

}  // namespace

void display_date(const char date[6], char out[9]) {
    const char form[] = {shown(date[0]), shown(date[1]), '-', shown(date[2]), shown(date[3]), '-',
                         shown(date[4]), shown(date[5]), '\0'};
    std::memcpy(out, form, sizeof form);
}

void display_time(const char time[6], char out[9]) {
    const char form[] = {shown(time[0]), shown(time[1]), ':', shown(time[2]), shown(time[3]), ' ',
                         shown(time[4]), shown(time[5]), '\0'};
    std::memcpy(out, form, sizeof form);
}

bool store_entry(TranscriptKind kind, int slot, const char* name) {
    if (slot < range_first(kind) || slot >= range_end(kind)) return false;
    IndexSlot& s = transcript_index.slots[slot];
    if (kind == TranscriptKind::conversation) {
        if (!name) return false;
        const size_t length = std::strlen(name);
        if (!plain_base_name(name, length)) return false;
        std::memset(s.name, 0, sizeof s.name);
        std::memcpy(s.name, name, length);
    }
    stamp_date_time(platform::clock().now(), s.date, s.time);
    write_slots(slot, slot);
    if (kind == TranscriptKind::message) {
        set_read_flag(slot, false);
        write_read_flags();
    }
    return true;
}

bool conversation_name_in_use(const char* name) {
    if (!name) return false;
    const size_t length = std::strlen(name);
    const int end = FIRST_CONVERSATION_SLOT + count_conversations();
    for (int s = FIRST_CONVERSATION_SLOT; s < end; ++s) {
        const char* held = transcript_index.slots[s].name;
        if (name_length(held) == length && strncasecmp(held, name, length) == 0) return true;
    }
    return false;
}

bool add_conversation_entry(const char* name) {
    const int slot = find_free_slot(TranscriptKind::conversation);
    const bool stored = slot >= 0 && !conversation_name_in_use(name) &&
                        store_entry(TranscriptKind::conversation, slot, name);
    count_conversations();
    return stored;
}

int add_message_entry() {
    int slot = find_free_slot(TranscriptKind::message);
    if (slot < 0) {
        const int oldest = find_oldest_read_message();
        if (oldest < 0) return -1;
        // The oldest read message makes room only when its file really goes: one that cannot be
        // deleted would block its name, and the message would be lost for nothing.
        const std::string path = slot_file_path(TranscriptKind::message, oldest);
        if (!path.empty()) {
            const int rc = delete_file(path);
            if (rc != platform::DOS_OK && rc != platform::DOS_FILE_NOT_FOUND) return -1;
        }
        remove_entry(TranscriptKind::message, oldest);
        slot = find_free_slot(TranscriptKind::message);
        if (slot < 0) return -1;
    }
    storage_step(StorageStep::keeping_message);
    store_entry(TranscriptKind::message, slot);
    count_messages();
    return slot;
}

std::string slot_file_path(TranscriptKind kind, int slot) {
    const IndexSlot& s = transcript_index.slots[slot];
    const size_t length = name_length(s.name);
    if (!plain_base_name(s.name, length)) return std::string();
    return data_path(std::string(s.name, length) + (kind == TranscriptKind::message ? ".ANS" : ".CNV"));
}

int remove_entry(TranscriptKind kind, int slot) {
    const std::string path = slot_file_path(kind, slot);
    if (!drop_entry(kind, slot)) return TRANSCRIPT_NO_NUMBER;
    if (!path.empty()) delete_file(path);
    if (kind == TranscriptKind::message)
        count_messages();
    else
        count_conversations();
    return TRANSCRIPT_REMOVED;
}

bool drop_entry(TranscriptKind kind, int slot) {
    const int first = range_first(kind);
    const int end = kind == TranscriptKind::message ? count_messages() : FIRST_CONVERSATION_SLOT + count_conversations();
    if (slot < first || slot >= end) return false;
    char kept_name[8];
    std::memcpy(kept_name, transcript_index.slots[slot].name, sizeof kept_name);
    for (int i = slot; i <= end - 2; ++i) {
        transcript_index.slots[i] = transcript_index.slots[i + 1];
        if (kind == TranscriptKind::message) set_read_flag(i, message_read(i + 1));
    }
    IndexSlot& freed = transcript_index.slots[end - 1];
    blank_date_time(freed);
    if (kind == TranscriptKind::message) {
        std::memcpy(freed.name, kept_name, sizeof freed.name);
        set_read_flag(end - 1, false);
    }
    write_slots(slot, end - 1);
    if (kind == TranscriptKind::message) write_read_flags();
    return true;
}

void mark_message_read(int slot) {
    if (slot < 0 || slot >= MAX_MESSAGES) return;
    set_read_flag(slot, true);
    write_read_flags();
    count_messages();
}

int find_entry(TranscriptKind kind, const IndexSlot& entry) {
    const int end = kind == TranscriptKind::message ? count_messages() : FIRST_CONVERSATION_SLOT + count_conversations();
    for (int s = range_first(kind); s < end; ++s) {
        const IndexSlot& held = transcript_index.slots[s];
        if (name_length(held.name) == name_length(entry.name) &&
            std::memcmp(held.name, entry.name, name_length(entry.name)) == 0 &&
            std::memcmp(held.date, entry.date, sizeof held.date) == 0 &&
            std::memcmp(held.time, entry.time, sizeof held.time) == 0)
            return s;
    }
    return -1;
}

void transcript_index_reset() { transcript_index_blank(); }
