// Speech output: the text the user types, the prepared messages, the scripted introductions and
// the program's own remarks are cut into words, kept in the word ring, and sent to the
// synthesiser in chunks in which an index mark stands before every word, so that the transcript
// shows each word only once the line has played it.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int WORD_SLOTS = 120;   // slots 1 to 119 are used; 0 never
constexpr int WORD_SIZE = 32;     // a word of at most 28 characters, its space and a zero
constexpr int WORD_MAX_LETTERS = 28;
constexpr int CHUNK_COUNT = 4;
constexpr int CHUNK_SIZE = 240;
constexpr int CHUNK_FILL_LIMIT = 230;

// Modes of set_voice.
constexpr int VOICE_INITIAL = 0;
constexpr int VOICE_SOFTER = 1;
constexpr int VOICE_LOUDER = -1;
constexpr int VOICE_EMERGENCY_SLOW = 2;
constexpr int VOICE_EMERGENCY_FAST = 3;

// The status of a text whose speech was cut off by the far end.
constexpr int SPEECH_CUT_OFF = 32;
// The status of a text given up while it waited for room (see CallSteps::keep_alive).
constexpr int SPEECH_GIVEN_UP = 33;

// Owner: telephony/speech.cpp.
extern char word_ring[WORD_SLOTS][WORD_SIZE];
// The ring's indices, changed only here and read everywhere: the next slot to be written, the
// next to be handed to the line, and the next to be shown in the transcript.
extern const int16_t& word_write;
extern const int16_t& word_send;
extern const int16_t& word_shown;
extern char last_kind;
extern char chunks[CHUNK_COUNT][CHUNK_SIZE];
extern const int16_t& chunk_index;  // the chunk buffer filled last
extern int16_t attenuation;
extern uint8_t speaking;
// Set while the other party hears the user's last message again.
extern uint8_t say_again_active;

void init_speech();
int set_voice(int mode);
int speak_text(const char* text, char kind);
int speak_chunk(const char* chunk);
void wait_speech_idle();
int speak_word_too_long();
// The speech events of the event word: progress, finished, far-end activity. Handles the ones
// that are set and clears them.
void speech_events();

// The texts queued behind the one playing are dropped, which plays to its end; the words not yet
// handed over are dropped too.
void drop_waiting_speech();
// Stops the speech at once; nothing more is heard of what was handed over.
void stop_speech_now();
// The line stopped the speech on its own (the far end made itself heard): the words it had not
// begun are never played, and never shown.
void drop_unplayed_words();
// Whether the speech handler should raise EV_SPEECH_ROOM at a text's end.
bool speech_room_wanted();
// The speech ended (EV_SPEECH_DONE was acted on): a notice that belongs to the text goes.
void speech_ended();
// The first slot of the user's last text spoken (kind 'm'), 0 when there is none.
extern const int16_t& user_text_first;
// The user's last text is settled (given back to the typing lines): none is marked any more.
void forget_user_text();

// The synthesiser's finished reports, counted against the texts sent to it. The speech handler
// calls speech_finished_reported for each report: true when no text sent is left unfinished, so
// that EV_SPEECH_DONE stands for the end of the last text. speech_stopped is called wherever the
// speech is stopped: a stopped text reports nothing.
bool speech_finished_reported();
void speech_stopped();

// The slot after a slot: 119 is followed by 1.
inline int16_t next_slot(int16_t slot) { return static_cast<int16_t>(slot >= 119 ? 1 : slot + 1); }

// A word handed to the line that the line will never play (dropped or stopped before its turn)
// keeps its slot and its text, so that the speakers' marks around it stay in place, behind this
// mark: the transcript passes over it, as nobody heard it.
constexpr char UNHEARD_WORD = '\x7f';
inline bool unheard_word(int16_t slot) { return word_ring[slot][0] == UNHEARD_WORD; }

// The transcript has shown the words before `slot`.
void set_words_shown(int16_t slot);
// The words written and not shown are passed over: they will never be played.
void pass_unshown_words();
// The ring starts again at `slot` (1 at the start of a call), with nothing written, sent or shown.
void restart_word_ring(int16_t slot = 1);
// A new call: the ring, the chunks and the kind of the last text start again.
void restart_speech_output();
// Speaks the user's last message again as one chunk, its notice standing while it plays.
void speak_said_again(const char* chunk);

void speech_reset();
