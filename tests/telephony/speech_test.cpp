// Speech output against a scripted driver: how texts are cut into words and chunks, the
// sentence endings, the voice settings, every speak status, and the speech events.
#include <gtest/gtest.h>

#include <cstring>

#include "line_rig.h"
#include "platform/keyboard.h"
#include "state/lists.h"
#include "ui/screen.h"

namespace telephony_testing {
namespace {

using namespace sonakern;

class Speech : public ScriptedDriverTest {
protected:
    void SetUp() override {
        ScriptedDriverTest::SetUp();
        open();
        // While the program sleeps for room in the synthesiser's buffer, the next thing the
        // driver does is `room_events`' next bit (by default: a text ends).
        console->on_wait = [this](int64_t) {
            if (!speech_room_wanted()) return false;
            const uint16_t bit = room_events.empty() ? EV_SPEECH_ROOM : room_events.front();
            if (!room_events.empty()) room_events.erase(room_events.begin());
            ++room_waits;
            set_event(bit);
            return true;
        };
    }
    std::vector<uint16_t> room_events;
    int room_waits = 0;
    std::vector<std::string> slots(int first, int count) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) out.push_back(word_ring[first + i]);
        return out;
    }
    std::vector<std::string> spoken() {
        std::vector<std::string> out;
        for (auto& s : sent(REQ_SPEAK)) out.push_back(s.text);
        return out;
    }
};

// The index mark put before each word, carrying its ring slot: mark(3) is ESC followed by "[3i".
// Progress reports can thus be matched to words.
std::string mark(int n) { return "\x1b[" + std::to_string(n) + "i"; }

// Longer than one ring slot takes: it is split into 28 and 12 letters, each part with its own
// space.
constexpr const char* FORTY_LETTERS = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";

TEST_F(Speech, TextsBecomeWordsAndChunksWithTheirEndings) {
    // A change of speaker stores empty slots, one for 'm' and two for 'p', and these get marks
    // too. For the ending, a short last word is brought to two full stops and a long one to one:
    // "you" gains two, "there." gains one, "everything" gains one and "Wonderful." none. After ?
    // or ! just spaces follow.
    const struct {
        const char* text;
        char kind;
        std::vector<std::string> words;  // from slot 1, speaker marks included
        std::string chunk;
    } cases[] = {
        {"Thank you", 'm', {"", "Thank ", "you "}, mark(1) + mark(2) + "Thank " + mark(3) + "you ..  "},
        {"Are you there?", 'm', {"", "Are ", "you ", "there? "},
         mark(1) + mark(2) + "Are " + mark(3) + "you " + mark(4) + "there?   "},
        {"Stop!", 'p', {"", "", "Stop! "}, mark(1) + mark(2) + mark(3) + "Stop!   "},
        {"$ 100", 'm', {"", "$100 "}, mark(1) + mark(2) + "$100 ..  "},
        {"yes , no", 'm', {"", "yes, ", "no "}, mark(1) + mark(2) + "yes, " + mark(3) + "no ..  "},
        {"Hi there.", 'm', {"", "Hi ", "there. "}, mark(1) + mark(2) + "Hi " + mark(3) + "there. .  "},
        {"Wonderful.", 'm', {"", "Wonderful. "}, mark(1) + mark(2) + "Wonderful.   "},
        {"everything", 'm', {"", "everything "}, mark(1) + mark(2) + "everything .  "},
        {"a^b  c", 'm', {"", "ab ", "c "}, mark(1) + mark(2) + "ab " + mark(3) + "c ..  "},
        {FORTY_LETTERS, 'm',
         {"", std::string(28, 'x') + " ", std::string(12, 'x') + " "},
         mark(1) + mark(2) + std::string(28, 'x') + " " + mark(3) + std::string(12, 'x') + " .  "},
    };
    for (const auto& c : cases) {
        // Puts the ring back to slot 1 and forgets the last speaker, so that each case starts with
        // its speaker mark.
        speech_reset();
        driver->log.clear();
        EXPECT_EQ(speak_text(c.text, c.kind), 0) << c.text;
        EXPECT_EQ(slots(1, static_cast<int>(c.words.size())), c.words) << c.text;
        // The write index points at the next free slot: "Thank you" fills slots 1 to 3 and leaves
        // it at 4.
        EXPECT_EQ(word_write, 1 + static_cast<int>(c.words.size())) << c.text;
        // Equal indexes mean that no word is left waiting to be sent.
        EXPECT_EQ(word_send, word_write) << c.text;
        EXPECT_EQ(spoken(), std::vector<std::string>{c.chunk}) << c.text;
    }
}

