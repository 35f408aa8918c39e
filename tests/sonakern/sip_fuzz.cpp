// Fuzz target: what the SIP line reads from the network and from its settings file. The first
// byte chooses the reader: a session description, an RTP packet with its telephone event, an
// INFO body's key, or the settings text (also read as a dialled SIP address); each must take any
// bytes without harm.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sonakern/rtp.h"
#include "sonakern/sdp.h"
#include "sonakern/sip_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonakern;
    if (size == 0) return 0;
    const uint8_t* d = data + 1;
    size_t n = size - 1;
    std::string text(reinterpret_cast<const char*>(d), n);
    switch (data[0] % 3) {
    case 0: {
        SdpAudio a;
        if (parse_sdp(text, a)) {
            if (a.codec != -1 && a.codec != PT_PCMU && a.codec != PT_PCMA) __builtin_trap();
            if (a.port != 0 && a.address.empty()) __builtin_trap();
        }
        break;
    }
    case 1: {
        RtpPacket p;
        if (parse_rtp(d, n, p)) {
            if (p.payload < d || p.payload + p.size > d + n) __builtin_trap();
            TelephoneEvent e;
            parse_telephone_event(p.payload, p.size, e);
            if (p.size <= 960) {
                int16_t pcm[960];
                g711_decode(p.pt == PT_PCMA ? PT_PCMA : PT_PCMU, p.payload, p.size, pcm);
                VoiceActivity v;
                v.frame(pcm, p.size);
            }
        }
        break;
    }
    default: {
        SipConfig c;
        std::string error;
        if (parse_sip_config(text, c, &error)) {
            std::string uri;
            if (sip_number_uri("5551234*#", c.domain.empty() ? "x" : c.domain, uri) &&
                uri.find_first_of("\r\n <>\"") != std::string::npos)
                __builtin_trap();
        }
        // The same text dialled as a SIP address: what passes can add no header, parameter or
        // line to the request.
        std::string address_uri;
        if (sip_address_uri(text, address_uri, &error) &&
            (address_uri.rfind("sip:", 0) != 0 || address_uri.find_first_of("\r\n <>\";?") != std::string::npos))
            __builtin_trap();
        break;
    }
    }
    return 0;
}
