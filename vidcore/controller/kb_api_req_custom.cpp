/*
 * Keeps the custom HTTP requests in memory and sends one on demand, reporting a result code with
 * either the response or an error text. A request is checked before it enters the list. An
 * execution works on a copy taken under the list's lock, so no lock is held while the network is
 * waited for. The copy is then sent hop by hop, and each redirect has to pass the same URL rules
 * as a stored request. KB_ApiReqCustom_Init must come first: until then the list calls and an
 * execution return the not-initialized code.
 */
#include "kb_api_req_custom.h"

#include "api_entry.h"
#include "hostroot.h"
#include "log.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Limits on a stored request: texts in bytes, headers by number. A value equal to its limit
// passes; one above it is reported as a resource limit.
constexpr size_t kMaxName = 256;
constexpr size_t kMaxUrl = 4096;
constexpr size_t kMaxBody = 262144;
constexpr size_t kMaxHeaders = 64;
constexpr size_t kMaxInterface = 64;
// Five minutes for each of the three time-outs. They are set anew at each hop, so a redirected
// request can take longer in all.
constexpr int kMaxTimeoutMs = 300000;
constexpr size_t kMaxHeaderName = 128;
constexpr size_t kMaxHeaderValue = 8192;
constexpr size_t kMaxHeaderTotal = 65536;
// What a response may bring.
constexpr size_t kMaxRespHeaders = 128;
constexpr size_t kMaxRespHeaderName = 256;
constexpr size_t kMaxRespHeaderValue = 16384;
constexpr size_t kMaxRespHeaderTotal = 131072;
constexpr size_t kMaxRespBody = 1048576;

// Held by shared_ptr, so a call that has fetched it can finish after KB_ApiReqCustom_Deinit took
// it out of the module. mu guards the list, while g_module_mu guards the pointer.
struct Manager {
    std::mutex mu;
    std::vector<KB_ApiReqCustomInfo> list;
};

std::mutex g_module_mu;
std::shared_ptr<Manager> g_manager;
// Counts for the whole process and not per manager, so executions still running across a deinit
// and a new init keep their places.
std::atomic<int> g_in_flight{0};

// Null before init and after deinit, which callers must test. The module lock is released on
// return, before the caller takes the manager's own, so this path never holds both.
std::shared_ptr<Manager> manager() {
    std::lock_guard<std::mutex> lk(g_module_mu);
    return g_manager;
}

// Refuses control bytes, space, DEL and the backslash; a space or line break would otherwise break
// up the request line. Bytes from 0x80 up pass.
bool url_byte_bad(unsigned char c) { return c <= 0x20 || c == 0x7F || c == '\\'; }

bool token_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminating zero of the set, so a zero byte needs its own test to be
    // refused.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// Changes ASCII letters only, whatever the locale, which suits scheme and header names.
std::string lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Header names the HTTP client or this module takes care of. A second value from the user could
// contradict the real length, host or connection handling, and the content type has its own field
// in the request. Upper and lower case are treated alike.
bool client_managed_header(const std::string &name) {
    static const char *const managed[] = {"content-type", "content-length", "transfer-encoding", "host",
                                          "connection",   "proxy-connection", "keep-alive",      "te",
                                          "trailer",      "upgrade",        "expect"};
    const std::string n = lower(name);
    for (const char *m : managed)
        if (n == m)
            return true;
    return false;
}

// Relies on the enum running from POST to DELETE with only body-carrying methods between them.
bool carries_body(uint32_t method) { return method >= KB_API_REQ_POST && method <= KB_API_REQ_DELETE; }

// The enum value is the index, so the table must keep the enum's order. A value past the end falls
// back to GET.
const char *method_text(uint32_t method) {
    static const char *const names[] = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
    return method <= KB_API_REQ_OPTIONS ? names[method] : "GET";
}

const char *content_type_text(uint32_t ct) {
    static const char *const names[] = {"", "application/json", "application/xml", "text/plain", "text/html"};
    return ct <= KB_API_REQ_CT_HTML ? names[ct] : "";
}

