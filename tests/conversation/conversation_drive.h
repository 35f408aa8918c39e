// The rig of the conversation's own tests: a data drive with a small word list, a driver that
// takes every request and keeps the texts it was asked to speak, and the conversation's state
// reset around each test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "conversation/conversation_screen.h"
#include "conversation/spelling.h"
#include "conversation/transcript.h"
#include "telephony/driver.h"
#include "state/line_state.h"
#include "wordlist/word_drive.h"

namespace conversation_testing {

// A healthy card that plays nothing: every request succeeds at once.
class QuietDriver : public VoiceDriver {
public:
    bool request(uint8_t number, uint16_t, VoiceBlock& block) override {
        block.status = 0;
        if (number == sonakern::REQ_OPEN) block.set_words({0x0101, 0x0200, 0x0300, 0x0400});
        if (number == sonakern::REQ_READ_EVENT) block.set_words({0x4000, 0, 0, 1});
        if (number == sonakern::REQ_SPEAK) {
            std::lock_guard<std::mutex> l(mutex);
            spoken.push_back(block.text);
        }
        return true;
    }
    std::vector<std::string> texts() {
        std::lock_guard<std::mutex> l(mutex);
        return spoken;
    }
    std::mutex mutex;
    std::vector<std::string> spoken;
};

class ConversationDrive : public word_testing::WordDrive {
protected:
    void SetUp() override;
    void TearDown() override;
    // Puts key codes into the ring as the driver's key handler does.
    void key(const std::string& keys);
    // Keys them and lets the spelling input handle them.
    void spell(const std::string& keys);

    QuietDriver* driver = nullptr;
};

// The key code of a keypad character: 1-9, 10 for "0", 11 for "*", 12 for "#".
uint16_t key_code(char c);

}  // namespace conversation_testing