TEST_F(Speech, TheSpeakerMarkIsStoredOnlyWhenTheKindChanges) {
    speak_text("one", 'm');
    speak_text("two", 'm');
    speak_text("three", 'p');
    // Slot 1 is the mark for 'm', and "two " follows "one " without another. The change to 'p'
    // takes slots 4 and 5, so "three " lands in slot 6.
    EXPECT_EQ(slots(1, 6), (std::vector<std::string>{"", "one ", "two ", "", "", "three "}));
    EXPECT_EQ(last_kind, 'p');
}

TEST_F(Speech, TheRingWrapsFromSlot119ToSlot1) {
    last_kind = 'm';
    restart_word_ring(118);
    speak_text("alpha beta gamma", 'm');
    EXPECT_STREQ(word_ring[118], "alpha ");
    EXPECT_STREQ(word_ring[119], "beta ");
    EXPECT_STREQ(word_ring[1], "gamma ");
    EXPECT_EQ(word_write, 2);
    EXPECT_EQ(spoken(), std::vector<std::string>{mark(118) + "alpha " + mark(119) + "beta " +
                                                 mark(1) + "gamma ..  "});
}

TEST_F(Speech, ALongTextGoesOutInChunksBelowTheLimit) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
    speak_text(text.c_str(), 'm');
    const auto chunks_sent = spoken();
    ASSERT_GE(chunks_sent.size(), 2u);
    // The chunks are joined so that the search below does not depend on where the text was cut.
    std::string all;
    for (auto& c : chunks_sent) {
        EXPECT_LT(c.size(), static_cast<size_t>(CHUNK_SIZE));
        all += c;
    }
    // Slot 1 holds the speaker mark, so word n is in slot n + 2 and word59 in slot 61.
    EXPECT_NE(all.find(mark(61) + "word59 ..  "), std::string::npos);
    EXPECT_EQ(chunks_sent.back().substr(chunks_sent.back().size() - 4), "..  ");
    EXPECT_EQ(chunks_sent.front().find(".."), std::string::npos);  // only the last chunk ends
}

TEST_F(Speech, VoiceModesAndTheirLimits) {
    // The result is the attenuation, so a higher number is quieter. The initial mode takes it from
    // the volume letter (L 0, N 3, S 9) and ignores the start value. Softer adds 3 up to 9, so 7
    // gives 9; louder takes off 3 down to 0, so 2 gives 0. The emergency modes leave it at 4 and
    // send a different command.
    const struct {
        char volume;
        int start;
        int mode;
        int result;
        std::string text;
    } cases[] = {
        {'L', 0, VOICE_INITIAL, 0, "\x1b[6N \x1b[0a \x1b[135r .  "},
        {'S', 0, VOICE_INITIAL, 9, "\x1b[6N \x1b[9a \x1b[135r .  "},
        {'N', 0, VOICE_INITIAL, 3, "\x1b[6N \x1b[3a \x1b[135r .  "},
        {'N', 9, VOICE_SOFTER, 9, "\x1b[9a \x1b[135r .  "},
        {'N', 7, VOICE_SOFTER, 9, "\x1b[9a \x1b[135r .  "},
        {'N', 3, VOICE_SOFTER, 6, "\x1b[6a \x1b[135r .  "},
        {'N', 0, VOICE_LOUDER, 0, "\x1b[0a \x1b[135r .  "},
        {'N', 2, VOICE_LOUDER, 0, "\x1b[0a \x1b[135r .  "},
        {'N', 6, VOICE_LOUDER, 3, "\x1b[3a \x1b[135r .  "},
        {'N', 4, VOICE_EMERGENCY_SLOW, 4, "\x1b[3N . "},
        {'N', 4, VOICE_EMERGENCY_FAST, 4, "\x1b[3F . "},
    };
    for (const auto& c : cases) {
        phone_settings[PHONE_VOICE_VOLUME] = c.volume;
        attenuation = static_cast<int16_t>(c.start);
        driver->log.clear();
        EXPECT_EQ(set_voice(c.mode), c.result) << c.mode << " from " << c.start;
        EXPECT_EQ(spoken(), std::vector<std::string>{c.text});
    }
}

