// VISCA-over-IP discovery: the answer to a controller's inquiry, the VISCA
// server's searching client with its device map, and the keyboard's
// standalone searcher.
#include "visca_discovery.h"

#include "../visca_server_internal.h"

#include "hostroot.h"
#include "log.h"

#include "../../system/queries/queries.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kDiscoveryPort = 52380;
// A field of the searching client's reply parse is kept in a record of
// this size; anything beyond it is cut off.
constexpr size_t kFieldRecord = 128;
constexpr const char *kNoMac = "00:00:00:00:00:00";

constexpr uint8_t kFrameStart = 0x02;
constexpr uint8_t kFieldEnd = 0xFF;
constexpr uint8_t kFrameEnd = 0x03;

// The content of a frame 02 <content> FF 03; false for anything else.
bool frame_content(const uint8_t *bytes, int count, const uint8_t **content, size_t *len) {
    if (!bytes || count < 3)
        return false;
    if (bytes[0] != kFrameStart || bytes[count - 2] != kFieldEnd || bytes[count - 1] != kFrameEnd)
        return false;
    *content = bytes + 1;
    *len = static_cast<size_t>(count - 3);
    return true;
}

bool starts_with(const uint8_t *content, size_t len, const char *prefix) {
    const size_t n = std::strlen(prefix);
    return len >= n && std::memcmp(content, prefix, n) == 0;
}

bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// A text of a fixed array that may lack its terminator, at most max bytes.
std::string bounded(const char *text, size_t array_size, size_t max) {
    return std::string(text, strnlen(text, std::min(array_size, max)));
}

std::string err_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// ---- the answer -------------------------------------------------------------

std::vector<uint8_t> reply_frame(const PtzAttr &attr) {
    NetData net = GetNetData("eth0");
    if (bounded(net.ipAddr, sizeof net.ipAddr, 15) == "0.0.0.0")
        net = GetNetData("wlan0");
    // An interface without data still answers in the reply's own forms.
    auto or_else = [](std::string text, const char *fallback) { return text.empty() ? fallback : text; };
    const std::string mac = or_else(bounded(net.macAddr, sizeof net.macAddr, 17), kNoMac);
    const std::string ip = or_else(bounded(net.ipAddr, sizeof net.ipAddr, 15), "0.0.0.0");
    const std::string mask = or_else(bounded(net.subnetMask, sizeof net.subnetMask, 15), "0.0.0.0");
    const std::string gateway = or_else(bounded(net.gateway, sizeof net.gateway, 15), "0.0.0.0");
    const std::string name = bounded(attr.device_name, sizeof attr.device_name, 255);
    const std::string port = std::to_string(attr.rtsp_port).substr(0, 5);

    const std::string fields[] = {
        "MAC:" + mac,         "MODEL:IPCARD", "SOFTVERSION:..", "IPADR:" + ip,         "MASK:" + mask,
        "GATEWAY:" + gateway, "NAME:" + name, "WRITE:on",       "ZRTSPPORT:" + port,
    };
    std::vector<uint8_t> frame;
    frame.reserve(405);
    frame.push_back(kFrameStart);
    for (const std::string &f : fields) {
        frame.insert(frame.end(), f.begin(), f.end());
        frame.push_back(kFieldEnd);
    }
    frame.push_back(kFrameEnd);
    return frame;
}

// ---- the searching client's parse -------------------------------------------

struct FieldKey {
    const char *key;
    std::string SonyViscaDevice::*member;
};

