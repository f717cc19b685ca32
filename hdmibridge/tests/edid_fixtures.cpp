#include "edid_fixtures.h"

#include <cctype>
#include <regex>
#include <sstream>
#include <cstdlib>

std::vector<uint8_t> hex_bytes(const std::string &hex) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : hex)
        if (isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

void fix_checksums(Edid &e) {
    for (int block = 0; block < 2; ++block) {
        unsigned sum = 0;
        for (int i = 128 * block; i < 128 * block + 127; ++i)
            sum += e[i];
        e[128 * block + 127] = static_cast<uint8_t>(256 - sum % 256);
    }
}

Sink patched(const Sink &s, const std::string &name, const std::vector<std::pair<int, uint8_t>> &changes) {
    Sink out{name, s.bytes};
    for (const auto &c : changes)
        out.bytes[c.first] = c.second;
    fix_checksums(out.bytes);
    return out;
}

namespace {

// A sink from its base block, its extension's data blocks and detailed
// timings, and extension byte 3.
Sink make(const std::string &name, const std::string &base, const std::vector<std::string> &blocks,
          const std::string &dtds, uint8_t byte3) {
    Sink s{name, {}};
    const std::vector<uint8_t> b = hex_bytes(base);
    std::copy(b.begin(), b.end(), s.bytes.begin());
    if (!blocks.empty() || !dtds.empty()) {
        s.bytes[128] = 0x02;
        s.bytes[129] = 0x03;
        s.bytes[131] = byte3;
        size_t pos = 132;
        for (const std::string &block : blocks)
            for (uint8_t v : hex_bytes(block))
                s.bytes[pos++] = v;
        s.bytes[130] = static_cast<uint8_t>(pos - 128);
        for (uint8_t v : hex_bytes(dtds))
            s.bytes[pos++] = v;
    }
    fix_checksums(s.bytes);
    return s;
}

const char *const kHdmi14Base =
    "00 FF FF FF FF FF FF 00  52 74 01 00 01 00 00 00  01 1E 01 03  80 50 2D 78 0E"
    "EE 91 A3 54 4C 99 26 0F 50 54"                               // chromaticity
    "21 08 00"                                                    // established timings
    "81 C0 81 80 95 00 A9 40 01 01 01 01 01 01 01 01"             // standard timings
    "02 3A 80 18 71 38 2D 40 58 2C 45 00 20 C2 31 00 00 1E"       // 1080p60, 800 x 450 mm
    "00 00 00 FD 00 18 4C 0F 44 1E 00 0A 20 20 20 20 20 20"       // 24-76 Hz, 15-68 kHz, 300 MHz
    "00 00 00 FC 00 48 44 4D 49 31 34 20 54 56 0A 20 20 20"       // "HDMI14 TV"
    "00 00 00 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00"       // dummy
    "01 00";
const char *const kHdmi14Dtds = "01 1D 00 72 51 D0 1E 20 6E 28 55 00 20 C2 31 00 00 1E"; // 720p60

const char *const kUhdBase =
    "00 FF FF FF FF FF FF 00  55 04 02 00 01 00 00 00  01 1E 01 03  80 8A 4E 78 0E"
    "EE 91 A3 54 4C 99 26 0F 50 54"
    "21 08 00"
    "81 C0 D1 C0 01 01 01 01 01 01 01 01 01 01 01 01"
    "08 E8 00 30 F2 70 5A 80 B0 58 8A 00 64 0C 53 00 00 1E"       // 2160p60, 1380 x 780 mm
    "02 3A 80 18 71 38 2D 40 58 2C 45 00 64 0C 53 00 00 1E"       // 1080p60
    "00 00 00 FD 00 18 4B 0F 87 3C 00 0A 20 20 20 20 20 20"       // 24-75 Hz, 15-135 kHz, 600 MHz
    "00 00 00 FC 00 55 48 44 20 54 56 0A 20 20 20 20 20 20"       // "UHD TV"
    "01 00";
const char *const kUhdVdb = "4B 90 04 1F 13 22 20 5D 5E 5F 60 61"; // 16*, 4, 31, 19, 34, 32, 93-97
const char *const kUhdAudio = "26 09 07 07 15 07 50";                // LPCM 2 ch, AC-3 6 ch
const char *const kUhdSpeaker = "83 0F 00 00";
const char *const kUhdVsdb = "6E 03 0C 00 10 00 B8 3C 2F 00 80 01 02 03 04";
const char *const kUhdHfVsdb = "67 D8 5D C4 01 78 80 03";
const char *const kUhdTail[] = {
    "E2 00 CF",    // Video Capability
    "E3 05 C3 00", // Colorimetry: xvYCC601, xvYCC709, BT2020YCC, BT2020RGB
    "E3 06 0D 01", // HDR: SDR, SMPTE ST 2084, HLG
    "E3 0F 00 06", // 4:2:0 map: SVDs 9 and 10 (VICs 96, 97)
};
const char *const kUhdDtds = "02 3A 80 18 71 38 2D 40 58 2C 45 00 64 0C 53 00 00 1E";

std::vector<std::string> uhd_blocks(bool hf_first) {
    std::vector<std::string> b = {kUhdVdb, kUhdAudio, kUhdSpeaker};
    if (hf_first) {
        b.push_back(kUhdHfVsdb);
        b.push_back(kUhdVsdb);
    } else {
        b.push_back(kUhdVsdb);
        b.push_back(kUhdHfVsdb);
    }
    for (const char *t : kUhdTail)
        b.push_back(t);
    return b;
}

} // namespace

namespace fixture {

Sink hdmi14() {
    return make("hdmi14", kHdmi14Base,
                {"41 90", "23 09 07 07", "83 01 00 00", "67 03 0C 00 10 00 00 2D"}, kHdmi14Dtds, 0x71);
}
Sink hdmi14_r17() {
    return patched(hdmi14(), "hdmi14_r17", {{81, 0x11}});
}
Sink hdmi14_vic4() {
    return patched(hdmi14(), "hdmi14_vic4", {{133, 0x84}});
}
Sink hdmi14_std0101() {
    return patched(hdmi14(), "hdmi14_std0101",
                   {{38, 1}, {39, 1}, {40, 1}, {41, 1}, {42, 1}, {43, 1}, {44, 1}, {45, 1}});
}
Sink hdmi14_spa2000() {
    return patched(hdmi14(), "hdmi14_spa2000", {{146, 0x20}, {147, 0x00}});
}
Sink hdmi14_range23_61() {
    return patched(hdmi14(), "hdmi14_range23_61", {{77, 23}, {78, 61}, {79, 30}, {80, 160}, {81, 30}});
}
Sink uhd20() {
    return make("uhd20", kUhdBase, uhd_blocks(false), kUhdDtds, 0xF1);
}
Sink uhd20_quirk() {
    // Manufacturer and product bytes 8-11, VSDB byte 7 (the VSDB is at 155).
    return patched(uhd20(), "uhd20_quirk", {{8, 0x41}, {9, 0x0C}, {10, 0x00}, {11, 0x00}, {162, 0x44}});
}
Sink uhd20_analogue() {
    return patched(uhd20(), "uhd20_analogue",
                   {{20, 0x0E}, {24, 0x0A}, {25, 0xC8}, {26, 0xA0}, {27, 0xA8}, {28, 0x55}, {29, 0x4A}, {30, 0x9C},
                    {31, 0x25}, {32, 0x12}, {33, 0x50}, {34, 0x54}});
}
Sink uhd20_hf_first() {
    return make("uhd20_hf_first", kUhdBase, uhd_blocks(true), kUhdDtds, 0xF1);
}
Sink dvi() {
    return make("dvi",
                "00 FF FF FF FF FF FF 00  12 C9 03 00 01 00 00 00  01 1E 01 03  80 34 1D 78 0E"
                "EE 91 A3 54 4C 99 26 0F 50 54"
                "21 08 00"
                "81 80 95 00 A9 40 D1 C0 01 01 01 01 01 01 01 01"
                "02 3A 80 18 71 38 2D 40 58 2C 45 00 08 22 21 00 00 1E" // 1080p60, 520 x 290 mm
                "00 00 00 FD 00 38 4C 1E 53 11 00 0A 20 20 20 20 20 20" // 56-76 Hz, 30-83 kHz, 170 MHz
                "00 00 00 FC 00 44 56 49 20 4D 4F 4E 0A 20 20 20 20 20" // "DVI MON"
                "00 00 00 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                "00 00",
                {}, "", 0);
}

} // namespace fixture

// Why edid-decode --check objects, each a reason the generator's bytes
// give, with the lines it prints for it.
const std::map<std::string, std::vector<std::string>> &edid_check_reasons() {
    static const std::map<std::string, std::vector<std::string>> reasons = {
        // The detailed timings carry their own image sizes (1872 x 1053 mm and
        // the like), whatever the screen size.
        {"dtd size",
         {R"(  Detailed Timing Descriptor #\d+: Mismatch of image size \d+x\d+ mm vs display size \d+x\d+ mm\.)",
          R"(  Base EDID: The DTD max image size is \S+, which is larger than the display size \S+\.)"}},
        // Range limits "01 00 0A 20 ...": byte 10 = 1 in an EDID 1.3.
        {"bare limits", {R"(  Display Range Limits: 'Bare Limits' is not allowed for EDID < 1\.4\.)"}},
        // ... and the rest of that tail one byte late.
        {"range tail",
         {R"(  Display Range Limits: Byte 11 is 0x00 instead of 0x0a\.)",
          R"(  Display Range Limits: Bytes 12-17 must be 0x20\.)"}},
        // The VICs listed (100 and 120 Hz ones) and the ranges written (24 to
        // 88 Hz, or the sinks' narrower ones).
        {"out of range",
         {R"(  Base EDID: Some timings are out of range of the Monitor Ranges:)",
          R"(    Vertical Freq: [\d.]+ - [\d.]+ Hz \(Monitor: [\d.]+ - [\d.]+ Hz\))",
          R"(    Horizontal Freq: [\d.]+ - [\d.]+ kHz \(Monitor: [\d.]+ - [\d.]+ kHz\))"}},
        // The name padded with zero bytes.
        {"zero padded name", {R"(  Display Product Name: Non-printable character\.)"}},
        // ... or with spaces.
        {"space padded name", {R"(  Display Product Name: One or more trailing spaces\.)"}},
        // HDMI VIC 4 offered and VIC 98 never listed; under -m 1 and 2 HDMI VIC
        // 1 or 2 beside VIC 95 or 94 with the native bit (read as 223, 222).
        {"hdmi vic", {R"(  HDMI VIC Codes must have their CTA-861 VIC equivalents in the VSB\.)"}},
        // Native VIC 16 beside a 2160p first DTD.
        {"native mix", {R"(  CTA-861: Native progressive timings are a mix of several resolutions\.)"}},
        // Byte 131 announces every DTD of the extension native.
        {"several native", {R"(  CTA-861: Multiple native progressive timings are defined\.)"}},
        // Video Capability 0xFF.
        {"s_pt", {R"(  Video Capability Data Block: S_PT is equal to S_IT and S_CE, so should be set to 0 instead\.)"}},
        // -m 1 and 2: the native bit on VIC 95 or 94, read as an 8-bit VIC.
        {"vic 223", {R"(  Video Data Block: Unknown VIC 223\.)", R"(  Video Data Block: Duplicate VIC 223\.)"}},
        {"vic 222", {R"(  Video Data Block: Unknown VIC 222\.)", R"(  Video Data Block: Duplicate VIC 222\.)"}},
        // The manufacturer arithmetic on "TV".
        {"garbage id", {R"(  Vendor & Product Identification: Manufacturer name field contains garbage\.)"}},
        // The GSV2001's standard timings: dropped pairs are 00 00.
        {"std 0000", {R"(  Standard Timings: Use 0x0101 as the invalid Standard Timings code, not 0x0000\.)"}},
        // ... and without RefreshMask bit 0 no 640x480.
        {"no 640x480",
         {R"(  Required 640x480p60 timings are missing in the established timings and the SVD list \(VIC 1\)\.)"}},
        // The GSV2001 keeps the sink's feature byte but its own chromaticity.
        {"srgb", {R"(  Basic Display Parameters & Features: sRGB is signaled, but the chromaticities do not match\.)"}},
        // The GSV2001 with its second sink's EDID in B and A empty: the feature
        // byte from A has no preferred-timing bit.
        {"no preferred",
         {R"(  Basic Display Parameters & Features: EDID 1\.3 requires that the first detailed timing is the preferred timing\.)"}},
    };
    return reasons;
}

// The lines of the Warnings and Failures sections, without their block
// headings.
std::vector<std::string> edid_check_lines(const std::string &parse) {
    std::vector<std::string> lines;
    std::istringstream in(parse);
    bool inside = false;
    static const std::regex heading(R"((Block \d+, .*:|EDID:|Warnings:|Failures:))");
    for (std::string line; std::getline(in, line);) {
        if (line == "Warnings:" || line == "Failures:")
            inside = true;
        if (!inside || line.empty() || std::regex_match(line, heading))
            continue;
        if (line.rfind("EDID conformity:", 0) == 0)
            break;
        lines.push_back(line);
    }
    return lines;
}
