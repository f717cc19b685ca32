// Picture size and frame rate from H.264 and H.265 parameter sets, and the
// NAL-unit helpers the SRT receive path cuts its elementary streams with.
// Parameter sets arrive from the network: every count that indexes a table is
// checked before use, and a read past the end yields zeros, never memory
// outside the unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A bit cursor over a byte buffer. position and bit move together: position 19 lies in byte 2 with
// bit at 3, so code that moves one must move the other. Positions count bits in an int32_t, which
// leaves room for units of up to 268435455 bytes.
struct SpsBitReader {
    const uint8_t *data;
    int32_t size;      // bytes
    int32_t position;  // bits read
    int32_t total;     // bits available
    int32_t bit;       // position % 8
};

// A reader over bytes the caller keeps alive.
SpsBitReader sps_reader_make(const uint8_t *data, int32_t size);
// Owned copy with the emulation prevention bytes removed; free with sps_reader_free.
SpsBitReader *sps_reader_clone(const SpsBitReader *r);
void sps_reader_free(SpsBitReader *r);
int sps_read_bit(SpsBitReader *r);
// The result is 32 bits wide, so n has to stay within 32. Since a read past the end gives zeros, a
// zero alone does not show that the field was there; sps_bits_left tells the two apart.
uint32_t sps_read_bits(SpsBitReader *r, int n);
// Unsigned Exp-Golomb: the number of leading zeros gives the number of bits after the first one
// bit. 00101 has two zeros and the suffix 01, giving 2^2 - 1 + 1 = 4.
uint32_t sps_read_ue(SpsBitReader *r);
// Signed Exp-Golomb, which folds the unsigned code onto alternating signs: 1, 2, 3, 4 become 1,
// -1, 2, -2.
int32_t sps_read_se(SpsBitReader *r);
int sps_bits_left(const SpsBitReader *r);

// Picture size needs the macroblock counts and the crop fields together. Macroblocks are 16 luma
// samples high, so 1080 lines are coded as 68 rows, 1088 lines, and cropping takes off the other
// 8.
struct H264Sps {
    int seq_parameter_set_id, profile_idc, level_idc, chroma_format_idc;
    int qpprime_y_zero_transform_bypass_flag;
    int log2_max_frame_num, pic_order_cnt_type, log2_max_poc_lsb;
    int delta_pic_order_always_zero_flag, offset_for_non_ref_pic, offset_for_top_to_bottom_field;
    int num_ref_frames_in_pic_order_cnt_cycle, max_num_ref_frames, gaps_in_frame_num_value_allowed_flag;
    int width_in_mbs, height_in_map_units, frame_mbs_only_flag, mb_adaptive_frame_field_flag;
    int direct_8x8_inference_flag, frame_cropping_flag;
    int crop_left, crop_right, crop_top, crop_bottom;
    int vui_parameters_present_flag, sar_num, sar_den;
    int video_signal_type_present_flag, video_full_range_flag, colour_description_present_flag;
    int colour_primaries, transfer_characteristics, matrix_coefficients;
    int timing_info_present_flag;
    // An H.264 tick normally spans one field, so a frame takes two: time_scale 50 with
    // num_units_in_tick 1 is 25 frames per second. Either can be zero in a received unit, so test
    // before dividing.
    uint32_t num_units_in_tick, time_scale;
    int fixed_frame_rate_flag;
    int16_t offset_for_ref_frame[256];
    int bitstream_restriction_flag, max_num_reorder_frames, scaling_matrix_present_flag;
    uint8_t scaling_matrix4[6][16], scaling_matrix8[6][64];
    int nal_hrd_parameters_present_flag, vcl_hrd_parameters_present_flag, pic_struct_present_flag;
    int time_offset_length, cpb_cnt;
    int initial_cpb_removal_delay_length, cpb_removal_delay_length, dpb_output_delay_length;
    int bit_depth_luma, bit_depth_chroma, separate_colour_plane_flag;
    int constraint_set_flags;  // bits 0-5
    int complete;
};

struct HevcPtl {
    int profile_space, tier_flag, profile_idc;
    uint32_t compatibility_flags;
    int progressive_source_flag, interlaced_source_flag, non_packed_constraint_flag, frame_only_constraint_flag;
    int level_idc;
    int sub_layer_profile_present[8], sub_layer_level_present[8];
    int sub_layer_profile_idc[8], sub_layer_level_idc[8];
};

struct HevcVps {
    int vps_temporal_id_nesting_flag, vps_max_layers, vps_max_sub_layers;
    HevcPtl ptl;
    int vps_sub_layer_ordering_info_present_flag;
    // One entry per temporal sub-layer. HEVC allows at most 7, so a larger vps_max_sub_layers must
    // be refused before it indexes these.
    int max_dec_pic_buffering[7], max_num_reorder_pics[7], max_latency_increase[7];
    int vps_max_layer_id, vps_num_layer_sets;
    int vps_timing_info_present_flag;
    uint32_t vps_num_units_in_tick, vps_time_scale;
    int vps_poc_proportional_to_timing_flag, num_ticks_poc_diff_one, vps_num_hrd_parameters;
};

// One short-term reference picture set. used runs parallel to delta_poc, and num_delta_pocs counts
// both directions: 5 entries with num_negative_pics 3 leave 2 that follow the current picture.
struct HevcStRps {
    int num_negative_pics;
    int num_delta_pocs;
    int32_t delta_poc[32];
    uint8_t used[32];
};

struct HevcWindow {
    int left, right, top, bottom;
};

