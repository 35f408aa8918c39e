// The neural voice's folder, checked before the speech runtime reads it, and the pure parts of
// its speech: clauses, the network's tail of durations, the words' starts.
#include "sonakern/speech/voice_model.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace sonakern {

namespace {

// Checks a neural voice's folder and does the arithmetic around its speech. The stamp is parsed
// first, since it names the model and token files checked after it, and the first failure ends the
// check with its reason. For speaking, an utterance is cut into clauses whose words carry the
// marks; the network's output is split into audio and a tail of ids and frame counts; and each
// word's ids are matched against that tail to place the word in the audio. No state is kept
// between calls.
constexpr float TAIL_MARKER = 1e9f;
constexpr size_t MAX_TAIL_IDS = 100'000;

bool clause_end(char c) {
    return c == ',' || c == ';' || c == ':' || c == '.' || c == '!' || c == '?';
}

// The clause punctuation a word ends with (closing quotes and brackets skipped), or 0.
char ends_clause(const std::string& w) {
    size_t i = w.size();
    while (i > 0 && (w[i - 1] == '"' || w[i - 1] == '\'' || w[i - 1] == ')' || w[i - 1] == ']')) --i;
    return i > 0 && clause_end(w[i - 1]) ? w[i - 1] : 0;
}

// Words a phrase often begins with (English): a cut before them sounds like a breath.
bool begins_phrase(const std::string& word) {
    static const char* const words[] = {"a", "an", "and", "as", "at", "because", "but", "by", "for", "from",
                                        "if", "in", "into", "is", "of", "on", "or", "so", "that", "the",
                                        "then", "to", "was", "when", "where", "which", "while", "who", "with"};
    // Only letters are compared, in lower case, so a word with a quote in front such as "And still
    // matches.
    std::string w;
    for (char c : word)
        if (std::isalpha(static_cast<unsigned char>(c))) w += char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* f : words)
        if (w == f) return true;
    return false;
}

}  // namespace

bool plain_voice_name(const std::string& s) {
    // With no dot or slash allowed, a name that passes is a single path component.
    if (s.empty() || s.size() > 64 || s[0] == '-') return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    return true;
}

// Lines may come in any order and unknown keys are ignored, so what is missing is judged only at
// the end. On failure `m` may already hold some of the values.
bool parse_voice_stamp(const std::string& text, VoiceModel& m, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::istringstream in(text);
    std::string line, format;
    bool have_model = false, have_tokens = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, rest;
        if (!(words >> key) || key[0] == '#') continue;
        std::getline(words >> std::ws, rest);
        std::istringstream value(rest);
        if (key == "format") {
            value >> format;
        } else if (key == "name") {
            // Only the part after the last slash is kept: a/b/voice becomes voice, which is then
            // checked.
            m.name = rest.substr(rest.rfind('/') == std::string::npos ? 0 : rest.rfind('/') + 1);
            if (!plain_voice_name(m.name)) return fail("its name line is damaged");
        } else if (key == "espeak") {
            value >> m.espeak;
            for (char c : m.espeak)
                if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '-'))
                    return fail("its espeak line is damaged");
        } else if (key == "rate") {
            if (!(value >> m.rate) || m.rate < 8000 || m.rate > 96000) return fail("its rate line is damaged");
        } else if (key == "frame") {
            if (!(value >> m.frame) || m.frame < 1 || m.frame > 4096) return fail("its frame line is damaged");
        } else if (key == "scales") {
            // The length range is written as a negated test because a NaN fails both comparisons
            // and is so refused; the noise values need isfinite() for that.
            if (!(value >> m.noise_scale >> m.length_scale >> m.noise_w) || !std::isfinite(m.noise_scale) ||
                !std::isfinite(m.noise_w) || !(m.length_scale > 0.1f && m.length_scale < 10.0f) ||
                m.noise_scale < 0 || m.noise_w < 0)
                return fail("its scales line is damaged");
        } else if (key == "model" || key == "tokens") {
            CaptionModel::File& f = key == "model" ? m.model : m.tokens;
            if (!parse_model_file(rest, f)) return fail("its " + key + " line is damaged");
            (key == "model" ? have_model : have_tokens) = true;
        }
    }
    if (format != "piper") return fail("it is not a voice this driver knows");
    if (!have_model || !have_tokens || m.espeak.empty() || !m.rate || !m.frame || m.name.empty())
        return fail("it does not name all its parts");
    return true;
}

