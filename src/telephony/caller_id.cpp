// The caller request of the line device: the reply's words 0 and 1 are the lengths of the number
// and of the name, which follow each other in its text.
#include "telephony/caller_id.h"

#include "sonakern/protocol.h"
#include "telephony/driver.h"

CallerId read_caller_id() {
    CallerId who;
    if (!voice_driver_present()) return who;
    VoiceBlock b;
    b.id = voice_ids.line;
    if (handler_request(sonakern::REQ_CALLER, voice_ids.line, b) != sonakern::ST_OK || b.word_count < 2)
        return who;
    const size_t number = b.words[0], name = b.words[1];
    if (number + name > b.text.size()) return who;
    // The driver sends printable text only; what reaches the screen is checked once more here.
    who.number = sonakern::caller_text(b.text.substr(0, number), sonakern::CALLER_NUMBER_MAX);
    who.name = sonakern::caller_text(b.text.substr(number, name), sonakern::CALLER_NAME_MAX);
    return who;
}
