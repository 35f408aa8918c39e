// Fuzzes the data file loader with whole files: only a file of exactly 8,106 bytes loads; every
// loaded text ends within its field; the counts stay in range; and writing every block back
// and loading again gives the same lists.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "store/data_file.h"
#include "store/fuzz_drive.h"
#include "state/lists.h"
#include "state/counts.h"
#include "store/transcript_index.h"

namespace {

void check_at(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
}
#define check(ok) check_at((ok), __LINE__)

template <size_t N>
void check_text(const char (&field)[N]) {
    check(std::memchr(field, '\0', N) != nullptr);
}

struct Snapshot {
    UserRecord users_[USER_COUNT + 1];
    int16_t user_now_;
    EmergencyCallRecord emergency_[EMERGENCY_CALL_COUNT];
    char auto_answer_[225];
    PreparedMessageRecord prepared_[PREPARED_MESSAGE_COUNT];
    DirectoryRecord directory_[DIRECTORY_COUNT];
    char last_name_[60], last_number_[30], address_[64], phone_[31], settings_[6];
    uint8_t lengths_[USER_WORD_LENGTH_TABLE_SIZE];
    ReadFlags flags_;
    TranscriptIndex index_;

    void take() {
        std::memcpy(users_, users, sizeof users);
        user_now_ = user_now;
        std::memcpy(emergency_, emergency_calls, sizeof emergency_calls);
        std::memcpy(auto_answer_, auto_answer_message, sizeof auto_answer_message);
        std::memcpy(prepared_, prepared_messages, sizeof prepared_messages);
        std::memcpy(directory_, directory, sizeof directory);
        std::memcpy(last_name_, last_call_name, sizeof last_call_name);
        std::memcpy(last_number_, last_call_number, sizeof last_call_number);
        std::memcpy(address_, owner_address, sizeof owner_address);
        std::memcpy(phone_, owner_phone, sizeof owner_phone);
        std::memcpy(settings_, phone_settings, sizeof phone_settings);
        std::memcpy(lengths_, user_word_length_table, sizeof user_word_length_table);
        flags_ = read_flags;
        index_ = transcript_index;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_drive::set_up();
    fuzz_drive::put_file("ZOR.DAT", data, size);
    lists_reset();
    const int rc = load_data_file();
    check(rc == (size == DATA_FILE_SIZE ? 0 : 1));
    if (rc != 0) return 0;

    for (const auto& u : users) check_text(u.name);
    for (const auto& e : emergency_calls) check_text(e.message), check_text(e.label), check_text(e.number);
    check_text(auto_answer_message);
    for (const auto& m : prepared_messages) check_text(m.text), check_text(m.label);
    for (const auto& d : directory) check_text(d.name), check_text(d.nickname), check_text(d.number);
    check_text(last_call_name), check_text(last_call_number), check_text(owner_address), check_text(owner_phone);
    check(user_now >= 0 && user_now <= 9);
    check(unread_message_count >= 0 && unread_message_count <= MAX_MESSAGES);

    check(count_messages() >= 0 && message_count <= MAX_MESSAGES);
    check(unread_message_count <= message_count);
    check(count_conversations() >= 0 && conversation_count <= MAX_CONVERSATIONS);
    bool names[MAX_MESSAGES] = {};
    for (int s = 0; s < INDEX_SLOTS; ++s) {
        SlotText t;
        read_slot(s, t);
        check(std::strlen(t.name) <= 8 && std::strlen(t.date) == 8 && std::strlen(t.time) == 8);
        const std::string path = slot_file_path(s < MAX_MESSAGES ? TranscriptKind::message : TranscriptKind::conversation, s);
        check(path.empty() || path.find('\\', 7) == std::string::npos);
        if (s < MAX_MESSAGES) {
            check(std::strncmp(t.name, "AUTO__", 6) == 0);
            const int n = std::atoi(t.name + 6);
            check(n >= 0 && n < MAX_MESSAGES && !names[n]);
            names[n] = true;
        }
    }

    write_users();
    write_emergency_calls();
    write_auto_answer_message();
    write_prepared_messages();
    write_directory();
    write_user_now();
    write_last_call();
    write_owner_information();
    write_user_word_length_table();
    // Cleared first, so the padding between the fields compares equal too.
    Snapshot before, after;
    std::memset(&before, 0, sizeof before);
    std::memset(&after, 0, sizeof after);
    before.take();
    check(load_data_file() == 0);
    after.take();
    check(std::memcmp(&before, &after, sizeof before) == 0);
    return 0;
}
