// Making and checking main word files: the words of one length, in the order they are to be
// offered, packed as Snn.WRD (see word_search.h for the layout). Used by zor-mkwords and by the
// tests that need word files of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Packs the words of n letters among words (others are passed over; the same entry twice is
// kept where it first appears): sorted by key bytes, the list's order kept among words of one
// key, a key's words never straddling two blocks. *dropped counts words of a key that would
// not fit into one block.
std::vector<uint8_t> pack_main_word_file(int n, const std::vector<std::string>& words,
                                         int* dropped = nullptr);

// Checks the bytes of a main word file of n letters: empty when it is sorted and well formed,
// else what is wrong. *words receives the number of entries.
std::string check_main_word_file(const std::vector<uint8_t>& bytes, int n, size_t* words = nullptr);
