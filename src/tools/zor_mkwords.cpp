// zor-mkwords: builds the main word files S01.WRD-S16.WRD from a word source list (one word a
// line, in the order the words are to be offered), and checks built files.
//
//   zor-mkwords WORDS.TXT OUTPUT_DIRECTORY     build the 16 files
//   zor-mkwords --check DIRECTORY              check that they are sorted and well formed
//
// Each word is packed with the word list's own encode_word; the words of one length are sorted
// by their key bytes, keeping the list's order among words with the same key, and packed into
// 512-byte blocks so that the words of one key never straddle two blocks.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wordlist/word_entry.h"
#include "wordlist/word_file_builder.h"
#include "wordlist/word_search.h"

namespace {

std::string file_path(const std::string& dir, int n) { return dir + "/" + word_file_name('S', n); }

int build(const char* list_path, const std::string& out_dir) {
    std::ifstream in(list_path);
    if (!in) {
        std::fprintf(stderr, "zor-mkwords: cannot read %s\n", list_path);
        return 1;
    }
    std::vector<std::vector<std::string>> by_length(MAIN_WORD_FILES + 1);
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
        if (n > MAIN_WORD_FILES) ++too_long;
        else by_length[n].push_back(line);
    }
    if (refused > 0) {
        std::fprintf(stderr, "zor-mkwords: %d words could not be encoded\n", refused);
        return 1;
    }
    size_t total = 0;
    for (int n = 1; n <= MAIN_WORD_FILES; ++n) {
        int dropped = 0;
        std::vector<uint8_t> file = pack_main_word_file(n, by_length[n], &dropped);
        if (dropped)
            std::fprintf(stderr, "zor-mkwords: %d words of %d letters share a key beyond one block\n",
                         dropped, n);
        std::string path = file_path(out_dir, n);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        bool ok = f && std::fwrite(file.data(), 1, file.size(), f) == file.size();
        if (f && std::fclose(f) != 0) ok = false;
        if (!ok) {
            std::fprintf(stderr, "zor-mkwords: cannot write %s\n", path.c_str());
            return 1;
        }
        size_t words = 0;
        check_main_word_file(file, n, &words);
        total += words;
    }
    std::printf("zor-mkwords: %zu words in %s (%d longer than 16 letters left out)\n", total,
                out_dir.c_str(), too_long);
    return 0;
}

int check(const std::string& dir) {
    bool ok = true;
    for (int n = 1; n <= MAIN_WORD_FILES; ++n) {
        std::string path = file_path(dir, n);
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: missing\n", path.c_str());
            ok = false;
            continue;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string problem = check_main_word_file(bytes, n);
        if (!problem.empty()) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), problem.c_str());
            ok = false;
        }
    }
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