// One field of a reply: taken by the first key found anywhere in it, its
// value read from the key's length on, as the controllers' own searchers do.
void take_server_field(const std::string &field, SonyViscaDevice &dev) {
    if (field.size() > 15 && field.find("MAC:") != std::string::npos) {
        std::string mac = field.substr(4, 17);
        if (!utf8_is_valid(mac.c_str())) {
            mac = field.substr(4, 12);
            if (!utf8_is_valid(mac.c_str()))
                mac = kNoMac;
        }
        dev.mac = mac;
        return;
    }
    static const FieldKey keys[] = {
        {"MODEL:", &SonyViscaDevice::model}, {"SOFTVERSION:", &SonyViscaDevice::softversion},
        {"IPADR:", &SonyViscaDevice::ipadr}, {"MASK:", &SonyViscaDevice::mask},
        {"GATEWAY:", &SonyViscaDevice::gateway}, {"NAME:", &SonyViscaDevice::name},
    };
    for (const FieldKey &k : keys) {
        if (field.find(k.key) == std::string::npos)
            continue;
        dev.*k.member = field.substr(std::strlen(k.key));
        if (k.member == &SonyViscaDevice::softversion)
            dev.softversion = ".";
        return;
    }
}

void put_reply(ViscaServer *server, const uint8_t *content, size_t len) {
    SonyViscaDevice dev;
    size_t start = 0;
    // Only runs closed by an 0xFF inside the content count: the frame's
    // last field is not read.
    for (size_t i = 0; i < len; ++i) {
        if (content[i] != kFieldEnd)
            continue;
        const size_t n = i - start;
        if (n > 0)
            take_server_field(std::string(reinterpret_cast<const char *>(content + start), std::min(n, kFieldRecord)),
                              dev);
        start = i + 1;
    }
    ViscaServer_Put_Device(server, dev.ipadr.c_str(), dev);
}

// The key of a dotted text, digit by digit; any other character counts as
// a digit of its own value, so every text has a key.
int32_t key_of_text(const char *text) {
    uint32_t key = 0;
    uint32_t group = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        if (*p == '.') {
            key = (key << 8) + group;
            group = 0;
        } else {
            group = group * 10u + (static_cast<uint32_t>(*p) - static_cast<uint32_t>('0'));
        }
    }
    key = (key << 8) + group;
    return static_cast<int32_t>(key);
}

// ---- the standalone searcher ------------------------------------------------

struct SearcherState {
    std::mutex mu;
    uint8_t enabled = 0;
    uint8_t debug = 0;
};
SearcherState &searcher() {
    static SearcherState state;
    return state;
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// The rest of a field with the control bytes taken out.
std::string printable_value(const std::string &field, size_t from) {
    std::string v;
    for (size_t i = from; i < field.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (c >= 0x20 && c != 0x7F)
            v.push_back(static_cast<char>(c));
    }
    return v;
}

// One line for a whole search, however many answers found the list full.
void note_dropped(const char *who, size_t dropped) {
    LOGW("%s: the list holds its %zu cameras; %zu answers for further addresses were not kept\n", who,
         kSonyViscaDevicesMax, dropped);
}

bool monotonic_ms(int64_t *ms) {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    *ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    return true;
}

} // namespace

std::vector<uint8_t> visca_discovery_inquiry() {
    static const char content[] = "ENQ:network";
    std::vector<uint8_t> frame;
    frame.push_back(kFrameStart);
    frame.insert(frame.end(), content, content + sizeof content - 1);
    frame.push_back(kFieldEnd);
    frame.push_back(kFrameEnd);
    return frame;
}

DiscoveryReply visca_discovery_handler(ViscaServer *server, const PtzAttr &attr, int role, const uint8_t *bytes,
                                       int count) {
    DiscoveryReply reply;
    const uint8_t *content = nullptr;
    size_t len = 0;
    if (!frame_content(bytes, count, &content, &len))
        return reply;
    if (starts_with(content, len, "ENQ")) {
        if (role == DISCOVERY_ROLE_ANSWER) {
            std::printf("rtsp_port %d\n", attr.rtsp_port);
            reply.msg = reply_frame(attr);
            reply.ready = 1;
        }
    } else if (starts_with(content, len, "MAC")) {
        if (role == DISCOVERY_ROLE_SEARCH && server)
            put_reply(server, content, len);
    }
    return reply;
}