// Add, Add_With_Id and Modify pass through here before they take the list's lock. The split parts
// are thrown away, since only the verdict counts; an execution splits the URL again.
int check(const KB_ApiReqCustomInfo &req) {
    int r = KB_ApiReqCustom_Validate(req);
    if (r != 0)
        return r;
    KbApiReqUrl parts;
    return KB_ApiReqCustom_Split_Url(req.url, parts);
}

// Runs in the response handler, before the body is read, and again after the send. Names and
// values count together towards the total.
bool response_headers_pass(const httplib::Headers &h) {
    if (h.size() > kMaxRespHeaders)
        return false;
    size_t total = 0;
    for (const auto &kv : h) {
        if (kv.first.size() > kMaxRespHeaderName || kv.second.size() > kMaxRespHeaderValue)
            return false;
        total += kv.first.size() + kv.second.size();
        if (total > kMaxRespHeaderTotal)
            return false;
    }
    return true;
}

// Host runs talk to loopback only (the device's own LAN is this machine's
// network): a host that names anything else is not connected to at all.
bool host_loopback_only() { return fs_root_active() && !private_net_active(); }

bool resolves_to_loopback_only(const std::string &host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    // A name that does not resolve counts as not being on loopback.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return false;
    // One address that fails its test refuses the whole name, since a connection could use any of
    // them.
    bool ok = true;
    for (addrinfo *a = res; a && ok; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            // In host byte order the first part of the address is the top byte, so the shift by 24
            // accepts the whole 127 block.
            const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in *>(a->ai_addr)->sin_addr.s_addr);
            ok = (ip >> 24) == 127;
        } else if (a->ai_family == AF_INET6) {
            const in6_addr &ip = reinterpret_cast<const sockaddr_in6 *>(a->ai_addr)->sin6_addr;
            ok = IN6_IS_ADDR_V4MAPPED(&ip) && ip.s6_addr[12] == 127;
        } else {
            ok = false;
        }
    }
    freeaddrinfo(res);
    return ok;
}

// Holds one of the in-flight places for an execution.
class InFlight {
  public:
    // Adds first and looks at the old value, in one atomic step, so two threads cannot both get
    // the last place. With n places, old values 0 to n - 1 hold one; an execution that sees n
    // gives its own back at once.
    InFlight() : held_(g_in_flight.fetch_add(1) < kKbApiReqMaxInFlight) {
        if (!held_)
            g_in_flight.fetch_sub(1);
    }
    // A place that was not held was already given back in the constructor; a second decrement
    // would let too many executions in.
    ~InFlight() {
        if (held_)
            g_in_flight.fetch_sub(1);
    }
    // A copy would give the same place back twice.
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;
    bool held() const { return held_; }

  private:
    bool held_;
};

void fail_result(KB_ApiReqCustomResult &result, int code) {
    result.module_code = code;
    result.error_message = KB_ApiReqCustom_Result_Text(code);
}

// The steady clock is not moved by a change of the system time, so the elapsed time cannot come
// out negative.
int64_t ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Most redirects one execution follows: the HTTP client's own limit.
constexpr int kMaxRedirects = CPPHTTPLIB_REDIRECT_MAX_COUNT;

// Where a redirect's Location leads: an absolute http URL (read by the
// module's own URL rules) or an absolute path on the host that answered.
// False for anything else, which is not followed.
bool redirect_target(const std::string &location, const KbApiReqUrl &from, KbApiReqUrl &to) {
    // Two slashes mean another host with the scheme of the current hop. This has to be tested
    // before the single slash, which would match as well and take the host for a path.
    if (location.compare(0, 2, "//") == 0)
        return KB_ApiReqCustom_Split_Url(from.scheme + ":" + location, to) == 0;
    // Without a leading slash the text has to be a full URL. A relative one such as next.html has
    // no scheme separator and fails in the split, and so does one with the https scheme.
    if (location.empty() || location[0] != '/')
        return KB_ApiReqCustom_Split_Url(location, to) == 0;
    // A path, with its fragment dropped, checked as a URL of the same host.
    return KB_ApiReqCustom_Split_Url(from.base + location, to) == 0;
}

