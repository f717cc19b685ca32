// The family's devices find each other on the LAN: JSON datagrams on the
// multicast group 224.170.1.242:21007. A request is answered by every
// device with a description of itself; the asking device collects the
// answers for a window and lists them. The same channel carries a
// keepalive each device sends to itself: while it stays unheard the
// sockets are made again.
//
// On a host run everything stays on the loopback interface (membership and
// sending on 127.0.0.1, TTL 0, answering 127.0.0.1, the one address the
// peers reach); only inside a test's private network namespace does the
// module use the default interface and the device's own address.
#include "device_search_test.h"
#include "system.h"

#include "api_entry.h"
#include "api_options.h"
#include "framework.h"
#include "hostroot.h"
#include "json_parse.h"
#include "log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr const char *kGroupAddr = "224.170.1.242";
constexpr int kPort = 21007;
constexpr size_t kMaxDatagram = 1023;
// A list holds at most this many devices: answers beyond it are dropped,
// so a flood cannot grow the table without bound.
constexpr size_t kMaxDevices = 1024;
constexpr int64_t kKeepaliveEveryMs = 10000;

int64_t steady_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the receive thread reads of the settings: its own copy, so it never
// waits for the system guard (a list request may run for seconds while the
// answers arrive).
struct Identity {
    std::string sn;
    std::string name;
    int web_port = 0;
    int product_id = 0;
    int workmode = 0;
};

// One answering device of a list.
struct DeviceRecord {
    std::string device_sn;
    std::string device_name;
    std::string generation;
    int workmode_id = 0;
    int product_id = 0;
    std::string ip;
    int web_port = 0;
};

struct Module {
    // Start, stop and the restart's second half one at a time.
    std::mutex life;
    std::atomic<bool> run{false};
    std::atomic<bool> ready{false};
    // On the module clock: set by the start before the receive thread
    // begins, which sets the ready flag once it has passed.
    int64_t ready_at = 0;
    // The send socket is used by three threads (answers, requests,
    // keepalives) and closed by the stop: the fd never changes under a send.
    std::mutex send_mutex;
    int send_sock = -1;
    // Wakes the receive thread for the stop.
    int wake_fd = -1;
    std::thread recv_thread;
    // Counts the starts, and whether the system wants the module running:
    // a restart whose pause outlived a stop, or saw another start, does not
    // start the module again.
    uint64_t generation = 0;
    bool wanted = false;

    std::mutex id_mutex;
    Identity id;

    std::mutex table_mutex;
    std::map<std::string, DeviceRecord> table;
    bool collecting = false;
    std::atomic<bool> busy{false};

    std::mutex keepalive_mutex;
    int64_t last_keepalive = 0;
    bool judge_next = false;
    std::atomic<bool> heard{false};
    int missed = 0;

    std::atomic<int> restarts{0};
    DeviceSearchTestTiming timing;
};

// Never destroyed: a restart thread may still be in its pause at the exit.
Module &mod() {
    static Module *m = new Module;
    return *m;
}

int64_t now_ms() {
    Module &m = mod();
    return m.timing.now_ms ? m.timing.now_ms() : steady_now_ms();
}

// The device's own form: the default interface, TTL 64, its own address.
// Only inside a test's private network namespace on a host.
bool lan_form() { return private_net_active(); }

Identity identity() {
    Module &m = mod();
    std::lock_guard<std::mutex> lk(m.id_mutex);
    return m.id;
}

// Compared in place: the receive path asks it of every datagram.
bool is_own_sn(const std::string &sn) {
    Module &m = mod();
    std::lock_guard<std::mutex> lk(m.id_mutex);
    return sn == m.id.sn;
}

std::string text_member(const Json &obj, const char *key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The address the device answers with: eth0's, else wlan0's; on a host run
// 127.0.0.1.
std::string own_address() {
    if (!lan_form())
        return "127.0.0.1";
    NetData d = GetNetData("eth0");
    if (std::strcmp(d.ipAddr, "0.0.0.0") == 0)
        d = GetNetData("wlan0");
    return d.ipAddr;
}

// Sends one datagram to the group: false when nothing went out.
bool send_msg(const Json &msg) {
    Module &m = mod();
    if (!m.ready.load())
        return false;
    const std::string text = msg.dump(4);
    std::lock_guard<std::mutex> lk(m.send_mutex);
    if (m.send_sock < 0)
        return false;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(m.send_sock, SOL_SOCKET, SO_ERROR, &err, &len) < 0) {
        LOGE("Error getting socket error code: %s\n", strerror(errno));
        return false;
    }
    if (err != 0) {
        LOGE("Socket error: %s\n", strerror(err));
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    inet_pton(AF_INET, kGroupAddr, &to.sin_addr);
    return sendto(m.send_sock, text.data(), text.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&to),
                  sizeof to) == static_cast<ssize_t>(text.size());
}

