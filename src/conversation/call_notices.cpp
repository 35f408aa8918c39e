// The notices that follow the state of a call, none of which empties the keyboard:
// - "The other person is talking." blinks while the far end's voice is on the line, so that a
//   user who cannot hear it knows to answer (with the prepared message that asks the caller to
//   spell, for instance);
// - while the introduction of a dialled or answered call runs, a plain notice says whether the
//   program is telling the other person about the call or waiting for an answer.
// A key clears the message line: a notice comes back while its state lasts, but gives way to any
// other notice, and its state's end takes it away only while it still stands.
#include "conversation/call_notices.h"

#include <cstdint>
#include <cstring>

#include "conversation/conversation_screen.h"
#include "state/line_state.h"
#include "ui/screen.h"
#include "ui/timer.h"

namespace {

const char* shown = nullptr;  // the notice drawn last, or nullptr
uint8_t shown_attribute = 0;

bool message_line_blank() {
    for (int c = 0; c < 80; ++c)
        if (cell_char(22, c) != ' ') return false;
    return true;
}

bool standing(const char* text, uint8_t attribute) {
    const int length = static_cast<int>(std::strlen(text));
    const int start = 40 - length / 2;
    for (int i = 0; i < length; ++i)
        if (cell_char(22, start + i) != static_cast<uint8_t>(text[i]) ||
            screen_buffer[160 * 22 + 2 * (start + i) + 1] != attribute)
            return false;
    return true;
}

// The notice the call's state asks for now, or nullptr.
const char* wanted(uint8_t* attribute) {
    if (!off_hook) return nullptr;
    if (far_end_talking) {
        *attribute = ATTR_WAIT;
        return FAR_VOICE_NOTICE;
    }
    // Automatic calls have no one at the keyboard to tell; a hang-up asked for has its own.
    if (intro_in_progress && normal_call() && !conversation_call().hangup_requested) {
        *attribute = ATTR_PLAIN;
        return timer_running ? INTRO_WAITING_NOTICE : INTRO_SPEAKING_NOTICE;
    }
    return nullptr;
}

}  // namespace

void show_call_notices() {
    uint8_t attribute = 0;
    const char* text = wanted(&attribute);
    const bool ours = shown && standing(shown, shown_attribute);
    if (text == shown && (ours || !message_line_blank())) return;
    if (shown && !ours && !message_line_blank() && text != nullptr) {
        // Another notice took the line: it stays; ours follows once the line is free.
        shown = text;
        shown_attribute = attribute;
        return;
    }
    if (text) {
        show_notice(text, attribute);
    } else if (ours) {
        clear_area(22, 22, 0, 79);
        refresh_screen();
    }
    shown = text;
    shown_attribute = attribute;
}

void call_notices_reset() { shown = nullptr; }