void transport_failure(KB_ApiReqCustomResult &result, httplib::Error err) {
    result.module_code = KB_API_REQ_TRANSPORT_ERROR;
    result.transport_success = false;
    result.httplib_error = static_cast<int32_t>(err);
    result.error_message = httplib::to_string(err);
}

// Sends the request and follows redirects until an answer, a failure or a limit ends the loop. The
// code after the loop then turns the state of the last hop into the result.
int exchange(const KB_ApiReqCustomInfo &req, const KbApiReqUrl &first, KB_ApiReqCustomResult &result) {
    const auto start = std::chrono::steady_clock::now();
    const bool loopback_only = host_loopback_only();

    // The request of the first hop; a redirect changes its path, and a 303
    // to a request other than GET or HEAD makes it a GET without body and
    // without the caller's headers, as the HTTP client does itself.
    httplib::Request hreq;
    hreq.method = method_text(req.method);
    for (const auto &h : req.headers)
        hreq.headers.emplace(h.first, h.second);
    // KB_API_REQ_CT_NONE lies outside this range, so no Content-Type with an empty value is added.
    if (req.content_type >= KB_API_REQ_CT_JSON && req.content_type <= KB_API_REQ_CT_HTML)
        hreq.headers.emplace("Content-Type", content_type_text(req.content_type));
    if (carries_body(req.method))
        hreq.body = req.body;

    // Set by the two callbacks below when a response is too large. They stop the transfer by
    // returning false, which the client reports as a failed send, so this flag is what tells a
    // limit from a broken connection.
    bool limited = false;
    std::string body;
    httplib::Response res;
    httplib::Error err = httplib::Error::Unknown;
    bool ok = false;
    KbApiReqUrl url = first;
    hreq.response_handler = [&limited](const httplib::Response &r) {
        if (response_headers_pass(r.headers))
            return true;
        limited = true;
        return false;
    };
    // Called for each piece of the body. The size is tested before the piece is appended, so body
    // never grows past 1048576 bytes, and a response of exactly that size passes.
    hreq.content_receiver = [&limited, &body](const char *data, size_t n, uint64_t, uint64_t) {
        if (body.size() + n > kMaxRespBody) {
            limited = true;
            return false;
        }
        body.append(data, n);
        return true;
    };
    // The redirects are followed here, not by the client: it would drop
    // every header of a 303's request, and each hop must carry the mark.
    for (int hop = 0;; ++hop) {
        // Asked at each hop, because a redirect can name another host. A refusal is reported as a
        // connection error, and no client is created for that hop.
        if (loopback_only && !resolves_to_loopback_only(url.host)) {
            transport_failure(result, httplib::Error::Connection);
            result.elapsed_ms = ms_since(start);
            LOGW("custom API request %d: host is not on loopback, not sent\n", req.api_req_id);
            return result.module_code;
        }
        httplib::Client cli(url.base);
        if (!cli.is_valid()) {
            fail_result(result, KB_API_REQ_CLIENT_INVALID);
            return result.module_code;
        }
        // The client takes seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
        cli.set_connection_timeout(req.connect_timeout_ms / 1000, (req.connect_timeout_ms % 1000) * 1000);
        cli.set_read_timeout(req.read_timeout_ms / 1000, (req.read_timeout_ms % 1000) * 1000);
        cli.set_write_timeout(req.write_timeout_ms / 1000, (req.write_timeout_ms % 1000) * 1000);
        cli.set_keep_alive(req.keep_alive);
        cli.set_follow_location(false);
        cli.set_url_encode(req.url_encode);
        if (!req.network_interface.empty())
            cli.set_interface(req.network_interface);
        if (loopback_only) {
            // A name checked above may resolve elsewhere when connected:
            // every socket of the request stays on loopback.
            cli.set_socket_options([](socket_t sock) {
                static const char lo[] = "lo";
                setsockopt(sock, SOL_SOCKET, SO_BINDTODEVICE, lo, sizeof lo);
            });
        }
        hreq.path = url.path;
        // Whoever set the request up, the device sends it for them: aimed
        // at the device's own API on loopback it must not pass for one of
        // the device's own programs.
        hreq.headers.erase(kApiRelayedHeader);
        // The headers are a multimap, so without the erase a second hop, or a user's header of
        // that name, would leave two values. The mark is set inside the loop because a 303 clears
        // the headers further down.
        hreq.headers.emplace(kApiRelayedHeader, "custom-request");

        // The answer to a redirect can have a body too, and without the clear it would stand in
        // front of the final one. The response is also renewed, so Location is read from this hop
        // alone.
        body.clear();
        res = httplib::Response();
        err = httplib::Error::Unknown;
        ok = cli.send(hreq, res, err);
        // Looks at the headers the response ended up with, not just at those the handler saw.
        if (ok && !response_headers_pass(res.headers))
            limited = true;
        // Statuses 301 to 399 go on to the redirect code when following is switched on. A 300 is
        // handed back like an ordinary answer.
        if (!ok || limited || !req.follow_redirects || res.status <= 300 || res.status >= 400)
            break;
        // hop is the number of redirects followed so far. With a limit of 20, the 21st redirect
        // fails, after 21 requests were sent.
        if (hop == kMaxRedirects) {
            ok = false;
            err = httplib::Error::ExceedRedirectCount;
            break;
        }
        KbApiReqUrl next;
        // A target that is missing or refused ends the execution as a transport failure, not as a
        // success with the redirect's status.
        if (!redirect_target(res.get_header_value("Location"), url, next)) {
            ok = false;
            err = httplib::Error::Unknown;
            break;
        }
        // Only a 303 changes the method; after another redirect the same method and body go out
        // again.
        if (res.status == 303 && hreq.method != "GET" && hreq.method != "HEAD") {
            hreq.method = "GET";
            hreq.body.clear();
            hreq.headers.clear();
        }
        // The new base also serves a later Location that gives only a path.
        url = next;
    }
    result.elapsed_ms = ms_since(start);

    // Tested before ok, which can still be true when the header check after the send failed. The
    // status is passed on if one was received, -1 being the client's value for none. The part of
    // the body collected so far is not handed over.
    if (limited) {
        result.module_code = KB_API_REQ_RESOURCE_LIMIT;
        result.transport_success = false;
        result.httplib_error = static_cast<int32_t>(err);
        result.error_message = KB_ApiReqCustom_Result_Text(KB_API_REQ_RESOURCE_LIMIT);
        if (res.status != -1) {
            result.http_status = res.status;
            result.reason = res.reason;
        }
    } else if (ok) {
        result.module_code = KB_API_REQ_OK;
        result.transport_success = true;
        result.http_status = res.status;
        result.reason = res.reason;
        result.response_body = std::move(body);
        result.httplib_error = static_cast<int32_t>(httplib::Error::Success);
        result.error_message = "Success (no error)";
        // One pair per header line, so a name that came several times keeps all its values.
        for (const auto &kv : res.headers)
            result.response_headers.emplace_back(kv.first, kv.second);
    } else {
        transport_failure(result, err);
    }
    if (result.module_code != 0)
        LOGD("custom API request %d: %s (%s)\n", req.api_req_id, KB_ApiReqCustom_Result_Text(result.module_code),
             httplib::to_string(err).c_str());
    return result.module_code;
}

} // namespace

