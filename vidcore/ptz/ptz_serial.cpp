// The serial PTZ port: a listen thread that cuts frames out of what the
// PTZ lines receive, and a send thread that executes them (VISCA, Pelco-D,
// Pelco-P on cameras; the V5 set on boxes), answers on the line a frame
// came from and passes commands for other cameras down the chain.
#include "ptz_serial.h"

#include "../board/board.h"
#include "log.h"
#include "product_config.h"
#include "wire/pelco_frame.h"
#include "wire/ptz_serial_split.h"
#include "wire/v5_command.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLineCount = 3;
// Bytes that form no frame are dropped after this much silence.
constexpr int kSilenceMs = 1000;
constexpr int kIdlePollMs = 200;
// Pacing of the line: between acknowledge and completion, after a notice.
constexpr int kAckGapMs = 10;
constexpr int kNoticeGapMs = 50;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Writes all bytes on one line under its write lock; false when the line is
// closed or the write fails.
bool write_line(PTZSerialPort *port, int id, const uint8_t *bytes, int count) {
    if (id < 0 || id >= kLineCount || !bytes || count <= 0)
        return false;
    std::lock_guard<std::mutex> lk(port->write_mu[id]);
    const int fd = port->fd[id];
    if (fd < 0)
        return false;
    return serial_write_all(fd, bytes, count);
}

void line_setup(PTZSerialPort *port, int id) {
    if (port->fd[id] < 0)
        return;
    if (serial_set_opt(port->fd[id], port->baudrate.load(), 8, 'n', 1, 'n') != 0)
        LOGW("uart_set serial_id %d failed\n", id);
}

// Caller holds line_mu.
void InitSerial(PTZSerialPort *port) {
    for (int id : {0, 2, 1}) {
        const int fd = serial_open_by_type(id);
        if (fd < 0) {
            LOGW("Open serial_id %d failed !!\n", id);
            continue;
        }
        LOGD("Open serial_id %d success, fd %d\n", id, fd);
        {
            std::lock_guard<std::mutex> wk(port->write_mu[id]);
            port->fd[id] = fd;
        }
        if (id == 2)
            serial_select_mode(0);
        line_setup(port, id);
    }
    LOGD("baudrate %d \n", port->baudrate.load());
    LOGD("####Initialize the serial port successfully!#### \n");
}

bool push_msg(PTZSerialPort *port, const uint8_t *bytes, size_t count, int source, uint8_t write_flag) {
    if (count == 0 || count > kSerialMsgMax) {
        LOGW("serial message of %zu bytes dropped\n", count);
        return false;
    }
    PtzSerialMsg m;
    memcpy(m.data, bytes, count);
    m.length = static_cast<int32_t>(count);
    m.source = source;
    m.write = write_flag;
    {
        std::lock_guard<std::mutex> lk(port->mu);
        if (port->queue.size() >= kSerialQueueMax) {
            LOGW("serial queue full, message from serial_id %d dropped\n", source);
            return false;
        }
        port->queue.push_back(m);
    }
    port->queue_cv.notify_one();
    return true;
}

void Return_MSG(PTZSerialPort *port, int id, const uint8_t *bytes, int count) {
    if (!bytes || (id != 0 && id != 2))
        return;
    if (!write_line(port, id, bytes, count))
        LOGW("write  error \n");
}

void Send_MSG_2_Next(PTZSerialPort *port, const PtzSerialMsg *msg) {
    if (!msg)
        return;
    for (int id : {1, 2}) {
        bool open;
        {
            std::lock_guard<std::mutex> lk(port->write_mu[id]);
            open = port->fd[id] >= 0;
        }
        if (open && !write_line(port, id, msg->data, msg->length))
            LOGW("[send_msg] write  error \n");
    }
}

// Only VISCA commands for cameras 1 to 7 that are not this device go on;
// broadcasts and anything else stop here.
void pass_on(PTZSerialPort *port, const PtzSerialMsg &msg, uint8_t address_byte) {
    if (address_byte >= 0x81 && address_byte <= 0x87)
        Send_MSG_2_Next(port, &msg);
}

