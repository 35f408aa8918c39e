// A data directory C:\ZOR\ on a temporary drive, with main word files and user word files made
// from word lists, and the word list's state reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/rig.h"

namespace word_testing {

// The bytes of a valid user word file of number m holding words of n letters, in file order
// (the newest of one key first), with the file's 0x0A filler up to size.
std::vector<uint8_t> user_file_bytes(int m, int n, const std::vector<std::string>& words,
                                     size_t size = 512);

class WordDrive : public testing_rig::Rig {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes all 16 main word files; lengths without words get empty files.
    void write_main(const std::vector<std::string>& words);
    void write_file(const std::string& name, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> read_file(const std::string& name) const;
    bool exists(const std::string& name) const;
    void remove(const std::string& name);

    // lookup_keys with an 80-byte output, as the conversation asks.
    struct Lookup {
        int result;
        int16_t more;
        std::string text;
    };
    Lookup lookup(const std::string& digits, int output_size = 80);

    std::string dir;  // host directory of C:\ZOR
private:
    std::string base;
};

}  // namespace word_testing
