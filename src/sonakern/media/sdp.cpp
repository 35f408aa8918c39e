// Session descriptions: just the lines an audio call needs, read leniently and written exactly.
#include "sonakern/media/sdp.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace sonakern {

namespace {

// Turns a far end's session description into an SdpAudio, and writes our own description as text.
// The parser passes over the lines once, gathering addresses, payload types and rtpmap entries,
// and chooses the codec and event type only afterwards, because the rtpmap lines come after the m=
// line that lists their numbers. The caller's structure is filled only on success. Nothing is kept
// between calls, so parsing and writing need no order.
bool to_int(const std::string& s, long low, long high, long& out) {
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out = std::strtol(s.c_str(), nullptr, 10);
    return out >= low && out <= high;
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> w;
    std::istringstream in(s);
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// Both strings must end together: "pcmu/8000" matches "PCMU/8000", but "PCMU/8000/1" does not.
bool lower_equal(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

}  // namespace

bool parse_sdp(const std::string& text, SdpAudio& out) {
    if (text.size() > 16384) return false;
    std::string session_addr, media_addr;
    bool in_audio = false, seen_audio = false, done = false, sends = true, receives = true;
    long port = 0;
    std::vector<long> pts;
    std::vector<std::pair<long, std::string>> maps;  // payload type, encoding/rate
    size_t start = 0;
    while (start < text.size() && !done) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        // A last line without a newline is still read; start then equals the text's size and ends
        // the loop.
        start = nl == std::string::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 2 || line[1] != '=') continue;
        char type = line[0];
        std::string value = line.substr(2);
        if (type == 'm') {
            // Any m= line after the audio one ends the reading, so a later stream's c= and a=
            // lines cannot change what was gathered.
            if (seen_audio) {
                done = true;
                break;
            }
            auto w = words(value);
            in_audio = w.size() >= 4 && w[0] == "audio" && (w[2] == "RTP/AVP" || w[2] == "RTP/AVPF");
            if (!in_audio) continue;
            seen_audio = true;
            // Port 0 passes, since it means a refused stream. A port that is no plain number fails
            // the whole description, while an unreadable payload type below is only left out.
            if (!to_int(w[1], 0, 65535, port)) return false;
            for (size_t i = 3; i < w.size(); ++i) {
                long pt;
                if (to_int(w[i], 0, 127, pt)) pts.push_back(pt);
            }
        } else if (type == 'c') {
            auto w = words(value);
            if (w.size() < 3 || w[0] != "IN" || (w[1] != "IP4" && w[1] != "IP6")) continue;
            std::string a = w[2].substr(0, w[2].find('/'));
            (in_audio ? media_addr : session_addr) = a;
        } else if (type == 'a' && in_audio) {
            if (value.rfind("rtpmap:", 0) == 0) {
                auto w = words(value.substr(7));
                long pt;
                if (w.size() >= 2 && to_int(w[0], 0, 127, pt)) maps.push_back({pt, w[1]});
            } else if (value == "inactive") {
                sends = receives = false;
            } else if (value == "sendonly") {
                receives = false;
            } else if (value == "recvonly") {
                sends = false;
            }
        }
    }
    if (!seen_audio) return false;
    SdpAudio a;
    a.address = media_addr.empty() ? session_addr : media_addr;
    a.port = static_cast<uint16_t>(port);
    a.sends = sends;
    a.receives = receives;
    // An rtpmap line wins; types 0 and 8 may be listed without one. Any other unmapped type gives
    // an empty string, which matches no encoding.
    auto encoding = [&](long pt) -> std::string {
        for (auto& m : maps)
            if (m.first == pt) return m.second;
        if (pt == PT_PCMU) return "PCMU/8000";
        if (pt == PT_PCMA) return "PCMA/8000";
        return "";
    };
    // The far end's order decides: "8 0 101", with 101 mapped to telephone-event/8000, gives codec
    // 8 and telev_pt 101. With no match the fields stay -1 and parsing still succeeds.
    for (long pt : pts) {
        std::string e = encoding(pt);
        if (a.codec < 0 && (pt == PT_PCMU || pt == PT_PCMA) &&
            (lower_equal(e, "PCMU/8000") || lower_equal(e, "PCMA/8000")))
            a.codec = static_cast<int>(pt);
        if (a.telev_pt < 0 && pt >= 96 && lower_equal(e, "telephone-event/8000")) a.telev_pt = static_cast<int>(pt);
    }
    // A refused stream needs no address, as there is no port to send to.
    if (a.address.empty() && a.port != 0) return false;
    out = a;
    return true;
}

std::string make_sdp(const std::string& address, uint16_t port, uint64_t session, int codec, int telev_pt,
                     const std::string& direction) {
    const bool v6 = address.find(':') != std::string::npos;
    const std::string ip = v6 ? "IP6 " : "IP4 ";
    std::string s = "v=0\r\n";
    s += "o=sonakern " + std::to_string(session) + " " + std::to_string(session) + " IN " + ip + address + "\r\n";
    s += "s=-\r\nc=IN " + ip + address + "\r\nt=0 0\r\n";
    s += "m=audio " + std::to_string(port) + " RTP/AVP";
    // With telev_pt 101, codec -1 lists "0 8 101" and codec 8 lists "8 101". The rtpmap conditions
    // below must match this choice, so that each listed type is described.
    if (codec < 0) s += " 0 8";
    else s += " " + std::to_string(codec);
    if (telev_pt >= 0) s += " " + std::to_string(telev_pt);
    s += "\r\n";
    if (codec < 0 || codec == PT_PCMU) s += "a=rtpmap:0 PCMU/8000\r\n";
    if (codec < 0 || codec == PT_PCMA) s += "a=rtpmap:8 PCMA/8000\r\n";
    if (telev_pt >= 0) {
        s += "a=rtpmap:" + std::to_string(telev_pt) + " telephone-event/8000\r\n";
        s += "a=fmtp:" + std::to_string(telev_pt) + " 0-15\r\n";
    }
    s += "a=ptime:20\r\na=" + direction + "\r\n";
    return s;
}

}  // namespace sonakern
