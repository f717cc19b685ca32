// onvifd in process: the link against a recording socket, the logins, and
// the SOAP server on loopback with a stand-in for vidcore's replies.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auth.h"
#include "discovery.h"
#include "kit.h"
#include "link.h"
#include "ports.h"
#include "server.h"
#include "stdsoap2.h"
// The generated C declarations (the toolkit's header, C++-ready, first).
extern "C" {
#include "soapStub.h"
}
#include "vc.h"

namespace {

// A unix socket server that records each request and answers it with the
// next of its scripted replies, each a list of writes.
class RecordingSocket {
  public:
    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns. The thread is started in the body, when all members, also those
    // declared after thread_, are already built.
    explicit RecordingSocket(std::vector<std::vector<std::string>> replies) : replies_(std::move(replies)) {
        path_ = testing::TempDir() + "onvifd_link_" + std::to_string(getpid()) + ".sock";
        unlink(path_.c_str());
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        listen(fd_, 4);
        thread_ = std::thread([this] { run(); });
    }
    // The flag must be set before the join, or run() would never leave its loops. The descriptor
    // is closed only after the join, since run() polls it.
    ~RecordingSocket() {
        stop_ = true;
        thread_.join();
        close(fd_);
        unlink(path_.c_str());
    }
    const std::string &path() const { return path_; }
    // Returns a copy made under the lock, because run() may append to the list from its own thread
    // while a test looks at it.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> l(m_);
        return requests_;
    }

  private:
    // Serves one connection at a time. The index of the next reply runs on across connections, and
    // one read counts as one request. A request beyond the scripted replies is recorded but gets
    // no answer.
    void run() {
        size_t next = 0;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms limit is there for the stop flag: without it a poll with no client would
            // block the destructor's join for good.
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            while (!stop_ && c >= 0) {
                pollfd q{c, POLLIN, 0};
                // A timeout goes back to the loop's condition, so an idle but open connection
                // doesn't keep the thread from stopping either.
                if (poll(&q, 1, 50) <= 0) continue;
                char buf[8192];
                ssize_t n = read(c, buf, sizeof buf);
                // Zero means the client closed its end; the outer loop then waits for the next
                // connection.
                if (n <= 0) break;
                {
                    std::lock_guard<std::mutex> l(m_);
                    requests_.emplace_back(buf, static_cast<size_t>(n));
                }
                if (next < replies_.size()) {
                    for (const auto &w : replies_[next]) {
                        ASSERT_EQ(write(c, w.data(), w.size()), static_cast<ssize_t>(w.size()));
                        // The pause lets the client read one piece before the next is written;
                        // written back to back, two pieces could arrive in a single read and the
                        // test would no longer show that they are joined.
                        usleep(20000);
                    }
                }
                next++;
            }
            if (c >= 0) close(c);
        }
    }
    std::vector<std::vector<std::string>> replies_;
    std::string path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::vector<std::string> requests_;
};

// The buffer is static because a whole reply may be large for a stack; the returned string is a
// copy, so the next call may overwrite it. The length goes out apart from the text, as a failed
// request gives -1 with an empty text.
std::string link_request(IPC_localclientContext *ctx, const char *json, int *len = nullptr) {
    static char out[ONVIFD_REPLY_MAX + 1];
    int n = ipc_local_request(ctx, "/local", json, out, sizeof out);
    if (len) *len = n;
    return out;
}

TEST(OnvifdLink, FramesTheRequestAndTakesAReplyWrittenInPieces) {
    std::string big = "{\"status\":\"00000\",\"data\":[";
    // Each entry takes 54 characters plus its number and a comma, so 120 of them make a reply of
    // about 6.9 KB.
    for (int i = 0; i < 120; i++) big += (i ? "," : "") + std::string("{\"id\":") + std::to_string(i) + ",\"desc\":\"preset " + std::string(30, 'x') + "\"}";
    big += "]}";
    ASSERT_GT(big.size(), 6000u);
    // The first reply is cut between a key and its value, the second after byte 4095. Neither
    // first piece is complete JSON, so a client that stopped after one read would return a
    // fragment.
    RecordingSocket server({{"{\"status\":", "\"00000\"}"}, {big.substr(0, 4095), big.substr(4095)}});
    auto ctx = std::make_unique<IPC_localclientContext>();
    ipc_client_init(ctx.get(), server.path().c_str());
    EXPECT_EQ(link_request(ctx.get(), "{\"a\":1}"), "{\"status\":\"00000\"}");
    int len = 0;
    EXPECT_EQ(link_request(ctx.get(), "{\"b\":2}", &len), big);
    EXPECT_EQ(len, static_cast<int>(big.size()));
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // On the wire the group comes first, then "?local" and a newline, then the JSON just as the
    // caller gave it.
    EXPECT_EQ(reqs[0], "/local?local\n{\"a\":1}");
    ipc_client_disconnect(ctx.get());
}

TEST(OnvifdLink, ServerDownOrGarblingReadsAsEmpty) {
    // Shortens the wait between tries, so the request to a missing socket fails quickly.
    onvifd_link_retry_pause_ms = 10;
    auto ctx = std::make_unique<IPC_localclientContext>();
    ipc_client_init(ctx.get(), (testing::TempDir() + "no_such.sock").c_str());
    int len = 0;
    EXPECT_EQ(link_request(ctx.get(), "{}", &len), "");
    EXPECT_EQ(len, -1);
    // Not JSON: taken as it came, and it parses to nothing.
    RecordingSocket garbling({{"Handler not found"}});
    // The same context is pointed at another path; the failed connection before must not keep it
    // from working.
    ipc_client_init(ctx.get(), garbling.path().c_str());
    EXPECT_EQ(link_request(ctx.get(), "{}"), "Handler not found");
    ipc_client_disconnect(ctx.get());
}

TEST(OnvifdLink, NetworkGoesToTheWebService) {
    RecordingSocket vidcore({{"{\"status\":\"00000\",\"data\":{\"ip\":\"wrong\"}}"}});
    RecordingSocket web({{"{\"status\":\"00000\",\"data\":{\"ip\":\"10.1.2.3\",\"ip_dhcp_switch\":1}}"}});
    (void)vidcore;
    // A hook left set would answer the request in place of the sockets, and neither of them would
    // record anything.
    onvifd_set_request_hook(nullptr);
    onvifd_link_setup(vidcore.path().c_str(), web.path().c_str());
    cJSON *lan = vc_get_lan_info();
    EXPECT_STREQ(vc_str(lan, "data", "ip", NULL), "10.1.2.3");
    cJSON_Delete(lan);
    EXPECT_TRUE(vidcore.requests().empty());
    ASSERT_EQ(web.requests().size(), 1u);
    EXPECT_EQ(web.requests()[0],
              "/local?local\n{\"target\":{\"path\":\"network\",\"group\":\"getinfo\"},\"group\":\"lan\",\"opt\":\"get_lan_info\"}");
}

// The stand-in for vidcore: answers by "opt" and records each request.
struct FakeVidcore {
    // Replies are keyed by the request's "opt", or by its "group" when it has none. Every request
    // lands in sent, also one without a reply. The mutex is needed because the SOAP server calls
    // the hook from threads other than the test's.
    std::map<std::string, std::string> replies;
    std::vector<std::string> sent;
    std::mutex m;
};
// The hook is a plain function without a context argument, so it finds the running test's object
// through this pointer.
FakeVidcore *fake = nullptr;

int fake_hook(const char *group, const char *json, char *out, size_t size) {
    (void)group;
    std::lock_guard<std::mutex> l(fake->m);
    fake->sent.push_back(json);
    cJSON *req = cJSON_Parse(json);
    const char *opt = vc_str(req, "opt", NULL);
    // A request for the RTSP addresses, for instance, has no opt and is looked up as "rtsp". The
    // key is a copy, because opt points into the parsed request that is freed on the next line.
    std::string key = opt ? opt : vc_str(req, "group", NULL) ? vc_str(req, "group", NULL) : "";
    cJSON_Delete(req);
    auto it = fake->replies.find(key);
    // An unknown key gives an empty text and length 0, which stands for a vidcore that doesn't
    // answer.
    std::snprintf(out, size, "%s", it == fake->replies.end() ? "" : it->second.c_str());
    return static_cast<int>(std::strlen(out));
}