void send_visca_reply(PTZSerialPort *port, const PtzSerialMsg &msg, const ViscaReply &r, int mode) {
    if (!r.ready || r.msgLen <= 0)
        return;
    const int n1 = std::min<int>(r.msgLen, VISCA_REPLY_MAX);
    const int n2 = std::max(0, std::min<int>(r.msg2Len, VISCA_REPLY_MAX));
    if (msg.source == 2) {
        uint8_t joined[kSerialMsgMax];
        int n = 0;
        memcpy(joined, r.msg, static_cast<size_t>(n1));
        n = n1;
        if (n2 > 0 && n + n2 <= static_cast<int>(sizeof joined)) {
            memcpy(joined + n, r.msg2, static_cast<size_t>(n2));
            n += n2;
        }
        Return_MSG(port, 2, joined, n);
        return;
    }
    if (msg.source != 0)
        return;
    Return_MSG(port, 0, r.msg, n1);
    if (n2 > 0) {
        if (mode == 0)
            sleep_ms(kAckGapMs);
        Return_MSG(port, 0, r.msg2, n2);
    }
}

void pelco_input(PTZSerialPort *port, int side, const PtzSerialMsg &msg) {
    if (port->ctx && port->ctx->pelco_receiver)
        pelco_receiver_input(port->ctx->pelco_receiver, side, msg.data, msg.length);
}

// Steps of the automatic mode from the VISCA ones on (VISCA-only mode).
void visca_steps(PTZSerialPort *port, const PtzSerialMsg &msg, int mode) {
    PtzSerialHooks &peers = ptz_serial_hooks();
    const uint8_t own = static_cast<uint8_t>(0x80 + (port->visca_addr.load() % 128));
    if (is_visca_over_ip_frame(msg.data, static_cast<size_t>(msg.length))) {
        if (msg.data[8] == own || msg.length == 9) {
            if (peers.visca_exec_ip_packet)
                send_visca_reply(port, msg, peers.visca_exec_ip_packet(msg.data, msg.length), mode);
        } else {
            pass_on(port, msg, msg.data[8]);
        }
        return;
    }
    if (msg.data[0] == own) {
        if (peers.visca_exec_serial_packet)
            send_visca_reply(port, msg, peers.visca_exec_serial_packet(msg.data, msg.length), mode);
        return;
    }
    pass_on(port, msg, msg.data[0]);
}

void Send_PTZ_MSG(PTZSerialPort *port, const PtzSerialMsg &msg) {
    if (msg.length <= 0)
        return;
    const int mode = port->mode.load();
    switch (mode) {
    case 0:
        if (msg.data[0] == 0xFF)
            pelco_input(port, 1, msg);
        else if (msg.data[0] == 0xA0)
            pelco_input(port, 2, msg);
        else
            visca_steps(port, msg, mode);
        break;
    case 1:
        visca_steps(port, msg, mode);
        break;
    case 2:
        pelco_input(port, 2, msg);
        break;
    case 3:
        pelco_input(port, 1, msg);
        break;
    default:
        break;
    }
}

void send_position_report(const PtzSerialMsg &msg) {
    const uint8_t *b = msg.data;
    Json pos = Json::object();
    pos["action"] = "get_position";
    pos["p_position"] = b[2] * 256 + b[3];
    pos["t_position"] = b[4] * 256 + b[5];
    pos["z_position"] = (b[6] << 12) | (b[7] << 8) | (b[8] << 4) | b[9];
    Json report = Json::object();
    report["ntk_ptz_position"] = pos;
    PtzSerialHooks &peers = ptz_serial_hooks();
    if (peers.ndi_send_metadata_tag)
        peers.ndi_send_metadata_tag(report.dump().c_str());
}

void Send_Decode_MSG(PTZSerialPort *port, const PtzSerialMsg &msg) {
    if (msg.write) {
        if (msg.length > 0 && !write_line(port, 0, msg.data, msg.length))
            LOGW("[send_msg] write  error \n");
        return;
    }
    if (port->product_id.load() == kPositionReportProductId && msg.length == static_cast<int>(kPositionReportSize) &&
        msg.data[0] == 0x90 && msg.data[1] == 0x66) {
        send_position_report(msg);
        return;
    }
    PtzServiceContext *ctx = port->ctx;
    const V5ApiFn api = [ctx](const Json &req) -> std::string {
        PtzReplyTextFn fn = ctx ? ctx->callback4.load() : nullptr;
        if (!fn)
            throw std::runtime_error("callback slot 4 is empty");
        return fn(req);
    };
    uint8_t out[kV5ReplyMax];
    int out_len = 0;
    if (v5_exec_frame(msg.data, msg.length, api, out, &out_len) && out_len > 0 && !write_line(port, 0, out, out_len))
        LOGW("[send_msg] write  error \n");
}

// ---- the threads ---------------------------------------------------------------

