// The SIP line's settings file and the addresses made from it.
#include "sonakern/sip_config.h"

#include "sonakern/client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sonakern {

namespace {

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

bool all_of(const std::string& s, const char* extra) {
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && !std::strchr(extra, c)) return false;
    }
    return true;
}

bool printable(const std::string& s) {
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

bool number_in(const std::string& s, uint32_t low, uint32_t high, uint32_t& out) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    unsigned long v = std::strtoul(s.c_str(), nullptr, 10);
    if (v < low || v > high) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The user part of a dialled address: unreserved characters and the user's own marks, or
// %-escapes of printable characters (never of a control character, so no line break or zero
// byte reaches the far end even escaped).
bool valid_address_user(const std::string& user) {
    if (user.empty() || user.size() > 64) return false;
    for (size_t i = 0; i < user.size(); ++i) {
        const char c = user[i];
        if (c == '%') {
            if (i + 2 >= user.size() || hex_value(user[i + 1]) < 0 || hex_value(user[i + 2]) < 0) return false;
            const int v = hex_value(user[i + 1]) * 16 + hex_value(user[i + 2]);
            if (v < 0x20 || v >= 0x7f) return false;
            i += 2;
        } else if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("-_.!~*'()&=+$,", c)) {
            return false;
        }
    }
    return true;
}

// A host name of letters, digits and hyphens in dot-separated labels, or an IPv4 address.
bool valid_host_name(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    size_t start = 0;
    for (;;) {
        const size_t dot = host.find('.', start);
        const std::string label = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' || !all_of(label, "-"))
            return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

bool sip_address_uri(const std::string& address, std::string& uri, std::string* why) {
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (address.size() > 128) return fail("longer than 128 characters");
    for (char c : address)
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f)
            return fail("holds a blank, a control character or a byte above 126");
    if (address.size() < 4 || strncasecmp(address.c_str(), "sip:", 4) != 0) return fail("does not begin with sip:");
    const std::string rest = address.substr(4);
    const size_t at = rest.find('@');
    if (at == std::string::npos) return fail("has no user@host");
    const std::string user = rest.substr(0, at);
    if (!valid_address_user(user)) return fail("its user part holds a character a SIP address cannot");
    std::string host = rest.substr(at + 1), port;
    bool has_port = false;
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos) return fail("its IPv6 address has no closing bracket");
        in6_addr a6{};
        const std::string inner = host.substr(1, close - 1);
        if (inner.size() > 45 || inet_pton(AF_INET6, inner.c_str(), &a6) != 1) return fail("is not an IPv6 address");
        const std::string after = host.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return fail("holds something after its host");
            port = after.substr(1);
            has_port = true;
        }
        host = host.substr(0, close + 1);
    } else {
        const size_t colon = host.find(':');
        if (colon != std::string::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
            has_port = true;
        }
        if (!valid_host_name(host)) return fail("its host is not a host name or address");
    }
    uint32_t p = 0;
    if (has_port && !number_in(port, 1, 65535, p)) return fail("its port is not 1 to 65535");
    uri = "sip:" + user + "@" + host + (has_port ? ":" + std::to_string(p) : "");
    return true;
}

std::string default_sip_config_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    bool valid = true;
    const std::string line = line_name(&valid);
    if (!valid) return "";
    return base + (line.empty() ? "/zoravox/sip.conf" : "/zoravox/lines/" + line + ".conf");
}

bool valid_sip_host(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    std::string port;
    bool has_port = false;
    if (host[0] == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos) return false;
        std::string inner = host.substr(1, close - 1), rest = host.substr(close + 1);
        if (inner.empty() || !all_of(inner, ":.")) return false;
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            port = rest.substr(1);
            has_port = true;
        }
    } else {
        std::string h = host;
        size_t colon = h.find(':');
        if (colon != std::string::npos) {
            port = h.substr(colon + 1);
            h = h.substr(0, colon);
            has_port = true;
        }
        if (h.empty() || !all_of(h, ".-") || h.front() == '.' || h.front() == '-') return false;
    }
    uint32_t p;
    return !has_port || number_in(port, 1, 65535, p);
}

