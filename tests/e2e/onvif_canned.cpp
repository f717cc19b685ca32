/*
 * Plays an ONVIF camera from a script: an accept thread hands each connection to a worker, which
 * reads one HTTP request, records it, looks up the reply by the name of the SOAP operation and
 * sends it, spoiled or delayed as its kind asks. A further thread, started by the first successful
 * answer_probes(), does the same for discovery probes over UDP. The caller may change scripts and
 * read the record while these threads run, so both are kept under mu_. One byte written to the
 * stop_ pipe wakes the threads out of their polls, which lets the destructor join them.
 */
#include "onvif_canned.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {
namespace {

// Ends with the Envelope element still open: envelope() closes it, while the malformed kind uses
// it as it stands. A canned body may use the prefixes declared here without declaring them; any
// other prefix it has to declare itself.
const char *const kEnvelopeHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
    " xmlns:wsdd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
    " xmlns:tt=\"http://www.onvif.org/ver10/schema\""
    " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
    " xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
    " xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\""
    " xmlns:timg=\"http://www.onvif.org/ver20/imaging/wsdl\">";

// Neither argument is escaped, so both must be finished XML. An empty header leaves the Header
// element out altogether.
std::string envelope(const std::string &body, const std::string &header = "") {
    return std::string(kEnvelopeHead) + (header.empty() ? "" : "<SOAP-ENV:Header>" + header + "</SOAP-ENV:Header>") +
           "<SOAP-ENV:Body>" + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The qualified and the local name of the Body's first element.
void operation_of(const std::string &xml, std::string &qname, std::string &local) {
    // Cleared first, so a request without a Body or without an element in it leaves both names
    // empty. Such a request is still recorded and answered, under the operation name "".
    qname.clear();
    local.clear();
    size_t at = xml.find(":Body");
    if (at == std::string::npos)
        at = xml.find("<Body");
    if (at == std::string::npos)
        return;
    // The inner find skips to the end of the Body tag, so attributes on it do no harm; the outer
    // one then finds the next element. For <s:Body><tds:GetNode/> the names become "tds:GetNode"
    // and "GetNode".
    at = xml.find('<', xml.find('>', at));
    if (at == std::string::npos)
        return;
    const size_t end = xml.find_first_of(" />\t\r\n", at + 1);
    if (end == std::string::npos)
        return;
    qname = xml.substr(at + 1, end - at - 1);
    const size_t colon = qname.find(':');
    local = colon == std::string::npos ? qname : qname.substr(colon + 1);
}

// Loops because send() may take only part of the data. MSG_NOSIGNAL turns a client that has hung
// up into a false return; without it SIGPIPE would end the whole test program.
bool send_all(int fd, const std::string &s) {
    size_t off = 0;
    while (off < s.size()) {
        const ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// Content-Length always counts the whole body given here, which close_mid relies on to look cut
// short. The extra text is pasted between header lines, so each line in it must bring its own
// CRLF.
std::string http(int status, const char *reason, const std::string &body, const std::string &extra = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/soap+xml; charset=utf-8\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A small PTZ camera: every service at `x`.
std::map<std::string, CannedOnvif::Reply> camera(const std::string &x) {
    using K = CannedOnvif::Kind;
    // GetCapabilities names this one address for the device, imaging, media and PTZ services, so a
    // client that follows it sends every call back to this listener.
    const std::string addr = "<tt:XAddr>" + x + "</tt:XAddr>";
    // Only profile P1 has a video source and a PTZ configuration; P2 has just a name. GetStreamUri
    // gives the same address whichever profile is asked for. An operation not listed here gets an
    // empty response element from handle().
    return {
        {"GetDeviceInformation",
         {K::body, "<tds:GetDeviceInformationResponse><tds:Manufacturer>Canned</tds:Manufacturer><tds:Model>C1</tds:Model>"
                   "<tds:FirmwareVersion>1.0</tds:FirmwareVersion><tds:SerialNumber>42</tds:SerialNumber>"
                   "<tds:HardwareId>HW1</tds:HardwareId></tds:GetDeviceInformationResponse>"}},
        {"GetCapabilities",
         {K::body, "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device>" + addr + "</tt:Device><tt:Imaging>" +
                       addr + "</tt:Imaging><tt:Media>" + addr +
                       "<tt:StreamingCapabilities/></tt:Media><tt:PTZ>" + addr +
                       "</tt:PTZ></tds:Capabilities></tds:GetCapabilitiesResponse>"}},
        {"GetProfiles",
         {K::body, "<trt:GetProfilesResponse><trt:Profiles token=\"P1\" fixed=\"true\"><tt:Name>main</tt:Name>"
                   "<tt:VideoSourceConfiguration token=\"VSC1\"><tt:Name>v</tt:Name><tt:UseCount>1</tt:UseCount>"
                   "<tt:SourceToken>VS1</tt:SourceToken><tt:Bounds x=\"0\" y=\"0\" width=\"1920\" height=\"1080\"/>"
                   "</tt:VideoSourceConfiguration><tt:PTZConfiguration token=\"PC1\"><tt:Name>p</tt:Name>"
                   "<tt:UseCount>1</tt:UseCount><tt:NodeToken>N1</tt:NodeToken></tt:PTZConfiguration></trt:Profiles>"
                   "<trt:Profiles token=\"P2\" fixed=\"true\"><tt:Name>sub</tt:Name></trt:Profiles>"
                   "</trt:GetProfilesResponse>"}},
        {"GetStreamUri",
         {K::body, "<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>rtsp://127.0.0.1:8554/canned</tt:Uri>"
                   "<tt:InvalidAfterConnect>false</tt:InvalidAfterConnect><tt:InvalidAfterReboot>false"
                   "</tt:InvalidAfterReboot><tt:Timeout>PT0S</tt:Timeout></trt:MediaUri></trt:GetStreamUriResponse>"}},
        {"GetNode",
         {K::body, "<tptz:GetNodeResponse><tptz:PTZNode token=\"N1\"><tt:SupportedPTZSpaces/>"
                   "<tt:MaximumNumberOfPresets>4</tt:MaximumNumberOfPresets><tt:HomeSupported>true</tt:HomeSupported>"
                   "</tptz:PTZNode></tptz:GetNodeResponse>"}},
    };
}

} // namespace

CannedOnvif::CannedOnvif() {
    // The port in the address stays 0, so the kernel picks a free one at bind and getsockname()
    // reads it back. If any of these calls fails, port_ stays 0 and no thread starts.
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(listen_fd_, 16) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return;
    port_ = ntohs(a.sin_port);
    // Has to follow the port_ assignment, because xaddr() builds the address from it. The thread
    // starts last, so it finds the replies and the stop pipe ready.
    replies_ = camera(xaddr());
    if (pipe2(stop_, O_CLOEXEC) != 0)
        return;
    thread_ = std::thread([this] { serve(); });
}

// The byte is never read, so the pipe stays readable and wakes every thread that polls it, however
// many there are.
CannedOnvif::~CannedOnvif() {
    if (stop_[1] >= 0) {
        const char c = 0;
        (void)!write(stop_[1], &c, 1);
    }
    // The accept thread is joined before the workers because it alone appends to workers_; once it
    // has ended, the loop below can walk the vector without a lock. The descriptors are closed
    // last, when no thread uses them any more.
    if (thread_.joinable())
        thread_.join();
    if (udp_thread_.joinable())
        udp_thread_.join();
    for (std::thread &t : workers_)
        t.join();
    for (int fd : {listen_fd_, udp_fd_, stop_[0], stop_[1]})
        if (fd >= 0)
            close(fd);
}

std::string CannedOnvif::xaddr() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/onvif/device_service";
}

void CannedOnvif::answer(const std::string &operation, Reply reply) {
    std::lock_guard<std::mutex> lock(mu_);
    replies_[operation] = std::move(reply);
}

// Also drops the answers set before, the built-in camera's included. Only an answer() call made
// after this one takes precedence over the common reply.
void CannedOnvif::answer_all(Reply reply) {
    std::lock_guard<std::mutex> lock(mu_);
    replies_.clear();
    all_ = std::make_unique<Reply>(std::move(reply));
}

// Returns a copy, since workers may append to the record as soon as the lock is released.
std::vector<CannedOnvif::Request> CannedOnvif::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

size_t CannedOnvif::count(const std::string &operation) const {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = 0;
    for (const Request &r : requests_)
        n += r.operation == operation;
    return n;
}

std::string CannedOnvif::last(const std::string &operation) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
        if (it->operation == operation)
            return it->body;
    return "";
}

void CannedOnvif::clear_requests() {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.clear();
}

// Looks for the operation's own reply, then the common one, then falls back to an empty body. The
// result is a copy, so a slow reply such as trickle does not hold the lock.
CannedOnvif::Reply CannedOnvif::reply_for(const std::string &operation) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = replies_.find(operation);
    if (it != replies_.end())
        return it->second;
    if (all_)
        return *all_;
    return Reply{Kind::body, ""}; // an empty response element, below
}

void CannedOnvif::serve() {
    for (;;) {
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        // Checked before the listener, so a stop wins over connections still waiting to be
        // accepted.
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A silent answer holds its connection; the others go on.
        workers_.emplace_back([this, fd] {
            handle(fd);
            close(fd);
        });
    }
}

// Serves a single request: it reads until the body is complete, records the request, then answers
// by kind. The caller closes fd, so an early return just drops the connection without a reply.
void CannedOnvif::handle(int fd) {
    std::string in;
    size_t body_at = std::string::npos, length = 0;
    char buf[4096];
    auto readable = [&](int ms) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        // Gives false on a timeout and on a stop alike. POLLHUP counts as readable so that recv()
        // gets to see the end of the connection.
        return poll(p, 2, ms) > 0 && !p[1].revents && (p[0].revents & (POLLIN | POLLHUP));
    };
    // Until the blank line is found the length is unknown. After that, a head of 200 bytes with a
    // Content-Length of 300 keeps the loop reading until 500 bytes are in.
    while (body_at == std::string::npos || in.size() < body_at + length) {
        if (!readable(5000))
            return;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        in.append(buf, static_cast<size_t>(n));
        if (body_at == std::string::npos && (body_at = in.find("\r\n\r\n")) != std::string::npos) {
            body_at += 4;
            std::string head = in.substr(0, body_at);
            // Lowercased on a copy because header names may come in any case; req.head keeps the
            // request's own spelling.
            for (char &c : head)
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            const size_t cl = head.find("content-length:");
            // 15 is the length of "content-length:", and strtoul() skips the space after it.
            // Without the header the body counts as empty.
            length = cl == std::string::npos ? 0 : std::strtoul(head.c_str() + cl + 15, nullptr, 10);
        }
    }
    Request req;
    req.head = in.substr(0, body_at);
    req.body = in.substr(body_at, length);
    std::string qname;
    operation_of(req.body, qname, req.operation);
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Recorded before anything is sent, so a caller that has its reply already finds the
        // request in count() and last().
        requests_.push_back(req);
    }
    const Reply r = reply_for(req.operation);
    // The fallback keeps the prefix the client used: <tptz:GetStatus> is answered with
    // <tptz:GetStatusResponse/>.
    const std::string body = r.body.empty() ? "<" + qname + "Response/>" : r.body;
    const bool has_login = req.head.find("Authorization: Digest") != std::string::npos;
    switch (r.kind) {
    case Kind::digest:
        // The presence of a Digest login is enough; its values are not compared with the
        // challenge. The first request without one gets the same 401 as the unauthorized kind.
        if (has_login) {
            send_all(fd, http(200, "OK", envelope(body)));
            break;
        }
        // fall through
    case Kind::unauthorized:
        send_all(fd, http(401, "Unauthorized", "",
                          "WWW-Authenticate: Digest realm=\"canned\", qop=\"auth\", nonce=\"5f0c2d3e4a\", "
                          "opaque=\"0a1b2c3d\"\r\n"));
        break;
    case Kind::no_realm:
        send_all(fd, http(401, "Unauthorized", "", "WWW-Authenticate: Digest qop=\"auth\", nonce=\"5f0c2d3e4a\"\r\n"));
        break;
    case Kind::body:
        send_all(fd, http(200, "OK", envelope(body)));
        break;
    case Kind::fault:
        send_all(fd, http(500, "Internal Server Error",
                          envelope("<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>"
                                   "</SOAP-ENV:Code><SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">" +
                                   r.body + "</SOAP-ENV:Text></SOAP-ENV:Reason></SOAP-ENV:Fault>")));
        break;
    case Kind::silence:
        // Reads and discards until the client closes, 60 s pass without data, or the destructor
        // signals the stop.
        while (readable(60000) && recv(fd, buf, sizeof buf, 0) > 0) {
        }
        break;
    case Kind::close_mid: {
        const std::string whole = http(200, "OK", envelope(body));
        // The head still announces the full length, so the client can tell that the reply was cut.
        send_all(fd, whole.substr(0, whole.size() / 2));
        break;
    }
    case Kind::oversize: {
        // The filler alone is 2 << 20 = 2097152 bytes, so the whole reply is somewhat larger. The
        // scripted body is not used for this kind.
        std::string big = envelope("<tds:GetDeviceInformationResponse><tds:Manufacturer>" +
                                   std::string(2 << 20, 'x') + "</tds:Manufacturer></tds:GetDeviceInformationResponse>");
        send_all(fd, http(200, "OK", big));
        break;
    }
    case Kind::trickle: {
        const std::string whole = http(200, "OK", envelope(body));
        for (size_t i = 0; i < whole.size(); ++i) {
            if (!send_all(fd, whole.substr(i, 1)))
                break;
            // The stop pipe serves as the timer: 100 ms without an event sends the next byte, a
            // stop ends the reply at once. A reply of 600 bytes takes about a minute.
            pollfd p[1] = {{stop_[0], POLLIN, 0}};
            if (poll(p, 1, 100) > 0)
                break;
        }
        break;
    }
    case Kind::malformed:
        // The length matches what is sent, so HTTP sees a complete reply and only the XML parser
        // meets the break.
        send_all(fd, http(200, "OK", std::string(kEnvelopeHead) + "<SOAP-ENV:Body><" + qname + "Response><tt:"));
        break;
    }
    shutdown(fd, SHUT_WR);
}

