// The save dialog at the end of a conversation. The file steps and the index belong to the
// transcript store; this is the question, the name and its checks. A name is refused when a kept
// conversation has it in any letter case, also when that conversation's file has gone, so that
// two entries of the index never name one file.
#include "conversation/save_conversation_dialog.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "conversation/conversation_screen.h"
#include "conversation/transcript.h"
#include "lists/form_screen.h"
#include "platform/dosfs.h"
#include "store/disk.h"
#include "state/line_state.h"
#include "state/counts.h"
#include "store/transcript_index.h"
#include "transcripts/transcript_file.h"
#include "ui/form.h"
#include "ui/help_topics.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "ui/text.h"
#include "ui/timer.h"

namespace {

constexpr int NAME_WIDTH = 8;
constexpr const char* NAME_SPECIALS = "$&#@!%'`()-{}_";
constexpr const char* MSG_BAD_CHARACTER =
    "The filename has an incorrect character in it -- Type another filename.";
constexpr const char* MSG_NAME_USED = "That filename has already been used - Please type another.";

void keep_automatic_call() {
    keep_received_message();
    count_messages();
    if (unread_message_count >= MAX_MESSAGES) call_state &= static_cast<uint8_t>(~AUTO_ANSWER);
}

void set_up_name_field(Form& form) {
    form.set_field(0, 20, 11, NAME_WIDTH, " ");
    form.count = 1;
    form.current = 0;
    form.changed = 0;
    form.insert = 0;
    form.attribute = ATTR_CAPTION;
}

void draw_pass(Form& form) {
    put_text(0, 30, ATTR_HEADING, "SAVE A CONVERSATION");
    clear_area(17, 20, 0, 79);
    clear_area(23, 24, 0, 79);
    put_text(18, 3, ATTR_PLAIN, "Type in a filename so that ZOR can save your conversation.");
    put_text(20, 0, ATTR_HEADING, "Filename: [        ]");
    form.cursor = 0;
}

void show_labels(const Form& form) {
    show_fkey(1, "Help        ", true);
    show_fkey(3, "Return      ", true);
    if (is_blank(form.fields[0].text))
        show_fkey(10, "            ", false);
    else
        show_fkey(10, "Save        ", true);
}

enum class Saved { no, again, stored };

// F10: the name trimmed, checked and given to the transcript.
Saved save_under_name(Call& call, Form& form) {
    char name[NAME_WIDTH + 1];
    std::memcpy(name, form.fields[0].text, NAME_WIDTH);
    name[NAME_WIDTH] = 0;
    trim_leading(name);
    trim_trailing(name);
    pad_copy(form.fields[0].text, name, NAME_WIDTH);
    for (int i = 0; name[i] != 0; ++i) {
        if (!name_character_allowed(name[i])) {
            show_message(MSG_BAD_CHARACTER, ATTR_ERROR);
            form.cursor = static_cast<int16_t>(i);
            return Saved::no;
        }
    }
    clear_area(23, 24, 0, 79);
    clear_area(18, 18, 0, 79);
    refresh_screen();
    if (conversation_name_used(name)) {
        show_message(MSG_NAME_USED, ATTR_ERROR);
        return Saved::again;
    }
    const int kept = keep_conversation(name);
    if (kept == 0) {
        call.end_notice = EndNotice::saved;
        count_conversations();
        return Saved::stored;
    }
    if (kept == -1) return Saved::stored;  // the list filled meanwhile: nothing more to do
    show_message(MSG_NAME_USED, ATTR_ERROR);
    return Saved::again;
}

}  // namespace

bool name_character_allowed(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    return c != 0 && std::strchr(NAME_SPECIALS, c) != nullptr;
}

bool conversation_name_used(const char* name) {
    for (int slot = FIRST_CONVERSATION_SLOT; slot < INDEX_SLOTS; ++slot) {
        if (slot_free(slot)) continue;
        const IndexSlot& entry = transcript_index.slots[slot];
        const size_t length = strnlen(entry.name, sizeof entry.name);
        if (length == std::strlen(name) && strncasecmp(entry.name, name, length) == 0) return true;
    }
    uint8_t attributes = 0;
    return platform::get_attributes(data_path(std::string(name) + ".CNV"), attributes) ==
           platform::DOS_OK;
}

int save_conversation_dialog(Call& call, const char* notice) {
    if (auto_answer_call()) {
        keep_automatic_call();
        return 0;
    }
    clear_area(17, 20, 0, 79);
    if (notice != nullptr) {
        // Why the call ended, above the question that the message line asks at the same moment.
        const int length = static_cast<int>(std::strlen(notice));
        const int start = 40 - length / 2;
        put_text(18, start, ATTR_EDIT, notice);
        put_char(18, start - 2, ATTR_EDIT + ATTR_BLINK, '*');
        put_char(18, start + length + 1, ATTR_EDIT + ATTR_BLINK, '*');
    }
    if (!ask_yes_no("", "Do you want to save this conversation")) return 0;
    bool interrupted = false;
    Form form;  // the file name
    set_up_name_field(form);
    for (;;) {
        draw_pass(form);
        bool new_pass = false;
        while (!new_pass) {
            show_labels(form);
            const FormResult r = edit_form(form);
            switch (r) {
                case FORM_NEXT:
                    if (form.last_scan != SCAN_ENTER) form.cursor = form.saved_cursor;
                    break;
                case FORM_CHANGED:
                case FORM_CLEARED: form.changed = 0; break;
                case FORM_F1:
                    show_help_keeping_form(HELP_SAVE_CONVERSATION);
                    draw_conversation_screen();
                    end_transcript_writing();
                    redraw_transcript();
                    new_pass = true;
                    break;
                case FORM_F3:
                    clear_area(18, 18, 0, 79);
                    if (is_blank(form.fields[0].text) || ask_yes_no("", "Return without saving")) {
                        // The dialog's keys go with it, before the wait that follows.
                        clear_area(23, 24, 0, 79);
                        refresh_screen();
                        return interrupted ? 1 : 0;
                    }
                    new_pass = true;
                    break;
                case FORM_F10: {
                    if (is_blank(form.fields[0].text)) break;
                    const Saved saved = save_under_name(call, form);
                    if (saved == Saved::stored) return interrupted ? 1 : 0;
                    if (saved == Saved::again) new_pass = true;
                    break;
                }
                case FORM_ATTENTION: line_attention = 0; break;
                case FORM_LINE_EVENT:
                    event_flags = 0;
                    timer_running = 0;
                    interrupted = true;
                    break;
                default: break;
            }
        }
    }
}
