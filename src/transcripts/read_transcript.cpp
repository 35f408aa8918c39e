// The reading screen: a kept transcript shown 16 lines a page, paged with F7 and F8, with an end
// marker under its last line. Leaving it with F3 marks a received message read: the message
// that was opened, wherever a call answered meanwhile has moved it, and no other.
#include <cstring>
#include <string>

#include "lists/form_screen.h"
#include "platform/dosfs.h"
#include "store/call_log.h"
#include "store/disk.h"
#include "store/transcript_index.h"
#include "transcripts/transcript_file.h"
#include "state/line_state.h"
#include "transcripts/transcript_screen.h"
#include "ui/form.h"
#include "ui/screen.h"

namespace {

constexpr int PAGE_LINES = 16;
// The sixteen lines fill rows 4 to 19, which leaves row 3 free for the caller's name.
constexpr int FIRST_LINE_ROW = 4;
constexpr int LINE_COLUMN = 2;

// Codes of wait_function_key.
constexpr int KEY_F1 = 1;
constexpr int KEY_F3 = 3;
constexpr int KEY_F7 = 7;
constexpr int KEY_F8 = 8;
constexpr int KEY_PGUP = 17;
constexpr int KEY_PGDN = 18;

// Shows page p. Answers 0, or the result when a line could not be read.
int show_page(TranscriptKind mode, const std::string& caller, int handle, int p, int lines) {
    const bool message = mode == TranscriptKind::message;
    clear_area(0, 24, 0, 79);
    show_heading(message ? "READ A RECEIVED MESSAGE" : "READ A SAVED CONVERSATION");
    show_status_line();
    if (!caller.empty()) {
        put_text(3, LINE_COLUMN, ATTR_COLUMN, "From: ");
        // The name starts at column 8, so 70 characters end at column 77, inside the screen.
        put_text(3, LINE_COLUMN + 6, ATTR_TEXT, caller.substr(0, 70).c_str());
    }
    // Counts reads, including the one that meets the end, because the end marker's row is worked
    // out from it. Three lines fill rows 4 to 6 and take four reads, so the marker goes on row 9;
    // a full page takes sixteen and puts it on row 21.
    int attempts = 0;
    for (int i = 0; i < PAGE_LINES; ++i) {
        char text[TRANSCRIPT_LINE_WIDTH + 1];
        ++attempts;
        const LineRead got = read_transcript_line_once(handle, p * PAGE_LINES + i, text);
        // A critical error asks the caller to show the disk-error dialog and open the transcript
        // again, which starts over at the first page. The code must be looked at here, before
        // close_transcript clears it.
        if (got == LineRead::failed) return disk_error_code ? TRANSCRIPT_RETRY : TRANSCRIPT_DISK_ERROR;
        if (got == LineRead::end) break;
        put_text(FIRST_LINE_ROW + i, LINE_COLUMN, ATTR_TEXT, text);
    }
    // With 32 lines, page 1 already meets this test, so no empty third page follows. An empty
    // transcript gets its marker on page 0.
    if ((p + 1) * PAGE_LINES >= lines) {
        if (message)
            put_text(5 + attempts, 20, ATTR_PLAIN, " * * * E N D   O F   M E S S A G E * * * ");
        else
            put_text(5 + attempts, 15, ATTR_PLAIN,
                     " * * * E N D   O F   C O N V E R S A T I O N * * * ");
    }
    show_fkey(1, "Help        ", true);
    show_fkey(3, "Return      ", true);
    if (p > 0) show_fkey(7, "Page Up     ", true);
    if ((p + 1) * PAGE_LINES < lines) show_fkey(8, "Page Down   ", true);
    refresh_screen();
    return 0;
}

// Closes the transcript; a fault flagged on closing is a disk error.
bool close_transcript(int handle) {
    // Cleared first so that only a fault raised by the close itself is reported.
    disk_error_code = 0;
    platform::close_file(handle);
    return !disk_error_code;
}

}  // namespace

int read_transcript(TranscriptKind mode, int slot) {
    reading_flag = 1;
    // A copy, not a reference: the slot's contents can change while the screen is up, and F3 needs
    // the entry as it was opened.
    const IndexSlot entry = transcript_index.slots[slot];
    const std::string path = slot_file_path(mode, slot);
    if (path.empty()) return TRANSCRIPT_INDEX_ERROR;
    const int handle = open_transcript(path);
    if (handle < 0) return TRANSCRIPT_NOT_FOUND;
    const int lines = transcript_line_count(handle);
    if (lines < 0) {
        close_transcript(handle);
        return TRANSCRIPT_DISK_ERROR;
    }
    const std::string caller = mode == TranscriptKind::message ? message_caller(entry) : "";
    int p = 0;
    // The page is drawn only while shown is false, so a key that changes nothing leaves the screen
    // as it is.
    for (bool shown = false;;) {
        if (!shown) {
            if (const int failed = show_page(mode, caller, handle, p, lines)) {
                close_transcript(handle);
                return failed;
            }
            shown = true;
        }
        switch (wait_function_key()) {
            case KEY_F8:
            case KEY_PGDN:
                // With 40 lines the last page is 2, since 48 is not below 40.
                if ((p + 1) * PAGE_LINES < lines) {
                    ++p;
                    shown = false;
                }
                break;
            case KEY_F7:
            case KEY_PGUP:
                if (p > 0) {
                    --p;
                    shown = false;
                }
                break;
            case KEY_F1:
                show_help_keeping_form(mode == TranscriptKind::message ? HELP_READ_MESSAGE
                                                                       : HELP_READ_CONVERSATION);
                shown = false;
                break;
            case FORM_LINE_EVENT:
                // The handle and page number are kept, so reading resumes on the same page after
                // the redraw.
                event_flags = 0;
                shown = false;
                break;
            case KEY_F3: {
                // The outcome is held until the return, so a fault on closing still lets the
                // message be marked read.
                const bool closed = close_transcript(handle);
                if (mode == TranscriptKind::conversation) {
                    count_conversations();
                } else {
                    // The slot may hold another message by now.
                    const int now = find_entry(TranscriptKind::message, entry);
                    // A negative answer means the entry is no longer in the index, as when a new
                    // message has replaced it; then nothing is marked.
                    if (now >= 0) mark_message_read(now);
                }
                return closed ? TRANSCRIPT_DONE : TRANSCRIPT_DISK_ERROR;
            }
            default:
                break;
        }
    }
}
