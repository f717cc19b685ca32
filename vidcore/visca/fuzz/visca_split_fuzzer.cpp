// Feeds arbitrary received bytes to the message splitter and the
// VISCA-over-IP header reader, and checks what the splitter hands on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "visca_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int count = size > 4096 ? 4096 : static_cast<int>(size);
    ViscaIpHeader h;
    visca_ip_header_read(data, count, h);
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
    }
    return 0;
}
