// Keypad spelling: the keys of a far end, as the key ring holds them, turned into the text shown
// under "Other: ": words, sentence ends, GO AHEAD, numbers, money, letter pairs with their error
// marks, erasing, the too-long word and the say-again.
#include <gtest/gtest.h>

#include <cstring>

#include "conversation_drive.h"
#include "platform/dosfs.h"
#include "store/disk.h"
#include "telephony/speech.h"
#include "wordlist/word_list.h"
#include "wordlist/word_order.h"
#include "conversation_call.h"

namespace conversation_testing {
namespace {

// The transcript's line being built, as the checks below read it.
const int16_t& current_line = transcript_slot_being_built();

class Spelling : public ConversationDrive {
protected:
    // The text a fresh conversation shows after the keys.
    std::string spelled(const std::string& keys) {
        spelling_reset();
        start_spelling();
        spell(keys);
        return spelled_line;
    }
};

TEST_F(Spelling, KeySequencesAndTheTextTheyGive) {
    const struct {
        const char* keys;
        const char* text;
    } cases[] = {
        {"364*", "(dog, fog) "},  // several words: no capital inside the parenthesis
        {"3463*", "Fine "},
        {"3463**", "Fine.  "},
        {"3463***", "Fine.   (GO AHEAD).  "},
        {"3463****", "Fine.   (GO AHEAD).  "},
        {"3463**4*26*", "Fine.  I am "},  // the word after a sentence end has its capital
        {"#3*#*#5*", "3.5 "},
        {"67*#*76484*", "Mr.smith "},      // a point after a word without ending the sentence
        {"#10*", "10 "},
        {"000*", "(000) "},
        {"#1985*", "1985 "},
        {"##1995*", "$19.95 "},
        {"##5*", "$.05 "},
        {"###236341*", "Cog "},
        {"3463*###236341*", "Fine cog "},
        {"3463*###23634*", "Fine co<4> "},
        {"3463*###252*", "Fine <2>k "},
        {"3463*###2526*", "Fine <25><26> "},
        {"3463*###253*", "Fine <2>l "},
        {"3463*###2043*", "Fine <20>i "},
        {"3463*###13*", "Fine <13> "},
        {"43#3463*", "Fine "},              // the erased digits are gone, the word starts anew
        {"##43#1985*", "(1985) "},          // erasing also ends the "#" mode
        {"##*#1985*", ".1985 "},            // a lone star ends money mode, not only "#"
        {"###*3463*", ".Fine "},
        {"**", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(spelled(c.keys), c.text) << c.keys;
}

TEST_F(Spelling, LetterPairsAndMoney) {
    const struct {
        const char* digits;
        const char* text;
    } pairs[] = {
        {"236341", "cog"}, {"23634", "co<4>"}, {"252", "<2>k"}, {"2526", "<25><26>"},
        {"11", "q"}, {"12", "z"}, {"13", "<13>"}, {"131", "<1>d"}, {"7", "<7>"},
        {"93", "y"}, {"94", "<94>"}, {"2545", "<25><45>"}, {"", ""},
    };
    for (const auto& c : pairs) EXPECT_EQ(decode_letter_pairs(c.digits), c.text) << c.digits;
    // More than 64 characters of marks: the keys are shown as they were keyed.
    const std::string marks(64, '9');
    EXPECT_EQ(decode_letter_pairs(marks), "<" + marks + ">");
    EXPECT_EQ(decode_letter_pairs(std::string(64, '2')), std::string(32, 'b'));
    EXPECT_EQ(money_text("1995"), "$19.95");
    EXPECT_EQ(money_text("5"), "$.05");
    EXPECT_EQ(money_text("10"), "$.10");
    EXPECT_EQ(money_text("100"), "$1.00");
}

TEST_F(Spelling, AWordTooLongIsShownTellsTheOtherPersonAndDropsThePendingKeys) {
    const struct {
        std::string keys;
        std::string text;
    } cases[] = {
        {std::string(33, '2') + "3463*", "(" + std::string(32, '2') + ") "},
        {"#" + std::string(65, '5') + "3463*", "(" + std::string(64, '5') + ") "},
        {"###" + std::string(65, '5') + "3463*", "<" + std::string(64, '5') + "> "},
    };
    for (const auto& c : cases) {
        driver->spoken.clear();
        EXPECT_EQ(spelled(c.keys), c.text) << c.keys;
        EXPECT_EQ(key_read_index, key_write_index);
        EXPECT_EQ(spelling_flags & (HASH_MODE | MONEY_MODE | LETTER_MODE), 0);
        const auto texts = driver->texts();
        ASSERT_EQ(texts.size(), 2u) << c.keys;
        EXPECT_EQ(texts[0], "You have keyed in a word that is too long. ");
    }
    // 32 letters are a word still.
    driver->spoken.clear();
    EXPECT_EQ(spelled(std::string(32, '2') + "*"), "(" + std::string(32, '2') + ") ");
    EXPECT_TRUE(driver->texts().empty());
}

TEST_F(Spelling, FourHashesSpeakTheLastMessageAgainAndAFifthStartsOver) {
    std::strcpy(last_message, "Hello there");
    driver->spoken.clear();
    EXPECT_EQ(spelled("####"), "");
    EXPECT_EQ(driver->texts(), std::vector<std::string>{"Hello there..  "});
    EXPECT_EQ(hash_count, 0);
    EXPECT_EQ(spelling_flags & HASH_MODE, 0);
    EXPECT_EQ(say_again_active, 0);
    // Keys already received after the fourth are dropped; a fifth "#" keyed later is a first.
    EXPECT_EQ(spelled("####3463*"), "");
    spell("#1985*");
    EXPECT_EQ(spelled_line, "1985 ");
    // Nothing to repeat: nothing is spoken.
    last_message[0] = 0;
    driver->spoken.clear();
    spelled("####");
    EXPECT_TRUE(driver->texts().empty());
}

TEST_F(Spelling, EachConversationStartsWithItsOwnCount) {
    // The last call ended after three "#": its count must not turn this call's first "#" into a
    // say-again that throws the keys away.
    spelling_reset();
    spell("###");
    ASSERT_EQ(hash_count, 3);
    start_spelling();
    spelled_line.clear();
    spell("#1985*");
    EXPECT_EQ(spelled_line, "1985 ");
}

TEST_F(Spelling, ALookupThatFailsOnTheDiskShowsTheDigitsAsTheyAre) {
    install_critical_error_handler();
    platform::FileFault fault;
    fault.ops = platform::FOP_OPEN | platform::FOP_READ;
    fault.path = "S03.WRD";
    fault.times = -1;
    platform::inject_fault(fault);
    EXPECT_EQ(spelled("364*"), "364 ");
    platform::clear_faults();
    disk_error_code = 0;
}

TEST_F(Spelling, OnlyTheKeysUpToTheGivenIndexAreHandled) {
    spelling_reset();
    start_spelling();
    key("3463");
    const int16_t target = key_write_index;
    key("*");
    process_keys(target);
    EXPECT_EQ(std::string(key_word), "3463");
    EXPECT_EQ(spelled_line, "");
    process_keys(key_write_index);
    EXPECT_EQ(spelled_line, "Fine ");
    // The ring wraps after its last entry.
    key_read_index = key_write_index = KEY_RING_SIZE - 2;
    spell("3463*");
    EXPECT_EQ(spelled_line, "Fine fine ");
}


// The sentence decoded as a whole on the rows under "Other: ": a later word reorders a list
// shown before it, over itself, on the line being keyed, on the line moved up above it, and
// across the two; a list that has gone into the transcript stays as it went.
class SentenceOnScreen : public Spelling {
protected:
    void SetUp() override {
        Spelling::SetUp();
        write_main({"hello", "are", "on", "no", "smarter", "it's", "its", "own"});
        ASSERT_EQ(load_word_list(), WORDS_NO_USER_FILES);
        set_word_model(std::make_unique<TableWordModel>(std::map<std::string, double>{
            {"hello", -2}, {"are", -2}, {"on", -2}, {"no", -2}, {"smarter", -5}, {"are on", -1},
            {"are no", -2}, {"no smarter", -1}, {"on smarter", -4}, {"it's", -2}, {"its", -2.5},
            {"own", -3}, {"its own", -0.5}}));
        set_word_order(WordOrder::context);
        spelling_reset();
        start_spelling();
    }
    // Keys the words one by one, the rows drawn after each as the conversation draws them;
    // returns the line moved up and the line keyed, "|" between them.
    std::string rows_after(const std::vector<std::string>& words) {
        for (const std::string& w : words) {
            spell(w + "*");
            show_other_area();
        }
        return spelled_overflow + "|" + spelled_line;
    }
};

TEST_F(SentenceOnScreen, ALaterWordReordersAListInItsPlace) {
    const std::string hellos = "43556*43556*43556*43556*43556*43556*43556*43556*43556*43556**";
    struct Case {
        const char* what;
        std::string before;  // keys before the sentence
        std::vector<std::string> words;
        std::string rows;
    };
    const Case cases[] = {
        {"on the line keyed", "", {"273", "66"}, "|Are (on, no) "},
        {"on the line keyed", "", {"273", "66", "7627837"}, "|Are (no, on) smarter "},
        {"cut at the list's own space", hellos, {"273", "66", "7627837"},
         "Hello hello hello hello hello hello hello hello hello hello.  Are (no,|on) smarter "},
        {"cut elsewhere in its new order: cut again", hellos, {"487", "696"},
         "Hello hello hello hello hello hello hello hello hello hello.  (its,|it's) own "},
    };
    for (const Case& c : cases) {
        spelling_reset();
        start_spelling();
        spell(c.before);
        show_other_area();
        EXPECT_EQ(rows_after(c.words), c.rows) << c.what;
    }
}

TEST_F(SentenceOnScreen, AListInTheTranscriptStaysAsItWent) {
    EXPECT_EQ(rows_after({"273", "66"}), "|Are (on, no) ");
    // The rows go into the transcript, as when the user speaks.
    add_other_line(spelled_line.c_str());
    spelled_line.clear();
    EXPECT_EQ(rows_after({"7627837"}), "|smarter ");
    EXPECT_STREQ(transcript_lines[current_line], "OTHER: Are (on, no) ");
}

}  // namespace
}  // namespace conversation_testing
