// Owner of the word ring, the chunk buffers, the attenuation and the speaking flags. The text is
// cut into words by the rules of the spoken line (a space before punctuation goes, "$ 100" stays
// one word, no word is longer than 28 letters), each word goes into the next slot of the ring,
// and the words go out in chunks of index-marked words ending in a sentence ending that makes
// the synthesiser drop its voice.
#include "telephony/speech.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "state/lists.h"
#include "telephony/call_progress.h"
#include "telephony/call_steps.h"
#include "telephony/driver.h"
#include "telephony/fatal_exit.h"
#include "state/line_state.h"
#include "ui/screen.h"
#include "ui/timer.h"

using namespace sonakern;

char word_ring[WORD_SLOTS][WORD_SIZE];
namespace {
int16_t chunk_at = 0;       // the chunk buffer filled last
int16_t user_text_at = 0;   // the first slot of the user's last text, 0 when none
// The word ring's indices: the next slot to write, the next to hand to the line, the next to show.
int16_t ring_write = 1;
int16_t ring_send = 1;
int16_t ring_shown = 1;
}  // namespace
const int16_t& word_write = ring_write;
const int16_t& word_send = ring_send;
const int16_t& word_shown = ring_shown;
const int16_t& chunk_index = chunk_at;
const int16_t& user_text_first = user_text_at;
char last_kind = ' ';
char chunks[CHUNK_COUNT][CHUNK_SIZE];
int16_t attenuation = 3;
uint8_t speaking = 0;
uint8_t say_again_active = 0;

