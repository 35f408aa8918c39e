// Owner of the transcript: the ring of the 22 newest lines, the counters of the window, and the
// file "!LAST.CNV" of the call in progress. A failing file never ends the call: writing stops,
// the window no longer pages back beyond the lines in memory, and the end of the call reports
// the loss. No line, in memory or in the file, is ever longer than 77 characters.
#include "conversation/transcript.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "conversation/captioned_call.h"
#include "conversation/conversation_screen.h"
#include "conversation/spelling.h"
#include "conversation/text_call.h"
#include "platform/dosfs.h"
#include "store/disk.h"
#include "telephony/call_progress.h"
#include "state/line_state.h"
#include "telephony/speech.h"
#include "transcripts/transcript_file.h"
#include "ui/screen.h"
#include "ui/timer.h"

char transcript_lines[TRANSCRIPT_MEMORY_LINES][TRANSCRIPT_LINE_SIZE];
int16_t current_line = -1;
int32_t line_count = 0;
int32_t view_bottom = -1;
char current_speaker = ' ';
char transcript_speaker = ' ';
bool transcript_active = false;
bool transcript_disk_full = false;
bool transcript_opened = false;

namespace {

constexpr const char* MSG_DISK_FULL = "DISK FULL - Conversation cannot be saved.";
constexpr const char* MSG_DISK_ERROR = "DISK ERROR -- Can not save this conversation.";
constexpr const char* OTHER_TAG = "OTHER: ";
constexpr const char* OTHER_INDENT = "       ";

int transcript_handle = -1;
// The line being built has not been finished yet.
bool line_open = false;
// New paragraphs asked for while words before them were still unshown, oldest first: each
// begins at its slot, once the words before it are in the transcript. Every step of a script
// asks for one, and several may wait at once (the greeting, the message and the request of an
// automatic call are handed over together).
std::deque<int16_t> paragraph_slots;

bool paragraph_starts_at(int16_t slot) { return !paragraph_slots.empty() && slot == paragraph_slots.front(); }

char* line_text() { return transcript_lines[current_line]; }
size_t line_length() { return std::strlen(line_text()); }
void append_to_line(const char* text) {
    std::strncat(line_text(), text, TRANSCRIPT_LINE_SIZE - 1 - line_length());
}

void begin_line(const char* start) {
    const bool following = view_bottom == line_count - 1;
    current_line = static_cast<int16_t>(current_line + 1 >= TRANSCRIPT_MEMORY_LINES ? 0 : current_line + 1);
    ++line_count;
    if (following) view_bottom = line_count - 1;
    std::snprintf(line_text(), TRANSCRIPT_LINE_SIZE, "%s", start);
    line_open = true;
}

bool file_usable() { return transcript_active && transcript_handle >= 0; }

// Pauses 2.5 seconds, unless the interval timer runs for someone else.
void pause_unless_timed() {
    if (!timer_running) pause_2_5_seconds();
}

// The file has failed: the conversation goes on from memory.
void give_up_file(bool may_be_full) {
    const bool critical = disk_error_code != 0;
    transcript_active = false;
    view_bottom = line_count - 1;
    if (critical) pause_unless_timed();
    if (may_be_full && free_disk_space(data_directory[0]) == 0) {
        transcript_disk_full = true;
        show_message(MSG_DISK_FULL, ATTR_ERROR);
    } else {
        show_message(MSG_DISK_ERROR, ATTR_ERROR);
    }
    refresh_screen();
    pause_unless_timed();
}

// Slot of line n in the ring, or -1 when it is older than the lines kept in memory.
int memory_slot(int32_t n) {
    const int32_t back = line_count - 1 - n;
    if (back < 0 || back >= TRANSCRIPT_MEMORY_LINES) return -1;
    return static_cast<int>((current_line - back + TRANSCRIPT_MEMORY_LINES) % TRANSCRIPT_MEMORY_LINES);
}

// Reads line n from the file into text; false when the file failed.
bool read_file_line(int32_t n, char* text) {
    reading_flag = 1;
    disk_error_code = 0;
    int64_t position = 0;
    size_t done = 0;
    int rc = platform::seek_file(transcript_handle, int64_t(n) * TRANSCRIPT_LINE_BYTES,
                                 platform::SeekFrom::start, position);
    if (rc == platform::DOS_OK && !disk_error_code)
        rc = platform::read_file(transcript_handle, text, TRANSCRIPT_LINE_WIDTH, done);
    text[rc == platform::DOS_OK ? done : 0] = 0;
    return rc == platform::DOS_OK && !disk_error_code;
}

// Draws the window; false when an older line could not be read.
bool draw_window() {
    clear_area(WINDOW_TOP_ROW, WINDOW_BOTTOM_ROW, 1, 78);
    const int lowest = line_count < WINDOW_ROWS ? static_cast<int>(line_count) + 2 : WINDOW_BOTTOM_ROW;
    bool ok = true;
    for (int row = lowest; row >= WINDOW_TOP_ROW; --row) {
        const int32_t n = view_bottom - (lowest - row);
        if (n < 0) break;
        char text[TRANSCRIPT_LINE_SIZE];
        const int slot = memory_slot(n);
        if (slot >= 0) {
            std::snprintf(text, sizeof text, "%s", transcript_lines[slot]);
        } else if (!file_usable() || !read_file_line(n, text)) {
            ok = false;
            break;
        }
        text[TRANSCRIPT_LINE_WIDTH] = 0;
        put_text(row, 2, ATTR_TEXT, text);
    }
    if (file_usable()) {
        int64_t end = 0;
        disk_error_code = 0;
        if (platform::seek_file(transcript_handle, 0, platform::SeekFrom::end, end) != platform::DOS_OK ||
            disk_error_code)
            ok = false;
    }
    return ok;
}

bool other_text() { return !spelled_overflow.empty() || spelled_line.find_first_not_of(' ') != std::string::npos; }

// The other party's words received so far go into the transcript before anything else.
void move_other_text() {
    if (!other_text() || far_line_open) return;
    if (!spelled_overflow.empty()) add_other_line(spelled_overflow.c_str());
    if (spelled_line.find_first_not_of(' ') != std::string::npos) add_other_line(spelled_line.c_str());
    spelled_overflow.clear();
    spelled_line.clear();
    show_other_area();
}

// A text in lines of at most `width`, each cut after its last word that fits.
std::vector<std::string> word_lines(std::string rest, size_t width) {
    std::vector<std::string> lines;
    while (rest.size() > width) {
        size_t cut = rest.rfind(' ', width);
        size_t next = cut + 1;
        if (cut == std::string::npos || cut == 0) cut = next = width;
        lines.push_back(rest.substr(0, cut));
        rest.erase(0, next);
    }
    lines.push_back(rest);
    return lines;
}

// The other party's words with the partial words of the phrase being spoken after them, and
// the digits being keyed last. Where they do not fit on one row, the final words take the upper
// row (none when there are none) and the partial words the rest, their newest words shown.
void show_with_partial_words(size_t keyed) {
    const std::string partial =
        (!spelled_line.empty() && spelled_line.back() != ' ' ? " " : "") + caption_partial;
    if (spelled_line.size() + partial.size() + keyed <= OTHER_TEXT_MAX) {
        int row = 16;
        if (!spelled_overflow.empty()) {
            put_text(row, 7, ATTR_PLAIN, spelled_overflow.c_str());
            row = 17;
        }
        int at = 7 + put_text(row, 7, ATTR_PLAIN, spelled_line.c_str());
        at += put_text(row, at, ATTR_PARTIAL, partial.c_str());
        put_text(row, at, ATTR_HEADING, key_word);
        return;
    }
    if (!spelled_overflow.empty()) {
        add_other_line(spelled_overflow.c_str());
        spelled_overflow.clear();
    }
    int row = 16;
    if (!spelled_line.empty()) put_text(row++, 7, ATTR_PLAIN, spelled_line.c_str());
    std::vector<std::string> lines = word_lines(caption_partial, OTHER_TEXT_MAX);
    const size_t rows = static_cast<size_t>(18 - row);
    if (lines.size() > rows) lines.erase(lines.begin(), lines.end() - static_cast<long>(rows));
    // The digits being keyed stay in sight: the last row gives up its oldest characters.
    std::string& last = lines.back();
    const size_t room = keyed < OTHER_TEXT_MAX ? OTHER_TEXT_MAX - keyed : 0;
    if (last.size() > room) last.erase(0, last.size() - room);
    for (size_t i = 0; i < lines.size(); ++i) {
        const int at = put_text(row, 7, ATTR_PARTIAL, lines[i].c_str());
        if (i + 1 == lines.size()) put_text(row, 7 + at, ATTR_HEADING, key_word);
        ++row;
    }
}

// Ring order of word slots 1 to 119: the distance from a to b.
int slot_distance(int a, int b) { return ((b - a) % 119 + 119) % 119; }

bool empty_slot(int16_t slot) { return word_ring[slot][0] == 0; }

// A paragraph whose slot is no longer among the words to be shown (the words around it were
// passed over, never played) has begun all the same: what follows is not spliced onto the line
// cut off before it.
void forget_passed_paragraphs() {
    while (!paragraph_slots.empty() &&
           slot_distance(word_shown, paragraph_slots.front()) > slot_distance(word_shown, word_write)) {
        paragraph_slots.pop_front();
        current_speaker = ' ';
    }
}

// The paragraph that begins here has begun.
void begin_paragraph() {
    current_speaker = ' ';
    paragraph_slots.pop_front();
}

}  // namespace