struct HevcVui {
    int sar_num, sar_den;
    int overscan_info_present_flag, overscan_appropriate_flag;
    int video_signal_type_present_flag, video_format, video_full_range_flag;
    int colour_description_present_flag, colour_primaries, transfer_characteristics, matrix_coeffs;
    int chroma_loc_info_present_flag, chroma_sample_loc_type_top_field, chroma_sample_loc_type_bottom_field;
    int neutral_chroma_indication_flag, field_seq_flag, frame_field_info_present_flag;
    int default_display_window_flag;
    HevcWindow def_disp_win;
    int vui_timing_info_present_flag;
    uint32_t vui_num_units_in_tick, vui_time_scale;
    int vui_poc_proportional_to_timing_flag, vui_num_ticks_poc_diff_one;
    int vui_hrd_parameters_present_flag;
    int bitstream_restriction_flag, tiles_fixed_structure_flag, motion_vectors_over_pic_boundaries_flag;
    int restricted_ref_pic_lists_flag, min_spatial_segmentation_idc, max_bytes_per_pic_denom;
    int max_bits_per_min_cu_denom, log2_max_mv_length_horizontal, log2_max_mv_length_vertical;
};

struct HevcSps {
    int sps_video_parameter_set_id, sps_max_sub_layers, sps_temporal_id_nesting_flag;
    HevcPtl ptl;
    int sps_seq_parameter_set_id, chroma_format_idc, separate_colour_plane_flag;
    int pic_width_in_luma_samples, pic_height_in_luma_samples;
    int conformance_window_flag;
    HevcWindow conf_win, output_window;
    int bit_depth, bit_depth_chroma;
    int log2_max_poc_lsb;
    int sps_sub_layer_ordering_info_present_flag;
    int max_dec_pic_buffering[7], max_num_reorder_pics[7], max_latency_increase[7];
    int log2_min_cb_size, log2_diff_max_min_coding_block_size;
    int log2_min_tb_size, log2_max_trafo_size;
    int max_transform_hierarchy_depth_inter, max_transform_hierarchy_depth_intra;
    int scaling_list_enable_flag, sps_scaling_list_data_present_flag;
    // Indexed by transform size from 4x4 to 32x32, then matrix, then coefficient. The two largest
    // sizes are coded as 8x8 grids and scaled up, so 64 coefficients are enough and their DC
    // values sit apart in sl_dc.
    uint8_t sl[4][6][64];
    uint8_t sl_dc[2][6];
    int amp_enabled_flag, sample_adaptive_offset_enabled_flag;
    int pcm_enabled_flag, pcm_bit_depth, pcm_bit_depth_chroma;
    int pcm_log2_min_cb_size, pcm_log2_max_cb_size, pcm_loop_filter_disabled_flag;
    int nb_st_rps;
    HevcStRps st_rps[64];
    int long_term_ref_pics_present_flag, num_long_term_ref_pics_sps;
    uint32_t lt_ref_pic_poc_lsb_sps[32];
    uint8_t used_by_curr_pic_lt_sps_flag[32];
    int sps_temporal_mvp_enabled_flag, sps_strong_intra_smoothing_enable_flag;
    int vui_parameters_present_flag;
    HevcVui vui;
    int sps_extension_present_flag, sps_range_extension_flag;
    int transform_skip_rotation_enabled_flag, transform_skip_context_enabled_flag;
    int implicit_rdpcm_enabled_flag, explicit_rdpcm_enabled_flag, extended_precision_processing_flag;
    int intra_smoothing_disabled_flag, high_precision_offsets_enabled_flag;
    int persistent_rice_adaptation_enabled_flag, cabac_bypass_alignment_enabled_flag;
    // With a smallest coding block of 8 and a log2 difference of 3, log2_ctb_size is 6 and
    // ctb_size 64. A 1920x1080 picture is then 30 by 17 blocks, as a partial row still counts.
    int log2_ctb_size, ctb_width, ctb_height, ctb_size;
    int min_cb_width, min_cb_height;
    int qp_bd_offset;
};

// The reader is const here, so the caller's position stays put. The helpers below that take a
// plain pointer can advance it, and have to be called exactly where their syntax begins.
int h264_parse_sps(const SpsBitReader *r, H264Sps *sps);
int h264_parse_hrd(SpsBitReader *r, H264Sps *sps);
int h264_parse_scaling_matrices(SpsBitReader *r, H264Sps *sps);
int hevc_parse_vps(const SpsBitReader *r, HevcVps *vps);
int hevc_parse_sps(const SpsBitReader *r, HevcSps *sps);
int hevc_parse_ptl(SpsBitReader *r, HevcPtl *ptl, int max_sub_layers);
int hevc_parse_hrd(SpsBitReader *r, int common_inf_present, int max_sub_layers);
// Takes the whole HevcSps because a set can be predicted from an earlier one in st_rps, so sets
// have to be parsed in rising idx order.
int hevc_parse_st_rps(SpsBitReader *r, HevcSps *sps, int idx);

// 1 with the outputs written, 0 (outputs untouched) when the unit is rejected.
int h264_stream_geometry(const uint8_t *nal, int length, int *width, int *height, float *fps);
int hevc_stream_geometry(const uint8_t *vps, int vps_length, const uint8_t *sps, int sps_length, int *width,
                         int *height, float *fps);

// Neither start code test is given a length: the caller guarantees 3 readable bytes here and 4 for
// the next one.
int has_start_code3(const uint8_t *p);
int has_start_code4(const uint8_t *p);
int h264_nal_class(const uint8_t *p, int length);
int hevc_nal_class(const uint8_t *p, int length);
int h264_is_aud(const uint8_t *p, int length);
int h264_nal_class(const std::vector<uint8_t> &nal);
int hevc_nal_class(const std::vector<uint8_t> &nal);
void append_if_absent(std::vector<uint8_t> &v, const uint8_t *bytes, size_t count);