TEST_F(Speech, AVoiceChangeAskedWhileSpeakingIsAppliedOnceTheSynthesiserTakesIt) {
    // The synthesiser is busy with the text before: the change waits for it instead of being lost.
    int busy = 2;
    respond = [&](uint8_t r, uint16_t, VoiceBlock& b) {
        if (r == REQ_SPEAK) {
            b.status = busy-- > 0 ? ST_BUSY : 0;
            return true;
        }
        if (r == REQ_DETECT) {
            b.status = 8;
            return true;
        }
        return false;
    };
    set_voice(VOICE_EMERGENCY_SLOW);
    const auto speaks = sent(REQ_SPEAK);
    ASSERT_EQ(speaks.size(), 3u);
    EXPECT_EQ(speaks.back().text, "\x1b[3N . ");
    EXPECT_EQ(speaks.back().status, 0);
    // Each retry follows the end of a text; the program never waits for all speech to end.
    EXPECT_EQ(room_waits, 2);
    EXPECT_TRUE(sent(REQ_DETECT).empty());
}

TEST_F(Speech, TheInitialVoiceWaitsForTheSynthesiserAtMost2_5Seconds) {
    // Nothing reports the end of the text; bits left from before do not end the wait either.
    for (uint16_t stale : {uint16_t(0), EV_TIMER, EV_SPEECH_DONE}) {
        // Bits set before the call must be cleared by it: a done bit left from an earlier text
        // would otherwise end the wait at once.
        event_flags = stale;
        const int64_t before = clock->monotonic_ms();
        set_voice(VOICE_INITIAL);
        EXPECT_EQ(clock->monotonic_ms() - before, 2500) << stale;
        EXPECT_EQ(event_flags, 0) << stale;
    }
    // The synthesiser reporting the end of the text ends it.
    respond = [](uint8_t r, uint16_t, VoiceBlock& b) {
        if (r != REQ_SPEAK) return false;
        b.status = 0;
        // Raised while the speak request is still being made. Old bits therefore have to be
        // cleared before the request and not after it, or this report would be lost and the full
        // 2500 ms would pass.
        set_event(EV_SPEECH_DONE);
        return true;
    };
    const int64_t again = clock->monotonic_ms();
    set_voice(VOICE_INITIAL);
    // No time at all has passed, because the bit was already there when the wait began.
    EXPECT_EQ(clock->monotonic_ms(), again);
    EXPECT_EQ(event_flags, 0);
}

