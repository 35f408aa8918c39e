// Owner of the word order in force and of the language model read at start-up.
#include "wordlist/word_order.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <cstring>

#include "wordlist/word_list.h"

namespace {

// The text before a word that its order reads: room for three whole items of the longest kind
// (a lookup's 80 characters, its "...)" and spaces) and a piece of one before them.
constexpr size_t HISTORY_TEXT_MAX = 4 * 86;

WordOrder order_in_force = WordOrder::list;
std::unique_ptr<WordModel> model_in_force;

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_word(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != '\'') return false;
    return true;
}

}  // namespace

bool TableWordModel::knows(const std::string& word) const { return entries_.count(word) != 0; }

double TableWordModel::score(const std::string& word, const std::vector<std::string>& history) const {
    for (size_t drop = 0; drop <= history.size(); ++drop) {
        std::string key;
        for (size_t i = drop; i < history.size(); ++i) key += history[i] + " ";
        auto it = entries_.find(key + word);
        if (it != entries_.end()) return it->second - double(drop);
    }
    return -99.0;
}

WordOrder start_word_order(std::string* note) {
    const char* setting = std::getenv("ZOR_WORD_ORDER");
    if (setting && std::strcmp(setting, "list") == 0) {
        order_in_force = WordOrder::list;
        return order_in_force;
    }
    const char* path = std::getenv("ZOR_WORD_MODEL");
    if (!path || !*path) path = DEFAULT_WORD_MODEL;
    std::string why;
    if (!model_in_force) model_in_force = open_ngram_model(path, &why);
    if (!model_in_force) {
        order_in_force = WordOrder::list;
        if (note && !why.empty())
            *note = std::string("Zoravox: the language model at ") + path + " is refused (" + why +
                    "); words are offered in the word list's order.";
        else if (note)
            *note = std::string("Zoravox: no language model at ") + path +
                    "; words are offered in the word list's order (install pocketsphinx-en-us).";
        return order_in_force;
    }
    order_in_force = WordOrder::context;
    return order_in_force;
}

void set_word_order(WordOrder order) { order_in_force = order; }
void set_word_model(std::unique_ptr<WordModel> model) { model_in_force = std::move(model); }
WordOrder word_order() { return order_in_force; }
const WordModel* word_model() { return model_in_force.get(); }

std::vector<std::string> sentence_history(const std::string& text) {
    // The items of the text: a word, "(" words ")" (the first is the one read), or anything else
    // up to a space; an item ending in a point ends a sentence.
    // Only the last two words are used, so only the last HISTORY_TEXT_MAX characters are read;
    // the piece of an item they may start with is too far back to be one of those words.
    std::vector<std::string> words;
    size_t at = text.size() > HISTORY_TEXT_MAX ? text.size() - HISTORY_TEXT_MAX : 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        std::string item, read;
        if (text[at] == '(') {
            size_t close = text.find(')', at);
            size_t end = close == std::string::npos ? text.size() : close + 1;
            while (end < text.size() && text[end] != ' ') ++end;
            item = text.substr(at, end - at);
            size_t stop = item.find_first_of(",.)", 1);
            read = item.substr(1, stop == std::string::npos ? std::string::npos : stop - 1);
            at = end;
        } else {
            size_t end = text.find(' ', at);
            if (end == std::string::npos) end = text.size();
            item = text.substr(at, end - at);
            read = item;
            at = end;
        }
        const bool sentence_end = item.back() == '.';
        if (!read.empty() && read.back() == '.' && item.front() != '(') read.pop_back();
        if (sentence_end || !is_word(read)) words.clear();
        else words.push_back(lower(read));
    }
    if (words.size() > 2) words.erase(words.begin(), words.end() - 2);
    return words;
}

void order_candidates(std::vector<KeyCandidate>& words, const std::vector<std::string>& history) {
    const WordModel* model = model_in_force.get();
    if (order_in_force != WordOrder::context || !model || words.size() < 2) return;
    // Only the history after the last word the model does not know is of use.
    std::vector<std::string> known;
    for (const std::string& h : history) {
        if (model->knows(h)) known.push_back(h);
        else known.clear();
    }
    if (known.empty()) return;

    struct Scored {
        size_t place;
        double score;
    };
    std::vector<Scored> movable;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].from_user) continue;
        const std::string w = lower(words[i].text);
        if (model->knows(w)) movable.push_back({i, model->score(w, known)});
    }
    std::vector<Scored> sorted = movable;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
    std::vector<KeyCandidate> before = words;
    for (size_t k = 0; k < movable.size(); ++k) words[movable[k].place] = before[sorted[k].place];
}