void answer_request(const std::string &master_sn) {
    const Identity id = identity();
    Json data = Json::object();
    data["ip"] = own_address();
    data["web_port"] = id.web_port;
    data["product_id"] = id.product_id;
    data["workmode_id"] = id.workmode;
    data["device_sn"] = id.sn;
    data["device_name"] = id.name;
    data["generation"] = "1";
    Json msg = Json::object();
    msg["opt"] = "check_devices_result";
    msg["master_device_sn"] = master_sn;
    msg["data"] = std::move(data);
    send_msg(msg);
}

// An answer to our own request, while a list collects. A record with a
// mistyped field is dropped; so is one whose address or web port could not
// be a link to the device.
void record_result(const Json &msg) {
    Module &m = mod();
    DeviceRecord rec;
    try {
        const Json &data = msg.at("data");
        rec.device_sn = data.at("device_sn").get<std::string>();
        rec.device_name = data.at("device_name").get<std::string>();
        rec.generation = data.contains("generation") ? data.at("generation").get<std::string>() : "1";
        rec.workmode_id = data.at("workmode_id").get<int>();
        rec.product_id = data.at("product_id").get<int>();
        rec.ip = data.at("ip").get<std::string>();
        rec.web_port = data.at("web_port").get<int>();
    } catch (const std::exception &e) {
        fprintf(stderr, "%s\n", e.what());
        return;
    }
    if (!is_valid_ipv4(rec.ip) || rec.web_port < 1 || rec.web_port > 65535)
        return;
    std::lock_guard<std::mutex> lk(m.table_mutex);
    if (!m.collecting)
        return;
    auto it = m.table.find(rec.ip);
    if (it != m.table.end())
        it->second = std::move(rec);
    else if (m.table.size() < kMaxDevices)
        m.table.emplace(rec.ip, std::move(rec));
}

void handle_datagram(const char *buf, size_t n) {
    Json msg = json_parse_or_discarded<Json>(std::string_view(buf, n));
    if (msg.is_discarded() || !msg.is_object())
        return;
    auto opt = msg.find("opt");
    auto master = msg.find("master_device_sn");
    if (opt == msg.end() || master == msg.end() || !opt->is_string() || !master->is_string())
        return;
    const std::string o = opt->get<std::string>();
    const std::string sn = master->get<std::string>();
    if (o == "check_devices_request") {
        answer_request(sn);
    } else if (o == "check_devices_result") {
        if (is_own_sn(sn))
            record_result(msg);
    } else if (o == "keepalive") {
        if (is_own_sn(sn))
            mod().heard = true;
    }
}

int open_recv_socket() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LOGE("socket error recv_sock=%d \n", fd);
        return -1;
    }
    LOGD("devicesearch hostPort=%d \n", kPort);
    const int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
        LOGE("recv_thr setsockopt fail!\n");
        close(fd);
        return -1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kPort);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0) {
        LOGE("bind() error \n");
        close(fd);
        return -1;
    }
    ip_mreq mreq{};
    inet_pton(AF_INET, kGroupAddr, &mreq.imr_multiaddr);
    mreq.imr_interface.s_addr = lan_form() ? htonl(INADDR_ANY) : htonl(INADDR_LOOPBACK);
    setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq);
    int fl = fcntl(fd, F_GETFL, 0);
    if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0)
        LOGE("fcntl error \n");
    return fd;
}

// The receive thread: sets the ready flag once the start's delay is over,
// and waits only while no datagram does, so junk costs only its parse.
void recv_thr() {
    Module &m = mod();
    int fd = open_recv_socket();
    char buf[kMaxDatagram + 1];
    while (fd >= 0 && m.run.load()) {
        if (!m.ready.load() && now_ms() >= m.ready_at)
            m.ready = true;
        pollfd p[2] = {{fd, POLLIN, 0}, {m.wake_fd, POLLIN, 0}};
        if (poll(p, 2, 100) <= 0)
            continue;
        if (p[1].revents)
            break;
        ssize_t n = recv(fd, buf, kMaxDatagram, MSG_DONTWAIT);
        if (n >= 0)
            handle_datagram(buf, static_cast<size_t>(n));
    }
    if (fd >= 0)
        close(fd);
    m.run = false;
    LOGD("Exit recv thr \n");
}