TEST_F(Speech, EveryStatusOfTheSpeakRequest) {
    const uint16_t ROOM = EV_SPEECH_ROOM, DONE = EV_SPEECH_DONE, CUT = EV_ACTIVITY;
    const struct {
        std::vector<uint16_t> speak;   // statuses of successive speak requests
        std::vector<uint16_t> wait;    // statuses of successive speech waits (27)
        std::vector<uint16_t> events;  // what ends each sleep for room (then: a text ends)
        int intro;                     // the introduction runs
        uint8_t state;                 // call_state
        int result;
        int speaks;
        std::string row22;
        uint8_t attr;
    } cases[] = {
        {{0}, {}, {}, 0, 0, 0, 1, "", 7},
        {{8, 8, 0}, {}, {}, 0, 0, 0, 3, "", 7},
        {{256, 0}, {}, {ROOM}, 0, 0, 0, 2, "", 7},
        {{256, 0}, {}, {DONE}, 0, 0, 0, 2, "", 7},  // all speech ended: room too
        {{256, 0}, {}, {DONE}, 1, AUTO_ANSWER | INCOMING, 0, 2, "", 7},
        {{256}, {}, {CUT}, 0, 0, 32, 1, "SPEAKING", 135},
        {{256, 0}, {}, {ROOM}, 1, 0, 0, 2, "", 7},   // a full buffer during the introduction
        {{256}, {}, {CUT}, 1, 0, 32, 1, "SPEAKING", 135},
        // An automatic call's introduction is not cut off: it waits on for room.
        {{256, 0}, {}, {CUT, ROOM}, 1, AUTO_ANSWER | INCOMING, 0, 2, "", 7},
        {{32, 0}, {32}, {}, 1, EMERGENCY, 0, 2, "", 7},
        {{32}, {}, {}, 0, 0, 32, 1, "SPEAKING", 135},
        {{96}, {}, {}, 1, AUTO_ANSWER, 32, 1, "SPEAKING", 135},
        {{160}, {}, {}, 0, AUTO_ANSWER | INCOMING, 32, 1, "SPEAKING", 135},
        {{64}, {}, {}, 0, 0, 0, 1, "", 7},
        {{192}, {}, {}, 0, 0, 0, 1, "", 7},
        {{16}, {}, {}, 0, 0, 0, 1, "* ERROR in text input. *", 12},
        {{144}, {}, {}, 0, 0, 0, 1, "* ERROR in text input. *", 12},
        {{2}, {}, {}, 0, 0, 0, 1, "* ERROR while speaking text. *", 12},
        {{1024}, {}, {}, 0, 0, 0, 1, "* ERROR while speaking text. *", 12},
    };
    for (const auto& c : cases) {
        size_t speak_n = 0, wait_n = 0;
        respond = [&](uint8_t r, uint16_t dev, VoiceBlock& b) {
            if (r == REQ_SPEAK) {
                b.status = speak_n < c.speak.size() ? c.speak[speak_n] : 0;
                ++speak_n;
                return true;
            }
            if (r == REQ_DETECT && dev == 0x0400) {
                b.status = wait_n < c.wait.size() ? c.wait[wait_n] : 8;
                ++wait_n;
                return true;
            }
            return false;
        };
        event_flags = 0;
        room_events = c.events;
        intro_in_progress = c.intro != 0;
        call_state = c.state;
        screen_reset();
        EXPECT_EQ(speak_chunk("\x1b[1ihello .  "), c.result) << c.speak[0];
        EXPECT_EQ(speak_n, static_cast<size_t>(c.speaks)) << c.speak[0];
        std::string row = console->row_text(22);
        row.erase(row.find_last_not_of(' ') + 1);
        EXPECT_EQ(row.empty() ? "" : row.substr(row.find_first_not_of(' ')), c.row22) << c.speak[0];
        if (!c.row22.empty()) {
            EXPECT_EQ(console->attr_at(22, 40), c.attr);
        }
    }
}

// The far end's real-time text or captions arriving while the program sleeps for room in the
// synthesiser's buffer are shown at once, each batch of them, and the text goes out once there
// is room; without a conversation to show them the event waits for the conversation loop and the
// sleep goes on.
int far_text_shown = 0;
int far_text_more = 0;  // times the showing leaves more text raised
uint16_t far_bit = EV_TEXT;

TEST_F(Speech, FarEndTextIsShownWhileTheTextWaitsForRoom) {
    const struct {
        uint16_t bit;
        bool hook;
        int more;
        int shown;
        int waits;
        uint16_t left;  // event bits left for the conversation loop
    } cases[] = {
        {EV_TEXT, true, 0, 1, 2, 0},
        {EV_TEXT, true, 2, 3, 2, 0},
        {EV_TEXT, false, 0, 0, 2, EV_TEXT},
        {EV_CAPTION, true, 2, 3, 2, 0},
        {EV_CAPTION, false, 0, 0, 2, EV_CAPTION},
    };
    for (const auto& c : cases) {
        size_t speaks = 0;
        respond = [&](uint8_t r, uint16_t, VoiceBlock& b) {
            if (r != REQ_SPEAK) return false;
            b.status = speaks++ == 0 ? ST_BUSY : 0;
            return true;
        };
        far_text_shown = 0;
        far_text_more = c.more;
        far_bit = c.bit;
        call_steps.far_text = nullptr;
        if (c.hook)
            call_steps.far_text = [] {
                clear_event(far_bit);
                ++far_text_shown;
                if (far_text_more-- > 0) set_event(far_bit);
            };
        event_flags = 0;
        room_waits = 0;
        room_events = {c.bit, EV_SPEECH_ROOM};
        EXPECT_EQ(speak_chunk("\x1b[1ihello .  "), 0) << c.more;
        EXPECT_EQ(speaks, 2u) << c.more;
        EXPECT_EQ(far_text_shown, c.shown) << c.more;
        EXPECT_EQ(room_waits, c.waits) << c.more;
        EXPECT_EQ(event_flags & EV_FAR_WORDS, c.left) << c.more;
    }
    call_steps.far_text = nullptr;
}