class WithFake : public testing::Test {
  protected:
    // The pointer is set before the hook that follows it. The reset drops logins, tokens and lists
    // read by an earlier test, and from here on time moves only when a test moves it.
    void SetUp() override {
        fake = &vc_;
        onvifd_set_request_hook(fake_hook);
        onvifd_auth_reset();
        onvifd_auth_set_clock(clock_now);
        clock_ = 1798000000; // 2026-12-23
    }
    // The reverse of SetUp: the hook goes first, so that it can't be called once the pointer is
    // null.
    void TearDown() override {
        onvifd_set_request_hook(nullptr);
        onvifd_auth_set_clock(nullptr);
        fake = nullptr;
    }
    // Static, as is the clock it reads, because the login code takes a plain function pointer.
    static time_t clock_now() { return clock_; }
    std::vector<std::string> sent() {
        std::lock_guard<std::mutex> l(vc_.m);
        return vc_.sent;
    }
    // The list is pasted into the reply as raw text, so a test can also give something that is no
    // list. A new list shows only when the login code next reads it, which is why tests step the
    // clock after a change.
    void accounts(const std::string &list) {
        vc_.replies["get_sys_all_info"] =
            "{\"status\":\"00000\",\"data\":{\"sys_attr\":{\"device_name\":\"cam\",\"manufacturer\":\"M\"},\"accounts\":" + list + "}}";
    }
    FakeVidcore vc_;
    static time_t clock_;
};
time_t WithFake::clock_ = 0;

using OnvifdRequests = WithFake;

TEST_F(OnvifdRequests, SpeedsAndExposureAreSentAsVidcoreTakesThem) {
    struct {
        float speed;
        int sent;
    } speeds[] = {{0.04f, 1}, {0.55f, 5}, {2.5f, 10}, {-0.3f, 1}, {1.0f, 10}};
    // The speed is multiplied by ten, cut down to a whole number and kept within 1 to 10: 0.55
    // gives 5 and not 6, 2.5 stops at 10, and 0.04 as well as -0.3 end at 1.
    for (auto s : speeds) EXPECT_EQ(vc_speed(s.speed), s.sent) << s.speed;
    vc_set_pan_speed(0.5f);
    vc_set_exposure(-1, -1, -1, 7); // a level without the switch: no "backlight"
    // An argument of -1 leaves its field out of the request. Here every value is given, so gain,
    // mode, the backlight switch and its level all appear.
    vc_set_exposure(1, 3, 1, 7);
    auto s = sent();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], "{\"target\":{\"path\":\"ptz\",\"group\":\"control\"},\"group\":\"ptz\",\"opt\":\"set_pan_speed\",\"data\":{\"pan\":5,\"save_flag\":0}}");
    // With all fields left out the request is still sent, with an empty data object.
    EXPECT_EQ(s[1], "{\"target\":{\"path\":\"camera\",\"group\":\"setinfo\"},\"group\":\"camera\",\"save_flag\":\"1\",\"opt\":\"set_exposure_info\",\"data\":{}}");
    EXPECT_EQ(s[2], "{\"target\":{\"path\":\"camera\",\"group\":\"setinfo\"},\"group\":\"camera\",\"save_flag\":\"1\",\"opt\":\"set_exposure_info\",\"data\":{\"gain\":3,\"mode\":{\"selected_id\":1},\"backlight_enable\":1,\"backlight\":7}}");
}

std::string b64(const unsigned char *p, size_t n) {
    // Base64 takes four characters for every three bytes begun, and EVP_EncodeBlock adds a
    // terminating zero, hence the one extra. A 20-byte SHA-1 needs 4 * 7 + 1 = 29 bytes, and the
    // resize then cuts it to 28.
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]), p, static_cast<int>(n));
    out.resize(static_cast<size_t>(len));
    return out;
}

// Gives UTC with a trailing Z, the form a token's Created has. The text itself enters the digest,
// so a token must send exactly the string that was hashed.
std::string iso(time_t t) {
    char buf[32];
    struct tm tm;
    gmtime_r(&t, &tm);
    strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

struct Token {
    std::string digest, nonce, created;
};
// Builds a token as WS-Security's PasswordDigest defines it: Base64 of SHA-1 over nonce, Created
// and password. The raw nonce is hashed while its Base64 form is sent, so the server must decode
// it before it computes its own digest.
Token token(const std::string &password, time_t created, const std::string &nonce_raw) {
    Token t;
    t.created = iso(created);
    t.nonce = b64(reinterpret_cast<const unsigned char *>(nonce_raw.data()), nonce_raw.size());
    std::string all = nonce_raw + t.created + password;
    unsigned char h[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(all.data()), all.size(), h);
    t.digest = b64(h, sizeof h);
    return t;
}

const char *kDigestType = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
const char *kTextType = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText";

using OnvifdLogin = WithFake;

TEST_F(OnvifdLogin, UsernameTokens) {
    accounts("[{\"index\":0,\"username\":\"admin\",\"password\":\"s3cret\"}]");
    ASSERT_TRUE(onvifd_auth_required());
    // The Created time is the test clock's, not the machine's: the server compares it with the
    // same stepped clock.
    Token good = token("s3cret", clock_, "nonce-0001");
    EXPECT_EQ(onvifd_wsse_verify("admin", kDigestType, good.digest.c_str(), good.nonce.c_str(), good.created.c_str()), 0);
    // The same token again: a replay.
    EXPECT_EQ(onvifd_wsse_verify("admin", kDigestType, good.digest.c_str(), good.nonce.c_str(), good.created.c_str()), -1);
    // Each row is wrong in one respect only. The times lie one second beyond the 300 seconds
    // allowed on either side of the clock.
    struct {
        const char *what, *user, *type, *password;
        time_t created;
    } refused[] = {
        {"wrong password", "admin", kDigestType, "guess", clock_},
        {"unknown user", "root", kDigestType, "s3cret", clock_},
        {"stale", "admin", kDigestType, "s3cret", clock_ - 301},
        {"from the future", "admin", kDigestType, "s3cret", clock_ + 301},
    };
    int i = 0;
    for (auto r : refused) {
        // Each row gets a nonce of its own, so none of them can be refused merely as a replay of
        // another.
        Token t = token(r.password, r.created, "nonce-r" + std::to_string(i++));
        EXPECT_EQ(onvifd_wsse_verify(r.user, r.type, t.digest.c_str(), t.nonce.c_str(), t.created.c_str()), -1) << r.what;
    }
    // PasswordText, even with the right password, is not taken.
    Token t = token("s3cret", clock_, "nonce-text");
    // The plain password stands where the digest would, and it matches the account's; the type
    // alone must lead to the refusal.
    EXPECT_EQ(onvifd_wsse_verify("admin", kTextType, "s3cret", t.nonce.c_str(), t.created.c_str()), -1);
    // The nonce is free again after ten minutes (and a fresh Created).
    clock_ += 601;
    // The raw nonce is the one used first, but the new Created gives another digest.
    Token later = token("s3cret", clock_, "nonce-0001");
    EXPECT_EQ(onvifd_wsse_verify("admin", kDigestType, later.digest.c_str(), later.nonce.c_str(), later.created.c_str()), 0);
}

TEST_F(OnvifdLogin, FactorySettingsAskNothingButAnUnreadListDoes) {
    // vidcore not answering yet: nobody is let in unasked.
    EXPECT_TRUE(onvifd_auth_required());
    accounts("[]");
    // Three seconds is more than the two for which a list stays in use, so the next question reads
    // the new one.
    clock_ += 3;
    EXPECT_FALSE(onvifd_auth_required());
    // Within 2 s the list is not read again.
    accounts("[{\"index\":0,\"username\":\"admin\",\"password\":\"x\"}]");
    EXPECT_FALSE(onvifd_auth_required());
    clock_ += 3;
    EXPECT_TRUE(onvifd_auth_required());
    // A garbled list keeps the last one read; a document without the key
    // (settings older than the factory's empty list) has no accounts.
    for (const char *garbled : {"{\"username\":\"admin\"}", "\"admin\"", "0"}) {
        // None of the three values is an array: an object, a string and a number. The account read
        // before must go on asking for a login, since a broken reply must not open the device.
        accounts(garbled);
        clock_ += 3;
        EXPECT_TRUE(onvifd_auth_required()) << garbled;
    }
    // This reply is well formed and only lacks the accounts key, which counts as an empty list
    // rather than as a failed read.
    vc_.replies["get_sys_all_info"] = "{\"status\":\"00000\",\"data\":{\"sys_attr\":{}}}";
    clock_ += 3;
    EXPECT_FALSE(onvifd_auth_required());
}

std::string md5hex(const std::string &s) {
    unsigned char h[16];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), h, &n, EVP_md5(), nullptr);
    char out[33];
    // Each call writes two digits and a zero that the next call overwrites; the last zero lands at
    // index 32, the buffer's final byte.
    for (int i = 0; i < 16; i++) std::snprintf(out + 2 * i, 3, "%02x", h[i]);
    return out;
}

