// Owner of the in-memory lists of the data file.
#include "state/lists.h"

#include <cstring>

UserRecord users[USER_COUNT + 1];
int16_t user_now = 1;
EmergencyCallRecord emergency_calls[EMERGENCY_CALL_COUNT];
char auto_answer_message[225];
PreparedMessageRecord prepared_messages[PREPARED_MESSAGE_COUNT];
DirectoryRecord directory[DIRECTORY_COUNT];
char last_call_name[60];
char last_call_number[30];
char owner_address[64];
char owner_phone[31];
char phone_settings[6];
uint8_t user_word_length_table[USER_WORD_LENGTH_TABLE_SIZE];

void lists_reset() {
    std::memset(users, 0, sizeof users);
    for (auto& u : users) u.speech = u.hearing = ' ';
    user_now = 1;
    std::memset(emergency_calls, 0, sizeof emergency_calls);
    std::memset(auto_answer_message, 0, sizeof auto_answer_message);
    std::memset(prepared_messages, 0, sizeof prepared_messages);
    std::memset(directory, 0, sizeof directory);
    std::memset(last_call_name, 0, sizeof last_call_name);
    std::memset(last_call_number, 0, sizeof last_call_number);
    std::memset(owner_address, 0, sizeof owner_address);
    std::memset(owner_phone, 0, sizeof owner_phone);
    std::memset(phone_settings, 0, sizeof phone_settings);
    std::memcpy(phone_settings, "  ", 3);
    std::memset(user_word_length_table, 0, sizeof user_word_length_table);
}