TEST_F(Speech, TheIndicatorWhileAChunkIsSpoken) {
    std::string seen;
    uint8_t attr = 0;
    // The row is read from inside the speak request, since the indicator is up while the chunk is
    // handed over and may be gone when speak_chunk returns.
    respond = [&](uint8_t r, uint16_t, VoiceBlock&) {
        if (r == REQ_SPEAK) {
            seen = console->row_text(22);
            attr = console->attr_at(22, 36);
        }
        return false;
    };
    speak_chunk("x");
    // Centred: eight letters in 80 columns start at (80 - 8) / 2 = 36.
    EXPECT_EQ(seen.substr(36, 8), "SPEAKING");
    EXPECT_EQ(attr, 135);
    // Still set after the chunk has been accepted, as its playing has not been reported finished.
    EXPECT_EQ(speaking, 1);

    say_again_active = 1;
    speak_chunk("x");
    EXPECT_NE(seen.find("The other person is listening to your last message again."),
              std::string::npos);
    say_again_active = 0;

    steps.notice = 1;
    speak_chunk("x");
    // The sentence itself starts at column 23 both here and in the notice alone, and the closing
    // star is at 58 in both, so just the part in front changes.
    EXPECT_EQ(seen.substr(10, 47), "* SPEAKING - The other person may have Hung Up.");
    EXPECT_EQ(seen[58], '*');
    // After the chunk: the notice alone, its stars at 21 and 58.
    EXPECT_EQ(console->row_text(22).substr(21, 38), "* The other person may have Hung Up. *");
    // 142 is 14 with the high bit, 128, added; the stars have it and the sentence does not.
    EXPECT_EQ(console->attr_at(22, 21), 142);
    EXPECT_EQ(console->attr_at(22, 23), 14);
}

TEST_F(Speech, TheLineListensForActivityWhileSpeaking) {
    speak_chunk("x");
    auto masks = sent(REQ_ENABLE);
    ASSERT_FALSE(masks.empty());
    EXPECT_EQ(masks.back().device, 0x0300);
    // Masks 5 and 4 differ in the lowest bit. It is left out once a hang-up has been asked during
    // the introduction.
    EXPECT_EQ(masks.back().words[0], 5);
    driver->log.clear();
    intro_in_progress = true;
    steps.hangup_asked = 1;
    speak_chunk("x");
    EXPECT_EQ(sent(REQ_ENABLE).back().words[0], 4);
}

TEST_F(Speech, ACutOffChunkDropsTheRestOfTheText) {
    int speaks = 0;
    std::string text;
    for (int i = 0; i < 60; ++i) text += "word ";
    respond = [&](uint8_t r, uint16_t dev, VoiceBlock& b) {
        (void)dev;
        if (r == REQ_SPEAK) {
            b.status = ++speaks == 1 ? 0 : ST_BUSY;
            return true;
        }
        return false;
    };
    // The far end stops the speech while the second chunk waits for room.
    room_events = {EV_ACTIVITY};
    EXPECT_EQ(speak_text(text.c_str(), 'm'), SPEECH_CUT_OFF);
    EXPECT_EQ(speaks, 2);
    EXPECT_EQ(word_send, word_write);
}

TEST_F(Speech, FarEndActivityDuringTheIntroductionStopsBeforeTheNextChunk) {
    intro_in_progress = true;
    // The event is pending before the text starts, so the check has to come ahead of the first
    // chunk.
    event_flags = EV_ACTIVITY;
    EXPECT_EQ(speak_text("hello there", 'p'), SPEECH_CUT_OFF);
    EXPECT_TRUE(sent(REQ_SPEAK).empty());
    EXPECT_EQ(word_send, word_write);
    // In an auto-answer call the introduction cannot be interrupted.
    call_state = AUTO_ANSWER | INCOMING;
    EXPECT_EQ(speak_text("hello there", 'p'), 0);
    // The log was not cleared, so this one request also confirms that the first attempt sent none.
    EXPECT_EQ(sent(REQ_SPEAK).size(), 1u);
}

