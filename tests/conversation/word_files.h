// The word list of the whole-call tests.
#pragma once

#include <string>
#include <vector>

namespace conversation_testing {

// Writes the main word files S01.WRD-S16.WRD of the words into the host directory of drive C's
// ZOR folder and starts the word list on them; false when it does not start.
bool load_test_word_list(const std::string& dir, const std::vector<std::string>& words);

}  // namespace conversation_testing
