// The VISCA client: one object per controlled camera, over TCP, UDP, the
// camera serial link, the internal serial port or VISCA over IP. It sends
// one message, collects the camera's replies and keeps a link status.
#include "visca_client_internal.h"

#include "../../board/board.h"
#include "../../ptz/ptz.h"
#include "hostroot.h"
#include "log.h"
#include "../wire/net_server.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kRecvMax = 2047;
constexpr int kRawMax = 32;

using Lock = std::lock_guard<std::recursive_mutex>;

// The pointer is borrowed. Close_VISCA_Client destroys the object behind it, so it must not be
// kept past a close. It is null for the serial transports and when no network client is held.
NetClient *net_client_of(ViscaClient *c) {
    switch (c->transport) {
    case 0:
        return c->tcp_client.get();
    case 1:
        return c->udp_client.get();
    case 4:
        return c->ip_client.get();
    default:
        return nullptr;
    }
}

// One answer clears the count and restores the status at once, but silence has to last: after an
// answer, five silent sends leave link_status at 1 and the sixth sets it to 2.
void note_answer(ViscaClient *c, bool answered) {
    if (answered) {
        c->silent_count = 0;
        c->link_status = 1;
        return;
    }
    ++c->silent_count;
    if (c->silent_count > 5)
        c->link_status = 2;
}

bool is_ack_or_done(const uint8_t *m, uint8_t header, uint8_t kind) {
    return m[0] == header && m[1] == kind && m[2] == 0xFF;
}

// Receives until silence, or with `stop` until ACK and completion of the
// addressed camera are both in.
void collect_replies(ViscaClient *c, NetClient *net, ViscaPacket *reply, bool stop, bool framed) {
    // visca_client_frame forces address 1 into what it wraps, so a framed reply is expected from
    // 0x90 whatever c->address says. A plain reply from camera 3 is expected from 0xB0.
    const uint8_t header = framed ? visca_reply_header(1) : visca_reply_header(c->address);
    // Both flags outlive a single receive because the ACK and the completion may arrive in
    // separate reads.
    bool ack = false, done = false;
    uint8_t buf[kRecvMax + 1];
    for (;;) {
        const int n = net->RecvData(buf, kRecvMax);
        if (n <= 0)
            return;
        std::vector<ViscaMessage> got =
            framed ? visca_client_split_framed(buf, n) : visca_split_messages(buf, n);
        for (const ViscaMessage &m : got) {
            // Checked before the push, so the list stays within the maximum. At the limit the rest
            // of this batch is dropped and reading ends, with or without `stop`.
            if (reply->replies.size() >= static_cast<size_t>(VISCA_CLIENT_REPLIES_MAX))
                return;
            reply->replies.push_back(m);
            if (!stop)
                continue;
            if (framed) {
                // Eight header bytes come first, so a framed ACK is 11 bytes long and has its 0xFF
                // at index 10.
                if (m.length > 8 + 2 && m.data[8 + 2] == 0xFF) {
                    ack = ack || is_ack_or_done(m.data + 8, header, 0x41);
                    done = done || is_ack_or_done(m.data + 8, header, 0x51);
                }
            } else if (m.length == 3) {
                ack = ack || is_ack_or_done(m.data, header, 0x41);
                done = done || is_ack_or_done(m.data, header, 0x51);
            }
        }
        // Tested after the whole batch, so messages received together with the completion are
        // still kept.
        if (stop && ack && done)
            return;
    }
}

// Silence is no failure here: the result is still 1 and the missing answer shows in link_status.
// -1 means that there is no client object or that a TCP send failed again after one reconnect.
int send_net(ViscaClient *c, const uint8_t *bytes, int count, ViscaPacket *reply, bool stop, bool framed) {
    NetClient *net = net_client_of(c);
    if (!net) {
        if (c->transport == 0)
            LOGD("visca_tcp_client is NULL \n");
        else if (c->transport == 1)
            LOGD("visca_udp_client is NULL \n");
        else
            LOGD("visca_sony_udp_client is NULL \n");
        return -1;
    }
    if (c->transport == 0) {
        if (net->SendData(bytes, count) != 0) {
            net->Reconnect();
            if (net->SendData(bytes, count) != 0) {
                Close_VISCA_Client(c);
                // The close has just set link_status to 0 and destroyed `net`, so the lost link is
                // recorded after it and `net` must not be used again.
                c->link_status = 2;
                return -1;
            }
        }
        // A TCP stream carries no datagram bounds to frame by.
        framed = false;
    } else {
        (void)net->SendData(bytes, count);
    }
    collect_replies(c, net, reply, stop, framed && c->transport != 0);
    note_answer(c, !reply->replies.empty());
    if (c->transport == 1 && c->silent_count > 5)
        LOGE("receive_udp_data empty_data_count > 5 \n");
    return 1;
}

