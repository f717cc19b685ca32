// Feeds arbitrary received bytes to the message splitter, the VISCA-over-IP
// header reader and the listeners' reply test, and checks what the splitter
// hands on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "visca_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int count = size > 4096 ? 4096 : static_cast<int>(size);
    ViscaIpHeader h;
    visca_ip_header_read(data, count, h);
    visca_inbound_ip(data, count);
    visca_inbound_plain(data, count);
    const auto msgs = visca_split_messages(data, count);
    const bool control = count > 0 && data[0] == VISCA_IP_CONTROL_BYTE;
    for (const ViscaMessage &m : msgs) {
        if (m.length < 1 || m.length > VISCA_MESSAGE_MAX) abort();
        if (control) {
            if (msgs.size() != 1 || m.length != count || std::memcmp(m.data, data, size_t(count)) != 0) abort();
            continue;
        }
        // One terminator, at the end, after at least one byte.
        if (m.length < 2 || m.data[m.length - 1] != VISCA_TERMINATOR) abort();
        if (std::memchr(m.data, VISCA_TERMINATOR, size_t(m.length - 1))) abort();
        // A message a controller sends (sender 0) is always answered.
        if ((m.data[0] & 0xF0) == 0x80 && visca_inbound_plain(m.data, m.length) != ViscaInbound::request) abort();
    }
    return 0;
}
