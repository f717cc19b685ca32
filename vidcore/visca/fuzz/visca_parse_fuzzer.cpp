// Feeds arbitrary bytes to the packet parser under the network rules and the
// serial rules (own address and broadcast), then to the text helpers, and
// checks what the parse hands on to the executors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "visca_decode.h"

namespace {

void check(const ViscaExecutor &ex, const uint8_t *data, int size) {
    ViscaItem item;
    const int r = visca_parse_packet(&ex, data, size, &item);
    if (r < -1 || r > 2) abort();
    if (item.packetLen < 0 || item.packetLen > VISCA_ITEM_PACKET_MAX) abort();
    if (item.functionType < 0 || item.functionType > F_T_Block_OtherEnlargement3Inq) abort();
    if (item.functionItem < 0 || item.functionItem > F_I_BlockInq) abort();
    // A decoded packet is the exact received run from a header to its FF.
    if (item.packetLen > 0 && item.packet[item.packetLen - 1] != 0xFF) abort();
    if (r == -1 && item.functionItem != 0) abort();
    if (r != 1 && r != 2) return;
    // Decoding again over the same record must give the same answer.
    ViscaItem again = item;
    again.functionItem = again.functionType = 0;
    if (r == 1) visca_decode_command(&again);
    else visca_decode_inquiry(&again);
    if (again.functionItem != item.functionItem || again.functionType != item.functionType) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    const int n = int(size);
    check(ViscaExecutor(1, 0), data, n);
    check(ViscaExecutor(1, 1), data, n);
    // A serial address taken from the input reaches the other header bytes.
    check(ViscaExecutor(size ? data[size - 1] & 0x07 : 2, 1), data, n);

    std::vector<char> text(data, data + size);
    text.push_back('\0');
    utf8_is_valid(text.data());
    if (size) visca_hex_digit(char(data[0]), -1);
    std::vector<char> out(size + 8);
    if (visca_append_text(text.data(), out.data(), 4) != 4 + int(std::strlen(text.data()))) abort();
    return 0;
}