int send_serial_link(ViscaClient *c, const uint8_t *bytes, int count, ViscaPacket *reply, bool stop) {
    SerialLinkMessage req;
    req.msg_type = SERIAL_LINK_VISCA;
    // The link waits for ACK and completion itself when asked not to collect.
    req.collect = stop ? 0 : 1;
    if (count <= SERIAL_LINK_MAX) {
        req.length = count;
        memcpy(req.data, bytes, static_cast<size_t>(count));
    }
    SerialLinkMessage ans;
    const int r = camera_serial_link_send(&req, &ans);
    if (!stop && r >= 0)
        reply->replies = visca_split_messages(ans.data, ans.length);
    // Counted from the raw answer length, because with `stop` the reply list stays empty. A caller
    // that needs the messages has to send without it.
    const int answered = ans.length;
    c->silent_count = answered >= 1 ? 0 : c->silent_count + 1;
    if (answered >= 1)
        c->link_status = 1;
    else if (c->silent_count > 5)
        c->link_status = 2;
    return 1;
}

int send_internal_serial(ViscaClient *c, const uint8_t *bytes, int count, ViscaPacket *reply, bool stop) {
    // Init_VISCA_Client opens no device for this transport, so the first send does, and a later
    // one tries again if that failed. link_status is not touched here and keeps the value Init
    // gave it.
    if (c->serial_fd < 0)
        Open_InternalSerial_fd(c);
    if (c->serial_fd < 0)
        return 1;
    if (!serial_write_all(c->serial_fd, bytes, count)) {
        LOGD("[send_msg] write  error \n");
        // Open_InternalSerial_fd overwrites serial_fd without closing it, so the old descriptor
        // must be closed first or it would leak.
        close(c->serial_fd);
        c->serial_fd = -1;
        Open_InternalSerial_fd(c);
        if (c->serial_fd < 0)
            return 1;
        (void)serial_write_all(c->serial_fd, bytes, count);
    }
    if (!stop)
        receive_serial_data(c->serial_fd, reply);
    return 1;
}

// The raw sends: the bytes behind this client's header byte.
bool raw_copy(ViscaClient *c, const uint8_t *bytes, int count, uint8_t out[kRawMax]) {
    if (!bytes || count < 0 || count > kRawMax)
        return false;
    memset(out, 0, kRawMax);
    memcpy(out, bytes, static_cast<size_t>(count));
    // The caller's first byte is replaced whatever it was: at address 3 it becomes 0x83. An empty
    // message has no header byte to set.
    if (count > 0)
        out[0] = static_cast<uint8_t>(0x80 | c->address);
    return true;
}

} // namespace

ViscaClient::ViscaClient() = default;

// The close takes the client's lock and releases it before the members are destroyed. It also
// withdraws this client from the focus-stop thread.
ViscaClient::~ViscaClient() { Close_VISCA_Client(this); }

ViscaClient *ViscaClient_New() { return new ViscaClient; }

void ViscaClient_Delete(ViscaClient *client) { delete client; }

void ViscaClient_Set_Product_Id(ViscaClient *client, int product_id) {
    if (!client)
        return;
    std::lock_guard<std::recursive_mutex> lk(client->lock);
    client->product_id = product_id;
}

// Tells whether the client object for that framing exists, not whether its socket is still
// connected. The serial transports give 0 for both framings.
int ViscaClient_Net_Ready(ViscaClient *client, int sony_framing) {
    if (!client)
        return 0;
    std::lock_guard<std::recursive_mutex> lk(client->lock);
    if (sony_framing)
        return client->transport == 4 && client->ip_client;
    return (client->transport == 0 && client->tcp_client) || (client->transport == 1 && client->udp_client);
}

int visca_client_frame(ViscaClient *c, const uint8_t *bytes, int count) {
    // A refused message uses up no sequence number and leaves the buffer as it was.
    if (!bytes || count <= 0 || count + VISCA_IP_HEADER_LEN > VISCA_CLIENT_IP_BUFFER)
        return -1;
    uint8_t *b = c->ip_buffer;
    b[0] = 0x01;
    b[1] = 0x00;
    b[2] = 0x00;
    b[3] = static_cast<uint8_t>(count);
    b[4] = b[5] = b[6] = 0x00;
    // Just the low byte of the counter travels, so 255 is followed by 0. For a 6-byte message the
    // header is 01 00 00 06 00 00 00 and this byte, and the framed length is 14.
    b[7] = static_cast<uint8_t>(c->ip_sequence & 0xFF);
    ++c->ip_sequence;
    memcpy(b + VISCA_IP_HEADER_LEN, bytes, static_cast<size_t>(count));
    // Has to follow the copy, whose first byte it replaces. The result sits in the client's one
    // buffer until the next framing, so the lock must be held until it is sent.
    b[VISCA_IP_HEADER_LEN] = 0x81;
    c->ip_buffer_len = count + VISCA_IP_HEADER_LEN;
    return c->ip_buffer_len;
}

