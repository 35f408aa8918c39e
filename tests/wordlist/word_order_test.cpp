// The order of the words of a key sequence: by context after the words before them, the places
// that stay (no history, unknown words, the user's words, list order), the same words shown as
// in list order, the readings of 7 and 9 as Q and Z, and start-up with and without a model.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "wordlist/word_list.h"
#include "wordlist/word_order.h"
#include "word_drive.h"

namespace {

using word_testing::WordDrive;

// Main list words in their files' order, as the list offers them without context.
const std::vector<std::string> MAIN_WORDS = {
    "an", "am", "find", "fine", "dime", "dine", "the", "tie", "vie", "are", "ape", "how", "goo",
    "good", "home", "gone", "hood", "bye", "aye", "kids", "lies", "lids", "bring", "it", "is",
    "suite", "quite", "pizza", "quiz", "zero", "zoo", "saw", "i"};

// The headless model: likelihoods chosen so that each history favours a different word.
std::unique_ptr<WordModel> twin() {
    return std::make_unique<TableWordModel>(std::map<std::string, double>{
        {"i", -1.5}, {"am", -3}, {"an", -2}, {"i am", -0.5}, {"i an", -5},
        {"find", -4}, {"fine", -4.5}, {"dine", -6}, {"am fine", -1.5}, {"i am fine", -0.8},
        {"am find", -4}, {"the", -1}, {"tie", -4}, {"vie", -6}, {"saw", -3}, {"saw the", -1},
        {"are", -2}, {"ape", -5}, {"how", -3}, {"how are", -0.7}, {"good", -3},
        {"kids", -4}, {"lies", -4.5}, {"lids", -6}, {"bring", -4}, {"the kids", -3},
        {"bring the kids", -1}, {"it", -2}, {"is", -2}, {"suite", -5}, {"quite", -4.5},
        {"it is quite", -1.5}, {"fime", -7}});
}

class WordOrderTest : public WordDrive {
protected:
    void SetUp() override {
        WordDrive::SetUp();
        write_main(MAIN_WORDS);
        ASSERT_EQ(load_word_list(), WORDS_NO_USER_FILES);
        set_word_model(twin());
        set_word_order(WordOrder::context);
    }
    std::string in_context(const std::string& before, const std::string& digits, int size = 80,
                           int16_t* more = nullptr) {
        std::string keys = digits;
        char output[128] = {};
        int16_t more_flag = 1;
        lookup_keys_in_context(keys.data(), &more_flag, output, size, before);
        if (more) *more = more_flag;
        return output;
    }
};

TEST_F(WordOrderTest, ContextPutsTheLikelyWordFirstAndKeepsTheRest) {
    struct Case {
        const char* what;
        const char* before;
        const char* digits;
        const char* shown;
    };
    const Case cases[] = {
        {"after one word", "I ", "26", "(am, an)"},
        {"after two words; dime, unknown, keeps its place", "I am ", "3463", "(fine, find, dime, dine)"},
        {"a word read from a list", "(How, Goo) ", "273", "(are, ape)"},
        {"two words back, the first chosen", "I (saw, ...) ", "843", "(the, tie, vie)"},
        {"a trigram over a bigram", "Bring the ", "5437", "(kids, lies, lids)"},
        {"the first word of a call", "", "26", "(an, am)"},
        {"the first word of a sentence", "I am fine.  ", "26", "(an, am)"},
        {"after the go ahead", "I am fine.   (GO AHEAD).  ", "26", "(an, am)"},
        {"after a number", "I (4263) ", "26", "(an, am)"},
        {"after money", "I $19.95 ", "26", "(an, am)"},
        {"after an unknown word", "Zork ", "26", "(an, am)"},
        {"a word alone stays", "I am ", "4", "i"},
        {"keys that find nothing", "I am ", "000", "(000)"},
    };
    for (const Case& c : cases) EXPECT_EQ(in_context(c.before, c.digits), c.shown) << c.what;
}

TEST_F(WordOrderTest, UserWordsKeepTheirPlaceAheadOfWordsTheModelKnows) {
    // "Fime" is known to the model, less likely than any main word after "i am"; "Eime" is not.
    ASSERT_EQ(edit_word("Fime", 'A'), EDIT_DONE);
    ASSERT_EQ(edit_word("Eime", 'A'), EDIT_DONE);
    EXPECT_EQ(in_context("I am ", "3463"), "(Eime, Fime, fine, find, dime, dine)");
    set_word_order(WordOrder::list);
    EXPECT_EQ(in_context("I am ", "3463"), "(Eime, Fime, find, fine, dime, dine)");
}

TEST_F(WordOrderTest, ListOrderAndNoModelGiveTheWordFilesOrderExactly) {
    const char* seqs[] = {"26", "3463", "843", "5437", "273", "4663"};
    for (WordOrder order : {WordOrder::list, WordOrder::context}) {
        set_word_order(order);
        if (order == WordOrder::context) set_word_model(nullptr);
        for (const char* d : seqs) {
            auto plain = lookup(d);
            EXPECT_EQ(in_context("I am the ", d), plain.text) << d;
        }
    }
    EXPECT_EQ(in_context("I ", "26"), "(an, am)");
}

TEST_F(WordOrderTest, TheSameWordsAreShownOnlyTheirOrderChanges) {
    // Room for two words of four letters: the list's first two are shown, with its "more".
    int16_t more = 0;
    EXPECT_EQ(in_context("I am ", "3463", 16, &more), "(fine, find)");
    EXPECT_EQ(more, 1);
    auto plain = lookup("3463", 16);
    EXPECT_EQ(plain.text, "(find, fine)");
    EXPECT_EQ(plain.more, 1);
}

TEST_F(WordOrderTest, QAndZOnSevenAndNineAsWellAsOne) {
    struct Case {
        const char* before;
        const char* digits;
        const char* shown;
    };
    const Case cases[] = {
        {"", "74992", "pizza"},              // both Zs on 9
        {"", "74912", "pizza"},              // one on 9, one on 1
        {"", "74112", "pizza"},              // both on 1, as ever
        {"", "7849", "quiz"},                // Q on 7, Z on 9
        {"", "1841", "quiz"},
        {"", "9376", "zero"},
        {"", "966", "zoo"},
        {"", "78483", "(suite, quite)"},     // both readings, in the files' order
        {"It is ", "78483", "(quite, suite)"},  // and ordered by context
        {"", "18483", "quite"},
        {"", "99999", "(99999)"},
    };
    for (const Case& c : cases) EXPECT_EQ(in_context(c.before, c.digits), c.shown) << c.digits;
}

TEST_F(WordOrderTest, HistoryIsTheLastTwoWordsOfTheSentence) {
    struct Case {
        const char* text;
        std::vector<std::string> history;
    };
    const Case cases[] = {
        {"", {}},
        {"I ", {"i"}},
        {"Well I am ", {"i", "am"}},
        {"Fine.  Bring the ", {"bring", "the"}},
        {"I (am, an) (find, fine...) ", {"am", "find"}},
        {"Yes.  ", {}},
        {"It is #<727> ", {}},
        {"It costs $5.00 now ", {"now"}},
        {"Don't ", {"don't"}},
    };
    for (const Case& c : cases) EXPECT_EQ(sentence_history(c.text), c.history) << c.text;
    // However long the text before, only its end is read, and the last items come out whole.
    std::string long_text;
    for (int i = 0; i < 20000; ++i) long_text += "(the, tie, vie) word ";
    for (const char* end : {"I (am, an) (find, fine...) ", "(bring, aping) (find, fine...) "})
        EXPECT_EQ(sentence_history(long_text + end), sentence_history(end)) << end;
}

TEST(WordOrderStart, TheSettingAndTheModelFile) {
    struct Case {
        const char* order;  // ZOR_WORD_ORDER, or nullptr
        const char* model;  // ZOR_WORD_MODEL
        WordOrder expected;
        bool note;
    };
    const std::string broken = testing::TempDir() + "/broken.lm.bin";
    std::ofstream(broken) << "not a language model\n";
    const Case cases[] = {
        {"list", "/nonexistent/en-us.lm.bin", WordOrder::list, false},
        {nullptr, "/nonexistent/en-us.lm.bin", WordOrder::list, true},
        {"context", broken.c_str(), WordOrder::list, true},
    };
    for (const Case& c : cases) {
        word_order_reset();
        if (c.order) setenv("ZOR_WORD_ORDER", c.order, 1);
        else unsetenv("ZOR_WORD_ORDER");
        setenv("ZOR_WORD_MODEL", c.model, 1);
        std::string note;
        EXPECT_EQ(start_word_order(&note), c.expected) << c.model;
        EXPECT_EQ(!note.empty(), c.note) << c.model;
        if (c.note) {
            EXPECT_NE(note.find(c.model), std::string::npos) << note;
        }
        EXPECT_EQ(word_model(), nullptr);
    }
    unsetenv("ZOR_WORD_ORDER");
    unsetenv("ZOR_WORD_MODEL");
    word_order_reset();
}

// Crafted model files are refused before the parser sees them: the program starts in list
// order with a note, and never crashes, exits or waits.
TEST(WordOrderStart, ACraftedModelIsRefusedNotParsed) {
    const std::string dir = testing::TempDir();
    auto file = [&](const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    std::string trie = "Trie Language Model";
    auto le32 = [](uint32_t v) {
        return std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
    };
    const std::string padding(4096, '\0');
    const std::string arpa_tail = "\n\\1-grams:\n-1.0 <s> 0\n-1.0 </s>\n-1.0 hello 0\n\n\\end\\\n";
    const std::string fifo = dir + "/model.fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* why;
    };
    std::vector<Case> cases = {
        {file("order200.lm.bin", trie + char(200) + le32(3) + le32(2) + le32(1) + padding), "order"},
        {file("order0.lm.bin", trie + char(0) + padding), "order"},
        {file("counts.lm.bin", trie + char(3) + le32(0xb8c8f66a) + le32(5) + le32(5) + padding), "counts"},
        {file("short.lm.bin", trie + char(3) + le32(1)), "cut short"},
        {file("negative.arpa", "\\data\\\nngram 1=-5\n" + arpa_tail), "counts"},
        {file("letters.arpa", "\\data\\\nngram 1=abc\n" + arpa_tail), "counts"},
        {file("huge.arpa", "\\data\\\nngram 1=3\nngram 2=999999999\n" + arpa_tail), "counts"},
        {file("skipped.arpa", "\\data\\\nngram 1=3\nngram 3=1\n" + arpa_tail), "order"},
        {file("deep.arpa", "\\data\\\nngram 1=3\nngram 2=1\nngram 3=1\nngram 4=1\nngram 5=1\nngram 6=1\n" + arpa_tail), "order"},
        {"/dev/zero", "not a regular file"},
        {dir, "not a regular file"},
        {fifo, "not a regular file"},
    };
    for (const Case& c : cases) {
        word_order_reset();
        unsetenv("ZOR_WORD_ORDER");
        setenv("ZOR_WORD_MODEL", c.path.c_str(), 1);
        std::string note;
        EXPECT_EQ(start_word_order(&note), WordOrder::list) << c.path;
        EXPECT_NE(note.find("is refused ("), std::string::npos) << c.path << ": " << note;
        EXPECT_NE(note.find(c.why), std::string::npos) << c.path << ": " << note;
        EXPECT_EQ(word_model(), nullptr);
    }
    // A sane text model is read.
    word_order_reset();
    setenv("ZOR_WORD_MODEL", file("sane.arpa", "\\data\\\nngram 1=3\n" + arpa_tail).c_str(), 1);
    std::string note;
    const WordOrder order = start_word_order(&note);
    if (order == WordOrder::context) {
        ASSERT_NE(word_model(), nullptr);
        EXPECT_TRUE(word_model()->knows("hello"));
    } else {
        EXPECT_EQ(note.find("is refused"), std::string::npos) << note;  // built without the library
    }
    ::unlink(fifo.c_str());
    unsetenv("ZOR_WORD_MODEL");
    word_order_reset();
}

// The model Debian ships, where it is installed: the cases that made the order worth having.
class RealModel : public WordDrive {
protected:
    void SetUp() override {
        WordDrive::SetUp();
        unsetenv("ZOR_WORD_ORDER");
        unsetenv("ZOR_WORD_MODEL");
        if (start_word_order() != WordOrder::context) GTEST_SKIP() << "no language model";
        write_main(MAIN_WORDS);
        ASSERT_EQ(load_word_list(), WORDS_NO_USER_FILES);
    }
};

TEST_F(RealModel, EverydayPhrases) {
    struct Case {
        const char* before;
        const char* digits;
        const char* first;
    };
    const Case cases[] = {
        {"How ", "273", "(are,"},   {"I am ", "3463", "(fine,"}, {"I saw ", "843", "(the,"},
        {"I ", "26", "(am,"},       {"Bring the ", "5437", "(kids,"}, {"It is ", "78483", "(quite,"},
        {"The ", "74992", "pizza"},
    };
    for (const Case& c : cases) {
        std::string keys = c.digits;
        char output[80];
        int16_t more = 1;
        lookup_keys_in_context(keys.data(), &more, output, sizeof output, c.before);
        EXPECT_EQ(std::string(output).rfind(c.first, 0), 0u) << c.before << c.digits << " " << output;
    }
}

}  // namespace

