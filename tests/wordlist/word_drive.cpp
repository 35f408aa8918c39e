// The temporary data directory of the word list tests.
#include "word_drive.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/dosfs.h"
#include "store/disk.h"
#include "store/lists.h"
#include "wordlist/user_index.h"
#include "wordlist/word_disk.h"
#include "wordlist/word_entry.h"
#include "wordlist/word_file_builder.h"
#include "wordlist/word_list.h"
#include "wordlist/word_order.h"

namespace fs = std::filesystem;

namespace word_testing {

std::vector<uint8_t> user_file_bytes(int m, int n, const std::vector<std::string>& words, size_t size) {
    std::vector<uint8_t> bytes = {uint8_t(words.size()), uint8_t(words.size() >> 8), uint8_t(n), 0,
                                  uint8_t(packed_number(m))};
    for (const std::string& w : words) {
        WordEntry e;
        EXPECT_EQ(encode_word(w, e), n) << w;
        bytes.insert(bytes.end(), e.bytes, e.bytes + entry_size(n));
    }
    bytes.push_back(WORD_FILLER);
    bytes.push_back(WORD_FILLER);
    if (bytes.size() < size) bytes.resize(size, WORD_FILLER);
    return bytes;
}

void WordDrive::SetUp() {
    Rig::SetUp();
    char pattern[] = "/tmp/zor-words-XXXXXX";
    base = mkdtemp(pattern);
    dir = base + "/ZOR";
    fs::create_directories(dir);
    platform::drives_reset();
    platform::set_drive_directory('C', base);
    disk_reset();
    set_data_directory('C');
    std::memset(user_word_length_table, 0, USER_WORD_LENGTH_TABLE_SIZE);
    word_list_reset();
    word_order_reset();
    set_word_file_settle_time(100'000'000);
    set_word_directory("C:\\ZOR\\");
}

void WordDrive::TearDown() {
    word_list_reset();
    word_order_reset();
    platform::drives_reset();
    std::error_code ec;
    fs::remove_all(base, ec);
    Rig::TearDown();
}

void WordDrive::write_main(const std::vector<std::string>& words) {
    for (int n = 1; n <= 16; ++n) write_file(word_file_name('S', n), pack_main_word_file(n, words));
}

void WordDrive::write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> WordDrive::read_file(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WordDrive::exists(const std::string& name) const { return fs::exists(dir + "/" + name); }

void WordDrive::remove(const std::string& name) { fs::remove(dir + "/" + name); }

WordDrive::Lookup WordDrive::lookup(const std::string& digits, int output_size) {
    std::vector<char> copy(digits.begin(), digits.end());
    copy.push_back(0);
    std::vector<char> output(size_t(output_size) + 1, 0);
    std::strcpy(output.data(), "untouched");
    int16_t more = 1;
    int r = lookup_keys(copy.data(), &more, output.data(), output_size);
    return {r, more, output.data()};
}

}  // namespace word_testing