std::vector<ViscaMessage> visca_client_split_framed(const uint8_t *bytes, int count) {
    std::vector<ViscaMessage> out;
    if (!bytes || count <= 0)
        return out;
    int at = 0;
    while (count - at >= VISCA_IP_HEADER_LEN) {
        ViscaIpHeader h;
        visca_ip_header_read(bytes + at, count - at, h);
        const int total = VISCA_IP_HEADER_LEN + h.payloadLength;
        // An ACK and a completion received together, 22 bytes, are cut into two messages of 11. A
        // payload length that is zero, runs past the received bytes or exceeds VISCA_MESSAGE_MAX
        // ends the framed part.
        if (h.payloadLength == 0 || total > count - at || total > VISCA_MESSAGE_MAX)
            break;
        ViscaMessage m;
        memcpy(m.data, bytes + at, static_cast<size_t>(total));
        m.length = total;
        out.push_back(m);
        at += total;
    }
    if (at < count) {
        std::vector<ViscaMessage> rest = visca_split_messages(bytes + at, count - at);
        out.insert(out.end(), rest.begin(), rest.end());
    }
    return out;
}

int Init_VISCA_Client(ViscaClient *c, int transport, const char *ip, int port, int baudrate_id, int address) {
    if (!c)
        return -1;
    Lock lk(c->lock);
    // Runs before transport and address are overwritten, because the close needs the old ones to
    // send a pending focus stop and to shut the serial link. A refused address therefore leaves
    // the client closed, with status 0.
    Close_VISCA_Client(c);
    // The header byte carries only cameras 1 to 7; anything else would
    // address another camera (or all of them) on the chain.
    if (address < 1 || address > 7) {
        LOGE("Init_VISCA_Client address %d out of 1..7\n", address);
        return -1;
    }
    c->transport = transport;
    c->address = address;
    const std::string host = ip ? ip : "";
    bool open = false;
    switch (transport) {
    case 0:
    case 1:
    case 4: {
        auto net = std::make_unique<NetClient>(transport == 0 ? 0 : 1, host, port, transport == 4 ? port : 0);
        open = net->IsConnected() == 1;
        if (open) {
            if (transport == 0)
                c->tcp_client = std::move(net);
            else if (transport == 1)
                c->udp_client = std::move(net);
            else
                c->ip_client = std::move(net);
        }
        break;
    }
    case 2:
        c->baud_rate = baudrate_from_id(baudrate_id);
        open = camera_serial_link_open(c->baud_rate) == 0;
        break;
    case 3:
        c->baud_rate = baudrate_from_id(baudrate_id);
        open = true;
        break;
    default:
        c->transport = -1;
        c->link_status = 0;
        return -1;
    }
    if (!open) {
        // A failed open reads as status 2, while a refused address or an unknown transport reads
        // as 0. With transport -1 later sends reach no device.
        c->link_status = 2;
        c->transport = -1;
        return -1;
    }
    switch (transport) {
    case 0:
        LOGD("Init_VISCA_Client TCP VISCA Success!!! \n");
        break;
    case 1:
        LOGD("Init_VISCA_Client UDP VISCA Success!!! \n");
        break;
    case 2:
        LOGD("Init_VISCA_Client Serial Success!!! baudrate=%d \n", c->baud_rate);
        break;
    case 3:
        LOGD("Init_VISCA_Client Internal Serial Success!!! baudrate=%d \n", c->baud_rate);
        break;
    default:
        LOGD("Init_VISCA_Client SONY VISCA Success!!! \n");
        c->ip_sequence = 0;
        break;
    }
    c->silent_count = 0;
    c->link_status = 1;
    return 0;
}

int Init_VISCA_Client_IP(ViscaClient *c, int transport, const char *ip, int port, int address) {
    return Init_VISCA_Client(c, transport, ip, port, 0, address);
}

int Init_VISCA_Client_Serial(ViscaClient *c, int transport, int baudrate_id, int address) {
    return Init_VISCA_Client(c, transport, "", 0, baudrate_id, address);
}

void Set_VISCA_Client_Speed(ViscaClient *c, int mode, int pan, int tilt, int /*focus*/, int product_id) {
    if (!c)
        return;
    Lock lk(c->lock);
    // A non-zero mode makes the speed commands scale by these limits instead of asking the camera
    // for its maximum. A close does not reset them, so they also hold for the next connection.
    c->speed_limits_set = mode;
    c->pan_speed_limit = pan;
    c->tilt_speed_limit = tilt;
    c->product_id = product_id;
}

