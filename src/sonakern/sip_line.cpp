// The SIP line on libre. The line's thread owns every libre object (the SIP stack, the
// registration, the session of the one call); the daemon's loop owns the parties. Messages go
// to the line's thread through a libre message queue, and back as commands posted to the loop,
// each naming the call it is about so that nothing of an earlier call reaches a later one.
#include "sonakern/sip_line.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

extern "C" {
#include <re/re.h>
#include <rem/rem_au.h>
}

#include "sonakern/call_recording.h"
#include "sonakern/dialing.h"
#include "sonakern/protocol.h"
#include "sonakern/rtp.h"
#include "sonakern/sdp.h"
#include "sonakern/text_stream.h"

namespace sonakern {

namespace {

constexpr int TELEV_PT = 101;
constexpr int INVITE_AGAIN_UNHEARD = 3;  // an INVITE come again this often after our ringing

enum MessageId { MQ_CALL = 1, MQ_ANSWER, MQ_HANGUP, MQ_REJECT, MQ_INFO, MQ_QUIT };

std::string pl_str(const pl& p) { return p.p ? std::string(p.p, p.l) : std::string(); }

// The caller's display name from a From header: its quotes and the backslashes of a quoted
// string removed (caller_text later keeps only printable text).
std::string display_name(const pl& p) {
    std::string raw = pl_str(p);
    const bool quoted = raw.size() >= 2 && raw.front() == '"' && raw.back() == '"';
    if (quoted) raw = raw.substr(1, raw.size() - 2);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        out.push_back(raw[i]);
    }
    return out;
}

// The user part of the caller's address with its %-escapes decoded.
std::string user_part(const pl& p) {
    const std::string raw = pl_str(p);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(raw[i]);
        }
    }
    return out;
}

std::string body_of(const sip_msg* msg) {
    if (!msg || !msg->mb) return {};
    return std::string(reinterpret_cast<const char*>(mbuf_buf(msg->mb)), mbuf_get_left(msg->mb));
}

bool has_sdp(const sip_msg* msg) {
    return msg && msg_ctype_cmp(&msg->ctyp, "application", "sdp") && mbuf_get_left(msg->mb) > 0;
}

