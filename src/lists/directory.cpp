// The telephone directory's order, lookup, removal and list box.
#include "lists/directory.h"

#include <cctype>
#include <cstring>
#include <string>

#include "ui/screen.h"
#include "ui/text.h"

namespace {

// Digits from which a number matches the end of a longer one.
constexpr size_t MATCH_TAIL_MIN = 7;
constexpr const char* END_MARKER = " * * *   E N D   O F   L I S T   * * * ";
constexpr int END_MARKER_COLUMN = 20;
constexpr int BOX_BOTTOM_ROW = 13;

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// A field's text, in upper case, without trailing spaces; never past the field's width.
std::string folded(const char* text, size_t width) {
    std::string s(text, strnlen(text, width));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    for (char& c : s) c = upper(c);
    return s;
}

// The sort key: the last word of the name, in upper case. Keys compare byte by byte, unsigned, as
// std::string compares them.
std::string sort_key(const char* name, size_t width) {
    const std::string s = folded(name, width);
    const size_t space = s.rfind(' ');
    return space == std::string::npos ? s : s.substr(space + 1);
}

// Whether a field, in upper case and without its trailing spaces, is the folded text; compared
// in place, as the call screen looks up on every Enter.
bool field_is(const char* field, size_t width, const std::string& wanted) {
    size_t n = strnlen(field, width);
    while (n > 0 && field[n - 1] == ' ') --n;
    if (n != wanted.size()) return false;
    for (size_t k = 0; k < n; ++k)
        if (upper(field[k]) != wanted[k]) return false;
    return true;
}

void empty_entry(DirectoryRecord& e) {
    e = DirectoryRecord{};
    e.name[0] = e.nickname[0] = e.number[0] = ' ';
}

std::string digits_of(const std::string& text) {
    std::string d;
    for (const char c : text)
        if (c >= '0' && c <= '9') d.push_back(c);
    return d;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int find_directory_entry(bool by_name, int exclude, char* text) {
    trim_leading(text);
    const std::string wanted = folded(text, std::strlen(text));
    if (wanted.empty()) return DIRECTORY_COUNT;
    for (int i = 0; i < DIRECTORY_COUNT; ++i) {
        if (i == exclude) continue;
        const DirectoryRecord& e = directory[i];
        if (by_name ? field_is(e.name, sizeof e.name - 1, wanted)
                    : field_is(e.nickname, sizeof e.nickname - 1, wanted))
            return i;
    }
    return DIRECTORY_COUNT;
}

bool directory_entry_empty(int i) {
    char nickname[sizeof directory[i].nickname];
    std::memcpy(nickname, directory[i].nickname, sizeof nickname);
    nickname[sizeof nickname - 1] = 0;
    return is_blank(nickname);
}

int directory_count() {
    int n = 0;
    while (n < DIRECTORY_COUNT && !directory_entry_empty(n)) ++n;
    return n;
}

int draw_directory_page(int page) {
    draw_box(3, 3, 11, 73, true, true, " Telephone Directory ");
    put_text(3, 66, ATTR_TEXT, " Page   ");
    const char number[2] = {static_cast<char>('1' + page), 0};
    put_text(3, 72, ATTR_TEXT, number);
    put_text(4, 5, ATTR_COLUMN, "Nickname");
    put_text(4, 17, ATTR_COLUMN, "Name");
    put_text(4, 44, ATTR_COLUMN, "Telephone Number");
    for (int i = 0; i < DIRECTORY_PAGE_ENTRIES; ++i) {
        const int e = page * DIRECTORY_PAGE_ENTRIES + i;
        if (directory_entry_empty(e)) {
            put_text(i + DIRECTORY_FIRST_ROW + 1, END_MARKER_COLUMN, ATTR_TEXT, END_MARKER);
            return page;
        }
        const DirectoryRecord& entry = directory[e];
        const int row = DIRECTORY_FIRST_ROW + i;
        put_text(row, 5, ATTR_TEXT, std::string(entry.nickname, strnlen(entry.nickname, 8)).c_str());
        put_text(row, 15, ATTR_TEXT, std::string(entry.name, strnlen(entry.name, 27)).c_str());
        put_text(row, 44, ATTR_TEXT, std::string(entry.number, strnlen(entry.number, 29)).c_str());
    }
    const int next = (page + 1) * DIRECTORY_PAGE_ENTRIES;
    if (next < DIRECTORY_COUNT && !directory_entry_empty(next)) return DIRECTORY_LAST_PAGE;
    put_text(BOX_BOTTOM_ROW, END_MARKER_COLUMN, ATTR_TEXT, END_MARKER);
    return page;
}

void remove_directory_entry(int i) {
    for (int k = i; k < DIRECTORY_COUNT - 1; ++k) directory[k] = directory[k + 1];
    empty_entry(directory[DIRECTORY_COUNT - 1]);
}

int directory_insert_point(const char* name) {
    const std::string key = sort_key(name, std::strlen(name));
    int n = 0;
    while (n < DIRECTORY_COUNT && !directory_entry_empty(n) &&
           !(sort_key(directory[n].name, sizeof directory[n].name - 1) > key))
        ++n;
    return n;
}

int directory_entry_for(const std::string& number) {
    const std::string caller = digits_of(number);
    if (caller.empty()) return -1;
    int tail_match = -1;
    for (int i = 0; i < DIRECTORY_COUNT; ++i) {
        const std::string entry = digits_of(trimmed(directory[i].number, sizeof directory[i].number));
        if (entry.empty()) continue;
        if (entry == caller) return i;
        const std::string& shorter = entry.size() < caller.size() ? entry : caller;
        const std::string& longer = entry.size() < caller.size() ? caller : entry;
        if (tail_match < 0 && shorter.size() >= MATCH_TAIL_MIN && ends_with(longer, shorter))
            tail_match = i;
    }
    return tail_match;
}
