// The word list editor on the headless screen, against a scripted word list: a function key on a
// blank field and on a typed word, the first word of a text, every result of the edit requests
// as its message, the disk-space refusal, disk errors retried, and the snapshot on leaving.
#include <deque>
#include <string>

#include "lists/drive_script.h"
#include "ui/screen.h"
#include "wordlist/word_list.h"

namespace {

using lists_testing::help_topics;
using platform::KB_ENTER;
using Strings = std::vector<std::string>;

// The requests made ("S:dog"), the results to give them in turn (then 1), the snapshots saved.
Strings requests;
std::deque<int> results;
std::vector<char> snapshots;

class WordListEditor : public lists_testing::DriveScript {
protected:
    void SetUp() override {
        DriveScript::SetUp();
        requests.clear();
        results.clear();
        snapshots.clear();
        testing_rig::set_data_drive_free(20000);
        word_list_editor_steps.edit_word = [](const char* word, char command) {
            requests.push_back(std::string(1, command) + ":" + word);
            if (results.empty()) return 1;
            const int r = results.front();
            results.pop_front();
            return r;
        };
        word_list_editor_steps.save_word_index = [](char final) {
            snapshots.push_back(final);
            return 1;
        };
    }
    void run() { play([] { word_list_editor(); }); }
    std::string instruction() const { return at(15, 3, 77); }
    static std::string padded(const std::string& s) { return s + std::string(77 - s.size(), ' '); }
};

TEST_F(WordListEditor, AFunctionOnABlankFieldWaitsForTheWordAndEnter) {
    look([&] {
        EXPECT_EQ(row(0), heading("CHANGE THE WORD LIST"));
        EXPECT_EQ(at(18, 0, 50), "Type Word Here: [                                ]");
        EXPECT_EQ(attr(18, 0), 15);
        EXPECT_TRUE(cursor_at(18, 17));
        EXPECT_EQ(instruction(), padded("Type the Word and then press the desired function key."));
        EXPECT_EQ(at(23, 15, 16), "F2=Look for Word");
        EXPECT_EQ(at(23, 48, 14), "F4=Remove Word");
        EXPECT_EQ(at(24, 48, 11), "F9=Add Word");
    });
    keys({f(2)});
    look([&] {
        EXPECT_EQ(at(15, 3, 30), "Type the Word that you want to");
        EXPECT_EQ(at(15, 34, 9), "LOOK for.");
        EXPECT_TRUE(requests.empty());
    });
    text("dog");
    keys({KB_ENTER});
    look([&] {
        EXPECT_EQ(message(), "That Word is in the Word List.");
        EXPECT_EQ(message_attr(), 7);
        EXPECT_EQ(at(18, 17, 3), "dog");  // the word stays
        EXPECT_EQ(instruction(), padded("Type the Word and then press the desired function key."));
    });
    keys({KB_ENTER});  // Enter with no function chosen
    look([&] { EXPECT_EQ(instruction(), padded("Press the desired function key.")); });
    keys({f(1), f(3)});  // nothing typed since the function: leaves at once
    run();
    EXPECT_EQ(requests, (Strings{"S:dog"}));
    EXPECT_EQ(help_topics, (std::vector<int>{4}));
    EXPECT_TRUE(snapshots.empty());
}

TEST_F(WordListEditor, OnlyTheFirstWordIsAddedAndTheSnapshotIsSavedOnceOnLeaving) {
    text("  dog cat");
    keys({f(9)});
    look([&] {
        EXPECT_EQ(message(), "The Word has been Added to the Word List.");
        EXPECT_EQ(message_attr(), 7);
    });
    keys({f(3)});  // the function completed: no question
    run();
    EXPECT_EQ(requests, (Strings{"A:dog"}));
    EXPECT_EQ(snapshots, (std::vector<char>{'0'}));
}

TEST_F(WordListEditor, EveryResultBecomesItsMessage) {
    const struct {
        int key;
        std::vector<int> results;
        const char* message;
        int attribute;
        Strings requests;
    } cases[] = {
        {2, {1}, "That Word is in the Word List.", 7, {"S:dog"}},
        {2, {0}, "Word NOT FOUND in the Word List.", 7, {"S:dog"}},
        {2, {-11, 1}, "That Word is in the Word List.", 7, {"S:dog", "S:dog"}},
        {2, {-11, -11}, "Word NOT FOUND in the Word List.", 7, {"S:dog", "S:dog"}},
        {9, {1}, "The Word has been Added to the Word List.", 7, {"A:dog"}},
        {9, {-3}, "That Word is in the Word List.", 7, {"A:dog"}},
        {9, {-4}, "That Word is in the Word List.", 7, {"A:dog"}},
        {9, {-14}, "WORD NOT ADDED - No more room for words with that number of letters.", 12,
         {"A:dog"}},
        {9, {-1}, "WORD NOT ADDED - It has an incorrect letter in it.", 12, {"A:dog"}},
        {9, {-11}, "WORD NOT ADDED - It has an incorrect letter in it.", 12, {"A:dog"}},
        {4, {1}, "The Word has been Removed.", 7, {"D:dog"}},
        {4, {-5, 1}, "That Word cannot be Removed.", 14, {"D:dog", "S:dog"}},
        {4, {-5, 0}, "Word NOT FOUND in the Word List.", 14, {"D:dog", "S:dog"}},
        {4, {-1}, "Word NOT FOUND in the Word List.", 14, {"D:dog"}},
    };
    for (const auto& c : cases) {
        requests.clear();
        results.assign(c.results.begin(), c.results.end());
        text("dog");
        keys({f(c.key)});
        if (c.key == 4) {
            look([&] {
                EXPECT_EQ(message(), "Are you sure you want to Remove this Word?  Type y or n.");
                EXPECT_EQ(at(18, 0, 17), "          Word: [");
            });
            text("y");
        }
        look([&] {
            EXPECT_EQ(message(), c.message) << c.key << " " << c.results[0];
            EXPECT_EQ(message_attr(), c.attribute) << c.message;
            EXPECT_EQ(requests, c.requests) << c.message;
        });
        keys({f(3)});
        run();
    }
}

TEST_F(WordListEditor, TooLittleRoomRefusesAnAddWithoutTouchingTheWordFiles) {
    testing_rig::set_data_drive_free(511);
    text("dog");
    keys({f(9)});
    look([&] {
        EXPECT_EQ(message(), "WORD NOT ADDED - There is not enough room on your disk.");
        EXPECT_EQ(message_attr(), 12);
    });
    keys({f(3)});
    run();
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(snapshots.empty());
}

TEST_F(WordListEditor, ADiskErrorGoesThroughTheDialogAndTheRequestIsMadeAgain) {
    results = {WORD_DISK_ERROR, 1};
    // The dialog's 2-second pause passes on the test clock without a key.
    auto script = console->on_wait;
    console->on_wait = [this, script](int64_t timeout_ms) {
        if (timeout_ms <= 0) return script(timeout_ms);
        clock->advance(timeout_ms);
        return true;
    };
    text("dog");
    keys({f(2)});
    look([&] { EXPECT_NE(message().find("to try again"), std::string::npos) << message(); });
    keys({KB_ENTER});
    look([&] { EXPECT_EQ(message(), "That Word is in the Word List."); });
    keys({f(3)});
    run();
    EXPECT_EQ(requests, (Strings{"S:dog", "S:dog"}));
}

TEST_F(WordListEditor, LeavingAfterTypingAsksAndNoStays) {
    text("dog");
    keys({f(3)});
    look([&] { EXPECT_EQ(message(), "Are you sure you want to Return?  Type y or n."); });
    text("n");
    look([&] {
        EXPECT_EQ(row(0), heading("CHANGE THE WORD LIST"));
        EXPECT_EQ(at(18, 17, 3), "dog");
    });
    keys({f(4)});
    text("n");  // not removed: the screen is drawn again, and the function counts as done
    keys({f(3)});
    run();
    EXPECT_TRUE(requests.empty());
}

}  // namespace
