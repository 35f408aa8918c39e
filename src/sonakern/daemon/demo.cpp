// The built-in far-end parties, so that a call can be made with one terminal. Each lives at a
// number of its own (the table below and README.md):
//   5550100  answers after two rings, keys its answers to the introduction (star, star 1),
//            then keys a few sentences, one after each reply, and hangs up after saying good bye
//   5550101  is busy
//   5550102  rings and never answers
//   5550103  answers, and hangs up in the middle of the first sentence it hears
//   5550104  the telephone circuits are busy
// A party keys as a person does: one key per letter (2 abc, 3 def, 4 ghi, 5 jkl, 6 mno,
// 7 prs, 8 tuv, 9 wxy, q and z on 1), the star between words, two stars at the end of a
// sentence, a quarter of a second a key.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <functional>

#include "sonakern/daemon/daemon_impl.h"

namespace sonakern {

namespace {

constexpr int64_t KEY_GAP_MS = 250;

char key_of_letter(char c) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* groups[] = {"abc", "def", "ghi", "jkl", "mno", "prs", "tuv", "wxy"};
    for (int k = 0; k < 8; ++k)
        if (std::strchr(groups[k], c)) return static_cast<char>('2' + k);
    if (c == 'q' || c == 'z') return '1';
    return 0;
}

enum class Kind { keyer, busy, silent, hangs_up, circuits };

class DemoParty : public Party {
public:
    DemoParty(Kind kind, LineControl& line) : kind_(kind), line_(line) {}

    void offered(const std::string&) override {
        switch (kind_) {
        case Kind::busy: later(500, [this] { line_.party_busy(); }); break;
        case Kind::circuits: later(500, [this] { line_.party_circuits_busy(); }); break;
        case Kind::silent: break;
        case Kind::keyer: later(7500, [this] { line_.party_answer(); }); break;
        case Kind::hangs_up: later(1500, [this] { line_.party_answer(); }); break;
        }
    }
    void ring() override {}
    void connected() override {
        if (kind_ == Kind::hangs_up) later(8000, [this] { hang_up(); });
    }
    void word(uint16_t, const std::string& text) override {
        for (char c : text)
            if (c != ' ' || (!heard_.empty() && heard_.back() != ' ')) heard_ += c;
        if (!heard_.empty() && heard_.back() != ' ') heard_ += ' ';
        if (kind_ == Kind::hangs_up && ++words_ == 4) later(200, [this] { hang_up(); });
    }
    void speech_end(bool) override {
        if (kind_ != Kind::keyer || gone_) return;
        std::string h = heard_;
        heard_.clear();
        std::transform(h.begin(), h.end(), h.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!talking_) {
            if (h.find("the 1 button") != std::string::npos) {
                later(1000, [this] { key("*1"); });
            } else if (h.find("press the star button") != std::string::npos) {
                later(1000, [this] { key("*"); });
            }
            if (h.find("we can start to talk now") != std::string::npos) {
                talking_ = true;
                later(1500, [this] { next_sentence(); });
            }
        } else if (h.find_first_not_of(" .") != std::string::npos && !keying_) {
            later(2000, [this] { next_sentence(); });
        }
    }
    void tone(uint16_t, uint16_t, uint16_t) override {}
    void digits(const std::string&) override {}
    void hung_up() override {
        gone_ = true;
        actions_.clear();
    }
    int64_t next_deadline() const override { return actions_.empty() ? -1 : actions_.front().first; }
    void on_time(int64_t now) override {
        while (!actions_.empty() && actions_.front().first <= now && !gone_) {
            auto f = std::move(actions_.front().second);
            actions_.pop_front();
            f();
        }
    }

private:
    void later(int64_t ms, std::function<void()> f) {
        int64_t at = line_.now_ms() + ms;
        auto it = std::upper_bound(actions_.begin(), actions_.end(), at,
                                   [](int64_t t, const auto& a) { return t < a.first; });
        actions_.insert(it, {at, std::move(f)});
    }
    // Keys one after another, a key gap apart.
    void key(const std::string& keys) {
        int64_t t = 0;
        for (char k : keys) {
            later(t, [this, k] { line_.party_keys(std::string(1, k)); });
            t += KEY_GAP_MS;
        }
    }
    void next_sentence() {
        static const char* sentences[] = {"hello how are you", "i am fine thank you",
                                          "it is nice to talk to you", "good bye"};
        if (sentence_ >= 4 || gone_) return;
        std::string text = sentences[sentence_++];
        std::string keys;
        for (char c : text) keys += c == ' ' ? '*' : key_of_letter(c);
        keys += "**";
        keying_ = true;
        key(keys);
        int64_t done = static_cast<int64_t>(keys.size()) * KEY_GAP_MS;
        later(done, [this] { keying_ = false; });
        if (sentence_ == 4) later(done + 3000, [this] { hang_up(); });
    }
    void hang_up() {
        if (gone_) return;
        gone_ = true;
        actions_.clear();
        line_.party_hang_up();
    }

    Kind kind_;
    LineControl& line_;
    std::deque<std::pair<int64_t, std::function<void()>>> actions_;
    std::string heard_;
    int words_ = 0;
    int sentence_ = 0;
    bool talking_ = false;
    bool keying_ = false;
    bool gone_ = false;
};

}  // namespace

std::unique_ptr<Party> make_demo_party(const std::string& number, LineControl& line) {
    Kind kind;
    if (number == "5550100") kind = Kind::keyer;
    else if (number == "5550101") kind = Kind::busy;
    else if (number == "5550102") kind = Kind::silent;
    else if (number == "5550103") kind = Kind::hangs_up;
    else if (number == "5550104") kind = Kind::circuits;
    else return nullptr;
    return std::make_unique<DemoParty>(kind, line);
}

}  // namespace sonakern
