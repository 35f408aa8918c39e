// The text stream of a session description: m=text with t140/1000 and, where both ends take
// it, the redundancy of red/1000 (RFC 4103).
#include <cctype>
#include <sstream>
#include <vector>

#include "sonakern/text/sdp_text.h"
#include "sonakern/media/media.h"
#include "sonakern/text/t140.h"

namespace sonakern {

namespace {

// Reads a decimal number from 0 to `high`, else gives -1. Five characters at most keep std::stoi
// from overflowing, and the digit check keeps signs out and stoi from throwing; "70000" with
// `high` 65535 gives -1.
int number(const std::string& s, int high) {
    if (s.empty() || s.size() > 5) return -1;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    const int v = std::stoi(s);
    return v <= high ? v : -1;
}

// Empty pieces are dropped, so doubled spaces do not shift the fields.
std::vector<std::string> split(const std::string& s, char by = ' ') {
    std::vector<std::string> w;
    std::string x;
    std::istringstream in(s);
    while (std::getline(in, x, by))
        if (!x.empty()) w.push_back(x);
    return w;
}

bool encoding_is(std::string e, const char* name) {
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e == name;
}

}  // namespace

// One pass collects the formats, maps and parameters of the text section; the payload types are
// matched only after it, because attribute lines may come in any order.
bool parse_sdp_text(const std::string& text, SdpText& out) {
    out = SdpText{};
    if (text.size() > 16384) return false;
    std::string session_addr, media_addr;
    bool in_text = false, done = false;
    int port = 0;
    std::vector<int> pts;
    std::vector<std::pair<int, std::string>> maps, fmtps;
    std::istringstream in(text);
    for (std::string line; !done && std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() < 2 || line[1] != '=') continue;
        const char type = line[0];
        const std::string value = line.substr(2);
        if (type == 'm') {
            // The next m= line of any kind ends the text section, so attributes of later streams
            // are not taken for its own.
            if (in_text) {
                done = true;
                break;
            }
            auto w = split(value);
            if (w.size() < 4 || w[0] != "text") continue;
            if (w[2] != "RTP/AVP" && w[2] != "RTP/AVPF") continue;
            in_text = out.present = true;
            port = number(w[1], 65535);
            if (port < 0) return false;
            for (size_t i = 3; i < w.size() && pts.size() < 32; ++i)
                if (int pt = number(w[i], 127); pt >= 0) pts.push_back(pt);
            if (!pts.empty()) out.first_pt = pts[0];
        } else if (type == 'c') {
            auto w = split(value);
            if (w.size() < 3 || w[0] != "IN" || (w[1] != "IP4" && w[1] != "IP6")) continue;
            (in_text ? media_addr : session_addr) = w[2].substr(0, w[2].find('/'));
        } else if (type == 'a' && in_text) {
            const bool map = value.rfind("rtpmap:", 0) == 0, fmtp = value.rfind("fmtp:", 0) == 0;
            if (map || fmtp) {
                auto w = split(value.substr(map ? 7 : 5));
                // From "99 98/98/98" the pair kept is 99 and "98/98/98". The cap bounds both lists
                // together.
                if (w.size() >= 2 && number(w[0], 127) >= 0 && maps.size() + fmtps.size() < 64)
                    (map ? maps : fmtps).push_back({number(w[0], 127), w[1]});
            } else if (value == "inactive") {
                // An inactive stream is reported like a refused one.
                port = 0;
            }
        }
    }
    if (!out.present) return true;
    // The order of the m= line decides: the first listed type that maps to t140/1000 wins.
    for (int pt : pts)
        for (auto& m : maps)
            if (m.first == pt && out.t140_pt < 0 && encoding_is(m.second, "t140/1000")) out.t140_pt = pt;
    // Redundancy is taken only as generations of the T.140 type: "98/98/98".
    for (int pt : pts)
        for (auto& m : maps) {
            // This needs t140_pt, hence a second loop: in "m=text 5004 RTP/AVP 99 98" the red type
            // comes before the type it carries.
            if (m.first != pt || out.red_pt >= 0 || !encoding_is(m.second, "red/1000") || out.t140_pt < 0) continue;
            for (auto& f : fmtps) {
                if (f.first != pt) continue;
                bool all = true;
                auto parts = split(f.second, '/');
                for (auto& x : parts) all = all && number(x, 127) == out.t140_pt;
                // An empty list would leave `all` true, so it is ruled out here.
                if (all && !parts.empty()) out.red_pt = pt;
            }
        }
    out.address = media_addr.empty() ? session_addr : media_addr;
    // Without both a T.140 type and an address the port is 0, which answer_sdp_text turns into a
    // refusal.
    out.port = out.t140_pt >= 0 && !out.address.empty() ? static_cast<uint16_t>(port) : 0;
    return true;
}

namespace {

// The red type is listed first, which makes it the preferred format; -1 leaves it out.
std::string text_section(uint16_t port, int t140_pt, int red_pt) {
    std::string s = "m=text " + std::to_string(port) + " RTP/AVP";
    if (red_pt >= 0) s += " " + std::to_string(red_pt);
    s += " " + std::to_string(t140_pt) + "\r\n";
    if (red_pt >= 0) {
        s += "a=rtpmap:" + std::to_string(red_pt) + " red/1000\r\n";
        const std::string g = std::to_string(t140_pt);
        std::string gens = g;
        // One entry for the primary and one for each redundant generation: with two generations of
        // type 98, "98/98/98".
        for (int i = 0; i < T140_GENERATIONS; ++i) gens += "/" + g;
        s += "a=fmtp:" + std::to_string(red_pt) + " " + gens + "\r\n";
    }
    s += "a=rtpmap:" + std::to_string(t140_pt) + " t140/1000\r\n";
    s += "a=fmtp:" + std::to_string(t140_pt) + " cps=30\r\n";
    s += "a=sendrecv\r\n";
    return s;
}

}  // namespace

std::string make_sdp_text(uint16_t port, int t140_pt, int red_pt) { return text_section(port, t140_pt, red_pt); }

std::string answer_sdp_text(uint16_t port, const SdpText& remote) {
    if (!remote.present) return "";
    // An m= line needs a format even with port 0, so the refusal names their T.140 type or,
    // without one, the first they listed.
    if (remote.port == 0 || remote.t140_pt < 0 || port == 0)
        return "m=text 0 RTP/AVP " + std::to_string(remote.t140_pt >= 0 ? remote.t140_pt : remote.first_pt) + "\r\n";
    return text_section(port, remote.t140_pt, remote.red_pt);
}

}  // namespace sonakern