// These are the module's result codes as plain numbers, so a new code needs a case here or its
// results read as unknown. The texts are literals, and the pointer stays valid.
const char *KB_ApiReqCustom_Result_Text(int code) {
    switch (code) {
    case 0: return "success";
    case -1: return "KB custom API request module is not initialized";
    case -2: return "invalid argument";
    case -3: return "custom API request queue is full";
    case -4: return "api_req_id already exists";
    case -5: return "api_req_id was not found";
    case -6: return "invalid absolute HTTP URL";
    case -7: return "unsupported URL scheme";
    case -8: return "invalid HTTP method enum";
    case -9: return "invalid or library-managed HTTP header";
    case -10: return "timeout must be greater than zero";
    case -11: return "cpp-httplib client is invalid";
    case -12: return "HTTP transport error";
    case -13: return "internal error";
    case -14: return "invalid or method-incompatible Content-Type enum";
    case -15: return "the selected HTTP method does not allow a request body";
    case -16: return "custom API request resource limit exceeded";
    default: return "unknown module result code";
    }
}

// Returns the code of the first check that fails. The sizes are tested early, so the loops below
// walk over bounded input. The structure of the URL is left to KB_ApiReqCustom_Split_Url, which
// check calls next.
int KB_ApiReqCustom_Validate(const KB_ApiReqCustomInfo &req) {
    if (req.api_req_id <= 0)
        return KB_API_REQ_INVALID_ARGUMENT;
    if (req.name.size() > kMaxName || req.url.size() > kMaxUrl || req.body.size() > kMaxBody ||
        req.headers.size() > kMaxHeaders || req.network_interface.size() > kMaxInterface)
        return KB_API_REQ_RESOURCE_LIMIT;
    if (req.method > KB_API_REQ_OPTIONS)
        return KB_API_REQ_INVALID_METHOD;
    if (req.content_type > KB_API_REQ_CT_HTML)
        return KB_API_REQ_INVALID_CONTENT_TYPE;
    // A method without a body must have neither a body nor a type. The others may name a type with
    // an empty body, but may not have a body without a type.
    if (!carries_body(req.method)) {
        if (!req.body.empty())
            return KB_API_REQ_BODY_NOT_ALLOWED;
        if (req.content_type != KB_API_REQ_CT_NONE)
            return KB_API_REQ_INVALID_CONTENT_TYPE;
    } else if (!req.body.empty() && req.content_type == KB_API_REQ_CT_NONE) {
        return KB_API_REQ_INVALID_CONTENT_TYPE;
    }
    if (req.url.empty())
        return KB_API_REQ_INVALID_URL;
    for (unsigned char c : req.url)
        if (url_byte_bad(c))
            return KB_API_REQ_INVALID_URL;
    // Two passes, so a zero or negative time-out is reported ahead of one that is too long:
    // 400000, 0 and 1000 give the invalid time-out code and not the resource limit.
    for (int32_t t : {req.connect_timeout_ms, req.read_timeout_ms, req.write_timeout_ms})
        if (t <= 0)
            return KB_API_REQ_INVALID_TIMEOUT;
    for (int32_t t : {req.connect_timeout_ms, req.read_timeout_ms, req.write_timeout_ms})
        if (t > kMaxTimeoutMs)
            return KB_API_REQ_RESOURCE_LIMIT;
    for (unsigned char c : req.network_interface)
        if (c < 0x20 || c == 0x7F)
            return KB_API_REQ_INVALID_ARGUMENT;
    size_t total = 0;
    for (const auto &h : req.headers) {
        // The running total is tested at each header before its bytes are walked, and it covers
        // all headers up to this one.
        total += h.first.size() + h.second.size();
        if (h.first.size() > kMaxHeaderName || h.second.size() > kMaxHeaderValue || total > kMaxHeaderTotal)
            return KB_API_REQ_RESOURCE_LIMIT;
        if (h.first.empty())
            return KB_API_REQ_INVALID_HEADER;
        for (unsigned char c : h.first)
            if (!token_char(c))
                return KB_API_REQ_INVALID_HEADER;
        // Tabs and bytes from 0x80 up may stand in a value. A carriage return or line feed may
        // not, as it could start a header line of its own.
        for (unsigned char c : h.second)
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return KB_API_REQ_INVALID_HEADER;
        if (client_managed_header(h.first))
            return KB_API_REQ_INVALID_HEADER;
    }
    return KB_API_REQ_OK;
}

