// One RTMP publishing connection over librtmp, and the FLV messages it
// sends: onMetaData, the AAC, AVC and HEVC sequence headers, the video and
// audio tags.
#include "rtmp_session.h"

#include "hostroot.h"
#include "log.h"

extern "C" {
#include <librtmp/amf.h>
#include <librtmp/log.h>
#include <librtmp/rtmp.h>
}

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>

namespace {

constexpr int kLinkTimeoutS = 5;
constexpr size_t kSeqHeaderMax = 1024;
constexpr size_t kMetadataMax = 4096;
constexpr int kMaxSendFailures = 20;
// The chunk size the pusher announces once published: librtmp sends every
// chunk with its own send(), and at librtmp's 128 bytes a 4 Mbit/s stream
// took some 4,000 system calls a second. 65536 holds a whole inter frame of
// such a stream (one send a message) and is the largest size the common
// servers take.
constexpr int kOutChunkSize = 65536;
const char kFlashVersion[] = "FMLE/3.0 (compatible; FMSc/1.0)";
const char kCaBundle[] = "/etc/ssl/certs/ca-certificates.crt";

int64_t rtmp_now_s() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec;
}

uint8_t *put_be16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
    return p + 2;
}

uint8_t *put_be32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
    return p + 4;
}

// ---- Secrets ----

// librtmp prints the play path (our stream key) and its link fields at its
// debug levels; it logs errors only, and through our masking.
void librtmp_log(int level, const char *fmt, va_list args) {
    if (level > RTMP_LOGERROR)
        return;
    char line[2048];
    vsnprintf(line, sizeof line, fmt, args);
    std::string out = mask_registered_secrets(line);
    fprintf(stderr, "librtmp: %s\n", out.c_str());
}

// librtmp's TLS context as its GnuTLS build lays it out (exported, not
// declared in its headers).
extern "C" void *RTMP_TLS_ctx;
struct LibrtmpTlsCtx {
    gnutls_certificate_credentials_t cred;
    gnutls_priority_t prios;
};

// librtmp sets up its one TLS context in the first RTMP_Init; two
// connection attempts must not race for it.
std::mutex g_librtmp_mu;

// The server a connection attempt expects on every TLS session it opens.
// librtmp opens more than one on its own (a publisher login that the server
// answers with a challenge makes it connect again, and the login and the
// stream key go out on the new session), so the check runs inside each
// handshake, on the thread of the attempt, before anything of ours is sent.
struct TlsExpectation {
    std::string host;
    int verified = 0;    // sessions that passed
    std::string refused; // why the first refused one was refused
};
thread_local TlsExpectation *t_tls_expected = nullptr;

// The peer's certificate chain and host name on a TLS session, against the
// CA bundle of the host root: 0, or -1 with the reason.
int rtmp_verify_session(gnutls_session_t session, const std::string &host, std::string *why);

// Installed on librtmp's TLS credentials: a non-zero result ends the
// handshake. A session opened outside a connection attempt has nobody to
// check it and is refused.
int verify_tls_session(gnutls_session_t session) {
    TlsExpectation *want = t_tls_expected;
    std::string why = "no server was expected";
    if (want && rtmp_verify_session(session, want->host, &why) == 0) {
        ++want->verified;
        return 0;
    }
    if (want && want->refused.empty())
        want->refused = why;
    return GNUTLS_E_CERTIFICATE_ERROR;
}

// Puts the expectation in place for the attempt's librtmp calls.
class TlsExpected {
  public:
    explicit TlsExpected(TlsExpectation &e) { t_tls_expected = &e; }
    ~TlsExpected() { t_tls_expected = nullptr; }
    TlsExpected(const TlsExpected &) = delete;
    TlsExpected &operator=(const TlsExpected &) = delete;
};

// ---- Publisher login ----

// Servers that want the publisher login ("authmod=adobe") refuse the first
// connect, answer one whose app names the user with a salt and a
// challenge, and let in one that answers the challenge. librtmp's own
// answer prints base64 texts it never terminated into a buffer sized for
// terminated ones, past its end, so a refused connect never reaches
// librtmp: the login runs here, and the attempt connects again itself.
const char kAuthmodAdobe[] = "authmod=adobe";
// A salt, challenge or opaque longer than this ends the attempt.
constexpr size_t kLoginFieldMax = 256;

std::string av_text(const AVal &v) {
    return v.av_val && v.av_len > 0 ? std::string(v.av_val, size_t(v.av_len)) : std::string();
}

// True when the packet is the "_error" answer to our connect call, with the
// description the server gave.
bool connect_refusal(const RTMP *r, const RTMPPacket &p, std::string *description) {
    const char *body = p.m_body;
    uint32_t n = p.m_nBodySize;
    if (p.m_packetType == RTMP_PACKET_TYPE_FLEX_MESSAGE && n > 0) {
        ++body;
        --n;
    } else if (p.m_packetType != RTMP_PACKET_TYPE_INVOKE) {
        return false;
    }
    if (!body || n == 0 || body[0] != AMF_STRING)
        return false;
    AMFObject obj;
    if (AMF_Decode(&obj, body, int(n), FALSE) < 0)
        return false;
    AVal method{};
    AMFProp_GetString(AMF_GetProp(&obj, nullptr, 0), &method);
    const int txn = int(AMFProp_GetNumber(AMF_GetProp(&obj, nullptr, 1)));
    bool refusal = false;
    if (av_text(method) == "_error")
        for (int i = 0; i < r->m_numCalls && !refusal; ++i)
            refusal = r->m_methodCalls[i].num == txn && av_text(r->m_methodCalls[i].name) == "connect";
    if (refusal) {
        AMFObject info;
        AMFProp_GetObject(AMF_GetProp(&obj, nullptr, 3), &info);
        char name[] = "description";
        const AVal key = AVC(name);
        AVal text{};
        AMFProp_GetString(AMF_GetProp(&info, &key, -1), &text);
        *description = av_text(text);
    }
    AMF_Reset(&obj);
    return refusal;
}

