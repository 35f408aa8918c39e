// The event word, the call state and the other state shared between the driver's handlers and
// the main line: this is the only state of a call that is shared. The handlers run on the
// driver's event thread, so everything they touch is atomic and the event word is changed with
// one fetch_or / fetch_and, never read-then-write. The handlers raise the event bits and set
// line_attention; every screen that waits on the line takes them on the main line (the
// conversation through its event table, conversation/line_events.h). What the conversation alone
// keeps of a call is its Call (conversation/call.h), and the word ring is the speech output's
// (telephony/speech.h).
#pragma once

#include <atomic>
#include <cstdint>

// Bits of event_flags.
constexpr uint16_t EV_ACTIVITY = 0x01;
constexpr uint16_t EV_RING = 0x02;
constexpr uint16_t EV_SPEECH_PROGRESS = 0x04;
constexpr uint16_t EV_SPEECH_DONE = 0x08;
constexpr uint16_t EV_KEY = 0x10;
constexpr uint16_t EV_TIMER = 0x20;
// Raised only while the main line waits for room in the synthesiser's buffer: a text ended.
constexpr uint16_t EV_SPEECH_ROOM = 0x40;
constexpr uint16_t EV_TEXT = 0x80;  // the far end typed real-time text
constexpr uint16_t EV_CAPTION = 0x100;  // a caption of the far end's voice waits
// The far end's words that are shown while the program waits: typed or captioned.
constexpr uint16_t EV_FAR_WORDS = EV_TEXT | EV_CAPTION;

// Values of line_attention: a hang-up the line could not be sure of, and one it is sure of.
constexpr uint16_t HANG_UP_POSSIBLE = 1;
constexpr uint16_t HANG_UP_CERTAIN = 2;

// Bits of call_state.
constexpr uint8_t AUTO_ANSWER = 0x01;
constexpr uint8_t EMERGENCY = 0x02;
constexpr uint8_t INCOMING = 0x04;
constexpr uint8_t RING_SCREEN = 0x08;
constexpr uint8_t EMERGENCY_NUMBER_MASK = 0xF0;
constexpr uint8_t AUTO_ANSWER_SUSPENDED = 0x80;

constexpr int KEY_RING_SIZE = 255;

// Owner: state/line_state.cpp.
extern std::atomic<uint16_t> event_flags;
extern std::atomic<uint16_t> line_attention;
extern std::atomic<uint8_t> call_state;  // changed by the main line, read by the handlers
extern std::atomic<uint16_t> key_ring[KEY_RING_SIZE];
extern std::atomic<int16_t> key_write_index;
extern int16_t key_read_index;
extern std::atomic<int16_t> spoken_index;
extern int16_t off_hook;
// Set by the conversation while its scripted introduction runs, cleared when it ends; read by the
// activity handler as well as the main line.
extern std::atomic<bool> intro_in_progress;
// Set once the far end has interrupted the speech in this call: keys stay enabled while the
// program speaks from then on.
extern std::atomic<bool> far_end_interrupted;
// The far end's voice is on the line (a driver that reports its start and end; older drivers
// never set it).
extern std::atomic<bool> far_end_talking;

// Puts a key code into the ring: the next entry is claimed by advancing the write index with one
// compare-and-swap (the driver's key handler and the main line both push), then the code is
// stored there. Returns the entry.
int16_t push_key_code(uint16_t code);

// Indivisible updates of the event word.
inline void set_event(uint16_t bits) { event_flags.fetch_or(bits); }
inline void clear_event(uint16_t bits) { event_flags.fetch_and(static_cast<uint16_t>(~bits)); }

// Marks the call about to be placed as emergency call `number` (1 to 9): EMERGENCY set, INCOMING
// cleared, and the number minus 1 in bits 4-7 in place of whatever they held.
void set_emergency_call(int number);
// The number (1 to 9) of the emergency call being made.
inline int emergency_call_number() { return ((call_state.load() & EMERGENCY_NUMBER_MASK) >> 4) + 1; }

void line_state_reset();