void start_locked(Framework &fw) {
    Module &m = mod();
    LOGD("Start_DeviceSerach_Recv_Thr \n");
    if (m.run.load())
        return;
    // What a receive thread that ended by itself left.
    if (m.recv_thread.joinable())
        m.recv_thread.join();
    if (m.wake_fd >= 0)
        close(m.wake_fd);
    m.wake_fd = -1;
    {
        std::lock_guard<std::mutex> lk(m.send_mutex);
        if (m.send_sock >= 0)
            close(m.send_sock);
        m.send_sock = -1;
    }
    m.ready = false;
    device_search_refresh(fw);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    LOGD("init send_sock=%d \n", fd);
    if (fd < 0) {
        LOGE("socket error send_sock=%d \n", fd);
        return;
    }
    const int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
        LOGE("setsockopt send_sock setsockopt fail!\n");
        close(fd);
        return;
    }
    if (lan_form()) {
        const int ttl = 64;
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    } else {
        in_addr lo{};
        lo.s_addr = htonl(INADDR_LOOPBACK);
        const unsigned char ttl = 0, loop = 1;
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &lo, sizeof lo);
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    }
    m.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    {
        std::lock_guard<std::mutex> lk(m.send_mutex);
        m.send_sock = fd;
    }
    // The ready delay runs on the receive thread: the start returns at once.
    m.ready_at = now_ms() + m.timing.ready_ms;
    m.run = true;
    m.generation++;
    m.recv_thread = std::thread(recv_thr);
    pthread_setname_np(m.recv_thread.native_handle(), "devsearch_recv");
    LOGD("Start_DeviceSerach_Recv_Thr success\n");
}

void exit_locked() {
    Module &m = mod();
    LOGD("Exit_DeviceSerach_Recv_Thr \n");
    m.ready = false;
    {
        std::lock_guard<std::mutex> lk(m.send_mutex);
        if (m.send_sock >= 0)
            close(m.send_sock);
        m.send_sock = -1;
    }
    if (m.run.exchange(false)) {
        const uint64_t one = 1;
        if (m.wake_fd >= 0 && write(m.wake_fd, &one, sizeof one) < 0)
            LOGE("cannot wake the receive thread: %s\n", strerror(errno));
    }
    if (m.recv_thread.joinable())
        m.recv_thread.join();
    if (m.wake_fd >= 0)
        close(m.wake_fd);
    m.wake_fd = -1;
    LOGD("Exit_DeviceSerach_Recv_Thr exit success \n");
}

// The sockets made again, in a thread of its own: the pause between the
// stop and the start keeps the caller (the fast monitor) waiting for
// nothing.
void Restart(Framework *fw) {
    Module &m = mod();
    uint64_t gen;
    {
        std::lock_guard<std::mutex> lk(m.life);
        LOGD("Restart DeviceSerach_Recv_Thr \n");
        gen = m.generation;
        exit_locked();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(m.timing.restart_pause_ms));
    std::lock_guard<std::mutex> lk(m.life);
    // A stop or another start since: that one holds.
    if (m.wanted && m.generation == gen)
        start_locked(*fw);
    m.restarts++;
}

int get_devices_list(Framework &fw, Json &, Json &reply) {
    reply["data"] = Get_Devices_Json(fw);
    return 0;
}

int other_opt(Framework &, Json &, Json &) { return 0; }

const ApiOptionTable kDeviceSearchOptions = {
    {
        {"get_devices_list", get_devices_list},
    },
    other_opt,
};

} // namespace

void device_search_refresh(Framework &fw) {
    Json sys = fw.get_system_setup();
    Json net = fw.get_network_setup();
    Identity id;
    if (sys.contains("sys_attr") && sys["sys_attr"].is_object()) {
        id.sn = text_member(sys["sys_attr"], "SN");
        id.name = text_member(sys["sys_attr"], "device_name");
    }
    if (net.contains("ports") && net["ports"].is_object())
        id.web_port = api_int_member(net["ports"], "http", 0);
    id.product_id = fw.get_product_id();
    id.workmode = fw.get_workmode_id();
    Module &m = mod();
    std::lock_guard<std::mutex> lk(m.id_mutex);
    m.id = std::move(id);
}