// ---- WS-Discovery -----------------------------------------------------------------

std::string CannedOnvif::probe_matches(const std::vector<std::pair<std::string, std::string>> &matches,
                                       const std::string &relates) {
    std::string body = "<wsdd:ProbeMatches>";
    int n = 0;
    for (const auto &m : matches) {
        // The running number gives each match its own endpoint address, canned-0, canned-1 and so
        // on, even when two pairs are equal.
        body += "<wsdd:ProbeMatch><wsa:EndpointReference><wsa:Address>urn:uuid:canned-" + std::to_string(n++) +
                "</wsa:Address></wsa:EndpointReference><wsdd:Types>tdn:NetworkVideoTransmitter</wsdd:Types>";
        // An empty string leaves the element out instead of sending it empty, which allows matches
        // without scopes or without addresses.
        if (!m.second.empty())
            body += "<wsdd:Scopes>" + m.second + "</wsdd:Scopes>";
        if (!m.first.empty())
            body += "<wsdd:XAddrs>" + m.first + "</wsdd:XAddrs>";
        body += "<wsdd:MetadataVersion>1</wsdd:MetadataVersion></wsdd:ProbeMatch>";
    }
    body += "</wsdd:ProbeMatches>";
    return envelope(body, "<wsa:MessageID>urn:uuid:canned-answer</wsa:MessageID><wsa:RelatesTo>" + relates +
                              "</wsa:RelatesTo><wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/"
                              "anonymous</wsa:To><wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/"
                              "ProbeMatches</wsa:Action>");
}