// Cuts the URL into scheme, authority and path by position. out is cleared first and filled in at
// the very end, so after a refusal it holds its defaults and no half result.
int KB_ApiReqCustom_Split_Url(const std::string &url, KbApiReqUrl &out) {
    out = KbApiReqUrl{};
    for (unsigned char c : url)
        if (url_byte_bad(c))
            return KB_API_REQ_INVALID_URL;
    const size_t sep = url.find("://");
    if (sep == std::string::npos || sep == 0)
        return KB_API_REQ_INVALID_URL;
    const std::string scheme = lower(url.substr(0, sep));
    if (scheme != "http")
        return KB_API_REQ_UNSUPPORTED_SCHEME;
    const size_t a0 = sep + 3;
    if (a0 >= url.size())
        return KB_API_REQ_INVALID_URL;
    // The authority ends at the first of these three characters, so a host followed directly by a
    // query or a fragment is cut at the right place.
    size_t a1 = url.find_first_of("/?#", a0);
    if (a1 == std::string::npos)
        a1 = url.size();
    const std::string authority = url.substr(a0, a1 - a0);
    // An at sign would mean a user name in front of the host, which is not accepted.
    if (authority.empty() || authority.find('@') != std::string::npos)
        return KB_API_REQ_INVALID_URL;

    std::string host, port;
    bool has_port = false;
    // Inside brackets colons belong to the address, so the port is looked for after the closing
    // one. For [a:b]:80, close is 4, host becomes a:b and rest is :80. The base built below keeps
    // the brackets.
    if (authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos || close == 1)
            return KB_API_REQ_INVALID_URL;
        host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':')
                return KB_API_REQ_INVALID_URL;
            has_port = true;
            port = rest.substr(1);
        }
    } else {
        if (authority.find_first_of("[]") != std::string::npos)
            return KB_API_REQ_INVALID_URL;
        const size_t colon = authority.find(':');
        if (colon == std::string::npos) {
            host = authority;
        } else {
            // A second colon means an IPv6 address without brackets, where the port could not be
            // told from the address.
            if (authority.find(':', colon + 1) != std::string::npos)
                return KB_API_REQ_INVALID_URL;
            host = authority.substr(0, colon);
            has_port = true;
            port = authority.substr(colon + 1);
        }
    }
    if (host.empty() || host.find_first_of("/\\?#") != std::string::npos)
        return KB_API_REQ_INVALID_URL;
    // 0 in the result means that the URL names no port. A port 0 written out is refused below.
    int port_value = 0;
    if (has_port) {
        if (port.empty())
            return KB_API_REQ_INVALID_URL;
        long v = 0;
        for (char c : port) {
            if (c < '0' || c > '9')
                return KB_API_REQ_INVALID_URL;
            // Held at 100000, so a long run of digits cannot overflow and still fails the range
            // test: for 9999999, v reaches 99999, then 100000, and stays there.
            v = std::min(v * 10 + (c - '0'), 100000L);
        }
        if (v < 1 || v > 65535)
            return KB_API_REQ_INVALID_URL;
        port_value = static_cast<int>(v);
    }

    std::string path;
    if (a1 == url.size()) {
        path = "/";
    } else {
        std::string rest = url.substr(a1);
        // A fragment is not sent to a server. What is left may be empty or begin with the query,
        // and then gets the slash a request path needs: ?x=1#f becomes /?x=1, and #f alone becomes
        // /.
        const size_t hash = rest.find('#');
        if (hash != std::string::npos)
            rest.erase(hash);
        if (rest.empty())
            path = "/";
        else if (rest[0] == '?')
            path = "/" + rest;
        else if (rest[0] == '/')
            path = rest;
        else
            return KB_API_REQ_INVALID_URL;
    }
    for (unsigned char c : path)
        if (url_byte_bad(c))
            return KB_API_REQ_INVALID_URL;
    out.scheme = scheme;
    // Takes the lowered scheme and the authority as it was written, port included; exchange
    // creates the client from this text.
    out.base = scheme + "://" + authority;
    out.path = path;
    out.host = host;
    out.port = port_value;
    return KB_API_REQ_OK;
}

