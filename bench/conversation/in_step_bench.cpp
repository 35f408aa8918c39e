// The conversation in step with the line, with the real zorprog, sonakern and a far-end phone:
//   1. the far end's WORD to the same word drawn in the transcript (goal: median under 20 ms, never
//      more than one word behind), against a typed character to its echo;
//   2. a key pressed during the program's speech to its key on the screen (goal: under 150 ms, a
//      keypad tone's length), against the same key pressed while the line is quiet;
//   3. Alt+F10 during the introduction to on hook, with the goodbye (goal: under 5 s) and without
//      it, during the closing words (goal: under 1 s), against Alt+F10 in the free conversation;
//   4. the far end's HANGUP to the save question (goal: under 2 s), against Alt+F10 to it.
// ZOR_BENCH_SHORT: one round of each.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../bench_support.h"
#include "support/far_end_phone.h"
#include "support/menu_steps.h"
#include "support/pty_terminal.h"
#include "support/test_home.h"

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;
using testing_rig::PtyTerminal;
using testing_rig::ScriptedPhone;
using namespace testing_rig::keys;

constexpr int SPEECH_MS = 60000;

struct Rig {
    testing_rig::TestHome home{"bench-in-step"};
    PtyTerminal t;
    ScriptedPhone phone;
    std::string failure;

    bool fail(const std::string& what) {
        failure = what + "\n" + t.row_text(0) + "\n" + t.row_text(22);
        return false;
    }
    bool start() {
        if (!home.made_drive || !t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()))
            return fail("cannot start zorprog");
        if (!testing_rig::reach_menu_with_a_user(t)) return fail("no main menu");
        if (!phone.connect(testing_rig::farend_socket(home)) || !phone.wait_line("HELLO", 5000))
            return fail("no far-end socket");
        phone.while_waiting = [this] { t.pump(2, 2); };
        return true;
    }
    // The word w (w11, w12, ...) drawn in the transcript, at the start of a row or after a space.
    bool drawn(const std::string& w) {
        for (int r = 3; r <= 14; ++r) {
            const std::string row = t.row_text(r);
            for (size_t at = row.find(w); at != std::string::npos; at = row.find(w, at + 1)) {
                const bool starts = at == 0 || !std::isalnum(static_cast<unsigned char>(row[at - 1]));
                const bool ends = at + w.size() >= row.size() ||
                                  !std::isalnum(static_cast<unsigned char>(row[at + w.size()]));
                if (starts && ends) return true;
            }
        }
        return false;
    }
    bool has(int first, int last, const std::string& text) {
        for (int r = first; r <= last; ++r)
            if (t.row_text(r).find(text) != std::string::npos) return true;
        return false;
    }
    bool wait_screen(int first, int last, const std::string& text, int timeout_ms) {
        const auto start = Clock::now();
        while (!has(first, last, text)) {
            if (ms_since(start) > timeout_ms) return false;
            t.wait_output_ms(20);
        }
        return true;
    }
    // The phone calls and F10 answers; with `skip`, 0# during "Hello." skips the introduction.
    bool answer(bool skip) {
        phone.send("CALL");
        if (!t.wait_for(0, "INCOMING CALL", 10000)) return fail("no incoming-call screen");
        t.send(F10);
        if (!phone.wait_line("CONNECTED", 10000)) return fail("not answered");
        if (!skip) return true;
        if (!phone.key_on_word("Hello", "0#", SPEECH_MS)) return fail("no greeting");
        if (!phone.wait_words("We can start to talk now.", SPEECH_MS)) return fail("not skipped");
        return wait_screen(3, 14, "We can start to talk now.", 5000) || fail("closing words not shown");
    }
    // From `press` to the line going on hook (the phone's HANGUP); -1 when it does not.
    template <typename Press>
    double to_on_hook(Press press) {
        const auto start = Clock::now();
        press();
        return phone.wait_line("HANGUP", 20000) ? ms_since(start) : -1;
    }
    bool back_on_menu() {
        if (t.wait_for(22, "Do you want to save this conversation", 5000)) t.send("n");
        return t.wait_for(0, "MAIN MENU", 20000) || fail("no main menu after the call");
    }
    // The user's sentence, spoken: words w11, w12, ... that the transcript shows one by one.
    void say(int words) {
        t.send(ESC);
        t.pump(100, 30);
        std::string text;
        for (int i = 0; i < words; ++i) text += "w" + std::to_string(11 + i) + " ";
        t.send(text);
        t.pump(200, 50);
        t.send(F6);
    }
};

}  // namespace

