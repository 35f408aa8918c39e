// zor-wordquality: how well the word list turns key sequences back into the words a person
// meant. For every running word of a text it keys the word's letters as the hearing party would,
// looks the key sequence up exactly as the conversation does (80-character output), and counts
// whether the word is shown at all, shown first, or shown alone, and how many words are shown.
// Each figure is given twice, side by side: with the words in the word files' order, and in
// context order after the words shown first before them in the sentence (as the conversation
// screen has them), with the language model at ZOR_WORD_MODEL or the default one.
//
//   zor-wordquality [--missed N] [--user-words FILE] WORD_FILE_DIRECTORY TEXT...
//
// Words are letters with apostrophes inside them; a word matches a shown word without regard to
// case (the conversation capitalises the first word of a sentence itself). A sentence ends at
// ".", "!", "?" or a blank line. Words with Q or Z are counted again keyed on today's keypads
// (Q on 7, Z on 9). --user-words adds the words of FILE (one a line) as the user's own words,
// to a copy of the word files, before measuring.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dosfs.h"
#include "wordlist/user_index.h"
#include "wordlist/word_entry.h"
#include "wordlist/word_list.h"
#include "wordlist/word_order.h"

namespace {

struct Outcome {
    bool shown = false, first = false, only = false;
    int count = 0;
};

std::string folded(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The keys of a word: Q and Z on key 1 as the word files have them, or on 7 and 9.
std::string keys_of(const std::string& word, bool today) {
    std::string digits;
    for (char c : word) {
        if (!std::isalpha(static_cast<unsigned char>(c))) continue;
        const char l = char(std::tolower(static_cast<unsigned char>(c)));
        if (today && l == 'q') digits += '7';
        else if (today && l == 'z') digits += '9';
        else digits += char('0' + letter_key[l - 'a']);
    }
    return digits;
}

// Keeps the text shown before the next word to its last three items, all the order reads.
void keep_last_items(std::string& before) {
    size_t cut = before.size(), items = 0;
    while (cut > 0 && items < 4) {
        // Items end in a space; a list's inner ", " is not an item's end.
        size_t space = before.rfind(' ', cut - 1);
        if (space == std::string::npos) return;
        if (space == 0 || before[space - 1] != ',') ++items;
        cut = space;
    }
    if (items == 4) before.erase(0, cut + 1);
}

// Looks the word up after the text shown before it; the shown text is added to before.
Outcome look(const std::string& word, bool today, std::string& before) {
    keep_last_items(before);
    Outcome o;
    std::string digits = keys_of(word, today);
    if (digits.empty() || digits.size() > WORD_MAX_LETTERS) {
        before += "(" + digits + ") ";
        return o;
    }
    char output[80];
    int16_t more = 1;
    int r = lookup_keys_in_context(digits.data(), &more, output, sizeof output, before);
    before += std::string(output) + " ";
    if (r <= 0) return o;
    o.count = r;
    std::string text = output;
    if (r >= 2) text = text.substr(1, text.size() - 2);
    std::vector<std::string> shown;
    for (size_t at = 0;;) {
        size_t comma = text.find(", ", at);
        shown.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 2;
    }
    std::string want = folded(word);
    for (size_t i = 0; i < shown.size(); ++i)
        if (folded(shown[i]) == want) {
            o.shown = true;
            o.first = i == 0;
            break;
        }
    o.only = o.shown && r == 1;
    return o;
}

// The outcome of a word shown as these candidates.
Outcome outcome_of(const std::vector<KeyCandidate>& shown, const std::string& word) {
    Outcome o;
    o.count = int(shown.size());
    const std::string want = folded(word);
    for (size_t i = 0; i < shown.size(); ++i)
        if (folded(shown[i].text) == want) {
            o.shown = true;
            o.first = i == 0;
            break;
        }
    o.only = o.shown && shown.size() == 1;
    return o;
}

// The running words of a text: letters, with apostrophes kept inside a word; an empty string
// marks the end of a sentence.
std::vector<std::string> running_words(const std::string& text) {
    std::vector<std::string> words;
    std::string current;
    auto flush = [&] {
        while (!current.empty() && current.back() == '\'') current.pop_back();
        size_t lead = 0;
        while (lead < current.size() && current[lead] == '\'') ++lead;
        current.erase(0, lead);
        if (!current.empty()) words.push_back(current);
        current.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isalpha(c) && c < 128) current += char(c);
        else if (c == '\'' && !current.empty()) current += '\'';
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 static_cast<unsigned char>(text[i + 2]) == 0x99 && !current.empty()) {
            current += '\'';  // a typographic apostrophe
            i += 2;
        } else {
            flush();
            const bool blank_line = c == '\n' && i + 1 < text.size() && text[i + 1] == '\n';
            if ((c == '.' || c == '!' || c == '?' || blank_line) && !words.empty() &&
                !words.back().empty())
                words.push_back("");
        }
    }
    flush();
    return words;
}