// A second call keeps the existing manager and its list.
int KB_ApiReqCustom_Init() {
    std::lock_guard<std::mutex> lk(g_module_mu);
    if (!g_manager)
        g_manager = std::make_shared<Manager>();
    return 0;
}

int KB_ApiReqCustom_Deinit() {
    std::shared_ptr<Manager> old;
    {
        std::lock_guard<std::mutex> lk(g_module_mu);
        old.swap(g_manager);
    }
    // The list goes here, outside the module lock, or with the last
    // execution that still holds it.
    return 0;
}

int KB_ApiReqCustom_Add(KB_ApiReqCustomInfo &req) {
    std::shared_ptr<Manager> m = manager();
    if (!m)
        return KB_API_REQ_NOT_INITIALIZED;
    // The caller's id is not looked at: any positive one passes the checks.
    KB_ApiReqCustomInfo copy = req;
    copy.api_req_id = 1;
    const int r = check(copy);
    if (r != 0)
        return r;
    // The checks ran on a private copy, so the lock covers just the search for an id and the
    // insert.
    std::lock_guard<std::mutex> lk(m->mu);
    if (m->list.size() >= static_cast<size_t>(kKbApiReqMaxRequests))
        return KB_API_REQ_QUEUE_FULL;
    // Indexed by id, with place 0 unused. KB_ApiReqCustom_Add_With_Id can bring in ids above the
    // maximum; they are skipped here because they would lie past the end of the array.
    bool used[kKbApiReqMaxRequests + 1] = {};
    for (const KB_ApiReqCustomInfo &e : m->list)
        if (e.api_req_id >= 1 && e.api_req_id <= kKbApiReqMaxRequests)
            used[e.api_req_id] = true;
    // The lowest free id is taken, so ids of deleted requests come back into use: with 1, 2 and 4
    // taken, the new one is 3.
    int id = 1;
    while (id <= kKbApiReqMaxRequests && used[id])
        ++id;
    if (id > kKbApiReqMaxRequests)
        return KB_API_REQ_QUEUE_FULL;
    copy.api_req_id = id;
    m->list.push_back(std::move(copy));
    // The caller learns the id through its own record, which is left alone on failure.
    req.api_req_id = id;
    return KB_API_REQ_OK;
}