namespace {

// What one item of the sentence may be read as: the words the decoding chooses from.
struct Readings {
    std::vector<std::string> words;  // lower case; "" where there is nothing (before a start)
    std::vector<bool> known;
    std::vector<size_t> places;      // their places in the list
    bool first_fixed = false;        // the first keeps its place; the others move
};

Readings fixed_reading(const std::string& word, const WordModel& model) {
    return {{word}, {!word.empty() && model.knows(word)}, {0}};
}

// The readings of a word: the word that keeps the first place when it is the user's or unknown
// to the model (read as the first), then the words the model may move.
Readings word_readings(const std::vector<KeyCandidate>& list, const WordModel& model) {
    Readings r;
    const std::string first = lower(list[0].text);
    if (list[0].from_user || !model.knows(first)) {
        r = fixed_reading(first, model);
        r.first_fixed = true;
    }
    for (size_t i = r.first_fixed ? 1 : 0; i < list.size(); ++i) {
        if (list[i].from_user) continue;
        std::string w = lower(list[i].text);
        if (!model.knows(w)) continue;
        r.words.push_back(std::move(w));
        r.known.push_back(true);
        r.places.push_back(i);
    }
    return r;
}

// The known words before a reading: b after a, each only when known, and a only with b.
std::vector<std::string> known_history(const Readings& ra, size_t a, const Readings& rb, size_t b) {
    if (!rb.known[b]) return {};
    if (!ra.known[a]) return {rb.words[b]};
    return {ra.words[a], rb.words[b]};
}

// The conversation's own words: a word said in it is far likelier to come again than the model
// alone says (names above all), so the model's likelihood of a word is mixed with the share of
// the conversation's last CACHE_WORDS settled words that it makes up, weighted CACHE_WEIGHT.
// Both were chosen on text that none of the measured figures reads (the two novels the word list
// recipe was made with): the gain is flat from 0.05 to 0.3 and from 300 to 5,000 words.
constexpr double CACHE_WEIGHT = 0.1;
constexpr size_t CACHE_WORDS = 1000;

}  // namespace

void SentenceDecoder::remember(const std::string& word) {
    said_.push_back(word);
    ++said_count_[word];
    if (said_.size() > CACHE_WORDS) {
        auto it = said_count_.find(said_.front());
        if (--it->second == 0) said_count_.erase(it);
        said_.pop_front();
    }
}

double SentenceDecoder::said_share(const std::string& word) const {
    if (said_.empty()) return 0.0;
    auto it = said_count_.find(word);
    return it == said_count_.end() ? 0.0 : double(it->second) / double(said_.size());
}

