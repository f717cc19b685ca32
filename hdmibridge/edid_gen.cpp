/*
 * Composes a two-block EDID from the generator settings and up to two sink EDIDs, called a and b.
 * Agreement is reached by voting in a shared EdidCapTally: the generator's offer counts as one
 * vote, each sink that has the block adds its own, and a feature survives when its count equals
 * one plus those sinks. Since votes are added up, the tally must be reset before a build.
 * EdidBuildBaseBlock comes first because it sets the clock that picks the detailed timings, then
 * EdidBuildCeaExtension, and EdidChecksum last. The parsers can also fill a tally from a sink on
 * their own, and two helpers at the end find and extend the physical address.
 */
#include "edid_gen.h"

#include "bsp.h"

#include <cstring>
#include <initializer_list>

// Sink bytes are read at offsets the sink chooses (block positions and
// lengths): every such read goes through in(), and a byte past the buffer
// counts as absent.
namespace {

constexpr int kLast = kEdidSize - 1;

// A block header may sit as late as 253 and claim up to 31 bytes, so positions derived from sink
// data can pass the end of the buffer.
inline bool in(int i) {
    return i >= 0 && i <= kLast;
}

// The byte, or 0 when it lies past the buffer.
inline uint8_t byte_or0(const uint8_t *e, int i) {
    // Reading an absent byte as 0 makes a truncated block look like one without the capability.
    return in(i) ? e[i] : 0;
}

// The order is part of the logic: refresh_keeps and capability_offers decide by position, counted
// from 1, not by VIC. Position 1 is VIC 97 and position 11 is VIC 16. Moving an entry means
// changing both functions.
const uint8_t kDefaultVicList[kEdidVicCount] = {97, 96, 64, 63, 47, 41, 100, 93, 94, 95, 16, 31,
                                                4,  19, 5,  20, 32, 33, 34,  3,  18, 7,  22};
const uint8_t kDtd2160p60[18] = {0x08, 0xE8, 0x00, 0x30, 0xF2, 0x70, 0x5A, 0x80, 0xB0,
                                 0x58, 0x8A, 0x00, 0x50, 0x1D, 0x74, 0x00, 0x00, 0x1E};
const uint8_t kDtd2160p30[18] = {0x04, 0x74, 0x00, 0x30, 0xF2, 0x70, 0x5A, 0x80, 0xB0,
                                 0x58, 0x8A, 0x00, 0x50, 0x1D, 0x74, 0x00, 0x00, 0x1E};
const uint8_t kDtd1080p60[18] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                                 0x2C, 0x45, 0x00, 0x50, 0x1D, 0x74, 0x00, 0x00, 0x1E};
const uint8_t kDtd720p60[18] = {0x01, 0x1D, 0x00, 0x72, 0x51, 0xD0, 0x1E, 0x20, 0x6E,
                                0x28, 0x55, 0x00, 0xC4, 0x8E, 0x21, 0x00, 0x00, 0x1E};
const uint8_t kDtd1080i60[18] = {0x01, 0x1D, 0x80, 0x18, 0x71, 0x1C, 0x16, 0x20, 0x58,
                                 0x2C, 0x25, 0x00, 0xC4, 0x8E, 0x21, 0x00, 0x00, 0x9E};
const uint8_t kDtd480p60[18] = {0x8C, 0x0A, 0xD0, 0x8A, 0x20, 0xE0, 0x2D, 0x10, 0x10,
                                0x3E, 0x96, 0x00, 0x13, 0x8E, 0x21, 0x00, 0x00, 0x18};
const uint8_t kDtd576p50[18] = {0x8C, 0x0A, 0xD0, 0x90, 0x20, 0x40, 0x31, 0x20, 0x0C,
                                0x40, 0x55, 0x00, 0x13, 0x8E, 0x21, 0x00, 0x00, 0x18};

const uint8_t kDefaultChroma[10] = {0x23, 0xAD, 0xA4, 0x54, 0x4D, 0x99, 0x26, 0x0F, 0x47, 0x4A};
const uint8_t kDefaultStdTimings[16] = {0x71, 0x4F, 0x81, 0x00, 0x81, 0x40, 0x81, 0x80,
                                        0x95, 0x00, 0x95, 0x0F, 0xB3, 0x00, 0xA9, 0x40};

