// The driver's handlers. The key and speech handlers finish their stores before they raise their
// bits, so that the main line, which may look at the event word at any moment, never sees a bit
// whose data is not there yet. The activity handler raises its bit before it stops the speech:
// the main line, asleep until the speech ends, must find the bit when it wakes. A finished
// report raises EV_SPEECH_DONE only when no text sent after it is unfinished (speech.cpp counts).
#include "telephony/handlers.h"

#include "telephony/driver.h"
#include "state/line_state.h"
#include "telephony/speech.h"

void ring_handler() { set_event(EV_RING); }

void key_handler() {
    VoiceBlock block;
    block.id = voice_ids.line;
    handler_request(sonakern::REQ_READ_EVENT, voice_ids.line, block);
    // A read that found no key answers 0; only key codes go into the ring.
    const uint16_t code = block.words[1];
    if (block.status != 0 || code < 1 || code > sonakern::KEY_HASH) return;
    push_key_code(code);
    set_event(EV_KEY);
}

// A driver that knows the other end is gone says so with a bit of its own; an older one reports
// every hang-up as possible.
void hang_up_handler(uint16_t bit) {
    line_attention = (bit & sonakern::LINE_HANG_UP_CERTAIN) ? HANG_UP_CERTAIN : HANG_UP_POSSIBLE;
}

void activity_handler() {
    const uint8_t state = call_state;
    if ((state & EMERGENCY) && !(state & INCOMING)) return;
    if ((state & AUTO_ANSWER) && (state & INCOMING) && intro_in_progress) return;
    far_end_interrupted = true;
    set_event(EV_ACTIVITY);
    VoiceBlock stop;
    stop.id = voice_ids.speech;
    handler_request(sonakern::REQ_STOP_SPEECH, voice_ids.speech, stop);
    speech_stopped();
    VoiceBlock mask;
    mask.id = voice_ids.line;
    mask.set_words({LINE_MASK_KEYS});
    handler_request(sonakern::REQ_ENABLE, voice_ids.line, mask);
}

// The far end's voice starts or ends; the main line, woken, shows it.
void voice_handler(uint16_t bit) { far_end_talking = !(bit & sonakern::LINE_VOICE_END); }

void speech_handler() {
    VoiceBlock block;
    block.id = voice_ids.speech;
    handler_request(sonakern::REQ_READ_EVENT, voice_ids.speech, block);
    if (block.status != 0) return;
    if (block.words[0] & sonakern::SPEECH_PROGRESS) {
        spoken_index = static_cast<int16_t>(block.words[1]);
        set_event(EV_SPEECH_PROGRESS);
    } else if (block.words[0] & sonakern::SPEECH_FINISHED) {
        // Each text's end makes room in the synthesiser's buffer.
        if (speech_room_wanted()) set_event(EV_SPEECH_ROOM);
        if (speech_finished_reported()) set_event(EV_SPEECH_DONE);
    }
}
