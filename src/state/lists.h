// The user's lists and settings, as the data file holds them. The data file store owns the
// in-memory copies for the whole run (owner: state/lists.cpp); the editors change them and ask the
// store to write a block back. Each record has the layout of its block in the data file, so that
// the file's bytes and the memory agree field for field.
#pragma once

#include <cstdint>

// One user: name of up to 30 characters and the two impairment answers "Y" or "N".
struct UserRecord {
    char name[31];  // text field, 30 characters and a zero
    char speech;    // speech impaired: 'Y', 'N' (a space in a new file)
    char hearing;   // hearing impaired: 'Y', 'N' (a space in a new file)
};
static_assert(sizeof(UserRecord) == 33);

struct EmergencyCallRecord {
    char message[225];  // spoken message, 224 characters and a zero
    char label[16];     // label in the list, 15 characters and a zero
    char number[31];    // telephone number, 30 characters and a zero
};
static_assert(sizeof(EmergencyCallRecord) == 272);

struct PreparedMessageRecord {
    char text[149];  // 148 characters and a zero
    char label[17];  // 16 characters and a zero
};
static_assert(sizeof(PreparedMessageRecord) == 166);

struct DirectoryRecord {
    char name[28];      // 27 characters and a zero
    char nickname[9];   // 8 characters and a zero
    char number[30];    // 29 characters and a zero
};
static_assert(sizeof(DirectoryRecord) == 67);

constexpr int USER_COUNT = 9;
constexpr int EMERGENCY_CALL_COUNT = 9;
constexpr int PREPARED_MESSAGE_COUNT = 3;
constexpr int DIRECTORY_COUNT = 32;
constexpr int USER_WORD_LENGTH_TABLE_SIZE = 98;

// Indexes into phone_settings.
constexpr int PHONE_DIAL_METHOD = 2;   // 'T' touch-tone, 'P' pulse
constexpr int PHONE_VOICE_VOLUME = 3;  // 'L' loud, 'N' normal, 'S' soft

// Owner: state/lists.cpp.
extern UserRecord users[USER_COUNT + 1];  // entry 0 is nobody and stays blank
extern int16_t user_now;                  // 1 to 9, 0 when no valid user is recorded
extern EmergencyCallRecord emergency_calls[EMERGENCY_CALL_COUNT];
extern char auto_answer_message[225];
extern PreparedMessageRecord prepared_messages[PREPARED_MESSAGE_COUNT];
extern DirectoryRecord directory[DIRECTORY_COUNT];
extern char last_call_name[60];
extern char last_call_number[30];
extern char owner_address[64];
extern char owner_phone[31];
extern char phone_settings[6];
extern uint8_t user_word_length_table[USER_WORD_LENGTH_TABLE_SIZE];

// Blanks every list, as a new data file leaves them (user_now 1, settings "  ").
void lists_reset();
