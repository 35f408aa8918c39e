// The words a far-end phone keys, in context order, with the real programs: zorprog in a real
// (pseudo-)terminal, the sonakern daemon, and a scripted phone on the far-end socket. Every word
// the screen shows first is the one keyed, with Q and Z keyed on 7 and 9 as today's keypads
// print them. When the language model is not installed the test is skipped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/far_end_phone.h"
#include "support/menu_steps.h"
#include "support/pty_terminal.h"
#include "support/test_home.h"
#include "wordlist/word_order.h"

namespace {

using testing_rig::PtyTerminal;
using testing_rig::ScriptedPhone;
using namespace testing_rig::keys;

// The other party's text as one line: rows 16 and 17 after "Other: ", joined where they wrap,
// spaces run together.
std::string other_text(PtyTerminal& t) {
    std::string joined;
    for (int r = 16; r <= 17; ++r) joined += t.row_text(r).substr(7) + " ";
    std::string text;
    for (char c : joined)
        if (c != ' ' || (!text.empty() && text.back() != ' ')) text += c;
    return text;
}

bool other_has(PtyTerminal& t, const std::string& text, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (other_text(t).find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        t.pump(100);
    }
}

long rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// zorprog in context order answers the phone's call; the introduction is skipped with 0 and #.
void answer_call(testing_rig::TestHome& home, PtyTerminal& t, ScriptedPhone& phone) {
    ASSERT_TRUE(home.made_drive);
    auto env = home.env();
    env["ZOR_WORD_ORDER"] = "context";
    ASSERT_TRUE(t.start(std::string(ZOR_BINARY_DIR) + "/bin/zorprog", env));
    ASSERT_TRUE(testing_rig::reach_menu_with_a_user(t)) << t.row_text(0) << t.row_text(22);
    ASSERT_TRUE(phone.connect(testing_rig::farend_socket(home)));
    ASSERT_TRUE(phone.wait_line("HELLO", 5000));
    phone.send("CALL");
    ASSERT_TRUE(phone.wait_line("OK", 5000));
    ASSERT_TRUE(t.wait_for(0, "INCOMING CALL", 10000)) << t.row_text(0);
    t.send(F10);
    ASSERT_TRUE(t.wait_for(0, "CONVERSATION", 10000)) << t.row_text(0);
    ASSERT_TRUE(phone.wait_line("CONNECTED", 10000));
    // The first words heard, then 0 and # skip the rest of the introduction.
    ASSERT_TRUE(phone.wait_words("I will repeat what I have said.", 120000)) << phone.heard();
    usleep(1500000);
    phone.send("KEY 0#");
    ASSERT_TRUE(phone.wait_words("We can start to talk now.", 120000)) << phone.heard();
    usleep(1500000);
}

TEST(WordOrderEndToEnd, TheScreenLeadsWithTheWordsKeyed) {
    if (!std::ifstream(DEFAULT_WORD_MODEL)) GTEST_SKIP() << "no language model at " << DEFAULT_WORD_MODEL;
    testing_rig::TestHome home("word-order-e2e");
    PtyTerminal t;
    ScriptedPhone phone;
    answer_call(home, t, phone);
    if (testing::Test::HasFatalFailure()) return;

    struct Case {
        const char* keys;
        const char* shown;  // the words shown, each list led by the word keyed
    };
    const Case cases[] = {
        // i am fine thank you
        {"4*26*3463*84265*968**", "I (am, an) (fine, "},
        // bring the kids
        {"27464*843*5437**", "(bring, aping) (the, tie, vie) (kids, "},
        // the pizza is here, both Zs on 9 (a sentence's first word keeps the list's order)
        {"843*74992*47*4373**", "(the, tie, vie) pizza is (here, "},
        // that is quite good, Q on 7
        {"8428*47*78483*4663**", "That is (quite, suite) "},
    };
    for (const Case& c : cases) {
        phone.send(std::string("KEY ") + c.keys);
        EXPECT_TRUE(other_has(t, c.shown, 20000)) << c.keys << "\n" << other_text(t);
    }
    std::printf("zorprog resident memory with the language model: %ld kB\n", rss_kb(t.pid()));
    t.send(ALT_F10);
    ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 10000)) << t.row_text(22);
    t.send("n");
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 10000));
}

// A word shown in a list changes its order in place when the word after it settles it, and the
// saved conversation holds the order it settled on.
TEST(WordOrderEndToEnd, ALaterWordReordersTheListBeforeIt) {
    if (!std::ifstream(DEFAULT_WORD_MODEL)) GTEST_SKIP() << "no language model at " << DEFAULT_WORD_MODEL;
    testing_rig::TestHome home("sentence-e2e");
    PtyTerminal t;
    ScriptedPhone phone;
    answer_call(home, t, phone);
    if (testing::Test::HasFatalFailure()) return;
    // are no smarter, word by word
    phone.send("KEY 273*66*");
    ASSERT_TRUE(other_has(t, "(are, ape) (on, no, mm) ", 20000)) << other_text(t);
    phone.send("KEY 7627837*");
    ASSERT_TRUE(other_has(t, "(are, ape) (no, on, mm) (smarter, roaster) ", 20000)) << other_text(t);
    phone.send("KEY *");
    ASSERT_TRUE(other_has(t, "(are, ape) (no, on, mm) (smarter, roaster).", 20000)) << other_text(t);
    t.send(ALT_F10);
    ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 10000)) << t.row_text(22);
    t.send("y");
    ASSERT_TRUE(t.wait_for(20, "Filename:"));
    t.send("Smart");
    ASSERT_TRUE(t.wait_for(24, "F10=Save"));
    t.send(F10);
    ASSERT_TRUE(t.wait_for(22, "The Conversation has been Saved.", 10000)) << t.row_text(22);
    std::ifstream in(home.zor_folder() / "SMART.CNV", std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("OTHER: (are, ape) (no, on, mm) (smarter, roaster)."), std::string::npos) << saved;
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 10000));
}

// A name the other party spelt letter by letter leads the list when its keys come again in the
// same conversation, ahead of the name the model alone finds likelier.
TEST(WordOrderEndToEnd, ANameSaidBeforeLeadsWhenItsKeysComeAgain) {
    if (!std::ifstream(DEFAULT_WORD_MODEL)) GTEST_SKIP() << "no language model at " << DEFAULT_WORD_MODEL;
    testing_rig::TestHome home("said-before-e2e");
    PtyTerminal t;
    ScriptedPhone phone;
    answer_call(home, t, phone);
    if (testing::Test::HasFatalFailure()) return;
    // "Fanny." in letter pairs (### then key and place of each letter), then "i saw fanny"
    phone.send("KEY ###3321626293**");
    ASSERT_TRUE(other_has(t, "Fanny.", 20000)) << other_text(t);
    phone.send("KEY 4*729*32669**");
    EXPECT_TRUE(other_has(t, " (Fanny, ", 20000)) << other_text(t);
    t.send(ALT_F10);
    ASSERT_TRUE(t.wait_for(22, "Do you want to save this conversation", 10000)) << t.row_text(22);
    t.send("n");
    ASSERT_TRUE(t.wait_for(0, "MAIN MENU", 10000));
}

}  // namespace