bool parse_sip_config(const std::string& text, SipConfig& out, std::string* error) {
    SipConfig c;
    size_t line_no = 0, start = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(line_no) + ": " + why;
        return false;
    };
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? text.size() + 1 : nl + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        size_t eq = t.find('=');
        if (eq == std::string::npos) return fail("expected key = value");
        std::string key = trim(t.substr(0, eq)), value = trim(t.substr(eq + 1));
        if (!printable(value)) return fail("control characters in " + key);
        uint32_t n;
        if (key == "registrar") {
            if (!value.empty() && !valid_sip_host(value)) return fail("registrar is not a host[:port]");
            c.registrar = value;
        } else if (key == "outbound_proxy") {
            if (!value.empty() && !valid_sip_host(value)) return fail("outbound_proxy is not a host[:port]");
            c.outbound_proxy = value;
        } else if (key == "domain") {
            if (!value.empty() && !valid_sip_host(value)) return fail("domain is not a host");
            c.domain = value;
        } else if (key == "user") {
            if (value.empty() || value.size() > 64 || !all_of(value, "-_.!~*'()&=+$,;?/"))
                return fail("user may hold letters, digits and -_.!~*'()&=+$,;?/ only");
            c.user = value;
        } else if (key == "password") {
            c.password = value;
        } else if (key == "realm") {
            if (value.size() > 128 || value.find_first_of("\"\\") != std::string::npos)
                return fail("realm may not hold \" or \\");
            c.realm = value;
        } else if (key == "ring_limit") {
            if (!number_in(value, 5, 3600, n)) return fail("ring_limit is not 5 to 3600");
            c.ring_limit = n;
        } else if (key == "display_name") {
            if (value.size() > 64 || value.find_first_of("\"\\<>") != std::string::npos)
                return fail("display_name may not hold \" \\ < or >");
            c.display_name = value;
        } else if (key == "local_address") {
            if (!value.empty() && (!valid_sip_host(value) || value.find(':') != std::string::npos))
                return fail("local_address is not an address");
            c.local_address = value;
        } else if (key == "local_port") {
            if (!number_in(value, 1, 65535, n)) return fail("local_port is not a port");
            c.local_port = static_cast<uint16_t>(n);
        } else if (key == "register_expires") {
            if (!number_in(value, 10, 86400, n)) return fail("register_expires is not 10 to 86400");
            c.register_expires = n;
        } else if (key == "hold_limit") {
            if (!number_in(value, 10, 86400, n)) return fail("hold_limit is not 10 to 86400");
            c.hold_limit = n;
        } else if (key == "rtp_timeout") {
            if (!number_in(value, 1, 3600, n)) return fail("rtp_timeout is not 1 to 3600");
            c.rtp_timeout = n;
        } else {
            return fail("unknown setting " + key);
        }
    }
    if (!c.registrar.empty() && c.user.empty()) {
        line_no = 0;
        if (error) *error = "a registrar needs a user";
        return false;
    }
    out = c;
    return true;
}

bool load_sip_config(const std::string& path, bool missing_ok, SipConfig& out, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT && missing_ok) {
            out = SipConfig{};
            return true;
        }
        if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = path + " is not a file";
        return false;
    }
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        if (error) *error = path + " holds a password: it must belong to this user with mode 0600";
        return false;
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 65536) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    std::string why;
    if (!parse_sip_config(text, out, &why)) {
        if (error) *error = path + ", " + why;
        return false;
    }
    return true;
}

bool sip_number_uri(const std::string& number, const std::string& domain, std::string& uri) {
    if (number.empty() || number.size() > 64 || !valid_sip_host(domain)) return false;
    std::string user;
    for (size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (c >= '0' && c <= '9') user += c;
        else if (c == '+' && i == 0 && number.size() > 1) user += '+';  // international form
        else if (c == '*') user += '*';
        else if (c == '#') user += "%23";
        else return false;
    }
    uri = "sip:" + user + "@" + domain;
    return true;
}

}  // namespace sonakern