// The counts of one way of keying and ordering.
struct Tally {
    long total = 0, shown = 0, first = 0, only = 0, listed = 0, shown_count = 0;
    std::map<std::string, int> missed, not_first;
    void add(const std::string& w, const Outcome& o) {
        ++total;
        if (o.count > 0) ++listed, shown_count += o.count;
        if (o.shown) ++shown;
        else ++missed[w];
        if (o.first) ++first;
        else if (o.shown) ++not_first[w];
        if (o.only) ++only;
    }
    double rate(long n) const { return total ? 100.0 * double(n) / double(total) : 0.0; }
};

// Measures the words of the texts in one order (every word keyed, in its sentence); today keys Q
// and Z on 7 and 9; only_qz counts only the words that have a Q or a Z.
Tally measure(const std::vector<std::vector<std::string>>& texts, bool today, bool only_qz) {
    Tally t;
    for (const auto& words : texts) {
        std::string before;
        for (const std::string& w : words) {
            if (w.empty()) {
                before.clear();  // a new sentence
                continue;
            }
            const bool has_qz = w.find_first_of("qzQZ") != std::string::npos;
            Outcome o = look(w, today, before);
            if (!only_qz || has_qz) t.add(w, o);
        }
    }
    return t;
}

// The sentences decoded as a whole, word by word as they are keyed: each word as it is first
// shown, and as it stands once its order is final.
struct SentenceTallies {
    Tally shown, final;
};

SentenceTallies measure_sentences(const std::vector<std::vector<std::string>>& texts, bool today,
                                  bool only_qz, bool recall) {
    SentenceTallies t;
    struct Pending {
        std::string word;
        Outcome at_first;
        std::vector<KeyCandidate> last;
        bool counted;
    };
    for (const auto& words : texts) {
        SentenceDecoder sentence;
        sentence.recall_conversation(recall);
        std::vector<Pending> pending;
        auto follow = [&] {
            for (SentenceWord& w : sentence.open_words()) pending[w.place].last = w.shown;
        };
        auto flush = [&] {
            for (const Pending& p : pending)
                if (p.counted) {
                    t.shown.add(p.word, p.at_first);
                    t.final.add(p.word, p.last.empty() ? Outcome{} : outcome_of(p.last, p.word));
                }
            pending.clear();
        };
        for (const std::string& w : words) {
            if (w.empty()) {
                sentence.end_sentence();
                follow();
                flush();
                continue;
            }
            const bool counted = !only_qz || w.find_first_of("qzQZ") != std::string::npos;
            std::string digits = keys_of(w, today);
            KeyCandidates found;
            if (!digits.empty() && digits.size() <= WORD_MAX_LETTERS)
                lookup_candidates(digits.data(), found);
            if (fit_candidates(found, 80) == 0) {
                sentence.add_break();
                pending.push_back({w, Outcome{}, {}, counted});
                continue;
            }
            pending.push_back({w, Outcome{}, {}, counted});
            SentenceWord& added = sentence.add_word(found, pending.size() - 1);
            pending.back().at_first = outcome_of(added.shown, w);
            follow();
        }
        sentence.end_sentence();
        follow();
        flush();
    }
    return t;
}

void row(const char* title, const std::vector<double>& values, const char* unit = "%") {
    std::printf("%-22s", title);
    for (double v : values) std::printf(" %12.2f%s", v, unit);
    std::printf("\n");
}

void top(const char* title, const std::map<std::string, int>& counts, int n) {
    std::vector<std::pair<int, std::string>> v;
    for (auto& [w, c] : counts) v.push_back({c, w});
    std::sort(v.rbegin(), v.rend());
    std::printf("%s:", title);
    for (int i = 0; i < n && i < int(v.size()); ++i)
        std::printf(" %s(%d)", v[size_t(i)].second.c_str(), v[size_t(i)].first);
    std::printf("\n");
}

