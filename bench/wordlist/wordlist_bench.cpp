// Measures the word list, each figure beside a baseline taken in the same run:
//  - the median time of a lookup of a key sequence against warm word files (the real main word
//    files and ten user word files), against one open, read and close of a 512-byte file through
//    the same file calls;
//  - the start-up of the word list with 96 user word files from a trusted snapshot, and with a
//    rebuild from the files, against one listing of the data directory;
//  - the context order: the time to order one word's candidates after two words (95th
//    percentile) against the lookup alone, the mapping of the language model at start-up against
//    last round's reading of it into memory, and the resident memory the model adds;
//  - the sentence decoded as a whole (sentence_figures).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "store/disk.h"
#include "state/lists.h"
#include "wordlist/user_index.h"
#include "wordlist/word_entry.h"
#include "wordlist/word_list.h"
#include "wordlist/word_order.h"
#include "../bench_support.h"
#include <cctype>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

long rss_kb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double time_us(F&& f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

std::string digits_of(const std::string& w) {
    std::string d;
    for (char c : w)
        if (c != '\'') d += char('0' + letter_key[(c | 32) - 'a']);
    return d;
}

std::vector<uint8_t> user_file(int m, int n, const std::vector<std::string>& words) {
    std::vector<uint8_t> b = {uint8_t(words.size()), 0, uint8_t(n), 0, uint8_t(packed_number(m))};
    for (const std::string& w : words) {
        WordEntry e;
        encode_word(w, e);
        b.insert(b.end(), e.bytes, e.bytes + entry_size(n));
    }
    b.push_back(WORD_FILLER);
    b.push_back(WORD_FILLER);
    b.resize(512, WORD_FILLER);
    return b;
}

void write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

// One 512-byte read of a file through the platform's file calls: the baseline of one access.
double baseline_access_us(const std::string& dos_path) {
    std::vector<double> t;
    uint8_t buffer[512];
    for (int i = 0; i < 2000; ++i)
        t.push_back(time_us([&] {
            int h = -1;
            size_t done = 0;
            platform::open_file(dos_path, platform::OpenMode::read_write, h);
            platform::read_file(h, buffer, sizeof buffer, done);
            platform::close_file(h);
        }));
    return median(t);
}

double baseline_listing_us() {
    std::vector<double> t;
    for (int i = 0; i < 200; ++i)
        t.push_back(time_us([&] {
            platform::FindData found;
            int rc = platform::find_first("C:\\ZOR\\U*.WRD", 0, found);
            while (rc == 0) rc = platform::find_next(found);
        }));
    return median(t);
}

// The running words of the telephone texts, lower case.
std::vector<std::string> talk_words() {
    std::vector<std::string> out;
    for (const char* path : {ZOR_TALK_TEXT, ZOR_HELD_OUT_TEXT}) {
        std::ifstream in(path);
        std::string w;
        for (char c; in.get(c);) {
            if (std::isalpha(static_cast<unsigned char>(c)) || (c == '\'' && !w.empty())) {
                w += char(std::tolower(static_cast<unsigned char>(c)));
            } else if (!w.empty()) {
                while (!w.empty() && w.back() == '\'') w.pop_back();
                if (!w.empty()) out.push_back(w);
                w.clear();
            }
        }
    }
    return out;
}

KeyCandidates candidates_of(const std::string& word) {
    std::string k = digits_of(word);
    KeyCandidates found;
    lookup_candidates(k.data(), found);
    fit_candidates(found, 80);
    return found;
}

// The sentence decoded as a whole: one revision step (the sentence so far decoded again when
// its last word arrives, with a thousand words of the conversation remembered) for sentences of
// 5, 20 and 60 words of the telephone texts, against
// the last round's step, ordering that word after the two before it; and the order after the
// text before a word with 2,000 and 20,000 words of it, against 20.
void sentence_figures(const std::vector<std::string>& list_words) {
    const std::vector<std::string> talk = talk_words();
    std::vector<KeyCandidates> keyed;
    for (const std::string& w : talk) keyed.push_back(candidates_of(w));
    // Each sentence comes after the whole of the telephone texts, so that the conversation's
    // remembered words are as many as they may be (a thousand).
    SentenceDecoder heard;
    for (const KeyCandidates& k : keyed) {
        if (k.result > 0) heard.add_word(k);
        else heard.add_break();
    }
    heard.end_sentence();
    for (size_t length : {size_t(5), size_t(20), size_t(60)}) {
        std::vector<double> step, left;
        const int rounds = bench::rounds(3, 1);
        for (int round = 0; round < rounds; ++round)
            for (size_t start = 0; start + length <= talk.size(); start += length / 2 + 1) {
                bool words_only = true;
                for (size_t i = start; i < start + length; ++i) words_only = words_only && keyed[i].result > 0;
                if (!words_only) continue;
                SentenceDecoder d = heard;
                for (size_t i = start; i + 1 < start + length; ++i) d.add_word(keyed[i]);
                const KeyCandidates& last = keyed[start + length - 1];
                step.push_back(time_us([&] { d.add_word(last); }));
                std::vector<KeyCandidate> one = last.words;
                const std::vector<std::string> history = {talk[start + length - 3], talk[start + length - 2]};
                left.push_back(time_us([&] { order_candidates(one, history); }));
            }
        std::printf("one revision step, a sentence of %zu words: 95th percentile %.1f us, median %.1f us "
                    "over %zu (goal under 1000 us); the last round's step %.1f us; ratio %.1f\n",
                    length, percentile(step, 0.95), median(step), step.size(), percentile(left, 0.95),
                    percentile(step, 0.95) / percentile(left, 0.95));
    }
    std::string text;
    std::vector<std::pair<size_t, double>> by_length;
    for (size_t n = 0, i = 0; n < 20000; ++n, i = (i + 1) % list_words.size()) {
        text += list_words[i] + " ";
        if (n + 1 == 20 || n + 1 == 2000 || n + 1 == 20000) {
            std::vector<double> t;
            for (int r = 0; r < bench::rounds(200, 5); ++r)
                t.push_back(time_us([&] {
                    char keys[] = "843", output[80];
                    int16_t more = 1;
                    lookup_keys_in_context(keys, &more, output, sizeof output, text);
                }));
            by_length.push_back({n + 1, median(t)});
        }
    }
    std::printf("the order after a long text before the word: median %.1f us at 2,000 words, %.1f us at "
                "20,000 (goal: flat); at 20 words %.1f us; ratios %.2f and %.2f\n",
                by_length[1].second, by_length[2].second, by_length[0].second,
                by_length[1].second / by_length[0].second, by_length[2].second / by_length[0].second);
}

}  // namespace

