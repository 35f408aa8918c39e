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

namespace {

constexpr uint16_t WORD_MODES = HASH_MODE | MONEY_MODE | LETTER_MODE;
// A decoded letter-by-letter word longer than this is shown as its keys.
constexpr size_t LETTER_TEXT_MAX = 64;

// The write index given to process_keys: discarding the pending keys moves the read index there.
int16_t key_target = 0;

// The letters of keys 1 to 9 by position 1 to 3 (key 1 carries q and z only).
constexpr const char* KEY_LETTERS[10] = {"", "qz", "abc", "def", "ghi", "jkl", "mno", "prs", "tuv",
                                         "wxy"};

size_t key_word_length(Call& call) { return std::strlen(call.key_word); }
void clear_key_word(Call& call) { std::memset(call.key_word, 0, sizeof call.key_word); }
void append_key(Call& call, char digit) {
    const size_t n = key_word_length(call);
    if (n < KEY_WORD_SIZE - 1) call.key_word[n] = digit;
}

void discard_pending_keys() { key_read_index = key_target; }

// The sentence being keyed: each word's place is its distance from the end of other_view(call).
SentenceDecoder sentence;

// The other party's text on the screen as one string: the line moved up, then the line keyed.
std::string other_view(Call& call) { return call.spelled_overflow.empty() ? call.spelled_line : call.spelled_overflow + " " + call.spelled_line; }

void add_to_line(Call& call, const std::string& text) {
    call.spelled_line += text;
    for (SentenceWord& w : sentence.open_words()) w.place += text.size();
}

bool shown_in(const std::string& view, const SentenceWord& w) {
    return w.place <= view.size() && view.compare(view.size() - w.place, w.text.size(), w.text) == 0;
}

// Words no longer on the screen as they were shown (moved into the transcript) settle there.
void settle_words_gone(Call& call) {
    const std::string view = other_view(call);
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
void show_revised_words(Call& call) {
    std::string view = other_view(call);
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
    const size_t join = call.spelled_overflow.size();
    if (call.spelled_overflow.empty()) {
        call.spelled_line = view;
    } else if (view[join] == ' ') {
        call.spelled_overflow = view.substr(0, join);
        call.spelled_line = view.substr(join + 1);
    } else {
        call.spelled_overflow.clear();
        call.spelled_line = view;
    }
}

void end_sentence(Call& call) {
    settle_words_gone(call);
    sentence.end_sentence();
    show_revised_words(call);
}

// The last character of the line (the space after the last word) becomes a point, or a point
// starts an empty line; the sentence ends.
void point_at_end(Call& call) {
    if (call.spelled_line.empty())
        add_to_line(call, ".");
    else
        call.spelled_line.back() = '.';
    end_sentence(call);
}

void word_too_long(Call& call) {
    sentence.add_break();
    if (call.spelling_flags & LETTER_MODE)
        add_to_line(call, std::string(call.key_word) + "> ");
    else
        add_to_line(call, "(" + std::string(call.key_word) + ") ");
    clear_key_word(call);
    call.spelling_flags &= static_cast<uint16_t>(~WORD_MODES);
    speak_word_too_long();
    discard_pending_keys();
}

void digit_key(Call& call, uint16_t code) {
    call.hash_count = 0;
    const char digit = code == KEY_CODE_ZERO ? '0' : static_cast<char>('0' + code);
    const size_t n = key_word_length(call);
    if ((call.spelling_flags & HASH_MODE) && !(call.spelling_flags & LETTER_MODE)) {
        if (n >= NUMBER_KEYS_MAX) return word_too_long(call);
        return append_key(call, digit);
    }
    if (call.spelling_flags & LETTER_MODE) {
        if (n == 0) append_key(call, '<');
        if (key_word_length(call) > LETTER_KEYS_MAX) return word_too_long(call);
        return append_key(call, digit);
    }
    if (n >= WORD_KEYS_MAX) return word_too_long(call);
    append_key(call, digit);
}

bool is_plain_word(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

void capitalize(Call& call, std::string& text) {
    if ((call.spelling_flags & CAPITALIZE_NEXT) && !text.empty() && text[0] != '(')
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

// The keyed word as shown, and its place in the sentence: the looked-up words in the order of the
// sentence decoded with them; a number, an amount or keys the list does not know break the
// sentence's context.
SentenceWord* take_word(Call& call, std::string& item) {
    settle_words_gone(call);
    KeyCandidates found;
    if (call.spelling_flags & HASH_MODE) {
        if (call.spelling_flags & MONEY_MODE) {
            item = money_text(call.key_word);
        } else if (call.spelling_flags & LETTER_MODE) {
            item = decode_letter_pairs(call.key_word + 1);
            if (is_plain_word(item)) found = {1, "", int(item.size()), {{item, false}}, false};
        } else {
            item = call.key_word;
        }
    } else {
        char digits[KEY_WORD_SIZE];
        std::memcpy(digits, call.key_word, sizeof digits);
        reading_flag = 1;
        // A lookup that fails shows the digits: kept as keyed after a disk error, else in
        // parentheses.
        if (lookup_candidates(digits, found) == WORD_DISK_ERROR) {
            item = call.key_word;
        } else if (fit_candidates(found, KEY_WORD_SIZE) == 0) {
            int16_t more = 0;
            show_candidates(found, &more, digits, KEY_WORD_SIZE);
            item = digits;
        }
    }
    if (found.result <= 0) {
        sentence.add_break();
        capitalize(call, item);
        return nullptr;
    }
    SentenceWord& w = sentence.add_word(found);
    item = word_item(w);
    capitalize(call, item);
    w.text = item;
    return &w;
}

void star_key(Call& call) {
    call.hash_count = 0;
    if (key_word_length(call) > 0) {
        call.spelling_flags |= WORD_DONE | GO_AHEAD_READY;
        std::string item;
        take_word(call, item);
        call.spelling_flags &= static_cast<uint16_t>(~(WORD_MODES | CAPITALIZE_NEXT));
        add_to_line(call, item + " ");
        clear_key_word(call);
        show_revised_words(call);
        return;
    }
    if (call.spelling_flags & HASH_MODE) {
        // Every mode of the "#" ends here, or money and letters would reach the next word.
        call.spelling_flags &= static_cast<uint16_t>(~WORD_MODES);
        point_at_end(call);
    } else if (call.spelling_flags & WORD_DONE) {
        call.spelling_flags &= static_cast<uint16_t>(~WORD_DONE);
        call.spelling_flags |= GO_AHEAD_READY | CAPITALIZE_NEXT;
        point_at_end(call);
        add_to_line(call, "  ");
    } else if (call.spelling_flags & GO_AHEAD_READY) {
        call.spelling_flags &= static_cast<uint16_t>(~GO_AHEAD_READY);
        add_to_line(call, " (GO AHEAD).  ");
    }
}

void say_again(Call& call) {
    call.spelling_flags &= static_cast<uint16_t>(~WORD_MODES);
    if (call.last_message[0] != 0) {
        const std::string text = std::string(call.last_message) + "..  ";
        // Its notice stands until the line has played the message again.
        speak_said_again(text.c_str());
    }
    discard_pending_keys();
    call.hash_count = 0;
}

void hash_key(Call& call) {
    // The number an automatic call's caller keys may end with "#", as answering machines ask.
    if (key_word_length(call) > 0 && auto_answer_call() && (call.spelling_flags & HASH_MODE) &&
        !(call.spelling_flags & (MONEY_MODE | LETTER_MODE)))
        return star_key(call);
    if (key_word_length(call) > 0) {
        clear_key_word(call);
        call.spelling_flags &= static_cast<uint16_t>(~WORD_MODES);
        return;
    }
    if (call.hash_count == 3) return say_again(call);
    ++call.hash_count;
    if (!(call.spelling_flags & HASH_MODE)) {
        call.spelling_flags |= HASH_MODE;
    } else if (call.spelling_flags & MONEY_MODE) {
        call.spelling_flags &= static_cast<uint16_t>(~MONEY_MODE);
        call.spelling_flags |= LETTER_MODE;
    } else {
        call.spelling_flags |= MONEY_MODE;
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

void start_spelling(Call& call) {
    call.spelling_flags = CAPITALIZE_NEXT;
    sentence.reset();
    // A count left from the last call would make this call's first "#" a say-again.
    call.hash_count = 0;
}

void process_keys(Call& call, int16_t target) {
    key_target = target;
    while (key_read_index != key_target) {
        key_read_index = static_cast<int16_t>(key_read_index + 1 >= KEY_RING_SIZE ? 0 : key_read_index + 1);
        handle_key(call, key_ring[key_read_index]);
    }
}

void handle_key(Call& call, uint16_t code) {
    if (code >= 1 && code <= KEY_CODE_ZERO)
        digit_key(call, code);
    else if (code == KEY_CODE_STAR)
        star_key(call);
    else if (code == KEY_CODE_HASH)
        hash_key(call);
}

void spelling_reset() {
    Call& call = conversation_call();
    clear_key_word(call);
    call.spelled_line.clear();
    call.spelled_overflow.clear();
    call.spelling_flags = CAPITALIZE_NEXT;
    call.hash_count = 0;
    key_target = 0;
    sentence.reset();
}
