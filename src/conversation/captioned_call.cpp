// Owner of the captioned call's state on the conversation screen: the partial words shown and
// the number of their phrase.
#include "conversation/captioned_call.h"

#include "conversation/conversation_screen.h"
#include "conversation/spelling.h"
#include "conversation/transcript.h"
#include "platform/cp437.h"
#include "state/line_state.h"
#include "telephony/captions.h"


namespace {

uint16_t partial_number = 0;  // the phrase the partial words belong to

// The next code point of UTF-8 text from `at`, which moves past it; -1 for a byte that does
// not start a well-formed character (only that byte is passed).
int32_t next_code_point(const std::string& s, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    size_t length = 1;
    int32_t c = lead;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else if (lead >= 0x80) {
        ++at;
        return -1;
    }
    if (at + length > s.size()) {
        ++at;
        return -1;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) {
            ++at;
            return -1;
        }
        c = (c << 6) | (byte(at + k) & 0x3F);
    }
    // Overlong forms and surrogates are not characters.
    static const int32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        ++at;
        return -1;
    }
    at += length;
    return c;
}

// A final phrase joins the other party's words, a blank after it as after a keyed word.
void add_final(Call& call, const std::string& text) {
    if (!call.spelled_line.empty() && call.spelled_line.back() != ' ') call.spelled_line.push_back(' ');
    call.spelled_line += text;
    call.spelled_line.push_back(' ');
}

}  // namespace

std::string caption_text(const std::string& utf8) {
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        const int32_t c = next_code_point(utf8, at);
        if (c < 0) {
            out.push_back('?');
            continue;
        }
        if (c <= 32 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
            continue;
        }
        // Only what the code page can show as a character reaches the screen.
        const int shown = platform::unicode_to_cp437(static_cast<char32_t>(c));
        out.push_back(shown >= 32 ? static_cast<char>(shown) : '?');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void start_captioned_call(Call& call) {
    call.caption_partial.clear();
    partial_number = 0;
    call.caption_heard = false;
    check_call_captions();
}

void show_captions_status() {
    if (call_has_captions) put_text(1, CAPTIONS_COLUMN, ATTR_KEY, CAPTIONS_STATUS);
}

bool show_captions(Call& call) {
    clear_event(EV_CAPTION);
    const std::vector<CaptionPhrase> phrases = take_captions();
    if (phrases.empty()) return false;
    bool words = false;
    for (const CaptionPhrase& phrase : phrases) {
        const std::string text = caption_text(phrase.text);
        if (phrase.final) {
            // A later phrase's partial words stay: this phrase was still being decoded.
            if (partial_number <= phrase.number) call.caption_partial.clear();
            if (text.empty()) continue;
            add_final(call, text);
            call.something_said = true;
        } else {
            call.caption_partial = text;
            partial_number = phrase.number;
        }
        words |= !text.empty();
    }
    if (words && intro_in_progress) call.caption_heard = true;
    show_captions_status();
    show_other_area(call);
    return true;
}

void end_captioned_call(Call& call) {
    stop_captions();
    // What came before the end is shown and kept, but for the partial words of the last phrase.
    show_captions(call);
    const bool partial_shown = !call.caption_partial.empty();
    call.caption_partial.clear();
    partial_number = 0;
    call.caption_heard = false;
    call_has_captions = false;
    if (partial_shown) show_other_area(call);
}

void captioned_call_reset() {
    conversation_call().caption_partial.clear();
    conversation_call().caption_heard = false;
    partial_number = 0;
    captions_reset();
}
