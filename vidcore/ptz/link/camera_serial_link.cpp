// The camera serial link: one set of ports for the whole process, written
// together, read for the camera's answer.
#include "camera_serial_link.h"

#include "../../board/board.h"
#include "global_params.h"
#include "log.h"
#include "product_config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kPortRs232 = 1;
constexpr int kPortRs485 = 2;
constexpr int kPortUsb = 3;
// How long the line must stay silent before an answer counts as complete.
constexpr int kAnswerWaitMs = 100;

// A descriptor of -1 means the port is closed, and all ports share baud_rate. Only send_msg takes
// link_lock; init, shut and a direct port_check rely on the exported functions holding
// g_wrapper_lock.
struct CameraSerialLink {
    int usb_fd = -1;
    int rs232_fd = -1;
    int rs485_fd = -1;
    int baud_rate = 0;
    bool failed = false;
    std::mutex link_lock;

    ~CameraSerialLink() { close_all(); }

    // Resetting to -1 makes a second close harmless, which matters because a failed check, a
    // failed write and close_all can all reach the same port.
    void close_port(int *fd) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    void close_all() {
        close_port(&usb_fd);
        close_port(&rs232_fd);
        close_port(&rs485_fd);
    }

    // Opens and sets up one port; a port that fails stays closed. `caller`
    // names the step in the log.
    void open_port(int port, int *fd, const char *caller) {
        *fd = serial_open_by_type(port);
        if (*fd < 0) {
            log_warning(log_base_name(__FILE__), caller, __LINE__, "Open serial_id %d failed !!\n", port);
            return;
        }
        log_debug(log_base_name(__FILE__), caller, __LINE__, "Open serial_id %d success, fd %d\n", port, *fd);
        if (port == kPortRs485)
            serial_select_mode(2); // the transceiver listens until we send
        if (serial_set_opt(*fd, baud_rate, 8, 'n', 1, 'n') != 0) {
            log_warning(log_base_name(__FILE__), caller, __LINE__, "uart_set serial_id %d failed\n", port);
            close_port(fd);
        }
    }

    // A port whose line reports an error or hang-up is closed and marks the
    // link failed; the link stays failed until it is opened again, so a
    // half-working set of ports never passes for a working one.
    bool port_check() {
        int passed = 0;
        for (int *fd : {&usb_fd, &rs232_fd, &rs485_fd}) {
            if (*fd < 0)
                continue;
            // The zero timeout makes this a snapshot. poll reports the error bits whether or not
            // they are asked for, and a port that is merely too busy to take data still passes.
            pollfd p{*fd, POLLOUT, 0};
            const int r = poll(&p, 1, 0);
            if (r < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                failed = true;
                close_port(fd);
                continue;
            }
            ++passed;
        }
        // With USB hung up and RS232 healthy, passed is 1 but failed is set, so the link does not
        // pass.
        return passed > 0 && !failed;
    }

    int init(int rate) {
        // This is the one place that clears the flag. A USB port reopened by send_msg does not
        // clear it, so recovery takes a close and a new open.
        failed = false;
        if (rate <= 0)
            return -1;
        GlobalParams gp{};
        global_params_get(&gp);
        baud_rate = rate;
        if (has_usb_serial())
            open_port(kPortUsb, &usb_fd, "init");
        if (gp.product_id == kKeyboardProductId) {
            open_port(kPortRs485, &rs485_fd, "init");
            open_port(kPortRs232, &rs232_fd, "init");
        }
        LOGD("####Initialize the client serial port done!#### baudrate %d\n", baud_rate);
        // A port that could not be opened is skipped by the check and does not mark the link
        // failed. On the keyboard, RS485 alone is therefore enough for success.
        if (port_check())
            return 0;
        // open_port overwrites the descriptor it is given without closing it, so a failed init
        // must leave every port at -1 for the next attempt.
        close_all();
        baud_rate = 0;
        return -1;
    }

    void shut() {
        close_all();
        baud_rate = 0;
    }

    int send_msg(const SerialLinkMessage *req, SerialLinkMessage *ans) {
        // The length is checked before anything is cleared or written, so on this path the
        // caller's answer keeps its old content.
        if (req == nullptr || ans == nullptr || req->length < 1 || req->length > SERIAL_LINK_MAX)
            return -1;
        std::lock_guard<std::mutex> lock(link_lock);
        *ans = SerialLinkMessage{};

        // The USB adapter may come and go while the link is open. It is opened or closed here on
        // each send, at the rate kept from init, and before port_check so that a port opened just
        // now is checked too.
        const bool usb_present = has_usb_serial();
        if (usb_fd < 0 && usb_present)
            open_port(kPortUsb, &usb_fd, "send_msg");
        else if (usb_fd >= 0 && !usb_present)
            close_port(&usb_fd);

        if (!port_check())
            return -1;

        // A failed write does not stop the frame from going out on the remaining ports. The send
        // then returns -1, and later sends stop at port_check because failed stays set.
        bool short_write = false;
        if (rs232_fd >= 0 && !serial_write_all(rs232_fd, req->data, req->length)) {
            LOGW("[send_msg] rs232 write error\n");
            close_port(&rs232_fd);
            failed = short_write = true;
        }
        if (rs485_fd >= 0) {
            // The transceiver drives the line until every byte has left the
            // port, however long that takes at the link's rate; turning it
            // round earlier cuts the end of the frame.
            serial_select_mode(3);
            const bool ok = serial_write_all(rs485_fd, req->data, req->length);
            if (ok)
                tcdrain(rs485_fd);
            // The transceiver goes back to listening after a failed write as well, and before the
            // port is closed.
            serial_select_mode(2);
            if (!ok) {
                LOGW("[send_msg] rs485_422 write error\n");
                close_port(&rs485_fd);
                failed = short_write = true;
            }
        }
        if (usb_fd >= 0 && !serial_write_all(usb_fd, req->data, req->length)) {
            LOGW("[send_msg] usb write error\n");
            close_port(&usb_fd);
            failed = short_write = true;
        }
        if (short_write)
            return -1;
        // A VISCA request waits for its answer even with collect 0; the Pelco types wait only with
        // collect 1.
        if (req->msg_type == SERIAL_LINK_VISCA || req->collect == 1)
            return resv_msg(req, ans);
        return req->length;
    }