void Close_VISCA_Client(ViscaClient *c) {
    if (!c)
        return;
    Lock lk(c->lock);
    // Must come first, since the stop goes out over the transport that the lines below take down.
    visca_focus_stop_release(c);
    // The cache and toggles of the internal port are not reset here and so outlive a close.
    c->inquiry_cache = Json::object();
    c->flip_toggle = 1;
    c->mirror_toggle = 1;
    if (c->serial_fd >= 0) {
        close(c->serial_fd);
        c->serial_fd = -1;
    }
    c->tcp_client.reset();
    c->udp_client.reset();
    c->ip_client.reset();
    // Needs the old transport value, which is why the reset to -1 comes after it.
    if (c->transport == 2)
        camera_serial_link_close();
    c->transport = -1;
    c->silent_count = 0;
    c->link_status = 0;
}

int Get_Connect_Status(ViscaClient *c) {
    if (!c)
        return 0;
    Lock lk(c->lock);
    // Network transports answer from the socket, so silence counted in link_status does not show
    // here. The internal port is the one case that reports that field.
    switch (c->transport) {
    case 0:
    case 1:
    case 4: {
        NetClient *net = net_client_of(c);
        return (net && net->IsConnected() == 1) ? 1 : 2;
    }
    case 2:
        return camera_serial_link_is_ready() == 1 ? 1 : 2;
    case 3:
        return c->link_status;
    default:
        return 0;
    }
}

int Send_VISCA_Client_CMD(ViscaClient *c, const uint8_t *bytes, int count, ViscaPacket *reply, int stop,
                          int framed) {
    if (!c)
        return -1;
    // Held while waiting for replies, so two threads cannot mix their exchanges on one client. It
    // must be recursive, because the raw and JSON commands and the close's focus stop arrive here
    // already holding it.
    Lock lk(c->lock);
    if (!bytes || count < 0) {
        LOGD("buffer_len < 0 || buffer == NULL \n");
        return -1;
    }
    ViscaPacket scratch;
    ViscaPacket *into = reply ? reply : &scratch;
    switch (c->transport) {
    case 0:
    case 1:
    case 4:
        return send_net(c, bytes, count, into, stop != 0, framed != 0);
    case 2:
        return send_serial_link(c, bytes, count, into, stop != 0);
    case 3:
        return send_internal_serial(c, bytes, count, into, stop != 0);
    default:
        return 1;
    }
}

int Send_Raw_CMD(ViscaClient *c, const uint8_t *bytes, int count) {
    if (!c)
        return -1;
    Lock lk(c->lock);
    uint8_t msg[kRawMax];
    if (!raw_copy(c, bytes, count, msg))
        return -1;
    return Send_VISCA_Client_CMD(c, msg, count, nullptr, 1, 0);
}

int Send_Raw_CMD_Reply(ViscaClient *c, const uint8_t *bytes, int count, int framed) {
    if (!c)
        return -1;
    Lock lk(c->lock);
    uint8_t msg[kRawMax];
    if (!raw_copy(c, bytes, count, msg))
        return -1;
    ViscaPacket local;
    if (!framed)
        return Send_VISCA_Client_CMD(c, msg, count, &local, 1, 0);
    // The frame replaces the header byte set by raw_copy with 0x81, and it refuses the empty
    // message that raw_copy lets through.
    const int n = visca_client_frame(c, msg, count);
    if (n < 0)
        return -1;
    return Send_VISCA_Client_CMD(c, c->ip_buffer, n, &local, 1, 1);
}

int Open_InternalSerial_fd(ViscaClient *c) {
    if (!c)
        return -1;
    Lock lk(c->lock);
    const std::string path = fs_path("/dev/ttyS1");
    c->serial_fd = serial_open_dev(path.c_str());
    if (c->serial_fd < 0)
        return -1;
    if (serial_set_opt(c->serial_fd, c->baud_rate, 8, 'n', 1, 'n') != 0) {
        LOGE("visca uart_set Error !!! \n");
        return -1;
    }
    return 0;
}

// Waits up to a second for the first bytes and then makes one read. The result is the byte count;
// -2 stands for bad arguments, a timeout and an error alike, and then the reply list is left as it
// was.
int receive_serial_data(int fd, ViscaPacket *reply) {
    if (fd < 0 || !reply)
        return -2;
    pollfd p{fd, POLLIN, 0};
    int r;
    // A signal restarts the wait with the full second.
    do {
        r = poll(&p, 1, 1000);
    } while (r < 0 && errno == EINTR);
    if (r <= 0)
        return -2;
    uint8_t buf[kRecvMax];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
        LOGE("read error\n");
        return -2;
    }
    reply->replies = visca_split_messages(buf, static_cast<int>(n));
    return static_cast<int>(n);
}
