// The caller line and the missed-call notice. Owner of the caller of the call ringing now and of
// missed_call_notice.
#include "conversation/caller_line.h"

#include <cstdio>
#include <cstring>

#include "conversation/conversation_screen.h"
#include "conversation/transcript.h"
#include "lists/directory.h"
#include "platform/clock.h"
#include "state/lists.h"
#include "state/line_state.h"
#include "ui/screen.h"
#include "ui/text.h"

char missed_call_notice[MISSED_CALL_NOTICE_SIZE];

namespace {

std::string incoming_caller;  // the caller of the call ringing now or just answered
CallerId caller_id;           // the same caller as the line gave it

constexpr int CALLER_ROW = 5;
constexpr int FRAME_LEFT = 5;     // the first column inside the alert frame
constexpr int FRAME_WIDTH = 70;   // columns 5 to 74
constexpr const char* CALLER_TAG = "Call from ";

}  // namespace

std::string describe_caller(const CallerId& who) {
    std::string name = who.name;
    const int entry = directory_entry_for(who.number);
    if (entry >= 0) {
        const std::string listed = trimmed(directory[entry].name, sizeof directory[entry].name);
        if (!listed.empty()) name = listed;
    }
    if (name.empty()) return who.number;
    if (who.number.empty() || name == who.number) return name;
    return name + " (" + who.number + ")";
}

void learn_caller() {
    caller_id = read_caller_id();
    incoming_caller = describe_caller(caller_id);
}

void show_caller_line() {
    if (incoming_caller.empty()) return;
    std::string line = CALLER_TAG + incoming_caller;
    if (line.size() > FRAME_WIDTH) line.resize(FRAME_WIDTH);
    clear_area(CALLER_ROW, CALLER_ROW, FRAME_LEFT, FRAME_LEFT + FRAME_WIDTH - 1);
    put_text(CALLER_ROW, FRAME_LEFT + (FRAME_WIDTH - static_cast<int>(line.size())) / 2, ATTR_HEADING,
             line.c_str());
}

void note_missed_call() {
    const platform::DateTime t = platform::clock().now();
    const int hour = t.hour % 12 == 0 ? 12 : t.hour % 12;
    char when[16];
    std::snprintf(when, sizeof when, "%d:%02d %s", hour, t.minute, t.hour < 12 ? "am" : "pm");
    // The message line holds 76 characters between its stars.
    constexpr size_t room = 76 - (sizeof "Missed call from  at 12:00 pm." - 1);
    std::string who = incoming_caller;
    if (who.size() > room) who.resize(room);
    if (who.empty())
        std::snprintf(missed_call_notice, sizeof missed_call_notice, "Missed call at %s.", when);
    else
        std::snprintf(missed_call_notice, sizeof missed_call_notice, "Missed call from %s at %s.",
                      who.c_str(), when);
}

void clear_missed_call() { missed_call_notice[0] = 0; }

void put_caller_in_transcript() {
    if (incoming_caller.empty() || !auto_answer_call()) return;
    add_program_line((CALLER_TAG + incoming_caller + ".").c_str());
}

const CallerId& incoming_caller_id() { return caller_id; }

void caller_line_reset() {
    incoming_caller.clear();
    caller_id = CallerId{};
    missed_call_notice[0] = 0;
}
