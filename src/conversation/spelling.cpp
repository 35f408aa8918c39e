// Owner of the other party's text being keyed and of the spelling state. Keys come from the key
// ring that the driver's key handler fills; only the read index moves here, and only up to the
// write index the caller passed, so keys that arrive meanwhile wait for the next call.
#include "conversation/spelling.h"

#include <cctype>
#include <cstring>

#include "conversation/conversation_screen.h"
#include "store/disk.h"
#include "state/line_state.h"
#include "telephony/speech.h"
#include "ui/screen.h"
#include "wordlist/word_list.h"
#include "wordlist/word_order.h"

char key_word[KEY_WORD_SIZE];
std::string spelled_line;
std::string spelled_overflow;
uint16_t spelling_flags = CAPITALIZE_NEXT;
int16_t hash_count = 0;

namespace {

constexpr uint16_t WORD_MODES = HASH_MODE | MONEY_MODE | LETTER_MODE;
// A decoded letter-by-letter word longer than this is shown as its keys.
constexpr size_t LETTER_TEXT_MAX = 64;

// The write index given to process_keys: discarding the pending keys moves the read index there.
int16_t key_target = 0;

// The letters of keys 1 to 9 by position 1 to 3 (key 1 carries q and z only).
constexpr const char* KEY_LETTERS[10] = {"", "qz", "abc", "def", "ghi", "jkl", "mno", "prs", "tuv",
                                         "wxy"};

size_t key_word_length() { return std::strlen(key_word); }
void clear_key_word() { std::memset(key_word, 0, sizeof key_word); }
void append_key(char digit) {
    const size_t n = key_word_length();
    if (n < KEY_WORD_SIZE - 1) key_word[n] = digit;
}

void discard_pending_keys() { key_read_index = key_target; }

// The sentence being keyed: each word's place is its distance from the end of other_view().
SentenceDecoder sentence;

// The other party's text on the screen as one string: the line moved up, then the line keyed.
std::string other_view() { return spelled_overflow.empty() ? spelled_line : spelled_overflow + " " + spelled_line; }

void add_to_line(const std::string& text) {
    spelled_line += text;
    for (SentenceWord& w : sentence.open_words()) w.place += text.size();
}

bool shown_in(const std::string& view, const SentenceWord& w) {
    return w.place <= view.size() && view.compare(view.size() - w.place, w.text.size(), w.text) == 0;
}

// Words no longer on the screen as they were shown (moved into the transcript) settle there.
void settle_words_gone() {
    const std::string view = other_view();
    std::deque<SentenceWord>& open = sentence.open_words();
    size_t gone = 0;
    for (size_t i = 0; i < open.size(); ++i)
        if (!shown_in(view, open[i])) gone = i + 1;
    sentence.settle_first(gone);
}

// A word as shown: one word, or its list in parentheses, "...)" when the list had more.
std::string word_item(const SentenceWord& w) {
    KeyCandidates shown = w.found;
    shown.words = w.shown;
    char text[KEY_WORD_SIZE];
    int16_t more = 0;
    show_candidates(shown, &more, text, KEY_WORD_SIZE);
    std::string item = text;
    if (more) {
        if (!item.empty() && item.back() == ')') item.pop_back();
        item += "...)";
    }
    return item;
}

// The words of the sentence whose order the last decoding changed are written over themselves:
// the same length, the same place, so nothing else on the rows moves. A list cut where the line
// wraps is joined and cut again if its new order has no space there.
void show_revised_words() {
    std::string view = other_view();
    bool changed = false;
    for (SentenceWord& w : sentence.open_words()) {
        if (w.found.words.size() < 2 || !shown_in(view, w)) continue;
        const std::string item = word_item(w);
        if (item == w.text || item.size() != w.text.size()) continue;
        view.replace(view.size() - w.place, item.size(), item);
        w.text = item;
        changed = true;
    }
    if (!changed) return;
    const size_t join = spelled_overflow.size();
    if (spelled_overflow.empty()) {
        spelled_line = view;
    } else if (view[join] == ' ') {
        spelled_overflow = view.substr(0, join);
        spelled_line = view.substr(join + 1);
    } else {
        spelled_overflow.clear();
        spelled_line = view;
    }
}

void end_sentence() {
    settle_words_gone();
    sentence.end_sentence();
    show_revised_words();
}

// The last character of the line (the space after the last word) becomes a point, or a point
// starts an empty line; the sentence ends.
void point_at_end() {
    if (spelled_line.empty())
        add_to_line(".");
    else
        spelled_line.back() = '.';
    end_sentence();
}

void word_too_long() {
    sentence.add_break();
    if (spelling_flags & LETTER_MODE)
        add_to_line(std::string(key_word) + "> ");
    else
        add_to_line("(" + std::string(key_word) + ") ");
    clear_key_word();
    spelling_flags &= static_cast<uint16_t>(~WORD_MODES);
    speak_word_too_long();
    discard_pending_keys();
}

void digit_key(uint16_t code) {
    hash_count = 0;
    const char digit = code == KEY_CODE_ZERO ? '0' : static_cast<char>('0' + code);
    const size_t n = key_word_length();
    if ((spelling_flags & HASH_MODE) && !(spelling_flags & LETTER_MODE)) {
        if (n >= NUMBER_KEYS_MAX) return word_too_long();
        return append_key(digit);
    }
    if (spelling_flags & LETTER_MODE) {
        if (n == 0) append_key('<');
        if (key_word_length() > LETTER_KEYS_MAX) return word_too_long();
        return append_key(digit);
    }
    if (n >= WORD_KEYS_MAX) return word_too_long();
    append_key(digit);
}

bool is_plain_word(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

void capitalize(std::string& text) {
    if ((spelling_flags & CAPITALIZE_NEXT) && !text.empty() && text[0] != '(')
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

// The keyed word as shown, and its place in the sentence: the looked-up words in the order of the
// sentence decoded with them; a number, an amount or keys the list does not know break the
// sentence's context.
SentenceWord* take_word(std::string& item) {
    settle_words_gone();
    KeyCandidates found;
    if (spelling_flags & HASH_MODE) {
        if (spelling_flags & MONEY_MODE) {
            item = money_text(key_word);
        } else if (spelling_flags & LETTER_MODE) {
            item = decode_letter_pairs(key_word + 1);
            if (is_plain_word(item)) found = {1, "", int(item.size()), {{item, false}}, false};
        } else {
            item = key_word;
        }
    } else {
        char digits[KEY_WORD_SIZE];
        std::memcpy(digits, key_word, sizeof digits);
        reading_flag = 1;
        // A lookup that fails shows the digits: kept as keyed after a disk error, else in
        // parentheses.
        if (lookup_candidates(digits, found) == WORD_DISK_ERROR) {
            item = key_word;
        } else if (fit_candidates(found, KEY_WORD_SIZE) == 0) {
            int16_t more = 0;
            show_candidates(found, &more, digits, KEY_WORD_SIZE);
            item = digits;
        }
    }
    if (found.result <= 0) {
        sentence.add_break();
        capitalize(item);
        return nullptr;
    }
    SentenceWord& w = sentence.add_word(found);
    item = word_item(w);
    capitalize(item);
    w.text = item;
    return &w;
}

void star_key() {
    hash_count = 0;
    if (key_word_length() > 0) {
        spelling_flags |= WORD_DONE | GO_AHEAD_READY;
        std::string item;
        take_word(item);
        spelling_flags &= static_cast<uint16_t>(~(WORD_MODES | CAPITALIZE_NEXT));
        add_to_line(item + " ");
        clear_key_word();
        show_revised_words();
        return;
    }
    if (spelling_flags & HASH_MODE) {
        // Every mode of the "#" ends here, or money and letters would reach the next word.
        spelling_flags &= static_cast<uint16_t>(~WORD_MODES);
        point_at_end();
    } else if (spelling_flags & WORD_DONE) {
        spelling_flags &= static_cast<uint16_t>(~WORD_DONE);
        spelling_flags |= GO_AHEAD_READY | CAPITALIZE_NEXT;
        point_at_end();
        add_to_line("  ");
    } else if (spelling_flags & GO_AHEAD_READY) {
        spelling_flags &= static_cast<uint16_t>(~GO_AHEAD_READY);
        add_to_line(" (GO AHEAD).  ");
    }
}

void say_again() {
    spelling_flags &= static_cast<uint16_t>(~WORD_MODES);
    say_again_active = 1;
    const char* last_message = conversation_call().last_message;
    if (last_message[0] != 0) {
        const std::string text = std::string(last_message) + "..  ";
        // Its notice stands until the line has played the message again.
        speak_chunk(text.c_str());
    }
    say_again_active = 0;
    discard_pending_keys();
    hash_count = 0;
}

void hash_key() {
    // The number an automatic call's caller keys may end with "#", as answering machines ask.
    if (key_word_length() > 0 && auto_answer_call() && (spelling_flags & HASH_MODE) &&
        !(spelling_flags & (MONEY_MODE | LETTER_MODE)))
        return star_key();
    if (key_word_length() > 0) {
        clear_key_word();
        spelling_flags &= static_cast<uint16_t>(~WORD_MODES);
        return;
    }
    if (hash_count == 3) return say_again();
    ++hash_count;
    if (!(spelling_flags & HASH_MODE)) {
        spelling_flags |= HASH_MODE;
    } else if (spelling_flags & MONEY_MODE) {
        spelling_flags &= static_cast<uint16_t>(~MONEY_MODE);
        spelling_flags |= LETTER_MODE;
    } else {
        spelling_flags |= MONEY_MODE;
    }
}

// A digit shown on its own as an error mark; it joins a mark the text already ends with.
void error_mark(std::string& text, char digit) {
    if (!text.empty() && text.back() == '>')
        text.insert(text.size() - 1, 1, digit);
    else
        text += std::string("<") + digit + ">";
}

}  // namespace

std::string decode_letter_pairs(const std::string& digits) {
    const size_t k = digits.size();
    std::string text;
    size_t i = 0;
    while (i < k) {
        if (text.size() > LETTER_TEXT_MAX) return "<" + digits + ">";
        const char key_digit = digits[i];
        if (i + 1 == k) {
            error_mark(text, key_digit);
            ++i;
            continue;
        }
        const int key = key_digit - '0', position = digits[i + 1] - '0';
        if (k % 2 == 1 && (position > 3 || (key == 1 && position > 2))) {
            error_mark(text, key_digit);
            ++i;
            continue;
        }
        if (key == 0 || position == 0 || position > 3 || (key == 1 && position == 3))
            text += std::string("<") + key_digit + digits[i + 1] + ">";
        else
            text.push_back(KEY_LETTERS[key][position - 1]);
        i += 2;
    }
    if (text.size() > LETTER_TEXT_MAX) return "<" + digits + ">";
    return text;
}

std::string money_text(const std::string& digits) {
    const size_t k = digits.size();
    if (k == 0) return "$";
    std::string text = "$" + digits.substr(0, k >= 2 ? k - 2 : 0) + ".";
    text.push_back(k >= 2 ? digits[k - 2] : '0');
    text.push_back(digits[k - 1]);
    return text;
}

void start_spelling() {
    spelling_flags = CAPITALIZE_NEXT;
    sentence.reset();
    // A count left from the last call would make this call's first "#" a say-again.
    hash_count = 0;
}

void process_keys(int16_t target) {
    key_target = target;
    while (key_read_index != key_target) {
        key_read_index = static_cast<int16_t>(key_read_index + 1 >= KEY_RING_SIZE ? 0 : key_read_index + 1);
        handle_key(key_ring[key_read_index]);
    }
}

void handle_key(uint16_t code) {
    if (code >= 1 && code <= KEY_CODE_ZERO)
        digit_key(code);
    else if (code == KEY_CODE_STAR)
        star_key();
    else if (code == KEY_CODE_HASH)
        hash_key();
}

void spelling_reset() {
    clear_key_word();
    spelled_line.clear();
    spelled_overflow.clear();
    spelling_flags = CAPITALIZE_NEXT;
    hash_count = 0;
    key_target = 0;
    sentence.reset();
}