// The value of name=value in a refusal's "?reason=...&name=value" part.
std::string login_field(const std::string &query, const std::string &name) {
    for (size_t pos = 0; pos < query.size();) {
        size_t end = query.find('&', pos);
        if (end == std::string::npos)
            end = query.size();
        if (query.compare(pos, name.size() + 1, name + "=") == 0)
            return query.substr(pos + name.size() + 1, end - pos - name.size() - 1);
        pos = end + 1;
    }
    return {};
}

std::string base64(const void *data, size_t n) {
    gnutls_datum_t in{static_cast<unsigned char *>(const_cast<void *>(data)), unsigned(n)}, out{};
    if (gnutls_base64_encode2(&in, &out) < 0)
        return {};
    std::string text(reinterpret_cast<const char *>(out.data), out.size);
    gnutls_free(out.data);
    return text;
}

std::string md5_base64(const std::string &text) {
    unsigned char digest[16];
    if (gnutls_hash_fast(GNUTLS_DIG_MD5, text.data(), text.size(), digest) < 0)
        return {};
    return base64(digest, sizeof digest);
}

// How far an attempt's publisher login has come: the app and tcUrl the URL
// gave, and the login's texts sent after them.
struct PublisherLogin {
    std::string app, tc_url;
    int step = 0; // 1: the user was named; 2: the challenge was answered
};

// The app and tcUrl suffix of the next connect for a refusal, empty (and
// the reason logged) when the attempt ends with it.
std::string login_suffix(const RtmpLink &l, PublisherLogin &login, const std::string &why) {
    // The server's text, as short as a log line and without our secrets.
    const std::string shown_why = mask_registered_secrets(why.substr(0, 200));
    if (why.find(kAuthmodAdobe) == std::string::npos) {
        LOGE("The RTMP server refused the connection: %s\n", shown_why.c_str());
        return {};
    }
    const std::string user = l.user ? l.user : "", pass = l.pass ? l.pass : "";
    if (user.empty() || pass.empty()) {
        LOGE("The RTMP server wants the publisher login and none is set\n");
        return {};
    }
    const std::string named = std::string("?") + kAuthmodAdobe + "&user=" + user;
    const size_t query = why.find("?reason=needauth");
    if (why.find("code=403 need auth") != std::string::npos && login.step == 0) {
        login.step = 1;
        return named;
    }
    if (query == std::string::npos || login.step != 1) {
        LOGE("The RTMP server refused the publisher login: %s\n", shown_why.c_str());
        return {};
    }
    const std::string q = why.substr(query);
    std::string server_user = login_field(q, "user");
    const std::string salt = login_field(q, "salt"), challenge = login_field(q, "challenge"),
                      opaque = login_field(q, "opaque");
    if (server_user.empty())
        server_user = user;
    if (salt.empty() || (challenge.empty() && opaque.empty()) || salt.size() > kLoginFieldMax ||
        challenge.size() > kLoginFieldMax || opaque.size() > kLoginFieldMax || server_user.size() > kLoginFieldMax) {
        LOGE("The RTMP server's login challenge cannot be answered\n");
        return {};
    }
    // response = base64(md5(base64(md5(user salt password)) opaque-or-challenge our-challenge))
    unsigned char nonce[4];
    if (gnutls_rnd(GNUTLS_RND_NONCE, nonce, sizeof nonce) < 0)
        return {};
    const std::string ours = base64(nonce, sizeof nonce);
    const std::string response =
        md5_base64(md5_base64(server_user + salt + pass) + (opaque.empty() ? challenge : opaque) + ours);
    if (ours.empty() || response.empty())
        return {};
    login.step = 2;
    return named + "&challenge=" + ours + "&response=" + response + "&opaque=" + opaque;
}

// Closes the refused connection and connects again with the login in the
// app and the tcUrl; false when the login ends here or the connect fails.
bool login_again(RtmpLink &l, PublisherLogin &login, const std::string &why) {
    RTMP *r = l.r;
    if (login.step == 0) {
        login.app = av_text(r->Link.app);
        login.tc_url = av_text(r->Link.tcUrl);
    }
    const std::string suffix = login_suffix(l, login, why);
    if (suffix.empty())
        return false;
    const std::string app = login.app + suffix, tc_url = login.tc_url + suffix, play = av_text(r->Link.playpath);
    char *new_app = strdup(app.c_str()), *new_tc = strdup(tc_url.c_str()), *new_play = strdup(play.c_str());
    if (!new_app || !new_tc || !new_play) {
        free(new_app);
        free(new_tc);
        free(new_play);
        return false;
    }
    // RTMP_Close frees the play path librtmp parsed from the URL; the
    // connection starts anew at the default chunk sizes.
    RTMP_Close(r);
    r->Link.app = AVal{new_app, int(app.size())};
    r->Link.tcUrl = AVal{new_tc, int(tc_url.size())};
    r->Link.playpath = AVal{new_play, int(play.size())};
    free(l.app);
    free(l.tc_url);
    free(l.play);
    l.app = new_app;
    l.tc_url = new_tc;
    l.play = new_play;
    r->m_inChunkSize = r->m_outChunkSize = RTMP_DEFAULT_CHUNKSIZE;
    return RTMP_Connect(r, nullptr) != 0;
}

