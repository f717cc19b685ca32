// What a ProbeMatch brings from the LAN: its Scopes and XAddrs texts, and
// the host the camera map is keyed by.
#include "onvif_client.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string name, hardware, host;
    int port = 0;
    Onvif_SplitScopes(text, name, hardware);
    Onvif_SplitXAddr(text, host, port);
    if (host.size() > 99)
        __builtin_trap();
    (void)Onvif_IPv4Key(host);
    (void)Onvif_IPv4Key(text);
    return 0;
}
