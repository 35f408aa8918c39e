// Owner of the TTY call's state on the conversation screen.
#include "conversation/tty_call.h"

#include <cctype>

#include "conversation/introduction.h"
#include "conversation/transcript.h"
#include "state/line_state.h"
#include "telephony/realtime_text.h"
#include "telephony/speech.h"

namespace {
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

std::string tty_greeting(const Call& call) {
    // An emergency call taker gets the whole pass: who calls, from where, and the message.
    if (call.call_type == CALL_EMERGENCY) return upper(step_text(4, 0) + " " + step_text(4, 1)) + " GA";
    // A call answered by itself: the user's answering message, to which the caller types back.
    if (call.call_type == CALL_AUTOMATIC) {
        const std::string message = step_text(3, 1);
        if (!message.empty()) return upper(message) + " GA";
    }
    const std::string name = upper(substitute("(1)"));
    if (name.find_first_not_of(' ') == std::string::npos) return "THIS IS A ZORAVOX CALL GA";
    return "THIS IS " + name + " USING ZORAVOX GA";
}

bool greet_tty(Call& call) {
    if (!call_is_tty || call.tty_greeted) return false;
    call.tty_greeted = true;
    const std::string line = tty_greeting(call);
    std::u32string text(line.begin(), line.end());
    text.push_back(TEXT_MARK_LINE);
    send_text(text);
    add_program_line(line.c_str());
    // The spoken introduction is not heard by a TTY: it stops here (tty_ends_introduction).
    if (intro_in_progress && (call.call_type == CALL_ANSWERED || call.call_type == CALL_DIALLED)) stop_speech_now();
    return true;
}