// Copies the word files to a folder of their own and adds the user's words there.
bool add_user_words(const std::string& words_dir, const char* list, std::string& copy) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/zor-wordquality-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    copy = pattern;
    for (int n = 1; n <= 16; ++n)
        fs::copy_file(words_dir + "/" + word_file_name('S', n), copy + "/" + word_file_name('S', n));
    platform::set_drive_directory('P', copy);
    set_word_directory("P:\\");
    load_word_list();
    std::ifstream in(list);
    if (!in) return false;
    std::string w;
    int added = 0;
    while (std::getline(in, w))
        if (!w.empty() && edit_word(w.c_str(), 'A') == EDIT_DONE) ++added;
    std::printf("user words added      %d\n", added);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int missed_to_show = 0;
    const char* user_words = nullptr;
    int arg = 1;
    for (;;) {
        if (arg + 1 < argc && std::strcmp(argv[arg], "--missed") == 0) {
            missed_to_show = std::atoi(argv[arg + 1]);
            arg += 2;
        } else if (arg + 1 < argc && std::strcmp(argv[arg], "--user-words") == 0) {
            user_words = argv[arg + 1];
            arg += 2;
        } else {
            break;
        }
    }
    if (argc - arg < 2) {
        std::fprintf(stderr, "usage: zor-wordquality [--missed N] [--user-words FILE] "
                             "WORD_FILE_DIRECTORY TEXT...\n");
        return 2;
    }
    for (int n = 1; n <= 16; ++n)
        if (!std::ifstream(std::string(argv[arg]) + "/" + word_file_name('S', n))) {
            std::fprintf(stderr, "zor-wordquality: %s holds no %s\n", argv[arg],
                         word_file_name('S', n).c_str());
            return 1;
        }
    // The word files are reached as drive P.
    const std::string words_dir = argv[arg];
    platform::set_drive_directory('P', words_dir);
    set_word_directory("P:\\");
    std::string copy;
    if (user_words && !add_user_words(words_dir, user_words, copy)) {
        std::fprintf(stderr, "zor-wordquality: cannot add the words of %s\n", user_words);
        return 1;
    }
    ++arg;

    std::vector<std::vector<std::string>> texts;
    for (; arg < argc; ++arg) {
        std::ifstream in(argv[arg], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "zor-wordquality: cannot read %s\n", argv[arg]);
            return 1;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        texts.push_back(running_words(text));
    }

    std::string note;
    const bool context = start_word_order(&note) == WordOrder::context;
    if (!context) std::printf("%s\n", note.empty() ? "ZOR_WORD_ORDER=list" : note.c_str());
    // The six orders: the list's, the last two words', and the sentence decoded as a whole, as
    // each word is first shown and once its order is final, with the words said before in the
    // text (each text is one conversation) and, as the baseline, without them.
    constexpr int ORDERS = 6;
    Tally by[ORDERS], qz_on_1[ORDERS], qz_today[ORDERS];
    for (int c = 0; c < 2; ++c) {
        set_word_order(c == 0 ? WordOrder::list : (context ? WordOrder::context : WordOrder::list));
        by[c] = measure(texts, false, false);
        qz_on_1[c] = measure(texts, false, true);
        qz_today[c] = measure(texts, true, true);
    }
    for (int recall = 0; recall < 2; ++recall) {
        SentenceTallies all = measure_sentences(texts, false, false, recall),
                        on_1 = measure_sentences(texts, false, true, recall),
                        today = measure_sentences(texts, true, true, recall);
        const int at = recall ? 2 : 4;
        by[at] = all.shown, by[at + 1] = all.final;
        qz_on_1[at] = on_1.shown, qz_on_1[at + 1] = on_1.final;
        qz_today[at] = today.shown, qz_today[at + 1] = today.final;
    }
    if (!copy.empty()) std::filesystem::remove_all(copy);
    if (by[0].total == 0) {
        std::fprintf(stderr, "zor-wordquality: no words\n");
        return 1;
    }
    auto rates = [](const Tally* t, long Tally::*field) {
        std::vector<double> v;
        for (int c = 0; c < ORDERS; ++c) v.push_back(t[c].rate(t[c].*field));
        return v;
    };
    std::printf("running words        %ld\n", by[0].total);
    std::printf("%-22s %13s %13s %13s %13s %13s %13s\n", "", "list", "context", "sentence:shown",
                "sentence:final", "no cache:shown", "no cache:final");
    row("shown at all", rates(by, &Tally::shown));
    row("shown first", rates(by, &Tally::first));
    row("shown alone", rates(by, &Tally::only));
    std::vector<double> average;
    for (const Tally& t : by) average.push_back(t.listed ? double(t.shown_count) / double(t.listed) : 0.0);
    row("words shown, average", average, " ");
    std::printf("words with Q or Z     %ld\n", qz_on_1[0].total);
    if (qz_on_1[0].total > 0) {
        row("  keyed on 1, shown", rates(qz_on_1, &Tally::shown));
        row("  keyed on 1, first", rates(qz_on_1, &Tally::first));
        row("  on 7 and 9, shown", rates(qz_today, &Tally::shown));
        row("  on 7 and 9, first", rates(qz_today, &Tally::first));
    }
    if (missed_to_show > 0) {
        top("most often not shown", by[1].missed, missed_to_show);
        top("most often not first (list)", by[0].not_first, missed_to_show);
        top("most often not first (context)", by[1].not_first, missed_to_show);
        top("most often not first (sentence, final)", by[3].not_first, missed_to_show);
    }
    return 0;
}
