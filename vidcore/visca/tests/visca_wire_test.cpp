/*
 * Checks the byte level of the protocol with tables of raw datagrams: cutting a stream into
 * messages, reading and writing the VISCA-over-IP header, and telling replies from requests. The
 * split tests build their input with small helpers and compare copied byte vectors, so a failure
 * shows the bytes. The inbound test gives each datagram to both port classifiers, because the same
 * bytes can count differently on each. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "visca_wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

// n bytes of a command body (no 0xFF) closed by a terminator.
Bytes message_of(int n) {
    // n counts the header and the terminator and must be at least 1, as b[0] is written unchecked.
    // The filler 0x01 can never be taken for a terminator.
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

// Copies each message out up to its length, so whatever else its record holds plays no part in the
// comparison.
std::vector<Bytes> split(const Bytes &in) {
    std::vector<Bytes> out;
    for (const ViscaMessage &m : visca_split_messages(in.data(), static_cast<int>(in.size())))
        out.emplace_back(m.data, m.data + m.length);
    return out;
}

TEST(ViscaSplit, CutsStreamsAtTerminators) {
    // All 0xFF behind the first byte: were it cut like a command stream, nothing of it would come
    // out whole.
    Bytes control_129(129, 0xFF);
    // A first byte of 0x02 makes it a control datagram, which is not cut at terminators.
    control_129[0] = 0x02;
    // One byte shorter, 128 in all, the most a record takes. The same limit holds for messages,
    // with the terminator counted in.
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
    // A well-formed message, so the negative count alone must be what gives the empty result.
    const uint8_t b[] = {0x81, 0xFF};
    EXPECT_TRUE(visca_split_messages(nullptr, 2).empty());
    EXPECT_TRUE(visca_split_messages(b, -1).empty());
}

TEST(ViscaIpHeader, BigEndianFieldsRoundTrip) {
    // Type 0x0111, length 5 and sequence 0x12345678, each with its high byte first.
    const Bytes wire = {0x01, 0x11, 0x00, 0x05, 0x12, 0x34, 0x56, 0x78};
    ViscaIpHeader h;
    // The checks below read h, so a failed read ends the test.
    ASSERT_EQ(visca_ip_header_read(wire.data(), 8, h), 0);
    EXPECT_EQ(h.payloadType, VISCA_IP_TYPE_REPLY);
    EXPECT_EQ(h.payloadLength, 5);
    EXPECT_EQ(h.sequence, 0x12345678u);
    uint8_t out[VISCA_IP_HEADER_LEN];
    visca_ip_header_write(h, out);
    EXPECT_EQ(Bytes(out, out + 8), wire);
    // One byte short of a full header is refused, although all but the last sequence byte are
    // there.
    EXPECT_EQ(visca_ip_header_read(wire.data(), 7, h), -1);
}

// What the UDP listeners answer, by form: every reply a camera or a
// VISCA-over-IP device sends, on either port, is known as one; what a
// controller sends is a request; anything else is neither.
TEST(ViscaInbound, RepliesRequestsAndTheRestByForm) {
    using K = ViscaInbound;
    // A plain reply shows in two bytes: the first is 0x90 or above, as for camera 7, (7 + 8) * 16
    // = 0xF0, and the second has 4, 5 or 6 as its high nibble, so 90 38 is neither. Over IP the
    // payload starts after eight bytes and can overrule the type: 90 61 41 under a command type is
    // still a reply. Replies in plain form count on the IP port too, but a plain command there is
    // neither.
    const struct {
        const char *what;
        Bytes in;
        K ip, plain;
    } cases[] = {
        {"command", {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, K::other, K::request},
        {"broadcast address set", {0x88, 0x30, 0x01, 0xFF}, K::other, K::request},
        {"command to camera 2", {0x82, 0x01, 0x04, 0x07, 0x02, 0xFF}, K::other, K::request},
        {"ACK", {0x90, 0x41, 0xFF}, K::reply, K::reply},
        {"completion", {0x90, 0x51, 0xFF}, K::reply, K::reply},
        {"inquiry answer", {0x90, 0x50, 0x0A, 0x0A, 0xFF}, K::reply, K::reply},
        {"not executable", {0x90, 0x61, 0x41, 0xFF}, K::reply, K::reply},
        {"syntax error of camera 7", {0xF0, 0x60, 0x02, 0xFF}, K::reply, K::reply},
        {"reply header with a receiver nibble", {0xA1, 0x41, 0xFF}, K::reply, K::reply},
        {"network change from a camera", {0x90, 0x38, 0xFF}, K::other, K::other},
        {"a lone reply header", {0x90}, K::other, K::other},
        {"over IP: command",
         {0x01, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0xFF, 0x81, 0x01, 0x04, 0x07, 0x02, 0xFF},
         K::request, K::other},
        {"over IP: inquiry typed as one",
         {0x01, 0x10, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x81, 0x09, 0x06, 0x11, 0xFF},
         K::request, K::other},
        {"over IP: ACK", {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x2A, 0x90, 0x41, 0xFF}, K::reply, K::reply},
        {"over IP: reply type whatever it carries", {0x01, 0x11, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x81},
         K::reply, K::reply},
        {"over IP: error typed as a command",
         {0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x90, 0x61, 0x41, 0xFF},
         K::reply, K::other},
        {"over IP: control command", {0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x01}, K::request, K::other},
        {"over IP: control reply", {0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}, K::reply, K::reply},
        {"over IP: another 0x02 type", {0x02, 0x07, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}, K::other, K::other},
        {"over IP: header alone", {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}, K::other, K::other},
        {"over IP: payload from no controller",
         {0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x55, 0xFF}, K::other, K::other},
        {"a lone 0x02", {0x02}, K::other, K::other},
        {"empty", {}, K::other, K::other},
    };
    // Both classifiers get the same bytes, and the label with the port name tells which one
    // failed.
    for (const auto &c : cases) {
        const int n = static_cast<int>(c.in.size());
        EXPECT_EQ(visca_inbound_ip(c.in.data(), n), c.ip) << c.what << ", on the VISCA-over-IP port";
        EXPECT_EQ(visca_inbound_plain(c.in.data(), n), c.plain) << c.what << ", on the plain port";
    }
    // A null pointer with a positive length must be caught before any byte is read.
    EXPECT_EQ(visca_inbound_ip(nullptr, 4), ViscaInbound::other);
    EXPECT_EQ(visca_inbound_plain(nullptr, 4), ViscaInbound::other);
}

}  // namespace