struct WatchedLine {
    int id;
    int fd;
    SerialRxBuffer rx;
    SerialJoin join;
    Clock::time_point last_rx{};
};

void queue_frames(PTZSerialPort *port, WatchedLine &line, SerialFrames frames) {
    const bool joining = port->product_id.load() == kPositionReportProductId;
    for (auto &f : frames) {
        if (!joining) {
            push_msg(port, f.data(), f.size(), line.id, 0);
            continue;
        }
        bool dropped = false;
        for (auto &q : serial_join_feed(line.join, f, &dropped))
            push_msg(port, q.data(), q.size(), line.id, 0);
        if (dropped)
            LOGW("position report pieces from serial_id %d did not join, dropped\n", line.id);
    }
}

void listen_loop(PTZSerialPort *port);

void Serial_Thr_Listen(PTZSerialPort *port) {
    LOGD("Start\n");
    try {
        listen_loop(port);
    } catch (const std::exception &e) {
        // Out of memory at worst; the line goes unread rather than the
        // process down.
        LOGE("listen thread stopped: %s\n", e.what());
    }
    LOGD("Exit\n");
}

void listen_loop(PTZSerialPort *port) {
    std::vector<WatchedLine> lines;
    {
        std::lock_guard<std::mutex> lk(port->line_mu);
        for (int id : {0, 2})
            if (port->fd[id] >= 1)
                lines.push_back(WatchedLine{id, port->fd[id], {}, {}, {}});
    }
    if (lines.empty())
        return;
    while (port->run.load()) {
        std::vector<pollfd> pfds;
        pfds.push_back(pollfd{port->wake[0], POLLIN, 0});
        for (auto &l : lines)
            pfds.push_back(pollfd{l.fd, static_cast<short>(l.fd >= 0 ? POLLIN : 0), 0});
        // Wake in time to drop a line's partial frame after its silence.
        int timeout = kSilenceMs;
        const auto now = Clock::now();
        for (auto &l : lines) {
            if (l.rx.bytes.empty())
                continue;
            const auto left =
                kSilenceMs - std::chrono::duration_cast<std::chrono::milliseconds>(now - l.last_rx).count();
            timeout = std::max(0, std::min<int>(timeout, static_cast<int>(left)));
        }
        const int r = poll(pfds.data(), pfds.size(), timeout);
        if (r < 0 && errno != EINTR)
            LOGW("poll: %s\n", strerror(errno));
        const auto after = Clock::now();
        for (size_t i = 0; i < lines.size(); ++i) {
            WatchedLine &l = lines[i];
            const short ev = r > 0 ? pfds[i + 1].revents : 0;
            if (l.fd >= 0 && (ev & POLLIN)) {
                uint8_t buf[kSerialMsgMax];
                const ssize_t n = read(l.fd, buf, sizeof buf);
                if (n > 0) {
                    l.last_rx = after;
                    int dropped = 0;
                    SerialFrames frames =
                        serial_rx_feed(l.rx, buf, static_cast<size_t>(n), port->product_id.load(), &dropped);
                    if (dropped > 0)
                        LOGW("%d frame(s) longer than %zu bytes from serial_id %d dropped\n", dropped, kSerialMsgMax,
                             l.id);
                    queue_frames(port, l, std::move(frames));
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
            }
            if (l.fd >= 0 && (ev & (POLLERR | POLLHUP | POLLNVAL | POLLIN))) {
                // A line that reports end or error has nothing more to say;
                // watching it would only spin.
                LOGW("serial_id %d stopped answering, no longer read\n", l.id);
                l.fd = -1;
                l.rx.bytes.clear();
                continue;
            }
            if (!l.rx.bytes.empty() &&
                std::chrono::duration_cast<std::chrono::milliseconds>(after - l.last_rx).count() >= kSilenceMs)
                l.rx.bytes.clear();
        }
        if (r > 0 && (pfds[0].revents & POLLIN)) {
            uint8_t b[64];
            while (read(port->wake[0], b, sizeof b) > 0) {
            }
        }
    }
}

void Serial_Thr_SendMsg(PTZSerialPort *port) {
    LOGD("Start\n");
    while (port->run.load()) {
        PtzSerialMsg msg;
        {
            std::unique_lock<std::mutex> lk(port->mu);
            if (port->queue.empty()) {
                port->queue_cv.wait_for(lk, std::chrono::milliseconds(kIdlePollMs),
                                        [port] { return !port->queue.empty() || !port->run.load(); });
                continue;
            }
            msg = port->queue.front();
            port->queue.pop_front();
        }
        const int pid = port->product_id.load();
        if (is_camera_product(pid)) {
            try {
                Send_PTZ_MSG(port, msg);
            } catch (const std::exception &e) {
                LOGW("[Send_PTZ_MSG] error: %s \n", e.what());
            }
        } else if (is_box_product(pid)) {
            try {
                Send_Decode_MSG(port, msg);
            } catch (const std::exception &e) {
                LOGW("[Send_Decode_MSG] error: %s \n", e.what());
            }
        }
    }
    LOGD("Exit\n");
}

void close_wake(PTZSerialPort *port) {
    for (int &fd : port->wake) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

} // namespace

int Serial_StartThr(PTZSerialPort *port, const PtzSerialStart &start) {
    if (!port)
        return -1;
    if (port->listen_thread.joinable() || port->send_thread.joinable())
        Serial_CloseThr(port);
    port->mode = start.mode;
    port->visca_addr = start.visca_addr;
    port->pelco_p_addr = start.pelco_p_addr;
    port->pelco_d_addr = start.pelco_d_addr;
    port->baudrate = start.baudrate;
    port->product_id = start.product_id;
    port->ctx = start.ctx;
    ptz_serial_hooks();
    {
        std::lock_guard<std::mutex> lk(port->line_mu);
        InitSerial(port);
    }
    if (pipe2(port->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        port->wake[0] = port->wake[1] = -1;
        LOGE("pthread_create() --> error  error error error%s \n", "Serial_StartThr");
        Serial_CloseThr(port);
        return -1;
    }
    port->run = true;
    try {
        port->listen_thread = std::thread(Serial_Thr_Listen, port);
        port->send_thread = std::thread(Serial_Thr_SendMsg, port);
    } catch (const std::exception &) {
        LOGE("pthread_create() --> error  error error error%s \n", "Serial_StartThr");
        Serial_CloseThr(port);
        return -1;
    }
    return 0;
}

int Serial_CloseThr(PTZSerialPort *port) {
    if (!port)
        return 0;
    LOGD("Start\n");
    port->run = false;
    if (port->wake[1] >= 0) {
        const uint8_t b = 1;
        if (write(port->wake[1], &b, 1) < 0)
            LOGW("cannot wake the listen thread: %s\n", strerror(errno));
    }
    port->queue_cv.notify_all();
    if (port->listen_thread.joinable())
        port->listen_thread.join();
    if (port->send_thread.joinable())
        port->send_thread.join();
    {
        std::lock_guard<std::mutex> lk(port->mu);
        port->queue.clear();
    }
    {
        std::lock_guard<std::mutex> lk(port->line_mu);
        for (int id = 0; id < kLineCount; ++id) {
            std::lock_guard<std::mutex> wk(port->write_mu[id]);
            if (port->fd[id] >= 0)
                serial_fd_close(port->fd[id]);
            port->fd[id] = -1;
        }
    }
    close_wake(port);
    LOGD("Done\n");
    return 0;
}

int Set_Serial_Baudrate(PTZSerialPort *port, int baud) {
    if (!port)
        return 0;
    std::lock_guard<std::mutex> lk(port->line_mu);
    port->baudrate = baud;
    for (int id : {0, 2, 1})
        line_setup(port, id);
    return 0;
}

int Set_Mode(PTZSerialPort *port, int mode) {
    if (port)
        port->mode = mode;
    return 0;
}

int Set_Addr(PTZSerialPort *port, int type, int address) {
    if (!port)
        return 0;
    if (type == 1)
        port->visca_addr = address;
    else if (type == 2)
        port->pelco_p_addr = address;
    else if (type == 3)
        port->pelco_d_addr = address;
    return 0;
}

int serial_queue_and_write(PTZSerialPort *port, int source, const uint8_t *bytes, int count) {
    if (count <= 0)
        return -1;
    if (!port || !bytes)
        return -1;
    if (static_cast<size_t>(count) > kSerialMsgMax) {
        LOGW("serial message of %d bytes dropped\n", count);
        return -1;
    }
    if (write_line(port, 0, bytes, count))
        sleep_ms(kNoticeGapMs);
    // A camera also executes what it announces, as if it came in on its
    // line; a box has written it already and must not say it twice.
    if (port->run.load() && is_camera_product(port->product_id.load()))
        push_msg(port, bytes, static_cast<size_t>(count), source, 1);
    return 0;
}
