/*
 * Reads H.264 and H.265 parameter sets bit by bit into plain records, works out picture size and
 * frame rate from them, and sorts NAL units by type. The geometry functions step over the NAL
 * header and wrap the rest in a borrowing reader; the parse functions then clone that reader
 * without its emulation prevention bytes and pass the clone down to the section helpers. Those
 * helpers share one bit position, so reads must stay in bitstream order and even unwanted elements
 * have to be read. Parsers return 0 or -1 and report most rejections on standard error, while the
 * geometry functions return 1 or 0.
 */
#include "sps_parser.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One diagnostic line on standard error: where the check is, then the text.
void sps_err(int line, const char *fmt, ...) {
    // Longer messages are cut to 255 characters. A cut can remove the caller's own line break, so
    // the ending is tested on the formatted text rather than on fmt.
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    const size_t n = strlen(text);
    fprintf(stderr, "\"%s\" line %d [err]: %s%s", "libmts_sps_parser", line, text,
            (n && text[n - 1] == '\n') ? "" : "\n");
}
// A macro, so that __LINE__ expands where the check stands and not inside sps_err.
#define SPS_ERR(...) sps_err(__LINE__, __VA_ARGS__)

// Largest picture side either parser accepts. Far above any level of either
// standard; it keeps every size computation inside 32-bit integers.
constexpr int64_t kMaxSide = 32768;

// Frees a cloned reader on every way out of a parse function, which is why the early returns there
// need no clean-up. It must not be copied, since two guards would free the same reader. A null
// reader is accepted.
struct ReaderGuard {
    SpsBitReader *r;
    ~ReaderGuard() { sps_reader_free(r); }
};

// Where a missing bit has to read as 0, the code compares sps_read_bit with 1 instead, as for
// frame_mbs_only_flag.
bool flag(SpsBitReader *r) { return sps_read_bit(r) != 0; }  // -1 at the end counts as set

// Works on a copy of the reader struct, so the caller's position does not move. The copy shares
// the data buffer and owns nothing.
uint32_t peek_bits(const SpsBitReader *r, int n) {
    SpsBitReader c = *r;
    return sps_read_bits(&c, n);
}