bool check_voice_model(const std::string& folder, VoiceModel& m, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "the voice in " + folder + " " + why;
        return false;
    };
    std::string stamp, why;
    if (!read_model_stamp(folder, stamp, &why)) return fail(why);
    if (!parse_voice_stamp(stamp, m, &why)) return fail(why);
    m.folder = folder;
    if (!check_model_file(folder, m.model, false, &why)) return fail(why);
    if (!check_model_file(folder, m.tokens, true, &why)) return fail(why);
    return true;
}

// Only builds the path; nothing is created or looked for. An XDG path that is not absolute is
// ignored.
std::string voice_folder(const std::string& name) {
    std::string cache;
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') cache = x;
    else if (const char* home = std::getenv("HOME"); home && *home) cache = std::string(home) + "/.cache";
    else cache = "/tmp";
    return cache + "/zoravox/voices/" + name;
}

std::vector<Clause> split_clauses(const Utterance& u) {
    std::vector<Clause> out;
    Clause c;
    auto close = [&](char end) {
        c.end = end;
        // Closing with no words adds nothing, so the final close(0) is harmless after a text that
        // ended in punctuation.
        if (!c.words.empty()) out.push_back(std::move(c));
        c = Clause{};
    };
    for (const Piece& p : u.pieces) {
        std::istringstream words(p.text);
        std::string w;
        bool first = true;
        bool any = false;
        while (words >> w) {
            any = true;
            ClauseWord cw;
            cw.text = w;
            // The mark goes on the piece's first word only. Clauses do not end with a piece, so
            // one clause can hold several marks.
            if (first && p.marked) {
                cw.marked = true;
                cw.mark = p.mark;
            }
            first = false;
            c.words.push_back(std::move(cw));
            // Punctuation is kept as the clause's end; a clause cut for its length gets 0 instead.
            if (const char e = ends_clause(w)) close(e);
            else if (c.words.size() >= MAX_CLAUSE_WORDS) close(0);
        }
        // A mark before no words at all still falls where the next word starts.
        if (!any && p.marked) {
            ClauseWord cw;
            cw.marked = true;
            cw.mark = p.mark;
            c.words.push_back(std::move(cw));
        }
    }
    close(0);
    // The first clause is what the far end waits for: a long one is cut where a phrase begins.
    if (!out.empty() && out[0].words.size() > FIRST_CLAUSE_WORDS) {
        size_t cut = FIRST_CLAUSE_WORDS - 1;
        // The last phrase beginning within the limit wins, and starting at 2 leaves at least two
        // words in front. Were the limit 6, "please call me at home in March" would be cut before
        // "in". With none found, the cut is one word short of the limit.
        for (size_t k = 2; k < FIRST_CLAUSE_WORDS; ++k)
            if (begins_phrase(out[0].words[k].text)) cut = k;
        Clause rest;
        rest.words.assign(out[0].words.begin() + long(cut), out[0].words.end());
        // The punctuation belongs to the second part now; the first ends without any.
        rest.end = out[0].end;
        out[0].words.resize(cut);
        out[0].end = 0;
        out.insert(out.begin() + 1, std::move(rest));
    }
    return out;
}