namespace {

// The sentence decoded as a whole: a headless model in which the word after a list settles it.
std::unique_ptr<WordModel> sentence_twin() {
    return std::make_unique<TableWordModel>(std::map<std::string, double>{
        {"<s>", 0},          {"</s>", 0},          {"are", -2},        {"on", -2},
        {"no", -2},          {"smarter", -5},      {"we", -2},         {"<s> we", -1},
        {"are on", -1},      {"are no", -2},       {"no smarter", -1}, {"on smarter", -4},
        {"than", -2},        {"them", -2},         {"smarter than", -0.5},
        {"i", -1.5},         {"am", -3},           {"an", -2},         {"i an", -1},
        {"i am", -1.5},      {"am </s>", -0.2},    {"an </s>", -4},    {"<s> an", -3},
        {"<s> am", -1},      {"fime", -7}});
}

KeyCandidates keyed(std::vector<std::string> words, std::vector<bool> from_user = {}) {
    KeyCandidates k;
    k.result = int(words.size());
    k.letters = int(words[0].size());
    for (size_t i = 0; i < words.size(); ++i)
        k.words.push_back({words[i], i < from_user.size() && from_user[i]});
    return k;
}

std::string order_of(const std::vector<KeyCandidate>& words) {
    std::string s;
    for (const KeyCandidate& w : words) s += (s.empty() ? "" : " ") + w.text;
    return s;
}

// Each open word's order, oldest first: "are | on no | smarter".
std::string open_orders(SentenceDecoder& d) {
    std::string s;
    for (SentenceWord& w : d.open_words()) s += (s.empty() ? "" : " | ") + order_of(w.shown);
    return s;
}

class SentenceOrder : public testing::Test {
protected:
    void SetUp() override {
        set_word_model(sentence_twin());
        set_word_order(WordOrder::context);
    }
    void TearDown() override { word_order_reset(); }
    SentenceDecoder d;
};

TEST_F(SentenceOrder, LaterWordsReorderEarlierOnesUntilTheySettle) {
    struct Step {
        std::vector<std::string> keyed;  // a word's candidates in the list's order; {} a sentence end
        const char* open;                // then the open words' orders
    };
    const Step steps[] = {
        {{"we"}, "we"},
        {{"are"}, "we | are"},
        {{"on", "no"}, "we | are | on no"},          // after "are" alone, "on" leads
        {{"smarter"}, "we | are | no on | smarter"},  // "no smarter" decides it
        {{"than", "them"}, "are | no on | smarter | than them"},  // "we" has settled
        {{"i"}, "no on | smarter | than them | i"},
        {{"an", "am"}, "smarter | than them | i | an am"},  // "no" settled after three more
        {{}, "than them | i | am an"},                      // the sentence's end settles "am"
        {{"an", "am"}, "am an"},                            // a new sentence: "<s> am"
    };
    for (const Step& s : steps) {
        if (s.keyed.empty()) d.end_sentence();
        else d.add_word(keyed(s.keyed));
        EXPECT_EQ(open_orders(d), s.open) << (s.keyed.empty() ? "end" : s.keyed[0]);
    }
}

TEST_F(SentenceOrder, SettledWordsAreTheContextAndBreaksCutIt) {
    // "an" led when "i" was settled as context: the words before the open ones still count.
    d.add_word(keyed({"i"}));
    d.settle_first(1);
    EXPECT_EQ(order_of(d.add_word(keyed({"am", "an"})).shown), "an am");
    // After a number nothing is before the word: the model's likelihood alone orders it.
    d.add_break();
    EXPECT_EQ(open_orders(d), "");
    EXPECT_EQ(order_of(d.add_word(keyed({"am", "an"})).shown), "an am");
    d.reset();
    EXPECT_EQ(order_of(d.add_word(keyed({"an", "am"})).shown), "am an");  // "<s> am"
}

TEST_F(SentenceOrder, TheRulesOfTheOrderStay) {
    struct Case {
        const char* what;
        WordOrder order;
        bool model;
        std::vector<std::string> list;
        std::vector<bool> from_user;
        const char* after_smarter;  // the list's order once "smarter" follows it, after "are"
    };
    const Case cases[] = {
        {"decoded", WordOrder::context, true, {"on", "no"}, {}, "no on"},
        {"a user's word keeps the first place", WordOrder::context, true, {"on", "no"}, {true}, "on no"},
        {"an unknown word keeps its place", WordOrder::context, true, {"oo", "on", "no"}, {}, "oo no on"},
        {"the word files' order", WordOrder::list, true, {"on", "no"}, {}, "on no"},
        {"no model", WordOrder::context, false, {"on", "no"}, {}, "on no"},
    };
    for (const Case& c : cases) {
        set_word_order(c.order);
        set_word_model(c.model ? sentence_twin() : nullptr);
        SentenceDecoder s;
        s.add_word(keyed({"are"}));
        s.add_word(keyed(c.list, c.from_user));
        s.add_word(keyed({"smarter"}));
        EXPECT_EQ(order_of(s.open_words()[1].shown), c.after_smarter) << c.what;
        EXPECT_EQ(s.open_words()[1].shown.size(), c.list.size()) << c.what;
    }
}

// The conversation's own words: a name said once leads the next time its keys come, over a word
// the model alone finds likelier, until the conversation ends or a thousand words have passed;
// the rules of the order stay.
TEST_F(SentenceOrder, WordsSaidBeforeInTheConversationComeFirst) {
    set_word_model(std::make_unique<TableWordModel>(std::map<std::string, double>{
        {"<s>", 0}, {"</s>", 0}, {"danny", -3}, {"fanny", -5}, {"we", -1}}));
    auto said_fanny = [](SentenceDecoder& s) {
        s.add_word(keyed({"fanny"}));  // keys that only she has
        s.end_sentence();
    };
    auto next = [](SentenceDecoder& s, std::vector<std::string> list, std::vector<bool> from_user = {}) {
        s.add_word(keyed(list, from_user));
        s.end_sentence();
        return order_of(s.open_words().back().shown);
    };
    EXPECT_EQ(next(d, {"danny", "fanny"}), "danny fanny");  // nothing said before
    d.reset();
    said_fanny(d);
    EXPECT_EQ(next(d, {"danny", "fanny"}), "fanny danny");
    EXPECT_EQ(next(d, {"danny", "fanny"}, {true}), "danny fanny");  // the user's word stays first
    EXPECT_EQ(next(d, {"danny", "zork", "fanny"}), "fanny zork danny");  // unknown: in its place
    d.reset();  // a new conversation
    EXPECT_EQ(next(d, {"danny", "fanny"}), "danny fanny");

    SentenceDecoder off;
    off.recall_conversation(false);
    said_fanny(off);
    EXPECT_EQ(next(off, {"danny", "fanny"}), "danny fanny");

    // Words settle three words later: after 999 more, 996 have settled, and she is among the last
    // thousand; after 1,003, a thousand have settled since.
    for (const auto& [then, order] : {std::pair<int, const char*>{999, "fanny danny"}, {1003, "danny fanny"}}) {
        SentenceDecoder s;
        said_fanny(s);
        for (int i = 0; i < then; ++i) s.add_word(keyed({"we"}));
        EXPECT_EQ(next(s, {"danny", "fanny"}), order) << then;
    }
}

}  // namespace

