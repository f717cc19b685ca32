// Random sink EDIDs through the sink parse and a whole two-sink generation:
// nothing may read or write past the 256-byte buffers, and the same input
// must give the same bytes.
#include "edid_gen.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

void generate(uint8_t policy) {
    g_EdidGenSettings.CapabilityMask = kEdidCapabilityMask;
    g_EdidGenSettings.BlockDefaults = policy & 1 ? kEdidTwoSinkDefaults : kEdidSingleSinkDefaults;
    g_EdidGenSettings.BlockOmit = policy & 1 ? kEdidTwoSinkOmit : kEdidSingleSinkOmit;
    if (policy & 2) // neither policy: every block merged from the sinks
        g_EdidGenSettings.BlockDefaults = g_EdidGenSettings.BlockOmit = 0;
    EdidTallyReset(&g_EdidTally);
    memset(g_EdidOut, 0, kEdidSize);
    EdidBuildBaseBlock(&g_EdidTally, g_EdidA, g_EdidB, g_EdidOut);
    EdidBuildCeaExtension(&g_EdidTally, g_EdidA, g_EdidB, g_EdidOut);
    EdidChecksum(g_EdidOut);
}

} // namespace

// Input: one byte of settings (mode, policy), then up to two 256-byte sink
// EDIDs. Most fuzzed inputs hold no header, so bytes 0 and 1 of each sink
// and byte 128 are set by the settings byte half of the time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t opts = data[0];
    ++data, --size;
    memset(g_EdidA, 0, kEdidSize);
    memset(g_EdidB, 0, kEdidSize);
    memcpy(g_EdidA, data, size < 256 ? size : 256);
    if (size > 256)
        memcpy(g_EdidB, data + 256, size - 256 < 256 ? size - 256 : 256);
    if (opts & 0x10) {
        for (uint8_t *e : {g_EdidA, g_EdidB}) {
            e[0] = 0x00;
            e[1] = 0xFF;
            e[128] = 0x02;
        }
    }
    // Each input starts from the settings of the program's start, as a
    // daemon does: a mode leaves more than the VIC list behind.
    static const EdidGenSettings start = g_EdidGenSettings;
    g_EdidGenSettings = start;
    EdidSetCeaVicMode((opts >> 2) & 3);

    EdidCapTally tally;
    EdidTallyReset(&tally);
    EdidParseSink(&tally, g_EdidA);
    uint8_t address[2], port[2];
    EdidFindSpa(g_EdidA, address);
    EdidSpaForPort(address, 1, port);

    generate(opts & 3);
    uint8_t first[kEdidSize];
    memcpy(first, g_EdidOut, kEdidSize);
    generate(opts & 3);
    if (memcmp(first, g_EdidOut, kEdidSize) != 0)
        abort();
    EdidFindSpa(g_EdidOut, address);
    EdidSpaForPort(address, 0, port);
    return 0;
}