int main() {
    char pattern[] = "/tmp/zor-bench-words-XXXXXX";
    std::string base = mkdtemp(pattern);
    std::string dir = base + "/ZOR";
    fs::create_directories(dir);
    for (int n = 1; n <= 16; ++n) {
        std::string name = word_file_name('S', n);
        fs::copy_file(std::string(ZOR_WORD_FILES_DIR) + "/" + name, dir + "/" + name);
    }
    platform::set_drive_directory('C', base);
    set_data_directory('C');

    std::vector<std::string> words;
    {
        std::ifstream in(ZOR_WORD_LIST);
        for (std::string w; std::getline(in, w) && words.size() < 20000;)
            if (!w.empty()) words.push_back(w);
    }

    // Ten user word files of the common lengths, each holding a few words.
    std::memset(user_word_length_table, 0, USER_WORD_LENGTH_TABLE_SIZE);
    word_list_reset();
    load_word_list();
    const char* own[] = {"Zoravox", "Qwerty", "Ximena", "Brunhilde", "Kowalczyk", "Yusuf",
                         "Oghenekaro", "Thandiwe", "Dzidzo", "Ngozi"};
    for (const char* w : own) edit_word(w, 'A');
    save_word_index('0');

    // Warm: every key sequence looked up once, then timed.
    std::vector<std::string> keys;
    for (size_t i = 0; i < words.size(); i += 10) keys.push_back(digits_of(words[i]));
    char output[80];
    auto one = [&](const std::string& k) {
        char copy[40];
        std::snprintf(copy, sizeof copy, "%s", k.c_str());
        int16_t more = 1;
        lookup_keys(copy, &more, output, sizeof output);
    };
    for (const auto& k : keys) one(k);
    std::vector<double> lookups;
    for (int round = 0; round < 3; ++round)
        for (const auto& k : keys) lookups.push_back(time_us([&] { one(k); }));
    double lookup_us = median(lookups);
    double access_us = baseline_access_us("C:\\ZOR\\U01.WRD");
    std::printf("lookup of a key sequence, warm files: median %.2f us over %zu lookups "
                "(goal under 20 us); one 512-byte file access %.2f us; ratio %.2f\n",
                lookup_us, lookups.size(), access_us, lookup_us / access_us);

    // The context order: each key sequence after the two words before it in the list's sample.
    {
        const long rss_before = rss_kb();
        std::vector<double> model_reads;
        WordOrder order = WordOrder::list;
        for (int i = 0; i < 5; ++i) {
            word_order_reset();
            model_reads.push_back(time_us([&] { order = start_word_order(); }));
        }
        const long rss_with = rss_kb();
        if (order != WordOrder::context) {
            std::printf("context order: no language model (%s), not measured\n", DEFAULT_WORD_MODEL);
        } else {
            std::vector<double> ordering, alone;
            for (int round = 0; round < 3; ++round)
                for (size_t i = 2; i < words.size(); i += 10) {
                    std::string k = digits_of(words[i]);
                    KeyCandidates found;
                    lookup_candidates(k.data(), found);
                    fit_candidates(found, 80);
                    const std::vector<std::string> history = {words[i - 2], words[i - 1]};
                    ordering.push_back(time_us([&] { order_candidates(found.words, history); }));
                    alone.push_back(time_us([&] { one(digits_of(words[i])); }));
                }
            const double p95 = percentile(ordering, 0.95), lookup_p95 = percentile(alone, 0.95);
            std::printf("ordering one word's candidates by context: 95th percentile %.2f us, median %.2f us "
                        "over %zu words (goal under 100 us); the lookup alone %.2f us; ratio %.2f\n",
                        p95, median(ordering), ordering.size(), lookup_p95, p95 / lookup_p95);
            sentence_figures(words);
            std::vector<double> list_startups;
            for (int i = 0; i < 20; ++i) {
                word_list_reset();
                list_startups.push_back(time_us([&] { load_word_list(); }));
            }
            // Last round's start-up, the model read into the program's memory, and the fifth
            // mapping while four others are open, as five programs on the machine have it.
            std::vector<double> library_reads, fifth;
            for (int i = 0; i < bench::rounds(5, 1); ++i)
                library_reads.push_back(time_us([&] { open_library_model(DEFAULT_WORD_MODEL); }));
            for (int i = 0; i < bench::rounds(10, 2); ++i) {
                std::vector<std::unique_ptr<WordModel>> open;
                for (int k = 0; k < 4; ++k) open.push_back(open_mapped_model(DEFAULT_WORD_MODEL));
                fifth.push_back(time_us([&] { open.push_back(open_mapped_model(DEFAULT_WORD_MODEL)); }));
            }
            std::printf("start-up with the language model: mapping it %.2f ms median, the fifth while four are "
                        "open %.2f ms (goal: not above last round's 14-17 ms, flat); read into the program's "
                        "memory as last round %.1f ms; ratio %.3f; the word list's own start-up %.2f ms; "
                        "resident memory %ld kB more (%ld kB in all)\n",
                        median(model_reads) / 1000, median(fifth) / 1000, median(library_reads) / 1000,
                        median(model_reads) / median(library_reads), median(list_startups) / 1000,
                        rss_with - rss_before, rss_with);
        }
        word_order_reset();
    }

    // 96 user word files.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] != 'S') fs::remove(e.path());
    word_list_reset();
    std::memset(user_word_length_table, 0, USER_WORD_LENGTH_TABLE_SIZE);
    const std::string letters = "adgjmptw";
    for (int m = 1; m <= USER_FILE_NUMBERS; ++m) {
        int n = 3 + m % 14;
        std::vector<std::string> file_words;
        for (int i = 0; i < 20; ++i) {
            std::string w(size_t(n), 'e');
            w[0] = letters[size_t(m / 8 % 8)];
            w[1] = letters[size_t(m % 8)];
            w[2] = letters[size_t(i % 8)];
            if (n > 3) w[3] = letters[size_t(i / 8)];
            file_words.push_back(w);
        }
        write(dir + "/" + word_file_name('U', m), user_file(m, n, file_words));
    }
    load_word_list();  // rebuilds and saves the snapshot
    uint8_t table[USER_WORD_LENGTH_TABLE_SIZE];
    std::memcpy(table, user_word_length_table, sizeof table);
    std::vector<double> trusted, rebuilt;
    for (int i = 0; i < 50; ++i) {
        word_list_reset();
        std::memcpy(user_word_length_table, table, sizeof table);
        trusted.push_back(time_us([&] { load_word_list(); }));
    }
    for (int i = 0; i < 20; ++i) {
        word_list_reset();
        std::memcpy(user_word_length_table, table, sizeof table);
        user_word_length_table[97] = 1;  // disagrees with the snapshot: rebuild
        rebuilt.push_back(time_us([&] { load_word_list(); }));
    }
    double listing_us = baseline_listing_us();
    std::printf("start-up with 96 user word files, trusted snapshot: median %.2f ms (goal under 5 ms); "
                "rebuild: median %.2f ms (goal under 50 ms); one listing of the directory %.3f ms; "
                "ratios %.1f and %.1f\n",
                median(trusted) / 1000, median(rebuilt) / 1000, listing_us / 1000,
                median(trusted) / listing_us, median(rebuilt) / listing_us);

    word_list_reset();
    platform::drives_reset();
    fs::remove_all(base);
    return 0;
}