// Takes the text between the quotes after the first nonce=", seven characters in. It works on a
// bare challenge and on a whole HTTP answer alike, but the caller must pass a text that holds one.
std::string challenge_nonce(const std::string &challenge) {
    auto p = challenge.find("nonce=\"");
    return challenge.substr(p + 7, challenge.find('"', p + 7) - p - 7);
}

// Computes the client's side of HTTP digest with qop=auth: MD5 of user, realm and password, MD5 of
// method and address, then MD5 over both with the nonce, the count and the client nonce. The
// method is fixed to POST. The word "Digest" is left out, so a caller that builds a header must
// add it.
std::string digest_answer(const std::string &user, const std::string &password, const std::string &nonce,
                          const std::string &uri, const std::string &nc) {
    std::string ha1 = md5hex(user + ":" ONVIFD_AUTH_REALM ":" + password);
    std::string ha2 = md5hex("POST:" + uri);
    std::string resp = md5hex(ha1 + ":" + nonce + ":" + nc + ":abcd:auth:" + ha2);
    return "username=\"" + user + "\", realm=\"" ONVIFD_AUTH_REALM "\", nonce=\"" + nonce + "\", uri=\"" + uri +
           "\", algorithm=MD5, qop=auth, nc=" + nc + ", cnonce=\"abcd\", response=\"" + resp + "\"";
}

TEST_F(OnvifdLogin, HttpDigest) {
    accounts("[{\"index\":0,\"username\":\"admin\",\"password\":\"s3cret\"}]");
    ASSERT_TRUE(onvifd_auth_required());
    char ch[256];
    onvifd_digest_challenge(ch, sizeof ch);
    // The nonce has to come from a real challenge, as the server takes answers only to nonces it
    // gave out.
    std::string nonce = challenge_nonce(ch);
    const char *uri = "/onvif/device_service";
    EXPECT_EQ(onvifd_digest_verify("POST", uri, digest_answer("admin", "s3cret", nonce, uri, "00000001").c_str()), 0);
    // The count must rise; a second request with a higher one is taken.
    EXPECT_EQ(onvifd_digest_verify("POST", uri, digest_answer("admin", "s3cret", nonce, uri, "00000001").c_str()), -1);
    EXPECT_EQ(onvifd_digest_verify("POST", uri, digest_answer("admin", "s3cret", nonce, uri, "00000002").c_str()), 0);
    // The counts go on rising through the refused calls, so that a refusal comes from the wrong
    // password or user and not from a count already used.
    EXPECT_EQ(onvifd_digest_verify("POST", uri, digest_answer("admin", "guess", nonce, uri, "00000003").c_str()), -1);
    EXPECT_EQ(onvifd_digest_verify("POST", uri, digest_answer("root", "s3cret", nonce, uri, "00000004").c_str()), -1);
    // The answer is computed correctly, but for a nonce this test was never given.
    EXPECT_EQ(onvifd_digest_verify("POST", uri, digest_answer("admin", "s3cret", "0123456789abcdef0123456789abcdef", uri, "00000001").c_str()), -1);
    // The digest is right for the device service while the request is said to be for another
    // address; an answer captured for one address must not open a second.
    EXPECT_EQ(onvifd_digest_verify("POST", "/other", digest_answer("admin", "s3cret", nonce, uri, "00000005").c_str()), -1);
    // A challenge is open for five minutes.
    clock_ += 301;
    // Count 6 has not been used, so the nonce's age of 301 seconds is the one reason left to
    // refuse.
    EXPECT_EQ(onvifd_digest_verify("POST", uri, digest_answer("admin", "s3cret", nonce, uri, "00000006").c_str()), -1);
}

// A used token stays refused for as long as its Created is inside the
// window, however many other tokens pass meanwhile; when there is no room
// left to remember one more, the new token is refused, never an old one
// forgotten.
TEST_F(OnvifdLogin, ATokenStaysUsedForItsWholeWindowWhateverTheTraffic) {
    accounts("[{\"index\":0,\"username\":\"admin\",\"password\":\"s3cret\"}]");
    ASSERT_TRUE(onvifd_auth_required());
    auto verify = [](const Token &t) {
        return onvifd_wsse_verify("admin", kDigestType, t.digest.c_str(), t.nonce.c_str(), t.created.c_str());
    };
    const time_t start = clock_;
    // This token's window ends at start + 300. The next one is dated 300 seconds ahead, the
    // furthest still taken, and so must be remembered twice as long.
    Token first = token("s3cret", start, "first");
    Token future = token("s3cret", start + 300, "from-the-edge"); // valid until start + 600
    ASSERT_EQ(verify(first), 0);
    ASSERT_EQ(verify(future), 0);
    std::vector<Token> used;
    // A client sending ten requests a second for ten minutes.
    for (int i = 0; i < 6000; i++) {
        // The integer divisions move the clock one second for every 20 tokens. The last step, at i
        // = 5990, gives start + 299, still within the 300 seconds of the first token.
        if (i % 10 == 0) clock_ = start + i / 10 / 2; // inside first's window
        used.push_back(token("s3cret", clock_, "other-" + std::to_string(i)));
        ASSERT_EQ(verify(used.back()), 0) << i;
    }
    EXPECT_EQ(verify(first), -1);
    // The oldest of the 6000 was created at start, so it too is still inside its window and must
    // be known.
    EXPECT_EQ(verify(used.front()), -1);
    // Until the table is full: then new tokens are refused, the kept ones
    // still are.
    int accepted = 0, refused_at = -1;
    // Stops at the first refusal. The upper limit ends the loop if no refusal ever comes, and the
    // check after it then fails.
    for (int i = 0; i < 100000 && refused_at < 0; i++) {
        Token t = token("s3cret", clock_, "fill-" + std::to_string(i));
        if (verify(t) == 0)
            used.push_back(t), accepted++;
        else
            refused_at = i;
    }
    ASSERT_GE(refused_at, 0) << "the table is bounded";
    // Counts the tokens taken in both loops; the two verified before them occupy room as well but
    // are not in the sum.
    EXPECT_GE(accepted + 6000, 12000) << "room for a busy client's ten minutes";
    int forgotten = 0;
    // Adds one for each old token that is accepted again. The clock has not moved since the last
    // one, so every token is still in its window and must be refused.
    for (const Token &t : used) forgotten += verify(t) == 0;
    EXPECT_EQ(forgotten, 0);
    EXPECT_EQ(verify(first), -1);
    // The token created at the window's far edge is refused until its
    // window ends; the table has room again once the others' have ended.
    clock_ = start + 599;
    // The token is 299 seconds old by now. It was stored among the very first, so a table that
    // dropped entries by their age in the table, not by their Created, would accept it here.
    EXPECT_EQ(verify(future), -1);
    // Room comes from the tokens created before start + 299: their age is now more than 300
    // seconds, so they no longer need remembering.
    Token fresh = token("s3cret", clock_, "fresh");
    EXPECT_EQ(verify(fresh), 0);
}

