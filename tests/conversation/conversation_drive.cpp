// The rig of the conversation's own tests.
#include "conversation_drive.h"

#include <memory>

#include "conversation/introduction.h"
#include "state/lists.h"
#include "telephony/call_progress.h"
#include "wordlist/word_list.h"
#include "conversation_call.h"

namespace conversation_testing {

uint16_t key_code(char c) {
    if (c == '*') return 11;
    if (c == '#') return 12;
    if (c == '0') return 10;
    return static_cast<uint16_t>(c - '0');
}

void ConversationDrive::SetUp() {
    WordDrive::SetUp();
    conversation_reset();
    auto d = std::make_unique<QuietDriver>();
    driver = d.get();
    set_voice_driver(std::move(d));
    start_voice();
    write_main({"dog", "fog", "hello", "how", "are", "you", "i", "am", "fine", "cog", "mr",
                "smith", "good", "bye"});
    ASSERT_EQ(load_word_list(), WORDS_NO_USER_FILES);
}

void ConversationDrive::TearDown() {
    conversation_reset();
    driver_reset();
    WordDrive::TearDown();
}

void ConversationDrive::key(const std::string& keys) {
    for (char c : keys)
        if (c != ' ') push_key_code(key_code(c));
}

void ConversationDrive::spell(const std::string& keys) {
    key(keys);
    process_keys(key_write_index);
}

}  // namespace conversation_testing