// An emergency call keeps its transcript like any call: it is the call whose record a user needs
// most.
void open_transcript() {
    prepare_line();
    transcript_opened = false;
    transcript_handle = create_last_transcript();
    transcript_active = true;
    transcript_opened = true;
}

void close_transcript() {
    if (transcript_handle < 0) return;
    probe_data_drive();
    disk_error_code = 0;
    platform::close_file(transcript_handle);
    transcript_handle = -1;
    if (!transcript_disk_full && free_disk_space(data_directory[0]) == 0) transcript_disk_full = true;
}

void delete_transcript() {
    discard_last_transcript();
}

void finish_line() {
    if (current_line < 0 || !line_open) return;
    line_open = false;
    char* text = line_text();
    const size_t n = std::strlen(text);
    if (n < TRANSCRIPT_LINE_WIDTH) std::memset(text + n, ' ', TRANSCRIPT_LINE_WIDTH - n);
    text[TRANSCRIPT_LINE_WIDTH] = 0;
    if (!file_usable()) return;
    disk_error_code = 0;
    reading_flag = 0;
    char record[TRANSCRIPT_LINE_BYTES];
    std::memcpy(record, text, TRANSCRIPT_LINE_WIDTH);
    record[TRANSCRIPT_LINE_WIDTH] = '\r';
    record[TRANSCRIPT_LINE_WIDTH + 1] = '\n';
    size_t done = 0;
    const int rc = platform::write_file(transcript_handle, record, sizeof record, done);
    if (rc != platform::DOS_OK || done != sizeof record || disk_error_code) give_up_file(true);
}

