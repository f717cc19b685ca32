// Sink EDIDs for the generator's tests, hand-made from the published
// formats: a base block and the data blocks of one CEA-861 extension, in
// hex; the extension's DTD offset and both checksums are filled in.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using Edid = std::array<uint8_t, 256>;

// One sink: its name (also its file name in the decoder tests) and bytes.
struct Sink {
    std::string name;
    Edid bytes;
};

// Bytes of a hex text ("00 FF a0", blanks anywhere).
std::vector<uint8_t> hex_bytes(const std::string &hex);
// Both checksums written anew.
void fix_checksums(Edid &e);
// The same sink with bytes changed ({offset, value}...), checksums anew.
Sink patched(const Sink &s, const std::string &name, const std::vector<std::pair<int, uint8_t>> &changes);

namespace fixture {

// An HDMI 1.4 TV listing only VIC 16 (native), basic audio, an HDMI VSDB of
// 7 bytes at 225 MHz with address 1.0.0.0, range limits 24-76 Hz,
// 15-68 kHz, 300 MHz (byte 9 = 30).
Sink hdmi14();
// The same with range-limit byte 9 = 17.
Sink hdmi14_r17();
// The same listing only VIC 4: it shares no VIC with hdmi14.
Sink hdmi14_vic4();
// Standard timings all 01 01.
Sink hdmi14_std0101();
// VSDB address 2.0.0.0.
Sink hdmi14_spa2000();
// Range limits 23-61 Hz, 30-160 kHz, 300 MHz.
Sink hdmi14_range23_61();
// A 4K HDMI 2.0 TV: 11 SVDs (VIC 16 native, 93-97), LPCM and AC-3, an HDMI
// VSDB with HDMI VICs 1-4 at 300 MHz, an HF-VSDB with SCDC_Present at
// 600 MHz, Video Capability, Colorimetry, HDR and a 4:2:0 capability map of
// VICs 96 and 97.
Sink uhd20();
// The 4K TV with a quirk manufacturer ID (41 0C 00 00) and a 340 MHz VSDB.
Sink uhd20_quirk();
// The 4K TV with an analogue input byte and its own chromaticity.
Sink uhd20_analogue();
// The 4K TV whose first tag-3 block is the HF-VSDB, the HDMI VSDB after it.
Sink uhd20_hf_first();
// A DVI monitor: base block only.
Sink dvi();

} // namespace fixture

// Why edid-decode --check objects to a generated EDID, by reason: each a
// reason the generator's own bytes give, with the line patterns it prints.
const std::map<std::string, std::vector<std::string>> &edid_check_reasons();
// The lines of edid-decode's Warnings and Failures sections, without their
// block headings.
std::vector<std::string> edid_check_lines(const std::string &parse);
