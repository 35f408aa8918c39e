// "The other person is talking." on the message line while the far end's voice is on the line,
// so that a user who cannot hear it knows to answer (with the prepared message that asks the
// caller to spell, for instance). A blinking notice that leaves the keyboard alone; the voice's
// end takes it away unless another notice has taken its place.
#include "conversation/far_voice.h"

#include <cstring>

#include "telephony/line_state.h"
#include "ui/screen.h"

namespace {

bool notice_up = false;

bool message_line_blank() {
    for (int c = 0; c < 80; ++c)
        if (cell_char(22, c) != ' ') return false;
    return true;
}

bool notice_standing() {
    const int length = static_cast<int>(std::strlen(FAR_VOICE_NOTICE));
    const int start = 40 - length / 2;
    for (int i = 0; i < length; ++i)
        if (cell_char(22, start + i) != static_cast<uint8_t>(FAR_VOICE_NOTICE[i]) ||
            screen_buffer[160 * 22 + 2 * (start + i) + 1] != ATTR_WAIT)
            return false;
    return true;
}

}  // namespace

void show_far_voice() {
    // Only during a call: the line's end ends the voice too.
    const bool talking = far_end_talking && off_hook;
    // A key clears the message line: the notice comes back while the voice lasts, but gives way
    // to any other notice.
    if (talking && notice_up && message_line_blank()) show_notice(FAR_VOICE_NOTICE, ATTR_WAIT);
    if (talking == notice_up) return;
    notice_up = talking;
    if (talking) {
        show_notice(FAR_VOICE_NOTICE, ATTR_WAIT);
    } else if (notice_standing()) {
        clear_area(22, 22, 0, 79);
        refresh_screen();
    }
}

void far_voice_reset() { notice_up = false; }