// The samples are followed by k ids, k frame counts, k itself and a marker. With n = 1010 and k =
// 4, audio is 1000 samples, ids are at 1000 to 1003, frames at 1004 to 1007, the count at 1008 and
// the marker at 1009. On false, `out` may be partly filled.
bool decode_tail(const float* s, size_t n, SynthTail& out) {
    out = SynthTail{};
    if (n < 2 || s[n - 1] != TAIL_MARKER) return false;
    const float count = s[n - 2];
    // The range test comes before the cast to an integer, and in its negated form also refuses a
    // NaN.
    if (!(count >= 1 && count <= float(MAX_TAIL_IDS)) || count != std::floor(count)) return false;
    const size_t k = size_t(count);
    if (n < 2 + 2 * k) return false;
    out.audio = n - 2 - 2 * k;
    out.ids.reserve(k);
    out.frames.reserve(k);
    for (size_t i = 0; i < k; ++i) {
        const float id = s[out.audio + i], f = s[out.audio + k + i];
        if (!(id >= 0 && id < 65536) || !(f >= 0 && f < 1e6f)) return false;
        out.ids.push_back(int(id));
        out.frames.push_back(int(f));
    }
    return true;
}

// Walks the network's ids once, forwards, matching the words in order. Say ids 1 0 20 0 3 0 30 0
// last 2 1 4 1 3 1 5 1 frames of 256 samples, and the words are 20 and 30. The first starts at 0;
// the second starts after 7 frames and 1 of padding, at 8 * 256 = 2048, and its first phoneme ends
// at 18 * 256 = 4608.
std::vector<uint64_t> word_starts(const std::vector<std::vector<int>>& word_ids, const SynthTail& tail, int frame,
                                  std::vector<uint64_t>* first_ends) {
    std::vector<uint64_t> starts(word_ids.size(), 0);
    if (first_ends) first_ends->assign(word_ids.size(), 0);
    size_t at = 0;         // index into the network's ids
    uint64_t before = 0;   // frames before `at`
    uint64_t last = 0;
    for (size_t w = 0; w < word_ids.size(); ++w) {
        // A word that is not found, or has no ids, shares the start of the one before it.
        starts[w] = last;
        bool first = true;
        for (int id : word_ids[w]) {
            // The next id of the network's input that is this phoneme (padding, spaces and
            // punctuation between are passed over).
            size_t j = at;
            // Counted apart from `before`, so a failed search leaves the position where it was and
            // the next word is looked for from there.
            uint64_t frames = before;
            while (j < tail.ids.size() && tail.ids[j] != id) {
                frames += uint64_t(tail.frames[j]);
                ++j;
            }
            if (j >= tail.ids.size()) break;  // not found: the rest of the word is unplaced
            if (first) {
                // The network's sound of a word begins before its first phoneme's frames: the
                // word is taken to start where the space before it does (past the padding of
                // the phoneme before), or at the clause's start.
                starts[w] = (j > at + 1 && at > 0 ? before + uint64_t(tail.frames[at]) : at == 0 ? 0 : frames) *
                            uint64_t(frame);
                if (first_ends) {
                    // The padding after the phoneme is counted as part of it, if there is any.
                    const uint64_t pad = j + 1 < tail.ids.size() ? uint64_t(tail.frames[j + 1]) : 0;
                    (*first_ends)[w] = (frames + uint64_t(tail.frames[j]) + pad) * uint64_t(frame);
                }
                first = false;
            }
            before = frames + uint64_t(tail.frames[j]);
            at = j + 1;
        }
        // Keeps the starts from running backwards, and a first phoneme's end from lying before its
        // word's start.
        if (starts[w] < last) starts[w] = last;
        if (first_ends && (*first_ends)[w] < starts[w]) (*first_ends)[w] = starts[w];
        last = starts[w];
    }
    // Frame counts can add up to more than the samples delivered, so no position is left beyond
    // the audio.
    const uint64_t end = tail.audio;
    for (uint64_t& s : starts)
        if (s > end) s = end;
    if (first_ends)
        for (uint64_t& s : *first_ends)
            if (s > end) s = end;
    return starts;
}

}  // namespace sonakern
