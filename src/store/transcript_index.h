// The index of kept transcripts at the end of the data file: up to 40 received auto-answer
// messages (slots 0-39, with a read flag each) and up to 20 saved conversations (slots 40-59),
// each with its file's base name and the date and time it was stored. Within each range the
// used slots come first, oldest first; a new entry takes the first free slot and a removal
// closes the gap. The forty message slots always carry the names AUTO__00 to AUTO__39, each
// once; the names only move between slots. The layout table is at the top of transcript_index.cpp.
//
// The index is read with the rest of the data file at start-up and kept in memory; every change
// is written to the data file at once, and the counts are recomputed after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"

constexpr int MAX_MESSAGES = 40;
constexpr int MAX_CONVERSATIONS = 20;
constexpr int INDEX_SLOTS = MAX_MESSAGES + MAX_CONVERSATIONS;
constexpr int FIRST_CONVERSATION_SLOT = MAX_MESSAGES;
constexpr int READ_FLAGS_BYTES = 5;
constexpr int INDEX_SLOT_BYTES = 20;
constexpr int TRANSCRIPT_INDEX_BYTES = READ_FLAGS_BYTES + 1 + INDEX_SLOTS * INDEX_SLOT_BYTES;

// One entry of the index.
struct IndexSlot {
    char name[8];  // base name of the file; a shorter name is followed by a zero
    char date[6];  // MMDDYY, the month with a leading space below 10; free when it starts "  "
    char time[6];  // HHMM on a 12-hour clock (0 stays 0, leading space) then "pm" or two spaces
};
static_assert(sizeof(IndexSlot) == INDEX_SLOT_BYTES);

// One bit per message slot, most significant first: slot n is bit 7 - n % 8 of byte n / 8.
// 1 read, 0 not read.
struct ReadFlags {
    uint8_t bits[READ_FLAGS_BYTES];
};
static_assert(sizeof(ReadFlags) == READ_FLAGS_BYTES);

struct TranscriptIndex {
    IndexSlot slots[INDEX_SLOTS];
};
static_assert(sizeof(TranscriptIndex) == INDEX_SLOTS * INDEX_SLOT_BYTES);

enum class TranscriptKind { conversation, message };

// Outcomes of the actions on a kept transcript (removing, reading, printing), shown on the
// transcript list's message line on the next pass.
constexpr int TRANSCRIPT_DONE = 0;
constexpr int TRANSCRIPT_PRINTER_ERROR = 1;  // not ready, or a fault during the printout
constexpr int TRANSCRIPT_DISK_ERROR = 2;     // the file could not be read
constexpr int TRANSCRIPT_NOT_FOUND = 3;      // no such file; the entry stays
constexpr int TRANSCRIPT_INDEX_ERROR = 4;
constexpr int TRANSCRIPT_OUT_OF_PAPER = 5;   // the printer ran out of paper during the printout
constexpr int TRANSCRIPT_NO_NUMBER = 6;      // no entry with that number
constexpr int TRANSCRIPT_REMOVED = 7;
constexpr int TRANSCRIPT_RETRY = 9;          // a critical error: the dialog, then read again

// Owner: store/transcript_index.cpp.
extern ReadFlags read_flags;
extern TranscriptIndex transcript_index;

// The index as the data file holds it (TRANSCRIPT_INDEX_BYTES from offset 6900). Reading it
// mends what the program relies on: the forty message names each once, the dates of free slots.
void transcript_index_from_bytes(const uint8_t* bytes);
void transcript_index_to_bytes(uint8_t* bytes);
// The index of a new data file, in memory only.
void transcript_index_blank();

// Writes the index of a new data file: every message slot read and free with its own name,
// every conversation slot free.
void init_transcript_index();

// Counts the used slots and sets conversation_count / message_count and unread_message_count.
int count_conversations();
int count_messages();
int find_free_slot(TranscriptKind kind);  // slot, or -1 when the range is full
int find_oldest_read_message();           // lowest used message slot marked read, or -1
bool message_read(int slot);
bool slot_free(int slot);

// A slot as the lists show it.
struct SlotText {
    char name[9];  // up to 8 characters
    char date[9];  // "MM-DD-YY"
    char time[9];  // "HH:MM pm" or "HH:MM   "
};
void read_slot(int slot, SlotText& text);

// Stamps the slot with the current date and time; a message slot keeps its name and becomes
// unread, a conversation slot takes the name. Written to the data file.
bool store_entry(TranscriptKind kind, int slot, const char* name = nullptr);
// A base name the program may give a file: 1 to 8 characters that DOS allows in a name, no dot,
// separator or wildcard.
bool plain_base_name(const char* name, size_t length);
// Whether a used conversation slot holds the name, in any letter case (file names are matched
// without regard to case, so such a name is that entry's file even when the file is gone).
bool conversation_name_in_use(const char* name);
// Stores a conversation in the first free slot; refused when the list is full, the name is no
// plain base name, or an entry holds it already (two entries would share one file).
bool add_conversation_entry(const char* name);
// Takes a slot for a received message (replacing the oldest read one when all forty are used)
// and returns it; -1 when every message is unread, or when the file of the oldest read one
// cannot be deleted (that message then stays).
int add_message_entry();
// Removes the entry, closes the gap, deletes its file and recounts. Answers TRANSCRIPT_REMOVED,
// or TRANSCRIPT_NO_NUMBER for a slot that holds no entry (then nothing changes).
int remove_entry(TranscriptKind kind, int slot);
// The index half of remove_entry: the entry goes and the gap closes, its file stays (for a
// message file that has been given to a new message). False for a slot that is not in use.
bool drop_entry(TranscriptKind kind, int slot);
void mark_message_read(int slot);
// The used slot of the kind holding exactly this name, date and time, or -1: the slot an entry
// has moved to after the index changed under a screen (an entry removed or added meanwhile).
int find_entry(TranscriptKind kind, const IndexSlot& entry);

// The slot of entry number k (1 the newest) of a list of count entries.
inline int conversation_slot(int count, int k) { return FIRST_CONVERSATION_SLOT + count - k; }
inline int message_slot(int count, int k) { return count - k; }

// The file of a slot: data directory, name, ".CNV" or ".ANS". Empty when the slot's name is not
// a plain file name (a damaged index), so no other file is ever touched.
std::string slot_file_path(TranscriptKind kind, int slot);

// Date and time as the index stores them and as the lists show them.
void stamp_date_time(const platform::DateTime& when, char date[6], char time[6]);
void display_date(const char date[6], char out[9]);
void display_time(const char time[6], char out[9]);

void transcript_index_reset();