    // Run with the link lock held.
    int resv_msg(const SerialLinkMessage *req, SerialLinkMessage *ans) {
        ans->msg_type = req->msg_type;
        ans->collect = req->collect;
        uint8_t chunk[SERIAL_LINK_MAX];
        // Pelco takes the first read as the whole answer. VISCA gathers reads until the line falls
        // silent or, with collect 0, until both an acknowledgement and a completion are in.
        for (;;) {
            pollfd fds[3];
            int n = 0;
            for (int fd : {usb_fd, rs232_fd, rs485_fd})
                if (fd >= 0)
                    fds[n++] = pollfd{fd, POLLIN, 0};
            // The wait starts anew on each round, so a VISCA answer may take longer than 100 ms in
            // total as long as no gap reaches that. n is at least 1 here, since send_msg goes no
            // further without an open port.
            const int r = poll(fds, static_cast<nfds_t>(n), kAnswerWaitMs);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                LOGW("select error");
                return -1;
            }
            if (r == 0) {
                // For VISCA with collect 1 silence is the normal end. The result is 0 even when
                // bytes were gathered, so the caller has to look at the answer's length.
                if (req->msg_type == SERIAL_LINK_VISCA) {
                    printf("visca recv timeout, no data received  ");
                    fflush(stdout);
                    return 0;
                }
                LOGW("timeout occurred, no data received\n");
                return -2;
            }
            // One port is served per round, in the order USB, RS232, RS485; data on another stays
            // queued for the next poll. Error bits count as ready so that read reports the failure
            // instead of the loop spinning on it.
            int ready = -1;
            for (int i = 0; i < n && ready < 0; ++i)
                if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0)
                    ready = fds[i].fd;
            if (ready < 0)
                continue;
            const ssize_t got = read(ready, chunk, sizeof chunk);
            if (got <= 0) {
                LOGW("read errno: %d\n", got < 0 ? errno : 0);
                return -2;
            }
            const int count = static_cast<int>(got);
            // The copy fits without a check because chunk and the answer's data have the same
            // size.
            if (req->msg_type != SERIAL_LINK_VISCA) {
                memcpy(ans->data, chunk, static_cast<size_t>(count));
                ans->length = count;
                return count;
            }
            // The bytes gathered before the overflow stay in the answer.
            if (ans->length + count > SERIAL_LINK_MAX)
                return -2;
            memcpy(ans->data + ans->length, chunk, static_cast<size_t>(count));
            ans->length += count;
            // Two three-byte replies are the least that can end the wait. With 90 41 FF 90 51 FF,
            // i = 0 sets ack and i = 3 sets done; the first byte of each triple is not looked at.
            if (req->collect == 0 && ans->length > 5) {
                bool ack = false, done = false;
                for (int i = 0; i + 3 <= ans->length; i += 3) {
                    if (ans->data[i + 1] == 0x41 && ans->data[i + 2] == 0xFF)
                        ack = true;
                    else if (ans->data[i + 1] == 0x51 && ans->data[i + 2] == 0xFF)
                        done = true;
                }
                if (ack && done)
                    return count;
            }
        }
    }
};

CameraSerialLink g_link;
// It is held through a whole send, including the wait for the answer, so open, close and the ready
// check block until that ends. It is taken before link_lock.
std::mutex g_wrapper_lock;
bool g_open = false;

} // namespace

int camera_serial_link_open(int baud_rate) {
    std::lock_guard<std::mutex> lock(g_wrapper_lock);
    // A second open leaves the ports and their rate as the first caller set them.
    if (g_open)
        return -1;
    const int r = g_link.init(baud_rate);
    if (r == 0)
        g_open = true;
    return r;
}

void camera_serial_link_close() {
    std::lock_guard<std::mutex> lock(g_wrapper_lock);
    if (!g_open)
        return;
    g_link.shut();
    g_open = false;
}

int camera_serial_link_send(const SerialLinkMessage *request, SerialLinkMessage *answer) {
    std::lock_guard<std::mutex> lock(g_wrapper_lock);
    if (!g_open)
        return -1;
    return g_link.send_msg(request, answer);
}

int camera_serial_link_is_ready() {
    std::lock_guard<std::mutex> lock(g_wrapper_lock);
    if (!g_open)
        return 0;
    // The check can change the link: a port found in error is closed here, and sends fail from
    // then on.
    return g_link.port_check() ? 1 : 0;
}