namespace {
// Where the time goes, with ZOR_BENCH_TRACE set.
void phase(const char* name) {
    static const auto start = Clock::now();
    if (std::getenv("ZOR_BENCH_TRACE")) std::fprintf(stderr, "%8.0f ms  %s\n", ms_since(start), name);
}
}  // namespace

int main() {
    phase("start");
    Rig rig;
    if (!rig.start()) {
        std::fprintf(stderr, "zor-bench-in-step: %s\n", rig.failure.c_str());
        return 1;
    }
    PtyTerminal& t = rig.t;
    ScriptedPhone& phone = rig.phone;
    const int rounds = bench::rounds(5, 1);

    // 1. WORD to drawn word, and how many words the screen was behind at each WORD.
    std::vector<double> word_ms, echo_ms;
    int most_behind = 0;
    int missed_words = 0;  // heard by the far end, never drawn
    if (!rig.answer(true)) return std::fprintf(stderr, "%s\n", rig.failure.c_str()), 1;
    for (int r = 0; r < rounds; ++r) {
        t.send(ESC);
        t.pump(100, 30);
        for (int i = 0; i < 10; ++i) {
            t.pump(50, 20);
            const std::string before = t.row_text(19);
            const auto start = Clock::now();
            t.send("x");
            while (t.row_text(19) == before && ms_since(start) < 2000) t.wait_output_ms(20);
            echo_ms.push_back(ms_since(start));
        }
        const size_t from = phone.lines.size();
        phone.while_waiting = nullptr;
        rig.say(12);
        std::map<std::string, Clock::time_point> heard;
        std::vector<std::string> order;
        size_t seen = from;
        const auto began = Clock::now();
        Clock::time_point ended{};
        bool speech_over = false;
        while (ms_since(began) < 30000) {
            phone.wait_line("\x01", 5);  // reads what came, never matches
            for (; seen < phone.lines.size(); ++seen) {
                const std::string& l = phone.lines[seen];
                if (l.rfind("SPEECH ", 0) == 0 && !speech_over) {
                    speech_over = true;
                    ended = Clock::now();
                }
                if (l.rfind("WORD ", 0) != 0) continue;
                std::string word = l.substr(l.find(' ', 5) + 1);
                word = word.substr(0, word.find(' '));  // the last carries the sentence's end
                if (word.empty() || word[0] != 'w') continue;
                heard[word] = Clock::now();
                order.push_back(word);
                int behind = 0;
                for (const auto& w : order)
                    if (!rig.drawn(w)) ++behind;
                most_behind = std::max(most_behind, behind - 1);
            }
            t.pump(2, 2);
            for (auto it = heard.begin(); it != heard.end();) {
                if (rig.drawn(it->first)) {
                    word_ms.push_back(ms_since(it->second));
                    it = heard.erase(it);
                } else {
                    ++it;
                }
            }
            if (speech_over && (heard.empty() || ms_since(ended) > 1000)) break;
        }
        missed_words += static_cast<int>(heard.size());
        for (const auto& [w, at] : heard) {
            std::fprintf(stderr, "zor-bench-in-step: \"%s\" heard, never drawn\n", w.c_str());
            (void)at;
        }
        phone.while_waiting = [&t] { t.pump(2, 2); };
    }

    phase("words drawn");
    // 2. A key during speech to its key on the screen, against the same key on a quiet line.
    std::vector<double> key_speaking, key_quiet;
    auto key_to_screen = [&](bool speaking) {
        const std::string before = t.row_text(16) + t.row_text(17);
        if (speaking) {
            rig.say(12);
            phone.wait_line("WORD", 10000);
            phone.wait_line("WORD", 10000);
        }
        const auto start = Clock::now();
        phone.send("KEY 4");
        while (t.row_text(16) + t.row_text(17) == before && ms_since(start) < 5000) t.wait_output_ms(5);
        const double ms = ms_since(start);
        phone.send("KEY #");  // the key word goes again
        t.pump(300, 100);
        if (speaking) phone.wait_line("SPEECH", 3000);
        return ms;
    };
    for (int r = 0; r < rounds; ++r) {
        key_quiet.push_back(key_to_screen(false));
        key_speaking.push_back(key_to_screen(true));
    }

    phase("keys");
    // 4 (baseline, and 3's baseline): Alt+F10 in the free conversation to the save question and
    // to on hook.
    std::vector<double> save_by_user, hook_by_user, save_by_far_end, with_goodbye, without_goodbye;
    rig.say(2);
    phone.wait_words("w12", SPEECH_MS);
    {
        const auto start = Clock::now();
        hook_by_user.push_back(rig.to_on_hook([&] { t.send(ALT_F10); }));
        save_by_user.push_back(rig.wait_screen(22, 22, "Do you want to save", 20000) ? ms_since(start) : -1);
        if (!rig.back_on_menu()) return std::fprintf(stderr, "%s\n", rig.failure.c_str()), 1;
    }
    for (int r = 0; r < rounds; ++r) {
        // 4. The far end hangs up after the user has said something.
        if (!rig.answer(true)) return std::fprintf(stderr, "%s\n", rig.failure.c_str()), 1;
        rig.say(2);
        phone.wait_words("w12", SPEECH_MS);
        const auto start = Clock::now();
        phone.send("HANGUP");
        save_by_far_end.push_back(rig.wait_screen(22, 22, "Do you want to save", 20000) ? ms_since(start) : -1);
        if (!rig.back_on_menu()) return std::fprintf(stderr, "%s\n", rig.failure.c_str()), 1;
        phase("far end hangs up");
        // 3. Alt+F10 during the first sentence of the introduction: the goodbye is said.
        if (!rig.answer(false)) return std::fprintf(stderr, "%s\n", rig.failure.c_str()), 1;
        phone.wait_line("WORD", SPEECH_MS);
        phone.wait_line("WORD", SPEECH_MS);
        with_goodbye.push_back(rig.to_on_hook([&] { t.send(ALT_F10); }));
        if (!rig.back_on_menu()) return std::fprintf(stderr, "%s\n", rig.failure.c_str()), 1;
        phase("goodbye");
        // 3. Alt+F10 during the closing words: no goodbye.
        if (!rig.answer(false)) return std::fprintf(stderr, "%s\n", rig.failure.c_str()), 1;
        phone.key_on_word("Hello", "0#", SPEECH_MS);
        phone.wait_line("WORD 1", 1);
        while (phone.wait_line("WORD", SPEECH_MS) && phone.lines.back().find("OK.") == std::string::npos) {
        }
        without_goodbye.push_back(rig.to_on_hook([&] { t.send(ALT_F10); }));
        if (!rig.back_on_menu()) return std::fprintf(stderr, "%s\n", rig.failure.c_str()), 1;
    }
    phase("no goodbye");
    t.send(F3);
    t.wait_for(22, "Type y or n.");
    t.send("y");
    t.wait_exit(5000);
    phase("end");

    const double echo = median(echo_ms);
    std::printf("far end's WORD to the word drawn  %zu words (%d never drawn)  median %.2f ms  max %.2f ms  at most %d word(s) "
                "behind  (baseline: typed character to its echo, median %.2f ms; ratio %.2f)  goal: "
                "median under 20 ms, never more than one word behind\n",
                word_ms.size(), missed_words, median(word_ms), word_ms.empty() ? -1 : *std::max_element(word_ms.begin(), word_ms.end()),
                most_behind, echo, median(word_ms) / echo);
    std::printf("key during speech to its key on the screen  median %.2f ms  (baseline: the key on a "
                "quiet line, median %.2f ms; ratio %.2f)  goal: under 150 ms\n",
                median(key_speaking), median(key_quiet), median(key_speaking) / median(key_quiet));
    std::printf("Alt+F10 during the introduction to on hook  with the goodbye median %.0f ms (goal "
                "under 5 s), without it median %.0f ms (goal under 1 s)  (baseline: Alt+F10 in the "
                "free conversation, %.0f ms; ratios %.2f, %.2f)\n",
                median(with_goodbye), median(without_goodbye), median(hook_by_user),
                median(with_goodbye) / median(hook_by_user), median(without_goodbye) / median(hook_by_user));
    std::printf("far end's HANGUP to the save question  median %.0f ms  (baseline: Alt+F10 to it, "
                "%.0f ms; ratio %.2f)  goal: under 2 s\n",
                median(save_by_far_end), median(save_by_user), median(save_by_far_end) / median(save_by_user));
    auto within = [](const std::vector<double>& v, double goal) {
        return !v.empty() && median(v) >= 0 && median(v) < goal &&
               std::none_of(v.begin(), v.end(), [](double x) { return x < 0; });
    };
    const bool ok = within(word_ms, 20) && most_behind <= 1 && missed_words == 0 && within(key_speaking, 150) &&
                    within(with_goodbye, 5000) && within(without_goodbye, 1000) &&
                    within(save_by_far_end, 2000);
    return bench::result(ok);
}
