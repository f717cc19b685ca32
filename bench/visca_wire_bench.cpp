// VISCA wire layer rates on one core: received packets decoded per second
// (the server's parser on a mix of the decode tables' packets, bare and with
// the VISCA-over-IP header) and messages built per second (the client's
// builders), each against the packet rate of a saturated 1 Gbit/s link of
// minimum-size VISCA-over-IP datagrams. Figures are per processor second of
// this thread, the middle of several runs, so a busy machine does not lower
// them.
//
//   visca_wire_bench [runs, default 7]
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "cpu_rate.h"
#include "visca_build.h"
#include "visca_decode.h"
#include "visca_hex.h"
#include "visca_wire.h"

namespace {

// 84 bytes on the wire per minimum datagram: preamble and frame gap (20),
// Ethernet header and FCS (18), padding to the 64-byte minimum frame.
constexpr double kLinkRate = 1e9 / (84 * 8);
constexpr double kRunSeconds = 0.25;

using bench::median_rate;

// Packets of the decode tables as a controller sends them: the common
// drive, zoom and focus commands, parameters, positions and inquiries.
const char *const kPackets[] = {
    "81 01 06 01 18 14 03 01 FF",
    "81 01 06 01 18 14 03 03 FF",
    "81 01 06 01 0C 0A 01 02 FF",
    "81 01 04 07 25 FF",
    "81 01 04 07 00 FF",
    "81 01 04 08 2A FF",
    "81 01 04 47 01 02 03 04 FF",
    "81 01 04 48 01 02 03 04 05 06 07 08 FF",
    "81 01 06 02 18 14 0F 0F 0F 0F 00 00 00 01 FF",
    "81 01 06 03 01 02 08 00 00 00 07 0F 0F 0F FF",
    "81 01 04 3F 02 05 FF",
    "81 01 04 35 03 FF",
    "81 01 04 39 0D FF",
    "81 01 04 0C 00 00 01 02 FF",
    "81 01 04 4B 00 00 01 02 FF",
    "81 01 7E 01 0A 01 05 FF",
    "81 01 06 04 FF",
    "81 01 00 01 FF",
    "81 09 04 00 FF",
    "81 09 04 47 FF",
    "81 09 06 12 FF",
    "81 09 7E 7E 02 FF",
    "81 01 04 4C 00 00 01 02 FF",
    "81 01 04 07 02 FF 00 00",
};

struct Datagram {
    std::vector<uint8_t> bytes;
    bool framed;
};

// Strips and checks the VISCA-over-IP header as the listener does, then
// decodes the payload.
int decode_one(const ViscaExecutor &ex, const Datagram &d) {
    ViscaItem item;
    const uint8_t *p = d.bytes.data();
    int n = int(d.bytes.size());
    if (d.framed) {
        ViscaIpHeader h;
        if (visca_ip_header_read(p, n, h) < 0 || h.payloadType != VISCA_IP_TYPE_COMMAND ||
            h.payloadLength != n - VISCA_IP_HEADER_LEN)
            return -100;
        p += VISCA_IP_HEADER_LEN;
        n -= VISCA_IP_HEADER_LEN;
    }
    const int r = visca_parse_packet(&ex, p, n, &item);
    return r * 1000 + item.functionType;
}

void row(const char *what, const char *unit, double r) {
    printf("%-34s %10.2f M%s/s %10.2f M/s %8.2f   >= 1\n", what, r / 1e6, unit, kLinkRate / 1e6, r / kLinkRate);
}

}  // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    std::vector<Datagram> plain, framed, mix;
    for (const char *s : kPackets) {
        const std::vector<uint8_t> b = hex(s);
        plain.push_back({b, false});
        Datagram f{std::vector<uint8_t>(VISCA_IP_HEADER_LEN), true};
        ViscaIpHeader h;
        h.payloadType = VISCA_IP_TYPE_COMMAND;
        h.payloadLength = uint16_t(b.size());
        h.sequence = uint32_t(framed.size());
        visca_ip_header_write(h, f.bytes.data());
        f.bytes.insert(f.bytes.end(), b.begin(), b.end());
        framed.push_back(f);
    }
    for (size_t i = 0; i < plain.size(); ++i) {
        mix.push_back(plain[i]);
        mix.push_back(framed[i]);
    }

    const ViscaExecutor net(1, 0);
    auto decoder = [&net](const std::vector<Datagram> &set) {
        return [&net, &set](int64_t i) { return int64_t(decode_one(net, set[size_t(i) % set.size()])); };
    };

    // The client's everyday messages. The home builder is left out: it
    // writes a debug line each time, which would time the log.
    const std::vector<std::function<void(ViscaPacket &)>> builders = {
        [](ViscaPacket &p) { ViscaBuild_PTZ_Up(p, 1, 0x18, 0x14); },
        [](ViscaPacket &p) { ViscaBuild_PTZ_Stop(p, 1, 0x18, 0x14); },
        [](ViscaPacket &p) { ViscaBuild_PTZ_DownLeft(p, 1, 0x0C, 0x0A); },
        [](ViscaPacket &p) { ViscaBuild_Zoom_TeleVariable(p, 1, 5); },
        [](ViscaPacket &p) { ViscaBuild_Zoom_Stop(p, 1); },
        [](ViscaPacket &p) { ViscaBuild_Focus_FarVariable(p, 1, 3); },
        [](ViscaPacket &p) { ViscaBuild_Memory_Recall(p, 1, 5); },
        [](ViscaPacket &p) { ViscaBuild_WB_OnePush(p, 1); },
        [](ViscaPacket &p) { ViscaBuild_Tally_Lamp(p, 1, 0); },
        [](ViscaPacket &p) { ViscaBuild_Inq_FocusMode(p, 1); },
        [](ViscaPacket &p) { ViscaBuild_Inq_Shutter(p, 1); },
        [](ViscaPacket &p) { ViscaBuild_Inq_TallyMode(p, 1); },
    };
    ViscaPacket pkt;
    auto build = [&builders, &pkt](int64_t i) {
        builders[size_t(i) % builders.size()](pkt);
        return int64_t(pkt.length + pkt.data[pkt.length - 2]);
    };

    // Every packet must decode as the tables say before it is timed.
    for (const Datagram &d : mix) {
        if (decode_one(net, d) < 0) {
            fprintf(stderr, "a benchmark packet was refused\n");
            return 1;
        }
    }

    const double r_plain = median_rate(runs, decoder(plain));
    const double r_framed = median_rate(runs, decoder(framed));
    const double r_mix = median_rate(runs, decoder(mix));
    const double r_build = median_rate(runs, build);

    printf("VISCA wire rates on one core, per processor second, median of %d runs of %.2f s\n", runs, kRunSeconds);
    printf("%zu table packets; link: 1 Gbit/s of 84-byte VISCA-over-IP datagrams\n", plain.size());
    printf("%-34s %15s %14s %8s   %s\n", "", "ours", "link", "ratio", "target");
    row("decode, bare packets", "pkt", r_plain);
    row("decode, over IP (header checked)", "pkt", r_framed);
    row("decode, half and half", "pkt", r_mix);
    row("build, client messages", "msg", r_build);
    printf("decode ratio: %.2f\n", r_mix / kLinkRate);
    return 0;
}
