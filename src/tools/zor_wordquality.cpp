// zor-wordquality: how well the word list turns key sequences back into the words a person
// meant. For every running word of a text it keys the word's letters as the hearing party would,
// looks the key sequence up exactly as the conversation does (80-character output), and counts
// whether the word is shown at all, shown first, or shown alone, and how many words are shown.
//
//   zor-wordquality [--missed N] WORD_FILE_DIRECTORY TEXT...
//
// Words are letters with apostrophes inside them; a word matches a shown word without regard to
// case (the conversation capitalises the first word of a sentence itself).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dosfs.h"
#include "wordlist/user_index.h"
#include "wordlist/word_entry.h"
#include "wordlist/word_list.h"

namespace {

struct Outcome {
    bool shown = false, first = false, only = false;
    int count = 0;
};

std::string folded(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

Outcome look(const std::string& word) {
    Outcome o;
    std::string digits;
    for (char c : word)
        if (std::isalpha(static_cast<unsigned char>(c)))
            digits += char('0' + letter_key[std::tolower(static_cast<unsigned char>(c)) - 'a']);
    if (digits.empty() || digits.size() > WORD_MAX_LETTERS) return o;
    char output[80];
    int16_t more = 1;
    int r = lookup_keys(digits.data(), &more, output, sizeof output);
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

// The running words of a text: letters, with apostrophes kept inside a word.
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
        } else flush();
    }
    flush();
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    int missed_to_show = 0;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--missed") == 0) {
        missed_to_show = std::atoi(argv[arg + 1]);
        arg += 2;
    }
    if (argc - arg < 2) {
        std::fprintf(stderr, "usage: zor-wordquality [--missed N] WORD_FILE_DIRECTORY TEXT...\n");
        return 2;
    }
    for (int n = 1; n <= 16; ++n)
        if (!std::ifstream(std::string(argv[arg]) + "/" + word_file_name('S', n))) {
            std::fprintf(stderr, "zor-wordquality: %s holds no %s\n", argv[arg],
                         word_file_name('S', n).c_str());
            return 1;
        }
    // The word files are reached as drive P.
    platform::set_drive_directory('P', std::string(argv[arg]));
    set_word_directory("P:\\");
    ++arg;

    long total = 0, shown = 0, first = 0, only = 0, listed = 0, shown_count = 0;
    std::unordered_map<std::string, Outcome> seen;
    std::map<std::string, int> missed, not_first;
    for (; arg < argc; ++arg) {
        std::ifstream in(argv[arg], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "zor-wordquality: cannot read %s\n", argv[arg]);
            return 1;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::string& w : running_words(text)) {
            auto it = seen.find(w);
            if (it == seen.end()) it = seen.emplace(w, look(w)).first;
            const Outcome& o = it->second;
            ++total;
            if (o.count > 0) ++listed, shown_count += o.count;
            if (o.shown) ++shown;
            else ++missed[w];
            if (o.first) ++first;
            else if (o.shown) ++not_first[w];
            if (o.only) ++only;
        }
    }
    if (total == 0) {
        std::fprintf(stderr, "zor-wordquality: no words\n");
        return 1;
    }
    std::printf("running words        %ld\n", total);
    std::printf("shown at all         %.2f%%\n", 100.0 * double(shown) / double(total));
    std::printf("shown first          %.2f%%\n", 100.0 * double(first) / double(total));
    std::printf("shown alone          %.2f%%\n", 100.0 * double(only) / double(total));
    std::printf("words shown, average %.3f (over the %ld lookups that show words)\n",
                listed ? double(shown_count) / double(listed) : 0.0, listed);
    std::printf("words shown, average %.3f (over all running words)\n",
                double(shown_count) / double(total));
    auto top = [&](const char* title, const std::map<std::string, int>& counts) {
        std::vector<std::pair<int, std::string>> v;
        for (auto& [w, c] : counts) v.push_back({c, w});
        std::sort(v.rbegin(), v.rend());
        std::printf("%s:", title);
        for (int i = 0; i < missed_to_show && i < int(v.size()); ++i)
            std::printf(" %s(%d)", v[size_t(i)].second.c_str(), v[size_t(i)].first);
        std::printf("\n");
    };
    if (missed_to_show > 0) {
        top("most often not shown", missed);
        top("most often not first", not_first);
    }
    return 0;
}