void SentenceDecoder::decode(bool at_end) {
    const WordModel* model = model_in_force.get();
    if (order_in_force != WordOrder::context || !model) {
        for (SentenceWord& w : open_) w.shown = w.found.words;
        return;
    }
    // The items: two of context (padded), then the open words.
    std::vector<Readings> items;
    for (size_t i = context_.size(); i < 2; ++i) items.push_back(fixed_reading("", *model));
    for (const std::string& c : context_) items.push_back(fixed_reading(c, *model));
    for (const SentenceWord& w : open_) items.push_back(word_readings(w.found.words, *model));
    const size_t n = items.size();
    auto count = [&](size_t t) { return items[t].words.size(); };
    // A word's likelihood mixed with its share of the conversation's words (worked out once).
    const double weight = recall_ ? CACHE_WEIGHT : 0.0;
    std::vector<std::vector<double>> share(n);
    for (size_t t = 2; t < n; ++t)
        for (size_t c = 0; c < count(t); ++c) share[t].push_back(weight * said_share(items[t].words[c]));
    auto mixed = [&](size_t t, size_t c, double s) {
        return std::log10((1.0 - weight) * std::pow(10.0, s) + share[t][c]);
    };

    // score[t][(a * count(t-1) + b) * count(t) + c]: the word c of item t after a and b.
    std::vector<std::vector<double>> score(n);
    for (size_t t = 2; t < n; ++t) {
        const Readings &ra = items[t - 2], &rb = items[t - 1], &rc = items[t];
        score[t].resize(count(t - 2) * count(t - 1) * count(t));
        size_t k = 0;
        for (size_t a = 0; a < count(t - 2); ++a)
            for (size_t b = 0; b < count(t - 1); ++b) {
                const std::vector<std::string> h = known_history(ra, a, rb, b);
                for (size_t c = 0; c < count(t); ++c)
                    score[t][k++] = rc.known[c] ? mixed(t, c, model->score(rc.words[c], h)) : 0.0;
            }
    }
    // forward[t][b * count(t) + c]: the best start of the sentence that ends in b, c at t;
    // backward[t][b * count(t) + c]: the best rest of it after them.
    constexpr double NONE = -1e300;
    std::vector<std::vector<double>> forward(n), backward(n);
    forward[1].assign(1, 0.0);
    for (size_t t = 2; t < n; ++t) {
        forward[t].assign(count(t - 1) * count(t), NONE);
        for (size_t a = 0; a < count(t - 2); ++a)
            for (size_t b = 0; b < count(t - 1); ++b) {
                const double before = forward[t - 1][a * count(t - 1) + b];
                for (size_t c = 0; c < count(t); ++c) {
                    double& f = forward[t][b * count(t) + c];
                    f = std::max(f, before + score[t][(a * count(t - 1) + b) * count(t) + c]);
                }
            }
    }
    backward[n - 1].assign(count(n - 2) * count(n - 1), 0.0);
    if (at_end && model->knows("</s>"))
        for (size_t b = 0; b < count(n - 2); ++b)
            for (size_t c = 0; c < count(n - 1); ++c)
                backward[n - 1][b * count(n - 1) + c] =
                    model->score("</s>", known_history(items[n - 2], b, items[n - 1], c));
    for (size_t t = n - 1; t-- > 2;) {
        backward[t].assign(count(t - 1) * count(t), NONE);
        for (size_t a = 0; a < count(t - 1); ++a)
            for (size_t b = 0; b < count(t); ++b) {
                double& best = backward[t][a * count(t) + b];
                for (size_t c = 0; c < count(t + 1); ++c)
                    best = std::max(best, score[t + 1][(a * count(t) + b) * count(t + 1) + c] +
                                              backward[t + 1][b * count(t + 1) + c]);
            }
    }

    // Each word's candidates by the best sentence through them; the decoded word leads.
    for (size_t t = 2; t < n; ++t) {
        SentenceWord& w = open_[t - 2];
        const Readings& r = items[t];
        std::vector<double> through(count(t), NONE);
        for (size_t b = 0; b < count(t - 1); ++b)
            for (size_t c = 0; c < count(t); ++c)
                through[c] = std::max(through[c], forward[t][b * count(t) + c] + backward[t][b * count(t) + c]);
        w.shown = w.found.words;
        const size_t from = r.first_fixed ? 1 : 0;
        std::vector<size_t> by;
        for (size_t c = from; c < count(t); ++c) by.push_back(c);
        std::stable_sort(by.begin(), by.end(), [&](size_t x, size_t y) { return through[x] > through[y]; });
        for (size_t k = 0; k < by.size(); ++k) w.shown[r.places[from + k]] = w.found.words[r.places[by[k]]];
    }
}

void SentenceDecoder::settle_one() {
    const SentenceWord& w = open_.front();
    const std::vector<KeyCandidate>& read = w.shown.empty() ? w.found.words : w.shown;
    context_.push_back(lower(read[0].text));
    if (context_.size() > 2) context_.erase(context_.begin());
    remember(context_.back());
    open_.pop_front();
}

void SentenceDecoder::settle_first(size_t n) {
    for (size_t i = 0; i < n && !open_.empty(); ++i) settle_one();
}

void SentenceDecoder::settle_pending() {
    while (!open_.empty() && open_.front().followed >= 3) settle_one();
    if (then_ == Then::go_on) return;
    while (!open_.empty()) settle_one();
    context_.clear();
    if (then_ == Then::new_sentence) context_.push_back("<s>");
    then_ = Then::go_on;
}

SentenceWord& SentenceDecoder::add_word(const KeyCandidates& found, size_t place) {
    settle_pending();
    for (SentenceWord& w : open_) ++w.followed;
    open_.push_back(SentenceWord{found, {}, 0, place, {}});
    decode(false);
    return open_.back();
}

void SentenceDecoder::add_break() {
    settle_pending();
    then_ = Then::no_context;
    settle_pending();
}

void SentenceDecoder::end_sentence() {
    settle_pending();
    if (!open_.empty()) decode(true);
    then_ = Then::new_sentence;
}

void SentenceDecoder::reset() {
    open_.clear();
    said_.clear();
    said_count_.clear();
    context_ = {"<s>"};
    then_ = Then::go_on;
}

int lookup_keys_in_context(char* digits, int16_t* more_flag, char* output, int output_size,
                           const std::string& text_before) {
    KeyCandidates found;
    if (lookup_candidates(digits, found) == WORD_DISK_ERROR) return WORD_DISK_ERROR;
    fit_candidates(found, output_size);
    if (found.result > 0) order_candidates(found.words, sentence_history(text_before));
    return show_candidates(found, more_flag, output, output_size);
}

void word_order_reset() {
    order_in_force = WordOrder::list;
    model_in_force.reset();
}