// The id has to be positive but may lie above kKbApiReqMaxRequests, which limits the number of
// entries here and not their ids.
int KB_ApiReqCustom_Add_With_Id(const KB_ApiReqCustomInfo &req) {
    std::shared_ptr<Manager> m = manager();
    if (!m)
        return KB_API_REQ_NOT_INITIALIZED;
    const int r = check(req);
    if (r != 0)
        return r;
    std::lock_guard<std::mutex> lk(m->mu);
    if (m->list.size() >= static_cast<size_t>(kKbApiReqMaxRequests))
        return KB_API_REQ_QUEUE_FULL;
    for (const KB_ApiReqCustomInfo &e : m->list)
        if (e.api_req_id == req.api_req_id)
            return KB_API_REQ_ID_EXISTS;
    m->list.push_back(req);
    return KB_API_REQ_OK;
}

int KB_ApiReqCustom_Modify(int id, const KB_ApiReqCustomInfo &req) {
    std::shared_ptr<Manager> m = manager();
    if (!m)
        return KB_API_REQ_NOT_INITIALIZED;
    if (id < 1)
        return KB_API_REQ_INVALID_ARGUMENT;
    KB_ApiReqCustomInfo copy = req;
    // The id argument replaces the one inside the record, so a modify cannot renumber an entry or
    // create a duplicate.
    copy.api_req_id = id;
    const int r = check(copy);
    if (r != 0)
        return r;
    std::lock_guard<std::mutex> lk(m->mu);
    for (KB_ApiReqCustomInfo &e : m->list) {
        if (e.api_req_id == id) {
            e = std::move(copy);
            return KB_API_REQ_OK;
        }
    }
    return KB_API_REQ_ID_NOT_FOUND;
}

int KB_ApiReqCustom_Del(int id) {
    std::shared_ptr<Manager> m = manager();
    if (!m)
        return KB_API_REQ_NOT_INITIALIZED;
    if (id < 1)
        return KB_API_REQ_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lk(m->mu);
    auto it = std::find_if(m->list.begin(), m->list.end(),
                           [id](const KB_ApiReqCustomInfo &e) { return e.api_req_id == id; });
    if (it == m->list.end())
        return KB_API_REQ_ID_NOT_FOUND;
    // An execution that has already copied this request still runs to its end.
    m->list.erase(it);
    return KB_API_REQ_OK;
}

