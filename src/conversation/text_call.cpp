// Owner of the text call's state on the conversation screen.
#include "conversation/text_call.h"

#include <algorithm>
#include <cstring>

#include "conversation/conversation_screen.h"
#include "conversation/spelling.h"
#include "conversation/transcript.h"
#include "conversation/tty_call.h"
#include "platform/cp437.h"
#include "state/line_state.h"
#include "telephony/realtime_text.h"
#include "ui/form.h"
#include "ui/screen.h"

namespace {

std::string text_sent;  // the typing lines as the far end has them

constexpr int LINE_1_WIDTH = 75;
constexpr int LINE_2_WIDTH = 80;

std::string field_text(const Form& typing, int field, int width) {
    const char* text = typing.fields[field].text;
    std::string s(text, strnlen(text, static_cast<size_t>(width)));
    s.resize(static_cast<size_t>(width), ' ');
    return s;
}

// The two typing lines as one text: the first line's spaces count where the second goes on,
// and spaces typed at the end count up to the cursor.
std::string typed_now(const Form& typing) {
    if (typing.count < 2) return {};
    std::string s = field_text(typing, 0, LINE_1_WIDTH) + field_text(typing, 1, LINE_2_WIDTH);
    const size_t last = s.find_last_not_of(' ');
    const size_t cursor =
        static_cast<size_t>(typing.current == 0 ? typing.cursor : LINE_1_WIDTH + typing.cursor);
    s.erase(std::min(s.size(), std::max(last == std::string::npos ? 0 : last + 1, cursor)));
    return s;
}

void move_far_line(Call& call) {
    if (!call.spelled_overflow.empty()) add_other_line(call.spelled_overflow.c_str());
    if (call.spelled_line.find_first_not_of(' ') != std::string::npos) add_other_line(call.spelled_line.c_str());
    call.spelled_overflow.clear();
    call.spelled_line.clear();
}

}  // namespace

void start_text_call(Call& call) {
    text_sent.clear();
    call.far_line_open = false;
    check_call_text();
}

void show_text_call_status() {
    if (call_is_tty) {
        // In the place of "Text Call", one column shorter.
        put_text(1, TEXT_CALL_COLUMN, ATTR_KEY, TTY_CALL_STATUS);
        put_text(1, TEXT_CALL_COLUMN + 8, ATTR_KEY, " ");
    } else if (call_has_text) {
        put_text(1, TEXT_CALL_COLUMN, ATTR_KEY, TEXT_CALL_STATUS);
    }
}

bool show_far_text(Call& call) {
    clear_event(EV_TEXT);
    const std::u32string text = take_far_text(FAR_TEXT_PER_TURN);
    // The call may just have turned out to reach a TTY: it is greeted in text.
    show_text_call_status();
    greet_tty(call);
    if (text.empty()) return false;
    for (char32_t c : text) {
        if (c == TEXT_MARK_ERASE) {
            if (!call.spelled_line.empty()) call.spelled_line.pop_back();
            else if (!call.spelled_overflow.empty()) call.spelled_overflow.pop_back();
        } else if (c == TEXT_MARK_LINE) {
            call.far_line_open = false;
            move_far_line(call);
        } else if (c == TEXT_MARK_LOST) {
            call.far_line_open = true;
            call.spelled_line.push_back(LOST_TEXT_MARK);
        } else {
            call.far_line_open = true;
            // Only what the code page can show as a character reaches the screen.
            const int shown = platform::unicode_to_cp437(c);
            call.spelled_line.push_back(shown >= 32 ? static_cast<char>(shown) : '?');
        }
    }
    call.something_said = true;
    show_other_area(call);
    return true;
}

void send_typing_changes(const Form& typing) {
    if (!call_has_text) return;
    const std::string now = typed_now(typing);
    size_t same = 0;
    while (same < now.size() && same < text_sent.size() && now[same] == text_sent[same]) ++same;
    std::u32string out(text_sent.size() - same, TEXT_MARK_ERASE);
    for (size_t i = same; i < now.size(); ++i) out.push_back(platform::cp437_to_unicode(static_cast<uint8_t>(now[i])));
    text_sent = now;
    send_text(out);
}

void end_sent_line(const Form& typing) {
    if (!call_has_text || text_sent.empty() || !typed_now(typing).empty()) return;
    text_sent.clear();
    send_text(std::u32string(1, TEXT_MARK_LINE));
}

void text_call_reset() {
    conversation_call().far_line_open = false;
    conversation_call().tty_greeted = false;
    text_sent.clear();
    realtime_text_reset();
}