namespace {

// Speech statuses of the driver.
constexpr uint16_t SPEAK_TEXT_ERRORS[] = {16, 80, 128, 144};
constexpr uint16_t SPEAK_CUT_OFF[] = {32, 48, 96, 160};
constexpr uint16_t SPEAK_NOTHING_TO_SAY[] = {64, 192};
constexpr const char* HUNG_UP_NOTICE = "The other person may have Hung Up.";

VoiceBlock speak_block;

// Texts sent to the synthesiser and texts it reported finished. It plays one text at a time and
// reports the end of each, but a report reaches the speech handler on the driver's event thread:
// when a chunk was refused because the one before was still playing, the speech wait answers at
// the moment that one's report is raised, and the main line may have the chunk sent again and
// accepted before the handler has run. Clearing EV_SPEECH_DONE after the acceptance would not do,
// as the report can come after the clear. So each text is counted from its first request until
// the synthesiser accepts it or it is given up, and a report raises EV_SPEECH_DONE only when it
// leaves no counted text unfinished: the late report of the earlier chunk finds the chunk being
// sent and raises nothing. A report held back for a text that is then given up is the end of
// the speech after all, and the giving up raises the bit. A stopped text reports nothing: every
// stop counts all texts as finished, and a report that finds nothing unfinished adds nothing.
std::atomic<uint32_t> texts_counted{0};
std::atomic<uint32_t> texts_finished{0};
std::atomic<bool> report_held{false};
std::atomic<bool> room_wanted{false};
// The slot after the last word of each text the synthesiser accepted, the newest TEXT_ENDS_KEPT
// of them, so that a drop of the texts queued behind the one playing knows where that one ends.
constexpr uint32_t TEXT_ENDS_KEPT = 32;
int16_t text_ends[TEXT_ENDS_KEPT];
uint32_t texts_accepted = 0;
// A notice of row 22 that stands while its text plays ("listening again", "word too long").
bool text_notice_standing = false;

// The counts wrap; their difference does not.
int32_t texts_unfinished() {
    return static_cast<int32_t>(texts_counted.load() - texts_finished.load());
}

// One text, counted from its first request on and taken back unless the synthesiser accepts it.
class CountedText {
public:
    CountedText() { texts_counted.fetch_add(1); }
    ~CountedText() {
        if (accepted_) return;
        const uint32_t counted = texts_counted.fetch_sub(1) - 1;
        // A stop while it was counted counted it as finished; that must not stand for the next.
        uint32_t finished = texts_finished.load();
        while (static_cast<int32_t>(finished - counted) > 0 &&
               !texts_finished.compare_exchange_weak(finished, counted)) {
        }
        if (texts_unfinished() <= 0 && report_held.exchange(false)) set_event(EV_SPEECH_DONE);
    }
    CountedText(const CountedText&) = delete;
    CountedText& operator=(const CountedText&) = delete;
    void accepted(uint16_t status) {
        accepted_ = status == ST_OK;
        if (accepted_) text_ends[texts_accepted++ % TEXT_ENDS_KEPT] = ring_send;
    }

private:
    bool accepted_ = false;
};

template <size_t N>
bool one_of(uint16_t status, const uint16_t (&set)[N]) {
    for (uint16_t s : set)
        if (s == status) return true;
    return false;
}

// Ring order of word slots 1 to 119: the distance from a to b.
int slot_distance(int a, int b) { return ((b - a) % 119 + 119) % 119; }

// Whether a slot holds a word handed over and not yet shown.
bool waiting_to_be_shown(int slot) {
    return slot >= 1 && slot <= 119 && slot_distance(ring_shown, slot) < slot_distance(ring_shown, ring_write);
}

// The first word the line has not begun to play: the one after the last reported.
int16_t after_reported() {
    const int16_t spoken = spoken_index;
    return waiting_to_be_shown(spoken) ? next_slot(spoken) : ring_shown;
}

// Where the text still playing ends, once those behind it are dropped: the end of the text of
// the last word reported, or, before it reported a word, of the oldest unfinished text.
int16_t end_of_playing_text(int32_t unfinished) {
    const int16_t spoken = spoken_index;
    const uint32_t kept = texts_accepted < TEXT_ENDS_KEPT ? texts_accepted : TEXT_ENDS_KEPT;
    const int pending = slot_distance(ring_shown, ring_write);
    if (waiting_to_be_shown(spoken)) {
        const int reached = slot_distance(ring_shown, spoken);
        int best = pending;
        for (uint32_t k = 0; k < kept; ++k) {
            const int d = slot_distance(ring_shown, text_ends[k]);
            if (d > reached && d < best) best = d;
        }
        return static_cast<int16_t>((ring_shown - 1 + best) % 119 + 1);
    }
    if (unfinished >= 1 && static_cast<uint32_t>(unfinished) <= kept) {
        const int16_t end = text_ends[(texts_accepted - static_cast<uint32_t>(unfinished)) % TEXT_ENDS_KEPT];
        if (slot_distance(ring_shown, end) <= pending) return end;
    }
    return ring_shown;
}

// The words from `from` to the last one written will never be played.
void mark_unheard(int16_t from) {
    for (int16_t slot = from; slot != ring_write; slot = next_slot(slot))
        if (word_ring[slot][0] != 0 && !unheard_word(slot)) {
            std::memmove(word_ring[slot] + 1, word_ring[slot], WORD_SIZE - 1);
            word_ring[slot][0] = UNHEARD_WORD;
            word_ring[slot][WORD_SIZE - 1] = 0;
        }
}

void store_word(const std::string& word) {
    std::snprintf(word_ring[ring_write], WORD_SIZE, "%s", word.c_str());
    ring_write = next_slot(ring_write);
}

bool drops_space_before(char c) {
    return c == ';' || c == ',' || c == '?' || c == '!' || c == '.' || c == ' ';
}

void cut_into_words(const char* text) {
    std::string word;
    char previous = 0;
    for (size_t i = 0; text[i] != 0; ++i) {
        const char c = text[i];
        if (c == '^') continue;
        if (c == ' ') {
            if (!drops_space_before(text[i + 1]) && previous != '$') {
                word.push_back(' ');
                store_word(word);
                word.clear();
            }
            previous = c;
            continue;
        }
        word.push_back(c);
        if (text[i + 1] == 0 || word.size() == WORD_MAX_LETTERS) {
            word.push_back(' ');
            store_word(word);
            word.clear();
        }
        previous = c;
    }
    if (!word.empty()) {
        word.push_back(' ');
        store_word(word);
    }
}

void append_sentence_ending(std::string& chunk, size_t last_word_length) {
    const size_t end = chunk.find_last_not_of(' ');
    const char last = end == std::string::npos ? 0 : chunk[end];
    if (last == '.')
        chunk += last_word_length <= 7 ? ".  " : "  ";
    else if (last == '?' || last == '!')
        chunk += "  ";
    else
        chunk += last_word_length <= 7 ? "..  " : ".  ";
}

// Fills the next chunk buffer from ring_send on.
void fill_chunk() {
    chunk_at = static_cast<int16_t>((chunk_at + 1) % CHUNK_COUNT);
    std::string chunk;
    while (ring_send != ring_write &&
           chunk.size() + std::strlen(word_ring[ring_send]) < CHUNK_FILL_LIMIT) {
        const char* word = word_ring[ring_send];
        chunk += "\x1b[" + std::to_string(ring_send) + "i" + word;
        ring_send = next_slot(ring_send);
        if (ring_send == ring_write) append_sentence_ending(chunk, std::strlen(word));
    }
    std::snprintf(chunks[chunk_at], CHUNK_SIZE, "%s", chunk.c_str());
}

bool automatic_call() {
    const uint8_t state = call_state;
    const bool auto_answer = (state & AUTO_ANSWER) && (state & INCOMING);
    const bool emergency = (state & EMERGENCY) && !(state & INCOMING);
    return auto_answer || emergency;
}

bool intro() { return intro_in_progress; }
bool hung_up_notice() { return call_step_flag(call_steps.hangup_notice) != 0; }

void set_line_mask(uint16_t mask) {
    VoiceBlock b;
    b.id = voice_ids.line;
    b.set_words({mask});
    voice_request(REQ_ENABLE, voice_ids.line, b);
}

// The wait for the synthesiser to end what it says; 32 when the last text was stopped.
uint16_t speech_wait() {
    VoiceBlock b;
    b.id = voice_ids.speech;
    const uint16_t status = voice_request(REQ_SPEECH_WAIT, voice_ids.speech, b);
    if (status == ST_ABANDON) speech_stopped();
    return status;
}

uint16_t speak(const char* text) {
    speak_block.status = ST_PRESET;
    speak_block.id = voice_ids.speech;
    speak_block.set_words({2});
    speak_block.text = text;
    return voice_request(REQ_SPEAK, voice_ids.speech, speak_block);
}

enum class Room { made, cut_off, given_up };

// Waits for room in the synthesiser's buffer while the conversation goes on: every word the line
// plays is drawn, and so are the far end's real-time text and captions (far_text), the keys
// typed meanwhile are echoed (keep_alive), and the far end's interruption (when `may_cut_off`)
// or the conversation's own reasons end the wait. Sleeps until a key, a telephone event or the
// end of a text.
Room wait_for_room(bool may_cut_off) {
    room_wanted = true;
    Room result = Room::made;
    for (;;) {
        if (event_flags & (EV_SPEECH_ROOM | EV_SPEECH_DONE)) break;
        if (may_cut_off && (event_flags & EV_ACTIVITY)) {
            result = Room::cut_off;
            break;
        }
        if (event_flags & EV_SPEECH_PROGRESS) {
            clear_event(EV_SPEECH_PROGRESS);
            if (call_steps.transcribe_spoken) call_steps.transcribe_spoken(spoken_index);
        }
        if (call_steps.far_text && (event_flags & EV_FAR_WORDS)) call_steps.far_text();
        if (call_steps.keep_alive && call_steps.keep_alive()) {
            result = Room::given_up;
            break;
        }
        if (event_flags & (EV_SPEECH_ROOM | EV_SPEECH_DONE | EV_SPEECH_PROGRESS)) continue;
        // More text than one showing takes stays raised.
        if (call_steps.far_text && (event_flags & EV_FAR_WORDS)) continue;
        if (may_cut_off && (event_flags & EV_ACTIVITY)) continue;
        platform::console().wait(-1);
        check_voice_driver();
    }
    room_wanted = false;
    clear_event(EV_SPEECH_ROOM);
    return result;
}

// A fixed notice: spoken once the synthesiser has room for it.
void speak_whole(const char* text) {
    CountedText counted;
    uint16_t status;
    while ((status = speak(text)) == ST_BUSY)
        if (wait_for_room(false) == Room::given_up) break;
    counted.accepted(status);
}

bool hanging_up() { return intro() && call_step_flag(call_steps.hangup_requested); }

void show_speaking_indicator() {
    if (hanging_up()) {
        show_message("Hanging up.", ATTR_PLAIN);
    } else if (say_again_active) {
        show_message("The other person is listening to your last message again.", ATTR_PLAIN);
    } else if (hung_up_notice()) {
        clear_area(22, 22, 0, 79);
        put_text(22, 10, 142, "*");
        put_text(22, 58, 142, "*");
        put_text(22, 12, 143, "SPEAKING ");
        put_text(22, 21, ATTR_EDIT, "- ");
        put_text(22, 23, ATTR_EDIT, HUNG_UP_NOTICE);
    } else {
        show_message("SPEAKING", ATTR_WAIT);
    }
    refresh_screen();
}

}  // namespace