namespace {

// Sentences in which the last round's order led with the wrong word and the words after it
// settle the question: x of "(x, y)" led after the words before it alone.
TEST_F(RealModel, TheWordsAfterAListSettleIt) {
    struct Case {
        std::vector<std::vector<std::string>> words;
        size_t at;
        const char* first_shown;
        const char* settled;
    };
    const Case cases[] = {
        {{{"we"}, {"are"}, {"on", "no"}, {"smarter"}}, 2, "on", "no"},
        {{{"from"}, {"sony", "snow"}, {"white"}}, 1, "sony", "snow"},
        {{{"i"}, {"am"}, {"fine"}, {"thank"}, {"you"}}, 2, "fine", "fine"},
    };
    for (const Case& c : cases) {
        SentenceDecoder d;
        std::string shown, settled;
        auto follow = [&] {
            for (SentenceWord& w : d.open_words())
                if (w.place == c.at) settled = w.shown[0].text;
        };
        for (size_t i = 0; i < c.words.size(); ++i) {
            SentenceWord& w = d.add_word(keyed(c.words[i]), i);
            if (i == c.at) shown = w.shown[0].text;
            follow();
        }
        d.end_sentence();
        follow();
        EXPECT_EQ(shown, c.first_shown) << c.words[c.at][0];
        EXPECT_EQ(settled, c.settled) << c.words[c.at][0];
    }
}

}  // namespace

