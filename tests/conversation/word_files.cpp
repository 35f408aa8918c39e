// The word list of the whole-call tests (apart from the call rig, whose telephony headers and the
// word list's both name their longest word).
#include <fstream>

#include "word_files.h"
#include "wordlist/user_index.h"
#include "wordlist/word_disk.h"
#include "wordlist/word_entry.h"
#include "wordlist/word_file_builder.h"
#include "wordlist/word_list.h"

namespace conversation_testing {

bool load_test_word_list(const std::string& dir, const std::vector<std::string>& words) {
    for (int n = 1; n <= 16; ++n) {
        const auto bytes = pack_main_word_file(n, words);
        std::ofstream out(dir + "/" + word_file_name('S', n), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    word_list_reset();
    set_word_file_settle_time(100'000'000);
    set_word_directory("C:\\ZOR\\");
    return load_word_list() == WORDS_NO_USER_FILES;
}

}  // namespace conversation_testing