// One account's client filling the table holds only its share of it: the
// other accounts' new tokens are still taken, and every kept token of the
// first stays refused.
TEST_F(OnvifdLogin, OneAccountCannotShutTheOthersOut) {
    // With two accounts listed, each may hold half of the table; the test above has a single
    // account and sees no such split.
    accounts("[{\"index\":0,\"username\":\"admin\",\"password\":\"s3cret\"},"
             "{\"index\":1,\"username\":\"viewer\",\"password\":\"v1ew\"}]");
    ASSERT_TRUE(onvifd_auth_required());
    auto verify = [](const char *user, const Token &t) {
        return onvifd_wsse_verify(user, kDigestType, t.digest.c_str(), t.nonce.c_str(), t.created.c_str());
    };
    std::vector<Token> used;
    int refused_at = -1;
    for (int i = 0; i < 20000 && refused_at < 0; i++) {
        // One second passes per 100 tokens. Even all 20000 tries would take just 200 seconds, so
        // no token's window ends during the loop and frees a place.
        if (i % 100 == 0) clock_++; // all inside their windows
        Token t = token("s3cret", clock_, "flood-" + std::to_string(i));
        if (verify("admin", t) == 0)
            used.push_back(t);
        else
            refused_at = i;
    }
    ASSERT_GE(refused_at, 0);
    // The two bounds together put an account's share between 8000 and 8192 tokens, whatever the
    // exact number is.
    EXPECT_GE(used.size(), 8000u) << "half the table each";
    EXPECT_LE(used.size(), 8192u);
    // Run while the first account's share is full: these 50 must find places that the flood could
    // not take.
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(verify("viewer", token("v1ew", clock_, "viewer-" + std::to_string(i))), 0) << i;
    EXPECT_EQ(verify("admin", token("s3cret", clock_, "one-more")), -1) << "its share is held";
    int forgotten = 0;
    // The flood must not have pushed out its own older tokens either; each one sent again has to
    // be refused.
    for (const Token &t : used) forgotten += verify("admin", t) == 0;
    EXPECT_EQ(forgotten, 0);
    // Once the first tokens' windows end the account has room again.
    clock_ += 301;
    // All tokens of the flood are now more than 300 seconds old, so their places may be given out
    // again.
    EXPECT_EQ(verify("admin", token("s3cret", clock_, "later")), 0);
}

// Requests without a login are each given a challenge: however many come,
// a client already logged in by digest keeps its nonce.
TEST_F(OnvifdLogin, ChallengesOfRequestsWithoutALoginLeaveLoginsInUse) {
    accounts("[{\"index\":0,\"username\":\"admin\",\"password\":\"s3cret\"}]");
    ASSERT_TRUE(onvifd_auth_required());
    const char *uri = "/onvif/device_service";
    char ch[256];
    onvifd_digest_challenge(ch, sizeof ch);
    // Copied out of the buffer, which the loop below overwrites with each new challenge.
    std::string nonce = challenge_nonce(ch);
    // The first valid answer is what makes this nonce a login in use; a nonce only handed out has
    // no such protection.
    ASSERT_EQ(onvifd_digest_verify("POST", uri, digest_answer("admin", "s3cret", nonce, uri, "00000001").c_str()), 0);
    for (int i = 0; i < 5000; i++) {
        // The 5000 challenges take 50 seconds on the test clock, well inside the nonce's five
        // minutes. Losing it would therefore mean it was pushed out and had not run out.
        if (i % 100 == 0) clock_++;
        onvifd_digest_challenge(ch, sizeof ch);
    }
    EXPECT_EQ(onvifd_digest_verify("POST", uri, digest_answer("admin", "s3cret", nonce, uri, "00000002").c_str()), 0);
    // A fresh challenge is answered as before, and the logged-in nonce
    // still ends with its five minutes.
    onvifd_digest_challenge(ch, sizeof ch);
    std::string second = challenge_nonce(ch);
    // The count starts at 1 again, since each nonce has a count of its own.
    EXPECT_EQ(onvifd_digest_verify("POST", uri, digest_answer("admin", "s3cret", second, uri, "00000001").c_str()), 0);
    clock_ += 301;
    // The login at count 2 did not prolong the nonce: its five minutes run from when it was given
    // out.
    EXPECT_EQ(onvifd_digest_verify("POST", uri, digest_answer("admin", "s3cret", nonce, uri, "00000003").c_str()), -1);
}

// The SOAP server on a loopback port, served until the test ends.
class OnvifdServer : public WithFake {
  protected:
    // The hook and the clock must be in place before the first request is served, so the base
    // class goes first. The run flag is set before the thread starts, because the loop ends as
    // soon as it finds the flag clear.
    void SetUp() override {
        WithFake::SetUp();
        port_ = e2e::free_port();
        onvifd_onvif_port = port_;
        onvifd_run = 1;
        // Bound here and not in the thread: from this point the kernel queues connections, so a
        // test may connect before the loop has begun to accept.
        master_ = onvifd_http_bind("127.0.0.1", port_);
        ASSERT_NE(master_, nullptr);
        loop_ = std::thread([this] { onvifd_http_loop(master_); });
    }
    // The loop uses the master context, so it must have ended before gSOAP's three steps free it:
    // class instances, then other managed data, then the context. The base class comes last, as
    // requests still in work call its hook.
    void TearDown() override {
        onvifd_run = 0;
        loop_.join();
        soap_destroy(master_);
        soap_end(master_);
        soap_free(master_);
        WithFake::TearDown();
    }
    // One raw HTTP exchange; the whole answer (head and body).
    std::string http(const std::string &request) {
        int fd = e2e::tcp_connect_loopback(port_);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
        std::string out;
        char buf[4096];
        ssize_t n;
        // Up to the end of the envelope: after a refused body the server
        // may keep reading the connection until its time limit.
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            out.append(buf, static_cast<size_t>(n));
            // Looks at the last 12 bytes alone: the nine of the end tag and up to three that may
            // follow. An answer without an envelope, such as a page, is read until the server
            // closes.
            if (out.find("Envelope>", out.size() > 12 ? out.size() - 12 : 0) != std::string::npos) break;
        }
        close(fd);
        return out;
    }
    std::string post(const std::string &body_xml, const std::string &header_xml = "", const std::string &extra = "") {
        // Only the prefixes s, tds and tev are declared here; a body that uses another one has to
        // declare it itself, as the PTZ and media tests do.
        std::string env =
            "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
            " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\">"
            "<s:Header>" + header_xml + "</s:Header><s:Body>" + body_xml + "</s:Body></s:Envelope>";
        // The extra text goes into the HTTP head as it is, so each line in it must end with its
        // own CRLF. The length is counted from the finished envelope and stays right for any body.
        return http("POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\n" +
                    extra + "Content-Length: " + std::to_string(env.size()) + "\r\n\r\n" + env);
    }
    // The password element carries the token's digest, also when another type is named.
    std::string security(const std::string &user, const Token &t, const char *type = kDigestType) {
        return "<wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\""
               " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
               "<wsse:UsernameToken><wsse:Username>" + user + "</wsse:Username><wsse:Password Type=\"" + type + "\">" +
               t.digest + "</wsse:Password><wsse:Nonce>" + t.nonce + "</wsse:Nonce><wsu:Created>" + t.created +
               "</wsu:Created></wsse:UsernameToken></wsse:Security>";
    }
    int port_ = 0;
    struct soap *master_ = nullptr;
    std::thread loop_;
};

TEST_F(OnvifdServer, FactorySettingsAnswerWithoutLogin) {
    accounts("[]");
    // Pages first, on every worker: the answers after them are SOAP's.
    for (int i = 0; i < 9; i++) http("GET /other HTTP/1.1\r\nHost: x\r\n\r\n");
    // The manufacturer comes from the hook's sys_attr. The serial number is not in that reply, and
    // the answer must then say Unknown instead of leaving the element out or failing.
    std::string r = post("<tds:GetDeviceInformation/>");
    EXPECT_NE(r.find("200 OK"), std::string::npos) << r;
    EXPECT_NE(r.find("Content-Type: application/soap+xml"), std::string::npos) << r;
    EXPECT_NE(r.find("<tds:Manufacturer>M</tds:Manufacturer>"), std::string::npos) << r;
    EXPECT_NE(r.find("<tds:SerialNumber>Unknown</tds:SerialNumber>"), std::string::npos) << r;
    r = post("<tds:GetSystemDateAndTime/>");
    EXPECT_NE(r.find("UTCDateTime"), std::string::npos) << r;
    // The default family, and a service without bindings.
    r = post("<tds:GetDiscoveryMode/>");
    EXPECT_NE(r.find("200 OK"), std::string::npos) << r;
    EXPECT_NE(r.find("GetDiscoveryModeResponse"), std::string::npos) << r;
    r = post("<tds:GetScopes/>");
    EXPECT_NE(r.find("onvif://www.onvif.org/location/city/ShangHai"), std::string::npos) << r;
    // A one-way message: accepted, no body.
    r = post("<d:Hello xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><d:MetadataVersion>1</d:MetadataVersion></d:Hello>");
    EXPECT_NE(r.find(" 202 "), std::string::npos) << r;
    EXPECT_EQ(r.find("Envelope"), std::string::npos) << r;
    r = post("<tev:GetEventProperties/>");
    EXPECT_NE(r.find("200 OK"), std::string::npos) << r;
    EXPECT_NE(r.find("<p:GetEventPropertiesResponse xmlns:p=\"http://www.onvif.org/ver10/events/wsdl\"/>"), std::string::npos) << r;
}