void add_other_line(const char* text) {
    finish_line();
    std::string rest = text;
    const char* start = current_speaker == 'o' ? OTHER_INDENT : OTHER_TAG;
    // A text longer than a line goes on under itself, cut after its last word that fits.
    while (rest.size() > OTHER_TEXT_MAX) {
        size_t cut = rest.rfind(' ', OTHER_TEXT_MAX);
        size_t next = cut + 1;
        if (cut == std::string::npos || cut == 0) cut = next = OTHER_TEXT_MAX;
        begin_line(start);
        append_to_line(rest.substr(0, cut).c_str());
        finish_line();
        rest.erase(0, next);
        start = OTHER_INDENT;
    }
    begin_line(start);
    append_to_line(rest.c_str());
    current_speaker = 'o';
    redraw_transcript();
}

void add_program_line(const char* text) {
    finish_line();
    begin_line("ZOR: ");
    append_to_line(text);
    finish_line();
    current_speaker = ' ';
}

void transcribe_spoken(int upto) {
    // Only a slot that was stored and is not shown yet names words to show: a report left from
    // before, or one for words already dropped, shows nothing.
    if (upto < 1 || upto > 119 ||
        slot_distance(word_shown, upto) >= slot_distance(word_shown, word_write))
        return;
    forget_passed_paragraphs();
    int16_t end = next_slot(static_cast<int16_t>(upto));
    char speaker = transcript_speaker;
    int16_t i = word_shown;
    while (i != end) {
        move_other_text();
        if (paragraph_starts_at(i)) begin_paragraph();
        if (empty_slot(i)) {
            const int16_t second = next_slot(i);
            const bool pair = second != word_write && empty_slot(second);
            // The program's mark is two empty words: when the report stops between them, the
            // run waits for the next report.
            if (pair && second == end) {
                end = i;
                break;
            }
            speaker = pair ? 'p' : 'm';
            i = pair ? next_slot(second) : second;
            if (i == end) break;
        }
        // A word the line never played is not in the transcript.
        if (unheard_word(i)) {
            i = next_slot(i);
            continue;
        }
        if (speaker != current_speaker || !line_open) {
            finish_line();
            begin_line(speaker == current_speaker ? (speaker == 'm' ? "    " : "     ")
                                                  : (speaker == 'm' ? "ME: " : "ZOR: "));
        }
        while (i != end && !empty_slot(i) && !unheard_word(i) && !paragraph_starts_at(i) &&
               line_length() + std::strlen(word_ring[i]) <= SPOKEN_LINE_MAX) {
            append_to_line(word_ring[i]);
            i = next_slot(i);
        }
        if (i != end && !empty_slot(i) && !unheard_word(i) && !paragraph_starts_at(i)) {
            finish_line();
            begin_line(speaker == 'm' ? "    " : "     ");
        }
        current_speaker = speaker;
    }
    word_shown = end;
    if (paragraph_starts_at(word_shown)) begin_paragraph();
    transcript_speaker = speaker;
    redraw_transcript();
}

