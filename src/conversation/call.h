// The state of the call in progress as the conversation sees it. The conversation owns the one
// Call (conversation_call()), resets it at the start and at the end of every conversation, and
// hands it to the introduction, the spelling, the transcript and the text-call code, which change
// it only through that parameter. What the driver's handlers share with the main line is not
// here: it stays in state/line_state.h.
#pragma once

#include <cstdint>
#include <string>

// The longest text the user speaks at once: both typing lines.
constexpr int LAST_MESSAGE_SIZE = 156;

// Kinds of notice the end of a conversation leaves on the message line.
enum class EndNotice { none, saved, list_full, disk_full };

// Bits of Call::spelling_flags.
constexpr uint16_t HASH_MODE = 0x01;        // the word's digits are not looked up
constexpr uint16_t WORD_DONE = 0x02;        // a lone star now ends the sentence
constexpr uint16_t GO_AHEAD_READY = 0x04;   // a lone star after the sentence end: GO AHEAD
constexpr uint16_t CAPITALIZE_NEXT = 0x08;  // the next word starts with a capital
constexpr uint16_t MONEY_MODE = 0x10;       // with HASH_MODE: an amount of money
constexpr uint16_t LETTER_MODE = 0x20;      // with HASH_MODE: two keys a letter

constexpr int KEY_WORD_SIZE = 80;

struct Call {
    int16_t call_type = 0;  // the introduction's call type (introduction.h), once it began
    bool hangup_requested = false;  // Alt+F10 while the introduction ran: it says goodbye first
    bool call_ending = false;       // the conversation loop ends at its next turn
    int16_t message_delivery = 0;   // 0, or 1 to 4 while a message is left for the person called
    bool hangup_notice = false;     // "The other person may have Hung Up." stands
    bool something_said = false;    // only then is the conversation offered for saving
    char last_message[LAST_MESSAGE_SIZE] = {};
    EndNotice end_notice = EndNotice::none;
    // An emergency call whose three passes have been spoken: it goes on as a conversation.
    bool emergency_open = false;
    // Captioned words arrived while the introduction ran; the introduction takes it.
    bool caption_heard = false;
    bool tty_greeted = false;  // the introduction's line went to the TTY on this call

    // The other party's words under "Other: ", not yet in the transcript.
    char key_word[KEY_WORD_SIZE] = {};  // the digits of the word being keyed
    std::string spelled_line;           // the words received
    std::string spelled_overflow;       // a full line moved out of spelled_line
    // The partial words of the captioned phrase being spoken, in code page characters.
    std::string caption_partial;
    // The far end is typing a line: it stays under "Other: " until its line break, while the
    // user's and the program's words go into the transcript.
    bool far_line_open = false;
    uint16_t spelling_flags = CAPITALIZE_NEXT;
    int16_t hash_count = 0;  // "#" presses in a row with no digit
};

// The conversation's call, for the steps that the layers below and the shell run with no call in
// hand (the hook tables) and for tests; everything inside the conversation is handed it.
Call& conversation_call();
