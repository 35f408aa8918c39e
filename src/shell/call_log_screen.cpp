// The call log on the list-editor pattern: a paged list box keyed by the call's number (typed,
// then Enter), with the remove action. The missed calls that were new when the screen opened
// are drawn in yellow while it stays up.
#include "shell/call_log_screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lists/list_screen.h"
#include "store/call_log.h"
#include "store/transcript_index.h"
#include "ui/help_topics.h"
#include "ui/screen.h"
#include "ui/text.h"

namespace {

constexpr int PAGE_ENTRIES = 10;
constexpr int BOX_TOP = 3;
constexpr int FIRST_ROW = 5;
constexpr int WHO_COLUMN = 47;
constexpr int WHO_WIDTH = 31;  // to the box's inner edge at column 77
constexpr uint8_t POINTER = 16;

// The missed calls not yet seen when the screen opened (their time, name and number).
std::vector<CallRecord> fresh;

bool same_call(const CallRecord& a, const CallRecord& b) {
    return std::memcmp(&a.year, &b.year, offsetof(CallRecord, message) - offsetof(CallRecord, year)) == 0;
}

bool is_fresh(const CallRecord& c) {
    for (const CallRecord& f : fresh)
        if (same_call(f, c)) return true;
    return false;
}

int count() { return static_cast<int>(call_log.size()); }
int last_page() { return count() == 0 ? 0 : (count() - 1) / PAGE_ENTRIES; }
int page_of(int entry) { return entry / PAGE_ENTRIES; }
int row_of(int entry) { return FIRST_ROW + entry % PAGE_ENTRIES; }

const char* outcome(const CallRecord& c) {
    if (c.flags & CALL_OUTGOING) return c.flags & CALL_ANSWERED ? "Answered" : "No answer";
    if (c.flags & CALL_MESSAGE) return "Message left";
    return c.flags & CALL_ANSWERED ? "Answered" : "Missed";
}

void draw_entry(int entry) {
    const CallRecord& c = newest_call(entry);
    const int row = row_of(entry);
    char text[40];
    std::snprintf(text, sizeof text, "%3d", entry + 1);
    put_text(row, 3, ATTR_TEXT, text);
    IndexSlot stamp{};
    const int year = c.year[0] | c.year[1] << 8;
    platform::DateTime when;
    when.year = year;
    when.month = c.month;
    when.day = c.day;
    when.hour = c.hour;
    when.minute = c.minute;
    stamp_date_time(when, stamp.date, stamp.time);
    char date[9], time[9];
    display_date(stamp.date, date);
    display_time(stamp.time, time);
    put_text(row, 8, ATTR_TEXT, date);
    put_text(row, 18, ATTR_TEXT, time);
    put_text(row, 28, ATTR_TEXT, c.flags & CALL_OUTGOING ? "Out" : "In");
    put_text(row, 33, is_fresh(c) ? ATTR_EDIT : ATTR_TEXT, outcome(c));
    std::string who = call_party(c);
    if (who.empty()) who = "Not known";
    if (who.size() > WHO_WIDTH) who.resize(WHO_WIDTH);
    put_text(row, WHO_COLUMN, ATTR_TEXT, who.c_str());
}

int draw_page(int page) {
    // A removal may have emptied the last page.
    if (page > last_page()) page = last_page();
    clear_area(BOX_TOP, 16, 0, 79);
    draw_box(BOX_TOP, 1, 13, 78, true, true, " Calls ");
    char text[16];
    put_text(BOX_TOP, 64, ATTR_TEXT, " Page ");
    std::snprintf(text, sizeof text, "%d ", page + 1);
    put_text(BOX_TOP, 70, ATTR_TEXT, text);
    put_text(4, 3, ATTR_COLUMN, "Num");
    put_text(4, 8, ATTR_COLUMN, "Date");
    put_text(4, 18, ATTR_COLUMN, "Time");
    put_text(4, 28, ATTR_COLUMN, "Call");
    put_text(4, 33, ATTR_COLUMN, "Ended");
    put_text(4, WHO_COLUMN, ATTR_COLUMN, "Who");
    int shown = 0;
    for (int entry = page * PAGE_ENTRIES; entry < count() && shown < PAGE_ENTRIES; ++entry, ++shown)
        draw_entry(entry);
    if (count() <= page * PAGE_ENTRIES + shown)
        put_text(shown < 9 ? FIRST_ROW + shown + 1 : FIRST_ROW + shown, 30, ATTR_TEXT, " ** END OF LIST ** ");
    return last_page();
}

void mark(int entry, ListMark kind) {
    put_char(row_of(entry), 2, kind == ListMark::none ? ATTR_PLAIN : ATTR_HEADING,
             kind == ListMark::none ? ' ' : POINTER);
}

// "7" or " 7" names entry 6; anything else names none.
int find_call(char* key) {
    char* end = nullptr;
    const long n = std::strtol(key, &end, 10);
    while (end && *end == ' ') ++end;
    if (!end || *end != 0 || n < 1 || n > count()) return -1;
    return static_cast<int>(n - 1);
}

bool any_call() { return count() > 0; }
bool no_call(int entry) { return entry < 0 || entry >= count(); }

const char* start_message(uint8_t& attribute) {
    attribute = ATTR_PLAIN;
    return count() == 0 ? "There are no Calls in the log." : nullptr;
}

const ListScreen call_log_list = {
    .title = "CALLS MADE, ANSWERED AND MISSED",
    .help_topic = HELP_CALL_LOG,
    .actions = {{4, "Remove Call ", "REMOVE.", any_call, list_remove}},
    .action_count = 1,
    .draw_list = nullptr,
    .prompt = "Call Number: [  ]",
    .field_column = 22,
    .ask_sentence = "Type the Call Number that you want to ",
    .word_column = 41,
    .choose_sentence = "Type the Call Number and then press the desired function key.",
    .valid_number = nullptr,
    .start_message = start_message,
    .entry_word = "Call",
    .announce_code = 'E',
    .is_empty = no_call,
    .remove_refusal = nullptr,
    .blank = remove_call,
    .write = [] {},  // removing a call writes the log
    .form = nullptr,
    .field_row = 19,
    .field_width = 2,
    .prompt_column = 8,
    .instruction_row = 17,
    .ask_column = 3,
    .find_entry = find_call,
    .free_entry = nullptr,
    .not_found_refusal = "There is no Call with that Number",
    .full_refusal = nullptr,
    .draw_page = draw_page,
    .page_of = page_of,
    .mark = mark,
};

}  // namespace

void call_log_screen() {
    fresh.clear();
    for (const CallRecord& c : call_log)
        if (!(c.flags & (CALL_OUTGOING | CALL_ANSWERED | CALL_SEEN))) fresh.push_back(c);
    mark_calls_seen();
    run_list_screen(call_log_list);
    // A call missed while the log was up was on it.
    mark_calls_seen();
    fresh.clear();
}
