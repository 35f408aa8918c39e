// The SIP line's settings: the account in the user's own settings file, read and checked before
// the line starts, and the addresses the line makes from them. Nothing read here or dialled by
// the program can reach a SIP address or header unchecked: every value is held to the
// characters its place allows, and a dialled number to keypad keys.
#pragma once

#include <cstdint>
#include <string>

namespace sonakern {

struct SipConfig {
    std::string registrar;       // host[:port]; empty: no registration, calls go direct
    std::string user;            // the account's user name (also the contact's)
    std::string password;        // used only to answer the registrar's (or proxy's) challenge
    std::string realm;           // the only realm the password answers; empty: the registrar's
    std::string display_name;
    std::string local_address;   // the address to listen on; empty: the default route's
    uint16_t local_port = 5060;
    std::string outbound_proxy;  // host[:port]; empty: none
    std::string domain;          // for dialled numbers; empty: the registrar's host
    uint32_t register_expires = 3600;  // seconds a registration lasts before its refresh
    uint32_t rtp_timeout = 30;         // seconds without RTP that end a call
    uint32_t ring_limit = 180;         // seconds an unanswered call in rings before its 480
    uint32_t hold_limit = 3600;        // seconds a call may stay on hold before it is ended
};

// `${XDG_CONFIG_HOME:-~/.config}/zoravox/sip.conf`, for a named line (ZOR_LINE_NAME)
// `zoravox/lines/NAME.conf` there; empty when the line's name is not one.
std::string default_sip_config_path();

// Reads "key = value" lines ("#" starts a comment). The file must belong to this user and be
// closed to everyone else. A missing file is the default settings when `missing_ok`.
bool load_sip_config(const std::string& path, bool missing_ok, SipConfig& out, std::string* error);

// Parses the text of a settings file (no file checks).
bool parse_sip_config(const std::string& text, SipConfig& out, std::string* error);

// The address a dialled number is called at: sip:NUMBER@domain, with "#" escaped; false when
// the number holds anything but 0-9 * # or is empty.
bool sip_number_uri(const std::string& number, const std::string& domain, std::string& uri);

// The request-URI of a SIP address the program dials: "sip:" (any case), a user of 1 to 64
// unreserved characters or %-escapes of printable ones, "@", a host name, an IPv4 address or a
// bracketed IPv6 address, and an optional port 1 to 65535; nothing more (no password, no
// parameters, no headers). False, with the reason, for anything else.
bool sip_address_uri(const std::string& address, std::string& uri, std::string* why);

// A host, an IPv4 address or a bracketed IPv6 address, with an optional port.
bool valid_sip_host(const std::string& host);

}  // namespace sonakern