// RTMP_ConnectStream as librtmp runs it (read and handle the server's
// answers until "publish" is accepted), except that a refused connect is
// answered here (the publisher login), and that the packet being read when
// the server breaks off is freed: librtmp's own loop leaks it, and a
// hostile server can make that megabytes per attempt.
int connect_stream(RtmpLink &l) {
    RTMP *r = l.r;
    PublisherLogin login;
    RTMPPacket packet{}; // librtmp looks at every field (m_chunk, m_body)
    r->m_mediaChannel = 0;
    while (!r->m_bPlaying && RTMP_IsConnected(r) && RTMP_ReadPacket(r, &packet)) {
        if (!RTMPPacket_IsReady(&packet) || !packet.m_nBodySize)
            continue;
        std::string refusal;
        if (connect_refusal(r, packet, &refusal)) {
            RTMPPacket_Free(&packet);
            if (!login_again(l, login, refusal))
                break;
            r->m_mediaChannel = 0;
            continue;
        }
        if (packet.m_packetType != RTMP_PACKET_TYPE_AUDIO && packet.m_packetType != RTMP_PACKET_TYPE_VIDEO &&
            packet.m_packetType != RTMP_PACKET_TYPE_INFO)
            RTMP_ClientPacket(r, &packet);
        RTMPPacket_Free(&packet);
    }
    RTMPPacket_Free(&packet);
    return r->m_bPlaying;
}

// Set Chunk Size (protocol control: chunk stream 2, message stream 0),
// then librtmp cuts what it sends by it. When the message does not go out
// the size stays librtmp's, and the broken connection shows on the next
// send as before.
void announce_chunk_size(RTMP *r, int size) {
    RTMPPacket pkt{};
    RTMPPacket_Reset(&pkt);
    if (!RTMPPacket_Alloc(&pkt, 4))
        return;
    pkt.m_packetType = RTMP_PACKET_TYPE_CHUNK_SIZE;
    pkt.m_nChannel = 2;
    pkt.m_headerType = RTMP_PACKET_SIZE_LARGE;
    pkt.m_nInfoField2 = 0;
    pkt.m_nBodySize = 4;
    put_be32(reinterpret_cast<uint8_t *>(pkt.m_body), uint32_t(size));
    if (RTMP_SendPacket(r, &pkt, 0))
        r->m_outChunkSize = size;
    RTMPPacket_Free(&pkt);
}

// ---- NAL units of a parameter-set piece ----

struct Nal {
    const uint8_t *p;
    size_t n;
};

// The units of an Annex B piece, start codes removed.
std::vector<Nal> split_annexb(const uint8_t *d, size_t len) {
    std::vector<Nal> out;
    size_t i = 0, start = SIZE_MAX;
    while (i + 3 <= len) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                while (end > start && d[end - 1] == 0)
                    --end;
                out.push_back({d + start, end - start});
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX && start < len)
        out.push_back({d + start, len - start});
    return out;
}

const Nal *find_nal(const std::vector<Nal> &units, bool hevc, int type) {
    for (const Nal &u : units) {
        if (u.n < 2)
            continue;
        int t = hevc ? (u.p[0] >> 1) & 0x3F : u.p[0] & 0x1F;
        if (t == type)
            return &u;
    }
    return nullptr;
}

// The payload after a leading start code.
void strip_start_code(const uint8_t *&d, uint32_t &n) {
    if (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1) {
        d += 4;
        n -= 4;
        if (n >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1) {
            d += 3;
            n -= 3;
        }
    } else if (n >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1) {
        d += 3;
        n -= 3;
    }
}

int aac_rate_index(int rate) {
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};
    for (int i = 0; i < 13; ++i)
        if (rates[i] == rate)
            return i;
    return 4;
}

// AMF0 writers over a bounded buffer.
struct Amf {
    uint8_t *p, *end;
    bool ok = true;
    bool room(size_t n) {
        if (size_t(end - p) < n)
            ok = false;
        return ok;
    }
    void name(const char *s) {
        size_t n = strlen(s);
        if (!room(2 + n))
            return;
        p = put_be16(p, uint32_t(n));
        memcpy(p, s, n);
        p += n;
    }
    void string(const char *s) {
        if (!room(1))
            return;
        *p++ = 2;
        name(s);
    }
    void number(const char *key, double v) {
        name(key);
        if (!room(9))
            return;
        *p++ = 0;
        uint64_t bits;
        memcpy(&bits, &v, 8);
        for (int i = 7; i >= 0; --i)
            *p++ = uint8_t(bits >> (i * 8));
    }
    void boolean(const char *key, bool v) {
        name(key);
        if (!room(2))
            return;
        *p++ = 1;
        *p++ = v ? 1 : 0;
    }
};

} // namespace

// ---- Helpers ----

bool BitWriter::put(uint32_t value, int bits) {
    if (bits_ + size_t(bits) > size_ * 8) {
        printf("Buffer overflow\n");
        return false;
    }
    for (int i = bits - 1; i >= 0; --i) {
        size_t byte = bits_ / 8;
        int shift = 7 - int(bits_ % 8);
        if (shift == 7)
            buf_[byte] = 0;
        if ((value >> i) & 1)
            buf_[byte] |= uint8_t(1 << shift);
        ++bits_;
    }
    return true;
}


void rtmp_library_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        RTMP_LogSetLevel(RTMP_LOGERROR);
        RTMP_LogSetCallback(librtmp_log);
        std::lock_guard<std::mutex> lk(g_librtmp_mu);
        if (RTMP *probe = RTMP_Alloc()) {
            RTMP_Init(probe); // sets up librtmp's TLS context once
            RTMP_Free(probe);
        }
        // librtmp's reader counts GnuTLS's negative results as bytes; TLS
        // 1.3 brings them after the handshake (session tickets), and every
        // rtmps handshake then fails. TLS 1.2 stays clear of it.
        auto *ctx = static_cast<LibrtmpTlsCtx *>(RTMP_TLS_ctx);
        gnutls_priority_t prios;
        if (ctx && gnutls_priority_init(&prios, "NORMAL:-VERS-TLS1.3", nullptr) == GNUTLS_E_SUCCESS) {
            gnutls_priority_t old = ctx->prios;
            ctx->prios = prios;
            if (old)
                gnutls_priority_deinit(old);
        }
        if (ctx && ctx->cred)
            gnutls_certificate_set_verify_function(ctx->cred, verify_tls_session);
    });
}