// These tables are copied straight into the lists, so their entries stand in the order in which
// coefficients are coded, not in raster order.
const uint8_t kDefault4Intra[16] = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
const uint8_t kDefault4Inter[16] = {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34};
const uint8_t kDefault8Intra[64] = {6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23,
                                    23, 23, 23, 23, 23, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27,
                                    27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31, 31, 31, 31, 31,
                                    31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
const uint8_t kDefault8Inter[64] = {9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21,
                                    21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 24, 24, 24, 24,
                                    24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27,
                                    27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

// Sample aspect ratios as numerator and denominator, indexed by aspect_ratio_idc. Index 0 means
// unspecified and index 16 is the last entry, so callers test the index before the lookup; 255
// announces an explicit ratio in the stream.
const int kSar[17][2] = {{0, 1},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                         {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                         {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};

}  // namespace

// ---------------------------------------------------------------- bit reader

SpsBitReader sps_reader_make(const uint8_t *data, int32_t size) {
    // The reader borrows data: the caller's buffer must outlive it, and it must not go to
    // sps_reader_free, which would free that buffer. Null data or a size of zero or less gives an
    // empty reader.
    SpsBitReader r{};
    r.data = data;
    r.size = (data && size > 0) ? size : 0;
    r.total = r.size * 8;
    return r;
}

// Makes an owned copy of the whole payload with the emulation prevention bytes taken out, and
// starts at bit 0 whatever position r had reached. The parsers need this because a 03 left in
// place would shift every later bit. The result is released with sps_reader_free.
SpsBitReader *sps_reader_clone(const SpsBitReader *r) {
    if (!r) {
        printf("NULL ptPtr");
        return nullptr;
    }
    SpsBitReader *c = static_cast<SpsBitReader *>(calloc(1, sizeof(SpsBitReader)));
    const int n = (r->data && r->size > 0) ? r->size : 0;
    // The extra byte keeps the request above zero for an empty payload, so a null result means
    // that memory ran out.
    uint8_t *buf = static_cast<uint8_t *>(malloc((size_t)n + 1));
    if (!c || !buf) {
        free(c);
        free(buf);
        printf("NULL ptPtr");
        return nullptr;
    }
    int out = 0, zeros = 0;
    for (int i = 0; i < n; ++i) {
        const uint8_t b = r->data[i];
        // A 03 after two zero bytes is stuffing: 00 00 03 01 becomes 00 00 01. The zero count
        // restarts at the dropped byte, so 00 00 03 00 00 03 loses both of its 03 bytes.
        if (zeros >= 2 && b == 0x03) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        buf[out++] = b;
    }
    c->data = buf;
    // The size is that of the stripped data, so the bits-left checks count real payload bits.
    c->size = out;
    c->position = 0;
    c->total = out * 8;
    c->bit = 0;
    return c;
}

void sps_reader_free(SpsBitReader *r) {
    if (!r) return;
    // Frees the data buffer as well, so r must be a heap reader that owns its bytes, as
    // sps_reader_clone returns.
    free(const_cast<uint8_t *>(r->data));
    free(r);
}

int sps_read_bit(SpsBitReader *r) {
    if (!r) {
        printf("NULL pointer");
        return -1;
    }
    // At the end the position stays put and the result is -1, which is neither bit value. Loops
    // that wait for a set bit rely on this to stop.
    if (r->position >= r->total || !r->data) return -1;
    // Bits come out most significant first. At position 10 the byte index is 1 and the shift is 5,
    // which picks the third bit from the top of the second byte.
    const int v = (r->data[r->position >> 3] >> (7 - (r->position & 7))) & 1;
    r->position++;
    r->bit = r->position & 7;
    return v;
}

// Reads n bits, at most 32, as an unsigned number with the first bit on top. A width of zero or
// less gives 0 and consumes nothing, which sps_read_ue uses for its shortest code.
uint32_t sps_read_bits(SpsBitReader *r, int n) {
    if (!r) {
        printf("NULL pointer");
        return 0;
    }
    if (n <= 0) return 0;
    if (n > 32) n = 32;
    // All or nothing: when fewer than n bits remain, the result is 0 and the position does not
    // move. A caller cannot tell this from a coded 0, so places where it matters check
    // sps_bits_left first.
    if (r->total - r->position < n) return 0;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | (uint32_t)sps_read_bit(r);
    return v;
}

// Unsigned Exp-Golomb code: count the zeros before the first set bit, then read that many more
// bits. For 00101 there are 2 zeros, pow is 4 and the remaining bits 01 give 1, so the result is 1
// + 4 - 1 = 4. On an exhausted reader the first read gives -1, the loop ends at once and the
// result is 0.
uint32_t sps_read_ue(SpsBitReader *r) {
    int zeros = 0;
    while (sps_read_bit(r) == 0) ++zeros;
    // A shift by 32 or more is undefined for a 32-bit value, so long runs take 0 here and the sum
    // wraps modulo 2^32.
    const uint32_t pow = zeros > 31 ? 0u : (1u << zeros);
    return sps_read_bits(r, zeros) + pow - 1u;
}

// Maps the unsigned code to alternating signs: 0, 1, 2, 3, 4 become 0, 1, -1, 2, -2. The 64-bit k
// keeps k + 1 from wrapping at the largest code.
int32_t sps_read_se(SpsBitReader *r) {
    const int64_t k = sps_read_ue(r);
    const int64_t v = (k + 1) / 2;
    return (int32_t)((k & 1) ? v : -v);
}

int sps_bits_left(const SpsBitReader *r) {
    if (!r) return 0;
    const int left = r->total - r->position;
    return left > 0 ? left : 0;
}

// --------------------------------------------------------------------- H.264

static void h264_scaling_list(SpsBitReader *r, uint8_t *list, int size, const uint8_t *fallback,
                              const uint8_t *deflt) {
    if (!flag(r)) {  // not present: the fall-back list
        memcpy(list, fallback, (size_t)size);
        return;
    }
    // Each coded entry is a difference from the one before, and the first is a difference from 8.
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const int64_t delta = sps_read_se(r);
            // The second modulo brings negative sums into 0 to 255, because % keeps the sign in
            // C++. With last 8 and delta -10 the sum is -2 and next becomes 254.
            next = (int)(((last + delta) % 256 + 256) % 256);
            if (j == 0 && next == 0) {  // useDefaultScalingMatrixFlag
                memcpy(list, deflt, (size_t)size);
                return;
            }
        }
        // Once next is 0 after the first entry, no more deltas are read and the rest of the list
        // repeats the last value.
        list[j] = (uint8_t)(next == 0 ? last : next);
        last = list[j];
    }
}

// Reads the 4x4 lists and then the 8x8 lists. A list that is not sent falls back to an earlier
// list of its kind, so the lists must be filled in ascending order.
int h264_parse_scaling_matrices(SpsBitReader *r, H264Sps *sps) {
    sps->scaling_matrix_present_flag = 1;
    for (int i = 0; i < 6; ++i) {
        // Lists 0 to 2 are intra and 3 to 5 inter. The first of each group falls back to a default
        // table, the others to the list just before them; a missing list 2, for instance, copies
        // list 1.
        const uint8_t *fb = i == 0 ? kDefault4Intra : i == 3 ? kDefault4Inter : sps->scaling_matrix4[i - 1];
        const uint8_t *df = i < 3 ? kDefault4Intra : kDefault4Inter;
        h264_scaling_list(r, sps->scaling_matrix4[i], 16, fb, df);
    }
    // Only 4:4:4 streams carry 8x8 lists for the chroma planes. In other formats lists 2 to 5 keep
    // the flat 16 set by h264_parse_sps.
    const int n8 = sps->chroma_format_idc == 3 ? 6 : 2;
    for (int i = 0; i < n8; ++i) {
        // Intra and inter lists alternate here, so the fall-back lies two lists back and keeps the
        // same kind.
        const uint8_t *fb = i == 0 ? kDefault8Intra : i == 1 ? kDefault8Inter : sps->scaling_matrix8[i - 2];
        const uint8_t *df = (i % 2 == 0) ? kDefault8Intra : kDefault8Inter;
        h264_scaling_list(r, sps->scaling_matrix8[i], 64, fb, df);
    }
    return 0;
}

// Keeps the field lengths of the hypothetical reference decoder data and skips the rates and
// buffer sizes. When a stream has both NAL and VCL parameters this runs twice on the same record,
// and the second run overwrites the first.
int h264_parse_hrd(SpsBitReader *r, H264Sps *sps) {
    const uint32_t cpb_cnt_minus1 = sps_read_ue(r);
    if (cpb_cnt_minus1 > 32) {
        SPS_ERR("iCpbCount %d invalid\n", (int)cpb_cnt_minus1);
        return -1;
    }
    sps_read_bits(r, 4);  // bit_rate_scale
    sps_read_bits(r, 4);  // cpb_size_scale
    // Rate, size and constant-rate flag for each buffer are read for position alone. The count
    // check above bounds this loop.
    for (uint32_t i = 0; i <= cpb_cnt_minus1; ++i) {
        sps_read_ue(r);
        sps_read_ue(r);
        sps_read_bit(r);
    }
    sps->cpb_cnt = (int)cpb_cnt_minus1 + 1;
    sps->initial_cpb_removal_delay_length = (int)sps_read_bits(r, 5) + 1;
    sps->cpb_removal_delay_length = (int)sps_read_bits(r, 5) + 1;
    sps->dpb_output_delay_length = (int)sps_read_bits(r, 5) + 1;
    // This length is coded directly, while the three before it are coded minus one. A value of 0
    // is therefore possible, and without HRD data the record keeps the 24 set at the start of the
    // parse.
    sps->time_offset_length = (int)sps_read_bits(r, 5);
    return 0;
}

// 0 in every case but the VUI's own early ends also give 0: the record keeps
// what was read.
static void h264_parse_vui(SpsBitReader *r, H264Sps *sps) {
    if (flag(r)) {  // aspect_ratio_info_present_flag
        const int idc = (int)sps_read_bits(r, 8);
        if (idc == 255) {
            sps->sar_num = (int)sps_read_bits(r, 16);
            sps->sar_den = (int)sps_read_bits(r, 16);
        } else if (idc <= 16) {
            sps->sar_num = kSar[idc][0];
            sps->sar_den = kSar[idc][1];
        } else {
            // An unknown index ends the VUI here. The SPS still counts as parsed, with the later
            // VUI fields at their starting values.
            SPS_ERR("illegal aspect ratio\n");
            return;
        }
    } else {
        sps->sar_num = 0;
        sps->sar_den = 0;
    }
    if (flag(r)) sps_read_bit(r);  // overscan
    sps->video_signal_type_present_flag = flag(r);
    if (sps->video_signal_type_present_flag) {
        sps_read_bits(r, 3);  // video_format
        sps->video_full_range_flag = flag(r);
        sps->colour_description_present_flag = flag(r);
        if (sps->colour_description_present_flag) {
            sps->colour_primaries = (int)sps_read_bits(r, 8);
            sps->transfer_characteristics = (int)sps_read_bits(r, 8);
            sps->matrix_coefficients = (int)sps_read_bits(r, 8);
            // Codes above these limits are replaced by 2, the standard's value for unspecified,
            // which is also what the record holds when no colour description is sent.
            if (sps->colour_primaries > 9) sps->colour_primaries = 2;
            if (sps->transfer_characteristics > 15) sps->transfer_characteristics = 2;
            if (sps->matrix_coefficients > 10) sps->matrix_coefficients = 2;
        }
    }
    if (flag(r)) {  // chroma_loc_info_present_flag
        sps_read_ue(r);
        sps_read_ue(r);
    }
    // Tolerates a VUI that stops before the timing part. Without this test the missing flags would
    // read as set, because flag() counts the end of data as 1.
    if (sps_bits_left(r) <= 9) return;
    sps->timing_info_present_flag = flag(r);
    if (sps->timing_info_present_flag) {
        sps->num_units_in_tick = sps_read_bits(r, 32);
        sps->time_scale = sps_read_bits(r, 32);
        // A zero in either field makes the rate meaningless, so the timing is marked absent and
        // h264_stream_geometry reports 0 fps. Parsing continues, since fixed_frame_rate_flag still
        // follows.
        if (!sps->num_units_in_tick || !sps->time_scale) {
            SPS_ERR("u32TimeScale/u32NumUnitsInTick invalid or unsupported (%u/%u)\n", sps->time_scale,
                    sps->num_units_in_tick);
            sps->timing_info_present_flag = 0;
        }
        sps->fixed_frame_rate_flag = flag(r);
    }
    sps->nal_hrd_parameters_present_flag = flag(r);
    if (sps->nal_hrd_parameters_present_flag && h264_parse_hrd(r, sps) < 0) return;
    sps->vcl_hrd_parameters_present_flag = flag(r);
    if (sps->vcl_hrd_parameters_present_flag && h264_parse_hrd(r, sps) < 0) return;
    // The low-delay flag is sent once when either HRD block is present, not once for each block.
    if (sps->nal_hrd_parameters_present_flag || sps->vcl_hrd_parameters_present_flag) sps_read_bit(r);
    sps->pic_struct_present_flag = flag(r);
    if (!sps_bits_left(r)) return;
    sps->bitstream_restriction_flag = flag(r);
    if (sps->bitstream_restriction_flag) {
        sps_read_bit(r);  // motion_vectors_over_pic_boundaries_flag
        sps_read_ue(r);   // max_bytes_per_pic_denom
        sps_read_ue(r);   // max_bits_per_mb_denom
        sps_read_ue(r);   // log2_max_mv_length_horizontal
        sps_read_ue(r);   // log2_max_mv_length_vertical
        const uint32_t reorder = sps_read_ue(r);
        sps_read_ue(r);  // max_dec_frame_buffering
        // Caps the reorder depth at 16, the same limit that the SPS parser puts on reference
        // frames.
        if (reorder > 16) {
            sps->max_num_reorder_frames = 16;
            return;
        }
        sps->max_num_reorder_frames = (int)reorder;
    }
}

// Parses the payload that follows the one-byte NAL header. The input reader is left untouched
// because all reads go through a clone. On -1 the record may be partly filled with complete still
// 0, so its fields should not be used.
int h264_parse_sps(const SpsBitReader *in, H264Sps *sps) {
    if (!in || !sps) {
        SPS_ERR("ERR null pointer\n");
        return -1;
    }
    memset(sps, 0, sizeof(*sps));
    ReaderGuard g{sps_reader_clone(in)};
    if (!g.r) {
        SPS_ERR("ERR null pointer\n");
        return -1;
    }
    SpsBitReader *r = g.r;
    // Values for elements the stream may leave out: -1 says that the range was not stated, 2 is
    // unspecified colour, and scaling lists of 16 are flat. They must be set after the memset and
    // before the reads that may replace them.
    sps->video_full_range_flag = -1;
    sps->colour_primaries = sps->transfer_characteristics = sps->matrix_coefficients = 2;
    sps->time_offset_length = 24;
    memset(sps->scaling_matrix4, 16, sizeof(sps->scaling_matrix4));
    memset(sps->scaling_matrix8, 16, sizeof(sps->scaling_matrix8));

    sps->profile_idc = (int)sps_read_bits(r, 8);
    // Flag i goes to bit i, so constraint_set3_flag alone gives 8. Comparing with 1 keeps a
    // missing bit from setting anything.
    for (int i = 0; i < 6; ++i) sps->constraint_set_flags |= (sps_read_bit(r) == 1 ? 1 : 0) << i;
    sps_read_bits(r, 2);
    sps->level_idc = (int)sps_read_bits(r, 8);
    const uint32_t id = sps_read_ue(r);
    if (id >= 32) {
        SPS_ERR("uiSpsId %u out of range\n", id);
        return -1;
    }
    sps->seq_parameter_set_id = (int)id;

    const int p = sps->profile_idc;
    // These profiles carry the chroma format, bit depth and scaling lists in the stream. For other
    // profiles the fields are absent, and 4:2:0 with 8 bits is filled in below; reading them there
    // would misplace the rest of the SPS.
    if (p == 100 || p == 110 || p == 122 || p == 244 || p == 44 || p == 83 || p == 86 || p == 118 || p == 128 ||
        p == 138 || p == 144) {
        const uint32_t cf = sps_read_ue(r);
        if (cf > 3) {
            SPS_ERR("iChromaFormatIdc %u", cf);
            return -1;
        }
        sps->chroma_format_idc = (int)cf;
        if (cf == 3) {
            sps->separate_colour_plane_flag = flag(r);
            if (sps->separate_colour_plane_flag) {
                SPS_ERR("separate color planes are not supported\n");
                return -1;
            }
        }
        const uint32_t bl = sps_read_ue(r), bc = sps_read_ue(r);
        if (bl != bc) {
            SPS_ERR("Different chroma and luma bit depth");
            return -1;
        }
        // Coded as depth minus 8, so 6 is the top value and gives 14 bits.
        if (bl > 6) {
            SPS_ERR("illegal bit depth value (%d, %d)\n", (int)(bl + 8), (int)(bc + 8));
            return -1;
        }
        sps->bit_depth_luma = (int)bl + 8;
        sps->bit_depth_chroma = (int)bc + 8;
        sps->qpprime_y_zero_transform_bypass_flag = flag(r);
        if (flag(r)) h264_parse_scaling_matrices(r, sps);
    } else {
        sps->chroma_format_idc = 1;
        sps->bit_depth_luma = sps->bit_depth_chroma = 8;
    }

    const uint32_t lfn = sps_read_ue(r);
    if (lfn > 12) {
        SPS_ERR("iLog2MaxFrameNumMinus4 out of range (0-12): %d\n", (int)lfn);
        return -1;
    }
    sps->log2_max_frame_num = (int)lfn + 4;
    // The picture order count type decides which fields follow: type 0 has a counter width, type 1
    // a cycle of offsets, and type 2 nothing.
    const uint32_t poc = sps_read_ue(r);
    sps->pic_order_cnt_type = (int)poc;
    if (poc == 0) {
        const uint32_t v = sps_read_ue(r);
        if (v > 12) {
            SPS_ERR("iLog2MaxPocLsb (%d) is out of range\n", (int)v);
            return -1;
        }
        sps->log2_max_poc_lsb = (int)v + 4;
    } else if (poc == 1) {
        sps->delta_pic_order_always_zero_flag = flag(r);
        sps->offset_for_non_ref_pic = sps_read_se(r);
        sps->offset_for_top_to_bottom_field = sps_read_se(r);
        const uint32_t n = sps_read_ue(r);
        if (n > 255) {
            SPS_ERR("iPocCycleLength overflow %d\n", (int)n);
            return -1;
        }
        sps->num_ref_frames_in_pic_order_cnt_cycle = (int)n;
        // The cycle length is limited to 255 above, which bounds both this loop and the index.
        // Offsets are stored as 16 bits.
        for (uint32_t i = 0; i < n; ++i) sps->offset_for_ref_frame[i] = (int16_t)sps_read_se(r);
    } else if (poc != 2) {
        SPS_ERR("illegal POC type %d\n", (int)poc);
        return -1;
    }
    const uint32_t refs = sps_read_ue(r);
    if (refs > 16) {
        SPS_ERR("too many reference frames %d\n", (int)refs);
        return -1;
    }
    sps->max_num_ref_frames = (int)refs;
    sps->gaps_in_frame_num_value_allowed_flag = flag(r);
    // Widened before adding 1, so the largest code does not wrap to 0 and slip past the size
    // check. The two reads happen in the written order because each initialiser is completed
    // before the next.
    const int64_t wmb = (int64_t)sps_read_ue(r) + 1, hmu = (int64_t)sps_read_ue(r) + 1;
    sps->frame_mbs_only_flag = sps_read_bit(r) == 1;
    // With frame_mbs_only_flag 0 a map unit covers two macroblock rows, hence the factor 2 - flag.
    // Both 68 units with the flag set and 34 units with it clear give 1088 lines.
    if (wmb * 16 > kMaxSide || hmu * 16 * (2 - sps->frame_mbs_only_flag) > kMaxSide) {
        SPS_ERR("picture size out of range %lld x %lld\n", (long long)(wmb * 16),
                (long long)(hmu * 16 * (2 - sps->frame_mbs_only_flag)));
        return -1;
    }
    sps->width_in_mbs = (int)wmb;
    sps->height_in_map_units = (int)hmu;
    if (!sps->frame_mbs_only_flag) sps->mb_adaptive_frame_field_flag = flag(r);
    sps->direct_8x8_inference_flag = flag(r);
    sps->frame_cropping_flag = flag(r);
    if (sps->frame_cropping_flag) {
        // Separate initialisers keep the four reads in stream order; as arguments of one call
        // their order would not be fixed.
        int64_t left = sps_read_ue(r), right = sps_read_ue(r), top = sps_read_ue(r), bottom = sps_read_ue(r);
        const int cf = sps->chroma_format_idc;
        // Crop offsets are coded in chroma sample units and, for field coding, in line pairs. For
        // 4:2:0 frames step_y is 2, so a coded bottom of 4 removes 8 lines and 1088 becomes 1080.
        // With frame_mbs_only_flag 0 step_y is 4.
        const int step_x = (cf == 1 || cf == 2) ? 2 : 1;
        const int step_y = cf == 1 ? (2 - sps->frame_mbs_only_flag) * 2 : (2 - sps->frame_mbs_only_flag);
        const int64_t frame_h = (int64_t)(2 - sps->frame_mbs_only_flag) * sps->height_in_map_units * 16;
        // The left offset is rounded down to a multiple of 32 units, or 16 above 8 bits, so less
        // may be cropped than was coded. At 8 bits 40 becomes 32, and 8 becomes 0. This happens
        // before the range check and before scaling by step_x.
        const int align = sps->bit_depth_luma > 8 ? 16 : 32;
        if (left % align) left -= left % align;
        // The single limits keep the scaled values small enough for int, and the sums make sure
        // that at least one column and one row remain.
        if (left > 0x3FFF / step_x || right > 0x3FFF / step_x || top > 0x3FFF / step_y ||
            bottom > 0x3FFF / step_y || (left + right) * step_x >= (int64_t)sps->width_in_mbs * 16 ||
            (top + bottom) * step_y >= frame_h) {
            SPS_ERR("crop values invalid %d %d %d %d / %d %d\n", (int)left, (int)right, (int)top, (int)bottom,
                    sps->width_in_mbs * 16, (int)frame_h);
            return -1;
        }
        sps->crop_left = (int)left * step_x;
        sps->crop_right = (int)right * step_x;
        sps->crop_top = (int)top * step_y;
        sps->crop_bottom = (int)bottom * step_y;
    }
    sps->vui_parameters_present_flag = flag(r);
    // Nothing is returned from the VUI, so a damaged one does not reject the SPS.
    if (sps->vui_parameters_present_flag) h264_parse_vui(r, sps);
    // Keeps the ratio usable as a divisor when the stream gives no aspect ratio or a zero
    // denominator.
    if (sps->sar_den == 0) sps->sar_den = 1;
    // Set last, so that it marks a record which passed all the checks above.
    sps->complete = 1;
    return 0;
}

// Gives the cropped size and frame rate of one SPS. The NAL must begin at its header byte, without
// a start code. The three outputs are written only on success, when 1 is returned; a rate of 0
// means that the stream has no usable timing.
int h264_stream_geometry(const uint8_t *nal, int length, int *width, int *height, float *fps) {
    if (!nal || length <= 3 || !width || !height || !fps) return 0;
    SpsBitReader r = sps_reader_make(nal + 1, length - 1);
    H264Sps *sps = static_cast<H264Sps *>(calloc(1, sizeof(H264Sps)));
    if (!sps) return 0;
    int ok = 0;
    if (h264_parse_sps(&r, sps) == 0) {
        const int full_w = sps->width_in_mbs * 16;
        const int full_h = (2 - sps->frame_mbs_only_flag) * sps->height_in_map_units * 16;
        int w = full_w - sps->crop_left - sps->crop_right;
        int h = full_h - sps->crop_top - sps->crop_bottom;
        if (w <= 0 || h <= 0) {
            w = full_w;
            h = full_h;
        }
        *width = w;
        *height = h;
        *fps = (sps->timing_info_present_flag && sps->num_units_in_tick)
                   ? (float)((double)sps->time_scale / (double)sps->num_units_in_tick * 0.5)
                   : 0.0f;
        ok = 1;
    }
    free(sps);
    return ok;
}

// --------------------------------------------------------------------- H.265

int hevc_parse_ptl(SpsBitReader *r, HevcPtl *ptl, int max_sub_layers) {
    // 88 bits cover the general part without its level: 8 for space, tier and profile, 32
    // compatibility flags, 4 source flags and 44 bits that are skipped.
    if (sps_bits_left(r) < 88) {
        SPS_ERR("PTL information too short\n");
        return -1;
    }
    ptl->profile_space = (int)sps_read_bits(r, 2);
    ptl->tier_flag = sps_read_bit(r);
    ptl->profile_idc = (int)sps_read_bits(r, 5);
    ptl->compatibility_flags = sps_read_bits(r, 32);
    if (ptl->profile_idc == 0) {
        // Without an explicit profile, the lowest set compatibility flag supplies it. Flag 0 was
        // read first and sits in bit 31, so flag j is bit 31 - j; 0x60000000 has flags 1 and 2 set
        // and gives profile 1.
        for (int j = 1; j < 32; ++j)
            if (ptl->compatibility_flags & (1u << (31 - j))) {
                ptl->profile_idc = j;
                break;
            }
    }
    ptl->progressive_source_flag = sps_read_bit(r);
    ptl->interlaced_source_flag = sps_read_bit(r);
    ptl->non_packed_constraint_flag = sps_read_bit(r);
    ptl->frame_only_constraint_flag = sps_read_bit(r);
    sps_read_bits(r, 32);
    sps_read_bits(r, 12);
    // The level takes 8 bits. With more than one sub-layer, eight pairs of presence flags add 16,
    // which makes 24.
    if (sps_bits_left(r) < (max_sub_layers > 1 ? 24 : 8)) {
        SPS_ERR("PTL information too short\n");
        return -1;
    }
    ptl->level_idc = (int)sps_read_bits(r, 8);
    for (int i = 0; i < max_sub_layers - 1; ++i) {
        ptl->sub_layer_profile_present[i] = sps_read_bit(r);
        ptl->sub_layer_level_present[i] = sps_read_bit(r);
    }
    // Pads the flag pairs to eight. With three sub-layers two pairs were read above and six are
    // skipped here; with a single sub-layer neither flags nor padding exist.
    if (max_sub_layers - 1 > 0)
        for (int i = max_sub_layers - 1; i < 8; ++i) sps_read_bits(r, 2);
    for (int i = 0; i < max_sub_layers - 1; ++i) {
        if (ptl->sub_layer_profile_present[i]) {
            if (sps_bits_left(r) < 88) {
                SPS_ERR("PTL information for sublayer %i too short\n", i);
                return -1;
            }
            // Same 88-bit layout as the general part: 3 + 5 + 32 + 32 + 16. Only the profile
            // number is kept.
            sps_read_bits(r, 3);
            ptl->sub_layer_profile_idc[i] = (int)sps_read_bits(r, 5);
            sps_read_bits(r, 32);
            sps_read_bits(r, 32);
            sps_read_bits(r, 16);
        }
        if (ptl->sub_layer_level_present[i]) {
            if (sps_bits_left(r) < 8) {
                SPS_ERR("Not enough data for sublayer %i level_idc\n", i);
                return -1;
            }
            ptl->sub_layer_level_idc[i] = (int)sps_read_bits(r, 8);
        }
    }
    return 0;
}

// Moves the reader past one sub-layer's buffer entries and stores nothing. Sub-picture parameters
// add two more codes per entry, so sub_pic must match what the common part said.
static void hevc_sub_layer_hrd(SpsBitReader *r, uint32_t nb_cpb, int sub_pic) {
    for (uint32_t i = 0; i < nb_cpb; ++i) {
        sps_read_ue(r);
        sps_read_ue(r);
        if (sub_pic) {
            sps_read_ue(r);
            sps_read_ue(r);
        }
        sps_read_bit(r);
    }
}

// Walks over the HRD parameters without keeping any of them. They have to be decoded even so,
// because their length depends on their own flags and more fields follow.
int hevc_parse_hrd(SpsBitReader *r, int common_inf_present, int max_sub_layers) {
    int nal = 0, vcl = 0, sub_pic = 0;
    if (common_inf_present) {
        nal = flag(r);
        vcl = flag(r);
        if (nal || vcl) {
            sub_pic = flag(r);
            if (sub_pic) {
                sps_read_bits(r, 8);
                sps_read_bits(r, 5);
                sps_read_bit(r);
                sps_read_bits(r, 5);
            }
            sps_read_bits(r, 4);
            sps_read_bits(r, 4);
            if (sub_pic) sps_read_bits(r, 4);
            sps_read_bits(r, 5);
            sps_read_bits(r, 5);
            sps_read_bits(r, 5);
        }
    }
    for (int i = 0; i < max_sub_layers; ++i) {
        // A rate that is fixed in general is also fixed within the sequence, so the second flag is
        // sent only when the first is 0. A fixed rate is followed by a duration, any other by the
        // low-delay flag.
        const int fixed_general = flag(r);
        int fixed_cvs = 1;
        if (!fixed_general) fixed_cvs = flag(r);
        int low_delay = 0;
        if (fixed_cvs)
            sps_read_ue(r);
        else
            low_delay = flag(r);
        // In low-delay mode the count is not sent and stays 0, which stands for one buffer entry.
        uint32_t cpb_cnt_minus1 = 0;
        if (!low_delay) {
            cpb_cnt_minus1 = sps_read_ue(r);
            if (cpb_cnt_minus1 > 31) {
                SPS_ERR("nb_cpb %d invalid\n", (int)(cpb_cnt_minus1 + 1));
                return -1;
            }
        }
        if (nal) hevc_sub_layer_hrd(r, cpb_cnt_minus1 + 1, sub_pic);
        if (vcl) hevc_sub_layer_hrd(r, cpb_cnt_minus1 + 1, sub_pic);
    }
    return 0;
}

// Parses a VPS payload that starts after the two-byte NAL header, working on a clone as the SPS
// parsers do. On -1 the record may be partly filled.
int hevc_parse_vps(const SpsBitReader *in, HevcVps *vps) {
    if (!in || !vps) {
        SPS_ERR("ERR null pointer\n");
        return -1;
    }
    memset(vps, 0, sizeof(*vps));
    ReaderGuard g{sps_reader_clone(in)};
    if (!g.r) {
        SPS_ERR("ERR null pointer\n");
        return -1;
    }
    SpsBitReader *r = g.r;
    sps_read_bits(r, 4);  // vps_video_parameter_set_id
    // This and the 0xFFFF test below check fixed bit patterns. A payload that is too short fails
    // them as well, because the missing bits read as 0.
    if (sps_read_bits(r, 2) != 3) {
        SPS_ERR("vps_reserved_three_2bits is not three\n");
        return -1;
    }
    vps->vps_max_layers = (int)sps_read_bits(r, 6) + 1;
    vps->vps_max_sub_layers = (int)sps_read_bits(r, 3) + 1;
    vps->vps_temporal_id_nesting_flag = sps_read_bit(r);
    if (sps_read_bits(r, 16) != 0xFFFF) {
        SPS_ERR("vps_reserved_ffff_16bits is not 0xffff\n");
        return -1;
    }
    // Three bits plus one can give 8. This must be rejected before the count is used to index the
    // per-sub-layer arrays.
    if (vps->vps_max_sub_layers > 7) {
        SPS_ERR("iVpsMaxSubLayers out of range: %d\n", vps->vps_max_sub_layers);
        return -1;
    }
    if (hevc_parse_ptl(r, &vps->ptl, vps->vps_max_sub_layers) < 0) return -1;
    vps->vps_sub_layer_ordering_info_present_flag = flag(r);
    // With the flag at 0 only the highest sub-layer is sent. With three sub-layers the loop then
    // starts at 2, and entries 0 and 1 stay zero.
    for (int i = vps->vps_sub_layer_ordering_info_present_flag ? 0 : vps->vps_max_sub_layers - 1;
         i < vps->vps_max_sub_layers; ++i) {
        const int64_t dpb = (int64_t)sps_read_ue(r) + 1;
        vps->max_num_reorder_pics[i] = (int)sps_read_ue(r);
        vps->max_latency_increase[i] = (int)sps_read_ue(r) - 1;
        if (dpb == 0 || dpb > 16) {
            SPS_ERR("vps_max_dec_pic_buffering_minus1 out of range: %d\n", (int)(dpb - 1));
            return -1;
        }
        vps->max_dec_pic_buffering[i] = (int)dpb;
    }
    vps->vps_max_layer_id = (int)sps_read_bits(r, 6);
    const uint32_t sets_minus1 = sps_read_ue(r);
    if (sets_minus1 >= 1024 ||
        (int64_t)sets_minus1 * (vps->vps_max_layer_id + 1) > sps_bits_left(r)) {
        SPS_ERR("too many layer_id_included_flags\n");
        return -1;
    }
    vps->vps_num_layer_sets = (int)sets_minus1 + 1;
    // Starts at 1 because layer set 0 is implied and has no flags in the stream.
    for (uint32_t i = 1; i <= sets_minus1; ++i)
        for (int j = 0; j <= vps->vps_max_layer_id; ++j) sps_read_bit(r);
    vps->vps_timing_info_present_flag = flag(r);
    if (vps->vps_timing_info_present_flag) {
        vps->vps_num_units_in_tick = sps_read_bits(r, 32);
        vps->vps_time_scale = sps_read_bits(r, 32);
        vps->vps_poc_proportional_to_timing_flag = flag(r);
        if (vps->vps_poc_proportional_to_timing_flag) vps->num_ticks_poc_diff_one = (int)sps_read_ue(r) + 1;
        const uint32_t nhrd = sps_read_ue(r);
        if (nhrd > (uint32_t)vps->vps_num_layer_sets) {
            SPS_ERR("iVpsNumHrdParameters %d is invalid\n", (int)nhrd);
            return -1;
        }
        vps->vps_num_hrd_parameters = (int)nhrd;
        for (uint32_t i = 0; i < nhrd; ++i) {
            sps_read_ue(r);  // hrd_layer_set_idx
            // The first HRD block has no flag of its own and is taken to contain the common part.
            const int cprms = i > 0 ? flag(r) : 1;
            hevc_parse_hrd(r, cprms, vps->vps_max_sub_layers);
        }
    }
    sps_read_bit(r);  // vps_extension_flag
    return 0;
}

// Fills short-term reference picture set idx. Sets after the first may be predicted from the set
// just before them, so they must be parsed in ascending order. In both forms the result holds
// negative deltas first and then positive ones, each group closest first.
int hevc_parse_st_rps(SpsBitReader *r, HevcSps *sps, int idx) {
    if (idx < 0 || idx >= 64) return -1;
    HevcStRps *rps = &sps->st_rps[idx];
    memset(rps, 0, sizeof(*rps));
    int pred = 0;
    if (idx != 0) pred = flag(r);
    if (pred) {
        const HevcStRps *ref = &sps->st_rps[idx - 1];
        const int sign = sps_read_bit(r) == 1;
        const uint32_t abs_minus1 = sps_read_ue(r);
        if (abs_minus1 > 0x7FFF) {
            SPS_ERR("Invalid value of uiAbsDeltaRps: %d\n", (int)(abs_minus1 + 1));
            return -1;
        }
        // The sign bit 1 means negative: sign 1 with abs_minus1 0 gives -1.
        const int delta_rps = (1 - 2 * sign) * (int)(abs_minus1 + 1);
        int k = 0, k0 = 0;
        // Runs one step past the reference set's entries; that last step stands for the reference
        // picture itself and adds delta_rps alone. From {-2, 2} with delta_rps -1 and all entries
        // used, the candidates are -3, 1 and -1.
        for (int j = 0; j <= ref->num_delta_pocs; ++j) {
            const int used = sps_read_bit(r) == 1;
            int use_delta = 1;
            // The second flag is sent only for entries the current picture does not use, and
            // decides whether they stay in the set at all.
            if (!used) use_delta = sps_read_bit(r) == 1;
            if (!use_delta) continue;
            const int dpoc = delta_rps + (j < ref->num_delta_pocs ? ref->delta_poc[j] : 0);
            if (k >= 32) {
                SPS_ERR("Invalid iNumDeltaPocs: %d\n", k + 1);
                return -1;
            }
            rps->delta_poc[k] = dpoc;
            rps->used[k] = (uint8_t)used;
            if (dpoc < 0) k0++;
            k++;
        }
        // The loop can collect 32 entries when the reference set has 31, so the final count is
        // checked again before it is stored.
        if (k > 31) {
            SPS_ERR("Invalid iNumDeltaPocs: %d\n", k);
            return -1;
        }
        rps->num_delta_pocs = k;
        rps->num_negative_pics = k0;
        // Ascending by delta POC, then the negative ones closest first.
        for (int i = 1; i < k; ++i) {
            // Insertion sort that moves the used flags along with their deltas. In the example -3,
            // 1, -1 becomes -3, -1, 1, and reversing the two negative entries gives -1, -3, 1.
            const int32_t d = rps->delta_poc[i];
            const uint8_t u = rps->used[i];
            int j = i - 1;
            for (; j >= 0 && rps->delta_poc[j] > d; --j) {
                rps->delta_poc[j + 1] = rps->delta_poc[j];
                rps->used[j + 1] = rps->used[j];
            }
            rps->delta_poc[j + 1] = d;
            rps->used[j + 1] = u;
        }
        std::reverse(rps->delta_poc, rps->delta_poc + k0);
        std::reverse(rps->used, rps->used + k0);
    } else {
        const uint32_t neg = sps_read_ue(r), pos = sps_read_ue(r);
        if (neg > 15 || pos > 15) {
            SPS_ERR("Too many refs in a short term RPS.\n");
            return -1;
        }
        rps->num_negative_pics = (int)neg;
        rps->num_delta_pocs = (int)(neg + pos);
        int poc = 0;
        for (uint32_t i = 0; i < neg + pos; ++i) {
            // Distances add up within a group, so the sum restarts where the positive entries
            // begin. Two negative codes 0 and 1 give -1 and -3; a positive code 3 after them gives
            // 4, not 1.
            if (i == neg) poc = 0;
            const uint32_t d = sps_read_ue(r);
            if (d > 0x7FFF) {
                SPS_ERR("Invalid value of au32DeltaPoc: %d\n", (int)(d + 1));
                return -1;
            }
            poc = i < neg ? poc - (int)(d + 1) : poc + (int)(d + 1);
            rps->delta_poc[i] = poc;
            rps->used[i] = (uint8_t)(sps_read_bit(r) == 1);
        }
    }
    return 0;
}

// Reads the scaling lists in order of block size and then matrix. A list can copy an earlier one
// of the same size, so the order of both loops matters.
static int hevc_scaling_list_data(SpsBitReader *r, HevcSps *sps) {
    for (int size_id = 0; size_id < 4; ++size_id) {
        // At 32x32 only matrices 0 and 3 are coded, and the coded delta counts in steps of three.
        const int step = size_id == 3 ? 3 : 1;
        for (int m = 0; m < 6; m += step) {
            const int coefs = size_id == 0 ? 16 : 64;
            if (!flag(r)) {  // scaling_list_pred_mode_flag 0: predicted
                const uint32_t delta = sps_read_ue(r);
                // Keeps the reference index from going below 0. For 32x32 matrix 3, a delta of 1
                // points to matrix 0 and a delta of 2 is refused.
                if ((int64_t)delta * step > m) {
                    SPS_ERR("Invalid delta in scaling list data: %d.\n", (int)delta);
                    return -1;
                }
                if (delta) {
                    const int ref = m - (int)delta * step;
                    memcpy(sps->sl[size_id][m], sps->sl[size_id][ref], (size_t)coefs);
                    // The two largest sizes have a separate DC value, stored from index 0 for
                    // 16x16; hence size_id - 2. A copied list takes its DC value along.
                    if (size_id > 1) sps->sl_dc[size_id - 2][m] = sps->sl_dc[size_id - 2][ref];
                } else {
                    const uint8_t *d = size_id == 0 ? nullptr : (m < 3 ? kDefault8Intra : kDefault8Inter);
                    if (d)
                        memcpy(sps->sl[size_id][m], d, 64);
                    else
                        memset(sps->sl[size_id][m], 16, 16);
                    if (size_id > 1) sps->sl_dc[size_id - 2][m] = 16;
                }
            } else {
                int64_t next = 8;
                if (size_id > 1) {
                    // The DC value is coded minus 8 and also serves as the starting point for the
                    // first coefficient's difference.
                    next = (int64_t)sps_read_se(r) + 8;
                    sps->sl_dc[size_id - 2][m] = (uint8_t)next;
                }
                for (int i = 0; i < coefs; ++i) {
                    next = ((next + sps_read_se(r) + 256) % 256 + 256) % 256;
                    sps->sl[size_id][m][i] = (uint8_t)next;
                }
            }
        }
    }
    if (sps->chroma_format_idc == 3) {
        // In 4:4:4 the 32x32 chroma matrices are not sent, so the 16x16 ones with their DC values
        // are reused. Matrices 0 and 3 were read above and stay as they are.
        for (int m = 1; m < 6; ++m) {
            if (m == 3) continue;
            memcpy(sps->sl[3][m], sps->sl[2][m], 64);
            sps->sl_dc[1][m] = sps->sl_dc[0][m];
        }
    }
    return 0;
}

// Fills every list and DC value, so that a stream which enables scaling lists but sends no data
// still has a complete set.
static void hevc_default_scaling_lists(HevcSps *sps) {
    memset(sps->sl[0], 16, sizeof(sps->sl[0]));
    for (int s = 1; s < 4; ++s)
        for (int m = 0; m < 6; ++m) memcpy(sps->sl[s][m], m < 3 ? kDefault8Intra : kDefault8Inter, 64);
    memset(sps->sl_dc, 16, sizeof(sps->sl_dc));
}

// One reading of the VUI from default_display_window_flag on. Returns true
// when the layout looks misread and a second reading without the default
// display window should be tried.
static bool hevc_vui_tail(SpsBitReader *r, HevcSps *sps, bool skip_ddw, int sub_w, int sub_h) {
    HevcVui *v = &sps->vui;
    if (!skip_ddw) {
        // The pattern is a 1 followed by twenty zeros. Read as a window, those zeros would start
        // an offset of at least 1048575, so the 1 is taken as the timing flag instead. It is only
        // peeked at here and is read as vui_timing_info_present_flag below.
        if (sps_bits_left(r) > 67 && peek_bits(r, 21) == 0x100000) {
            v->default_display_window_flag = 0;
        } else {
            v->default_display_window_flag = flag(r);
        }
        if (v->default_display_window_flag) {
            // Masking to 16 bits before scaling keeps the product inside int.
            v->def_disp_win.left = (int)(sps_read_ue(r) & 0xFFFF) * sub_w;
            v->def_disp_win.right = (int)(sps_read_ue(r) & 0xFFFF) * sub_w;
            v->def_disp_win.top = (int)(sps_read_ue(r) & 0xFFFF) * sub_h;
            v->def_disp_win.bottom = (int)(sps_read_ue(r) & 0xFFFF) * sub_h;
        }
    }
    v->vui_timing_info_present_flag = flag(r);
    if (v->vui_timing_info_present_flag) {
        // The two 32-bit timing values and the two flags after them take 66 bits, so a shorter
        // remainder suggests a misread layout. This and the later checks apply to the first
        // reading only, so the second one cannot ask for another retry.
        if (!skip_ddw && sps_bits_left(r) < 66) return true;
        v->vui_num_units_in_tick = sps_read_bits(r, 32);
        v->vui_time_scale = sps_read_bits(r, 32);
        v->vui_poc_proportional_to_timing_flag = flag(r);
        if (v->vui_poc_proportional_to_timing_flag) v->vui_num_ticks_poc_diff_one = (int)sps_read_ue(r) + 1;
        v->vui_hrd_parameters_present_flag = flag(r);
        if (v->vui_hrd_parameters_present_flag) hevc_parse_hrd(r, 1, sps->sps_max_sub_layers);
    }
    v->bitstream_restriction_flag = flag(r);
    if (v->bitstream_restriction_flag) {
        // Three flags and five codes of at least one bit each need eight bits.
        if (!skip_ddw && sps_bits_left(r) <= 7) return true;
        v->tiles_fixed_structure_flag = flag(r);
        v->motion_vectors_over_pic_boundaries_flag = flag(r);
        v->restricted_ref_pic_lists_flag = flag(r);
        v->min_spatial_segmentation_idc = (int)sps_read_ue(r);
        v->max_bytes_per_pic_denom = (int)sps_read_ue(r);
        v->max_bits_per_min_cu_denom = (int)sps_read_ue(r);
        v->log2_max_mv_length_horizontal = (int)sps_read_ue(r);
        v->log2_max_mv_length_vertical = (int)sps_read_ue(r);
        if (!skip_ddw && sps_bits_left(r) == 0) return true;
    } else if (!skip_ddw && sps_bits_left(r) == 0) {
        return true;
    }
    return false;
}

static void hevc_parse_vui(SpsBitReader *r, HevcSps *sps, int sub_w, int sub_h) {
    HevcVui *v = &sps->vui;
    v->sar_num = 0;
    v->sar_den = 1;
    if (flag(r)) {
        const int idc = (int)sps_read_bits(r, 8);
        // Indexes from 17 to 254 leave the ratio at 0:1 and the VUI goes on, unlike in the H.264
        // parser, where they end it.
        if (idc <= 16) {
            v->sar_num = kSar[idc][0];
            v->sar_den = kSar[idc][1];
        } else if (idc == 255) {
            v->sar_num = (int)sps_read_bits(r, 16);
            v->sar_den = (int)sps_read_bits(r, 16);
        }
    }
    v->overscan_info_present_flag = flag(r);
    if (v->overscan_info_present_flag) v->overscan_appropriate_flag = flag(r);
    v->video_signal_type_present_flag = flag(r);
    if (v->video_signal_type_present_flag) {
        v->video_format = (int)sps_read_bits(r, 3);
        v->video_full_range_flag = flag(r);
        v->colour_description_present_flag = flag(r);
        if (v->colour_description_present_flag) {
            v->colour_primaries = (int)sps_read_bits(r, 8);
            v->transfer_characteristics = (int)sps_read_bits(r, 8);
            v->matrix_coeffs = (int)sps_read_bits(r, 8);
        }
    }
    v->chroma_loc_info_present_flag = flag(r);
    if (v->chroma_loc_info_present_flag) {
        v->chroma_sample_loc_type_top_field = (int)sps_read_ue(r);
        v->chroma_sample_loc_type_bottom_field = (int)sps_read_ue(r);
    }
    v->neutral_chroma_indication_flag = flag(r);
    v->field_seq_flag = flag(r);
    v->frame_field_info_present_flag = flag(r);

    // Both the position and the VUI fields are saved, because the first reading changes both. The
    // saved reader shares the clone's buffer and must not be freed.
    const SpsBitReader saved_reader = *r;
    const HevcVui saved_vui = *v;
    if (hevc_vui_tail(r, sps, false, sub_w, sub_h)) {
        // Some encoders write the timing info where the default display
        // window flag belongs; read the tail again that way. Final.
        *r = saved_reader;
        *v = saved_vui;
        v->default_display_window_flag = 0;
        hevc_vui_tail(r, sps, true, sub_w, sub_h);
    }
}

// Parses an SPS payload that starts after the two-byte NAL header. The syntax is read first, with
// checks on values that size loops or arrays; relations between block sizes are tested after the
// last read, and the derived sizes are filled in at the end.
int hevc_parse_sps(const SpsBitReader *in, HevcSps *sps) {
    if (!in || !sps) {
        SPS_ERR("ERR null pointer\n");
        return -1;
    }
    memset(sps, 0, sizeof(*sps));
    ReaderGuard g{sps_reader_clone(in)};
    if (!g.r) {
        SPS_ERR("ERR null pointer\n");
        return -1;
    }
    SpsBitReader *r = g.r;
    sps->sps_video_parameter_set_id = (int)sps_read_bits(r, 4);
    sps->sps_max_sub_layers = (int)sps_read_bits(r, 3) + 1;
    if (sps->sps_max_sub_layers > 7) {
        SPS_ERR("sps_max_sub_layers out of range: %d\n", sps->sps_max_sub_layers);
        return -1;
    }
    sps->sps_temporal_id_nesting_flag = sps_read_bit(r);
    if (hevc_parse_ptl(r, &sps->ptl, sps->sps_max_sub_layers) < 0) return -1;
    const uint32_t id = sps_read_ue(r);
    if (id >= 16) {
        SPS_ERR("SPS id out of range: %d\n", (int)id);
        return -1;
    }
    sps->sps_seq_parameter_set_id = (int)id;
    const uint32_t cf = sps_read_ue(r);
    if (cf >= 4) {
        SPS_ERR("iChromaFormatIdc %d is invalid\n", (int)cf);
        return -1;
    }
    sps->chroma_format_idc = (int)cf;
    if (cf == 3) sps->separate_colour_plane_flag = flag(r);
    // Separately coded planes are handled like monochrome: window offsets then count single
    // samples, and the luma and chroma depths are not compared.
    if (sps->separate_colour_plane_flag) sps->chroma_format_idc = 0;
    const int sub_w = (sps->chroma_format_idc == 1 || sps->chroma_format_idc == 2) ? 2 : 1;
    const int sub_h = sps->chroma_format_idc == 1 ? 2 : 1;

    const int64_t w = sps_read_ue(r), h = sps_read_ue(r);
    if (w > kMaxSide || h > kMaxSide) {
        SPS_ERR("picture size out of range %lld x %lld\n", (long long)w, (long long)h);
        return -1;
    }
    sps->pic_width_in_luma_samples = (int)w;
    sps->pic_height_in_luma_samples = (int)h;
    sps->conformance_window_flag = flag(r);
    if (sps->conformance_window_flag) {
        // Offsets far beyond any picture are clipped here; the output window
        // check below then discards them.
        sps->conf_win.left = (int)std::min<uint32_t>(sps_read_ue(r), 0xFFFF) * sub_w;
        sps->conf_win.right = (int)std::min<uint32_t>(sps_read_ue(r), 0xFFFF) * sub_w;
        sps->conf_win.top = (int)std::min<uint32_t>(sps_read_ue(r), 0xFFFF) * sub_h;
        sps->conf_win.bottom = (int)std::min<uint32_t>(sps_read_ue(r), 0xFFFF) * sub_h;
    }
    const uint32_t bl = sps_read_ue(r), bc = sps_read_ue(r);
    // The raw codes are clipped so that the sum fits an int; the comparison below still uses the
    // unclipped values.
    sps->bit_depth = (int)std::min<uint32_t>(bl, 64) + 8;
    sps->bit_depth_chroma = (int)std::min<uint32_t>(bc, 64) + 8;
    if (sps->chroma_format_idc && bl != bc) {
        SPS_ERR("Luma bit depth (%d) is different from chroma bit depth (%d), this is unsupported.\n",
                sps->bit_depth, sps->bit_depth_chroma);
        return -1;
    }
    const uint32_t lpoc = sps_read_ue(r);
    if (lpoc > 12) {
        SPS_ERR("log2_max_pic_order_cnt_lsb_minus4 out range: %d\n", (int)lpoc);
        return -1;
    }
    sps->log2_max_poc_lsb = (int)lpoc + 4;

    sps->sps_sub_layer_ordering_info_present_flag = flag(r);
    // With the flag at 0 the stream holds values for the highest sub-layer only, and the loop
    // further down copies them to the lower ones.
    const int first = sps->sps_sub_layer_ordering_info_present_flag ? 0 : sps->sps_max_sub_layers - 1;
    for (int i = first; i < sps->sps_max_sub_layers; ++i) {
        const uint32_t dpb_minus1 = sps_read_ue(r);
        const uint32_t reorder = sps_read_ue(r);
        const uint32_t latency = sps_read_ue(r);
        if (dpb_minus1 >= 16) {
            SPS_ERR("sps_max_dec_pic_buffering_minus1 out of range: %d\n", (int)dpb_minus1);
            return -1;
        }
        sps->max_dec_pic_buffering[i] = (int)dpb_minus1 + 1;
        // The buffer must hold more pictures than may be reordered. When it does not, it is
        // enlarged instead of rejected: a size of 2 with a reorder count of 2 becomes 3. A count
        // above 15 would need more than 16 and fails.
        if (reorder >= (uint32_t)sps->max_dec_pic_buffering[i]) {
            if (reorder > 15) return -1;
            sps->max_dec_pic_buffering[i] = (int)reorder + 1;
        }
        sps->max_num_reorder_pics[i] = (int)reorder;
        // A latency of 0 means none (-1); a hostile value stays in range.
        sps->max_latency_increase[i] = (int)std::min<int64_t>((int64_t)latency - 1, INT32_MAX);
    }
    for (int i = 0; i < first; ++i) {
        sps->max_dec_pic_buffering[i] = sps->max_dec_pic_buffering[first];
        sps->max_num_reorder_pics[i] = sps->max_num_reorder_pics[first];
        sps->max_latency_increase[i] = sps->max_latency_increase[first];
    }

    const uint32_t min_cb_minus3 = sps_read_ue(r);
    // Keeps the log2 size at 30 or less, so the sum with the next value cannot overflow. The
    // tighter limit comes from the CTB check near the end.
    if (min_cb_minus3 > 27) {
        SPS_ERR("Invalid value %u for uiLog2MinCbSize", min_cb_minus3 + 3u);
        return -1;
    }
    sps->log2_min_cb_size = (int)min_cb_minus3 + 3;
    const uint32_t diff_cb = sps_read_ue(r);
    if (diff_cb >= 31) {
        SPS_ERR("Invalid value %d for uiLog2DiffMaxMinCodingBlockSize", (int)diff_cb);
        return -1;
    }
    sps->log2_diff_max_min_coding_block_size = (int)diff_cb;
    const uint32_t min_tb_minus2 = sps_read_ue(r);
    // The smallest transform block must be smaller than the smallest coding block: with 8x8 coding
    // blocks, log2 3, only 4x4 is accepted.
    if (min_tb_minus2 > 30 || (int)min_tb_minus2 + 2 >= sps->log2_min_cb_size) {
        SPS_ERR("Invalid value for uiLog2MinTbSize");
        return -1;
    }
    sps->log2_min_tb_size = (int)min_tb_minus2 + 2;
    const uint32_t diff_tb = sps_read_ue(r);
    if (diff_tb >= 31) {
        SPS_ERR("Invalid value %d for iLog2DiffMaxMinTransformBlockSize", (int)diff_tb);
        return -1;
    }
    sps->log2_max_trafo_size = sps->log2_min_tb_size + (int)diff_tb;
    sps->max_transform_hierarchy_depth_inter = (int)std::min<uint32_t>(sps_read_ue(r), 0xFFFF);
    sps->max_transform_hierarchy_depth_intra = (int)std::min<uint32_t>(sps_read_ue(r), 0xFFFF);

    sps->scaling_list_enable_flag = flag(r);
    if (sps->scaling_list_enable_flag) {
        // The defaults go in first: they remain if no list data follows, and list data then
        // overwrites the matrices it codes.
        hevc_default_scaling_lists(sps);
        sps->sps_scaling_list_data_present_flag = flag(r);
        if (sps->sps_scaling_list_data_present_flag && hevc_scaling_list_data(r, sps) < 0) return -1;
    }
    sps->amp_enabled_flag = flag(r);
    sps->sample_adaptive_offset_enabled_flag = flag(r);
    sps->pcm_enabled_flag = flag(r);
    if (sps->pcm_enabled_flag) {
        sps->pcm_bit_depth = (int)sps_read_bits(r, 4) + 1;
        sps->pcm_bit_depth_chroma = (int)sps_read_bits(r, 4) + 1;
        // Clipped before the additions, so neither log2 value can overflow.
        sps->pcm_log2_min_cb_size = (int)std::min<uint32_t>(sps_read_ue(r), 0xFFFF) + 3;
        sps->pcm_log2_max_cb_size = sps->pcm_log2_min_cb_size + (int)std::min<uint32_t>(sps_read_ue(r), 0xFFFF);
        if (sps->pcm_bit_depth > sps->bit_depth) {
            SPS_ERR("PCM bit depth (%d, %d) is greater than normal bit depth (%d)\n", sps->pcm_bit_depth,
                    sps->pcm_bit_depth_chroma, sps->bit_depth);
            return -1;
        }
        sps->pcm_loop_filter_disabled_flag = flag(r);
    }
    const uint32_t nb_rps = sps_read_ue(r);
    if (nb_rps > 64) {
        SPS_ERR("Too many short term RPS: %d.\n", (int)nb_rps);
        return -1;
    }
    sps->nb_st_rps = (int)nb_rps;
    for (int i = 0; i < sps->nb_st_rps; ++i)
        if (hevc_parse_st_rps(r, sps, i) < 0) return -1;
    sps->long_term_ref_pics_present_flag = flag(r);
    if (sps->long_term_ref_pics_present_flag) {
        const uint32_t n = sps_read_ue(r);
        if (n > 32) {
            SPS_ERR("Too many long term ref pics: %d.\n", (int)n);
            return -1;
        }
        sps->num_long_term_ref_pics_sps = (int)n;
        for (uint32_t i = 0; i < n; ++i) {
            // The field is as wide as the picture order count LSBs, 4 to 16 bits, so
            // log2_max_poc_lsb must have been read before.
            sps->lt_ref_pic_poc_lsb_sps[i] = sps_read_bits(r, sps->log2_max_poc_lsb);
            sps->used_by_curr_pic_lt_sps_flag[i] = (uint8_t)(sps_read_bit(r) == 1);
        }
    }
    sps->sps_temporal_mvp_enabled_flag = flag(r);
    sps->sps_strong_intra_smoothing_enable_flag = flag(r);
    sps->vui_parameters_present_flag = flag(r);
    if (sps->vui_parameters_present_flag) hevc_parse_vui(r, sps, sub_w, sub_h);
    // Compared with 1, so an SPS that ends here is taken to have no extension.
    sps->sps_extension_present_flag = sps_read_bit(r) == 1;
    if (sps->sps_extension_present_flag) {
        sps->sps_range_extension_flag = flag(r);
        // The flags for the other extensions are skipped, and only the range extension is read.
        sps_read_bits(r, 7);
        if (sps->sps_range_extension_flag) {
            sps->transform_skip_rotation_enabled_flag = flag(r);
            sps->transform_skip_context_enabled_flag = flag(r);
            sps->implicit_rdpcm_enabled_flag = flag(r);
            sps->explicit_rdpcm_enabled_flag = flag(r);
            sps->extended_precision_processing_flag = flag(r);
            sps->intra_smoothing_disabled_flag = flag(r);
            sps->high_precision_offsets_enabled_flag = flag(r);
            sps->persistent_rice_adaptation_enabled_flag = flag(r);
            sps->cabac_bypass_alignment_enabled_flag = flag(r);
        }
    }

    sps->output_window = sps->conf_win;
    const HevcWindow &ow = sps->output_window;
    // A window that leaves no picture is dropped and the SPS is kept, whereas the H.264 parser
    // rejects such cropping. After this both windows are zero and the full coded size is reported.
    if ((int64_t)ow.left + ow.right >= sps->pic_width_in_luma_samples ||
        (int64_t)ow.top + ow.bottom >= sps->pic_height_in_luma_samples || (int64_t)ow.left + ow.right >= 0xFFFF ||
        (int64_t)ow.top + ow.bottom >= 0xFFFF) {
        sps->output_window = HevcWindow{0, 0, 0, 0};
        sps->conf_win = HevcWindow{0, 0, 0, 0};
    }

    sps->log2_ctb_size = sps->log2_min_cb_size + sps->log2_diff_max_min_coding_block_size;
    // Together with the next check this limits CTBs to 16x16 up to 64x64; log2 values of 3 + 3
    // give 64.
    if (sps->log2_ctb_size > 6) {
        SPS_ERR("CTB size out of range: 2^%d\n", sps->log2_ctb_size);
        return -1;
    }
    if (sps->log2_ctb_size < 4) {
        SPS_ERR("uiLog2CtbSize %d differs from the bounds of any known profile\n", sps->log2_ctb_size);
        return -1;
    }
    const int min_cb = 1 << sps->log2_min_cb_size;
    // The coded size must be a whole number of smallest coding blocks. A height of 1080 passes
    // with 8x8 blocks but not with 16x16, where 1088 and a window are needed.
    if (sps->pic_width_in_luma_samples % min_cb || sps->pic_height_in_luma_samples % min_cb) {
        SPS_ERR("Invalid coded frame dimensions.\n");
        return -1;
    }
    // Each level of the transform tree halves the block, so its depth cannot exceed the distance
    // from the CTB to the smallest transform block.
    if (sps->max_transform_hierarchy_depth_inter > sps->log2_ctb_size - sps->log2_min_tb_size) {
        SPS_ERR("iMaxTransformHierarchyDepthInter out of range: %d\n", sps->max_transform_hierarchy_depth_inter);
        return -1;
    }
    if (sps->max_transform_hierarchy_depth_intra > sps->log2_ctb_size - sps->log2_min_tb_size) {
        SPS_ERR("iMaxTransformHierarchyDepthIntra out of range: %d\n", sps->max_transform_hierarchy_depth_intra);
        return -1;
    }
    if (sps->log2_max_trafo_size > std::min(sps->log2_ctb_size, 5)) {
        SPS_ERR("max transform block size out of range: %d\n", sps->log2_max_trafo_size);
        return -1;
    }
    const int ctb = 1 << sps->log2_ctb_size;
    // Rounds up, so partial CTBs at the right and bottom edges count. With 64x64 CTBs a 1920x1088
    // picture has 30 x 17 = 510 of them.
    sps->ctb_width = (sps->pic_width_in_luma_samples + ctb - 1) >> sps->log2_ctb_size;
    sps->ctb_height = (sps->pic_height_in_luma_samples + ctb - 1) >> sps->log2_ctb_size;
    sps->ctb_size = sps->ctb_width * sps->ctb_height;
    // An exact division, thanks to the multiple-of-block check above.
    sps->min_cb_width = sps->pic_width_in_luma_samples >> sps->log2_min_cb_size;
    sps->min_cb_height = sps->pic_height_in_luma_samples >> sps->log2_min_cb_size;
    // Six QP steps for each bit above 8, so 10-bit video gives 12.
    sps->qp_bd_offset = 6 * (sps->bit_depth - 8);
    return 0;
}

// Gives the size after the output window and the frame rate. Both NALs must begin at their
// two-byte header, without start codes. The VPS is optional and serves only the frame rate, but
// one that is supplied and fails to parse makes the whole call return 0. The outputs are written
// only on success.
int hevc_stream_geometry(const uint8_t *vps_nal, int vps_length, const uint8_t *sps_nal, int sps_length,
                         int *width, int *height, float *fps) {
    if (!sps_nal || sps_length <= 2 || !width || !height || !fps) return 0;
    HevcVps *vps = nullptr;
    if (vps_nal && vps_length > 2) {
        vps = static_cast<HevcVps *>(calloc(1, sizeof(HevcVps)));
        if (!vps) return 0;
        SpsBitReader vr = sps_reader_make(vps_nal + 2, vps_length - 2);
        if (hevc_parse_vps(&vr, vps) < 0) {
            free(vps);
            return 0;
        }
    }
    HevcSps *sps = static_cast<HevcSps *>(calloc(1, sizeof(HevcSps)));
    if (!sps) {
        free(vps);
        return 0;
    }
    int ok = 0;
    SpsBitReader sr = sps_reader_make(sps_nal + 2, sps_length - 2);
    if (hevc_parse_sps(&sr, sps) == 0) {
        *width = sps->pic_width_in_luma_samples - sps->output_window.left - sps->output_window.right;
        *height = sps->pic_height_in_luma_samples - sps->output_window.top - sps->output_window.bottom;
        float rate = 0.0f;
        // Timing in the VPS takes precedence. If its tick unit is zero the rate stays 0 and the
        // VUI is not consulted. Ticks count pictures here, so the ratio is not halved as it is for
        // H.264.
        if (vps && vps->vps_timing_info_present_flag) {
            if (vps->vps_num_units_in_tick)
                rate = (float)((double)vps->vps_time_scale / (double)vps->vps_num_units_in_tick);
        } else if (sps->vui_parameters_present_flag && sps->vui.vui_timing_info_present_flag &&
                   sps->vui.vui_num_units_in_tick) {
            rate = (float)((double)sps->vui.vui_time_scale / (double)sps->vui.vui_num_units_in_tick);
        }
        *fps = rate;
        ok = 1;
    }
    free(sps);
    free(vps);
    return ok;
}

// ------------------------------------------------------------- NAL helpers

int has_start_code3(const uint8_t *p) { return (p[0] == 0 && p[1] == 0 && p[2] == 1) ? 1 : 0; }

int has_start_code4(const uint8_t *p) { return (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) ? 1 : 0; }

// Offset of the NAL header after the start code, or -1. The header byte(s)
// must lie inside the given length.
static int nal_header_offset(const uint8_t *p, int length, int header_bytes) {
    // More than three bytes are required, so both start code tests stay inside the buffer.
    if (!p || length <= 3) return -1;
    int off = -1;
    if (has_start_code3(p))
        off = 3;
    else if (length >= 4 && has_start_code4(p))
        off = 4;
    if (off < 0 || off + header_bytes > length) return -1;
    return off;
}

// Reduces a NAL unit with its start code to one representative header byte for its kind. Only the
// low five type bits count, so a slice header of 0x41 also gives 0x61. Other types, delimiters
// included, give -1, as does a missing start code.
int h264_nal_class(const uint8_t *p, int length) {
    const int off = nal_header_offset(p, length, 1);
    if (off < 0) return -1;
    const int t = p[off] & 0x1F;
    if (t >= 1 && t <= 4) return 0x61;
    switch (t) {
    case 5: return 0x65;
    case 6: return 0x06;
    case 7: return 0x67;
    case 8: return 0x68;
    default: return -1;
    }
}

int hevc_nal_class(const uint8_t *p, int length) {
    const int off = nal_header_offset(p, length, 1);
    if (off < 0) return -1;
    // The type sits in bits 1 to 6 of the first of two header bytes, so one byte is enough. A
    // first byte of 0x28 holds type 20, which shares the class 0x26 with type 19.
    const int t = (p[off] >> 1) & 0x3F;
    if (t >= 1 && t <= 6) return 0x02;
    switch (t) {
    case 19:
    case 20: return 0x26;
    case 32: return 0x40;
    case 33: return 0x42;
    case 34: return 0x44;
    default: return -1;
    }
}

// Tests for an access unit delimiter, type 9, which h264_nal_class does not tell apart from
// unknown types. Input without a start code gives 0, not -1.
int h264_is_aud(const uint8_t *p, int length) {
    const int off = nal_header_offset(p, length, 1);
    if (off < 0) return 0;
    return (p[off] & 0x1F) == 9 ? 1 : 0;
}

int h264_nal_class(const std::vector<uint8_t> &nal) {
    // Larger sizes would not fit the int length. An empty vector is fine: its length of 0 is
    // turned away before any byte is read.
    return nal.size() > 0x7FFFFFFF ? -1 : h264_nal_class(nal.data(), (int)nal.size());
}

int hevc_nal_class(const std::vector<uint8_t> &nal) {
    return nal.size() > 0x7FFFFFFF ? -1 : hevc_nal_class(nal.data(), (int)nal.size());
}

// Adds a byte run, such as a parameter set, to the end of v unless v already contains it. The
// bytes must not lie inside v itself, because insert may move the storage it is reading from.
void append_if_absent(std::vector<uint8_t> &v, const uint8_t *bytes, size_t count) {
    if (!bytes || count == 0) return;
    // The match may start at any offset, not just at a NAL boundary, so a run that is the
    // beginning of a longer one already stored counts as present.
    if (std::search(v.begin(), v.end(), bytes, bytes + count) != v.end()) return;
    v.insert(v.end(), bytes, bytes + count);
}