int ViscaServer_Put_Device(ViscaServer *server, const char *ip_text, const SonyViscaDevice &device) {
    if (!server)
        return 0;
    const int32_t key = key_of_text(ip_text ? ip_text : "");
    std::lock_guard<std::mutex> lk(server->devices_mu);
    auto it = server->devices.find(key);
    if (it != server->devices.end())
        it->second = device;
    else if (server->devices.size() < kSonyViscaDevicesMax)
        server->devices.emplace(key, device);
    else
        ++server->devices_dropped;
    return static_cast<int>(server->devices.size());
}

SonyViscaDeviceMap Search_SonyViscaDevices(ViscaServer *server, int seconds) {
    if (!server)
        return {};
    {
        std::lock_guard<std::mutex> lk(server->devices_mu);
        server->devices.clear();
        server->devices_dropped = 0;
    }
    if (!server->searchServer) {
        LOGE("sony visca search client not runing\n");
        return {};
    }
    const std::vector<uint8_t> inquiry = visca_discovery_inquiry();
    server->searchServer->BroadcastMessage(inquiry.data(), static_cast<int>(inquiry.size()));
    std::this_thread::sleep_for(std::chrono::seconds(std::clamp(seconds, 3, 10)));

    SonyViscaDeviceMap found;
    size_t dropped = 0;
    {
        std::lock_guard<std::mutex> lk(server->devices_mu);
        found = server->devices;
        dropped = server->devices_dropped;
    }
    if (dropped > 0)
        note_dropped("sony visca search", dropped);
    if (visca_server_attr().product_flag) {
        LOGE("sony visca search: \n");
        for (const auto &d : found)
            std::printf("device:%s\n", d.second.ipadr.c_str());
        std::printf("\n");
    }
    return found;
}

bool visca_discovery_parse_reply(const uint8_t *bytes, int count, const char *sender_ip, int32_t *key,
                                 SonyViscaDevice *device) {
    if (!bytes || count < 4 || !key || !device)
        return false;
    const uint8_t *content = nullptr;
    size_t len = 0;
    if (!frame_content(bytes, count, &content, &len))
        return false;

    SonyViscaDevice dev;
    bool have_mac = false;
    static const FieldKey keys[] = {
        {"MODEL:", &SonyViscaDevice::model},         {"SOFTVERSION:", &SonyViscaDevice::softversion},
        {"IPADR:", &SonyViscaDevice::ipadr},         {"MASK:", &SonyViscaDevice::mask},
        {"GATEWAY:", &SonyViscaDevice::gateway},     {"NAME:", &SonyViscaDevice::name},
        {"ZRTSPPORT:", &SonyViscaDevice::zrtspport},
    };
    size_t start = 0;
    for (size_t i = 0; i <= len; ++i) {
        if (i < len && content[i] != kFieldEnd)
            continue;
        const std::string field(reinterpret_cast<const char *>(content + start), i - start);
        start = i + 1;
        if (field.empty())
            continue;
        if (starts_with(field, "MAC:")) {
            std::string mac = printable_value(field, 4);
            const bool odd = std::any_of(mac.begin(), mac.end(), [](char c) {
                const unsigned char u = static_cast<unsigned char>(c);
                return u < 0x20 || u > 0x7E;
            });
            dev.mac = (mac.size() <= 11 || odd) ? kNoMac : mac;
            have_mac = true;
            continue;
        }
        for (const FieldKey &k : keys) {
            if (!starts_with(field, k.key))
                continue;
            dev.*k.member = printable_value(field, std::strlen(k.key));
            if (k.member == &SonyViscaDevice::softversion)
                dev.softversion = ".";
            break;
        }
    }
    if (!have_mac)
        return false;

    in_addr addr{};
    if (inet_pton(AF_INET, dev.ipadr.c_str(), &addr) != 1) {
        if (!sender_ip || inet_pton(AF_INET, sender_ip, &addr) != 1)
            return false;
        dev.ipadr = sender_ip;
    }
    *key = static_cast<int32_t>(ntohl(addr.s_addr));
    *device = std::move(dev);
    return true;
}