int ParseADTSHeader(const uint8_t *d, uint32_t len, int *header_len, int *channels) {
    if (!d || len < 7 || d[0] != 0xFF || (d[1] & 0xF0) != 0xF0)
        return -1;
    const int protection_absent = d[1] & 1;
    const int channel_configuration = ((d[2] & 1) << 2) | (d[3] >> 6);
    const int hl = protection_absent ? 7 : 9;
    if (len < uint32_t(hl))
        return -1;
    *header_len = hl;
    *channels = channel_configuration;
    return 0;
}

size_t rtmp_aac_sequence_header(int sample_rate, int channels, uint8_t out[7]) {
    out[0] = 0xAF;
    out[1] = 0x00;
    BitWriter w(out + 2, 5);
    w.put(2, 5);
    w.put(uint32_t(aac_rate_index(sample_rate)), 4);
    w.put(uint32_t(channels) & 0xF, 4);
    w.put(0, 3);
    w.put(0x2B7, 11);
    w.put(5, 5);
    w.put(0, 1);
    w.put(0, 7);
    return 7;
}

bool rtmp_hvcc_profile(const uint8_t *sps, size_t len, uint8_t out[12]) {
    // The general profile_tier_level starts at RBSP byte 3 (after the NAL
    // header, vps id, max sub-layers and the nesting flag) and its first
    // twelve bytes are laid out as the record's bytes 1 to 12.
    uint8_t rbsp[15];
    size_t n = 0, zeros = 0;
    for (size_t i = 0; i < len && n < sizeof rbsp; ++i) {
        if (zeros >= 2 && sps[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = sps[i] == 0 ? zeros + 1 : 0;
        rbsp[n++] = sps[i];
    }
    if (n < sizeof rbsp)
        return false;
    memcpy(out, rbsp + 3, 12);
    return true;
}

// ---- Connection set-up ----

RtmpLink rtmp_link_setup(const RtmpSlotConfig &c, const std::string &shown) {
    RtmpLink link;
    RTMP *r;
    {
        std::lock_guard<std::mutex> lk(g_librtmp_mu);
        r = RTMP_Alloc();
        if (!r) {
            LOGE("The RTMP object assignment has failed!\n");
            return link;
        }
        LOGD("The RTMP object was assigned successfully!\n");
        RTMP_Init(r);
    }
    LOGD("The RTMP object was initialized successfully!\n");
    link.r = r;
    r->Link.timeout = kLinkTimeoutS;
    LOGD("Setting up the RTMP address =%s!\n", shown.c_str());
    if (c.url.empty()) {
        LOGE("Failed to set the RTMP address='' \n");
        rtmp_link_free(link);
        return link;
    }
    // librtmp keeps pointers into the URL text: it lives as long as the link.
    link.url = strdup(c.url.c_str());
    if (!link.url || !RTMP_SetupURL(r, link.url)) {
        LOGE("Failed to set the RTMP address! \n");
        rtmp_link_free(link);
        return link;
    }
    LOGD("Set the RTMP address successfully! \n");
    if (c.use_authentication) {
        link.user = strdup(c.username.c_str());
        link.pass = strdup(c.password.c_str());
        if (link.user && link.pass) {
            r->Link.pubUser.av_val = link.user;
            r->Link.pubUser.av_len = int(c.username.size());
            r->Link.pubPasswd.av_val = link.pass;
            r->Link.pubPasswd.av_len = int(c.password.size());
        }
    }
    link.flash = strdup(kFlashVersion);
    if (link.flash) {
        r->Link.flashVer.av_val = link.flash;
        r->Link.flashVer.av_len = int(strlen(kFlashVersion));
    }
    RTMP_EnableWrite(r);
    return link;
}

void rtmp_link_free(RtmpLink &link) {
    if (link.r) {
        RTMP_Close(link.r);
        // The login and version copies are ours: librtmp only points at them.
        link.r->Link.pubUser = AVal{nullptr, 0};
        link.r->Link.pubPasswd = AVal{nullptr, 0};
        link.r->Link.flashVer = AVal{nullptr, 0};
        if (link.app)
            link.r->Link.app = AVal{nullptr, 0};
        if (link.tc_url)
            link.r->Link.tcUrl = AVal{nullptr, 0};
        if (link.play)
            link.r->Link.playpath = AVal{nullptr, 0};
    }
    if (link.user) {
        printf("free rtmp_server->Link.pubUser.av_val \n");
        free(link.user);
        printf("free rtmp_server->Link.pubUser.av_val Success!\n");
    }
    if (link.pass) {
        printf("free rtmp_server->Link.pubPasswd.av_val \n");
        explicit_bzero(link.pass, strlen(link.pass));
        free(link.pass);
        printf("free rtmp_server->Link.pubPasswd.av_val Success!\n");
    }
    if (link.flash) {
        printf("free rtmp_server->Link.flashVer.av_val \n");
        free(link.flash);
        printf("free rtmp_server->Link.flashVer.av_val Success!\n");
    }
    if (link.r)
        RTMP_Free(link.r);
    free(link.url);
    free(link.app);
    free(link.tc_url);
    free(link.play);
    link = RtmpLink{};
}

namespace {

int rtmp_verify_session(gnutls_session_t session, const std::string &host, std::string *why) {
    if (!session) {
        *why = "no TLS session";
        return -1;
    }
    unsigned count = 0;
    const gnutls_datum_t *peers = gnutls_certificate_get_peers(session, &count);
    if (!peers || count == 0) {
        *why = "the server sent no certificate";
        return -1;
    }
    count = std::min(count, 16u);
    gnutls_x509_crt_t chain[16] = {};
    gnutls_x509_trust_list_t trust = nullptr;
    int result = -1;
    unsigned imported = 0;
    for (; imported < count; ++imported) {
        if (gnutls_x509_crt_init(&chain[imported]) < 0)
            break;
        if (gnutls_x509_crt_import(chain[imported], &peers[imported], GNUTLS_X509_FMT_DER) < 0) {
            ++imported;
            break;
        }
    }
    const std::string ca = fs_path(kCaBundle);
    unsigned status = 0;
    if (imported != count) {
        *why = "a certificate of the server cannot be read";
    } else if (gnutls_x509_trust_list_init(&trust, 0) < 0) {
        *why = "no trust list";
    } else if (gnutls_x509_trust_list_add_trust_file(trust, ca.c_str(), nullptr, GNUTLS_X509_FMT_PEM, 0, 0) <= 0) {
        *why = "no CA certificate in " + std::string(kCaBundle);
    } else if (gnutls_x509_trust_list_verify_crt(trust, chain, count, 0, &status, nullptr) < 0 || status != 0) {
        gnutls_datum_t text{};
        if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0) {
            *why = reinterpret_cast<const char *>(text.data);
            gnutls_free(text.data);
        } else {
            *why = "the certificate chain is not trusted";
        }
    } else if (!gnutls_x509_crt_check_hostname(chain[0], host.c_str())) {
        *why = "the certificate is not for " + host;
    } else {
        result = 0;
    }
    if (trust)
        gnutls_x509_trust_list_deinit(trust, 1);
    for (unsigned i = 0; i < count; ++i)
        if (chain[i])
            gnutls_x509_crt_deinit(chain[i]);
    return result;
}

} // namespace

// ---- The slot ----

std::string RTMPPushStream::url() const {
    std::lock_guard<std::mutex> lk(info_mu);
    return config_.url;
}

std::string RTMPPushStream::masked_url() const {
    std::lock_guard<std::mutex> lk(info_mu);
    return mask_secret(config_.url, config_.key);
}

RtmpSlotConfig RTMPPushStream::config() const {
    std::lock_guard<std::mutex> lk(info_mu);
    return config_;
}

void RTMPPushStream::set_config(const RtmpSlotConfig &c) {
    std::lock_guard<std::mutex> lk(info_mu);
    log_secrets_remove(config_.key);
    log_secrets_remove(config_.password);
    config_ = c;
    log_secrets_add(config_.key);
    log_secrets_add(config_.password);
}

void RTMPPushStream::release_connection() {
    sock_fd = -1;
    rtmp_link_free(link);
    connection = nullptr;
}

void RTMPPushStream::fill_metadata(const RtmpSlotConfig &c) {
    width = c.width;
    height = c.height;
    framerate = c.framerate;
    videodatarate = int64_t(c.vbitrate / 1000.0);
    if (c.vcodec == 0) {
        videocodecid = 7;
        meta.is_avc = 1;
    } else {
        videocodecid = c.enhanced ? 1752589105 : 12;
        meta.is_avc = 0;
    }
    meta.channels = c.channels;
    meta.samplerate = c.sample_rate;
    meta.samplesize = c.bit_width;
    meta.aac_object_type = 2;
    meta.audiodatarate = int(c.abitrate / 1000.0);
    meta.audiocodecid = c.acodec == 0 ? 10 : c.acodec == 1 ? 2 : c.acodec == 2 ? 7 : -1;
}

int RTMPPushStream::InitRTMP() {
    init_done = 0;
    const uint32_t gen = generation;
    const RtmpSlotConfig c = config();
    const std::string shown = mask_secret(c.url, c.key);
    // A close that overtook this attempt owns the slot now: nothing of the
    // attempt may change it.
    auto set_state = [&](int s) {
        std::lock_guard<std::mutex> lk(send_mu);
        if (generation == gen)
            state = s;
    };
    if (c.url.empty()) {
        if (generation == gen)
            CloseRTMP();
        return -1;
    }
    kbps = 0;
    set_state(RTMP_SLOT_CONNECTING);

    RtmpLink l = rtmp_link_setup(c, shown);
    if (!l.r) {
        if (generation == gen)
            CloseRTMP();
        return -1;
    }
    // The stream key goes out with "publish" in the stream set-up: an
    // rtmps server must prove who it is before that, on every session.
    TlsExpectation tls;
    tls.host.assign(l.r->Link.hostname.av_val ? l.r->Link.hostname.av_val : "",
                    size_t(std::max(0, l.r->Link.hostname.av_len)));
    const bool secure = (l.r->Link.protocol & RTMP_FEATURE_SSL) != 0;
    auto untrusted = [&](const std::string &why) {
        LOGE("The RTMPS server of [%s] is not trusted (%s): not publishing\n", shown.c_str(), why.c_str());
        rtmp_link_free(l);
        set_state(RTMP_SLOT_GIVEN_UP);
        return -1;
    };
    TlsExpected expect(tls);
    errno = 0;
    if (!RTMP_Connect(l.r, nullptr)) {
        const int err = errno;
        if (!tls.refused.empty())
            return untrusted(tls.refused);
        LOGE("Establishing the connection has failed! error ret=%d,err=%d,err msg=%s \n", 0, err, strerror(err));
        rtmp_link_free(l);
        if (err == EHOSTUNREACH) {
            set_state(RTMP_SLOT_GIVEN_UP);
            return EHOSTUNREACH;
        }
        set_state(RTMP_SLOT_FAILED);
        return -1;
    }
    if (!RTMP_IsConnected(l.r)) {
        LOGE("Establishing the connection has failed! \n");
        rtmp_link_free(l);
        set_state(RTMP_SLOT_GIVEN_UP);
        return -1;
    }
    if (secure && tls.verified == 0)
        return untrusted("its certificate was not checked");
    LOGD("RTMP connection successfully! \n");
    if (!connect_stream(l)) {
        if (!tls.refused.empty())
            return untrusted(tls.refused);
        LOGE("RTMP_ConnectStream failed\n");
        rtmp_link_free(l);
        set_state(RTMP_SLOT_GIVEN_UP);
        return -1;
    }
    LOGD("The RTMP stream was created successfully!\n");
    // A stalled server ends a send after the link time-out instead of
    // holding the sender (EAGAIN marks the connection lost).
    const int fd = RTMP_Socket(l.r);
    timeval tv{kLinkTimeoutS, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    announce_chunk_size(l.r, kOutChunkSize);

    std::lock_guard<std::mutex> lk(send_mu);
    if (generation != gen) {
        rtmp_link_free(l);
        return -1;
    }
    link = l;
    connection = l.r;
    sock_fd = fd;
    closed = false;
    close_requested = false;
    close_acknowledged = false;
    cfg = c;
    frames_sent = 0;
    window_bytes = 0;
    send_failures = 0;
    metadata_sent = aac_header_sent = video_header_sent = false;
    window_start = rtmp_now_s();
    LOGD("Address of the pushing stream: [%s] \n", shown.c_str());
    state = RTMP_SLOT_PUBLISHING;
    running = true;
    LOGD("Open the push flow mode successfully! \n");
    fill_metadata(c);
    SendMetadata();
    return 0;
}

void RTMPPushStream::CloseRTMP() {
    const std::string shown = masked_url();
    LOGD("Clear RTMP [%s] res all! \n", shown.c_str());
    close_acknowledged = false;
    close_requested = true;
    // The send in progress ends first (the close request stops the next
    // packet); the closer waits by trying, which every sanitizer follows.
    std::unique_lock<std::mutex> lk(send_mu, std::defer_lock);
    for (int waited = 0; !lk.try_lock() && waited < kLinkTimeoutS * 1000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!lk.owns_lock()) {
        // A send stuck on a dead peer: end it, then release.
        const int fd = sock_fd;
        if (fd >= 0)
            shutdown(fd, SHUT_RDWR);
        lk.lock();
    }
    ++generation;
    state = RTMP_SLOT_FREE;
    const bool had = !closed || !shown.empty();
    closed = true;
    release_connection();
    reconnect_attempts = reconnect_failures = reconnect_successes = 0;
    send_failures = 0;
    frames_sent = 0;
    window_bytes = 0;
    kbps = 0;
    index = 0;
    running = false;
    if (had)
        LOGD("Clear RTMP [%s] res all! OKOKOK \n", shown.c_str());
    set_config(RtmpSlotConfig{});
    close_acknowledged = false;
    close_requested = false;
}

int RTMPPushStream::ReconnectRTMP() {
    init_done = 0;
    {
        std::lock_guard<std::mutex> lk(send_mu);
        closed = true;
        release_connection();
    }
    int r = InitRTMP();
    init_done = 1;
    return r;
}

bool RTMPPushStream::IsRTMPConnected() {
    std::lock_guard<std::mutex> lk(send_mu);
    return connection && RTMP_IsConnected(connection);
}

int RTMPPushStream::SendPacket(int type, const uint8_t *head, uint32_t head_len, const uint8_t *data,
                               uint32_t data_len, uint32_t timestamp, int header_type) {
    if (close_requested) {
        close_acknowledged = true;
        return -1;
    }
    close_acknowledged = false;
    if (closed && !packet_hook)
        return -1;
    // The message is built in a buffer of the sending thread's own, kept
    // from message to message: a buffer of each frame's size was allocated,
    // faulted in and freed for every frame. librtmp writes each chunk's
    // header into the RTMP_MAX_HEADER_SIZE bytes before the chunk, so they
    // lead the body; it keeps nothing of the body after the send.
    thread_local std::vector<char> message;
    const size_t need = size_t(RTMP_MAX_HEADER_SIZE) + head_len + data_len;
    if (message.size() < need)
        message.resize(need);
    RTMPPacket pkt{};
    RTMPPacket_Reset(&pkt);
    pkt.m_body = message.data() + RTMP_MAX_HEADER_SIZE;
    pkt.m_packetType = uint8_t(type);
    pkt.m_nChannel = type == RTMP_PACKET_TYPE_INFO ? 4 : type == RTMP_PACKET_TYPE_VIDEO ? 6
                                                     : type == RTMP_PACKET_TYPE_AUDIO ? 4
                                                                                      : 2;
    pkt.m_headerType = uint8_t(header_type);
    // Full 32-bit milliseconds: librtmp writes the extended timestamp, so
    // the stream's time does not jump back after 4.66 hours.
    pkt.m_nTimeStamp = timestamp;
    pkt.m_hasAbsTimestamp = 0;
    pkt.m_nInfoField2 = connection ? connection->m_stream_id : 1;
    pkt.m_nBodySize = head_len + data_len;
    if (head_len)
        memcpy(pkt.m_body, head, head_len);
    if (data_len)
        memcpy(pkt.m_body + head_len, data, data_len);
    int result;
    if (packet_hook) {
        result = packet_hook(hook_ctx, &pkt);
    } else if (!connection || !RTMP_IsConnected(connection)) {
        state = RTMP_SLOT_FAILED;
        result = -1;
    } else {
        errno = 0;
        if (RTMP_SendPacket(connection, &pkt, 1)) {
            send_failures = 0;
            result = 1;
        } else {
            const int err = errno;
            if (err == EAGAIN || err == EPIPE) {
                state = RTMP_SLOT_FAILED;
                result = err;
            } else {
                if (send_failures++ >= kMaxSendFailures)
                    state = RTMP_SLOT_FAILED;
                result = -1;
            }
        }
    }
    return result;
}

int RTMPPushStream::SendMetadata() {
    uint8_t buf[kMetadataMax];
    Amf a{buf, buf + sizeof buf};
    a.string("@setDataFrame");
    a.string("onMetaData");
    if (a.room(5)) {
        *a.p++ = 8;
        a.p = put_be32(a.p, 13);
    }
    a.number("duration", 0);
    a.number("fileSize", 0);
    a.number("width", width);
    a.number("height", height);
    a.number("videocodecid", videocodecid);
    a.number("videodatarate", double(videodatarate));
    a.number("framerate", framerate);
    a.number("audiocodecid", meta.audiocodecid);
    a.number("audiodatarate", meta.audiodatarate);
    a.number("audiosamplerate", meta.samplerate);
    a.number("audiosamplesize", meta.samplesize);
    a.number("audiochannels", meta.channels);
    a.boolean("stereo", meta.channels == 2);
    a.name("");
    if (a.room(1))
        *a.p++ = 9;
    int r = -1;
    if (a.ok && state == RTMP_SLOT_PUBLISHING)
        r = SendPacket(RTMP_PACKET_TYPE_INFO, buf, uint32_t(a.p - buf), nullptr, 0, 0, RTMP_PACKET_SIZE_LARGE);
    metadata_sent = true;
    return r;
}

int RTMPPushStream::BuildSPSPPS(const uint8_t *ps, uint32_t len) {
    if (state != RTMP_SLOT_PUBLISHING)
        return -1;
    const std::vector<Nal> units = split_annexb(ps, ps ? len : 0);
    const Nal *sps = find_nal(units, false, 7), *pps = find_nal(units, false, 8);
    if (!sps || !pps || sps->n < 4) {
        LOGW("The AVC parameter sets lack an SPS or a PPS: no sequence header, waiting for the next key frame\n");
        return -1;
    }
    if (16 + sps->n + pps->n > kSeqHeaderMax) {
        LOGW("The AVC sequence header would take %zu bytes: not sent, waiting for the next key frame\n",
             16 + sps->n + pps->n);
        return -1;
    }
    VideoSequenceHeaderMsg msg;
    msg.sps.assign(sps->p, sps->p + sps->n);
    msg.pps.assign(pps->p, pps->p + pps->n);
    uint8_t body[kSeqHeaderMax];
    uint8_t *p = body;
    *p++ = 0x17;
    *p++ = 0x00;
    *p++ = 0;
    *p++ = 0;
    *p++ = 0;
    *p++ = 0x01;
    *p++ = msg.sps[1];
    *p++ = msg.sps[2];
    *p++ = msg.sps[3];
    *p++ = 0xFF;
    *p++ = 0xE1;
    p = put_be16(p, uint32_t(msg.sps.size()));
    memcpy(p, msg.sps.data(), msg.sps.size());
    p += msg.sps.size();
    *p++ = 0x01;
    p = put_be16(p, uint32_t(msg.pps.size()));
    memcpy(p, msg.pps.data(), msg.pps.size());
    p += msg.pps.size();
    SendPacket(RTMP_PACKET_TYPE_VIDEO, body, uint32_t(p - body), nullptr, 0, 0, RTMP_PACKET_SIZE_LARGE);
    return 0;
}

int RTMPPushStream::BuildSPSPPSVPS(const uint8_t *ps, uint32_t len, uint32_t time) {
    if (state != RTMP_SLOT_PUBLISHING)
        return -1;
    const std::vector<Nal> units = split_annexb(ps, ps ? len : 0);
    const Nal *vps = find_nal(units, true, 32), *sps = find_nal(units, true, 33), *pps = find_nal(units, true, 34);
    uint8_t profile[12];
    if (!vps || !sps || !pps || !rtmp_hvcc_profile(sps->p, sps->n, profile)) {
        LOGW("The HEVC parameter sets lack a VPS, an SPS or a PPS: no sequence header, waiting for the next key "
             "frame\n");
        return -1;
    }
    const size_t total = 43 + vps->n + sps->n + pps->n;
    if (total > kSeqHeaderMax) {
        LOGW("The HEVC sequence header would take %zu bytes: not sent, waiting for the next key frame\n", total);
        return -1;
    }
    VideoSequenceHeaderMsg msg;
    msg.vps.assign(vps->p, vps->p + vps->n);
    msg.sps.assign(sps->p, sps->p + sps->n);
    msg.pps.assign(pps->p, pps->p + pps->n);
    uint8_t body[kSeqHeaderMax] = {};
    uint8_t *p = body;
    if (cfg.enhanced) {
        *p++ = 0x90;
        memcpy(p, "hvc1", 4);
        p += 4;
    } else {
        *p++ = 0x1C;
        *p++ = 0x00;
        *p++ = 0;
        *p++ = 0;
        *p++ = 0;
    }
    uint8_t *rec = p;
    rec[0] = 0x01;
    memcpy(rec + 1, profile, 12);
    rec[21] = 0x83;
    rec[22] = 3;
    p = rec + 23;
    auto array = [&](uint8_t type, const std::vector<uint8_t> &nal) {
        *p++ = type;
        p = put_be16(p, 1);
        p = put_be16(p, uint32_t(nal.size()));
        memcpy(p, nal.data(), nal.size());
        p += nal.size();
    };
    array(0x20, msg.vps);
    array(0x21, msg.sps);
    array(0x22, msg.pps);
    SendPacket(RTMP_PACKET_TYPE_VIDEO, body, uint32_t(p - body), nullptr, 0, time, RTMP_PACKET_SIZE_LARGE);
    return 0;
}

int RTMPPushStream::SendAACSequenceHeader() {
    if (state != RTMP_SLOT_PUBLISHING)
        return -1;
    uint8_t body[7];
    rtmp_aac_sequence_header(cfg.sample_rate, cfg.channels, body);
    return SendPacket(RTMP_PACKET_TYPE_AUDIO, body, sizeof body, nullptr, 0, 0, RTMP_PACKET_SIZE_MEDIUM);
}

int RTMPPushStream::SendH264Frame(const uint8_t *data, uint32_t len, uint32_t time, bool key) {
    if (!data || state != RTMP_SLOT_PUBLISHING)
        return -1;
    uint8_t head[9] = {uint8_t(key ? 0x17 : 0x27), 0x01, 0, 0, 0};
    put_be32(head + 5, len);
    return SendPacket(RTMP_PACKET_TYPE_VIDEO, head, sizeof head, data, len, time, RTMP_PACKET_SIZE_LARGE);
}

int RTMPPushStream::SendH265Frame(const uint8_t *data, uint32_t len, uint32_t time, bool key) {
    if (!data || state != RTMP_SLOT_PUBLISHING)
        return -1;
    uint8_t head[9];
    if (cfg.enhanced) {
        head[0] = key ? 0x93 : 0xA3;
        memcpy(head + 1, "hvc1", 4);
    } else {
        head[0] = key ? 0x1C : 0x2C;
        head[1] = 0x01;
        head[2] = head[3] = head[4] = 0;
    }
    put_be32(head + 5, len);
    return SendPacket(RTMP_PACKET_TYPE_VIDEO, head, sizeof head, data, len, time, RTMP_PACKET_SIZE_LARGE);
}

int RTMPPushStream::SendAudioFrame(const RtmpFrame &f) {
    if (!f.data || state != RTMP_SLOT_PUBLISHING)
        return -1;
    uint8_t head[2];
    uint32_t head_len = 1;
    int header_type = RTMP_PACKET_SIZE_LARGE;
    switch (f.code) {
    case RTMP_FRAME_AAC:
        head[0] = f.channels == 1 ? 0xAE : 0xAF;
        head[1] = 0x01;
        head_len = 2;
        break;
    case RTMP_FRAME_MP3:
        head[0] = 0x2F;
        break;
    case RTMP_FRAME_G711A:
        // Sound format 7, rate index 0, 16-bit flag, and the real channel count.
        head[0] = f.channels == 2 ? 0x73 : 0x72;
        header_type = RTMP_PACKET_SIZE_MEDIUM;
        break;
    default:
        return -1;
    }
    return SendPacket(RTMP_PACKET_TYPE_AUDIO, head, head_len, f.data, f.size, f.time, header_type);
}

void RTMPPushStream::UpdateBandwidth(uint32_t len) {
    ++frames_sent;
    window_bytes += len;
    const int64_t elapsed = rtmp_now_s() - window_start;
    if (elapsed > 9) {
        window_start = rtmp_now_s();
        window_bytes = 0;
    } else if (elapsed == 3 || elapsed == 6 || elapsed == 9) {
        kbps = (window_bytes * 8 / 1024) / uint64_t(elapsed);
    }
}

int RTMPPushStream::SendRTMPData(const RtmpFrame &in) {
    if (state != RTMP_SLOT_PUBLISHING) {
        LOGW("RTMP Server [%s] Has been disconnected and need to reconnect! \n", masked_url().c_str());
        return 0;
    }
    std::lock_guard<std::mutex> lk(send_mu);
    if (state != RTMP_SLOT_PUBLISHING)
        return 0;
    RtmpFrame f = in;
    strip_start_code(f.data, f.size);
    bool video = false;
    switch (f.code) {
    case RTMP_FRAME_H264_KEY:
    case RTMP_FRAME_H265_KEY: {
        const bool h264 = f.code == RTMP_FRAME_H264_KEY;
        if (!video_header_sent) {
            // The AAC configuration belongs only to an AAC stream: a reader
            // takes the first audio tag's format for the whole stream.
            if (!aac_header_sent && cfg.acodec == 0) {
                SendAACSequenceHeader();
                aac_header_sent = true;
            }
            int r = h264 ? BuildSPSPPS(f.ps, f.ps_size) : BuildSPSPPSVPS(f.ps, f.ps_size, f.time);
            if (r != 0)
                return 1;
            video_header_sent = true;
        }
        if (h264)
            SendH264Frame(f.data, f.size, f.time, true);
        else
            SendH265Frame(f.data, f.size, f.time, true);
        video = true;
        break;
    }
    case RTMP_FRAME_H264:
    case RTMP_FRAME_H265:
        if (!video_header_sent)
            return 1;
        if (f.code == RTMP_FRAME_H264)
            SendH264Frame(f.data, f.size, f.time, false);
        else
            SendH265Frame(f.data, f.size, f.time, false);
        video = true;
        break;
    case RTMP_FRAME_AAC: {
        if (!video_header_sent)
            return 1;
        int hl = 0, ch = 0;
        if (ParseADTSHeader(f.data, f.size, &hl, &ch) == 0) {
            f.data += hl;
            f.size -= uint32_t(hl);
            f.channels = ch;
        }
        if (!aac_header_sent) {
            SendAACSequenceHeader();
            aac_header_sent = true;
        }
        SendAudioFrame(f);
        break;
    }
    case RTMP_FRAME_MP3:
    case RTMP_FRAME_G711A:
        if (!video_header_sent)
            return 1;
        SendAudioFrame(f);
        break;
    default:
        return 1;
    }
    if (video && state == RTMP_SLOT_PUBLISHING && f.size > 0)
        UpdateBandwidth(f.size);
    return 1;
}