void init_speech() {
    load_line_function(voice_ids.speech, FN_SPEECH, EXIT_START_UP);
    VoiceBlock handler;
    handler.id = voice_ids.speech;
    handler.set_words({SPEECH_MASK_EVENTS, 2, HANDLER_SPEECH, 0});
    const uint16_t registered = voice_request(REQ_HANDLER, voice_ids.speech, handler);
    if (registered != ST_OK && registered != ST_ABANDON)
        fatal_exit(EXIT_START_UP, SONA_HARDWARE_FAILURE);
    VoiceBlock mask;
    mask.id = voice_ids.speech;
    mask.set_words({SPEECH_MASK_EVENTS});
    const uint16_t enabled = voice_request(REQ_ENABLE, voice_ids.speech, mask);
    if (enabled != ST_OK && enabled != ST_ABANDON) fatal_exit(EXIT_START_UP, SONA_HARDWARE_FAILURE);
    VoiceBlock start;
    start.id = voice_ids.speech;
    if (voice_request(REQ_SPEECH_START, voice_ids.speech, start) != ST_OK)
        fatal_exit(EXIT_START_UP, SONA_HARDWARE_FAILURE);
    speak_block = VoiceBlock{};
    speak_block.id = voice_ids.speech;
    speak_block.set_words({2});
    set_voice(VOICE_INITIAL);
}

