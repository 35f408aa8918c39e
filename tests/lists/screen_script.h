// Screen tests of the list editors and the screens built like them: a script of keys played as a
// person plays it, looking at the screen between the keys: each look runs when the program next
// waits for a key, on the screen as it was last shown; a wait step lets the program run (a call
// being dialled, say) until the screen shows what the person waits for. The fixture resets the
// program and records what the editors write.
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
#include "store/data_file.h"
#include "support/rig.h"
#include "ui/form.h"
#include "ui/hooks.h"

namespace lists_testing {

// Which writers ran, in order ("users", "user_now", "owner", "voice 0").
inline std::vector<std::string> writes;
inline std::vector<int> help_topics;

// The name a block of the data file is recorded by: the editors' writers record the blocks in
// `writes` in place of writing them (set_list_writer_stand_in).
inline const char* block_name(int offset) {
    switch (offset) {
        case OFFSET_USERS: return "users";
        case OFFSET_USER_NOW: return "user_now";
        case OFFSET_OWNER_ADDRESS: return "owner";
        case OFFSET_DIRECTORY: return "directory";
        case OFFSET_AUTO_ANSWER_MESSAGE: return "auto answer";
        case OFFSET_EMERGENCY_CALLS: return "emergency";
        case OFFSET_PREPARED_MESSAGES: return "prepared";
        case OFFSET_LAST_CALL_NAME: return "last call";
        case OFFSET_USER_WORD_LENGTH_TABLE: return "word lengths";
        default: return "?";
    }
}

// The script and the looks, on top of any fixture with the headless console (Base::console).
template <class Base>
class KeyScript : public Base {
protected:
    void start_script() {
        this->console->starve_limit = 1;
        this->console->on_wait = [this](int64_t) { return next_step(); };
    }

    void keys(std::initializer_list<uint16_t> ks) {
        for (uint16_t k : ks) script_.push_back(Step{k, nullptr, nullptr});
    }
    void text(const std::string& t) {
        for (unsigned char c : t) script_.push_back(Step{platform::key_for_char(c), nullptr, nullptr});
    }
    void look(std::function<void()> check) { script_.push_back(Step{0, std::move(check), nullptr}); }
    // The program runs on (its waits pass as they would) until the condition holds.
    void until(std::function<bool()> condition) {
        script_.push_back(Step{0, nullptr, std::move(condition)});
    }
    static uint16_t f(int n) { return platform::key_f(n); }

    // Runs the screen; fails when it waits with the script used up.
    void play(const std::function<void()>& screen) {
        try {
            screen();
        } catch (const platform::HeadlessStarved& s) {
            ADD_FAILURE() << "the screen waited for a key after the script ended:\n" << s.screen;
        }
        EXPECT_TRUE(script_.empty()) << script_.size() << " steps of the script were not used";
    }

    // Row 0 as show_heading centres the title.
    static std::string heading(const std::string& title) {
        const size_t column = 40 - title.size() / 2;
        std::string s(80, ' ');
        s.replace(column, title.size(), title);
        return s;
    }
    std::string row(int r) const { return this->console->row_text(r); }
    std::string at(int r, int c, int n) const { return this->console->text(r, c, n); }
    int attr(int r, int c) const { return this->console->attr_at(r, c); }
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
        return this->console->cursor_row == r && this->console->cursor_column == c;
    }

private:
    struct Step {
        uint16_t key;
        std::function<void()> check;
        std::function<bool()> condition;
    };
    bool next_step() {
        for (;;) {
            if (script_.empty()) return false;
            Step& head = script_.front();
            if (head.check) {
                auto check = std::move(head.check);
                script_.pop_front();
                check();
            } else if (head.condition) {
                if (!head.condition()) return false;
                script_.pop_front();
            } else {
                break;
            }
        }
        platform::push_key(script_.front().key);
        script_.pop_front();
        return true;
    }
    std::deque<Step> script_;
};

class ScreenScript : public KeyScript<testing_rig::Rig> {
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
        set_list_writer_stand_in([](int offset) { writes.push_back(block_name(offset)); });
        owner_information_steps.set_voice = [](int mode) {
            writes.push_back("voice " + std::to_string(mode));
            return 3;
        };
        screen_hooks.show_help = [](int topic) { help_topics.push_back(topic); };
        start_script();
    }
};

}  // namespace lists_testing
