// What the driver makes of a text to speak. The program's texts carry index marks
// (ESC "[" n "i") in front of words and mode strings (ESC "[" n "a" volume step, n "N" natural
// intonation, n "F" flat intonation, n "r" rate); everything else is text to say. Control
// characters and unknown sequences are dropped here, so that nothing the user types can do
// anything but be spoken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sonakern {

// The voice as the mode strings leave it; it stays until changed.
struct Voice {
    int attenuation = 3;   // 0 loudest .. 9 softest, 3 dB a step, applied on the line's audio
    int rate_wpm = 160;    // words a minute
    int intonation = 6;    // 0 flat .. 9 lively
    bool flat = false;     // "F": monotone, intonation ignored
};

// One stretch of text following an index mark (or the text before the first mark).
struct Piece {
    bool marked = false;
    uint16_t mark = 0;
    std::string text;  // UTF-8, printable only
};

struct Utterance {
    std::vector<Piece> pieces;
    Voice voice;            // the voice in force for this text
    bool has_words() const;
};

// Parses a text in code page 437; `voice` is the voice before the text and is updated by its
// mode strings.
Utterance parse_speech_text(const std::string& cp437, Voice& voice);

// Escapes text for SSML (&, <, >, " and ').
std::string xml_escape(const std::string& utf8);

}  // namespace sonakern