TEST_F(OnvifdServer, AccountsAskForALogin) {
    accounts("[{\"index\":0,\"username\":\"admin\",\"password\":\"s3cret\"}]");
    // Pre-authentication operations stay open.
    EXPECT_NE(post("<tds:GetSystemDateAndTime/>").find("200 OK"), std::string::npos);
    // Without a login the answer has to serve two kinds of client: the 401 with its challenge is
    // for HTTP digest, the SOAP fault for those that read the envelope.
    std::string r = post("<tds:GetDeviceInformation/>");
    EXPECT_NE(r.find("401"), std::string::npos) << r;
    EXPECT_NE(r.find("WWW-Authenticate: Digest realm=\"onvifd\", qop=\"auth\", nonce=\""), std::string::npos) << r;
    EXPECT_NE(r.find("ter:NotAuthorized"), std::string::npos) << r;
    EXPECT_NE(r.find("Sender not Authorized"), std::string::npos) << r;
    // The refusal must come before the operation's answer is built, so no device data may appear
    // beside the fault.
    EXPECT_EQ(r.find("<tds:Manufacturer>"), std::string::npos);

    Token t = token("s3cret", clock_, "server-nonce-1");
    r = post("<tds:GetDeviceInformation/>", security("admin", t));
    EXPECT_NE(r.find("<tds:Manufacturer>M</tds:Manufacturer>"), std::string::npos) << r;
    EXPECT_EQ(r.find("UsernameToken"), std::string::npos) << "the login is not echoed";
    // The same token a second time is a replay. A refused token is answered with 400 and the
    // fault, whereas a missing login gets 401.
    r = post("<tds:GetDeviceInformation/>", security("admin", t));
    EXPECT_NE(r.find("400"), std::string::npos) << r;
    EXPECT_NE(r.find("Sender not Authorized"), std::string::npos) << r;

    // HTTP digest: a challenge, then its answer.
    std::string nonce = challenge_nonce(post("<tds:GetDeviceInformation/>"));
    r = post("<tds:GetDeviceInformation/>", "",
             "Authorization: Digest " + digest_answer("admin", "s3cret", nonce, "/onvif/device_service", "00000001") + "\r\n");
    EXPECT_NE(r.find("<tds:Manufacturer>M</tds:Manufacturer>"), std::string::npos) << r;
    // The count has gone up to 2, so the wrong password is what the server refuses.
    r = post("<tds:GetDeviceInformation/>", "",
             "Authorization: Digest " + digest_answer("admin", "guess", nonce, "/onvif/device_service", "00000002") + "\r\n");
    EXPECT_NE(r.find("401"), std::string::npos) << r;
}