int Start_DeviceSerach_Recv_Thr(Framework &fw) {
    Module &m = mod();
    std::lock_guard<std::mutex> lk(m.life);
    m.wanted = true;
    start_locked(fw);
    return m.run.load() ? 0 : -1;
}

void Exit_DeviceSerach_Recv_Thr() {
    Module &m = mod();
    std::lock_guard<std::mutex> lk(m.life);
    m.wanted = false;
    exit_locked();
}

void send_device_serach_msg(Framework &) {
    LOGD("run send_device_serach_msg() \n");
    Json msg = Json::object();
    msg["opt"] = "check_devices_request";
    msg["master_device_sn"] = identity().sn;
    send_msg(msg);
}

Json Get_Devices_Json(Framework &fw) {
    Module &m = mod();
    Json result;
    if (!m.ready.load())
        return result;
    {
        std::lock_guard<std::mutex> lk(m.send_mutex);
        if (m.send_sock < 0)
            return result;
    }
    bool idle = false;
    if (!m.busy.compare_exchange_strong(idle, true))
        return result;
    device_search_refresh(fw);
    {
        std::lock_guard<std::mutex> lk(m.table_mutex);
        m.table.clear();
        m.collecting = true;
    }
    send_device_serach_msg(fw);
    const int64_t until = now_ms() + m.timing.window_ms;
    while (now_ms() < until && m.run.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(20, until - now_ms())));
    std::map<std::string, DeviceRecord> devices;
    {
        std::lock_guard<std::mutex> lk(m.table_mutex);
        m.collecting = false;
        devices.swap(m.table);
    }
    if (devices.empty()) {
        LOGD("devices_map == empty \n");
        m.busy = false;
        return result;
    }
    result = Json::array();
    for (const auto &kv : devices) {
        const DeviceRecord &r = kv.second;
        printf("%s  %s  %d  %s\n", kv.first.c_str(), r.ip.c_str(), r.web_port, r.device_sn.c_str());
        Json o = Json::object();
        o["ip"] = r.ip;
        o["web_port"] = r.web_port;
        o["device_sn"] = r.device_sn;
        o["device_name"] = r.device_name;
        o["workmode_id"] = r.workmode_id;
        o["product_id"] = r.product_id;
        if (!r.generation.empty())
            o["generation"] = r.generation;
        result.push_back(std::move(o));
    }
    m.busy = false;
    return result;
}

// The keepalive step, every fifth second or so from the fast monitor. It
// never waits: the keepalive sent now is judged at the next step, 10 s
// later. A step while the sockets (re)start sends nothing and has nothing
// judged.
void device_search_keepalive(Framework &fw) {
    Module &m = mod();
    if (!m.run.load())
        return;
    std::lock_guard<std::mutex> lk(m.keepalive_mutex);
    const int64_t now = now_ms();
    if (m.last_keepalive != 0 && now - m.last_keepalive < kKeepaliveEveryMs)
        return;
    m.last_keepalive = now;
    // The runtime monitor changes the work mode on its own round: answers
    // follow it from here.
    {
        std::lock_guard<std::mutex> il(m.id_mutex);
        m.id.workmode = fw.get_workmode_id();
    }
    if (m.judge_next) {
        m.judge_next = false;
        if (m.heard.load()) {
            m.missed = 0;
        } else {
            if (m.missed > 5)
                m.missed = 0;
            if (m.missed >= 1) {
                m.missed++;
            } else {
                m.missed = 1;
                std::thread(Restart, &fw).detach();
                return;
            }
        }
    }
    if (!m.ready.load())
        return;
    m.heard = false;
    Json msg = Json::object();
    msg["opt"] = "keepalive";
    msg["master_device_sn"] = identity().sn;
    send_msg(msg);
    m.judge_next = true;
}

int system_devices_funtion(Framework &fw, Json &req, Json &reply) {
    kDeviceSearchOptions.run(req.at("opt").get<std::string>(), fw, req, reply);
    return 0;
}

void device_search_timing_for_test(const DeviceSearchTestTiming &t) { mod().timing = t; }
bool device_search_ready_for_test() { return mod().ready.load(); }
bool device_search_busy_for_test() { return mod().busy.load(); }
int device_search_restarts_for_test() { return mod().restarts.load(); }
pthread_t device_search_recv_thread_for_test() {
    Module &m = mod();
    std::lock_guard<std::mutex> lk(m.life);
    return m.recv_thread.joinable() ? m.recv_thread.native_handle() : pthread_t();
}
