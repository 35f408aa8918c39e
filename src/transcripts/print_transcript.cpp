// The printout of a kept transcript: a banner framed by rows of 77 asterisks, the date and time
// it was kept (and who left a received message, when the call log knows), its lines, an empty line and a last row of asterisks, each line ended by CR LF,
// then a form feed. Only these frame the printout: a control byte inside a damaged transcript,
// date or time goes out as a space. While it prints, printing_flag leaves the printer's faults to
// this routine; it is cleared again on every way out.
#include <cstring>
#include <string>

#include "platform/dosfs.h"
#include "platform/printer.h"
#include "store/call_log.h"
#include "store/disk.h"
#include "store/transcript_index.h"
#include "transcripts/transcript_file.h"
#include "transcripts/transcript_screen.h"
#include "ui/screen.h"

namespace {

constexpr uint8_t FORM_FEED = 12;
const std::string ASTERISKS(TRANSCRIPT_LINE_WIDTH, '*');

// Clears printing_flag however the printout ends.
struct Printing {
    Printing() {
        reading_flag = 1;
        printing_flag = 1;
    }
    ~Printing() { printing_flag = 0; }
    Printing(const Printing&) = delete;
    Printing& operator=(const Printing&) = delete;
};

// Sends one line and its CR LF; false when the printer failed.
bool send_line(const char* text, size_t length) {
    std::string line(text, length);
    for (char& c : line) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127) c = ' ';
    }
    line += "\r\n";
    disk_error_code = 0;
    const int rc = platform::printer_write(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    return rc == platform::DOS_OK && !disk_error_code;
}
bool send_line(const std::string& text) { return send_line(text.data(), text.size()); }

// What sending the transcript's lines came to.
enum class Sent { whole, printer_fault, read_failed };

Sent send_transcript(TranscriptKind mode, const SlotText& shown, const std::string& caller, int handle) {
    const bool message = mode == TranscriptKind::message;
    if (!send_line(ASTERISKS) ||
        !send_line(std::string("ZORAVOX ") + (message ? "Received Auto Answer Message" : "Saved Conversation")) ||
        !send_line(std::string("DATE: ") + shown.date + "   TIME: " + shown.time) ||
        (!caller.empty() && !send_line("FROM: " + caller)) || !send_line(ASTERISKS))
        return Sent::printer_fault;
    const int lines = transcript_line_count(handle);
    if (lines < 0) return Sent::read_failed;
    for (int n = 0; n < lines; ++n) {
        char text[TRANSCRIPT_LINE_WIDTH + 1];
        const LineRead got = read_transcript_line(handle, n, text);
        if (got == LineRead::failed) return Sent::read_failed;
        if (got == LineRead::end) break;
        if (!send_line(text, std::strlen(text))) return Sent::printer_fault;
    }
    if (!send_line("", 0) || !send_line(ASTERISKS)) return Sent::printer_fault;
    disk_error_code = 0;
    const uint8_t feed = FORM_FEED;
    return platform::printer_write(&feed, 1) == platform::DOS_OK && !disk_error_code ? Sent::whole
                                                                                    : Sent::printer_fault;
}

}  // namespace

int print_transcript(TranscriptKind mode, int slot) {
    const Printing printing;
    const IndexSlot entry = transcript_index.slots[slot];
    SlotText shown;
    read_slot(slot, shown);
    const std::string path = slot_file_path(mode, slot);
    if (path.empty()) return TRANSCRIPT_INDEX_ERROR;

    disk_error_code = 0;
    if (platform::printer_begin() != platform::DOS_OK || disk_error_code) return TRANSCRIPT_PRINTER_ERROR;
    const int handle = open_transcript(path);
    if (handle < 0) {
        platform::printer_abandon();
        return TRANSCRIPT_NOT_FOUND;
    }
    show_message(mode == TranscriptKind::message ? "Now printing the message." : "Now printing the conversation.",
                 ATTR_PLAIN);
    const std::string caller = mode == TranscriptKind::message ? message_caller(entry) : "";
    const Sent sent = send_transcript(mode, shown, caller, handle);
    platform::close_file(handle);
    if (sent != Sent::whole) {
        platform::printer_abandon();
        return sent == Sent::read_failed ? TRANSCRIPT_DISK_ERROR : TRANSCRIPT_PRINTER_ERROR;
    }
    disk_error_code = 0;
    if (platform::printer_end() != platform::DOS_OK || disk_error_code) return TRANSCRIPT_PRINTER_ERROR;
    // The printout went out whole: a message is read, even when the paper ran out after it.
    if (mode == TranscriptKind::conversation) {
        count_conversations();
    } else {
        const int now = find_entry(TranscriptKind::message, entry);
        if (now >= 0) mark_message_read(now);
    }
    if (platform::printer_status() & platform::PRINTER_OUT_OF_PAPER) return TRANSCRIPT_OUT_OF_PAPER;
    return TRANSCRIPT_DONE;
}
