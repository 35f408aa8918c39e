// Parsing of the texts sent to the synthesiser: index marks, mode strings and plain text.
#include "sonakern/speech/speech_text.h"

#include "platform/cp437.h"

namespace sonakern {

// Turns code page 437 text with escape sequences into pieces of UTF-8, each mark opening a new
// piece. The parser walks the bytes once, gathering text into the current piece until a mark or
// the end pushes it out, while mode strings change the caller's voice. The check for words counts
// anything but a space, and the escaping helper works on its own.
bool Utterance::has_words() const {
    for (const Piece& p : pieces)
        for (char c : p.text)
            if (c != ' ') return true;
    return false;
}

static void append_utf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

static int clamp(long v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : static_cast<int>(v); }

Utterance parse_speech_text(const std::string& text, Voice& voice) {
    Utterance u;
    Piece current;
    auto flush = [&] {
        // A marked piece is kept even without text, so its mark is not lost; an empty unmarked one
        // is dropped.
        if (current.marked || !current.text.empty()) u.pieces.push_back(current);
        current = Piece{};
    };
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c == 0x1B) {
            // Only the escape byte is dropped here; what follows it is read as ordinary text.
            if (i + 1 >= text.size() || text[i + 1] != '[') continue;
            size_t j = i + 2;
            long n = 0;
            int digits = 0;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
                // Digits past the sixth are skipped but not added, so a long number cannot
                // overflow: 9999999 counts as 999999 and is then clamped. No digits at all count
                // as 0.
                if (digits < 6) n = n * 10 + (text[j] - '0');
                ++digits;
                ++j;
            }
            // A sequence cut off by the end of the text is dropped.
            if (j >= text.size()) break;
            char letter = text[j];
            i = j;
            switch (letter) {
            case 'i':
                flush();
                current.marked = true;
                current.mark = static_cast<uint16_t>(clamp(n, 0, 65535));
                break;
            case 'a': voice.attenuation = clamp(n, 0, 9); break;
            case 'N':
                voice.flat = false;
                voice.intonation = clamp(n, 0, 9);
                break;
            case 'F':
                voice.flat = true;
                voice.intonation = clamp(n, 0, 9);
                break;
            case 'r': voice.rate_wpm = clamp(n, 80, 450); break;
            default: break;
            }
            continue;
        }
        if (c == '\t' || c == '\r' || c == '\n') {
            current.text += ' ';
            continue;
        }
        if (c < 0x20 || c == 0x7F) continue;
        if (c < 0x80) {
            current.text += static_cast<char>(c);
        } else {
            char32_t uc = platform::cp437_to_unicode(c);
            if (uc >= 0x20) append_utf8(current.text, uc);
        }
    }
    flush();
    // Copied after the whole text is read, so a mode string near the end applies to the words
    // before it too.
    u.voice = voice;
    return u;
}

std::string xml_escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace sonakern
