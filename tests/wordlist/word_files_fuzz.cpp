// Fuzz targets for every reader of a word file, one per kind (WORD_FUZZ_KIND): 0 takes the
// bytes as a user word file (checked, repaired, searched, added to and removed from), 1 as the
// index snapshot (loaded at start-up), 2 as a main word file (searched block by block). The first
// byte gives the user word length table's entry for the file, or the main file's word length.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dosfs.h"
#include "store/disk.h"
#include "state/lists.h"
#include "wordlist/user_index.h"
#include "wordlist/word_entry.h"
#include "wordlist/word_file_builder.h"
#include "wordlist/word_list.h"

namespace {

std::string dir;

void put(const std::string& name, const uint8_t* data, size_t size) {
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void put(const std::string& name, const std::vector<uint8_t>& bytes) { put(name, bytes.data(), bytes.size()); }

void set_up() {
    if (!dir.empty()) return;
    // Memory-backed when the machine has it: every close of a written file is flushed to disk.
    std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/zor-words-fuzz-XXXXXX"
                                                                     : "/tmp/zor-words-fuzz-XXXXXX";
    static std::string base = mkdtemp(pattern.data());
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    });
    dir = base + "/ZOR";
    std::filesystem::create_directories(dir);
    platform::set_drive_directory('C', base);
    set_data_directory('C');
}

const std::vector<std::string> main_words = {"dog", "fog", "hello", "ant", "bee", "cat", "don't",
                                              "a", "I", "be", "McDonald", "USA"};
int changed_main = -1;  // the main word file the last input replaced, -1 for none

void fresh_directory() {
    static bool written = false;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name[0] != 'S') std::filesystem::remove(e.path());
    }
    for (int n = 1; n <= 16; ++n)
        if (!written || n == changed_main) put(word_file_name('S', n), pack_main_word_file(n, main_words));
    written = true;
    changed_main = -1;
    word_list_reset();
    disk_error_code = 0;
    std::memset(user_word_length_table, 0, USER_WORD_LENGTH_TABLE_SIZE);
}

void look(const char* digits) {
    char copy[40], output[80];
    std::snprintf(copy, sizeof copy, "%s", digits);
    int16_t more = 1;
    lookup_keys(copy, &more, output, sizeof output);
}

void exercise() {
    for (const char* d : {"364", "268", "233", "3668", "99999999999999999"}) look(d);
    for (const char* w : {"Doh", "bee"}) {
        edit_word(w, 'A');
        look("364");
        edit_word(w, 'D');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_up();
    fresh_directory();
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    data += 1;
    size -= 1;
    switch (WORD_FUZZ_KIND) {
    case 0:  // a user word file, with the table's view of it
        user_word_length_table[1] = uint8_t(choice % 40);
        put("U01.WRD", data, size);
        {
            UserFileNode* node = nullptr;
            check_user_file(1, &node);
            delete node;
        }
        load_word_list();
        exercise();
        break;
    case 1: {  // the snapshot, next to a valid user word file
        std::vector<uint8_t> u01 = {1, 0, 3, 0, 0x01};
        WordEntry e;
        encode_word("ant", e);
        u01.insert(u01.end(), e.bytes, e.bytes + 4);
        u01.resize(512, WORD_FILLER);
        put("U01.WRD", u01);
        put("F01.WRD", data, size);
        // The table as the snapshot claims it, so that its records are read.
        if (size >= 116) std::memcpy(user_word_length_table, data + 18, USER_WORD_LENGTH_TABLE_SIZE);
        load_word_list();
        exercise();
        save_word_index('1');
        break;
    }
    default: {  // a main word file
        int n = 1 + choice % 16;
        put(word_file_name('S', n), data, size);
        changed_main = n;
        load_word_list();
        std::string digits;
        for (size_t i = 0; i < size && digits.size() < size_t(n); ++i) digits += char('1' + data[i] % 9);
        while (digits.size() < size_t(n)) digits += '2';
        look(digits.c_str());
        for (size_t i = 1; i + n <= size && i < 64; i += 7) {
            std::string d;
            for (int j = 0; j < n; ++j) d += char('1' + data[i + size_t(j)] % 9);
            look(d.c_str());
        }
        exercise();
        break;
    }
    }
    word_list_reset();
    return 0;
}