int SonyViscaDiscovery_Init(int debug) {
    SearcherState &st = searcher();
    std::lock_guard<std::mutex> lk(st.mu);
    st.debug = static_cast<uint8_t>(debug);
    st.enabled = 1;
    return 0;
}

void SonyViscaDiscovery_Deinit() {
    SearcherState &st = searcher();
    std::lock_guard<std::mutex> lk(st.mu);
    st.enabled = 0;
}

SonyViscaDeviceMap SonyViscaDiscovery_Search(int seconds) {
    SearcherState &st = searcher();
    // Searches, start and stop wait for one another: one search owns the
    // port's replies at a time.
    std::lock_guard<std::mutex> lk(st.mu);
    SonyViscaDeviceMap found;
    if (!st.enabled)
        return found;

    Fd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) {
        LOGE("SonyViscaDiscovery socket failed: %s\n", err_text(errno).c_str());
        return found;
    }
    const int one = 1;
    if (setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        LOGE("SonyViscaDiscovery SO_REUSEADDR failed: %s\n", err_text(errno).c_str());
        return found;
    }
    if (setsockopt(sock.get(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) {
        LOGE("SonyViscaDiscovery SO_REUSEPORT failed: %s\n", err_text(errno).c_str());
        return found;
    }
    if (setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
        LOGE("SonyViscaDiscovery SO_BROADCAST failed: %s\n", err_text(errno).c_str());
        return found;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(kDiscoveryPort);
    if (bind(sock.get(), reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        LOGE("SonyViscaDiscovery bind failed: %s\n", err_text(errno).c_str());
        return found;
    }

    const std::vector<uint8_t> inquiry = visca_discovery_inquiry();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kDiscoveryPort);
    inet_pton(AF_INET, net_broadcast_address(), &to.sin_addr);
    const ssize_t sent = sendto(sock.get(), inquiry.data(), inquiry.size(), MSG_NOSIGNAL,
                                reinterpret_cast<sockaddr *>(&to), sizeof to);
    if (sent != static_cast<ssize_t>(inquiry.size())) {
        LOGE("SonyViscaDiscovery broadcast failed: %s\n", err_text(errno).c_str());
        return found;
    }

    int64_t now = 0;
    if (!monotonic_ms(&now)) {
        LOGE("SonyViscaDiscovery clock_gettime failed: %s\n", err_text(errno).c_str());
        return found;
    }
    const int64_t deadline = now + 1000 * static_cast<int64_t>(std::clamp(seconds, 3, 10));
    size_t dropped = 0;
    uint8_t buf[2048];
    while (monotonic_ms(&now) && now < deadline) {
        pollfd p{sock.get(), POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(deadline - now));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            LOGE("SonyViscaDiscovery select failed: %s\n", err_text(errno).c_str());
            break;
        }
        if (r == 0)
            continue;
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        const ssize_t n = recvfrom(sock.get(), buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from),
                                   &from_len);
        if (n <= 0)
            continue;
        char sender[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
        int32_t key = 0;
        SonyViscaDevice dev;
        if (!visca_discovery_parse_reply(buf, static_cast<int>(n), sender, &key, &dev))
            continue;
        if (st.debug)
            std::printf("SonyViscaDiscovery device: %s\n", dev.ipadr.c_str());
        auto it = found.find(key);
        if (it != found.end())
            it->second = std::move(dev);
        else if (found.size() < kSonyViscaDevicesMax)
            found.emplace(key, std::move(dev));
        else
            ++dropped;
    }
    if (dropped > 0)
        note_dropped("SonyViscaDiscovery", dropped);
    return found;
}