void show_other_area() {
    clear_area(16, 17, 0, 79);
    if (!emergency_call() || emergency_open) put_text(16, 0, ATTR_HEADING, "Other: ");
    while (spelled_line.size() > OTHER_TEXT_MAX) {
        if (!spelled_overflow.empty()) add_other_line(spelled_overflow.c_str());
        size_t cut = spelled_line.rfind(' ', OTHER_TEXT_MAX);
        size_t next = cut + 1;
        if (cut == std::string::npos || cut == 0) cut = next = OTHER_TEXT_MAX;
        spelled_overflow = spelled_line.substr(0, cut);
        spelled_line.erase(0, next);
    }
    const size_t keyed = std::strlen(key_word);
    if (!caption_partial.empty()) {
        show_with_partial_words(keyed);
    } else if (keyed + spelled_line.size() <= OTHER_TEXT_MAX) {
        int row = 16;
        if (!spelled_overflow.empty()) {
            put_text(row, 7, ATTR_PLAIN, spelled_overflow.c_str());
            row = 17;
        }
        const int after = put_text(row, 7, ATTR_PLAIN, spelled_line.c_str());
        put_text(row, 7 + after, ATTR_HEADING, key_word);
    } else {
        if (!spelled_overflow.empty()) {
            add_other_line(spelled_overflow.c_str());
            spelled_overflow.clear();
        }
        put_text(16, 7, ATTR_PLAIN, spelled_line.c_str());
        put_text(17, 7, ATTR_HEADING, key_word);
    }
    refresh_screen();
}

void redraw_transcript() {
    if (!file_usable()) view_bottom = line_count - 1;
    if (!draw_window()) {
        transcript_active = false;
        view_bottom = line_count - 1;
        if (disk_error_code) pause_unless_timed();
        show_message(MSG_DISK_ERROR, ATTR_ERROR);
        refresh_screen();
        pause_unless_timed();
        draw_window();
    }
    set_conversation_keys();
    refresh_screen();
}

void new_paragraph() {
    // Words still to be shown belong to the paragraph before; the break waits for them.
    forget_passed_paragraphs();
    if (word_shown != word_write) {
        if (paragraph_slots.empty() || paragraph_slots.back() != word_write) paragraph_slots.push_back(word_write);
    } else {
        current_speaker = ' ';
        paragraph_slots.clear();
    }
}

void clear_transcript() {
    std::memset(transcript_lines, 0, sizeof transcript_lines);
    current_line = -1;
    line_count = 0;
    view_bottom = -1;
    current_speaker = transcript_speaker = ' ';
    line_open = false;
    paragraph_slots.clear();
}

void transcript_reset() {
    clear_transcript();
    if (transcript_handle >= 0) platform::close_file(transcript_handle);
    transcript_handle = -1;
    transcript_active = transcript_disk_full = transcript_opened = false;
}