int set_voice(int mode) {
    if (mode == VOICE_INITIAL) {
        const char volume = phone_settings[PHONE_VOICE_VOLUME];
        attenuation = volume == 'L' ? 0 : volume == 'S' ? 9 : 3;
    } else if (mode == VOICE_SOFTER) {
        attenuation = static_cast<int16_t>(attenuation + 3 > 9 ? 9 : attenuation + 3);
    } else if (mode == VOICE_LOUDER) {
        attenuation = static_cast<int16_t>(attenuation - 3 < 0 ? 0 : attenuation - 3);
    }
    std::string text;
    if (mode == VOICE_EMERGENCY_SLOW) {
        text = "\x1b[3N . ";
    } else if (mode == VOICE_EMERGENCY_FAST) {
        text = "\x1b[3F . ";
    } else {
        if (mode == VOICE_INITIAL) text = "\x1b[6N ";
        text += "\x1b[" + std::to_string(attenuation) + "a \x1b[135r .  ";
    }
    // Bits left from before must not end the wait for this text.
    if (mode == VOICE_INITIAL) clear_event(EV_TIMER | EV_SPEECH_DONE);
    // A change asked while the synthesiser is busy is applied once it takes it, not lost.
    speak_whole(text.c_str());
    if (mode == VOICE_INITIAL) {
        start_timer(250);
        while (!(event_flags & (EV_TIMER | EV_SPEECH_DONE))) {
            poll_timer();
            if (!(event_flags & (EV_TIMER | EV_SPEECH_DONE)))
                platform::console().wait(timer_wait_ms());
        }
        timer_running = 0;
        clear_event(EV_TIMER | EV_SPEECH_DONE);
    }
    return attenuation;
}

