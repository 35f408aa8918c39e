// Whole calls against the real driver daemon core, in virtual time shared with the program, with
// a scripted far-end phone and the built-in demo parties: dialling with its pauses, every call
// outcome and F10 out of each wait, the conversation step, speech cut off by the far end, and
// the daemon going away.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "line_rig.h"
#include "platform/keyboard.h"
#include "shell/main_menu.h"
#include "ui/screen.h"

namespace telephony_testing {
namespace {

using namespace sonakern;

// The scan code sits in the high byte with a zero low byte: 68 << 8 is 0x4400.
constexpr uint16_t F10 = 68 << 8;

class LiveLine : public LiveLineTest {
protected:
    // Presses F10 as soon as the message line shows the text.
    void f10_on(const std::string& text) {
        console->on_wait = [this, text](int64_t) {
            if (console->row_text(22).find(text) == std::string::npos) return false;
            seen_message = console->row_text(22);
            seen_attr = console->attr_at(22, 40);
            platform::push_key(F10);
            console->on_wait = nullptr;
            return true;
        };
    }
    // The phone answers when it rings.
    void answer_when_ringing() {
        console->on_wait = [this](int64_t timeout) {
            if (!answered && phone_heard("RING")) {
                phone->send("ANSWER");
                answered = true;
            }
            // The program sleeps until the driver wakes it (room in the synthesiser's buffer):
            // the driver's time moves on meanwhile.
            if (timeout < 0 && answered) {
                daemon->advance(20);
                return true;
            }
            return false;
        };
    }
    void expect_idle_line() {
        EXPECT_EQ(off_hook, 0);
        auto all = driver->sent();
        int last_base_mask = -1;
        for (auto& s : all)
            if (s.request == REQ_ENABLE && s.device == voice_ids.base) last_base_mask = s.words[0];
        EXPECT_EQ(last_base_mask, 1);
        EXPECT_EQ(event_flags & EV_RING, 0);
    }
    int64_t first_time(uint8_t request, uint16_t p4, size_t after_index = 0) {
        auto all = driver->sent();
        for (size_t i = after_index; i < all.size(); ++i)
            if (all[i].request == request && all[i].device == voice_ids.line &&
                (request != REQ_DETECT || all[i].words[3] == p4))
                return all[i].at_ms;
        return -1;
    }
    std::string seen_message;
    uint8_t seen_attr = 0;
    bool answered = false;
};

TEST_F(LiveLine, ADigitACommaAndSevenDigitsWaitForTheDialToneInBetween) {
    answer_when_ringing();
    // Runs inside place_call, so it sees the line still off hook; the idle check after the call
    // expects it back on hook.
    steps.conversation = [] { EXPECT_EQ(off_hook, 1); };
    EXPECT_EQ(place_call("9,5551234"), 1);
    // The comma splits the number into two dial requests, and each segment goes out with a closing
    // colon.
    EXPECT_EQ(dialled(), (std::vector<std::string>{"9:", "5551234:"}));
    // The tone wait began after the first segment; the second went out 2 seconds later or more.
    auto all = driver->sent();
    // -1 means not seen yet; each time is filled in from the log in the order the requests were
    // made.
    int64_t first_dial = -1, tone_wait = -1, second_dial = -1;
    for (auto& s : all) {
        // The conditional picks the variable to assign: the first dial request fills first_dial,
        // and from then on second_dial is written.
        if (s.request == REQ_DIAL && s.device == voice_ids.line)
            (first_dial < 0 ? first_dial : second_dial) = s.at_ms;
        // Takes the first tone wait that follows the first dial; one made before dialling is
        // passed over because first_dial is still -1. The size test comes before words[3] is read,
        // as detect requests may carry fewer words.
        if (s.request == REQ_DETECT && s.words.size() == 4 && s.words[3] == 1 && tone_wait < 0 &&
            first_dial >= 0)
            tone_wait = s.at_ms;
    }
    // Must stop the test here: with tone_wait left at -1 the next difference would be the dial
    // time plus one, and could pass without any tone wait.
    ASSERT_GE(tone_wait, 0);
    EXPECT_GE(second_dial - tone_wait, 2000);
    EXPECT_GE(tone_wait - first_dial, 2000);  // the pacing of the first segment
    EXPECT_EQ(steps.opened, 1);
    EXPECT_EQ(steps.conversations, 1);
    EXPECT_EQ(steps.closed, 0);  // the conversation closes its own transcript
    EXPECT_EQ(steps.deleted, 1);
    EXPECT_TRUE(phone_heard("CONNECTED"));
    EXPECT_TRUE(phone_heard("HANGUP", 500));
    expect_idle_line();
}

// A trailing comma makes no empty second segment, so "9," dials just "9:". A colon ends the
// number, so the 99 in "5550102:99" is not dialled.
TEST_F(LiveLine, TheNumberEndsAtACommaOrAColon) {
    const struct {
        const char* number;
        std::vector<std::string> dialled;
        const char* outcome;
    } cases[] = {
        {"9,", {"9:"}, "Received an unexpected DIAL TONE."},
        {"5550102:99", {"5550102:"}, "The telephone is RINGING."},
    };
    for (const auto& c : cases) {
        // Dial requests and base masks are read back from this log, so it is emptied to keep the
        // case before out of the checks.
        driver->log.clear();
        f10_on(c.outcome);
        EXPECT_EQ(place_call(c.number), 0) << c.number;
        EXPECT_EQ(dialled(), c.dialled) << c.number;
        expect_idle_line();
    }
}

// "9,5550101" appears twice on purpose: the same call is left with F10 at two different waits,
// once while a segment is dialled and once while the dial tone is awaited. Outcomes that end the
// attempt are shown in attribute 14, waits still in progress in 7.
TEST_F(LiveLine, EveryOutcomeShowsItsMessageAndF10LeavesTheWait) {
    const struct {
        const char* number;
        const char* message;
        uint8_t attribute;
    } cases[] = {
        {"5550101", "The number you called is BUSY.", 14},
        {"5550104", "The telephone circuits are BUSY.", 14},
        {"9", "Received an unexpected DIAL TONE.", 14},
        {"5550102", "The telephone is RINGING.", 7},
        {"5551234", "The telephone is RINGING.", 7},   // the phone rings and nobody answers
        {"9,5550101", "DIALING the number now.", 7},  // F10 while the segment is dialled
        {"9,5550101", "Waiting for DIAL TONE.", 7},
        {"1055512;5550100", "Waiting for Long Distance Service's Computer Tone.", 7},
    };
    for (const auto& c : cases) {
        // Fresh counters for each case, so that the counts of 1 below belong to a single call.
        steps = StepLog{};
        f10_on(c.message);
        EXPECT_EQ(place_call(c.number), 0) << c.number;
        EXPECT_NE(seen_message.find(c.message), std::string::npos) << c.number << ": " << seen_message;
        EXPECT_EQ(seen_attr, c.attribute) << c.number;
        EXPECT_EQ(steps.conversations, 0);
        // With no conversation step to close the transcript, place_call has to close it itself; in
        // an answered call the count stays 0.
        EXPECT_EQ(steps.closed, 1) << c.number;
        EXPECT_EQ(steps.deleted, 1) << c.number;
        expect_idle_line();
    }
}

TEST_F(LiveLine, APhoneThatRefusesTheCallIsBusyUntilF10) {
    // One hook plays both parts, since on_wait has a single slot: it refuses the call at the first
    // ring, then presses F10 once the busy message is on the row.
    console->on_wait = [this](int64_t) {
        if (!answered && phone_heard("RING")) {
            phone->send("BUSY");
            answered = true;
        }
        if (console->row_text(22).find("The number you called is BUSY.") == std::string::npos)
            return false;
        platform::push_key(F10);
        return true;
    };
    EXPECT_EQ(place_call("5551234"), 0);
    // Shows that the busy message followed a real ring and refusal.
    EXPECT_TRUE(answered);
    expect_idle_line();
}

TEST_F(LiveLine, ARingBeforeTheCallReturnsAtOnce) {
    // The far end calls in first, so the ring event is already pending when place_call starts.
    phone->send("CALL");
    // The limit is in real time while the loop moves the daemon's virtual time in steps of 100 ms;
    // a ring that does not come fails the assertion instead of hanging the test.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(event_flags & EV_RING) && std::chrono::steady_clock::now() < until)
        daemon->advance(100);
    ASSERT_TRUE(event_flags & EV_RING);
    // Emptied after the ring has arrived, so that an empty log proves place_call itself made no
    // driver request.
    driver->log.clear();
    EXPECT_EQ(place_call("5551234"), 0);
    EXPECT_TRUE(driver->sent().empty());
    EXPECT_EQ(steps.opened, 0);
}

TEST_F(LiveLine, TheFarEndTalkingCutsTheSpeechAndNoUnplayedWordIsReported) {
    answer_when_ringing();
    std::vector<int> progress;
    int result = -1;
    // The far end talks when the line has played word 6 (from the handler's own read, so that
    // the daemon's time waits for it).
    auto* inner = real.get();
    // A recording driver with its own tap is put around the same real driver. The tap sees the
    // results of the handler's event reads, which is where the word numbers arrive.
    set_voice_driver(std::make_unique<RecordingDriver>(
        [this, inner, &progress](uint8_t r, uint16_t dev, VoiceBlock& b) {
            // The request is forwarded first, because the flags in words[0] and the word number in
            // words[1] are filled in by the read.
            const bool ok = inner->request(r, dev, b);
            if (r == REQ_READ_EVENT && dev == voice_ids.speech && (b.words[0] & SPEECH_PROGRESS)) {
                progress.push_back(b.words[1]);
                if (b.words[1] == 6) phone->send("TALK hello");
            }
            return ok;
        },
        [this] { return daemon->now_ms(); }));
    voice_ids = VoiceIds{0x0101, 0x0200, 0x0300, 0x0400};
    steps.conversation = [&] {
        init_line_events();
        // More chunks than the synthesiser buffers, so that one waits when the far end talks.
        std::string text;
        for (int i = 0; i < 110; ++i) text += "word" + std::to_string(i) + " ";
        result = speak_text(text.c_str(), 'm');
        // Runs the remaining speech events inside the conversation, after the synthesiser is idle,
        // so that the word indexes checked below have settled.
        wait_speech_idle();
        speech_events();
    };
    EXPECT_EQ(place_call("5551234"), 1);
    EXPECT_EQ(result, SPEECH_CUT_OFF);
    ASSERT_FALSE(progress.empty());
    // One word of slack: word 7 may be reported between the report of word 6 and the moment the
    // talking takes effect.
    EXPECT_LE(progress.back(), 7);
    EXPECT_LE(spoken_index, progress.back());
    // The words not yet sent are dropped by moving the send index up to the write index; otherwise
    // the next text would begin with the rest of this one.
    EXPECT_EQ(word_send, word_write);
    EXPECT_EQ(word_shown, word_write);
    // Every word the program was told of was played on the line.
    int last_played = 0;
    // The phone keeps its own record of what it heard. The offset 5 skips "WORD ", so "WORD 7"
    // gives 7.
    for (auto& l : phone_lines())
        if (l.rfind("WORD ", 0) == 0) last_played = std::max(last_played, std::atoi(l.c_str() + 5));
    EXPECT_GE(last_played, progress.back());
    EXPECT_TRUE(phone_heard("SPEECH STOPPED"));
    EXPECT_EQ(steps.paragraphs, 1);
}

TEST_F(LiveLine, SpeechDoneComesOnlyWhenTheLastChunkHasPlayed) {
    // What the line had accepted and reported finished when the program first heard the speech
    // end, and when it gave the line its keys back.
    std::atomic<int> accepted{0}, finished{0};
    int accepted_at_mask = -1, finished_at_mask = -1;
    auto* inner = real.get();
    set_voice_driver(std::make_unique<RecordingDriver>(
        [&, inner](uint8_t r, uint16_t dev, VoiceBlock& b) {
            // Mask 6 is what the line gets once speech has ended. The counters are copied before
            // the request is forwarded, and the test for a negative value keeps the first such
            // moment.
            if (r == REQ_ENABLE && dev == voice_ids.line && b.words[0] == 6 && finished_at_mask < 0) {
                accepted_at_mask = accepted;
                finished_at_mask = finished;
            }
            const bool ok = inner->request(r, dev, b);
            // Counted after forwarding, because the status is set by the inner driver; a chunk
            // that is refused and sent again counts once.
            if (r == REQ_SPEAK && b.status == ST_OK) ++accepted;
            if (r == REQ_READ_EVENT && dev == voice_ids.speech && (b.words[0] & SPEECH_FINISHED))
                ++finished;
            return ok;
        },
        [this] { return daemon->now_ms(); }));
    std::string text;
    for (int i = 0; i < 50; ++i) text += "word" + std::to_string(i) + " ";
    ASSERT_EQ(speak_text(text.c_str(), 'm'), 0);
    int accepted_at_done = -1, finished_at_done = -1;
    // The loop count bounds the test if speaking is not cleared.
    for (int i = 0; i < 20000 && speaking; ++i) {
        // This has to come before speech_events, which clears the bit. The first sighting is kept.
        if ((event_flags & EV_SPEECH_DONE) && finished_at_done < 0) {
            accepted_at_done = accepted;
            finished_at_done = finished;
        }
        speech_events();
        if (speaking) platform::idle_wait(20);
    }
    EXPECT_EQ(speaking, 0);
    EXPECT_GE(accepted.load(), 3);  // several chunks
    // If the first chunk's report already raised the bit, finished_at_done would be 1 while
    // accepted is 3 or more.
    EXPECT_EQ(accepted_at_done, accepted.load());
    EXPECT_EQ(finished_at_done, accepted.load());
    EXPECT_EQ(accepted_at_mask, accepted.load());
    EXPECT_EQ(finished_at_mask, accepted.load());
}

TEST_F(LiveLine, KeysOfTheFarEndArriveInTheRing) {
    answer_when_ringing();
    steps.conversation = [this] {
        // Events are set up before the phone sends its keys, so that the first key is not missed.
        init_line_events();
        restore_line_events();
        phone->send("KEY 43*0#");
        while (key_write_index < 5) platform::idle_wait(50);
    };
    EXPECT_EQ(place_call("5551234"), 1);
    // The index names the last slot filled: five keys occupy slots 1 to 5 and slot 0 stays out of
    // use. Digits are stored as their value, while star, zero and hash have constants of their
    // own.
    EXPECT_EQ(key_write_index, 5);
    EXPECT_EQ((std::vector<uint16_t>{key_ring[1], key_ring[2], key_ring[3], key_ring[4], key_ring[5]}),
              (std::vector<uint16_t>{4, 3, KEY_STAR, KEY_ZERO, KEY_HASH}));
    EXPECT_TRUE(event_flags & EV_KEY);
}

TEST_F(LiveLine, TheDaemonGoingAwayAtTheMainMenuEndsTheProgram) {
    // The hook can run again after the daemon is gone, so stopping is guarded. It then waits in
    // real time for the loss to be noticed, and returns true to let the menu's wait end and act on
    // it.
    console->on_wait = [this](int64_t) {
        if (daemon) {
            daemon->stop();
            daemon.reset();
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!voice_driver_lost && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    };
    platform::install_clock(clock);
    EXPECT_EQ(ends([] { main_menu(); }), "SONA HARDWARE FAILURE");
    EXPECT_EQ(console->row_text(0).substr(0, 21), "SONA HARDWARE FAILURE");
    // A blank row below the message shows that the menu was cleared from the screen.
    EXPECT_EQ(console->row_text(5), std::string(80, ' '));
}

}  // namespace
}  // namespace telephony_testing