int KB_ApiReqCustom_Get(int id, KB_ApiReqCustomInfo &out) {
    std::shared_ptr<Manager> m = manager();
    if (!m)
        return KB_API_REQ_NOT_INITIALIZED;
    if (id < 1)
        return KB_API_REQ_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lk(m->mu);
    for (const KB_ApiReqCustomInfo &e : m->list) {
        if (e.api_req_id == id) {
            // Handed out as a copy, so the caller can use it without the lock. On failure out
            // keeps what it held.
            out = e;
            return KB_API_REQ_OK;
        }
    }
    return KB_API_REQ_ID_NOT_FOUND;
}

int KB_ApiReqCustom_Count(int &count) {
    count = 0;
    std::shared_ptr<Manager> m = manager();
    if (!m)
        return KB_API_REQ_NOT_INITIALIZED;
    std::lock_guard<std::mutex> lk(m->mu);
    count = static_cast<int>(m->list.size());
    return KB_API_REQ_OK;
}

int KB_ApiReqCustom_Execute(int id, KB_ApiReqCustomResult &result) {
    // Emptied before the first possible return, so a result object used again carries nothing over
    // from an earlier execution.
    result = KB_ApiReqCustomResult{};
    result.api_req_id = id;
    std::shared_ptr<Manager> m = manager();
    if (!m) {
        fail_result(result, KB_API_REQ_NOT_INITIALIZED);
        return result.module_code;
    }
    if (id < 1) {
        fail_result(result, KB_API_REQ_INVALID_ARGUMENT);
        return result.module_code;
    }
    KB_ApiReqCustomInfo req;
    {
        std::lock_guard<std::mutex> lk(m->mu);
        auto it = std::find_if(m->list.begin(), m->list.end(),
                               [id](const KB_ApiReqCustomInfo &e) { return e.api_req_id == id; });
        if (it == m->list.end()) {
            fail_result(result, KB_API_REQ_ID_NOT_FOUND);
            return result.module_code;
        }
        // Copied so that the lock is free during the exchange. A modify or delete made meanwhile
        // has no effect on this execution.
        req = *it;
    }
    // The copy is enough from here on. Letting go of the manager means a deinit can free the list
    // without waiting for a slow exchange.
    m.reset();
    KbApiReqUrl url;
    const int split = KB_ApiReqCustom_Split_Url(req.url, url);
    if (split != 0) {
        fail_result(result, split);
        return result.module_code;
    }
    // Each execution holds an API worker for up to its time-outs; a few
    // slow requests (or one that fires vidcore's own shortcuts) must not
    // take all of them.
    InFlight place;
    // When no place is free the execution is refused at once and does not wait. A held place is
    // given back by the destructor on every way out, exceptions included.
    if (!place.held()) {
        fail_result(result, KB_API_REQ_RESOURCE_LIMIT);
        return result.module_code;
    }
    // exchange measures its own time, but an exception loses that. This start serves the results
    // made in the catch blocks.
    const auto start = std::chrono::steady_clock::now();
    try {
        return exchange(req, url, result);
    } catch (const std::exception &e) {
        const std::string what = e.what();
        // What exchange had filled in before the exception is thrown away, so a result with the
        // internal error code holds no part of a response.
        KB_ApiReqCustomResult fresh;
        fresh.api_req_id = id;
        result = fresh;
        result.module_code = KB_API_REQ_INTERNAL_ERROR;
        result.error_message = what.empty() ? "Unknown exception" : what;
    } catch (...) {
        KB_ApiReqCustomResult fresh;
        fresh.api_req_id = id;
        result = fresh;
        result.module_code = KB_API_REQ_INTERNAL_ERROR;
        result.error_message = "Unknown exception";
    }
    result.elapsed_ms = ms_since(start);
    return result.module_code;
}