#ifdef HDMIBRIDGE_A
// Fills the unused characters of the vendor letters and the monitor name; it differs between the
// builds.
constexpr uint8_t kTextPad = 0x20;
constexpr uint16_t kDefaultRefreshMask = 0x001F;
const uint8_t kDefaultHfVsdb[14] = {0x6D, 0xD8, 0x5D, 0xC4, 0x01, 0x78, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
#else
constexpr uint8_t kTextPad = 0x00;
constexpr uint16_t kDefaultRefreshMask = 0x0FFF;
const uint8_t kDefaultHfVsdb[14] = {0x6D, 0xD8, 0x5D, 0xC4, 0x01, 0x78, 0xC0, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t kDolbyBlock[12] = {0xEB, 0x01, 0x46, 0xD0, 0x00, 0x45, 0x0B, 0x90, 0x86, 0x60, 0x76, 0x8F};
#endif

EdidGenSettings default_settings() {
    EdidGenSettings s{};
    s.CapabilityMask = kEdidCapabilityMask;
    s.RefreshMask = kDefaultRefreshMask;
    // Used when no sink's video block marks a native format.
    s.NativeVic = 16;
    memcpy(s.VicList, kDefaultVicList, sizeof s.VicList);
    memcpy(s.PreferredDtd, kDtd2160p60, sizeof s.PreferredDtd);
    memcpy(s.VendorLetters, "ORV", 3);
    memcpy(s.MonitorName, "OrvikBox", 8); // zero-padded in both builds: only the setters pad with spaces
    return s;
}

// Data block tags and extended tag codes.
constexpr int kTagAudio = 1, kTagVideo = 2, kTagVendor = 3, kTagSpeaker = 4, kTagExtended = 7;
constexpr int kExtVideoCap = 0, kExtVendorVideo = 1, kExtColorimetry = 5, kExtHdr = 6, kExtY420Vdb = 14,
              kExtY420Cmdb = 15;
// For the vendor tag the selector picks the OUI; for the extended tag it is the extended tag code
// itself.
constexpr int kSelHdmiVsdb = 0, kSelHfVsdb = 1;

// EdidFindBlock packs the header's position in the high byte and the payload length in the low
// one: a block at 140 with 5 bytes is 140 * 256 + 5 = 35845. Scans begin at 132, so 0 can stand
// for not found.
inline int block_pos(uint16_t found) {
    return found >> 8;
}
inline int block_len(uint16_t found) {
    return found & 0xFF;
}

// Two bytes decide whether a buffer holds a sink's EDID at all; an all-zero buffer counts as no
// sink.
bool holds_edid(const uint8_t *e) {
    return e[0] == 0x00 && e[1] == 0xFF;
}
// Tests the extension's own tag at 128, not the extension count at 126.
bool has_cea(const uint8_t *e) {
    return e[1] == 0xFF && e[128] == 0x02;
}

// The block of a sink with a CEA extension (0 for a sink without one).
uint16_t sink_block(const uint8_t *e, int tag, int selector) {
    return e && has_cea(e) ? EdidFindBlock(e, tag, selector) : 0;
}

// Range limits: the offset of the last range-limits descriptor among
// descriptors 2 to 4, or 0.
int last_range_descriptor(const uint8_t *e) {
    int found = 0;
    for (int off : {72, 90, 108})
        if (e[off] == 0 && e[off + 1] == 0 && e[off + 2] == 0 && e[off + 3] == 0xFD)
            found = off;
    return found;
}

// The highest capability bit present decides, in MHz: a mask of 0x0028 has both 0x0008 and 0x0020
// and gives 300.
uint16_t mask_range_clock(uint16_t cap) {
    if (cap & 0x0001)
        return 600;
    if (cap & 0x0008)
        return 300;
    if (cap & 0x0020)
        return 150;
    if (cap & 0x0040)
        return 80;
    return 30;
}

// The limit for the HDMI vendor block. Bit 0 raises it no further than bit 3 does, unlike
// mask_range_clock, where bit 0 gives 600.
uint16_t mask_vsdb_clock(uint16_t cap) {
#ifdef HDMIBRIDGE_A
    if (cap & 0x0009)
        return 340;
#else
    if (cap & 0x0009)
        return 300;
#endif
    if (cap & 0x0020)
        return 150;
    if (cap & 0x0040)
        return 75;
    return 30;
}

// The slowest vertical rate the mask allows becomes the range descriptor's minimum. Testing goes
// from slow to fast, so a mask with 0x10 and 0x04 gives 24, and one with none of the three bits
// gives 48.
int refresh_min(uint16_t rm) {
    if (rm & 0x10)
        return 24;
    if (rm & 0x08)
        return 25;
    if (rm & 0x04)
        return 30;
    return 48;
}

int refresh_max(uint16_t rm) {
    if (rm & 0x0800)
        return 88;
    if (rm & 0x0400)
        return 87;
    return 85;
}

// Whether RefreshMask keeps VicList position p (1 to 23).
bool refresh_keeps(uint16_t rm, int p) {
    // Position decides, whatever VIC the list holds there. In the default list position 9 is VIC
    // 94 and needs bit 0x08, while position 10 is VIC 95 and needs 0x04.
    switch (p) {
    case 7:
    case 10:
    case 19:
        return rm & 0x04;
    case 6:
    case 9:
    case 18:
        return rm & 0x08;
    case 5:
    case 8:
    case 17:
        return rm & 0x10;
    default:
        return true;
    }
}

// Whether CapabilityMask offers VicList position p (1 to 23).
bool capability_offers(uint16_t cap, int p) {
    // One bit of a two-bit mask is enough. With a capability mask of 0x0020 alone, positions 11
    // and 12 are offered and nothing else.
    if (p <= 10)
        return cap & 0x0009;
    if (p <= 12)
        return cap & 0x0021;
    if (p <= 19)
        return cap & 0x0040;
    if (p <= 21)
        return cap & 0x0080;
    return cap & 0x0100;
}

// Maps a VIC to its slot in the 4:2:0 tallies, -1 for one that is not tracked. kY420Vics is the
// reverse mapping and must keep the same order.
int y420_index(int vic) {
    switch (vic) {
    case 96:
        return 0;
    case 97:
        return 1;
    case 101:
        return 2;
    case 102:
        return 3;
    default:
        return -1;
    }
}
const uint8_t kY420Vics[4] = {96, 97, 101, 102};

// Adds one vote per bit set in both value and which, so the caller can leave bits out. Value 0x05
// with which 0x04 raises counts[2] alone.
void count_bits(uint8_t *counts, uint8_t value, uint8_t which) {
    for (int bit = 0; bit < 8; ++bit)
        if (which & value & (1u << bit))
            ++counts[bit];
}

// The payload byte follows the header and the extended tag, hence the offset 2. The three two-bit
// fields earn a vote just when both their bits are set; 1 and 2 count as nothing.
void parse_video_capability(EdidCapTally *t, const uint8_t *e, uint16_t found) {
    if (!found || !in(block_pos(found) + 2))
        return;
    const uint8_t v = e[block_pos(found) + 2];
    t->qy += (v & 0x80) != 0;
    t->qs += (v & 0x40) != 0;
    t->sIt += ((v >> 4) & 3) == 3;
    t->sPt += ((v >> 2) & 3) == 3;
    t->sCe += (v & 3) == 3;
}

void parse_hdr(EdidCapTally *t, const uint8_t *e, uint16_t found) {
    if (!found || !in(block_pos(found) + 2))
        return;
    const uint8_t v = e[block_pos(found) + 2];
    for (int bit = 0; bit < 4; ++bit)
        t->eotf[bit] += (v >> bit) & 1;
}

void parse_colorimetry(EdidCapTally *t, const uint8_t *e, uint16_t found) {
    if (!found)
        return;
    const int pos = block_pos(found);
    if (in(pos + 2))
        count_bits(t->colorimetry, e[pos + 2], 0xFF);
    // Slot 8 holds the top bit of the second payload byte, beside the eight bits of the first.
    if (in(pos + 3) && (e[pos + 3] & 0x80))
        ++t->colorimetry[8];
}

// The VICs 96, 97, 101, 102 a 4:2:0 Video Data Block lists.
void parse_y420_vdb(EdidCapTally *t, const uint8_t *e, uint16_t found) {
    if (!found)
        return;
    // Limits a sink to one vote per VIC even when its list repeats one; a second vote would upset
    // the comparison with the number of sinks.
    bool seen[4] = {};
    const int pos = block_pos(found);
    // The list starts behind the extended tag byte and ends with the block or the buffer,
    // whichever comes first.
    for (int i = pos + 2; i <= pos + block_len(found) && in(i); ++i) {
        const int k = y420_index(e[i]);
        if (k >= 0)
            seen[k] = true;
    }
    for (int k = 0; k < 4; ++k)
        t->y420[k] += seen[k];
}

// The VICs 96, 97, 101, 102 among the sink's own SVDs whose bit the map
// sets; only as many SVDs as the map has bits.
void parse_y420_cmdb(EdidCapTally *t, const uint8_t *e, uint16_t found) {
    if (!found)
        return;
    // The map says nothing without the sink's own video block, because its bits number that
    // block's entries.
    const uint16_t vdb = EdidFindBlock(e, kTagVideo, 0);
    if (!vdb)
        return;
    bool seen[4] = {};
    const int map = block_pos(found) + 2;
    // The extended tag takes one byte of the length. A length of 0 makes this -1, and the loop
    // below then does not run.
    const int map_bytes = block_len(found) - 1;
    const int svd = block_pos(vdb) + 1;
    for (int i = 0; i < block_len(vdb) && i < map_bytes * 8; ++i) {
        if (!in(map + i / 8) || !in(svd + i))
            break;
        // Bit i of the map belongs to entry i: entry 10 is bit 2 of the second byte.
        if (!(e[map + i / 8] & (1u << (i & 7))))
            continue;
        const int k = y420_index(e[svd + i]);
        if (k >= 0)
            seen[k] = true;
    }
    for (int k = 0; k < 4; ++k)
        t->y420[k] += seen[k];
}

// A vendor-specific video block with the Dolby OUI.
bool is_dolby(const uint8_t *e, uint16_t found) {
    const int pos = block_pos(found);
    // `found` is tested first, so a missing block reads nothing from the buffer.
    return found && in(pos + 4) && e[pos + 2] == 0x46 && e[pos + 3] == 0xD0 && e[pos + 4] == 0x00;
}

// The SADs of one Audio Data Block, gathered per format code.
struct SinkAudio {
    // The arrays are indexed by format code 1 to 14; slot 0 stays unused.
    bool present[15];
    uint8_t channels[15], rates[15], third[15];
};

// Merges one sink's descriptors per format as a union, since the sink takes whatever one of them
// names. EdidParseAudioBlock then narrows across sinks.
void gather_sads(SinkAudio *s, const uint8_t *e, int pos, int len) {
    // Steps through whole three-byte descriptors; leftover bytes at the end of a block are
    // ignored.
    for (int i = pos + 1; i + 2 <= pos + len && in(i + 2); i += 3) {
        const int code = (e[i] >> 3) & 0x0F;
        if (code < 1 || code > 14)
            continue;
        const uint8_t ch = e[i] & 0x07, rates = e[i + 1], third = e[i + 2];
        if (!s->present[code]) {
            s->present[code] = true;
            s->channels[code] = ch;
            s->rates[code] = rates;
            s->third[code] = third;
            continue;
        }
        if (ch > s->channels[code])
            s->channels[code] = ch;
        s->rates[code] |= rates;
        // The third byte changes meaning with the format: for LPCM it is a set of bits and is
        // merged, for codes 2 to 7 the larger value wins, and above that the last descriptor
        // stands.
        if (code == 1)
            s->third[code] |= third;
        else if (code <= 7) {
            if (third > s->third[code])
                s->third[code] = third;
        } else
            s->third[code] = third;
    }
}

void write_dtd(uint8_t *out, int pos, const uint8_t *dtd) {
    // A timing that does not fit whole is dropped, not cut short.
    if (pos >= 0 && pos + 18 <= kEdidSize)
        memcpy(out + pos, dtd, 18);
}

int min_int(int a, int b) {
    return a < b ? a : b;
}
int max_int(int a, int b) {
    return a > b ? a : b;
}

} // namespace

// The builders and parsers read these settings directly, not as an argument, so a setter must run
// before the build it is meant to affect.
EdidGenSettings g_EdidGenSettings = default_settings();
uint8_t g_EdidA[kEdidSize];
uint8_t g_EdidB[kEdidSize];
uint8_t g_EdidOut[kEdidSize];
EdidCapTally g_EdidTally;

void EdidSetCeaVicMode(int mode) {
    EdidGenSettings &s = g_EdidGenSettings;
    // Modes 1 and 2 pin the whole list to one 2160p VIC, 95 or 94, with the matching refresh bit
    // and a 2160p30 timing as the preferred one. Another mode puts back the default list alone.
    if (mode == 1 || mode == 2) {
        const uint8_t vic = mode == 1 ? 95 : 94;
        s.RefreshMask = mode == 1 ? 0x0004 : 0x0008;
        s.NativeVic = vic;
        memset(s.VicList, vic, sizeof s.VicList);
        memcpy(s.PreferredDtd, kDtd2160p30, sizeof s.PreferredDtd);
        return;
    }
    memcpy(s.VicList, kDefaultVicList, sizeof s.VicList);
}

void EdidSetVendorLetters(const char *text) {
    // Null and empty text keep the current letters. Shorter text is padded: "AB" leaves the pad
    // byte in third place.
    if (!text || !*text)
        return;
    size_t n = strnlen(text, 3);
    memset(g_EdidGenSettings.VendorLetters, kTextPad, 3);
    memcpy(g_EdidGenSettings.VendorLetters, text, n);
}

void EdidSetMonitorName(const char *text) {
    if (!text || !*text)
        return;
    // Eleven characters leave room for the two pad bytes EdidBuildBaseBlock adds to fill the
    // 13-byte text field.
    size_t n = strnlen(text, 11);
    memset(g_EdidGenSettings.MonitorName, kTextPad, 11);
    memcpy(g_EdidGenSettings.MonitorName, text, n);
}

// Zero also means not yet known for vsdbClock and hfRate, so the first value parsed after a reset
// is taken as it is.
void EdidTallyReset(EdidCapTally *tally) {
    memset(tally, 0, sizeof *tally);
}

// Returns the first matching block in the packed form block_pos and block_len take apart, or 0.
// The walk does not consult the timing offset at byte 130, which lets EdidBuildY420Cmdb search the
// output before that byte has been written.
uint16_t EdidFindBlock(const uint8_t *edid, int tag, int selector) {
    int pos = 132;
    while (pos <= 253) {
        // The header byte holds the tag in its top three bits and the payload length in the low
        // five.
        const int htag = edid[pos] >> 5, len = edid[pos] & 0x1F;
        bool match = false;
        if (htag == tag) {
            if (tag == kTagVendor) {
                // The OUI must lie in the buffer: a header at 253 has none.
                if (in(pos + 3)) {
                    const uint8_t *o = edid + pos + 1;
                    match = selector == kSelHdmiVsdb ? (o[0] == 0x03 && o[1] == 0x0C && o[2] == 0x00)
                            : selector == kSelHfVsdb ? (o[0] == 0xD8 && o[1] == 0x5D && o[2] == 0xC4)
                                                     : false;
                }
            } else if (tag == kTagExtended) {
                // For an extended block the byte after the header is the real tag. The loop's
                // limit of 253 keeps this read inside the buffer.
                match = edid[pos + 1] == selector;
            } else {
                match = true;
            }
        }
#ifdef HDMIBRIDGE_A
        // The HDMI Forum Sink Capability Data Block stands for the HF-VSDB.
        else if (tag == kTagVendor && selector == kSelHfVsdb && htag == kTagExtended && in(pos + 3))
            match = edid[pos + 1] == 0x79 && edid[pos + 2] == 0x00 && edid[pos + 3] == 0x00;
#endif
        if (match)
            return static_cast<uint16_t>(pos * 256 + len);
        // A zero header, such as padding, has tag 0 and length 0 and ends the walk when another
        // tag is sought. Any other block is stepped over, its header included.
        if (htag != tag && len == 0)
            break;
        pos += len + 1;
    }
    return 0;
}

// The same check as sink_block, but the buffer must not be null.
uint16_t EdidFindCeaBlock(const uint8_t *edid, int tag, int selector) {
    return has_cea(edid) ? EdidFindBlock(edid, tag, selector) : 0;
}

void EdidParseAudioBlock(EdidCapTally *tally, const uint8_t *edid, uint16_t found) {
    if (!found)
        return;
    SinkAudio s{};
    const int pos = block_pos(found), len = block_len(found);
    gather_sads(&s, edid, pos, len);
    // An Audio Data Block right behind it adds its SADs.
    const int next = pos + len + 1;
    // Only one following block is looked at, and only if it directly adjoins the first.
    if (in(next) && (edid[next] >> 5) == kTagAudio)
        gather_sads(&s, edid, next, edid[next] & 0x1F);
    for (int code = 1; code <= 14; ++code) {
        if (!s.present[code])
            continue;
        EdidCapTally::Audio &a = tally->audio[code];
        // A count of zero means that neither an offer nor an earlier sink has set this format, so
        // there is nothing to narrow yet.
        if (a.count == 0) {
            // Nothing offered before this sink: its values stand.
            a.channels = s.channels[code];
            a.rates = s.rates[code];
            a.third = s.third[code];
        } else {
            // Across sinks the weaker value wins: the smaller channel field and the sampling rates
            // both share. An offer of 0x7F met by a sink's 0x07 leaves 0x07.
            a.channels = static_cast<uint8_t>(min_int(a.channels, s.channels[code]));
            a.rates &= s.rates[code];
            if (code == 1)
                a.third &= s.third[code];
            else if (code <= 7)
                a.third = static_cast<uint8_t>(min_int(a.third, s.third[code]));
            else
                a.third = s.third[code];
        }
        // One vote per sink and format, however many descriptors the sink used for it.
        ++a.count;
    }
}

void EdidParseHdmiVsdb(EdidCapTally *tally, const uint8_t *edid, uint16_t found) {
    if (!found)
        return;
    const int pos = block_pos(found), len = block_len(found);
    // Notes whether the sink's physical address is anything but 0.0.0.0.
    if (in(pos + 5) && (edid[pos + 4] || edid[pos + 5]))
        ++tally->spaNonZero;
    // Longer than 6 means the block reaches the flag byte at 6, the clock at 7 and byte 8. Shorter
    // blocks add no flag votes.
    if (len > 6) {
        const uint8_t f = byte_or0(edid, pos + 6);
        tally->ai += (f & 0x80) != 0;
        tally->dc48 += (f & 0x40) != 0;
        tally->dc36 += (f & 0x20) != 0;
        tally->dc30 += (f & 0x10) != 0;
        tally->dcY444 += (f & 0x08) != 0;
        tally->dviDual += (f & 0x01) != 0;
        const uint8_t b8 = byte_or0(edid, pos + 8);
        for (int bit = 0; bit < 4; ++bit)
            tally->contentType[bit] += (b8 >> bit) & 1;
        if (b8 & 0x20) {
            // Optional latency fields of two bytes each push the HDMI VIC length back: with both
            // present it lies at pos + 14, with neither at pos + 10.
            const int lenByte = pos + 10 + ((b8 & 0x80) ? 2 : 0) + ((b8 & 0x40) ? 2 : 0);
            if (in(lenByte)) {
                tally->present3d += (edid[lenByte - 1] & 0x80) != 0;
                // The top three bits give the number of HDMI VICs, which follow directly. The seen
                // array again limits a sink to one vote each.
                const int n = edid[lenByte] >> 5;
                bool seen[4] = {};
                for (int i = 1; i <= n && in(lenByte + i); ++i) {
                    const int v = edid[lenByte + i];
                    if (v >= 1 && v <= 4)
                        seen[v - 1] = true;
                }
                for (int v = 0; v < 4; ++v)
                    tally->hdmiVic[v] += seen[v];
            }
        }
    }
    // The clock byte counts in steps of 5 MHz, so 60 means 300. A block too short to have one
    // falls back to the clock in rangeClock.
    const int clock = len > 6 ? 5 * byte_or0(edid, pos + 7) : tally->rangeClock;
    // Keeps the lowest clock met. A clock of 0 says nothing and is passed over, and a stored 0
    // accepts any real value.
    if (clock != 0 && (clock < tally->vsdbClock || tally->vsdbClock == 0))
        tally->vsdbClock = static_cast<uint16_t>(clock);
}

void EdidParseHfVsdb(EdidCapTally *tally, const uint8_t *edid, uint16_t found) {
    if (!found)
        return;
    const int pos = block_pos(found), len = block_len(found);
    // The masks leave out bits that are not to be counted: bit 5 of byte 6, for instance, gets no
    // vote.
    count_bits(tally->hf6, byte_or0(edid, pos + 6), 0xDF);
    count_bits(tally->hf7, byte_or0(edid, pos + 7), 0x07);
    if (len >= 8) {
        // Byte 11 is read also where the block ends before it.
        count_bits(tally->hf8, byte_or0(edid, pos + 8), 0x3F);
        count_bits(tally->hf11, byte_or0(edid, pos + 11), 0xCF);
    }
    if (!in(pos + 5))
        return;
    const int rate = 5 * edid[pos + 5];
    // Keeps the lowest rate, so 120 in the byte (600 MHz) does not raise a stored 300. A new low
    // also replaces rangeClock, which EdidPickDtd reads later.
    if (rate < tally->hfRate || tally->hfRate == 0) {
        tally->hfRate = static_cast<uint16_t>(rate);
        tally->rangeClock = static_cast<uint16_t>(rate);
    }
}

// Adds one sink's capabilities to a tally without any offer of the generator's. The VIC flags are
// set to 1, not counted, and they refer to the current VicList.
void EdidParseSink(EdidCapTally *tally, const uint8_t *edid) {
    const int range = last_range_descriptor(edid);
    // The range descriptor states its clock in steps of 10 MHz.
    if (range)
        tally->rangeClock = static_cast<uint16_t>(10 * edid[range + 9]);
    if (has_cea(edid)) {
        const uint16_t vdb = EdidFindBlock(edid, kTagVideo, 0);
        if (vdb) {
            const int pos = block_pos(vdb);
            for (int i = pos + 1; i <= pos + block_len(vdb) && in(i); ++i)
                for (int p = 0; p < kEdidVicCount; ++p)
                    if (g_EdidGenSettings.VicList[p] == (edid[i] & 0x7F))
                        tally->vic[p] = 1;
        }
        EdidParseAudioBlock(tally, edid, EdidFindBlock(edid, kTagAudio, 0));
        // The HDMI block goes before the HDMI Forum block: a short one borrows rangeClock from the
        // range descriptor, and EdidParseHfVsdb may overwrite that value.
        EdidParseHdmiVsdb(tally, edid, EdidFindBlock(edid, kTagVendor, kSelHdmiVsdb));
        EdidParseHfVsdb(tally, edid, EdidFindBlock(edid, kTagVendor, kSelHfVsdb));
        tally->ycc422 += (edid[131] & 0x10) != 0;
        tally->ycc444 += (edid[131] & 0x20) != 0;
        parse_video_capability(tally, edid, EdidFindBlock(edid, kTagExtended, kExtVideoCap));
        parse_hdr(tally, edid, EdidFindBlock(edid, kTagExtended, kExtHdr));
        parse_y420_vdb(tally, edid, EdidFindBlock(edid, kTagExtended, kExtY420Vdb));
        parse_colorimetry(tally, edid, EdidFindBlock(edid, kTagExtended, kExtColorimetry));
        parse_y420_cmdb(tally, edid, EdidFindBlock(edid, kTagExtended, kExtY420Cmdb));
        tally->dolby += is_dolby(edid, EdidFindBlock(edid, kTagExtended, kExtVendorVideo));
    }
#ifndef HDMIBRIDGE_A
    // From here on both clocks hold the larger of the two, so a sink that states its rate in one
    // place is not held to the other.
    const uint16_t top = tally->rangeClock > tally->hfRate ? tally->rangeClock : tally->hfRate;
    tally->rangeClock = tally->hfRate = top;
    // Sinks known to announce more than they take.
    static const uint8_t kQuirks[][4] = {
        {0x20, 0xA3, 0x30, 0x00}, {0x20, 0xA3, 0x01, 0x00}, {0x0D, 0x04, 0x30, 0x00},
        {0x4D, 0x79, 0x01, 0x00}, {0x41, 0x0C, 0x00, 0x00},
    };
    for (const auto &q : kQuirks) {
        // Compares the manufacturer and product bytes at 8 to 11. The cap comes after the clocks
        // were levelled, because levelling afterwards could lift one again.
        if (memcmp(edid + 8, q, 4) != 0)
            continue;
        for (uint16_t *clock : {&tally->vsdbClock, &tally->rangeClock, &tally->hfRate})
            if (*clock > 300)
                *clock = 300;
    }
#endif
}

// Writes the n-th best detailed timing for the current clock. A rank outside 1 to 4 writes
// nothing.
void EdidPickDtd(const EdidCapTally *tally, int n, uint8_t *out, int pos) {
    if (n < 1 || n > 4)
        return;
    // The highest of the three clocks picks the table, so a clock left over from an earlier parse
    // can raise the choice.
    const int band = max_int(tally->vsdbClock, max_int(tally->rangeClock, tally->hfRate));
    static const uint8_t *const k600[4] = {nullptr, kDtd2160p30, kDtd1080p60, kDtd1080i60};
    static const uint8_t *const k290[4] = {kDtd2160p30, kDtd1080p60, kDtd720p60, kDtd1080i60};
    static const uint8_t *const k150[4] = {kDtd1080p60, kDtd720p60, kDtd1080i60, kDtd480p60};
    static const uint8_t *const kLow[4] = {kDtd720p60, kDtd1080i60, kDtd480p60, kDtd576p50};
    const uint8_t *dtd;
    // The top table needs exactly 600; 340, for example, uses the 290 table. Rank 1 comes from the
    // settings, so the null first entry of k600 is not reached.
    if (band == 600)
        dtd = n == 1 ? g_EdidGenSettings.PreferredDtd : k600[n - 1];
    else if (band >= 290)
        dtd = k290[n - 1];
    else if (band >= 150)
        dtd = k150[n - 1];
    else
        dtd = kLow[n - 1];
    write_dtd(out, pos, dtd);
}

// Fills bytes of the first block, but not all of them: the three bytes that open the range and
// name descriptors are left as they are and must be zero, so the caller provides a cleared buffer.
// Neither a nor b may be null; a zeroed buffer stands for no sink.
void EdidBuildBaseBlock(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out) {
    const EdidGenSettings &s = g_EdidGenSettings;
    // 1 means no sink, 2 one sink and 3 both. The case of 2 reads from a, so a single sink has to
    // be passed as a.
    const int k = 1 + holds_edid(a) + holds_edid(b);
    static const uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    memcpy(out, kHeader, 8);
    // Compressed ASCII, with the arithmetic kept for any character.
    const int l0 = s.VendorLetters[0], l1 = s.VendorLetters[1], l2 = s.VendorLetters[2];
    const int d1 = l1 - 64;
    // Rounds down for negative values too, where plain division rounds towards zero: -1 gives -1,
    // not 0. A pad byte in place of a letter makes d1 negative.
    const int floor8 = d1 >= 0 ? d1 / 8 : -((-d1 + 7) / 8);
    // Three five-bit letters go into two bytes, the first byte high. "ABC" gives 4 * 65 + 0 = 260,
    // kept as 4, and 32 * 2 + 3 = 67, so the bytes are 0x04 and 0x43.
    out[8] = static_cast<uint8_t>(4 * l0 + floor8);
    out[9] = static_cast<uint8_t>(32 * d1 + (l2 - 64));
    out[10] = 0x00;
    out[11] = 0x01;
    out[12] = 0x01;
    out[16] = 8;
    out[17] = 28;
    out[18] = 1;
    out[19] = 3;

    // Video input, screen size, gamma, features, chromaticity.
    if (k == 2) {
        out[20] = a[20];
        out[21] = a[21];
        out[22] = a[22];
        out[23] = a[23];
        out[24] = a[24];
        memcpy(out + 25, a + 25, 10);
    } else if (k == 3) {
        out[20] = a[20] == b[20] ? a[20] : 0x80;
        // Width and height come from the same sink, the narrower one, so the picture's proportions
        // stay those of a real screen.
        const uint8_t *small = b[21] < a[21] ? b : a;
        out[21] = small[21];
        out[22] = small[22];
        out[23] = a[23] == b[23] ? a[23] : 0x78;
        // A feature bit stays just when both sinks set it.
        out[24] = a[24] & b[24];
        // Primaries of two different screens cannot be blended meaningfully, so anything but an
        // exact match takes the default set.
        memcpy(out + 25, memcmp(a + 25, b + 25, 10) == 0 ? a + 25 : kDefaultChroma, 10);
    } else {
        out[20] = 0x80;
        out[21] = 121;
        out[22] = 68;
        out[23] = 0x78;
        out[24] = 0x0A;
        memcpy(out + 25, kDefaultChroma, 10);
    }
#ifdef HDMIBRIDGE_A
    // The GSV2001 presents its own input and colour data whatever the sinks.
    out[20] = 0x80;
    out[21] = 121;
    out[22] = 68;
    memcpy(out + 25, kDefaultChroma, 10);
    // Established and standard timings: the generator's own, without the
    // 75 Hz ones, and without the 60 Hz ones unless RefreshMask bit 0.
    const bool sixty = s.RefreshMask & 0x0001;
    out[35] = sixty ? 0x21 : 0x00;
    out[36] = sixty ? 0x08 : 0x00;
    out[37] = 0x00;
    for (int i = 0; i < 16; i += 2) {
        // The low five bits hold the refresh rate minus 60, so 15 is 75 Hz and 0 is 60 Hz.
        const int rate = kDefaultStdTimings[i + 1] & 0x1F;
        const bool drop = rate == 15 || (!sixty && rate == 0);
        out[38 + i] = drop ? 0 : kDefaultStdTimings[i];
        out[39 + i] = drop ? 0 : kDefaultStdTimings[i + 1];
    }
#else
    // Established and standard timings.
    if (k == 2) {
        memcpy(out + 35, a + 35, 3 + 16);
    } else if (k == 3) {
        for (int i = 35; i <= 37; ++i)
            out[i] = a[i] & b[i];
        int n = 0;
        // Keeps A's timings that B also lists, in A's order and packed to the front; both bytes
        // must be equal for a match.
        for (int i = 0; i < 8 && n < 8; ++i)
            for (int j = 0; j < 8 && n < 8; ++j)
                if (a[38 + 2 * i] == b[38 + 2 * j] && a[39 + 2 * i] == b[39 + 2 * j]) {
                    out[38 + 2 * n] = a[38 + 2 * i];
                    out[39 + 2 * n] = a[39 + 2 * i];
                    ++n;
                }
    } else {
        out[35] = 0x20;
        out[36] = 0x00;
        out[37] = 0x00;
        memcpy(out + 38, kDefaultStdTimings, 16);
    }
#endif

    // The range-limit clock the timings are chosen by.
    int clock = mask_range_clock(s.CapabilityMask);
    if (k > 1) {
        // The generator's limit is lowered to the smallest clock either sink states: from 600,
        // sinks with 600 and 300 leave 300. A sink without a range descriptor does not lower it.
        for (int sink = 0; sink < (k == 3 ? 2 : 1); ++sink) {
            const uint8_t *e = sink ? b : a;
            for (int off : {72, 90, 108})
                if (e[off] == 0 && e[off + 1] == 0 && e[off + 2] == 0 && e[off + 3] == 0xFD && 10 * e[off + 9] < clock)
                    clock = 10 * e[off + 9];
        }
        // With this policy the capability mask decides alone, and what the sinks stated is
        // discarded.
        if (s.BlockDefaults & kEdidBlockHfVsdb)
            clock = mask_range_clock(s.CapabilityMask);
    }
    // Has to be stored before the two calls below, since EdidPickDtd reads the clock from the
    // tally. The extension's timings use it as well.
    tally->rangeClock = static_cast<uint16_t>(clock);
    EdidPickDtd(tally, 1, out, 54);
    EdidPickDtd(tally, 2, out, 72);

    // The third descriptor slot. The clock goes in divided by 10, so 600 is stored as 60.
    uint8_t *r = out + 90;
    r[3] = 0xFD;
    r[5] = static_cast<uint8_t>(refresh_min(s.RefreshMask));
    r[6] = static_cast<uint8_t>(refresh_max(s.RefreshMask));
    r[7] = 0x0F;
    r[8] = 0x87;
    r[9] = static_cast<uint8_t>(clock / 10);
#ifdef HDMIBRIDGE_A
    static const uint8_t kRangeTail[8] = {0x01, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
#else
    static const uint8_t kRangeTail[8] = {0x01, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20};
#endif
    memcpy(r + 10, kRangeTail, 8);
    // The sinks' own ranges narrow the vertical ones; A's horizontal rates
    // stand, B's narrow them further.
    const int ra = last_range_descriptor(a);
    if (ra) {
        r[7] = a[ra + 7];
        r[8] = a[ra + 8];
        // The vertical range becomes the overlap of the generator's and the sink's: 24 to 88
        // against 48 to 75 gives 48 to 75.
        r[5] = static_cast<uint8_t>(max_int(r[5], a[ra + 5]));
        r[6] = static_cast<uint8_t>(min_int(r[6], a[ra + 6]));
        // B's range narrows the result here only where A has a range descriptor too.
        const int rb = k == 3 ? last_range_descriptor(b) : 0;
        if (rb) {
            r[5] = static_cast<uint8_t>(max_int(r[5], b[rb + 5]));
            r[6] = static_cast<uint8_t>(min_int(r[6], b[rb + 6]));
            r[7] = static_cast<uint8_t>(max_int(r[7], b[rb + 7]));
            r[8] = static_cast<uint8_t>(min_int(r[8], b[rb + 8]));
        }
    }

    uint8_t *name = out + 108;
    name[3] = 0xFC;
    memcpy(name + 5, s.MonitorName, 11);
    name[16] = kTextPad;
    name[17] = kTextPad;
}

// Writes the video block at pos and returns its payload length, without the header byte. A return
// of 0 means no block, and the caller then does not advance; the other builders follow the same
// convention.
int EdidBuildVideoBlock(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos) {
    const EdidGenSettings &s = g_EdidGenSettings;
    // The generator's own vote: 1 for each position the capability mask offers, 0 for the rest,
    // which can then not reach the full count.
    for (int p = 0; p < kEdidVicCount; ++p)
        tally->vic[p] = capability_offers(s.CapabilityMask, p + 1);
    int sinks = 0;
    int native = -1;
    if (!(s.BlockDefaults & kEdidBlockVideo)) {
        for (const uint8_t *e : {a, b}) {
            const uint16_t vdb = sink_block(e, kTagVideo, 0);
            // A sink without a video block is not counted as a sink, so it cannot veto anything.
            if (!vdb)
                continue;
            ++sinks;
            const int at = block_pos(vdb);
            int sink_native = -1;
            for (int i = at + 1; i <= at + block_len(vdb) && in(i); ++i) {
                for (int p = 0; p < kEdidVicCount; ++p)
                    if (s.VicList[p] == (e[i] & 0x7F))
                        ++tally->vic[p];
                // The native flag shares the byte with the VIC. The last flagged entry of a sink
                // counts, and A's choice goes before B's.
                if (e[i] & 0x80)
                    sink_native = e[i] & 0x7F;
            }
            if (native < 0)
                native = sink_native;
        }
    }
    if (native < 0)
        native = s.NativeVic;
    // Done after the votes are in, because a sink's vote could otherwise bring a masked position
    // above zero again. Zero cannot match, as the wanted count is at least 1.
    for (int p = 0; p < kEdidVicCount; ++p)
        if (!refresh_keeps(s.RefreshMask, p + 1))
            tally->vic[p] = 0;
    int n = 0;
    for (int p = 0; p < kEdidVicCount; ++p) {
        // With two counted sinks a VIC needs 3 votes: the generator's and both sinks'.
        if (tally->vic[p] != 1 + sinks)
            continue;
        ++n;
        out[pos + n] = static_cast<uint8_t>(s.VicList[p] | (s.VicList[p] == native ? 0x80 : 0));
    }
    // The header is written once the count is known: tag 2 in the top bits, the number of entries
    // below. At most 23 entries fit its five-bit length.
    if (n)
        out[pos] = static_cast<uint8_t>(0x40 | n);
    return n;
}

int EdidBuildAudioBlocks(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos) {
    struct Offer {
        int code;
        uint8_t channels, rates, third;
    };
#ifdef HDMIBRIDGE_A
    static const Offer kOffer[] = {{1, 1, 0x07, 0x01}};
#else
    // LPCM, AC-3, DTS, E-AC-3, DTS-HD
    static const Offer kOffer[] = {
        {1, 7, 0x7F, 0x07}, {2, 5, 0x7F, 80}, {7, 5, 0x07, 192}, {10, 7, 0x06, 3}, {11, 7, 0x7E, 0},
    };
#endif
    // Each offered format starts with one vote and the generator's own limits, which the sinks can
    // narrow but not widen.
    for (const Offer &o : kOffer)
        tally->audio[o.code] = {1, o.rates, o.channels, o.third};
    int sinks = 0;
    for (const uint8_t *e : {a, b}) {
        const uint16_t found = sink_block(e, kTagAudio, 0);
        if (!found)
            continue;
        ++sinks;
        EdidParseAudioBlock(tally, e, found);
    }
    int n = 0;
    for (int code = 1; code <= 14; ++code) {
        const EdidCapTally::Audio &au = tally->audio[code];
        // A format the sinks have but the generator does not offer falls short here: with two
        // sinks it reaches 2 of the 3 votes needed.
        if (au.count != 1 + sinks)
            continue;
        uint8_t *sad = out + pos + 1 + 3 * n;
        sad[0] = static_cast<uint8_t>(code << 3 | (au.channels & 0x07));
        sad[1] = au.rates;
        sad[2] = au.third;
        ++n;
    }
    if (!n)
        return 0;
    out[pos] = static_cast<uint8_t>(kTagAudio << 5 | 3 * n);
    const EdidCapTally::Audio &lpcm = tally->audio[1];
    // The speaker block goes with LPCM; if LPCM was voted out, the audio block stands alone.
    if (lpcm.count != 1 + sinks)
        return 3 * n;
    uint8_t *spk = out + pos + 1 + 3 * n;
    spk[0] = kTagSpeaker << 5 | 3;
    // The channel field is the channel count minus one, so 7 means eight channels and 5 means six.
    spk[1] = lpcm.channels >= 7 ? 0x5F : lpcm.channels >= 5 ? 0x0F : 0x01;
    spk[2] = 0;
    spk[3] = 0;
    // Two blocks are covered by one return value: the audio payload plus the speaker block's
    // header and three bytes. Just the first header is left for the caller to add.
    return 3 * n + 4;
}

int EdidBuildHdmiVsdb(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos) {
    const EdidGenSettings &s = g_EdidGenSettings;
    // Votes for the features offered. dc48 and dviDual get none, so even with each sink in favour
    // they stay one short and are not announced.
    tally->ai = 1;
    tally->dcY444 = 1;
#ifndef HDMIBRIDGE_A
    tally->dc36 = 1;
    tally->dc30 = 1;
#endif
    for (uint8_t &ct : tally->contentType)
        ct = 1;
    if (s.CapabilityMask & 0x0008) {
        tally->hdmiVic[0] = (s.RefreshMask & 0x04) != 0;
        tally->hdmiVic[1] = (s.RefreshMask & 0x08) != 0;
        tally->hdmiVic[2] = tally->hdmiVic[3] = (s.RefreshMask & 0x10) != 0;
    }
    // Starts at the generator's limit, which the sinks can lower as they are parsed.
    tally->vsdbClock = mask_vsdb_clock(s.CapabilityMask);
    int sinks = 0;
    const uint8_t *owner = nullptr; // the sink whose address is presented
    int address = 0;
    for (const uint8_t *e : {a, b}) {
        const uint16_t found = sink_block(e, kTagVendor, kSelHdmiVsdb);
        if (!found)
            continue;
        ++sinks;
        EdidParseHdmiVsdb(tally, e, found);
        if (!owner) {
            owner = e;
            address = block_pos(found) + 4;
        }
    }
    // This policy also undoes the sinks' narrowing of the clock, just as in the base block.
    if (s.BlockDefaults & kEdidBlockHfVsdb)
        tally->vsdbClock = mask_vsdb_clock(s.CapabilityMask);
    const int all = 1 + sinks;
    int h = 0;
    uint8_t *v = out + pos;
    // Agreed HDMI VICs go behind the fixed part, and h then enters the block length, the video
    // flag in byte 8 and the count in byte 10.
    for (int i = 0; i < 4; ++i)
        if (tally->hdmiVic[i] == all)
            v[11 + h++] = static_cast<uint8_t>(i + 1);
    v[0] = static_cast<uint8_t>(kTagVendor << 5 | (10 + h));
    v[1] = 0x03;
    v[2] = 0x0C;
    v[3] = 0x00;
    // Address bytes past the sink's buffer count as 0.
    v[4] = owner ? byte_or0(owner, address) : 0x10;
    v[5] = owner ? byte_or0(owner, address + 1) : 0x00;
    v[6] = static_cast<uint8_t>((tally->ai == all ? 0x80 : 0) | (tally->dc48 == all ? 0x40 : 0) |
                                (tally->dc36 == all ? 0x20 : 0) | (tally->dc30 == all ? 0x10 : 0) |
                                (tally->dcY444 == all ? 0x08 : 0) | (tally->dviDual == all ? 0x01 : 0));
    // Stored in steps of 5 MHz: 340 becomes 68.
    v[7] = static_cast<uint8_t>(min_int(tally->vsdbClock / 5, 255));
    uint8_t ct = 0;
    for (int i = 0; i < 4; ++i)
        if (tally->contentType[i] == all)
            ct |= static_cast<uint8_t>(1u << i);
    v[8] = static_cast<uint8_t>(ct | (h ? 0x20 : 0));
    v[9] = 0x08;
    v[10] = static_cast<uint8_t>(h << 5);
    return 10 + h;
}

int EdidBuildHfVsdb(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos) {
    const EdidGenSettings &s = g_EdidGenSettings;
    // Rates above the HDMI block's limit are announced just when capability bit 0 is set and the
    // block is not switched off.
    if (!(s.CapabilityMask & 0x0001) || (s.BlockOmit & kEdidBlockHfVsdb))
        return 0;
    const uint16_t fa = sink_block(a, kTagVendor, kSelHfVsdb);
    const uint16_t fb = sink_block(b, kTagVendor, kSelHfVsdb);
    // The default block goes out unchanged if the policy asks for it or no sink has a CEA
    // extension to compare with.
    if ((s.BlockDefaults & kEdidBlockHfVsdb) || (!has_cea(a) && !has_cea(b))) {
        memcpy(out + pos, kDefaultHfVsdb, sizeof kDefaultHfVsdb);
        // The array includes the header byte, the return value does not: 14 bytes give 13.
        return sizeof kDefaultHfVsdb - 1;
    }
    // Neither policy comes here: the default block's capabilities, narrowed
    // to what the sinks' HF-VSDBs share.
    const uint8_t offer6 = kDefaultHfVsdb[6], offer7 = kDefaultHfVsdb[7];
    count_bits(tally->hf6, offer6, 0xFF);
    count_bits(tally->hf7, offer7, 0xFF);
    tally->hfRate = static_cast<uint16_t>(5 * kDefaultHfVsdb[5]);
    int sinks = 0;
    // A sink without this block is not counted and so does not narrow the result. Parsing can also
    // lower rangeClock, which later affects the detailed timings.
    if (fa)
        ++sinks, EdidParseHfVsdb(tally, a, fa);
    if (fb)
        ++sinks, EdidParseHfVsdb(tally, b, fb);
    memcpy(out + pos, kDefaultHfVsdb, sizeof kDefaultHfVsdb);
    uint8_t f6 = 0, f7 = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if ((offer6 >> bit & 1) && tally->hf6[bit] == 1 + sinks)
            f6 |= static_cast<uint8_t>(1u << bit);
        if ((offer7 >> bit & 1) && tally->hf7[bit] == 1 + sinks)
            f7 |= static_cast<uint8_t>(1u << bit);
    }
    // The sinks can lower the rate below the default's, and the minimum keeps them from raising
    // it.
    out[pos + 5] = static_cast<uint8_t>(min_int(tally->hfRate / 5, kDefaultHfVsdb[5]));
    out[pos + 6] = f6;
    out[pos + 7] = f7;
    return sizeof kDefaultHfVsdb - 1;
}

int EdidBuildVideoCapability(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos) {
    tally->qy = tally->qs = tally->sPt = tally->sIt = tally->sCe = 1;
    int sinks = 0;
    for (const uint8_t *e : {a, b}) {
        const uint16_t found = sink_block(e, kTagExtended, kExtVideoCap);
        if (!found)
            continue;
        ++sinks;
        parse_video_capability(tally, e, found);
    }
    const int all = 1 + sinks;
    out[pos] = kTagExtended << 5 | 2;
    out[pos + 1] = kExtVideoCap;
    // Disagreement falls back to 0 for the sIt field and to 2 for the other two. With no sink
    // counted each vote is the generator's own, and the byte is 0xFF.
    out[pos + 2] = static_cast<uint8_t>((tally->qy == all ? 0x80 : 0) | (tally->qs == all ? 0x40 : 0) |
                                        (tally->sIt == all ? 3 : 0) << 4 | (tally->sPt == all ? 3 : 2) << 2 |
                                        (tally->sCe == all ? 3 : 2));
    return 2;
}

namespace {

// Whether every sink with a CEA extension has the extended block (true when
// no sink has an extension), and how many have it.
bool every_cea_sink_has(const uint8_t *a, const uint8_t *b, int ext, int *sinks) {
    *sinks = 0;
    // Starts true, so with no extension present the caller goes on with the generator's offer and
    // a sink count of 0.
    bool all = true;
    for (const uint8_t *e : {a, b}) {
        if (!has_cea(e))
            continue;
        if (EdidFindBlock(e, kTagExtended, ext))
            ++*sinks;
        else
            all = false;
    }
    return all;
}

} // namespace

int EdidBuildColorimetry(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos) {
    int sinks;
    // One sink with an extension but without this block is enough to leave the block out, unlike
    // the blocks above, where such a sink is just not counted.
    if (!every_cea_sink_has(a, b, kExtColorimetry, &sinks))
        return 0;
#ifdef HDMIBRIDGE_A
    const uint8_t offer = 0x03;
#else
    const uint8_t offer = 0xE3;
#endif
    count_bits(tally->colorimetry, offer, 0xFF);
    for (const uint8_t *e : {a, b})
        parse_colorimetry(tally, e, sink_block(e, kTagExtended, kExtColorimetry));
    uint8_t v = 0;
    // Bits outside the offer are dropped even if all sinks have them. The block is written also
    // when no bit is left.
    for (int bit = 0; bit < 8; ++bit)
        if ((offer >> bit & 1) && tally->colorimetry[bit] == 1 + sinks)
            v |= static_cast<uint8_t>(1u << bit);
    out[pos] = kTagExtended << 5 | 3;
    out[pos + 1] = kExtColorimetry;
    out[pos + 2] = v;
    out[pos + 3] = 0x00;
    return 3;
}

int EdidBuildHdrMetadata(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos) {
#ifdef HDMIBRIDGE_A
    (void)tally, (void)a, (void)b, (void)out, (void)pos;
    return 0;
#else
    int sinks;
    if (!every_cea_sink_has(a, b, kExtHdr, &sinks))
        return 0;
    // One vote for each of the four transfer functions, so that with no sink counted all four are
    // announced.
    for (uint8_t &c : tally->eotf)
        c = 1;
    for (const uint8_t *e : {a, b})
        parse_hdr(tally, e, sink_block(e, kTagExtended, kExtHdr));
    uint8_t v = 0;
    for (int bit = 0; bit < 4; ++bit)
        if (tally->eotf[bit] == 1 + sinks)
            v |= static_cast<uint8_t>(1u << bit);
    out[pos] = kTagExtended << 5 | 3;
    out[pos + 1] = kExtHdr;
    out[pos + 2] = v;
    out[pos + 3] = 0x01;
    return 3;
#endif
}

namespace {

// The generator's own 4:2:0 offer.
void y420_offer(EdidCapTally *t, bool offered) {
    // Without an offer the slots stay at zero after a reset, and the sinks' votes alone stay one
    // short of the full count.
    if (!offered)
        return;
    const uint16_t rm = g_EdidGenSettings.RefreshMask;
    t->y420[0] = t->y420[2] = (rm & 0x02) != 0; // 96, 101
    t->y420[1] = t->y420[3] = (rm & 0x01) != 0; // 97, 102
}

// A map serves just a sink that has no list as well; counts_for_list accepts either.
bool counts_for_map(const uint8_t *e) {
    return EdidFindBlock(e, kTagExtended, kExtY420Cmdb) && !EdidFindBlock(e, kTagExtended, kExtY420Vdb);
}
bool counts_for_list(const uint8_t *e) {
    return EdidFindBlock(e, kTagExtended, kExtY420Cmdb) || EdidFindBlock(e, kTagExtended, kExtY420Vdb);
}

} // namespace

int EdidBuildY420Cmdb(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos) {
    y420_offer(tally, g_EdidGenSettings.CapabilityMask & 0x0001);
    int sinks = 0;
#ifndef HDMIBRIDGE_A
    // The GSV2001 build presents its own map whatever the sinks.
    for (const uint8_t *e : {a, b}) {
        const uint16_t found = sink_block(e, kTagExtended, kExtY420Cmdb);
        if (!found)
            continue;
        ++sinks;
        parse_y420_cmdb(tally, e, found);
    }
#else
    (void)a, (void)b;
#endif
    // The map numbers the entries of the block being presented, not those of a sink, so the
    // output's video block must already be in place.
    const uint16_t vdb = EdidFindBlock(out, kTagVideo, 0);
    if (!vdb)
        return 0;
    uint8_t map[3] = {};
    int bytes = 0;
    // Three map bytes cover 24 entries, enough for the 23 the video block can hold.
    for (int i = 0; i < block_len(vdb) && i < 24; ++i) {
        const int k = y420_index(out[block_pos(vdb) + 1 + i]);
        if (k < 0 || tally->y420[k] != 1 + sinks)
            continue;
        map[i / 8] |= static_cast<uint8_t>(1u << (i & 7));
        // Remembers the last byte with a bit set, so trailing empty bytes are not sent: a last bit
        // for entry 9 gives two bytes.
        bytes = i / 8 + 1;
    }
    if (!bytes)
        return 0;
    out[pos] = static_cast<uint8_t>(kTagExtended << 5 | (1 + bytes));
    out[pos + 1] = kExtY420Cmdb;
    memcpy(out + pos + 2, map, bytes);
    return 1 + bytes;
}

int EdidBuildY420Vdb(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos) {
    y420_offer(tally, g_EdidGenSettings.CapabilityMask & 0x0009);
    int sinks = 0;
    for (const uint8_t *e : {a, b}) {
        if (!e || !has_cea(e))
            continue;
        const uint16_t list = EdidFindBlock(e, kTagExtended, kExtY420Vdb);
        const uint16_t map = EdidFindBlock(e, kTagExtended, kExtY420Cmdb);
        // A list goes before a map in the same sink, so that the sink votes once. A sink with
        // neither is left out of the count.
        if (list)
            parse_y420_vdb(tally, e, list);
        else if (map)
            parse_y420_cmdb(tally, e, map);
        else
            continue;
        ++sinks;
    }
    int n = 0;
    // The VICs are written straight into place behind the space for the header and the extended
    // tag, which are filled in once the number is known.
    for (int k = 0; k < 4; ++k)
        if (tally->y420[k] == 1 + sinks)
            out[pos + 2 + n++] = kY420Vics[k];
    if (!n)
        return 0;
    out[pos] = static_cast<uint8_t>(kTagExtended << 5 | (1 + n));
    out[pos + 1] = kExtY420Vdb;
    return 1 + n;
}

int EdidBuildDolbyVsvdb(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out, int pos) {
#ifdef HDMIBRIDGE_A
    (void)tally, (void)a, (void)b, (void)out, (void)pos;
    return 0;
#else
    // With no extension to consult, the generator's own block goes out.
    if (!has_cea(a) && !has_cea(b)) {
        memcpy(out + pos, kDolbyBlock, sizeof kDolbyBlock);
        tally->dolby = 1;
        return sizeof kDolbyBlock - 1;
    }
    bool all_dolby = true;
    for (const uint8_t *e : {a, b}) {
        if (!has_cea(e))
            continue;
        const uint16_t found = EdidFindBlock(e, kTagExtended, kExtVendorVideo);
        // Any sink with an extension but without a vendor video block rules the block out
        // altogether.
        if (!found)
            return 0;
        if (is_dolby(e, found))
            ++tally->dolby;
        else
            all_dolby = false;
    }
    const uint16_t fa = sink_block(a, kTagExtended, kExtVendorVideo);
    // The block presented is A's own, so A must have one, even if B's would qualify.
    if (!all_dolby || !fa)
        return 0;
    // A's block as it is; bytes of it past A's buffer count as 0.
    const int len = block_len(fa);
    for (int i = 0; i <= len; ++i)
        out[pos + i] = byte_or0(a, block_pos(fa) + i);
    return len;
#endif
}

// Lays the data blocks end to end and fills what is left with detailed timings. The tally is
// passed on from the base block, whose rangeClock the timings need.
void EdidBuildCeaExtension(EdidCapTally *tally, const uint8_t *a, const uint8_t *b, uint8_t *out) {
    out[126] = 1;
    out[128] = 0x02;
    out[129] = 0x03;
    int pos = 132;
    typedef int (*Builder)(EdidCapTally *, const uint8_t *, const uint8_t *, uint8_t *, int);
    // The order matters: the video block has to precede the 4:2:0 map, which looks it up in the
    // output.
    const Builder first[] = {EdidBuildVideoBlock,      EdidBuildAudioBlocks, EdidBuildHdmiVsdb,   EdidBuildHfVsdb,
                             EdidBuildVideoCapability, EdidBuildColorimetry, EdidBuildHdrMetadata};
    for (Builder build : first) {
        // A builder's return leaves out the header byte, hence the extra 1. At 0 the position
        // stays, and the next builder writes to the same place.
        const int n = build(tally, a, b, out, pos);
        if (n)
            pos += 1 + n;
    }
    // One 4:2:0 block: a map when every sink with an extension has a map
    // (and no list), else a list when each has one of the two.
    bool map = true, list = true;
    // Sinks without an extension are skipped, so with none at all both flags stay true and the map
    // is built from the generator's offer.
    for (const uint8_t *e : {a, b}) {
        if (!has_cea(e))
            continue;
        map = map && counts_for_map(e);
        list = list && counts_for_list(e);
    }
#ifdef HDMIBRIDGE_A
    map = true;
#endif
    int n = map ? EdidBuildY420Cmdb(tally, a, b, out, pos) : list ? EdidBuildY420Vdb(tally, a, b, out, pos) : 0;
    if (n)
        pos += 1 + n;
    n = EdidBuildDolbyVsvdb(tally, a, b, out, pos);
    if (n)
        pos += 1 + n;

    // Offset of the first detailed timing, counted from the start of this block at 128.
    out[130] = static_cast<uint8_t>(pos - 128);
    // Up to four timings fit before the checksum byte. With pos at 200, (253 - 200) / 18 gives 2,
    // so they fill 200 to 235 and the loop below clears 236 to 254.
    const int d = pos >= 254 ? 0 : min_int(4, (253 - pos) / 18);
    out[131] = static_cast<uint8_t>(0xF0 | d);
    for (int i = 1; i <= d; ++i)
        EdidPickDtd(tally, i, out, pos + 18 * (i - 1));
    for (int i = pos + 18 * d; i <= 254; ++i)
        out[i] = 0;
}

// Makes each 128-byte block add up to 0 modulo 256. It has to come last, and again after any later
// change to the buffer. A sum that is already a multiple gives 256, stored as 0.
void EdidChecksum(uint8_t *out) {
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i)
        sum += out[i];
    out[127] = static_cast<uint8_t>(256 - sum % 256);
    sum = 0;
    for (int i = 128; i < 255; ++i)
        sum += out[i];
    out[255] = static_cast<uint8_t>(256 - sum % 256);
}

