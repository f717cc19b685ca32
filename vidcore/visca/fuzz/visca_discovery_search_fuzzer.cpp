// Feeds arbitrary datagrams to the standalone searcher's reply parse and
// checks what it keeps.
#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "visca_discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int count = size > 4096 ? 4096 : static_cast<int>(size);
    int32_t key = 0;
    SonyViscaDevice d;
    if (!visca_discovery_parse_reply(data, count, "127.0.0.1", &key, &d)) return 0;
    // Kept only with a MAC, under a valid address, without control bytes.
    if (d.mac.empty()) abort();
    in_addr a;
    if (inet_pton(AF_INET, d.ipadr.c_str(), &a) != 1 || static_cast<int32_t>(ntohl(a.s_addr)) != key) abort();
    for (const std::string *t : {&d.mac, &d.model, &d.ipadr, &d.mask, &d.gateway, &d.name, &d.zrtspport})
        for (char c : *t)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) abort();
    if (!d.softversion.empty() && d.softversion != ".") abort();
    return 0;
}
