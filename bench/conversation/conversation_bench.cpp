// A conversation with the real programs, zorprog in a pseudo-terminal, the sonakern daemon and a
// far-end phone on its far-end socket, measured against baselines taken in the same run:
//   1. the star that ends a keyed word to the word drawn on the terminal, against a typed
//      character to its echo on the terminal (goal: median under 10 ms);
//   2. a typed character to its click on the line, against a PING to its PONG on the far-end
//      socket (goal: under 5 ms);
//   3. a conversation of many turns (ZOR_BENCH_TURNS, default 2,000): zorprog's resident memory
//      from the 200th turn to the last (goal: under 1 MB growth) and its processor time a turn,
//      against its processor time for a typed character's echo;
//   4. a held-out text keyed word by word: the share of its words that lead their lists in the
//      transcript, which must equal the word list's own figure for the text in the order the
//      transcript holds them (zor-wordquality's column of the sentence once settled).
// The far end keys each word once the screen has shown the one before whole, as a person does:
// keys sent faster than the program takes them would only measure a flood.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/far_end_phone.h"
#include "../bench_support.h"
#include "support/menu_steps.h"
#include "support/pty_terminal.h"
#include "support/test_home.h"
#include "zorphone/phone.h"

namespace {

using bench::Clock;
using bench::median;
using bench::ms_since;
using bench::percentile;
using testing_rig::PtyTerminal;
using testing_rig::ScriptedPhone;
using namespace testing_rig::keys;

long rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

double cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    unsigned long long utime = 0, stime = 0;
    std::sscanf(line.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                &utime, &stime);
    return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string rows(PtyTerminal& t, int first, int last) {
    std::string s;
    for (int r = first; r <= last; ++r) s += t.row_text(r) + "\n";
    return s;
}

// Sends and waits (reading the terminal as output arrives) until the rows change: the time.
template <typename Send>
double until_rows_change(PtyTerminal& t, int first, int last, Send send, int timeout_ms = 3000) {
    const std::string before = rows(t, first, last);
    const auto start = Clock::now();
    send();
    while (rows(t, first, last) == before) {
        if (ms_since(start) > timeout_ms) return -1;
        t.wait_output_ms(50);
    }
    return ms_since(start);
}

// The rows change with the word's first key: a person keys the next word once the screen has
// shown this one whole (the drawing has gone quiet), never faster than the program takes keys.
void settle(PtyTerminal& t) { t.pump(1000, 15); }

// Words as the word list's own figure counts them: letters with apostrophes inside.
std::vector<std::string> words_of(const std::string& text, std::vector<bool>* sentence_end) {
    std::vector<std::string> words;
    std::string w;
    auto flush = [&](char after) {
        while (!w.empty() && w.back() == '\'') w.pop_back();
        while (!w.empty() && w.front() == '\'') w.erase(w.begin());
        if (!w.empty()) {
            words.push_back(w);
            if (sentence_end) sentence_end->push_back(after == '.' || after == '?' || after == '!');
        }
        w.clear();
    };
    for (char c : text) {
        if (std::isalpha(static_cast<unsigned char>(c)) || (c == '\'' && !w.empty()))
            w.push_back(c);
        else
            flush(c);
    }
    flush(' ');
    return words;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The first word shown for each word the other party keyed, from a transcript's OTHER lines.
std::vector<std::string> first_words_shown(const std::string& file) {
    std::string text;
    for (size_t at = 0; at + 79 <= file.size(); at += 79) {
        const std::string line = file.substr(at, 77);
        if (line.rfind("OTHER: ", 0) == 0 || line.rfind("       ", 0) == 0)
            text += line.substr(7) + " ";
    }
    std::vector<std::string> firsts;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::string unit;
        if (text[i] == '(') {
            const size_t close = text.find(')', i);
            unit = text.substr(i + 1, (close == std::string::npos ? text.size() : close) - i - 1);
            unit = unit.substr(0, unit.find(','));
            i = close == std::string::npos ? text.size() : close + 1;
        } else {
            const size_t end = text.find(' ', i);
            unit = text.substr(i, (end == std::string::npos ? text.size() : end) - i);
            i = end == std::string::npos ? text.size() : end;
        }
        while (!unit.empty() && unit.back() == '.') unit.pop_back();
        while (!unit.empty() && unit.front() == '.') unit.erase(unit.begin());
        if (!unit.empty()) firsts.push_back(unit);
    }
    return firsts;
}

// "shown first" of zor-wordquality for the text, in per cent, in the order the transcript holds
// words in: its fourth column, the sentence decoded as a whole once each word's order has settled,
// which falls back to the word files' order exactly as the program's does (ZOR_WORD_ORDER=list,
// no language model).
double word_list_figure(const std::string& words_dir, const std::string& text) {
    const std::string command = std::string(ZOR_BINARY_DIR) + "/bin/zor-wordquality " + words_dir +
                                " " + text;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    char line[256];
    double figure = -1;
    while (std::fgets(line, sizeof line, p))
        if (std::string(line).rfind("shown first", 0) == 0) {
            double list = -1, context = -1, as_shown = -1;
            if (std::sscanf(line + 11, " %lf%% %lf%% %lf%% %lf%%", &list, &context, &as_shown, &figure) != 4)
                figure = -1;
        }
    ::pclose(p);
    return figure;
}

int fail(const char* what, PtyTerminal& t) {
    std::fprintf(stderr, "zor-bench-conversation: %s\n%s", what, rows(t, 0, 24).c_str());
    return 1;
}

}  // namespace