TEST_F(Speech, WaitingUntilIdle) {
    // 8 means keep polling and 0 ends the wait; 16 asks for one stop request, after which the
    // polling goes on.
    std::vector<uint16_t> statuses{8, 16, 8, 0};
    size_t n = 0;
    respond = [&](uint8_t r, uint16_t dev, VoiceBlock& b) {
        if (r == REQ_TONE && dev == 0x0400) {
            b.status = statuses[n++];
            return true;
        }
        return false;
    };
    wait_speech_idle();
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(sent(REQ_STOP_SPEECH).size(), 1u);
    statuses = {8, 2, 0};
    n = 0;
    wait_speech_idle();
    // The 2 ends it, so the 0 after it is not read.
    EXPECT_EQ(n, 2u);  // any other status ends the wait
}

TEST_F(Speech, TheWordTooLongNoticeIsSpokenWhole) {
    int speaks = 0;
    respond = [&](uint8_t r, uint16_t, VoiceBlock& b) {
        if (r == REQ_SPEAK) {
            b.status = ++speaks == 2 ? ST_BUSY : 0;
            return true;
        }
        return false;
    };
    std::string row;
    respond = [&, inner = respond](uint8_t r, uint16_t d, VoiceBlock& b) {
        if (r == REQ_SPEAK && row.empty()) row = console->row_text(22);
        return inner(r, d, b);
    };
    EXPECT_EQ(speak_word_too_long(), 0);
    EXPECT_NE(row.find("SPEAKING - Telling the other person their word is too long."),
              std::string::npos);
    auto texts = spoken();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "You have keyed in a word that is too long. ");
    EXPECT_EQ(texts[2],
              "Please start over, making sure you separate words using the star button for a "
              "space. ");
    EXPECT_EQ(sent(REQ_ENABLE).front().words[0], 0);
    EXPECT_EQ(word_write, 1);  // the notice stays out of the word ring
    // The notice stands while the line plays the texts, and goes with their end.
    EXPECT_NE(console->row_text(22).find("their word is too long."), std::string::npos);
    restore_line_events();
    EXPECT_EQ(console->row_text(22), std::string(80, ' '));
}

TEST_F(Speech, TheEventSteps) {
    spoken_index = 7;
    restart_word_ring(12);
    set_words_shown(1);
    event_flags = EV_SPEECH_PROGRESS | EV_SPEECH_DONE | EV_ACTIVITY | EV_KEY;
    speech_events();
    EXPECT_EQ(steps.transcribed, (std::vector<int>{7, 7}));
    EXPECT_EQ(word_shown, 12);
    EXPECT_EQ(steps.paragraphs, 1);
    EXPECT_EQ(event_flags, EV_KEY);
    auto masks = sent(REQ_ENABLE);
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(masks[0].words[0], 6);  // the line listens for keys again
}

TEST_F(Speech, OnlyTheReportOfTheLastTextRaisesSpeechDone) {
    // Answers the handler's event read, so that every 'f' step finds a finished report waiting.
    respond = [](uint8_t r, uint16_t dev, VoiceBlock& b) {
        if (r != REQ_READ_EVENT || dev != 0x0400) return false;
        b.status = 0;
        b.set_words({SPEECH_FINISHED, 0, 0, 0});
        return true;
    };
    // a: a chunk is accepted; f: the synthesiser reports a text finished; s: the far end stops
    // the speech; h: the line goes on hook. The bit as it stands after the last step.
    const struct {
        const char* steps;
        bool done;
    } cases[] = {
        {"af", true},
        {"aaf", false},  // the report of the first chunk, the second still playing
        {"aaff", true},
        {"aff", true},  // a report with nothing unfinished adds nothing...
        {"affaaf", false},  // ...and does not stand for a later text
        {"asaf", true},  // a stopped text reports nothing
        {"ahaf", true},
        {"aasaaf", false},
    };
    for (const auto& c : cases) {
        // Both resets are needed between cases, so that neither unfinished texts nor the hook
        // state carries over.
        speech_reset();
        line_state_reset();
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
                case 'a': speak_chunk("x"); break;
                case 'f': run_voice_handler(HANDLER_SPEECH, 0x0400, SPEECH_FINISHED); break;
                case 's': run_voice_handler(HANDLER_ACTIVITY, 0x0300, 1); break;
                case 'h':
                    // Puts the line off hook first, so that hang_up has a call to end.
                    off_hook = 1;
                    hang_up();
                    break;
            }
        }
        EXPECT_EQ((event_flags & EV_SPEECH_DONE) != 0, c.done) << c.steps;
    }
}

}  // namespace
}  // namespace telephony_testing
