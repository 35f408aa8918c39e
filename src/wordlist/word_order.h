// The order in which the words of one key sequence are offered. The word list finds the words
// (the user's words first, then the main list's, each in its files' order); in context order a
// language model of English then puts the main list's words in the order of how likely each is
// after the other party's last two words of the sentence. The words offered stay the same; only
// their order changes:
//   - with no words before it in the sentence (its first word, or the first after a number or
//     an unknown key sequence) a word's candidates keep the list's order;
//   - a word the model does not know keeps its place, and so does every word the user added:
//     those come first in the list, so they never sink below a word the model merely knows;
//   - the model's words are sorted among the other places by likelihood, ties by list order.
// ZOR_WORD_ORDER=list keeps the list's order throughout; the default is context. The model is
// the trigram model of English at ZOR_WORD_MODEL, by default the one Debian's
// pocketsphinx-en-us installs; it is read once, at start-up.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The words of one key sequence, in the list's order.
struct KeyCandidate {
    std::string text;
    bool from_user = false;
};
struct KeyCandidates {
    int result = 0;         // a count of words, or a LOOKUP_ failure (word_list.h)
    std::string digits;     // the keys as looked up
    int letters = 0;
    std::vector<KeyCandidate> words;
    bool more = false;      // more words match than are here
};

// Finds the words of a string of key digits (the keys as given, then the readings with 7s and 9s
// keyed for Q and Z); returns found.result.
int lookup_candidates(char* digits, KeyCandidates& found);
// Keeps the words that the output of output_size bytes has room for, marking found.more when
// any is left out; returns the count kept.
int fit_candidates(KeyCandidates& found, int output_size);
// Writes the words as lookup_keys does; returns the count written or the failure.
int show_candidates(const KeyCandidates& found, int16_t* more_flag, char* output, int output_size);

// A language model: how likely a word is after the words before it.
class WordModel {
public:
    virtual ~WordModel() = default;
    // Whether the model has the word (lower case).
    virtual bool knows(const std::string& word) const = 0;
    // The log10 likelihood of a known word after a history of known words, oldest first (0 to
    // 2 words).
    virtual double score(const std::string& word, const std::vector<std::string>& history) const = 0;
};

// The headless twin: a table of log10 likelihoods by "word", "h1 word" and "h2 h1 word". A word
// is known when it has its own entry; a history that has no entry drops its oldest word at a
// cost of 1 (as a model backs off).
class TableWordModel : public WordModel {
public:
    explicit TableWordModel(std::map<std::string, double> entries) : entries_(std::move(entries)) {}
    bool knows(const std::string& word) const override;
    double score(const std::string& word, const std::vector<std::string>& history) const override;

private:
    std::map<std::string, double> entries_;
};

// Opens a trigram model file; nullptr when it cannot be read (or the program was built without
// the library that reads it), with the reason in `why` when the file is there but is not a
// model that can be read: not a regular file, of no sane size, or a header whose order (1 to 5)
// or counts are not sane. Those are refused before any reader sees the file. A binary trie
// file is then mapped and shared (open_mapped_model); another kind is read into the program's
// memory through sphinxbase.
std::unique_ptr<WordModel> open_ngram_model(const std::string& path, std::string* why = nullptr);
// The check on an open model file alone.
bool check_ngram_model(int fd, std::string* why);
// A binary trie model file mapped read-only and looked up in place, shared by every program
// that maps it; nullptr when the file is not one (word_model_mapped.cpp).
std::unique_ptr<WordModel> open_mapped_model(const std::string& path);
// The model read into the program's own memory through sphinxbase, whatever its kind (checked
// as open_ngram_model checks it).
std::unique_ptr<WordModel> open_library_model(const std::string& path, std::string* why = nullptr);
// The mapped reading, over bytes in memory that outlive the model (tests, fuzzing).
std::unique_ptr<WordModel> read_trie_model(const uint8_t* data, size_t size);
// The model file used when ZOR_WORD_MODEL is not set.
extern const char* const DEFAULT_WORD_MODEL;

enum class WordOrder { list, context };

// Start-up: takes the order from ZOR_WORD_ORDER and, for context order, reads the model once.
// When the model cannot be read the list's order is used and note (when given) receives the one
// line that says so; returns the order in force.
WordOrder start_word_order(std::string* note = nullptr);

// Tests and tools: the order and the model in force.
void set_word_order(WordOrder order);
void set_word_model(std::unique_ptr<WordModel> model);
WordOrder word_order();
const WordModel* word_model();

// The other party's last two words of the current sentence in the text received so far, oldest
// first, lower case; none after a sentence end or after an item that is not a word.
std::vector<std::string> sentence_history(const std::string& text_before);

// Orders the words by likelihood after history, as described above.
void order_candidates(std::vector<KeyCandidate>& words, const std::vector<std::string>& history);

// The words of the sentence being keyed, decoded as a whole. Each time a word arrives, the best
// sequence of candidates under the model is found again (a Viterbi search over each word's
// candidates, trigram context, the sentence's start and, once it ends, its end), and the words
// of the sentence still open take the order of that decoding: each word's candidates sorted by
// the best sentence that goes through them, so the decoded word leads. The rules of
// order_candidates stay: the same words, the user's words and the words the model does not know
// in their places. A word settles (its order is final) once three words have followed it, when
// its sentence ends or breaks (a number, keys the list does not know), or when the caller says
// so; settled words are the fixed context of the ones after them. The words settled before in
// the conversation (its last thousand) make the model's likelihood of a word that was said again
// greater (a cache of the conversation's own words, mixed in at one tenth).
struct SentenceWord {
    KeyCandidates found;             // its words in the list's order
    std::vector<KeyCandidate> shown; // the order in force
    int followed = 0;                // words of the sentence after it
    // The caller's: where and how the word is shown.
    size_t place = 0;
    std::string text;
};

class SentenceDecoder {
public:
    // A word arrives (found as looked up and fitted, at least one word): the sentence so far is
    // decoded again, and open_words() holds every word that may have changed, this one last.
    SentenceWord& add_word(const KeyCandidates& found, size_t place = 0);
    // An item that is not a word: the words before it settle and the next starts without context.
    void add_break();
    // The sentence ends: the last decoding, with the sentence's end. Its words stay in
    // open_words() for the caller to show; they settle at the next call, and the next word starts
    // a sentence.
    void end_sentence();
    // The first n open words settle as they are shown (they have left the screen).
    void settle_first(size_t n);
    // The words that may still change, oldest first.
    std::deque<SentenceWord>& open_words() { return open_; }
    // A new conversation: no words, the next starts a sentence, none said before.
    void reset();
    // Whether the words said before in the conversation count (they do unless a measure turns
    // them off for its baseline).
    void recall_conversation(bool on) { recall_ = on; }

private:
    void settle_pending();
    void settle_one();
    void decode(bool at_end);
    void remember(const std::string& word);
    double said_share(const std::string& word) const;
    std::deque<SentenceWord> open_;
    std::deque<std::string> said_;  // the conversation's last words, oldest first
    std::unordered_map<std::string, int> said_count_;
    bool recall_ = true;
    std::vector<std::string> context_ = {"<s>"};  // settled words before the open ones (0-2)
    enum class Then { go_on, new_sentence, no_context } then_ = Then::go_on;
};

// lookup_keys, with the words shown in the order in force after the text received before them.
int lookup_keys_in_context(char* digits, int16_t* more_flag, char* output, int output_size,
                           const std::string& text_before);

// Back to list order without a model (tests).
void word_order_reset();