namespace {

// The model mapped in place gives the library's likelihoods: every history a sentence can give
// (none, one word, two), over words of every kind the lists hold.
TEST(MappedModel, LikelihoodsAsTheLibraryReadsThem) {
    auto mapped = open_mapped_model(DEFAULT_WORD_MODEL);
    auto library = open_library_model(DEFAULT_WORD_MODEL);
    if (!mapped || !library) GTEST_SKIP() << "no language model at " << DEFAULT_WORD_MODEL;
    const std::vector<std::string> words = {
        "<s>", "i", "am", "an", "fine", "find", "the", "tie", "kids", "are", "on", "no", "smarter",
        "its", "it's", "own", "snow", "sony", "white", "quite", "suite", "'bout", "zyuganov", "</s>",
        "of", "fool", "dullness", "fullness", "a", "aachen"};
    int compared = 0;
    for (const std::string& w : words) {
        EXPECT_EQ(mapped->knows(w), library->knows(w)) << w;
        if (!library->knows(w)) continue;
        for (const std::string& a : words)
            for (const std::string& b : words) {
                if (!library->knows(a) || !library->knows(b)) continue;
                for (const auto& h : {std::vector<std::string>{}, std::vector<std::string>{b},
                                      std::vector<std::string>{a, b}}) {
                    EXPECT_NEAR(mapped->score(w, h), library->score(w, h), 1e-3)
                        << (h.size() > 1 ? h[0] + " " : "") << (h.empty() ? "" : h.back() + " ") << w;
                    ++compared;
                }
            }
    }
    EXPECT_GT(compared, 20000);
    EXPECT_FALSE(mapped->knows("notawordatall"));
    EXPECT_FALSE(mapped->knows(""));
}

// A file that is not whole, or not one at all, is refused; one that lies about its counts is
// read within its bounds.
TEST(MappedModel, ADamagedFileIsRefusedOrReadWithinItsBounds) {
    std::ifstream in(DEFAULT_WORD_MODEL, std::ios::binary);
    if (!in) GTEST_SKIP() << "no language model at " << DEFAULT_WORD_MODEL;
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(read_trie_model(file.data(), file.size()), nullptr);
    for (size_t cut : {size_t(0), size_t(10), size_t(40), file.size() / 2, file.size() - 1})
        EXPECT_EQ(read_trie_model(file.data(), cut), nullptr) << cut;
    std::vector<uint8_t> longer = file;
    longer.push_back('\n');
    EXPECT_EQ(read_trie_model(longer.data(), longer.size()), nullptr);
    const std::string text = "\\data\\\nngram 1=1\n\n\\1-grams:\n-1.0 a\n\n\\end\\\n";
    EXPECT_EQ(read_trie_model(reinterpret_cast<const uint8_t*>(text.data()), text.size()), nullptr);
    // The unigrams' first bigrams pointing far outside the arrays.
    std::vector<uint8_t> lying = file;
    const size_t unigrams = 19 + 1 + 12 + 4 + 3 * 65536 * 4;
    for (size_t i = 0; i < 2000; ++i) std::memset(lying.data() + unigrams + i * 12 + 8, 0xff, 4);
    auto model = read_trie_model(lying.data(), lying.size());
    ASSERT_NE(model, nullptr);
    EXPECT_LT(model->score("a", {"the", "of"}), 0.0);
}

}  // namespace
