// EDID generation of the HDMI bridges: the two-block EDID (E-EDID 1.3 base
// block and one CEA-861 revision 3 extension) that an Rx port presents,
// built from the generator's own capabilities and the EDIDs of the sinks on
// the Tx ports. Pure computation over 256-byte buffers: nothing is
// allocated, nothing fails, and the same inputs give the same bytes.
//
// One source serves both bridge daemons; HDMIBRIDGE_A selects the GSV2001
// build's differences.
#pragma once

#include <cstdint>

constexpr int kEdidSize = 256;
constexpr int kEdidVicCount = 23;

// The process-wide generator settings (both Rx ports share them).
struct EdidGenSettings {
    uint16_t CapabilityMask;
    uint16_t RefreshMask;
    uint8_t NativeVic;
    uint8_t VicList[kEdidVicCount];
    uint8_t PreferredDtd[18];
    uint8_t VendorLetters[3];
    uint8_t MonitorName[11];
    uint8_t BlockDefaults;
    uint8_t BlockOmit;
};

// The bits of BlockDefaults and BlockOmit that are used.
constexpr uint8_t kEdidBlockVideo = 0x02;
constexpr uint8_t kEdidBlockHfVsdb = 0x10; // with BlockDefaults also the clock limits

// The two policies EDID management chooses between before a generation.
constexpr uint8_t kEdidSingleSinkDefaults = 0x12, kEdidSingleSinkOmit = 0x00;
constexpr uint8_t kEdidTwoSinkDefaults = 0x00, kEdidTwoSinkOmit = 0x10;
constexpr uint16_t kEdidCapabilityMask = 0x01E9;

extern EdidGenSettings g_EdidGenSettings;

// What one generation (or one sink parse) collects. Counts are per
// capability: the generator adds 1 for what it offers, each sink 1 for what
// it announces.
struct EdidCapTally {
    uint8_t vic[kEdidVicCount]; // per VicList position
    struct Audio {
        uint8_t count;
        uint8_t rates;
        uint8_t channels; // channels - 1
        uint8_t third;
    } audio[15]; // by format code 1 to 14
    // HDMI VSDB
    uint8_t ai, dc48, dc36, dc30, dcY444, dviDual;
    uint8_t contentType[4]; // graphics, photo, cinema, game
    uint8_t hdmiVic[4];     // HDMI VICs 1 to 4
    uint8_t present3d;
    uint8_t spaNonZero;
    // HF-VSDB: one count per bit of its bytes 6, 7, 8 and 11
    uint8_t hf6[8], hf7[8], hf8[8], hf11[8];
    uint8_t maxFrlRate, vrr, dsc; // 0 in every generated block
    // clock limits in MHz
    uint16_t vsdbClock;  // HDMI VSDB TMDS clock
    uint16_t rangeClock; // range-limit pixel clock
    uint16_t hfRate;     // HF-VSDB TMDS character rate
    // Video Capability Data Block
    uint8_t qy, qs, sPt, sIt, sCe;
    uint8_t ycc422, ycc444;
    uint8_t y420[4];        // VICs 96, 97, 101, 102 in 4:2:0 blocks
    uint8_t eotf[4];        // SDR, traditional HDR, SMPTE ST 2084, HLG
    uint8_t colorimetry[9]; // byte 2 bits 0-7, byte 3 bit 7
    uint8_t dolby;
};

// The three buffers of one generation: EDID A (first sink, later the running
// result), EDID B (second sink) and the output; and the tally.
extern uint8_t g_EdidA[kEdidSize];
extern uint8_t g_EdidB[kEdidSize];
extern uint8_t g_EdidOut[kEdidSize];
extern EdidCapTally g_EdidTally;

// Settings from the command line (-m, -n).
void EdidSetCeaVicMode(int mode);
void EdidSetVendorLetters(const char *text);
void EdidSetMonitorName(const char *text);

void EdidTallyReset(EdidCapTally *tally);

// Data block search from byte 132: block offset * 256 + its length field, or
// 0. Tag 3: selector 0 the HDMI VSDB, 1 the HF-VSDB; tag 7: the extended tag
// code; other tags match on the tag alone.
uint16_t EdidFindBlock(const uint8_t *edid, int tag, int selector);
// The same, only in an EDID with a CEA extension (else 0).
uint16_t EdidFindCeaBlock(const uint8_t *edid, int tag, int selector);

// One sink EDID added to a reset tally.
void EdidParseSink(EdidCapTally *tally, const uint8_t *edid);
// Per-block parses; `found` is the block's EdidFindBlock result.
void EdidParseAudioBlock(EdidCapTally *tally, const uint8_t *edid, uint16_t found);
void EdidParseHdmiVsdb(EdidCapTally *tally, const uint8_t *edid, uint16_t found);
void EdidParseHfVsdb(EdidCapTally *tally, const uint8_t *edid, uint16_t found);

// One generation, always in this order on a just-reset tally and a zeroed
// output: base block, extension, checksums.
void EdidBuildBaseBlock(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out);
void EdidBuildCeaExtension(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out);
void EdidChecksum(uint8_t *out);

// The extension's data block builders: each writes its block at `pos` and
// returns the payload length (0: no block).
int EdidBuildVideoBlock(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos);
int EdidBuildAudioBlocks(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos);
int EdidBuildHdmiVsdb(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos);
int EdidBuildHfVsdb(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos);
int EdidBuildVideoCapability(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos);
int EdidBuildColorimetry(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos);
int EdidBuildHdrMetadata(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos);
int EdidBuildY420Cmdb(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos);
int EdidBuildY420Vdb(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos);
int EdidBuildDolbyVsvdb(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos);

// Detailed timing n (1 to 4) of the tally's clock band, written at pos.
void EdidPickDtd(const EdidCapTally *tally, int n, uint8_t *out, int pos);

// The CEC physical address of an EDID: its position (1 when not found) and
// its two bytes (FF FF when not found).
int EdidFindSpa(const uint8_t *edid, uint8_t address[2]);
// The address an Rx port (0 or 1) presents: the port number put into the
// first zero nibble after the last non-zero one.
void EdidSpaForPort(const uint8_t address[2], int port, uint8_t result[2]);
