// Owner of the yes/no question: a question on the message line answered with y or n, cut short
// by a ringing telephone.
#include "ui/question.h"

#include <string>

#include "platform/console.h"
#include "state/line_state.h"
#include "ui/form.h"
#include "ui/keys.h"
#include "ui/screen.h"

uint8_t yes_no_interrupted = 0;

int ask_yes_no(const char* first, const char* second) {
    yes_no_interrupted = 0;
    set_cursor_shape(CURSOR_HIDDEN);
    clear_area(23, 24, 0, 79);
    const std::string question = std::string(first) + second + "?  Type y or n.";
    show_message(question.c_str(), ATTR_HEADING);
    for (;;) {
        while (peek_key() < 0) {
            if ((event_flags & EV_RING) && !(call_state & RING_SCREEN)) {
                run_incoming_call();
                yes_no_interrupted = 1;
                return 0;
            }
            platform::idle_wait(-1);
        }
        const int ch = key_char(read_key());
        if (ch == 'Y' || ch == 'y' || ch == 'N' || ch == 'n') {
            show_message(" ", ATTR_EDIT);
            return ch == 'Y' || ch == 'y';
        }
    }
}