int speak_text(const char* text, char kind) {
    int16_t first = static_cast<int16_t>((chunk_at + 1) % CHUNK_COUNT);
    if (kind != last_kind) {
        store_word("");
        if (kind == 'p') store_word("");
        last_kind = kind;
    }
    if (kind == 'm') user_text_at = ring_write;
    cut_into_words(text);
    while (ring_send != ring_write) {
        fill_chunk();
        for (int16_t c = first;; c = static_cast<int16_t>((c + 1) % CHUNK_COUNT)) {
            if (intro() && (event_flags & EV_ACTIVITY) && !automatic_call()) {
                ring_send = ring_write;
                return SPEECH_CUT_OFF;
            }
            set_cursor_shape(CURSOR_HIDDEN);
            const int result = speak_chunk(chunks[c]);
            if (result == SPEECH_GIVEN_UP) {
                ring_send = ring_write;
                return SPEECH_GIVEN_UP;
            }
            if (result == SPEECH_CUT_OFF) {
                ring_send = ring_write;
                clear_area(22, 22, 0, 79);
                refresh_screen();
                return SPEECH_CUT_OFF;
            }
            if (c == chunk_at) break;
        }
        first = static_cast<int16_t>((chunk_at + 1) % CHUNK_COUNT);
    }
    return 0;
}

int speak_chunk(const char* chunk) {
    uint16_t status = ST_PRESET;
    clear_event(EV_SPEECH_DONE);
    show_speaking_indicator();
    speaking = 1;
    CountedText counted;
    while (status != ST_OK) {
        // Once the far end has interrupted, its keys stay enabled while the program speaks: a
        // caller who answers "*" then "1" is heard whole.
        const uint16_t speaking_mask = far_end_interrupted ? 7 : 5;
        set_line_mask(call_step_flag(call_steps.hangup_requested) && intro() ? 4 : speaking_mask);
        status = speak(chunk);
        if (status == ST_AGAIN) pause_before_retry();
        // A status may be replaced by that of the wait for the synthesiser; it is then judged
        // again by the same rules, and 0 from the wait ends the loop as 0 from the speak does.
        for (bool judged = false; !judged;) {
            judged = true;
            if (status == ST_OK || status == ST_AGAIN) break;
            const bool automatic_intro = automatic_call() && intro();
            if (status == ST_BUSY) {
                // The synthesiser's buffer is full: the text goes again once a text ends, and
                // the conversation goes on meanwhile.
                const Room room = wait_for_room(!automatic_intro);
                if (room == Room::cut_off) return SPEECH_CUT_OFF;
                if (room == Room::given_up) {
                    clear_area(22, 22, 0, 79);
                    refresh_screen();
                    return SPEECH_GIVEN_UP;
                }
                status = ST_PRESET;
                break;
            }
            if (one_of(status, SPEAK_CUT_OFF)) {
                if (automatic_intro) {
                    set_line_mask(5);
                    status = speech_wait();
                    break;
                }
                return SPEECH_CUT_OFF;
            }
            if (one_of(status, SPEAK_NOTHING_TO_SAY)) {
                clear_area(22, 22, 0, 79);
                refresh_screen();
                return 0;
            }
            show_message(one_of(status, SPEAK_TEXT_ERRORS) ? "ERROR in text input."
                                                            : "ERROR while speaking text.",
                         ATTR_ERROR);
            refresh_screen();
            return 0;
        }
    }
    counted.accepted(status);
    // The say-again notice stands while the message plays again, "Hanging up." while the
    // goodbye is said.
    if (say_again_active || hanging_up()) {
        text_notice_standing = true;
        return 0;
    }
    clear_area(22, 22, 0, 79);
    if (hung_up_notice()) {
        put_text(22, 21, 142, "*");
        put_text(22, 58, 142, "*");
        put_text(22, 23, ATTR_EDIT, HUNG_UP_NOTICE);
    }
    refresh_screen();
    return 0;
}

void wait_speech_idle() {
    uint16_t status = ST_PRESET;
    while (status != ST_OK) {
        VoiceBlock b;
        b.id = voice_ids.speech;
        status = voice_request(REQ_SPEECH_STATUS, voice_ids.speech, b);
        if (status == ST_NEEDS_STOP) {
            VoiceBlock stop;
            stop.id = voice_ids.speech;
            voice_request(REQ_STOP_SPEECH, voice_ids.speech, stop);
            speech_stopped();
        } else if (status == ST_AGAIN) {
            pause_before_retry();
        } else if (status != ST_OK) {
            break;
        }
    }
}

