// edid_gen_b / edid_gen_a: the EDID an HDMI source would read on the
// bridge's inputs for the given sink EDIDs, command-line settings and
// policy, written as 256 bytes, with the physical address it carries and
// the one each Rx port presents.
//
//   edid_gen_b [-m MODE] [-n NAME] [--policy single|two] [A.bin [B.bin]] OUT.bin
#include "edid_gen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage(const char *prog) {
    fprintf(stderr, "usage: %s [-m MODE] [-n NAME] [--policy single|two] [A.bin [B.bin]] OUT.bin\n", prog);
    return 2;
}

// A sink EDID: its first 256 bytes, the rest of the buffer zero.
bool load(const char *path, uint8_t *buf) {
    FILE *f = fopen(path, "rb");
    if (!f) {
        perror(path);
        return false;
    }
    memset(buf, 0, kEdidSize);
    const bool ok = fread(buf, 1, kEdidSize, f) == kEdidSize || !ferror(f);
    fclose(f);
    if (!ok)
        fprintf(stderr, "%s: read error\n", path);
    return ok;
}

std::string nibbles(const uint8_t a[2]) {
    char text[16];
    snprintf(text, sizeof text, "%x.%x.%x.%x", a[0] >> 4, a[0] & 15, a[1] >> 4, a[1] & 15);
    return text;
}

} // namespace

int main(int argc, char **argv) {
    int mode = 0;
    const char *name = nullptr;
    bool two = false;
    std::vector<const char *> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "-m" || arg == "-n" || arg == "--policy") && i + 1 < argc) {
            const char *value = argv[++i];
            if (arg == "-m")
                mode = atoi(value);
            else if (arg == "-n")
                name = value;
            else if (!strcmp(value, "two"))
                two = true;
            else if (strcmp(value, "single") != 0)
                return usage(argv[0]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage(argv[0]);
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty() || files.size() > 3)
        return usage(argv[0]);
    const char *out_path = files.back();
    files.pop_back();

    // The daemon's start-up settings, then one generation as EDID
    // management runs it.
    EdidSetCeaVicMode(mode);
    EdidSetVendorLetters(name);
    EdidSetMonitorName(name);
    memset(g_EdidA, 0, kEdidSize);
    memset(g_EdidB, 0, kEdidSize);
    if (files.size() > 0 && !load(files[0], g_EdidA))
        return 1;
    if (files.size() > 1 && !load(files[1], g_EdidB))
        return 1;
    g_EdidGenSettings.CapabilityMask = kEdidCapabilityMask;
    g_EdidGenSettings.BlockDefaults = two ? kEdidTwoSinkDefaults : kEdidSingleSinkDefaults;
    g_EdidGenSettings.BlockOmit = two ? kEdidTwoSinkOmit : kEdidSingleSinkOmit;
    EdidTallyReset(&g_EdidTally);
    memset(g_EdidOut, 0, kEdidSize);
    EdidBuildBaseBlock(&g_EdidTally, g_EdidA, g_EdidB, g_EdidOut);
    EdidBuildCeaExtension(&g_EdidTally, g_EdidA, g_EdidB, g_EdidOut);
    EdidChecksum(g_EdidOut);

    FILE *f = fopen(out_path, "wb");
    if (!f) {
        perror(out_path);
        return 1;
    }
    const bool written = fwrite(g_EdidOut, 1, kEdidSize, f) == kEdidSize;
    if (fclose(f) != 0 || !written) {
        fprintf(stderr, "%s: write error\n", out_path);
        return 1;
    }

    uint8_t address[2], rx0[2], rx1[2];
    const int position = EdidFindSpa(g_EdidOut, address);
    EdidSpaForPort(address, 0, rx0);
    EdidSpaForPort(address, 1, rx1);
    printf("spa position=%d address=%s rx0=%s rx1=%s\n", position, nibbles(address).c_str(), nibbles(rx0).c_str(),
           nibbles(rx1).c_str());
    return 0;
}
