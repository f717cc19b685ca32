#include <gtest/gtest.h>

#include <vector>

#include "visca_wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

// n bytes of a command body (no 0xFF) closed by a terminator.
Bytes message_of(int n) {
    Bytes b(static_cast<size_t>(n), 0x01);
    b[0] = 0x81;
    b.back() = 0xFF;
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<Bytes> split(const Bytes &in) {
    std::vector<Bytes> out;
    for (const ViscaMessage &m : visca_split_messages(in.data(), static_cast<int>(in.size())))
        out.emplace_back(m.data, m.data + m.length);
    return out;
}

TEST(ViscaSplit, CutsStreamsAtTerminators) {
    Bytes control_129(129, 0xFF);
    control_129[0] = 0x02;
    Bytes control_128(control_129.begin(), control_129.end() - 1);
    const struct {
        const char *what;
        Bytes in;
        std::vector<Bytes> want;
    } cases[] = {
        {"two messages, trailing bytes dropped",
         {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF, 0x81, 0x09, 0x04, 0x00, 0xFF, 0x81, 0x01},
         {{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, {0x81, 0x09, 0x04, 0x00, 0xFF}}},
        {"leading and doubled terminators skipped",
         {0xFF, 0xFF, 0x81, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0xFF},
         {{0x81, 0x01, 0x00, 0x01, 0xFF}}},
        {"control datagram passed whole", {0x02, 0x00, 0xFF, 0x81, 0xFF, 0x07}, {{0x02, 0x00, 0xFF, 0x81, 0xFF, 0x07}}},
        {"control datagram filling the record", control_128, {control_128}},
        {"control datagram beyond the record dropped", control_129, {}},
        {"message filling the record kept", cat({message_of(128), {0x90, 0x41, 0xFF}}),
         {message_of(128), {0x90, 0x41, 0xFF}}},
        {"message beyond the record dropped, the next one kept", cat({message_of(129), {0x90, 0x41, 0xFF}}),
         {{0x90, 0x41, 0xFF}}},
        {"no terminator", {0x81, 0x01, 0x04}, {}},
        {"lone terminator", {0xFF}, {}},
        {"empty", {}, {}},
    };
    for (const auto &c : cases) EXPECT_EQ(split(c.in), c.want) << c.what;
}

TEST(ViscaSplit, NullOrNegativeCountGivesNothing) {
    const uint8_t b[] = {0x81, 0xFF};
    EXPECT_TRUE(visca_split_messages(nullptr, 2).empty());
    EXPECT_TRUE(visca_split_messages(b, -1).empty());
}

TEST(ViscaIpHeader, BigEndianFieldsRoundTrip) {
    const Bytes wire = {0x01, 0x11, 0x00, 0x05, 0x12, 0x34, 0x56, 0x78};
    ViscaIpHeader h;
    ASSERT_EQ(visca_ip_header_read(wire.data(), 8, h), 0);
    EXPECT_EQ(h.payloadType, VISCA_IP_TYPE_REPLY);
    EXPECT_EQ(h.payloadLength, 5);
    EXPECT_EQ(h.sequence, 0x12345678u);
    uint8_t out[VISCA_IP_HEADER_LEN];
    visca_ip_header_write(h, out);
    EXPECT_EQ(Bytes(out, out + 8), wire);
    EXPECT_EQ(visca_ip_header_read(wire.data(), 7, h), -1);
}

}  // namespace
