// The transcript: words enter it only up to the slot the line reports played, the other party's
// words come before the next words of the user, lines keep to 77 characters in memory and in the
// file, and the window pages back through the file to lines older than those in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "conversation_drive.h"
#include "telephony/speech.h"
#include "transcripts/transcript_file.h"
#include "ui/screen.h"

namespace conversation_testing {
namespace {

class Transcript : public ConversationDrive {
protected:
    void SetUp() override {
        ConversationDrive::SetUp();
        open_transcript();
    }
    std::string file() {
        const std::vector<uint8_t> bytes = read_bytes();
        return std::string(bytes.begin(), bytes.end());
    }
    std::vector<uint8_t> read_bytes() { return read_file(LAST_TRANSCRIPT_NAME); }
    // The lines of the file, without their padding.
    std::vector<std::string> file_lines() {
        std::vector<std::string> out;
        const std::string f = file();
        for (size_t at = 0; at + TRANSCRIPT_LINE_BYTES <= f.size(); at += TRANSCRIPT_LINE_BYTES) {
            std::string line = f.substr(at, TRANSCRIPT_LINE_WIDTH);
            EXPECT_EQ(f.substr(at + TRANSCRIPT_LINE_WIDTH, 2), "\r\n");
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out.push_back(line);
        }
        EXPECT_EQ(f.size() % TRANSCRIPT_LINE_BYTES, 0u);
        return out;
    }
    std::string window_row(int row) {
        std::string text = console->text(row, 2, 77);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    // Speaks a text and lets the line report every word of it played.
    void say(const char* text, char kind) {
        speak_text(text, kind);
        transcribe_spoken(word_write == 1 ? 119 : word_write - 1);
    }
    void finish() {
        finish_line();
        close_transcript();
    }
};

// A step's paragraph asked for while the words before it were still playing, and then passed
// over with them when the far end cut the speech off, still begins: the next step's sentence is
// not spliced onto the cut-off one.
TEST_F(Transcript, AParagraphPassedOverWithTheWordsCutOffStillBegins) {
    speak_text("This is Pat Lee. You and I are talking.", 'p');
    const int16_t you = static_cast<int16_t>(word_shown + 2 + 4);  // after the program's mark
    ASSERT_STREQ(word_ring[you], "You ");
    transcribe_spoken(you);
    new_paragraph();
    speak_text("To talk to me, spell your words.", 'p');
    // The far end's key: what was not played is passed over.
    word_shown = word_write;
    speak_text("If you understand how to talk to me, press the star button now.", 'p');
    transcribe_spoken(word_write - 1);
    finish();
    const auto lines = file_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ZOR: This is Pat Lee. You");
    EXPECT_EQ(lines[1], "ZOR: If you understand how to talk to me, press the star button now.");
}

TEST_F(Transcript, TwentyFiveLinesPageBackThroughTheFile) {
    for (int i = 0; i < 25; ++i) add_other_line(("line " + std::to_string(i)).c_str());
    EXPECT_EQ(view_bottom, 24);
    EXPECT_EQ(window_row(3), "       line 13");
    EXPECT_EQ(window_row(14), "       line 24");
    // Lines 0 to 2 are no longer in memory: they come from the file.
    const struct {
        int bottom;
        int top_line;
    } pages[] = {{14, 3}, {11, 0}, {24, 13}};
    for (const auto& p : pages) {
        view_bottom = p.bottom;
        redraw_transcript();
        for (int row = 3; row <= 14; ++row) {
            const int n = p.top_line + row - 3;
            EXPECT_EQ(window_row(row), std::string(n == 0 ? "OTHER: " : "       ") + "line " + std::to_string(n))
                << "bottom " << p.bottom << " row " << row;
        }
    }
    finish();
    EXPECT_EQ(file_lines().size(), 25u);
}

TEST_F(Transcript, FewLinesStandAtTheTopAndNoneAreDrawnBeforeTheFirst) {
    redraw_transcript();
    for (int row = 3; row <= 14; ++row) EXPECT_EQ(window_row(row), "");
    finish();
    EXPECT_TRUE(read_bytes().empty());  // nothing begun, nothing written
    add_other_line("one");
    EXPECT_EQ(window_row(3), "OTHER: one");
    EXPECT_EQ(window_row(4), "");
}

TEST_F(Transcript, TheOtherPartysWordsComeBeforeTheUsersNextWords) {
    say("Hello", 'm');
    spelled_line = "Fine thank you ";
    say("Good", 'm');
    say("I am the program", 'p');
    add_other_line("and more");
    add_other_line("again");
    finish();
    EXPECT_EQ(file_lines(), (std::vector<std::string>{"ME: Hello", "OTHER: Fine thank you",
                                                      "ME: Good", "ZOR: I am the program",
                                                      "OTHER: and more", "       again"}));
}

TEST_F(Transcript, LongTextsContinueOnIndentedLinesAndNoLineIsLongerThan77) {
    const std::string words =
        "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
        "fifteen sixteen seventeen";
    say(words.c_str(), 'm');
    say(words.c_str(), 'p');
    // A long line of the other party, then a long lookup text after it.
    spelled_line = std::string(60, 'a') + " " + std::string(20, 'b') + " ";
    std::strcpy(key_word, "");
    show_other_area();
    spelled_line += "(" + std::string(70, 'c') + ") ";
    show_other_area();
    spelled_line += std::string(75, 'd');
    show_other_area();
    add_other_line(spelled_overflow.c_str());
    add_other_line(spelled_line.c_str());
    finish();
    const auto lines = file_lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("ME: one two", 0), 0u);
    EXPECT_EQ(lines[1].rfind("    ", 0), 0u);
    EXPECT_NE(lines[1][4], ' ');
    EXPECT_EQ(lines[2].rfind("ZOR: one", 0), 0u);
    EXPECT_EQ(lines[3].rfind("     ", 0), 0u);
    for (const auto& l : lines) EXPECT_LE(l.size(), 77u) << l;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind("ME: ", 0) == 0) {
            EXPECT_LE(lines[i].size(), 76u);
        }
    EXPECT_EQ(lines[4], "OTHER: " + std::string(60, 'a'));
    EXPECT_EQ(lines[5], "       " + std::string(20, 'b'));
}

TEST_F(Transcript, OnlyWordsStoredAndNotShownYetAreTranscribed) {
    speak_text("Thank you", 'm');
    ASSERT_EQ(word_write, 4);  // the mark, "Thank ", "you "
    transcribe_spoken(5);      // not stored
    transcribe_spoken(0);
    EXPECT_EQ(word_shown, 1);
    transcribe_spoken(2);
    EXPECT_EQ(word_shown, 3);
    transcribe_spoken(2);      // behind what is shown
    EXPECT_EQ(word_shown, 3);
    transcribe_spoken(3);
    EXPECT_EQ(word_shown, 4);
    // The report of the program's first mark waits: its run of two marks is read as one.
    speak_text("Now", 'p');
    transcribe_spoken(4);
    EXPECT_EQ(word_shown, 4);
    transcribe_spoken(6);
    finish();
    EXPECT_EQ(file_lines(), (std::vector<std::string>{"ME: Thank you", "ZOR: Now"}));
}

// An emergency call keeps its transcript as any call does, and its end removes the file.
TEST_F(Transcript, AnEmergencyCallWritesItsFileLikeAnyCall) {
    close_transcript();
    delete_transcript();
    call_state = EMERGENCY;
    open_transcript();
    EXPECT_TRUE(transcript_active);
    EXPECT_TRUE(exists(LAST_TRANSCRIPT_NAME));
    say("Help is needed.", 'p');
    add_other_line("Coming");
    finish_line();
    EXPECT_EQ(view_bottom, line_count - 1);
    close_transcript();
    EXPECT_EQ(file_lines(), (std::vector<std::string>{"ZOR: Help is needed.", "OTHER: Coming"}));
    delete_transcript();
    EXPECT_FALSE(exists(LAST_TRANSCRIPT_NAME));
    call_state = 0;
}

}  // namespace

// A new paragraph asked for before the line has reported the words before it (a greeting still
// playing when the first sentence of the introduction is sent) begins after those words.
TEST_F(Transcript, AParagraphAskedForEarlyWaitsForTheWordsBeforeIt) {
    speak_text("Hello.", 'p');
    new_paragraph();  // "Hello." not reported yet
    speak_text("This is Ann.", 'p');
    transcribe_spoken(word_write - 1);
    say("Shown at once.", 'm');
    new_paragraph();  // nothing unshown: at once
    say("Again.", 'm');
    finish();
    EXPECT_EQ(file_lines(), (std::vector<std::string>{"ZOR: Hello.", "ZOR: This is Ann.",
                                                      "ME: Shown at once.", "ME: Again."}));
}

}  // namespace conversation_testing