bool CannedOnvif::answer_probes(const std::vector<std::string> &datagrams, std::string *why, int repeat_ms) {
    {
        // Stored before the socket is looked at, so a later call just swaps the script of the
        // running thread. A new repeat_ms counts from that thread's next pass; it does not shorten
        // a wait already begun.
        std::lock_guard<std::mutex> lock(mu_);
        datagrams_ = datagrams;
        repeat_ms_ = repeat_ms;
    }
    if (udp_fd_ >= 0)
        return true;
    udp_fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Both options must be set before bind; they let this socket share the discovery port with
    // other sockets that set them too.
    setsockopt(udp_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(udp_fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(3702);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreq m{};
    m.imr_multiaddr.s_addr = inet_addr("239.255.255.250");
    // Joins the group on the loopback interface, so probes have to be sent through loopback to
    // arrive here.
    m.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    if (udp_fd_ < 0 || bind(udp_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        setsockopt(udp_fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
        if (why)
            *why = std::string("discovery socket: ") + strerror(errno);
        return false;
    }
    udp_thread_ = std::thread([this] { serve_udp(); });
    return true;
}

void CannedOnvif::serve_udp() {
    char buf[65536];
    sockaddr_in to{};
    socklen_t to_len = 0;
    std::string id;
    auto answer = [&] {
        // The script is copied under the lock and sent outside it, so sending does not hold up the
        // caller's threads.
        std::vector<std::string> out;
        {
            std::lock_guard<std::mutex> lock(mu_);
            out = datagrams_;
        }
        for (std::string d : out) {
            // 9 is the length of "{relates}". Each datagram is a fresh copy, so the script keeps
            // its placeholder for the next probe.
            for (size_t i = d.find("{relates}"); i != std::string::npos; i = d.find("{relates}"))
                d.replace(i, 9, id);
            sendto(udp_fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), to_len);
        }
    };
    for (;;) {
        int wait = -1;
        {
            std::lock_guard<std::mutex> lock(mu_);
            // to_len stays 0 until the first probe has come; before that there is nobody to repeat
            // an answer to and the poll waits without limit.
            if (repeat_ms_ > 0 && to_len > 0)
                wait = repeat_ms_;
        }
        pollfd p[2] = {{udp_fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        const int n_ready = poll(p, 2, wait);
        if (n_ready < 0 && errno != EINTR)
            return;
        if (p[1].revents)
            return;
        if (n_ready == 0) {
            answer();
            continue;
        }
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(udp_fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n <= 0)
            continue;
        const std::string probe(buf, static_cast<size_t>(n));
        // "ProbeMatches" contains "Probe", so answers of other devices need the second test to be
        // left out.
        if (probe.find("Probe") == std::string::npos || probe.find("ProbeMatches") != std::string::npos)
            continue;
        id.clear();
        const size_t at = probe.find("MessageID>");
        if (at != std::string::npos) {
            const size_t end = probe.find('<', at);
            // 10 is the length of "MessageID>", matched without its prefix so that any will do.
            // From <wsa:MessageID>uuid:7</wsa:MessageID> the id is "uuid:7"; with no such element
            // it stays empty.
            id = probe.substr(at + 10, end == std::string::npos ? std::string::npos : end - at - 10);
        }
        // Counted before the answer goes out, so whoever has received the answer sees the probe in
        // probes(). The sender is kept for the repeats, which go to the latest prober only.
        ++probes_;
        to = from;
        to_len = len;
        answer();
    }
}

} // namespace e2e
