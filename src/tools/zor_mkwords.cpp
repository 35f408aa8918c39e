// zor-mkwords: builds the main word files S01.WRD-S16.WRD from a word source list (one word a
// line, in the order the words are to be offered), and checks built files.
//
//   zor-mkwords WORDS.TXT OUTPUT_DIRECTORY     build the 16 files
//   zor-mkwords --check DIRECTORY              check that they are sorted and well formed
//
// Each word is packed with the word list's own encode_word; the words of one length are sorted
// by their key bytes, keeping the list's order among words with the same key, and packed into
// 512-byte blocks so that the words of one key never straddle two blocks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "wordlist/word_entry.h"
#include "wordlist/word_search.h"

namespace {

struct Packed {
    std::vector<uint8_t> bytes;
};

std::string file_path(const std::string& dir, int n) {
    return dir + "/" + word_file_name('S', n);
}

int build(const char* list_path, const std::string& out_dir) {
    std::ifstream in(list_path);
    if (!in) {
        std::fprintf(stderr, "zor-mkwords: cannot read %s\n", list_path);
        return 1;
    }
    std::vector<std::vector<Packed>> by_length(MAIN_WORD_FILES + 1);
    std::string line;
    int refused = 0, too_long = 0, line_number = 0;
    while (std::getline(in, line)) {
        ++line_number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty()) continue;
        WordEntry entry;
        int n = encode_word(line, entry);
        if (n == 0) {
            if (++refused <= 10)
                std::fprintf(stderr, "zor-mkwords: line %d: \"%s\" cannot be encoded\n",
                             line_number, line.c_str());
            continue;
        }
        if (n > MAIN_WORD_FILES) {
            ++too_long;
            continue;
        }
        by_length[n].push_back({std::vector<uint8_t>(entry.bytes, entry.bytes + entry_size(n))});
    }
    if (refused > 0) {
        std::fprintf(stderr, "zor-mkwords: %d words could not be encoded\n", refused);
        return 1;
    }
    size_t total = 0;
    for (int n = 1; n <= MAIN_WORD_FILES; ++n) {
        auto& words = by_length[n];
        int e = entry_size(n), p = position_bytes(n), k = key_bytes(n);
        // The same entry twice is kept once, where it first appears.
        std::vector<Packed> unique;
        {
            std::vector<size_t> order(words.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                return words[a].bytes < words[b].bytes;
            });
            std::vector<bool> keep(words.size(), true);
            for (size_t i = 1; i < order.size(); ++i)
                if (words[order[i]].bytes == words[order[i - 1]].bytes) keep[order[i]] = false;
            for (size_t i = 0; i < words.size(); ++i)
                if (keep[i]) unique.push_back(words[i]);
        }
        std::stable_sort(unique.begin(), unique.end(), [&](const Packed& a, const Packed& b) {
            return std::memcmp(a.bytes.data() + p, b.bytes.data() + p, size_t(k)) < 0;
        });
        std::vector<uint8_t> file;
        std::vector<uint8_t> block;
        int dropped = 0;
        for (size_t i = 0; i < unique.size();) {
            size_t j = i;
            while (j < unique.size() &&
                   std::memcmp(unique[j].bytes.data() + p, unique[i].bytes.data() + p, size_t(k)) == 0)
                ++j;
            size_t run = j - i;
            size_t fits = WORD_BLOCK_SIZE / size_t(e);
            if (run > fits) dropped += int(run - fits), run = fits;
            if (block.size() + run * size_t(e) > WORD_BLOCK_SIZE) {
                block.resize(WORD_BLOCK_SIZE, WORD_FILLER);
                file.insert(file.end(), block.begin(), block.end());
                block.clear();
            }
            for (size_t r = i; r < i + run; ++r)
                block.insert(block.end(), unique[r].bytes.begin(), unique[r].bytes.end());
            i = j;
        }
        file.insert(file.end(), block.begin(), block.end());
        if (dropped)
            std::fprintf(stderr, "zor-mkwords: %d words of %d letters share a key beyond one block\n",
                         dropped, n);
        std::string path = file_path(out_dir, n);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "zor-mkwords: cannot write %s\n", path.c_str());
            return 1;
        }
        total += unique.size();
    }
    std::printf("zor-mkwords: %zu words in %s (%d longer than 16 letters left out)\n", total,
                out_dir.c_str(), too_long);
    return 0;
}

// Checks one main word file; prints what is wrong and returns false.
bool check_file(const std::string& path, int n) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: missing\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int e = entry_size(n), p = position_bytes(n), k = key_bytes(n);
    std::vector<uint8_t> previous;
    bool previous_block_end = false;
    size_t words = 0;
    for (size_t start = 0; start < bytes.size(); start += WORD_BLOCK_SIZE) {
        int got = int(std::min<size_t>(WORD_BLOCK_SIZE, bytes.size() - start));
        const uint8_t* block = bytes.data() + start;
        int length = data_length(block, got, 0);
        if (length % e != 0) {
            std::fprintf(stderr, "%s: block %zu holds %d bytes, not whole entries\n", path.c_str(),
                         start / WORD_BLOCK_SIZE, length);
            return false;
        }
        for (int at = 0; at < length; at += e) {
            const uint8_t* entry = block + at;
            char text[WORD_MAX_TEXT + 2];
            if (std::memchr(entry, 0, size_t(e)) || decode_entry(entry, n, text) < 0) {
                std::fprintf(stderr, "%s: bad entry at %zu\n", path.c_str(), start + size_t(at));
                return false;
            }
            WordEntry again;
            if (encode_word(text, again) != n || std::memcmp(again.bytes, entry, size_t(e)) != 0) {
                std::fprintf(stderr, "%s: \"%s\" does not encode back to its entry\n", path.c_str(), text);
                return false;
            }
            std::vector<uint8_t> key(entry + p, entry + p + k);
            if (!previous.empty()) {
                if (key < previous) {
                    std::fprintf(stderr, "%s: \"%s\" out of order\n", path.c_str(), text);
                    return false;
                }
                if (at == 0 && previous_block_end && key == previous) {
                    std::fprintf(stderr, "%s: the words of \"%s\"'s key straddle two blocks\n",
                                 path.c_str(), text);
                    return false;
                }
            }
            previous = key;
            previous_block_end = false;
            ++words;
        }
        previous_block_end = true;
    }
    if (words == 0) {
        std::fprintf(stderr, "%s: no words\n", path.c_str());
        return false;
    }
    return true;
}

int check(const std::string& dir) {
    bool ok = true;
    for (int n = 1; n <= MAIN_WORD_FILES; ++n) ok = check_file(file_path(dir, n), n) && ok;
    if (ok) std::printf("zor-mkwords: the 16 word files in %s are sorted and well formed\n", dir.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) return check(argv[2]);
    if (argc == 3) return build(argv[1], argv[2]);
    std::fprintf(stderr, "usage: zor-mkwords WORDS.TXT OUTPUT_DIRECTORY\n"
                         "       zor-mkwords --check DIRECTORY\n");
    return 2;
}