// Returns the offset of the address's first byte, or 1 when there is none; a real offset is at
// least 136, so the two cannot be confused. On failure the address stays FF FF.
int EdidFindSpa(const uint8_t *edid, uint8_t address[2]) {
    address[0] = address[1] = 0xFF;
    if (edid[126] == 0 || edid[128] != 0x02 || edid[129] != 0x03)
        return 1;
    const int o = edid[130];
    int end;
    // The data blocks end where the timings begin. An offset up to 3 gives no usable end, so the
    // search runs to the checksum byte; 4 means no data blocks, and above 127 is refused.
    if (o >= 5 && o <= 127)
        end = 128 + o;
    else if (o <= 3)
        end = 255;
    else
        return 1;
    int pos = 132;
    while (pos < end) {
        const int tag = edid[pos] >> 5, len = edid[pos] & 0x1F;
        // The first vendor block decides: if it carries another OUI, the search gives up instead
        // of looking further.
        if (tag == kTagVendor) {
            // The OUI and the address must lie in the buffer.
            if (!in(pos + 5) || edid[pos + 1] != 0x03 || edid[pos + 2] != 0x0C || edid[pos + 3] != 0x00)
                return 1;
            address[0] = edid[pos + 4];
            address[1] = edid[pos + 5];
            DrvPrintf("SPA Found =%02x,%02x", address[0], address[1]);
            return pos + 4;
        }
        if (len == 0)
            return 1;
        pos += len + 1;
    }
    return 1;
}

void EdidSpaForPort(const uint8_t address[2], int port, uint8_t result[2]) {
    result[0] = address[0];
    result[1] = address[1];
    // FF FF is what EdidFindSpa leaves on failure, and it is passed on unchanged.
    if (address[0] == 0xFF && address[1] == 0xFF)
        return;
    int nib[4] = {address[0] >> 4, address[0] & 15, address[1] >> 4, address[1] & 15};
    const int value = port + 1;
    // All four levels are used up, so no digit is left and the address is returned as it came.
    if (nib[3])
        return;
    if (nib[2])
        nib[3] = value;
    else if (nib[1])
        nib[2] = value;
    else if (nib[0])
        nib[1] = value;
    else
        nib[0] = value;
    result[0] = static_cast<uint8_t>(nib[0] << 4 | nib[1]);
    result[1] = static_cast<uint8_t>(nib[2] << 4 | nib[3]);
}
