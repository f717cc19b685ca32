// Feeds arbitrary datagrams to the discovery handler in both roles, as the
// VISCA server's answering socket and searching client receive them, and
// checks that an answer stays within a reply's bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../ptz/ptz.h"
#include "visca_discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int count = size > 4096 ? 4096 : static_cast<int>(size);
    static ViscaServer server;
    PtzAttr attr;
    std::memset(&attr, 'n', sizeof attr);
    attr.rtsp_port = count;
    const DiscoveryReply answer = visca_discovery_handler(&server, attr, DISCOVERY_ROLE_ANSWER, data, count);
    if (answer.ready && (answer.msg.size() > 405 || answer.msg.front() != 0x02 || answer.msg.back() != 0x03)) abort();
    const DiscoveryReply search = visca_discovery_handler(&server, attr, DISCOVERY_ROLE_SEARCH, data, count);
    if (search.ready || !search.msg.empty()) abort();
    std::lock_guard<std::mutex> lk(server.devices_mu);
    for (const auto &d : server.devices) {
        if (d.second.mac.size() > 17) abort();
        for (const std::string *t : {&d.second.model, &d.second.ipadr, &d.second.mask, &d.second.gateway,
                                     &d.second.name})
            if (t->size() > 128) abort();
        if (!d.second.softversion.empty() && d.second.softversion != ".") abort();
    }
    if (server.devices.size() > 64) server.devices.clear();
    return 0;
}
