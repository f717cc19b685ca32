#include "ports.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace e2e {

namespace {

using Json = nlohmann::ordered_json;

// Listening ports kept outside network_setup "ports"; "*" stands for every
// entry of a list.
struct OtherPort {
    const char *doc;
    const char *pattern;
};
const OtherPort kOtherPorts[] = {
    {"stream_setup", "/srt_server/port"},     // SRT listener
    {"stream_setup", "/srt_servers/*/port"},  // local SRT servers
    {"external_setup", "/visca/tcp_port"},    // VISCA over IP
    {"external_setup", "/visca/udp_port"},
};

bool bind_free(int type, int port) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY); // the servers bind 0.0.0.0
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

bool port_free(int port) { return bind_free(SOCK_STREAM, port) && bind_free(SOCK_DGRAM, port); }

std::mutex g_mutex;
std::set<int> g_given;

std::mt19937 &rng() {
    static std::mt19937 r(std::random_device{}() ^ (unsigned)getpid());
    return r;
}

// The kernel's range of ephemeral ports: a client socket of any test may be
// given one of them at any time, so a listening port picked there can be
// taken between the check and the server's bind.
void ephemeral_range(int *lo, int *hi) {
    *lo = 32768;
    *hi = 60999;
    std::ifstream f("/proc/sys/net/ipv4/ip_local_port_range");
    int a = 0, b = 0;
    if (f >> a >> b && a > 0 && b >= a) {
        *lo = a;
        *hi = b;
    }
}

bool ephemeral(int port) {
    static int lo = 0, hi = 0;
    if (lo == 0)
        ephemeral_range(&lo, &hi);
    return port >= lo && port <= hi;
}

// Test programs run side by side pick their ports at the same time, before
// any of their servers binds: a port free for one is free for the others
// too. Each port handed out is claimed with a lock on the byte of that
// number in one file of the user's, held until this process ends (the kernel
// drops it however the process ends), and a port another test program holds
// is passed over. The file is opened as the program loads, so that tests
// counting their descriptors see it from the start.
int open_claims() {
    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vidcore-e2e-ports-" + std::to_string(getuid());
    return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}
const int g_claims = open_claims();

bool claim(int port) {
    if (g_claims < 0)
        return true; // no claims to be had here: the bind check alone decides
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = port;
    l.l_len = 1;
    return fcntl(g_claims, F_OFD_SETLK, &l) == 0;
}

// A port of 10000..56000 outside the ephemeral range (with a partner, p
// and p + partner) that is free now, was not handed out before by this
// process and is not claimed by another test program.
int pick(int partner) {
    std::lock_guard<std::mutex> lk(g_mutex);
    std::uniform_int_distribution<int> dist(10000, 56000);
    for (int i = 0; i < 20000; ++i) {
        int p = dist(rng());
        if (ephemeral(p) || g_given.count(p) || !port_free(p))
            continue;
        if (partner && (ephemeral(p + partner) || g_given.count(p + partner) || !port_free(p + partner)))
            continue;
        // Once claimed, a port is never handed out again by this process,
        // even when its partner could not be had.
        if (!claim(p))
            continue;
        g_given.insert(p);
        if (partner) {
            if (!claim(p + partner))
                continue;
            g_given.insert(p + partner);
        }
        return p;
    }
    return -1;
}

std::string doc_path(const std::string &config_dir, const std::string &doc) {
    return config_dir + "/" + doc + ".json";
}

Json load(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    Json j = Json::parse(ss.str(), nullptr, false);
    return j.is_discarded() ? Json() : j;
}

// Every integer member a pattern names in doc, as JSON pointers.
void expand(const Json &doc, const std::vector<std::string> &segs, size_t i, const std::string &at,
            std::vector<std::string> *out) {
    if (i == segs.size()) {
        if (doc.is_number_integer())
            out->push_back(at);
        return;
    }
    if (segs[i] == "*") {
        if (doc.is_array())
            for (size_t k = 0; k < doc.size(); ++k)
                expand(doc[k], segs, i + 1, at + "/" + std::to_string(k), out);
        return;
    }
    if (doc.is_object()) {
        auto it = doc.find(segs[i]);
        if (it != doc.end())
            expand(*it, segs, i + 1, at + "/" + segs[i], out);
    }
}

std::vector<std::string> pointers(const Json &doc, const std::string &pattern) {
    std::vector<std::string> segs;
    std::stringstream ss(pattern.substr(1));
    for (std::string s; std::getline(ss, s, '/');)
        segs.push_back(s);
    std::vector<std::string> out;
    expand(doc, segs, 0, "", &out);
    return out;
}

// Visits every port setting; fn may change the value in place. The
// documents it changed are written back.
template <class F> std::map<std::string, int> each_port(const std::string &config_dir, bool write, F fn) {
    std::map<std::string, int> found;
    std::map<std::string, Json> docs;
    auto doc = [&](const std::string &name) -> Json & {
        auto it = docs.find(name);
        if (it == docs.end())
            it = docs.emplace(name, load(doc_path(config_dir, name))).first;
        return it->second;
    };
    Json &net = doc("network_setup");
    if (net.is_object() && net.contains("ports") && net["ports"].is_object()) {
        // http first: it needs its API partner port free as well.
        std::vector<std::string> keys;
        for (auto it = net["ports"].begin(); it != net["ports"].end(); ++it)
            if (it.value().is_number_integer())
                keys.push_back(it.key());
        std::stable_partition(keys.begin(), keys.end(), [](const std::string &k) { return k == "http"; });
        for (const std::string &k : keys) {
            Json &v = net["ports"][k];
            fn(k, v);
            found[k] = v.get<int>();
        }
    }
    for (const OtherPort &o : kOtherPorts) {
        Json &d = doc(o.doc);
        for (const std::string &p : pointers(d, o.pattern)) {
            Json &v = d[Json::json_pointer(p)];
            fn(std::string(o.doc) + p, v);
            found[std::string(o.doc) + p] = v.get<int>();
        }
    }
    if (write)
        for (auto &d : docs)
            if (d.second.is_object())
                std::ofstream(doc_path(config_dir, d.first)) << d.second.dump(4) << "\n";
    return found;
}

} // namespace

int free_port() { return pick(0); }

int free_port_pair() { return pick(8888); }

int free_rtp_port() { return pick(1); }

std::map<std::string, int> port_settings(const std::string &config_dir) {
    return each_port(config_dir, false, [](const std::string &, Json &) {});
}

std::map<std::string, int> assign_free_ports(const std::string &config_dir) {
    return each_port(config_dir, true,
                     [](const std::string &name, Json &v) {
                         v = name == "http" ? free_port_pair() : name == "rtp" ? free_rtp_port() : free_port();
                     });
}

bool udp_port_bound(int port) {
    char hex[8];
    snprintf(hex, sizeof hex, ":%04X ", port);
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        FILE *f = fopen(table, "r");
        if (!f)
            continue;
        char line[512];
        bool found = false;
        while (!found && fgets(line, sizeof line, f)) {
            // local_address is the second column: "  sl  local_address ..."
            const char *local = strchr(line, ':');
            if (local && (local = strchr(local + 1, ':')) && strncmp(local, hex, 6) == 0)
                found = true;
        }
        fclose(f);
        if (found)
            return true;
    }
    return false;
}

} // namespace e2e