int speak_word_too_long() {
    show_message("SPEAKING - Telling the other person their word is too long.", ATTR_EDIT);
    refresh_screen();
    set_line_mask(0);
    speaking = 1;
    speak_whole("You have keyed in a word that is too long. ");
    speak_whole("Please start over, making sure you separate words using the star button for a "
                "space. ");
    // The notice stands until the line has played both texts.
    text_notice_standing = true;
    return 0;
}

void speech_events() {
    if (event_flags & EV_SPEECH_PROGRESS) {
        clear_event(EV_SPEECH_PROGRESS);
        if (call_steps.transcribe_spoken) call_steps.transcribe_spoken(spoken_index);
    }
    if (event_flags & EV_SPEECH_DONE) {
        clear_event(EV_SPEECH_DONE);
        restore_line_events();
    }
    if (event_flags & EV_ACTIVITY) {
        clear_event(EV_ACTIVITY);
        if (call_steps.transcribe_spoken) call_steps.transcribe_spoken(spoken_index);
        ring_shown = ring_write;
        wait_speech_idle();
        if (call_steps.new_paragraph) call_steps.new_paragraph();
    }
}

void drop_waiting_speech() {
    VoiceBlock b;
    b.id = voice_ids.speech;
    b.set_words({STOP_WAITING});
    const int32_t unfinished = texts_unfinished();
    voice_request(REQ_STOP_SPEECH, voice_ids.speech, b);
    // The dropped texts never report their end; the one left playing does.
    const uint32_t left = b.status == ST_OK ? b.words[0] : 0;
    mark_unheard(left == 0 ? after_reported() : end_of_playing_text(unfinished));
    ring_send = ring_write;
    const uint32_t counted = texts_counted.load();
    uint32_t finished = texts_finished.load();
    while (static_cast<int32_t>(counted - left - finished) > 0 &&
           !texts_finished.compare_exchange_weak(finished, counted - left)) {
    }
    if (left == 0) set_event(EV_SPEECH_DONE);
}

void stop_speech_now() {
    VoiceBlock stop;
    stop.id = voice_ids.speech;
    voice_request(REQ_STOP_SPEECH, voice_ids.speech, stop);
    speech_stopped();
    mark_unheard(after_reported());
    ring_send = ring_write;
}

void drop_unplayed_words() { mark_unheard(after_reported()); }

bool speech_room_wanted() { return room_wanted.load(); }

void speech_ended() {
    if (!text_notice_standing) return;
    text_notice_standing = false;
    clear_area(22, 22, 0, 79);
    refresh_screen();
}

bool speech_finished_reported() {
    report_held = true;
    uint32_t finished = texts_finished.load();
    while (static_cast<int32_t>(texts_counted.load() - finished) > 0 &&
           !texts_finished.compare_exchange_weak(finished, finished + 1)) {
    }
    if (texts_unfinished() > 0) return false;
    report_held = false;
    return true;
}

void speech_stopped() {
    uint32_t finished = texts_finished.load();
    uint32_t counted = texts_counted.load();
    while (static_cast<int32_t>(counted - finished) > 0 &&
           !texts_finished.compare_exchange_weak(finished, counted)) {
        counted = texts_counted.load();
    }
}

void set_words_shown(int16_t slot) { ring_shown = slot; }

void pass_unshown_words() { ring_shown = ring_write; }

void restart_word_ring(int16_t slot) { ring_write = ring_send = ring_shown = slot; }

void restart_speech_output() {
    chunk_at = 0;
    restart_word_ring();
    last_kind = ' ';
    user_text_at = 0;
}

void forget_user_text() { user_text_at = 0; }

void speak_said_again(const char* chunk) {
    say_again_active = 1;
    speak_chunk(chunk);
    say_again_active = 0;
}

void speech_reset() {
    std::memset(word_ring, 0, sizeof word_ring);
    std::memset(chunks, 0, sizeof chunks);
    ring_write = ring_send = ring_shown = 1;
    last_kind = ' ';
    chunk_at = 0;
    attenuation = 3;
    speaking = 0;
    say_again_active = 0;
    speak_block = VoiceBlock{};
    texts_counted = 0;
    texts_finished = 0;
    texts_accepted = 0;
    report_held = false;
    room_wanted = false;
    text_notice_standing = false;
    user_text_at = 0;
}