int main() {
    const char* env_turns = std::getenv("ZOR_BENCH_TURNS");
    const int WARM_TURNS = bench::rounds(200, 10);
    const int turns = bench::short_mode() ? 20 : env_turns ? std::max(300, std::atoi(env_turns)) : 2000;
    const int SAMPLES = bench::rounds(100, 3);

    testing_rig::TestHome home("bench-conversation");
    PtyTerminal t;
    if (!home.made_drive || !t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", home.env()))
        return fail("cannot start zorprog", t);
    if (!testing_rig::reach_menu_with_a_user(t)) return fail("no main menu", t);
    ScriptedPhone phone;
    if (!phone.connect(testing_rig::farend_socket(home)) || !phone.wait_line("HELLO", 5000))
        return fail("no far-end socket", t);
    // While the phone listens, the terminal is read too: the program never waits on its screen.
    phone.while_waiting = [&t] { t.pump(2, 2); };
    phone.send("CALL");
    phone.wait_line("OK", 5000);
    // The ring brings up the incoming-call screen, where F10 answers.
    if (!t.wait_for(0, "INCOMING CALL", 10000)) return fail("no incoming-call screen", t);
    t.send(F10);
    if (!phone.wait_line("CONNECTED", 10000)) return fail("the call was not joined", t);
    if (!phone.wait_words("I will repeat what I have said.", 120000)) return fail("no introduction", t);
    usleep(1500000);  // a person answers a moment after the voice stopped
    phone.send("KEY 0#");
    if (!phone.wait_words("We can start to talk now.", 60000)) return fail("not skipped", t);
    phone.while_waiting = nullptr;
    t.pump(500);
    const pid_t program = t.pid();

    // 1. The star that ends a word, to the word on the terminal; a typed character to its echo.
    std::vector<double> star, echo;
    const double echo_cpu_start = cpu_ms(program);
    for (int i = 0; i < SAMPLES; ++i) {
        if (i % 50 == 0) {
            t.send(ESC);
            t.pump(200, 50);
        }
        echo.push_back(until_rows_change(t, 19, 20, [&] { t.send("a"); }));
        phone.wait_line("TONE", 1000);
    }
    const double echo_cpu = (cpu_ms(program) - echo_cpu_start) / SAMPLES;
    t.send(ESC);
    t.pump(200, 50);
    for (int i = 0; i < SAMPLES; ++i) {
        phone.send("KEY 43556");
        if (until_rows_change(t, 16, 17, [] {}, 0) < 0) t.pump(100, 30);
        for (int k = 0; k < 20 && rows(t, 16, 17).find("43556") == std::string::npos; ++k)
            t.wait_output_ms(50);
        star.push_back(until_rows_change(t, 16, 17, [&] { phone.send("KEY *"); }));
    }

    // 2. A typed character to its click on the line; a PING to its PONG.
    std::vector<double> click, ping;
    for (int i = 0; i < SAMPLES; ++i) {
        if (i % 50 == 0) {
            t.send(ESC);
            t.pump(200, 50);
        }
        auto start = Clock::now();
        t.send("b");
        click.push_back(phone.wait_line("TONE 1300", 2000) ? ms_since(start) : -1);
        t.pump(20, 10);
        start = Clock::now();
        phone.send("PING");
        ping.push_back(phone.wait_line("PONG", 2000) ? ms_since(start) : -1);
    }
    t.send(ESC);
    t.pump(200, 50);

    // 3. Many turns of keyed words: memory and processor time.
    const std::vector<std::string> vocabulary = {"hello", "how", "are", "you", "i", "am", "fine",
                                                 "thank", "it", "is", "nice", "to", "talk"};
    long rss_warm = 0;
    double cpu_warm = 0;
    int lost = 0;
    const auto turns_start = Clock::now();
    for (int i = 0; i < turns; ++i) {
        if (i == WARM_TURNS) {
            rss_warm = rss_kb(program);
            cpu_warm = cpu_ms(program);
        }
        std::string keys = zorphone::spelling_keys(vocabulary[static_cast<size_t>(i) % vocabulary.size()]);
        if (i % 8 == 7) keys += "*";
        if (until_rows_change(t, 16, 17, [&] { phone.send("KEY " + keys); }) < 0) ++lost;
        settle(t);
    }
    t.pump(1000, 300);  // the last turns' drawing
    const double turns_seconds = ms_since(turns_start) / 1000.0;
    const long rss_end = rss_kb(program);
    const double cpu_turn = (cpu_ms(program) - cpu_warm) / (turns - WARM_TURNS);

    // 4. The held-out text, word by word.
    std::ifstream in(ZOR_HELD_OUT_TEXT);
    const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<bool> ends;
    std::vector<std::string> words = words_of(held, &ends);
    // A short pass keys the first words only, and the word list is asked about those same words.
    std::string held_path = ZOR_HELD_OUT_TEXT;
    if (bench::short_mode() && words.size() > 20) {
        words.resize(20);
        held_path = (home.home / "held_out_short.txt").string();
        std::ofstream out(held_path);
        for (size_t i = 0; i < words.size(); ++i) out << words[i] << (ends[i] ? ". " : " ");
    }
    for (size_t i = 0; i < words.size(); ++i) {
        std::string keys = zorphone::spelling_keys(words[i]);
        if (ends[i]) keys += "*";
        until_rows_change(t, 16, 17, [&] { phone.send("KEY " + keys); });
        settle(t);
    }
    t.pump(300);
    t.send(ALT_F10);
    if (!t.wait_for(22, "Do you want to save this conversation", 20000)) return fail("no save question", t);
    t.send("y");
    t.wait_for(20, "Filename:");
    t.send("BENCH");
    t.wait_for(24, "F10=Save");
    t.send(F10);
    t.wait_for(0, "MAIN MENU", 20000);
    std::ifstream saved(home.zor_folder() / "BENCH.CNV", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    const std::vector<std::string> firsts = first_words_shown(file);
    size_t first = 0;
    const size_t offset = firsts.size() >= words.size() ? firsts.size() - words.size() : 0;
    for (size_t i = 0; i < words.size() && offset + i < firsts.size(); ++i)
        if (lower(firsts[offset + i]) == lower(words[i])) ++first;
    const double screen_share = words.empty() ? 0 : 100.0 * double(first) / double(words.size());
    const double list_share = word_list_figure(home.zor_folder().string(), held_path);
    t.send(F3);
    t.wait_for(22, "Type y or n.");
    t.send("y");
    t.wait_exit(5000);

    std::printf("star to word on the terminal  median %.2f ms  p90 %.2f ms  (baseline: typed "
                "character to its echo, median %.2f ms; ratio %.2f)  goal: median under 10 ms\n",
                median(star), percentile(star, 0.9), median(echo), median(star) / median(echo));
    std::printf("typed character to its click  median %.2f ms  p90 %.2f ms  (baseline: PING to "
                "PONG on the far-end socket, median %.2f ms; ratio %.2f)  goal: under 5 ms\n",
                median(click), percentile(click, 0.9), median(ping), median(click) / median(ping));
    std::printf("%d turns in %.1f s: resident memory %ld kB at turn %d, %ld kB at the end, growth "
                "%ld kB (goal: under 1024 kB); processor %.3f ms a turn (baseline: a typed "
                "character's echo, %.3f ms; ratio %.2f); turns without a change on the screen: %d\n",
                turns, turns_seconds, rss_warm, WARM_TURNS, rss_end, rss_end - rss_warm, cpu_turn,
                echo_cpu, echo_cpu > 0 ? cpu_turn / echo_cpu : 0.0, lost);
    std::printf("held-out text: %zu words, first in the transcript %.2f%%, the word list's own "
                "figure %.2f%% (%s)\n",
                words.size(), screen_share, list_share,
                std::abs(screen_share - list_share) < 0.005 ? "equal" : "NOT EQUAL");
    const bool ok = median(star) < 10 && median(click) < 5 && rss_end - rss_warm < 1024 &&
                    std::abs(screen_share - list_share) < 0.005;
    return bench::result(ok);
}
