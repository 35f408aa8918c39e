// Screen tests of the list editors: a fixture that resets the program, records what the editors
// write, and plays a script of keys and looks at the screen as a person would: each look runs
// when the program next waits for a key, on the screen as it was last shown.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "lists/directory_editor.h"
#include "lists/user_list_editor.h"
#include "platform/keyboard.h"
#include "shell/change_lists_menu.h"
#include "shell/main_menu.h"
#include "shell/owner_information.h"
#include "shell/startup.h"
#include "support/rig.h"
#include "ui/form.h"

namespace lists_testing {

// Which writers ran, in order ("users", "user_now", "owner", "voice 0").
inline std::vector<std::string> writes;
inline std::vector<int> help_topics;

class ScreenScript : public testing_rig::Rig {
protected:
    void SetUp() override {
        Rig::SetUp();
        user_list_editor_reset();
        directory_editor_reset();
        owner_information_reset();
        change_lists_menu_reset();
        main_menu_reset();
        startup_steps = StartupSteps{};
        writes.clear();
        help_topics.clear();
        user_list_writers.write_users = [] { writes.push_back("users"); };
        user_list_writers.write_user_now = [] { writes.push_back("user_now"); };
        owner_information_steps.write_owner_information = [] { writes.push_back("owner"); };
        owner_information_steps.set_voice = [](int mode) {
            writes.push_back("voice " + std::to_string(mode));
            return 3;
        };
        menu_functions.show_help = [](int topic) { help_topics.push_back(topic); };
        console->starve_limit = 1;
        console->on_wait = [this](int64_t) { return next_step(); };
    }

    void keys(std::initializer_list<uint16_t> ks) {
        for (uint16_t k : ks) steps.push_back(Step{k, nullptr});
    }
    void text(const std::string& t) {
        for (unsigned char c : t) steps.push_back(Step{platform::key_for_char(c), nullptr});
    }
    void look(std::function<void()> check) { steps.push_back(Step{0, std::move(check)}); }
    static uint16_t f(int n) { return platform::key_f(n); }

    // Runs the screen; fails when it waits with the script used up.
    void play(const std::function<void()>& screen) {
        try {
            screen();
        } catch (const platform::HeadlessStarved& s) {
            ADD_FAILURE() << "the screen waited for a key after the script ended:\n" << s.screen;
        }
        EXPECT_TRUE(steps.empty()) << steps.size() << " steps of the script were not used";
    }

    // Row 0 as show_heading centres the title.
    static std::string heading(const std::string& title) {
        const size_t column = 40 - title.size() / 2;
        std::string s(80, ' ');
        s.replace(column, title.size(), title);
        return s;
    }
    std::string row(int r) const { return console->row_text(r); }
    std::string at(int r, int c, int n) const { return console->text(r, c, n); }
    int attr(int r, int c) const { return console->attr_at(r, c); }
    // The message line's text without its padding and asterisks.
    std::string message() const {
        std::string s = row(22);
        const auto first = s.find_first_not_of(" *");
        if (first == std::string::npos) return "";
        const auto last = s.find_last_not_of(" *");
        return s.substr(first, last - first + 1);
    }
    int message_attr() const {
        const std::string s = row(22);
        const auto first = s.find_first_not_of(" *");
        return first == std::string::npos ? -1 : attr(22, static_cast<int>(first));
    }
    bool cursor_at(int r, int c) const {
        return console->cursor_row == r && console->cursor_column == c;
    }

private:
    struct Step {
        uint16_t key;
        std::function<void()> check;
    };
    bool next_step() {
        while (!steps.empty() && steps.front().check) {
            auto check = std::move(steps.front().check);
            steps.pop_front();
            check();
        }
        if (steps.empty()) return false;
        platform::push_key(steps.front().key);
        steps.pop_front();
        return true;
    }
    std::deque<Step> steps;
};

}  // namespace lists_testing
