// Packing and checking main word files (see word_file_builder.h).
#include "wordlist/word_file_builder.h"

#include <algorithm>
#include <cstring>

#include "wordlist/word_entry.h"
#include "wordlist/word_search.h"

// Removes duplicates, sorts by key and then fills blocks one key at a time. n must be 1 to 32; the
// result is empty when no word has n letters.
std::vector<uint8_t> pack_main_word_file(int n, const std::vector<std::string>& words,
                                         int* dropped) {
    int e = entry_size(n), p = position_bytes(n), k = key_bytes(n);
    std::vector<std::vector<uint8_t>> entries;
    for (const std::string& w : words) {
        WordEntry entry;
        // A word that cannot be encoded returns 0 and so is passed over like one of another
        // length.
        if (encode_word(w, entry) == n) entries.emplace_back(entry.bytes, entry.bytes + e);
    }
    // The same entry twice is kept once, where it first appears.
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting indexes leaves the entries in list order, and stability puts the earliest of equal
    // entries first. For entries B, A, B the order is 1, 0, 2, and only index 2 is dropped.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return entries[a] < entries[b]; });
    std::vector<bool> keep(entries.size(), true);
    for (size_t i = 1; i < order.size(); ++i)
        if (entries[order[i]] == entries[order[i - 1]]) keep[order[i]] = false;
    std::vector<std::vector<uint8_t>> unique;
    for (size_t i = 0; i < entries.size(); ++i)
        if (keep[i]) unique.push_back(entries[i]);
    auto key_less = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        return std::memcmp(a.data() + p, b.data() + p, size_t(k)) < 0;
    };
    // Compares the key bytes alone, so "dog" and "fog", both 36 40, keep their order from the
    // list. An unstable sort would lose it.
    std::stable_sort(unique.begin(), unique.end(), key_less);

    std::vector<uint8_t> file, block;
    int lost = 0;
    // Whole entries per block: 5-letter words take 5 bytes, so 102 of them fill 510 of the 512.
    size_t fits = WORD_BLOCK_SIZE / size_t(e);
    for (size_t i = 0; i < unique.size();) {
        size_t j = i;
        while (j < unique.size() && !key_less(unique[i], unique[j])) ++j;
        // Of a key with too many words the first in list order are kept. The cap also ensures that
        // a run fits an empty block.
        size_t run = std::min(j - i, fits);
        lost += int(j - i - run);
        if (block.size() + run * size_t(e) > WORD_BLOCK_SIZE) {
            block.resize(WORD_BLOCK_SIZE, WORD_FILLER);
            file.insert(file.end(), block.begin(), block.end());
            block.clear();
        }
        for (size_t r = i; r < i + run; ++r) block.insert(block.end(), unique[r].begin(), unique[r].end());
        i = j;
    }
    // The last block gets no filler, so the file may end with a short block.
    file.insert(file.end(), block.begin(), block.end());
    if (dropped) *dropped = lost;
    return file;
}

std::string check_main_word_file(const std::vector<uint8_t>& bytes, int n, size_t* words) {
    int e = entry_size(n), p = position_bytes(n), k = key_bytes(n);
    std::vector<uint8_t> previous;
    bool block_start = false;
    size_t count = 0;
    if (words) *words = 0;
    for (size_t start = 0; start < bytes.size(); start += WORD_BLOCK_SIZE) {
        int got = int(std::min<size_t>(WORD_BLOCK_SIZE, bytes.size() - start));
        const uint8_t* block = bytes.data() + start;
        // Where the entries end and the filler begins.
        int length = data_length(block, got, 0);
        if (length % e != 0)
            return "block " + std::to_string(start / WORD_BLOCK_SIZE) + " does not hold whole entries";
        // Set for the first entry of each block but the first: a key equal to the previous one is
        // wrong there, yet allowed within a block.
        block_start = start > 0;
        for (int at = 0; at < length; at += e) {
            const uint8_t* entry = block + at;
            char text[WORD_MAX_TEXT + 2];
            if (std::memchr(entry, 0, size_t(e)) || decode_entry(entry, n, text) < 0)
                return "bad entry at " + std::to_string(start + size_t(at));
            WordEntry again;
            // Catches entries that can be read but are not in the form encode_word gives. C4 20
            // reads as "'a", which encodes to 84 20.
            if (encode_word(text, again) != n || std::memcmp(again.bytes, entry, size_t(e)) != 0)
                return std::string("\"") + text + "\" does not encode back to its entry";
            std::vector<uint8_t> key(entry + p, entry + p + k);
            // The previous key is carried over from block to block, so the order is checked
            // through the whole file.
            if (!previous.empty() && key < previous) return std::string("\"") + text + "\" out of order";
            if (block_start && key == previous)
                return std::string("the words of the key of \"") + text + "\" straddle two blocks";
            previous = key;
            block_start = false;
            ++count;
        }
    }
    if (words) *words = count;
    if (count == 0) return "no words";
    return "";
}