mbuf* to_mbuf(const std::string& s) {
    mbuf* mb = mbuf_alloc(s.size() + 1);
    if (!mb) return nullptr;
    mbuf_write_mem(mb, reinterpret_cast<const uint8_t*>(s.data()), s.size());
    mb->pos = 0;
    return mb;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct Media;
struct SipParty;

struct SipLine::Impl {
    SipConfig cfg;
    SipMedia media_cfg;
    LineHost& host;
    std::thread thread;
    std::atomic<bool> is_registered{false};
    std::string local_ip;
    // The address media of a far end that offers IPv6 is sent from ("" when the host has none).
    std::string local_ip6;
    bool sip_ipv6 = false;  // SIP requests can go to IPv6 addresses
    uint16_t local_port = 0;
    std::string aor;     // our address of record
    std::string domain;  // where dialled numbers are called
    // The account's server (the registrar, or the outbound proxy before it): the realm its
    // challenges name and the address its answers come from, learned at registration. Only
    // its challenges are answered with the password.
    std::string server_realm;
    std::string registrar_domain;  // the registrar's host
    sa server_addr{};
    bool server_known = false;
    sa last_response_from{};  // where the answer being handled came from

    // ---- the line's thread only
    struct sip* sip = nullptr;
    sipsess_sock* sock = nullptr;
    sip_lsnr* other_requests = nullptr;
    sip_lsnr* bad_lengths = nullptr;
    sip_lsnr* stray_responses = nullptr;
    sipreg* reg = nullptr;
    dnsc* dns = nullptr;
    mqueue* mq = nullptr;
    tmr quit_timer{};
    struct Call {
        uint64_t id = 0;
        sipsess* sess = nullptr;
        std::shared_ptr<Media> media;
        bool outgoing = false;
        bool established = false;
        bool media_started = false;
        bool via_server = false;  // its requests go through the account's server
        SdpAudio remote;
        SdpText remote_text;
        bool we_offered_text = false;
        uint64_t sdp_session = 0;
        tmr ring_timer{};  // an incoming call that nobody answers
        // A call coming in: its Call-ID, and how often its INVITE came again after our ringing
        // went out (a caller that hears our answers stops sending it).
        std::string call_id;
        uint16_t bye_reason = 0;  // why the far end's BYE says it ended the call (EndReason)
        int invite_again = 0;
        tmr unheard_timer{};
        ~Call() {
            tmr_cancel(&ring_timer);
            tmr_cancel(&unheard_timer);
        }
    };
    std::unique_ptr<Call> call;
    uint64_t incoming_ids = 1ull << 62;

    // ---- the daemon's loop only
    std::vector<std::unique_ptr<SipParty>> parties;
    uint64_t outgoing_ids = 0;

    int record_dir = -1;  // the folder calls are recorded in, opened at start
    Impl(const SipConfig& c, SipMedia m, LineHost& h) : cfg(c), media_cfg(std::move(m)), host(h) {}
    ~Impl() {
        if (record_dir >= 0) ::close(record_dir);
    }

    void push(int id, void* data) {
        if (mqueue_push(mq, id, data) != 0) host.log("the SIP line's queue is full");
    }

    // Both threads.
    // The call's streams, on the local address of the family the far end's media uses.
    std::shared_ptr<Media> make_media(uint64_t id, std::string* error, bool ipv6 = false);

    // The line's thread.
    bool setup(std::string* error);
    void teardown();
    void on_message(int id, void* data);
    void place(uint64_t id, const std::string& uri, std::shared_ptr<Media> media);
    void answer(uint64_t id);
    void hang_up(uint64_t id, bool reject);
    void send_info(uint64_t id, const std::string& keys);
    void start_media(Call& c);
    void take_text(Call& c, const sip_msg* msg);
    void start_recording(Call& c);
    bool trusted_challenge(const char* realm, bool registering);
    void end_call();
    void invite_again(std::string_view text);
    std::string our_sdp(const Call& c, int codec, int telev);

    // The daemon's loop.
    SipParty* find(uint64_t id);
    SipParty* current(uint64_t id);
    void prune();
    void incoming(uint64_t id, std::shared_ptr<Media> media, const std::string& number,
                  const std::string& name);
    void progress(uint64_t id, uint16_t scode);
    void failed(uint64_t id, uint16_t scode);
    void answered(uint64_t id);
    void ended(uint64_t id, uint16_t reason = END_NO_REASON);
    void key(uint64_t id, char k);
    void voice(uint64_t id, bool talking);
    void far_text(uint64_t id, const std::u32string& text);
};

// What a call's media stream reports, passed on to the daemon's loop by call id.
struct Media : RtpHandler {
    SipLine::Impl& line;
    uint64_t id;
    RtpStream rtp;
    std::mutex recording_m;  // the line's thread starts and ends it, the stream's writes it
    std::unique_ptr<CallRecording> recording;
    TextStream text;
    std::string address;  // the local address both streams are bound to
    std::atomic<bool> text_agreed{false};  // both descriptions have a T.140 stream
    Media(SipLine::Impl& l, uint64_t i)
        : line(l), id(i), rtp(*this), text([this](const std::u32string& t) {
              auto* l = &line;
              uint64_t i = id;
              line.host.post([l, i, t] { l->far_text(i, t); });
          }) {}
    void rtp_key(char k) override {
        auto* l = &line;
        uint64_t i = id;
        line.host.post([l, i, k] { l->key(i, k); });
    }
    void rtp_voice(bool talking) override {
        auto* l = &line;
        uint64_t i = id;
        line.host.post([l, i, talking] { l->voice(i, talking); });
    }
    void rtp_silent(bool held) override {
        auto* l = &line;
        uint64_t i = id;
        auto over = [l, i, held] {
            l->host.log(held ? "the call was on hold past hold_limit: the call is over"
                             : "no RTP from the far end: the call is over");
            const uint16_t why = held ? END_HELD_TOO_LONG : END_NOTHING_HEARD;
            l->host.post([l, i, why] { l->ended(i, why); });
        };
        // A caller who only types may send no audio: the call lasts as long as its text does.
        const int64_t timeout = int64_t(line.cfg.rtp_timeout) * 1000;
        if (text.heard_within(timeout)) text.watch_silence(timeout, over);
        else over();
    }
    void rtp_frame(const int16_t* sent, const int16_t* heard, size_t n) override {
        static const int16_t quiet[RTP_FRAME] = {};
        if (heard) {
            for (const auto& listen : line.media_cfg.far_end_audio) listen(heard, n);
            if (line.media_cfg.line_audio) line.media_cfg.line_audio(sent, heard, n);
        }
        std::lock_guard<std::mutex> lock(recording_m);
        if (recording) recording->write(sent, heard ? heard : quiet, n);
    }
};

// The daemon's view of one SIP call.
struct SipParty : Party {
    SipLine::Impl& line;
    uint64_t id;
    std::shared_ptr<Media> media;
    std::string uri;
    bool outgoing;
    bool over = false;
    SipParty(SipLine::Impl& l, uint64_t i, std::shared_ptr<Media> m, std::string u, bool out)
        : line(l), id(i), media(std::move(m)), uri(std::move(u)), outgoing(out) {}

    struct CallMessage {
        uint64_t id;
        std::string text;
        std::shared_ptr<Media> media;
    };
    void send(int what, std::string text = {}, std::shared_ptr<Media> m = nullptr) {
        line.push(what, new CallMessage{id, std::move(text), std::move(m)});
    }
    void offered(const std::string&) override { send(MQ_CALL, uri, media); }
    void ring() override {}
    void connected() override {
        if (!outgoing) send(MQ_ANSWER);
    }
    void word(uint16_t, const std::string&) override {}
    void speech_end(bool) override {}
    void tone(uint16_t f1, uint16_t f2, uint16_t duration) override {
        media->rtp.tone(f1, f2, uint32_t(duration) * 10);
    }
    void digits(const std::string& keys) override {
        if (!media->rtp.send_keys(keys)) send(MQ_INFO, keys);
    }
    void hung_up() override {
        over = true;
        send(MQ_HANGUP);
    }
    void audio(const int16_t* samples, size_t count) override { media->rtp.play(samples, count); }
    void drop_audio() override { media->rtp.discard(); }
    bool wants_audio() const override { return true; }
    bool carries_text() const override { return media->text_agreed; }
    void text(char32_t c) override { media->text.type(c); }
};
using CallMessage = SipParty::CallMessage;

// ---------------------------------------------------------------------------- both threads

std::shared_ptr<Media> SipLine::Impl::make_media(uint64_t id, std::string* error, bool ipv6) {
    auto m = std::make_shared<Media>(*this, id);
    m->address = ipv6 == (local_ip.find(':') != std::string::npos) ? local_ip : ipv6 ? local_ip6 : std::string();
    if (m->address.empty()) {
        if (error) *error = ipv6 ? "no IPv6 address for media" : "no IPv4 address for media";
        return nullptr;
    }
    if (!m->rtp.bind(m->address, error) || !m->text.bind(m->address, error)) return nullptr;
    return m;
}

// ---------------------------------------------------------------------------- the line's thread

namespace {

SipLine::Impl* line_of(void* arg) { return static_cast<SipLine::Impl*>(arg); }

int give_credentials(SipLine::Impl* l, char** user, char** password) {
    int err = str_dup(user, l->cfg.user.c_str());
    return err ? err : str_dup(password, l->cfg.password.c_str());
}

// The registrar's challenge: answered when its realm is the one set (or the first one seen).
int register_auth_handler(char** user, char** password, const char* realm, void* arg) {
    auto* l = line_of(arg);
    if (!l->trusted_challenge(realm, true)) return EAUTH;
    return give_credentials(l, user, password);
}

// A challenge in a call: answered only on a call through the account's server, in its realm;
// any other peer that asks learns nothing of the password.
int call_auth_handler(char** user, char** password, const char* realm, void* arg) {
    auto* l = line_of(arg);
    const bool from_server = l->server_known && sa_cmp(&l->last_response_from, &l->server_addr, SA_ALL);
    if (!l->call || !l->call->via_server || !from_server || !l->trusted_challenge(realm, false)) {
        l->host.log("a challenge from a peer that is not the account's server: not answered");
        return EAUTH;
    }
    return give_credentials(l, user, password);
}

// Blanks the credential headers of an outgoing message in place (same length, so the message
// stays whole): "X:" and spaces where the header was. True when there were any.
bool blank_credentials(uint8_t* pkt, size_t len) {
    const std::string_view text(reinterpret_cast<const char*>(pkt), len);
    const size_t end = std::min(text.find("\r\n\r\n"), len);
    bool any = false;
    for (size_t at = text.find("\r\n"); at != std::string_view::npos && at < end; at = text.find("\r\n", at + 2)) {
        const size_t line = at + 2;
        const size_t eol = std::min(text.find("\r\n", line), len);
        std::string name(text.substr(line, text.find(':', line) - line));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name != "authorization" && name != "proxy-authorization") continue;
        std::memset(pkt + line, ' ', eol - line);
        pkt[line] = 'X';
        pkt[line + 1] = ':';
        any = true;
    }
    return any;
}

// Every SIP message in and out passes here before the stack handles it. The source of each
// answer is kept for the challenge handler (the stack does not tell it). And the stack puts a
// session's credentials, once given, on every later request of the session, wherever that
// goes (in a call, straight to the far end's Contact), and answers a "stale" challenge of a
// known realm from anyone: the account's credentials leave only for the account's server
// (and a REGISTER, which goes to the registrar of the settings).
void trace_handler(bool tx, enum sip_transp, const sa* src, const sa* dst, const uint8_t* pkt, size_t len,
                   void* arg) {
    auto* l = line_of(arg);
    const std::string_view text(reinterpret_cast<const char*>(pkt), len);
    if (!tx) {
        if (src && text.rfind("SIP/2.0 ", 0) == 0) l->last_response_from = *src;
        if (text.rfind("INVITE ", 0) == 0) l->invite_again(text);
        return;
    }
    if (text.rfind("REGISTER ", 0) == 0) return;
    if (l->server_known && dst && sa_cmp(dst, &l->server_addr, SA_ALL)) return;
    // The stack's own buffer, about to be sent.
    if (blank_credentials(const_cast<uint8_t*>(pkt), len))
        l->host.log("a request to a peer that is not the account's server: sent without the account's credentials");
}

// A caller whose INVITE keeps coming after our ringing went out does not hear our answers (its
// address was forged, or nothing gets back to it): its call is not rung any longer.
void answers_unheard(void* arg) {
    auto* l = line_of(arg);
    if (!l->call || l->call->outgoing || l->call->established) return;
    uint64_t id = l->call->id;
    l->host.log("an INVITE whose answers do not arrive (it keeps coming): not rung");
    sipsess_reject(l->call->sess, 480, "Temporarily Unavailable", nullptr);
    l->end_call();
    l->host.post([l, id] { l->ended(id); });
}

void register_handler(int err, const sip_msg* msg, void* arg) {
    auto* l = line_of(arg);
    if (err) {
        l->is_registered = false;
        l->host.log(std::string("registration failed: ") + std::strerror(err));
    } else if (msg && msg->scode >= 200 && msg->scode < 300) {
        if (!l->server_known) {
            l->server_addr = msg->src;
            l->server_known = true;
        }
        if (!l->is_registered) l->host.log("registered as " + l->aor);
        l->is_registered = true;
    } else if (msg && msg->scode >= 300) {
        l->is_registered = false;
        l->host.log("registration refused: " + std::to_string(msg->scode) + " " + pl_str(msg->reason));
    }
}

// What the session layer did not take: every request gets its answer here, so that the stack
// never prints a request (its method and address as the peer wrote them) to standard error,
// and a stray answer is dropped as quietly.
constexpr const char* ALLOWED = "Allow: INVITE, ACK, CANCEL, BYE, INFO, OPTIONS\r\n";

bool other_request(const sip_msg* msg, void* arg) {
    auto* l = line_of(arg);
    if (!pl_strcmp(&msg->met, "ACK")) return true;
    if (!pl_strcmp(&msg->met, "OPTIONS")) {
        sip_replyf(l->sip, msg, 200, "OK", "%sAccept: application/sdp\r\nContent-Length: 0\r\n\r\n", ALLOWED);
        return true;
    }
    if (!pl_strcmp(&msg->met, "CANCEL") || (pl_isset(&msg->to.tag) && (!pl_strcmp(&msg->met, "BYE") ||
                                                                      !pl_strcmp(&msg->met, "INFO") ||
                                                                      !pl_strcmp(&msg->met, "INVITE")))) {
        sip_reply(l->sip, msg, 481, "Call/Transaction Does Not Exist");
        return true;
    }
    for (const char* known : {"REGISTER", "SUBSCRIBE", "NOTIFY", "MESSAGE", "PUBLISH", "REFER", "UPDATE", "PRACK",
                              "BYE", "INFO", "INVITE"}) {
        if (!pl_strcmp(&msg->met, known)) {
            sip_replyf(l->sip, msg, 405, "Method Not Allowed", "%sContent-Length: 0\r\n\r\n", ALLOWED);
            return true;
        }
    }
    sip_replyf(l->sip, msg, 501, "Not Implemented", "%sContent-Length: 0\r\n\r\n", ALLOWED);
    return true;
}

bool stray_response(const sip_msg*, void*) { return true; }

// A BYE whose Reason header (RFC 3326) says the far end's media was lost: our audio never reached
// it, so it gave up on the call.
uint16_t bye_reason(const sip_msg* msg) {
    const sip_hdr* h = msg && msg->req ? sip_msg_hdr(msg, SIP_HDR_REASON) : nullptr;
    if (!h) return END_NO_REASON;
    std::string reason = pl_str(h->val);
    for (char& c : reason) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return reason.find("media") != std::string::npos || reason.find("rtp") != std::string::npos
               ? END_FAR_HEARD_NOTHING
               : END_NO_REASON;
}

// Before the session layer: a request whose Content-Length is not a number of bytes the
// datagram holds is refused, whatever its method. The session layer ends the call on a BYE
// without showing it: why the far end ended the call is noted here.
bool bad_length(const sip_msg* msg, void* arg) {
    auto* l = line_of(arg);
    const sip_dialog* dialog = l->call && l->call->sess ? sipsess_dialog(l->call->sess) : nullptr;
    if (dialog && !pl_strcmp(&msg->met, "BYE") && !pl_strcmp(&msg->callid, sip_dialog_callid(dialog)))
        l->call->bye_reason = bye_reason(msg);
    if (!msg->clen.p) return false;
    const std::string clen = pl_str(msg->clen);
    const bool digits = !clen.empty() && clen.size() <= 9 && clen.find_first_not_of("0123456789") == std::string::npos;
    if (digits && std::stoul(clen) <= mbuf_get_left(msg->mb)) return false;
    if (pl_strcmp(&msg->met, "ACK")) sip_reply(l->sip, msg, 400, "Bad Content-Length");
    return true;
}

void message_handler(int id, void* data, void* arg) { line_of(arg)->on_message(id, data); }

void quit_now(void*) { re_cancel(); }

void exit_handler(void*) { re_cancel(); }

int offer_handler(mbuf** descp, const sip_msg* msg, void* arg) {
    auto* l = line_of(arg);
    if (!l->call) return EINVAL;
    SdpAudio a;
    if (!has_sdp(msg) || !parse_sdp(body_of(msg), a) || a.codec < 0) return EPROTO;
    SipLine::Impl::Call& c = *l->call;
    if (c.media_started) {
        // A re-INVITE: the far end moves its stream or puts the call on hold.
        if (a.port == 0 || !c.media->rtp.retarget(a.address, a.port, a.codec, a.telev_pt)) return EPROTO;
        c.media->rtp.set_direction(a.sends, a.receives);
        l->host.log(std::string("the far end moved the call's audio") + (a.sends ? "" : ", on hold"));
    }
    c.remote = a;
    l->take_text(c, msg);
    l->start_media(c);
    *descp = to_mbuf(l->our_sdp(c, a.codec, a.telev_pt >= 0 ? a.telev_pt : -1));
    return *descp ? 0 : ENOMEM;
}

int answer_handler(const sip_msg* msg, void* arg) {
    auto* l = line_of(arg);
    if (!l->call) return 0;
    SdpAudio a;
    if (has_sdp(msg) && parse_sdp(body_of(msg), a) && a.codec >= 0) {
        l->call->remote = a;
        l->take_text(*l->call, msg);
        l->start_media(*l->call);
    }
    return 0;
}

void progress_handler(const sip_msg* msg, void* arg) {
    auto* l = line_of(arg);
    if (!l->call || !msg) return;
    SdpAudio a;
    if (msg->scode == 183 && has_sdp(msg) && parse_sdp(body_of(msg), a) && a.codec >= 0) {
        l->call->remote = a;
        l->take_text(*l->call, msg);
        l->start_media(*l->call);  // early media: heard, but no keys or voice until answered
    }
    uint64_t id = l->call->id;
    uint16_t scode = msg->scode;
    l->host.post([l, id, scode] { l->progress(id, scode); });
}

void established_handler(const sip_msg*, void* arg) {
    auto* l = line_of(arg);
    if (!l->call) return;
    l->call->established = true;
    if (!l->call->media_started) {
        // No audio was agreed (no description, or one we cannot send to): nothing can be said
        // on this call, so it is ended rather than taken as connected.
        l->host.log("the call has no audio: it is ended");
        uint64_t id = l->call->id;
        bool outgoing = l->call->outgoing;
        l->end_call();  // says BYE
        if (outgoing)
            l->host.post([l, id] { l->failed(id, 0); });
        else
            l->host.post([l, id] { l->ended(id); });
        return;
    }
    l->host.log("the call is established");
    l->call->media->rtp.set_connected();
    l->start_recording(*l->call);
    if (l->call->outgoing) {
        uint64_t id = l->call->id;
        l->host.post([l, id] { l->answered(id); });
    }
}

// The key of an INFO body: "Signal=5" (application/dtmf-relay, 10 and 11 for * and #) or
// "5" (application/dtmf); 0 when there is none.
char info_key(const sip_msg* msg) {
    std::string body = body_of(msg), value;
    if (msg_ctype_cmp(&msg->ctyp, "application", "dtmf-relay")) {
        size_t at = body.find("Signal");
        size_t eq = at == std::string::npos ? at : body.find('=', at);
        if (eq == std::string::npos) return 0;
        size_t end = body.find_first_of("\r\n", eq);
        value = body.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
    } else if (msg_ctype_cmp(&msg->ctyp, "application", "dtmf")) {
        value = body;
    } else {
        return 0;
    }
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.erase(0, 1);
    if (value == "10") return '*';
    if (value == "11") return '#';
    if (value.size() == 1 && ((value[0] >= '0' && value[0] <= '9') || value[0] == '*' || value[0] == '#'))
        return value[0];
    return 0;
}

void info_handler(struct sip* sip, const sip_msg* msg, void* arg) {
    auto* l = line_of(arg);
    char key = info_key(msg);
    sip_reply(sip, msg, key ? 200 : 415, key ? "OK" : "Unsupported Media Type");
    if (key && l->call && l->call->media) l->call->media->rtp.info_key(key);
}

void close_handler(int err, const sip_msg* msg, void* arg) {
    auto* l = line_of(arg);
    if (!l->call) return;
    uint64_t id = l->call->id;
    bool answered = l->call->established;
    bool outgoing = l->call->outgoing;
    uint16_t scode = msg && !msg->req ? msg->scode : 0;
    // The stack reports the far end's BYE as a connection reset; it is an ordinary hang-up.
    const bool bye = (msg && msg->req) || err == ECONNRESET;
    const uint16_t why = bye ? l->call->bye_reason : uint16_t(scode ? END_NO_REASON : END_LINE_LOST);
    l->host.log(bye     ? std::string("the far end hung up") + (why ? ": no audio reached it" : "")
                : scode ? "the call ended: " + std::to_string(scode)
                        : "the call ended: " + std::string(std::strerror(err)));
    l->end_call();
    if (outgoing && !answered)
        l->host.post([l, id, scode] { l->failed(id, scode); });
    else
        l->host.post([l, id, why] { l->ended(id, why); });
}

// Whether the answers to a request can leave for where they go (RFC 3261 18.2.2 and RFC 3581:
// the source address, at the Via's port or with rport the source port, or the Via's maddr):
// with no route there, its caller would never hear a ring, a 480 or a cancel's answer.
bool answerable(const sip_msg* msg) {
    sa to{};
    sip_reply_addr(&to, msg, pl_str(msg->via.params).find("rport") != std::string::npos);
    if (!sa_isset(&to, SA_ADDR)) return true;
    int fd = ::socket(sa_af(&to), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    bool ok = ::connect(fd, &to.u.sa, to.len) == 0;
    ::close(fd);
    return ok;
}

// An incoming call rung out: 480, and the program's ringing ends as when the caller gives up.
void ring_limit_reached(void* arg) {
    auto* l = line_of(arg);
    if (!l->call || l->call->outgoing || l->call->established) return;
    uint64_t id = l->call->id;
    l->host.log("nobody answered the call: 480");
    sipsess_reject(l->call->sess, 480, "Temporarily Unavailable", nullptr);
    l->end_call();
    l->host.post([l, id] { l->ended(id); });
}

void connect_handler(const sip_msg* msg, void* arg) {
    auto* l = line_of(arg);
    if (!answerable(msg)) {
        l->host.log("an INVITE whose answers cannot be delivered: not taken");
        return;
    }
    // Refusals are answered without a transaction: nothing is kept for them and nothing is
    // sent again, however many come and whether or not anyone acknowledges them (a caller
    // that did not hear the answer sends its INVITE again and gets it again).
    if (l->call) {
        sip_reply(l->sip, msg, 486, "Busy Here");
        return;
    }
    SdpAudio a;
    bool offer = has_sdp(msg);
    if (offer && (!parse_sdp(body_of(msg), a) || a.codec < 0 || a.port == 0)) {
        sip_reply(l->sip, msg, 488, "Not Acceptable Here");
        return;
    }
    // The media goes to the address family the offer gives; one this host cannot reach is
    // refused with the reason, not answered with media that would never arrive.
    const bool ours_v6 = l->local_ip.find(':') != std::string::npos;
    const bool ipv6 = offer ? a.address.find(':') != std::string::npos : ours_v6;
    if (ipv6 != ours_v6 && (!ipv6 || l->local_ip6.empty())) {
        l->host.log(std::string("an offer of ") + (ipv6 ? "IPv6" : "IPv4") + " media this line cannot reach: refused");
        sip_treplyf(nullptr, nullptr, l->sip, msg, false, 488, "Not Acceptable Here",
                    "Warning: 301 sonakern \"Incompatible network address formats\"\r\n"
                    "Content-Length: 0\r\n\r\n");
        return;
    }
    uint64_t id = ++l->incoming_ids;
    std::string error;
    auto media = l->make_media(id, &error, ipv6);
    if (!media) {
        l->host.log(error);
        sip_reply(l->sip, msg, 500, "Server Internal Error");
        return;
    }
    auto c = std::make_unique<SipLine::Impl::Call>();
    c->id = id;
    c->media = media;
    c->outgoing = false;
    c->sdp_session = std::random_device{}();
    c->via_server = l->server_known && sa_cmp(&l->server_addr, &msg->src, SA_ALL);
    c->call_id = pl_str(msg->callid);
    if (offer) {
        c->remote = a;
        l->take_text(*c, msg);
    }
    int e = sipsess_accept(&c->sess, l->sock, msg, 180, "Ringing", l->cfg.user.empty() ? "sonakern" : l->cfg.user.c_str(),
                           "application/sdp", nullptr, call_auth_handler, l, false, offer_handler, answer_handler,
                           established_handler, info_handler, nullptr, close_handler, l, nullptr);
    if (e) {
        sip_treply(nullptr, l->sip, msg, 500, "Server Internal Error");
        return;
    }
    tmr_start(&c->ring_timer, uint64_t(l->cfg.ring_limit) * 1000, ring_limit_reached, l);
    l->call = std::move(c);
    std::string number = user_part(msg->from.uri.user), name = display_name(msg->from.dname);
    l->host.post([l, id, media, number, name] { l->incoming(id, media, number, name); });
}

}  // namespace

std::string SipLine::Impl::our_sdp(const Call& c, int codec, int telev) {
    // An answer mirrors the far end's hold.
    const SdpAudio& r = c.remote;
    const char* direction = codec < 0 || (r.sends && r.receives) ? "sendrecv"
                            : !r.sends && !r.receives          ? "inactive"
                            : !r.sends                         ? "sendonly"
                                                               : "recvonly";
    std::string s = make_sdp(c.media->address, c.media->rtp.port(), c.sdp_session, codec, telev, direction);
    if (codec < 0) return s + make_sdp_text(c.media->text.port(), T140_PT, RED_PT);
    return s + answer_sdp_text(c.media->text.port(), c.remote_text);
}

// The far end's text stream, from an offer or an answer.
void SipLine::Impl::take_text(Call& c, const sip_msg* msg) {
    SdpText t;
    if (!parse_sdp_text(body_of(msg), t)) t = SdpText{};
    c.remote_text = t;
    c.media->text_agreed = t.port != 0 && t.t140_pt >= 0;
}

void SipLine::Impl::start_media(Call& c) {
    if (c.media_started || c.remote.port == 0 || c.remote.codec < 0) return;
    c.media->rtp.set_hold_limit(cfg.hold_limit * 1000);
    if (!c.media->rtp.start(c.remote.address, c.remote.port, c.remote.codec, c.remote.telev_pt,
                            cfg.rtp_timeout * 1000)) {
        host.log("cannot send RTP to " + c.remote.address);
        return;
    }
    c.media->rtp.set_direction(c.remote.sends, c.remote.receives);
    c.media_started = true;
    if (c.established) c.media->rtp.set_connected();
    const SdpText& t = c.remote_text;
    if (t.port != 0 && t.t140_pt >= 0 && !c.media->text.running()) {
        TextFormat f{t.t140_pt, t.red_pt, t.t140_pt, t.red_pt};
        if (c.we_offered_text) f.receive_t140 = T140_PT, f.receive_red = t.red_pt >= 0 ? RED_PT : -1;
        if (!c.media->text.start(t.address, t.port, f)) host.log("cannot send text to " + t.address);
    }
}

// The line's thread, from the trace of what arrives: an INVITE of the call ringing in again.
void SipLine::Impl::invite_again(std::string_view text) {
    if (!call || call->outgoing || call->established || call->call_id.empty()) return;
    const size_t head = std::min(text.find("\r\n\r\n"), text.size());
    bool same = false;
    for (const char* name : {"\nCall-ID:", "\ni:"}) {
        const size_t at = text.substr(0, head).find(name);
        if (at == std::string_view::npos) continue;
        size_t v = at + std::strlen(name);
        while (v < head && (text[v] == ' ' || text[v] == '\t')) ++v;
        same = text.compare(v, call->call_id.size(), call->call_id) == 0 &&
               (v + call->call_id.size() >= head || text[v + call->call_id.size()] == '\r');
        break;
    }
    // One may cross our ringing on the way; the next ones were sent after it should have come.
    if (same && ++call->invite_again == INVITE_AGAIN_UNHEARD) tmr_start(&call->unheard_timer, 0, answers_unheard, this);
}

bool SipLine::Impl::trusted_challenge(const char* realm, bool registering) {
    if (cfg.registrar.empty() || cfg.password.empty()) return false;
    std::string r = realm ? realm : "";
    if (!cfg.realm.empty()) return r == cfg.realm;
    if (server_realm.empty() && registering) server_realm = r;
    return !server_realm.empty() && r == server_realm;
}

void SipLine::Impl::start_recording(Call& c) {
    if (record_dir < 0 || !c.media) return;
    std::string why;
    auto r = CallRecording::create(record_dir, media_cfg.record_folder, &why);
    if (!r) {
        host.log(why);
        return;
    }
    std::lock_guard<std::mutex> lock(c.media->recording_m);
    c.media->recording = std::move(r);
}

void SipLine::Impl::end_call() {
    if (!call) return;
    std::unique_ptr<Call> c = std::move(call);
    if (c->media) {
        c->media->rtp.stop();
        c->media->text.stop();
        std::lock_guard<std::mutex> lock(c->media->recording_m);
        c->media->recording.reset();  // the file is complete once the call is over
    }
    if (c->sess) mem_deref(c->sess);
}

void SipLine::Impl::place(uint64_t id, const std::string& uri, std::shared_ptr<Media> media) {
    if (call) {
        host.post([this, id] { failed(id, 503); });
        return;
    }
    auto c = std::make_unique<Call>();
    c->id = id;
    c->media = std::move(media);
    c->outgoing = true;
    c->sdp_session = std::random_device{}();
    c->we_offered_text = true;
    c->via_server = !cfg.registrar.empty() && (!cfg.outbound_proxy.empty() || (domain == registrar_domain || domain == cfg.registrar));
    mbuf* offer = to_mbuf(our_sdp(*c, -1, TELEV_PT));
    std::string route = cfg.outbound_proxy.empty() ? "" : "sip:" + cfg.outbound_proxy + ";lr";
    const char* routev[] = {route.c_str()};
    int e = sipsess_connect(&c->sess, sock, uri.c_str(), cfg.display_name.empty() ? nullptr : cfg.display_name.c_str(),
                            aor.c_str(), cfg.user.empty() ? "sonakern" : cfg.user.c_str(), routev,
                            route.empty() ? 0 : 1, "application/sdp", offer, call_auth_handler, this, false,
                            offer_handler, answer_handler, progress_handler, established_handler, info_handler,
                            nullptr, close_handler, this, nullptr);
    mem_deref(offer);
    if (e) {
        host.log("cannot call " + uri + ": " + std::strerror(e));
        if (c->media) c->media->rtp.stop();
        host.post([this, id] { failed(id, 0); });
        return;
    }
    host.log("calling " + uri);
    call = std::move(c);
}

void SipLine::Impl::answer(uint64_t id) {
    if (!call || call->id != id || call->outgoing || call->established) return;
    int codec = call->remote.port ? call->remote.codec : -1;
    int telev = call->remote.port ? call->remote.telev_pt : TELEV_PT;
    if (codec < 0) call->we_offered_text = true;
    mbuf* desc = to_mbuf(our_sdp(*call, codec, telev));
    int e = sipsess_answer(call->sess, 200, "OK", desc, nullptr);
    mem_deref(desc);
    if (e) {
        host.log(std::string("cannot answer the call: ") + std::strerror(e));
        end_call();
        host.post([this, id] { ended(id); });
        return;
    }
    start_media(*call);
}

void SipLine::Impl::hang_up(uint64_t id, bool reject) {
    if (!call || call->id != id) return;
    if (reject && !call->established) sipsess_reject(call->sess, 486, "Busy Here", nullptr);
    end_call();  // an answered call says BYE, one still ringing out CANCEL
}

void SipLine::Impl::send_info(uint64_t id, const std::string& keys) {
    if (!call || call->id != id || !call->established) return;
    for (char k : keys) {
        std::string body = std::string("Signal=") + k + "\r\nDuration=160\r\n";
        mbuf* mb = to_mbuf(body);
        sipsess_info(call->sess, "application/dtmf-relay", mb, nullptr, nullptr);
        mem_deref(mb);
    }
}

void SipLine::Impl::on_message(int what, void* data) {
    std::unique_ptr<CallMessage> m(static_cast<CallMessage*>(data));
    switch (what) {
    case MQ_CALL: place(m->id, m->text, m->media); break;
    case MQ_ANSWER: answer(m->id); break;
    case MQ_HANGUP: hang_up(m->id, false); break;
    case MQ_REJECT: hang_up(m->id, true); break;
    case MQ_INFO: send_info(m->id, m->text); break;
    case MQ_QUIT:
        end_call();
        if (reg) reg = static_cast<sipreg*>(mem_deref(reg));  // unregisters
        sip_close(sip, false);
        tmr_start(&quit_timer, 500, quit_now, nullptr);
        break;
    default: break;
    }
}

bool SipLine::Impl::setup(std::string* error) {
    auto fail = [&](const std::string& why, int e) {
        if (error) *error = why + (e ? std::string(": ") + std::strerror(e) : "");
        return false;
    };
    sa laddr{};
    if (cfg.local_address.empty()) {
        if (net_default_source_addr_get(AF_INET, &laddr) != 0) sa_set_str(&laddr, "127.0.0.1", 0);
    } else if (sa_set_str(&laddr, cfg.local_address.c_str(), 0) != 0) {
        return fail("local_address " + cfg.local_address + " is not an address", 0);
    }
    char ip[64] = {};
    sa_ntop(&laddr, ip, sizeof ip);
    local_ip = ip;
    // A far end may offer IPv6 media: the host's own IPv6 address serves it (a link-local one,
    // which needs its interface named, does not), the IPv6 loopback beside the IPv4 one.
    if (local_ip.find(':') != std::string::npos) {
        local_ip6 = local_ip;
    } else if (sa_is_loopback(&laddr)) {
        local_ip6 = "::1";
    } else {
        sa laddr6{};
        char ip6[64] = {};
        if (net_default_source_addr_get(AF_INET6, &laddr6) == 0 && !sa_is_linklocal(&laddr6) &&
            sa_ntop(&laddr6, ip6, sizeof ip6) == 0)
            local_ip6 = ip6;
    }
    sa_set_port(&laddr, cfg.local_port);
    local_port = cfg.local_port;

    sa servers[4];
    uint32_t count = 4;
    char dom[64] = {};
    if (dns_srv_get(dom, sizeof dom, servers, &count) != 0) count = 0;
    if (count > 0) dnsc_alloc(&dns, nullptr, servers, count);
    int e = sip_alloc(&sip, dns, 32, 32, 32, "sonakern", exit_handler, this);
    if (e) return fail("cannot start SIP", e);
    sip_set_trace_handler(sip, trace_handler);
    e = sip_transp_add(sip, SIP_TRANSP_UDP, &laddr);
    if (e) return fail("cannot listen for SIP on " + local_ip + " port " + std::to_string(cfg.local_port), e);
    // A SIP address dialled with an IPv6 host is called from the host's IPv6 address, beside
    // the IPv4 one the line listens on.
    sip_ipv6 = local_ip6 == local_ip;
    if (!sip_ipv6 && !local_ip6.empty()) {
        sa laddr6{};
        sip_ipv6 = sa_set_str(&laddr6, local_ip6.c_str(), cfg.local_port) == 0 &&
                   sip_transp_add(sip, SIP_TRANSP_UDP, &laddr6) == 0;
        if (!sip_ipv6) host.log("no SIP on " + local_ip6 + " port " + std::to_string(cfg.local_port) +
                                ": SIP addresses with an IPv6 host cannot be called");
    }
    e = sip_listen(&bad_lengths, sip, true, bad_length, this);
    if (e) return fail("cannot take calls", e);
    e = sipsess_listen(&sock, sip, 32, connect_handler, this);
    if (e) return fail("cannot take calls", e);
    // After the session layer's: what reaches these was not taken by it.
    e = sip_listen(&other_requests, sip, true, other_request, this);
    if (!e) e = sip_listen(&stray_responses, sip, false, stray_response, this);
    if (e) return fail("cannot take calls", e);
    e = mqueue_alloc(&mq, message_handler, this);
    if (e) return fail("cannot make the SIP line's queue", e);

    std::string host_part = local_ip.find(':') != std::string::npos ? "[" + local_ip + "]" : local_ip;
    host_part += ":" + std::to_string(cfg.local_port);
    std::string user = cfg.user.empty() ? "sonakern" : cfg.user;
    std::string reg_host = cfg.registrar;
    std::string reg_domain = reg_host.substr(0, reg_host.rfind(':') == std::string::npos || reg_host[0] == '['
                                                    ? std::string::npos
                                                    : reg_host.rfind(':'));
    domain = !cfg.domain.empty() ? cfg.domain : reg_domain;
    registrar_domain = reg_domain;
    aor = "sip:" + user + "@" + (reg_host.empty() ? host_part : (cfg.domain.empty() ? reg_domain : cfg.domain));
    if (!reg_host.empty()) {
        std::string reg_uri = "sip:" + reg_host;
        std::string route = cfg.outbound_proxy.empty() ? "" : "sip:" + cfg.outbound_proxy + ";lr";
        const char* routev[] = {route.c_str()};
        e = sipreg_register(&reg, sip, reg_uri.c_str(), aor.c_str(),
                            cfg.display_name.empty() ? nullptr : cfg.display_name.c_str(), aor.c_str(),
                            cfg.register_expires, user.c_str(), routev, route.empty() ? 0 : 1, 0, register_auth_handler,
                            this, false, register_handler, this, nullptr, nullptr);
        if (e) return fail("cannot register with " + reg_host, e);
    }
    return true;
}

void SipLine::Impl::teardown() {
    end_call();
    tmr_cancel(&quit_timer);
    if (reg) mem_deref(reg);
    if (sock) mem_deref(sock);
    if (other_requests) mem_deref(other_requests);
    if (bad_lengths) mem_deref(bad_lengths);
    if (stray_responses) mem_deref(stray_responses);
    if (sip) {
        sip_close(sip, true);
        mem_deref(sip);
    }
    if (mq) mem_deref(mq);
    if (dns) mem_deref(dns);
    reg = nullptr;
    sock = nullptr;
    other_requests = stray_responses = bad_lengths = nullptr;
    sip = nullptr;
    mq = nullptr;
    dns = nullptr;
}

// ---------------------------------------------------------------------------- the daemon's loop

SipParty* SipLine::Impl::find(uint64_t id) {
    for (auto& p : parties)
        if (p->id == id) return p.get();
    return nullptr;
}

// The party of the call, when it is the daemon's current call.
SipParty* SipLine::Impl::current(uint64_t id) {
    SipParty* p = find(id);
    return p && host.current_party() == p && !p->over ? p : nullptr;
}

void SipLine::Impl::prune() {
    Party* now = host.current_party();
    std::erase_if(parties, [&](const std::unique_ptr<SipParty>& p) { return p.get() != now; });
}

void SipLine::Impl::incoming(uint64_t id, std::shared_ptr<Media> media, const std::string& number,
                             const std::string& name) {
    prune();
    parties.push_back(std::make_unique<SipParty>(*this, id, std::move(media), "", false));
    SipParty* p = parties.back().get();
    if (!host.party_calls(p, number, name)) p->send(MQ_REJECT);
}

void SipLine::Impl::progress(uint64_t id, uint16_t scode) {
    if (current(id)) host.log("the call is " + std::string(scode == 183 ? "ringing, with early media" : "ringing"));
}

void SipLine::Impl::failed(uint64_t id, uint16_t scode) {
    SipParty* p = current(id);
    if (!p) return;
    p->over = true;
    host.log("the call was refused: " + std::to_string(scode));
    if (scode == 486 || scode == 600) host.party_busy();
    else if (scode == 503) host.party_circuits_busy();
    else host.party_hang_up();  // nobody there: nothing detected
}

void SipLine::Impl::answered(uint64_t id) {
    if (current(id)) host.party_answer();
}

void SipLine::Impl::ended(uint64_t id, uint16_t reason) {
    SipParty* p = current(id);
    if (!p) return;
    p->over = true;
    host.party_hang_up(true, reason);
}

void SipLine::Impl::key(uint64_t id, char k) {
    if (current(id)) host.party_keys(std::string(1, k));
}

void SipLine::Impl::far_text(uint64_t id, const std::u32string& text) {
    if (current(id)) host.party_text(text);
}

void SipLine::Impl::voice(uint64_t id, bool talking) {
    if (!current(id)) return;
    host.log(talking ? "the far end talks" : "the far end is quiet");
    host.party_talk(talking);
}

// ---------------------------------------------------------------------------------------------

SipLine::SipLine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<SipLine> SipLine::start(const SipConfig& config, SipMedia media, LineHost& host,
                                        std::string* error) {
    int record_dir = -1;
    if (!media.record_folder.empty() && (record_dir = open_recording_folder(media.record_folder, error)) < 0)
        return nullptr;
    auto impl = std::make_unique<Impl>(config, std::move(media), host);
    Impl* l = impl.get();
    l->record_dir = record_dir;
    std::promise<std::string> ready;
    auto started = ready.get_future();
    l->thread = std::thread([l, &ready] {
        if (int e = libre_init()) {
            ready.set_value(std::string("cannot start libre: ") + std::strerror(e));
            return;
        }
        std::string why;
        if (!l->setup(&why)) {
            l->teardown();
            libre_close();
            ready.set_value(why.empty() ? "cannot start the SIP line" : why);
            return;
        }
        ready.set_value("");
        re_main(nullptr);
        l->teardown();
        libre_close();
    });
    std::string why = started.get();
    if (!why.empty()) {
        l->thread.join();
        if (error) *error = why;
        return nullptr;
    }
    host.log("SIP line on " + l->local_ip + " port " + std::to_string(l->local_port) +
             (config.registrar.empty() ? ", calling directly" : ", registering with " + config.registrar));
    return std::unique_ptr<SipLine>(new SipLine(std::move(impl)));
}

SipLine::~SipLine() {
    impl_->push(MQ_QUIT, new CallMessage{0, {}, nullptr});
    impl_->thread.join();
}

Party* SipLine::call(const std::string& number) {
    std::string uri;
    bool ipv6 = false;
    if (is_sip_address(number)) {
        // A SIP address is called as it stands, without the account's domain; one with an IPv6
        // host gets IPv6 media too.
        if (!sip_address_uri(number, uri, nullptr)) return nullptr;
        ipv6 = uri.find("@[") != std::string::npos;
        if (ipv6 && !impl_->sip_ipv6) {
            impl_->host.log("cannot call " + uri + ": the line has no IPv6 address");
            return nullptr;
        }
    } else if (impl_->domain.empty()) {
        impl_->host.log("no domain to call " + number + " at: set domain or registrar in sip.conf");
        return nullptr;
    } else if (!sip_number_uri(number, impl_->domain, uri)) {
        return nullptr;
    }
    std::string error;
    uint64_t id = ++impl_->outgoing_ids;
    auto media = impl_->make_media(id, &error, ipv6);
    if (!media) {
        impl_->host.log(error);
        return nullptr;
    }
    impl_->prune();
    impl_->parties.push_back(std::make_unique<SipParty>(*impl_, id, std::move(media), uri, true));
    return impl_->parties.back().get();
}

bool SipLine::registered() const { return impl_->is_registered; }
uint16_t SipLine::sip_port() const { return impl_->local_port; }

}  // namespace sonakern