// A LAN client handed on by the web service, or a request the device
// relays for someone (its mark of any value, an empty one too), is not the
// device's own.
TEST_F(OnvifdServer, CloseOnlyFromALocalCaller) {
    accounts("[]");
    for (const char *line : {"X-Forwarded-For: 192.168.1.7", "X-Vidcore-Relayed: media-player", "X-Vidcore-Relayed:",
                             "x-vidcore-RELAYED: \t "}) {
        // The connection itself comes from loopback in every case; the extra header line alone
        // tells the server that the request was passed on. Upper and lower case in its name make
        // no difference, and a value of blanks counts too.
        const std::string r = http(std::string("GET /close?x.ts HTTP/1.1\r\nHost: x\r\n") + line + "\r\n\r\n");
        EXPECT_NE(r.find("<html>ONVIF service is running</html>"), std::string::npos) << line << "\n" << r;
        EXPECT_EQ(onvifd_run, 1) << line;
        // Set again so that a line which did stop the server fails by itself and the remaining
        // lines are still tried.
        onvifd_run = 1;
    }
    std::string r = http("GET /other HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(r.find("<html>ONVIF service is running</html>"), std::string::npos) << r;
    // The same address without such a header, straight from loopback, is the device's own call: it
    // gets the closing page and clears the run flag.
    r = http("GET /close HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(r.find("<html>close close close</html>"), std::string::npos) << r;
    EXPECT_EQ(onvifd_run, 0);
}

TEST_F(OnvifdServer, BadInputIsRefusedAndTheServerGoesOn) {
    accounts("[]");
    // The three bodies fail at different stages: a value outside its enumeration, text that is not
    // XML, and a name of 307200 characters that is too much to take.
    struct {
        const char *what;
        std::string body;
    } cases[] = {
        {"wrong type", "<tds:GetCapabilities><tds:Category>Nothing</tds:Category></tds:GetCapabilities>"},
        {"not XML", "\x01\x02<<<&&&"},
        {"oversize", "<tds:SetHostname><tds:Name>" + std::string(300 * 1024, 'n') + "</tds:Name></tds:SetHostname>"},
    };
    for (const auto &c : cases) {
        std::string r = post(c.body);
        // Only success is ruled out, since the three may be refused in different ways.
        EXPECT_EQ(r.find("200 OK"), std::string::npos) << c.what << r;
    }
    // Heads whose length the server must not take as a buffer's size.
    const char *heads[] = {
        "POST /onvif/device_service HTTP/1.1\r\nHost: x\r\nContent-Length: -270\r\n\r\n<a/>",
        "POST /onvif/device_service HTTP/1.1\r\nHost: x\r\nContent,Length: -270\r\n\r\n<a/>",
        "P 307\r\nHost: x\r\nContent,Length: -270\r\n\r\n<a/>",
    };
    // Each of these carries a negative length, once under the proper header name and twice under a
    // misspelt one. The last also has a request line without a path.
    for (const char *h : heads) {
        std::string r = http(h);
        EXPECT_EQ(r.find("200 OK"), std::string::npos) << h << r;
    }
    // Clients that leave before their answers are written: the writes fail,
    // the server (here this process) lives on.
    for (int i = 0; i < 5; i++) {
        int fd = e2e::tcp_connect_loopback(port_);
        ASSERT_GE(fd, 0);
        const std::string req = "GET /other HTTP/1.1\r\nHost: x\r\n\r\n";
        ASSERT_EQ(write(fd, req.data(), req.size()), ssize_t(req.size()));
        // With linger on and a time of zero, close resets the connection at once. A normal close
        // would let the server's write succeed, and the failing write is the case wanted here.
        linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
    }
    // Their connections may hold this address's workers a moment longer.
    EXPECT_TRUE(e2e::poll_until([&] { return post("<tds:GetServices/>").find("/onvif/PTZ") != std::string::npos; },
                                20000, 50));
    // A silent connection does not hold up the next client.
    int silent = e2e::tcp_connect_loopback(port_);
    // The first connection is still open and has sent nothing; were it to occupy the server, this
    // request would get no answer.
    EXPECT_NE(post("<tds:GetServices/>").find("/onvif/PTZ"), std::string::npos);
    close(silent);
}

TEST_F(OnvifdServer, ABodyEndingInsideAnElementIsAnsweredAtOnce) {
    accounts("[]");
    // The client keeps its side open and waits: the server must answer from
    // the bytes announced, not wait for more (workers are few).
    const std::string head =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
        " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Body>";
    // Every envelope stops short in a different place of the parse: in text, between elements,
    // within a tag's name, and twice with the document still open at its end.
    struct {
        const char *what;
        std::string envelope;
    } cases[] = {
        {"inside a string member", head + "<tds:SetHostname><tds:Name>abc"},
        {"inside an operation", head + "<tds:GetDeviceInformation>"},
        {"inside a tag", head + "<tds:GetServ"},
        // The parser matches end tags by depth: these leave the envelope open.
        {"mismatched tags", head + "<tds:SetHostname><tds:Name>abc</tds:Nom></s:Body></s:Envelope>"},
        {"envelope left open", head + "<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices></s:Body>"},
    };
    for (const auto &c : cases) {
        // The announced length is that of the shortened envelope. The server has thus received all
        // there is, and anything more it reads for would never come.
        std::string r = http("POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\n"
                             "Content-Length: " + std::to_string(c.envelope.size()) + "\r\n\r\n" + c.envelope);
        EXPECT_NE(r.find("Fault"), std::string::npos) << c.what << r;
        EXPECT_EQ(r.find("200 OK"), std::string::npos) << c.what << r;
    }
    // One more normal request shows that none of the five left a worker waiting.
    EXPECT_NE(post("<tds:GetServices/>").find("/onvif/PTZ"), std::string::npos);
}

// Default modes, as the device's service runs: an end tag closes the
// element open at its depth, whatever name it gives (a body left open is
// the case above).
TEST_F(OnvifdServer, EndTagsCloseByDepthWhateverTheirName) {
    accounts("[]");
    const std::string open = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
                             " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Body>";
    // The second string is a piece of the expected answer. It shows that the operation really ran,
    // which the status alone would not.
    struct {
        const char *what;
        std::string envelope, answer;
    } cases[] = {
        {"a member's", open + "<tds:SetHostname><tds:Name>cam7</tds:Nom></tds:SetHostname></s:Body></s:Envelope>",
         "SetHostnameResponse"},
        {"the operation's", open + "<tds:GetServices></tds:GetServicesX></s:Body></s:Envelope>", "/onvif/PTZ"},
        {"another prefix", open + "<tds:GetHostname></x:GetHostname></s:Body></s:Envelope>", "GetHostnameResponse"},
        {"the envelope's", open + "<tds:GetHostname/></s:Bod></s:Envelop>", "GetHostnameResponse"},
    };
    for (const auto &c : cases) {
        std::string r = http("POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\n"
                             "Content-Length: " + std::to_string(c.envelope.size()) + "\r\n\r\n" + c.envelope);
        EXPECT_NE(r.find("200 OK"), std::string::npos) << c.what << r;
        EXPECT_NE(r.find(c.answer), std::string::npos) << c.what << r;
    }
    // The first case sent a name whose end tag is wrong. Its text must have reached vidcore as
    // cam7, complete and without anything of the tags after it.
    auto s = sent();
    EXPECT_NE(std::find(s.begin(), s.end(),
                        "{\"target\":{\"path\":\"system\",\"group\":\"setinfo\"},\"group\":\"sys_attr\",\"opt\":"
                        "\"set_sys_attr_info\",\"data\":{\"device_name\":\"cam7\"}}"),
              s.end());
}

// Requests are gathered whole before a worker takes them: connections that
// trickle their heads, more of them than there are workers and from two
// addresses, leave the next client served while they are still open.
TEST_F(OnvifdServer, TricklingConnectionsHoldNoWorker) {
    accounts("[]");
    std::vector<int> trickling;
    for (const char *from : {"127.0.0.5", "127.0.0.6"})
        for (int i = 0; i < 8; i++) {
            // The second argument picks the loopback address to connect from. Eight connections
            // from each of two addresses make 16, so a limit per address alone would not be enough
            // to pass.
            int fd = e2e::tcp_connect_loopback(port_, from);
            ASSERT_GE(fd, 0);
            // The empty line that ends a head is missing, so each request stays incomplete for as
            // long as its connection is open.
            const std::string part = "POST /onvif/device_service HTTP/1.1\r\nHost: x\r\n";
            ASSERT_EQ(write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
            trickling.push_back(fd);
        }
    EXPECT_NE(post("<tds:GetServices/>").find("/onvif/PTZ"), std::string::npos);
    // Still waiting for their heads' ends: neither answered nor closed.
    for (int fd : trickling) {
        char c;
        // With nothing sent and the connection open, a non-blocking receive gives -1 and EAGAIN. A
        // zero would mean that the server had closed, a positive count that it had answered.
        EXPECT_EQ(recv(fd, &c, 1, MSG_DONTWAIT), -1);
        EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
        close(fd);
    }
}

// What is refused before the envelope costs its parse: a body past the
// shape limits (attributes of one element, of the elements open at once,
// nesting), and, with accounts, a wrong digest login whatever the body.
TEST_F(OnvifdServer, HeavyBodiesAndWrongDigestsAreRefusedBeforeTheParse) {
    accounts("[]");
    std::string attrs, xmlns, deep;
    for (int i = 0; i < 20000; i++) attrs += " a" + std::to_string(i) + "=\"1\"";
    for (int i = 0; i < 5000; i++) xmlns += " xmlns:n" + std::to_string(i) + "=\"urn:x" + std::to_string(i) + "\"";
    // These elements are never closed. The refusal must name the complexity all the same, so it
    // has to come from a check made before the parser could miss the end tags.
    for (int i = 0; i < 200; i++) deep += "<tds:X>";
    // No element here exceeds 40 attributes, but with all ten open there are 400 at once. A limit
    // that looked at single elements would let this through.
    std::string nested; // 40 attributes on each of 10 open elements
    for (int i = 0; i < 10; i++) {
        nested += "<tds:X";
        for (int j = 0; j < 40; j++) nested += " b" + std::to_string(j) + "=\"1\"";
        nested += ">";
    }
    struct {
        const char *what;
        std::string body;
    } cases[] = {
        {"attributes of one element", "<tds:GetServices" + attrs + "/>"},
        {"namespace declarations", "<tds:GetServices" + xmlns + "/>"},
        {"attributes of the open elements", "<tds:GetServices>" + nested + "</tds:GetServices>"},
        {"nesting", "<tds:GetServices>" + deep + "</tds:GetServices>"},
    };
    for (const auto &c : cases) {
        std::string r = post(c.body);
        // The text of the fault is checked, since a parser that gave up on the body later would
        // also send some fault.
        EXPECT_NE(r.find("Request too complex"), std::string::npos) << c.what << r.substr(0, 400);
        EXPECT_EQ(r.find("200 OK"), std::string::npos) << c.what;
    }
    EXPECT_NE(post("<tds:GetServices/>").find("/onvif/PTZ"), std::string::npos);

    accounts("[{\"index\":0,\"username\":\"admin\",\"password\":\"s3cret\"}]");
    clock_ += 3; // the list is read again
    std::string challenged = post("<tds:GetDeviceInformation/>");
    ASSERT_NE(challenged.find("nonce=\""), std::string::npos) << challenged;
    std::string nonce = challenge_nonce(challenged);
    // One header is used for all four bodies. Its password is wrong, so the count of 1 is never
    // taken by a good login.
    const std::string wrong =
        "Authorization: Digest " + digest_answer("admin", "guess", nonce, "/onvif/device_service", "00000001") + "\r\n";
    for (const auto &c : cases) {
        std::string r = post(c.body, "", wrong);
        EXPECT_NE(r.find("401"), std::string::npos) << c.what << r.substr(0, 400);
        // The same bodies drew the complexity fault before. Getting the 401 instead shows that the
        // login is checked first and the body's shape after it.
        EXPECT_EQ(r.find("too complex"), std::string::npos) << c.what;
    }
}

// Shortens each recorded request to its opt, then the opid and the data when present, for example
// "control 5 {"value":2080}". The rows of the PTZ test are written in this form. Account reads are
// left out because they depend on when the list was last read.
std::vector<std::string> opids(const std::vector<std::string> &sent) {
    std::vector<std::string> out;
    for (const auto &j : sent) {
        cJSON *r = cJSON_Parse(j.c_str());
        std::string line = vc_str(r, "opt", NULL) ? vc_str(r, "opt", NULL) : "?";
        if (line == "get_sys_all_info") { // the login check's read of the accounts
            cJSON_Delete(r);
            continue;
        }
        if (cJSON_GetObjectItem(r, "opid")) line += " " + std::to_string(vc_int(r, "opid", NULL));
        cJSON *data = cJSON_GetObjectItem(r, "data");
        if (data) {
            char *d = cJSON_PrintUnformatted(data);
            line += std::string(" ") + d;
            // cJSON allocates the printed text separately from the tree, so it is freed here, and
            // the tree by cJSON_Delete.
            free(d);
        }
        cJSON_Delete(r);
        out.push_back(line);
    }
    return out;
}

TEST_F(OnvifdServer, PtzOperationsAsVidcoreCodes) {
    accounts("[]");
    // This pose is what the expected values below are computed from: pan 1000 of 0 to 3600, tilt 0
    // of 0 to 900, zoom 300.
    vc_.replies["get_current_info"] =
        "{\"status\":\"00000\",\"data\":{\"pan\":1000,\"tilt\":0,\"zoom\":300,\"current_info\":"
        "{\"pan_max\":3600,\"pan_min\":0,\"tilt_max\":900,\"tilt_min\":0,\"zoom_max\":1000,\"zoom_min\":0}}}";
    const std::string tptz = "xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" xmlns:tt=\"http://www.onvif.org/ver10/schema\"";
    // A relative pan of 0.3 adds 0.3 * 3600 = 1080 to 1000 and sends 2080. An absolute position
    // maps -1 to 1 onto the whole range: tilt 0 becomes the middle, 450, while pan 1.5 stops at
    // the limit of 3600. Zoom isn't given there, so the current 300 is sent along.
    struct {
        std::string body;
        // The expected requests in order. Speeds go out before the move that uses them, and a pose
        // is read before a target is computed from it. An empty list means that vidcore must hear
        // nothing, as for a preset without a token, though the client still gets its 200.
        std::vector<std::string> sent;
    } cases[] = {
        {"<tptz:ContinuousMove " + tptz + "><tptz:ProfileToken>p</tptz:ProfileToken><tptz:Velocity><tt:PanTilt x=\"0.5\" y=\"0\"/></tptz:Velocity></tptz:ContinuousMove>",
         {"set_pan_speed {\"pan\":5,\"save_flag\":0}", "control 4"}},
        {"<tptz:ContinuousMove " + tptz + "><tptz:ProfileToken>p</tptz:ProfileToken><tptz:Velocity><tt:PanTilt x=\"-1\" y=\"1\"/><tt:Zoom x=\"0.5\"/></tptz:Velocity></tptz:ContinuousMove>",
         {"set_pan_speed {\"pan\":10,\"save_flag\":0}", "set_tilt_speed {\"tilt\":10,\"save_flag\":0}", "control 31"}},
        {"<tptz:ContinuousMove " + tptz + "><tptz:ProfileToken>p</tptz:ProfileToken><tptz:Velocity><tt:PanTilt x=\"0\" y=\"0\"/><tt:Zoom x=\"0.3\"/></tptz:Velocity></tptz:ContinuousMove>",
         {"set_zoom_speed {\"zoom\":3,\"save_flag\":0}", "control 14"}},
        {"<tptz:RelativeMove " + tptz + "><tptz:ProfileToken>p</tptz:ProfileToken><tptz:Translation><tt:PanTilt x=\"0.3\" y=\"0\"/></tptz:Translation><tptz:Speed><tt:PanTilt x=\"0.5\" y=\"0.5\"/></tptz:Speed></tptz:RelativeMove>",
         {"set_pan_speed {\"pan\":5,\"save_flag\":0}", "get_current_info", "control 5 {\"value\":2080}"}},
        {"<tptz:RelativeMove " + tptz + "><tptz:ProfileToken>p</tptz:ProfileToken><tptz:Translation><tt:Zoom x=\"-0.5\"/></tptz:Translation><tptz:Speed><tt:Zoom x=\"1\"/></tptz:Speed></tptz:RelativeMove>",
         {"set_zoom_speed {\"zoom\":10,\"save_flag\":0}", "get_current_info", "control 17 {\"value\":100}"}},
        {"<tptz:AbsoluteMove " + tptz + "><tptz:ProfileToken>p</tptz:ProfileToken><tptz:Position><tt:PanTilt x=\"1.5\" y=\"0\"/></tptz:Position></tptz:AbsoluteMove>",
         {"get_current_info", "control 29 {\"flag\":4,\"zoom\":300,\"pan\":3600,\"tilt\":450}"}},
        {"<tptz:SetPreset " + tptz + "><tptz:ProfileToken>p</tptz:ProfileToken><tptz:PresetName>Door</tptz:PresetName><tptz:PresetToken>7</tptz:PresetToken></tptz:SetPreset>",
         {"control 26 {\"id\":7}"}},
        {"<tptz:SetPreset " + tptz + "><tptz:ProfileToken>p</tptz:ProfileToken><tptz:PresetName>Door</tptz:PresetName></tptz:SetPreset>", {}},
        {"<tptz:Stop " + tptz + "><tptz:ProfileToken>p</tptz:ProfileToken></tptz:Stop>", {"control 18", "control 6", "control 12"}},
    };
    for (const auto &c : cases) {
        // All requests stay in one list for the whole test, so the count before each post marks
        // where that case's own begin.
        size_t before = opids(sent()).size();
        std::string r = post(c.body);
        EXPECT_NE(r.find("200 OK"), std::string::npos) << c.body << r;
        auto all = opids(sent());
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.sent) << c.body;
    }
    // A move without a target is refused with a fault; there is no default position to go to.
    std::string r = post("<tptz:AbsoluteMove " + tptz + "><tptz:ProfileToken>p</tptz:ProfileToken></tptz:AbsoluteMove>");
    EXPECT_NE(r.find("Position is required"), std::string::npos) << r;
    r = post("<tptz:GetNode " + tptz + "><tptz:NodeToken>PTZ_nd_token3</tptz:NodeToken></tptz:GetNode>");
    EXPECT_NE(r.find("PTZ_Name3"), std::string::npos) << r;
    r = post("<tptz:GetNode " + tptz + "><tptz:NodeToken>PTZNode_Channel1</tptz:NodeToken></tptz:GetNode>");
    EXPECT_NE(r.find("<tt:MaximumNumberOfPresets>254</tt:MaximumNumberOfPresets>"), std::string::npos) << r;
    r = post("<tptz:GetNode " + tptz + "><tptz:NodeToken>other</tptz:NodeToken></tptz:GetNode>");
    EXPECT_NE(r.find("ter:NoEntity"), std::string::npos) << r;
    r = post("<tptz:GetStatus " + tptz + "><tptz:ProfileToken>p</tptz:ProfileToken></tptz:GetStatus>");
    // The pose on the scale of -1 to 1: 1000 / 3600 * 2 - 1 = -0.4444.
    EXPECT_NE(r.find("x=\"-0.444444"), std::string::npos) << r;
}

// One request through a context's own receive and send hooks, as the
// server's contexts are set up; what it sent back.
struct Exchange {
    std::string in, out;
    size_t at = 0;
};
// gSOAP's callbacks are plain functions, so they find the request and the collected answer through
// this pointer. It is valid only while serve_on_hooks runs.
Exchange *exchange = nullptr;
size_t exchange_recv(struct soap *, char *buf, size_t n) {
    // Hands out at most what is left, so the position never passes the end. Once all is read this
    // gives 0, which gSOAP takes as the end of the input.
    n = std::min(n, exchange->in.size() - exchange->at);
    std::memcpy(buf, exchange->in.data() + exchange->at, n);
    exchange->at += n;
    return n;
}
int exchange_send(struct soap *, const char *s, size_t n) {
    exchange->out.append(s, n);
    return SOAP_OK;
}
// Runs one request in memory and returns every byte written, HTTP head included. Because the
// context is set up the same way for each call, two ways of serving can be compared byte by byte.
std::string serve_on_hooks(const std::string &request, const std::function<void(struct soap *)> &serve) {
    Exchange e;
    e.in = request;
    exchange = &e;
    struct soap *soap = soap_new2(SOAP_C_UTFSTRING, SOAP_C_UTFSTRING | SOAP_IO_CHUNK);
    onvifd_soap_setup(soap);
    // The hooks are set after the common setup, so that these are the ones left in place when the
    // request is served.
    soap->frecv = exchange_recv;
    soap->fsend = exchange_send;
    soap->socket = SOAP_INVALID_SOCKET;
    serve(soap);
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    // The exchange lives on this function's stack, so the pointer must not outlast it.
    exchange = nullptr;
    return e.out;
}

// GetProfiles' fixed answer, written once, is byte for byte the one the
// skeleton writes, in both SOAP versions, and again on the next request.
using OnvifdAnswers = WithFake;

TEST_F(OnvifdAnswers, TheProfilesAnswerIsTheSkeletonsOwn) {
    accounts("[]");
    // The envelope's namespace selects SOAP 1.2 or 1.1, and the answer follows it. A fixed text
    // kept for one version would be wrong for the other.
    for (const char *env_ns : {"http://www.w3.org/2003/05/soap-envelope", "http://schemas.xmlsoap.org/soap/envelope/"}) {
        const std::string env = std::string("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"") + env_ns +
                                "\" xmlns:m=\"http://www.onvif.org/ver10/media/wsdl\"><s:Body><m:GetProfiles/></s:Body></s:Envelope>";
        const std::string request = "POST /onvif/media_service HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\n"
                                    "Content-Length: " + std::to_string(env.size()) + "\r\n\r\n" + env;
        const std::string skeleton = serve_on_hooks(request, [](struct soap *soap) {
            // These are the steps that come before a generated skeleton: read the head and the
            // envelope up to the body, then look at the body's first element. Calling it directly
            // gives the text to compare with.
            if (soap_begin_serve(soap) == SOAP_OK && soap_peek_element(soap) == SOAP_OK)
                soap_serve___trt__GetProfiles(soap);
        });
        // Checks that the reference holds real profiles; two equal faults or two empty answers
        // would otherwise pass the comparison.
        ASSERT_NE(skeleton.find("MainProfileToken"), std::string::npos) << skeleton;
        // Served twice for each version, because the second round must repeat the stored text
        // exactly and not depend on the first request's context.
        for (int again = 0; again < 2; again++)
            EXPECT_EQ(serve_on_hooks(request, [](struct soap *soap) { onvifd_serve(soap); }), skeleton) << env_ns << again;
    }
}

TEST_F(OnvifdServer, StreamAddressesCarryOurHostAndNoLogin) {
    accounts("[]");
    // The first address has a login and a port, the second has neither. In the expected answers
    // the login is gone, the host is the one the client reached, and port and path are kept.
    vc_.replies["rtsp"] = "{\"rtsp\":[{\"url\":\"rtsp://admin:pw@192.168.1.10:8554/live/av0\"},{\"url\":\"rtsp://192.168.1.10/live/av1\"}]}";
    const std::string trt = "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\"";
    struct {
        const char *token, *uri;
    } cases[] = {{"MainProfileToken", "rtsp://127.0.0.1:8554/live/av0"}, {"MediaProfile001", "rtsp://127.0.0.1/live/av1"}};
    for (auto c : cases) {
        std::string r = post("<trt:GetStreamUri " + trt + "><trt:ProfileToken>" + c.token + "</trt:ProfileToken></trt:GetStreamUri>");
        EXPECT_NE(r.find(std::string("<tt:Uri>") + c.uri + "</tt:Uri>"), std::string::npos) << c.token << r;
    }
    // The port is the one in the first RTSP address, 8554, and not the protocol's usual one.
    std::string r = post("<tds:GetNetworkProtocols/>");
    EXPECT_NE(r.find("<tt:Port>8554</tt:Port>"), std::string::npos) << r;
    // With no reply from vidcore the answer keeps its MediaUri element but carries no address,
    // rather than one made up.
    vc_.replies.erase("rtsp");
    r = post("<trt:GetStreamUri " + trt + "><trt:ProfileToken>MainProfileToken</trt:ProfileToken></trt:GetStreamUri>");
    EXPECT_NE(r.find("<trt:MediaUri>"), std::string::npos) << r;
    EXPECT_EQ(r.find("<tt:Uri>"), std::string::npos) << r;
}

TEST(OnvifdDiscovery, TheEndpointAddressIsMadeWithoutAContext) {
    // Asked for before any Probe (each test runs in a process of its own).
    std::string ep = onvifd_endpoint_address(nullptr);
    // The prefix urn:uuid: has 9 characters and a UUID 36, which makes 45.
    ASSERT_EQ(ep.size(), 45u) << ep;
    EXPECT_EQ(ep.compare(0, 9, "urn:uuid:"), 0) << ep;
    for (size_t i = 9; i < ep.size(); i++) {
        // A UUID's dashes stand at 8, 13, 18 and 23; moved by the 9 characters of the prefix they
        // are at 17, 22, 27 and 32.
        bool dash = i == 17 || i == 22 || i == 27 || i == 32;
        EXPECT_TRUE(dash ? ep[i] == '-' : std::isxdigit(static_cast<unsigned char>(ep[i])) != 0) << ep;
    }
    EXPECT_EQ(ep[23], '4') << ep; // a random UUID
    // A second call must return the same address, as clients recognise a device by it.
    EXPECT_EQ(onvifd_endpoint_address(nullptr), ep);
}

// A Probe datagram to the discovery server on an ephemeral loopback port;
// the answer's text.
std::string probe(int port, const std::string &types_xml, const std::string &message_id) {
    std::string msg =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
        " xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">"
        "<s:Header><a:MessageID>" + message_id + "</a:MessageID><a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
        "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>"
        "<a:ReplyTo><a:Address>urn:reply-here</a:Address></a:ReplyTo></s:Header>"
        "<s:Body><d:Probe>" + types_xml + "</d:Probe></s:Body></s:Envelope>";
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket has no address of its own yet; the first send gives it a free port, to which the
    // server's answer comes back.
    sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    pollfd p{fd, POLLIN, 0};
    std::string out;
    // The wait ends at once when an answer arrives. A Probe that is ignored costs the full five
    // seconds and returns an empty text.
    if (poll(&p, 1, 5000) == 1) {
        char buf[8192];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) out.assign(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

TEST_F(WithFake, ProbesAreAnsweredWithOurEndpointAndScopes) {
    accounts("[]");
    // Nothing listens on this port. It is only there to be found again in the address the answer
    // gives.
    onvifd_onvif_port = 8123;
    onvifd_run = 1;
    struct soap *udp = onvifd_discovery_bind("127.0.0.1", 0);
    ASSERT_NE(udp, nullptr);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // Port 0 let the kernel choose, so the port to send to has to be asked for.
    getsockname(udp->master, reinterpret_cast<sockaddr *>(&a), &len);
    int port = ntohs(a.sin_port);
    std::atomic<bool> stop{false};
    // gSOAP reads a negative timeout as microseconds, so this is a tenth of a second. Each wait
    // ends after that time and the thread gets to see the stop flag.
    udp->recv_timeout = -100000;
    std::thread server([&] {
        while (!stop) onvifd_discovery_serve(udp);
    });
    std::string plain = probe(port, "", "urn:uuid:probe-1");
    std::string ours = probe(port, "<d:Types xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">dn:NetworkVideoTransmitter</d:Types>", "urn:uuid:probe-2");
    std::string other = probe(port, "<d:Types>x:Printer</d:Types>", "urn:uuid:probe-3");
    // The order matters: the flag ends the loop, the join waits for the last call, and only then
    // may the context be freed.
    stop = true;
    server.join();
    soap_free(udp);

    // A Probe that names no type matches any device and is told both types; the second Probe,
    // which asks for one, is told that one alone.
    EXPECT_NE(plain.find("<wsdd:Types>dn:NetworkVideoTransmitter tds:Device</wsdd:Types>"), std::string::npos) << plain;
    EXPECT_NE(plain.find("<wsdd:XAddrs>http://127.0.0.1:8123/onvif/device_service</wsdd:XAddrs>"), std::string::npos) << plain;
    EXPECT_NE(plain.find("location/city/ShangHai"), std::string::npos) << plain;
    EXPECT_NE(plain.find("name/cam"), std::string::npos) << plain;
    // The answer refers to the Probe by its message id, which is how a client that sent several
    // can tell the answers apart.
    EXPECT_NE(plain.find(">urn:uuid:probe-1</wsa:RelatesTo>"), std::string::npos) << plain;
    EXPECT_NE(plain.find("urn:reply-here"), std::string::npos) << plain;
    // The answer must have a message id of its own and not send back the Probe's.
    EXPECT_EQ(plain.find("<wsa:MessageID>urn:uuid:probe-1</wsa:MessageID>"), std::string::npos) << plain;
    EXPECT_NE(ours.find("<wsdd:Types>dn:NetworkVideoTransmitter</wsdd:Types>"), std::string::npos) << ours;
    // A Probe for another kind of device gets no answer at all, not an empty list of matches.
    EXPECT_EQ(other, "");
    // One endpoint address for the life of the process.
    std::string ep = std::string("<wsa:Address>") + onvifd_endpoint_address(nullptr) + "</wsa:Address>";
    // The address returned without a context must be the one both answers carried, although they
    // were served on another thread.
    EXPECT_NE(plain.find(ep), std::string::npos) << plain;
    EXPECT_NE(ours.find(ep), std::string::npos) << ours;
}

} // namespace
