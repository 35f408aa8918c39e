// Screen tests of the kept transcripts: a data drive of their own with conversations and messages
// made as the program keeps them, a headless printer, and a script of keys, looks and rings
// played as a person would: each step runs when the program next waits for a key. Timed waits
// move the test clock.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/printer.h"
#include "ui/hooks.h"
#include "store/store_rig.h"
#include "state/line_state.h"
#include "state/counts.h"
#include "transcripts/transcript_file.h"
#include "transcripts/transcript_screen.h"
#include "ui/form.h"

namespace transcripts_testing {

using store_testing::trimmed;

// n transcript lines of 77 characters and CR LF, "<tag> line <i>" each.
inline std::string transcript_lines(int n, const std::string& tag = "ME:") {
    std::string out;
    for (int i = 1; i <= n; ++i) {
        std::string line = tag + " line " + std::to_string(i);
        line.resize(77, ' ');
        out += line + "\r\n";
    }
    return out;
}

inline std::vector<int> help_topics;

class TranscriptRig : public store_testing::StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        create_data_file();
        screen_hooks_reset();
        help_topics.clear();
        screen_hooks.show_help = [](int topic) { help_topics.push_back(topic); };
        printer = platform::install_headless_printer();
        console->starve_limit = 1;
        console->on_wait = [this](int64_t timeout_ms) {
            if (timeout_ms >= 0) {
                timed_messages.push_back(trimmed(console->row_text(22)));
                clock->advance(timeout_ms);
                return true;
            }
            return next_step();
        };
    }
    void TearDown() override {
        incoming_call_handler = nullptr;
        platform::set_printer(nullptr);
        StoreRig::TearDown();
    }

    // Saved conversations CONV01 ... named in the order kept, one minute apart, each with its file.
    void conversations(int n, const std::string& content = transcript_lines(3)) {
        for (int i = 1; i <= n; ++i) {
            clock->set(platform::DateTime{1985, 7, 4, 10, i, 0, 0});
            const std::string name = conversation_name(i);
            put_file(content, name + ".CNV");
            ASSERT_TRUE(add_conversation_entry(name.c_str()));
        }
    }
    static std::string conversation_name(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "CONV%02d", i);
        return name;
    }
    // Received messages as an automatically answered call keeps them, one minute apart.
    void messages(int n) {
        for (int i = 0; i < n; ++i) {
            clock->set(platform::DateTime{1985, 7, 5, 9, i, 0, 0});
            put_file(transcript_lines(2, "OTHER: message " + std::to_string(i)), "!LAST.CNV");
            ASSERT_GE(keep_received_message(), 0);
        }
    }

    void keys(std::initializer_list<uint16_t> ks) {
        for (uint16_t k : ks) steps.push_back(Step{k, nullptr, false});
    }
    void text(const std::string& t) {
        for (unsigned char c : t) steps.push_back(Step{platform::key_for_char(c), nullptr, false});
    }
    void look(std::function<void()> check) { steps.push_back(Step{0, std::move(check), false}); }
    // The telephone rings; the call answered runs `call` as the incoming-call screen would.
    void ring(std::function<void()> call) {
        steps.push_back(Step{0, [this, call] {
                                 incoming_call_handler_body = call;
                                 incoming_call_handler = [] { run_test_call(); };
                             },
                             true});
    }
    static uint16_t f(int n) { return platform::key_f(n); }

    void play(const std::function<void()>& screen) {
        try {
            screen();
        } catch (const platform::HeadlessStarved& s) {
            ADD_FAILURE() << "the screen waited for a key after the script ended:\n" << s.screen;
        }
        EXPECT_TRUE(steps.empty()) << steps.size() << " steps of the script were not used";
    }
    void play_conversations() { play([] { transcript_screen(TranscriptKind::conversation); }); }
    void play_messages() { play([] { transcript_screen(TranscriptKind::message); }); }

    std::string row(int r) const { return console->row_text(r); }
    std::string at(int r, int c, int n) const { return console->text(r, c, n); }
    int attr(int r, int c) const { return console->attr_at(r, c); }
    // The message line without its padding and asterisks.
    std::string message() const {
        const std::string s = row(22);
        const auto first = s.find_first_not_of(" *");
        if (first == std::string::npos) return "";
        return s.substr(first, s.find_last_not_of(" *") - first + 1);
    }
    int message_attr() const {
        const auto first = row(22).find_first_not_of(" *");
        return first == std::string::npos ? -1 : attr(22, static_cast<int>(first));
    }
    std::string file_name_at(int list_row) const { return trimmed(at(list_row, 28, 8)); }

    platform::HeadlessPrinter* printer = nullptr;
    std::vector<std::string> timed_messages;

private:
    struct Step {
        uint16_t key;
        std::function<void()> check;
        bool ring;
    };
    static inline std::function<void()> incoming_call_handler_body;
    static void run_test_call() {
        clear_event(EV_RING);
        if (incoming_call_handler_body) incoming_call_handler_body();
    }
    bool next_step() {
        while (!steps.empty() && steps.front().check) {
            Step step = std::move(steps.front());
            steps.pop_front();
            step.check();
            if (step.ring) {
                event_flags.fetch_or(EV_RING);
                return true;
            }
        }
        if (steps.empty()) return false;
        platform::push_key(steps.front().key);
        steps.pop_front();
        return true;
    }
    std::deque<Step> steps;
};

}  // namespace transcripts_testing
