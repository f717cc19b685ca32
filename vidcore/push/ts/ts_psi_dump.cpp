// Table and descriptor dumps of the demultiplexer, and the attachment of the
// SI sub-table decoders as their sections appear.
#include <cstring>
#include <new>

#include "ts_psi_internal.h"

extern "C" {
#include <dvbpsi/cat.h>
#include <dvbpsi/nit.h>
#include <dvbpsi/sdt.h>
#include <dvbpsi/bat.h>
#include <dvbpsi/eit.h>
#include <dvbpsi/tot.h>
#include <dvbpsi/rst.h>
#include <dvbpsi/sis.h>
#include <dvbpsi/atsc_mgt.h>
#include <dvbpsi/atsc_vct.h>
#include <dvbpsi/atsc_eit.h>
#include <dvbpsi/atsc_ett.h>
#include <dvbpsi/atsc_stt.h>
#include <dvbpsi/dr_08.h>
#include <dvbpsi/dr_0e.h>
#include <dvbpsi/dr_10.h>
#include <dvbpsi/dr_11.h>
#include <dvbpsi/dr_12.h>
#include <dvbpsi/dr_1b.h>
#include <dvbpsi/dr_1c.h>
#include <dvbpsi/dr_4c.h>
#include <dvbpsi/dr_4f.h>
#include <dvbpsi/dr_52.h>
#include <dvbpsi/dr_53.h>
#include <dvbpsi/dr_54.h>
#include <dvbpsi/dr_59.h>
#include <dvbpsi/dr_7c.h>
#include <dvbpsi/dr_8a.h>
}

namespace {

const char *yes_no(bool b) { return b ? "yes" : "no"; }

// Shared header lines for the dumps that print a version. The current/next flag answers whether
// the table applies now ("yes") or is sent ahead of the moment it takes effect ("no").
void version_lines(int version, bool current_next) {
    printf("\tVersion number : %d\n", version);
    printf("\tCurrent next   : %s\n", yes_no(current_next));
}

// The value indexes the names directly, so the range test has to come first. For example 4 gives
// "(running)", while 6, 7 or a negative number give the reserved text instead of reading outside
// the array.
const char *running_status(int s) {
    static const char *const names[] = {"(undefined)", "(not running)",
                                        "(starts in a few seconds (e.g. for video recording))", "(pausing)",
                                        "(running)", "(service off-air)"};
    return (s >= 0 && s <= 5) ? names[s] : "(reserved for future use)";
}

// Prints each byte as two hex digits between quotes, so the bytes 0a ff come out as "0aff". With n
// at 0 the loop never touches p, which is why callers may pass a null pointer together with a zero
// length.
void raw_bytes(const uint8_t *p, int n) {
    printf("\"");
    for (int i = 0; i < n; ++i) printf("%.2x", p[i]);
    printf("\"");
}

// Formatted dump of a descriptor the library can decode; false when it can not.
bool decoded_descriptor(dvbpsi_descriptor_t *d) {
    // Every case tests the decoder's result before it prints anything. DumpDescriptors relies on
    // this: when false comes back, the line still ends after the tag and the raw bytes can follow
    // without half a decoded text in front of them. The decoded structure stays attached to the
    // descriptor and is freed with it by the library, so no case deletes v. A new case must keep
    // both habits.
    switch (d->i_tag) {
    case 0x08: {
        auto *v = dvbpsi_DecodeVWindowDr(d);
        if (!v) return false;
        printf("horizontal offset %u, vertical offset %u, priority %u", v->i_horizontal_offset,
               v->i_vertical_offset, v->i_window_priority);
        return true;
    }
    case 0x0E: {
        auto *v = dvbpsi_DecodeMaxBitrateDr(d);
        if (!v) return false;
        printf("Bitrate: %u", v->i_max_bitrate);
        return true;
    }
    case 0x10: {
        auto *v = dvbpsi_DecodeSmoothingBufferDr(d);
        if (!v) return false;
        printf("Leak rate: %u, size: %u", v->i_sb_leak_rate, v->i_sb_size);
        return true;
    }
    case 0x11: {
        auto *v = dvbpsi_DecodeSTDDr(d);
        if (!v) return false;
        printf("Leak valid flag: %s", yes_no(v->b_leak_valid_flag));
        return true;
    }
    case 0x12: {
        auto *v = dvbpsi_DecodeIBPDr(d);
        if (!v) return false;
        printf("Closed GOP: %s, identical GOP: %s, max GOP length: %u", yes_no(v->b_closed_gop_flag),
               yes_no(v->b_identical_gop_flag), v->i_max_gop_length);
        return true;
    }
    case 0x1B: {
        auto *v = dvbpsi_DecodeMPEG4VideoDr(d);
        if (!v) return false;
        printf("MPEG-4 visual profile and level: 0x%02x", (unsigned)v->i_mpeg4_visual_profile_and_level);
        return true;
    }
    case 0x1C: {
        auto *v = dvbpsi_DecodeMPEG4AudioDr(d);
        if (!v) return false;
        printf("MPEG-4 audio profile and level: 0x%02x", (unsigned)v->i_mpeg4_audio_profile_and_level);
        return true;
    }
    case 0x4C: {
        auto *v = dvbpsi_DecodeTimeShiftedServiceDr(d);
        if (!v) return false;
        printf("reference service id: %u", v->i_ref_service_id);
        return true;
    }
    case 0x4F: {
        auto *v = dvbpsi_DecodeTimeShiftedEventDr(d);
        if (!v) return false;
        printf("reference service id: %u, reference event id: %u", v->i_ref_service_id, v->i_ref_event_id);
        return true;
    }
    case 0x52: {
        auto *v = dvbpsi_DecodeStreamIdentifierDr(d);
        if (!v) return false;
        printf("component tag: %u", v->i_component_tag);
        return true;
    }
    case 0x53: {
        auto *v = dvbpsi_DecodeCAIdentifierDr(d);
        if (!v) return false;
        // The count comes from the decoded descriptor, so it is capped at the capacity of the
        // library's array before it drives the loop. The content and subtitling cases below do the
        // same with their own limits.
        int n = v->i_number < DVBPSI_CA_SYSTEM_ID_DR_MAX ? v->i_number : DVBPSI_CA_SYSTEM_ID_DR_MAX;
        printf("CA system ids:");
        for (int i = 0; i < n; ++i) printf(" 0x%04x", v->p_system[i].i_ca_system_id);
        return true;
    }
    case 0x54: {
        auto *v = dvbpsi_DecodeContentDr(d);
        if (!v) return false;
        int n = v->i_contents_number < DVBPSI_CONTENT_DR_MAX ? v->i_contents_number : DVBPSI_CONTENT_DR_MAX;
        printf("content:");
        // One byte holds two levels of classification: the high nibble is the main category, the
        // low nibble its subdivision. A type of 0x25 prints as "category 0x2/0x5". The user byte
        // is printed undivided.
        for (int i = 0; i < n; ++i)
            printf(" [category 0x%x/0x%x user 0x%02x]", v->p_content[i].i_type >> 4, v->p_content[i].i_type & 0x0F,
                   v->p_content[i].i_user_byte);
        return true;
    }
    case 0x59: {
        auto *v = dvbpsi_DecodeSubtitlingDr(d);
        if (!v) return false;
        int n = v->i_subtitles_number < DVBPSI_SUBTITLING_DR_MAX ? v->i_subtitles_number : DVBPSI_SUBTITLING_DR_MAX;
        printf("subtitles:");
        for (int i = 0; i < n; ++i) {
            // The language code is three characters with no terminating zero, so it is printed one
            // character at a time; a %s would run on into the fields behind it.
            const dvbpsi_subtitle_t &st = v->p_subtitle[i];
            printf(" [%c%c%c type 0x%02x composition %u ancillary %u]", st.i_iso6392_language_code[0],
                   st.i_iso6392_language_code[1], st.i_iso6392_language_code[2], st.i_subtitling_type,
                   st.i_composition_page_id, st.i_ancillary_page_id);
        }
        return true;
    }
    case 0x7C: {
        auto *v = dvbpsi_DecodeAACDr(d);
        if (!v) return false;
        printf("AAC profile and level: 0x%02x", (unsigned)v->i_profile_and_level);
        // The type byte is optional in this descriptor and b_type tells whether it was present.
        // Without the test, an absent type would be shown as if the stream had sent one.
        if (v->b_type) printf(", AAC type: 0x%02x", (unsigned)v->i_type);
        printf(", additional info: %u bytes", v->i_additional_info_length);
        return true;
    }
    case 0x8A: {
        auto *v = dvbpsi_DecodeCUEIDr(d);
        if (!v) return false;
        // Indexed by the cue stream type, values 0 to 4. The comparison with 5 in the print below
        // must change along with the number of entries here; larger values print "Reserved".
        static const char *const types[] = {"splice_insert, splice_null, splice_schedule", "All Commands",
                                            "Segmentation", "Tiered Splicing", "Tiered Segmentation"};
        printf("cue stream type: 0x%02x (%s)", v->i_cue_stream_type,
               v->i_cue_stream_type < 5 ? types[v->i_cue_stream_type] : "Reserved");
        return true;
    }
    // An unlisted tag is no error: false makes the caller print the payload as hex, and the name
    // behind it still comes from descriptor_name.
    default:
        return false;
    }
}

}  // namespace

// Turns a tag into its name through two dense arrays, one starting at tag 0x00 and one at 0x40.
// The position of a string is its meaning: inserting or dropping one shifts every name after it,
// and the range tests below must match the array lengths. The result is a string literal, so
// callers neither free it nor copy it.
const char *descriptor_name(int tag) {
    static const char *const mpeg[] = {
        "Reserved", "Reserved", "video_stream_descriptor", "audio_stream_descriptor", "hierarchy_descriptor",
        "registration_descriptor", "data_stream_alignment_descriptor", "target_background_grid_descriptor",
        "video_window_descriptor", "CA_descriptor", "ISO_639_language_descriptor", "system_clock_descriptor",
        "multiplex_buffer_utilization_descriptor", "copyright_descriptor", "maximum_bitrate_descriptor",
        "private_data_indicator_descriptor", "smoothing_buffer_descriptor", "STD_descriptor", "IBP_descriptor",
        "Defined in ISO/IEC 13818-6", "Defined in ISO/IEC 13818-6", "Defined in ISO/IEC 13818-6",
        "Defined in ISO/IEC 13818-6", "Defined in ISO/IEC 13818-6", "Defined in ISO/IEC 13818-6",
        "Defined in ISO/IEC 13818-6", "Defined in ISO/IEC 13818-6", "MPEG-4_video_descriptor",
        "MPEG-4_audio_descriptor", "IOD_descriptor", "SL_descriptor", "FMC_descriptor",
        "External_ES_ID_descriptor", "MuxCode_descriptor", "FmxBufferSize_descriptor",
        "multiplexBuffer_descriptor", "content_labeling_descriptor", "metadata_pointer_descriptor",
        "metadata_descriptor", "metadata_STD_descriptor", "AVC video descriptor", "IPMP_descriptor",
        "AVC timing and HRD descriptor", "MPEG-2_AAC_audio_descriptor", "FlexMuxTiming_descriptor"};
    static const char *const dvb[] = {
        "User Private | network_name_descriptor", "User Private | service_list_descriptor",
        "User Private | stuffing_descriptor", "satellite_delivery_system_descriptor",
        "cable_delivery_system_descriptor", "VBI_data_descriptor", "VBI_teletext_descriptor",
        "User Private | bouquet_name_descriptor", "User Private | service_descriptor",
        "User Private | country_availability_descriptor", "User Private | linkage_descriptor",
        "User Private | NVOD_reference_descriptor", "User Private | time_shifted_service_descriptor",
        "User Private | short_event_descriptor", "User Private | extended_event_descriptor",
        "User Private | time_shifted_event_descriptor", "User Private | component_descriptor",
        "User Private | mosaic_descriptor", "User Private | stream_identifier_descriptor",
        "User Private | CA_identifier_descriptor", "User Private | content_descriptor",
        "User Private | parental_rating_descriptor", "teletext_descriptor", "telephone_descriptor",
        "local_time_offset_descriptor", "subtitling_descriptor", "terrestrial_delivery_system_descriptor",
        "multilingual_network_name_descriptor", "multilingual_bouquet_name_descriptor",
        "multilingual_service_name_descriptor", "multilingual_component_descriptor", "private_data_specifier_descriptor",
        "service_move_descriptor", "short_smoothing_buffer_descriptor", "frequency_list_descriptor",
        "partial_transport_stream_descriptor", "data_broadcast_descriptor", "scrambling_descriptor",
        "data_broadcast_id_descriptor", "transport_stream_descriptor", "DSNG_descriptor", "PDC_descriptor",
        "AC-3_descriptor", "ancillary_data_descriptor", "cell_list_descriptor", "cell_frequency_link_descriptor",
        "announcement_support_descriptor", "application_signalling_descriptor", "adaptation_field_data_descriptor",
        "service_identifier_descriptor", "service_availability_descriptor", "default_authority_descriptor",
        "related_content_descriptor", "TVA_id_descriptor", "content_identifier_descriptor",
        "time_slice_fec_identifier_descriptor", "ECM_repetition_rate_descriptor", "S2_satellite_delivery_system_descriptor",
        "enhanced_AC-3_descriptor", "DTS_descriptor", "AAC_descriptor"};
    if (tag >= 0 && tag <= 0x2C) return mpeg[tag];
    if (tag >= 0x2D && tag <= 0x3F) return "ITU-T Rec. H.222.0 | ISO/IEC 13818-1 Reserved";
    // The array begins at tag 0x40, hence the subtraction: tag 0x52 reads entry 0x12, the stream
    // identifier descriptor. The last valid tag, 0x7C, reads entry 0x3C, the final one.
    if (tag >= 0x40 && tag <= 0x7C) return dvb[tag - 0x40];
    if (tag == 0x8A) return "CUE Identifier descriptor";
    // Reached by tags between 0x7D and 0xFF other than 0x8A, and also by any integer outside the
    // byte range, so the function never returns null.
    return "User Private";
}

// Walks a descriptor list and prints one line per entry: prefix, tag, payload, name. A null list
// prints nothing, so tables pass their first descriptor without a test. The list is only read
// here; it belongs to the table, whose delete call frees it, so callers must dump before they
// delete.
void DumpDescriptors(const char *prefix, dvbpsi_descriptor_t *d) {
    for (; d; d = d->p_next) {
        printf("%s 0x%02x : ", prefix, d->i_tag);
        const uint8_t *p = d->p_data;
        // A descriptor without data counts as length zero whatever its length field says, which
        // keeps the loop and raw_bytes below from reading through a null pointer.
        const int n = p ? d->i_length : 0;
        if (d->i_tag == 0x06 || d->i_tag == 0x28) {
            printf("\"");
            // A byte from 0 to 3 is shown as its digit and anything larger as a question mark, so
            // the payload 02 07 prints "2?". Control bytes therefore never reach the output.
            for (int i = 0; i < n; ++i) printf("%c", p[i] <= 3 ? (char)('0' + p[i]) : '?');
            printf("\"");
        } else if (d->i_tag == 0x6A) {
            // For this tag a fixed codec label stands in for the payload, whose bytes are not
            // printed.
            printf("\"a52\"");
        } else if (!decoded_descriptor(d)) {
            raw_bytes(p, n);
        }
        printf(" (%s)\n", descriptor_name(d->i_tag));
    }
}

// Message callback given to the library when a decoder is created. It writes to stderr, apart from
// the table dumps on stdout. A level outside the three listed returns before the text is printed,
// so no line appears without its severity.
void psi_message(dvbpsi_t *, const dvbpsi_msg_level_t level, const char *msg) {
    switch (level) {
    case DVBPSI_MSG_ERROR: fprintf(stderr, "Error: "); break;
    case DVBPSI_MSG_WARN: fprintf(stderr, "Warning: "); break;
    case DVBPSI_MSG_DEBUG: fprintf(stderr, "Debug: "); break;
    default: return;
    }
    fprintf(stderr, "%s\n", msg);
}

// Called by the library with each decoded CAT. The data pointer must be the ts_stream_t, because
// its cat_version is updated here. As with every table callback in these dumps, the table now
// belongs to the callback, which has to delete it exactly once, after its last use.
void handle_cat(void *data, dvbpsi_cat_t *cat) {
    ts_stream_t *s = static_cast<ts_stream_t *>(data);
    s->cat_version = cat->i_version;
    printf("\n");
    printf("  CAT: Conditional Access Table\n");
    version_lines(cat->i_version, cat->b_current_next);
    DumpDescriptors("\t  |  ]", cat->p_first_descriptor);
    dvbpsi_cat_delete(cat);
}

// Prints one line per event and leaves the stream state alone. There are no version lines because
// a running status section carries no version number.
void handle_rst(void *, dvbpsi_rst_t *rst) {
    printf("\n");
    printf("  RST: Running Status Table\n");
    for (dvbpsi_rst_event_t *e = rst->p_first_event; e; e = e->p_next)
        printf("\t  | ts id %d, network id %d, service id %d, event id %d, running status %d %s\n", e->i_ts_id,
               e->i_orig_network_id, e->i_service_id, e->i_event_id, e->i_running_status,
               running_status(e->i_running_status));
    dvbpsi_rst_delete(rst);
}

namespace {

// Descriptors occur at two levels: first those of the network itself, then a separate list under
// each transport stream. Both use the same prefix, so the "transport id" line is what separates
// them in the output.
void dump_nit(void *, dvbpsi_nit_t *nit) {
    printf("\n");
    printf("  NIT: Network Information Table\n");
    printf("\tNetwork id     : %d\n", nit->i_network_id);
    version_lines(nit->i_version, nit->b_current_next);
    DumpDescriptors("\t  |  ]", nit->p_first_descriptor);
    for (dvbpsi_nit_ts_t *ts = nit->p_first_ts; ts; ts = ts->p_next) {
        printf("\t  | transport id %d, original network id %d\n", ts->i_ts_id, ts->i_orig_network_id);
        DumpDescriptors("\t  |  ]", ts->p_first_descriptor);
    }
    dvbpsi_nit_delete(nit);
}

void dump_sdt(void *, dvbpsi_sdt_t *sdt) {
    printf("\n");
    printf("  SDT: Session Descriptor Table\n");
    version_lines(sdt->i_version, sdt->b_current_next);
    // i_extension is the table id extension, the 16-bit field that tells apart tables sharing one
    // table id. Its meaning depends on the table: here the transport stream, in the BAT the
    // bouquet, in the EIT the service.
    printf("\tTransport stream id : %d\n", sdt->i_extension);
    printf("\tNetwork id     : %d\n", sdt->i_network_id);
    for (dvbpsi_sdt_service_t *sv = sdt->p_first_service; sv; sv = sv->p_next) {
        printf("\t  | service id %d, EIT schedule %s, EIT present %s, running status %d %s, free CA %s\n",
               sv->i_service_id, yes_no(sv->b_eit_schedule), yes_no(sv->b_eit_present), sv->i_running_status,
               running_status(sv->i_running_status), yes_no(sv->b_free_ca));
        DumpDescriptors("\t  |  ]", sv->p_first_descriptor);
    }
    dvbpsi_sdt_delete(sdt);
}

void dump_bat(void *, dvbpsi_bat_t *bat) {
    printf("\n");
    printf("  BAT: Bouquet Association Table\n");
    printf("\tBouquet id     : %d\n", bat->i_extension);
    version_lines(bat->i_version, bat->b_current_next);
    DumpDescriptors("\t  |  ]", bat->p_first_descriptor);
    for (dvbpsi_bat_ts_t *ts = bat->p_first_ts; ts; ts = ts->p_next) {
        printf("\t  | transport id %d, original network id %d\n", ts->i_ts_id, ts->i_orig_network_id);
        DumpDescriptors("\t  |  ]", ts->p_first_descriptor);
    }
    dvbpsi_bat_delete(bat);
}

void dump_eit(void *, dvbpsi_eit_t *eit) {
    printf("\n");
    printf("  EIT: Event Information Table\n");
    version_lines(eit->i_version, eit->b_current_next);
    printf("\tService id     : %d\n", eit->i_extension);
    printf("\tTransport stream id : %d\n", eit->i_ts_id);
    printf("\tNetwork id     : %d\n", eit->i_network_id);
    printf("\tLast table id  : 0x%02x\n", eit->i_last_table_id);
    for (dvbpsi_eit_event_t *e = eit->p_first_event; e; e = e->p_next) {
        // Start and duration are printed undecoded, as hex. The duration is six BCD digits, so
        // 0x013000 reads directly as 1 hour 30 minutes. The start has 40 bits, a 16-bit day number
        // followed by six BCD digits of time, hence ten hex digits and the 64-bit cast.
        printf("\t  | event id %d, start 0x%010llx, duration 0x%06x, running status %d %s, free CA %s\n",
               e->i_event_id, (unsigned long long)e->i_start_time, e->i_duration, e->i_running_status,
               running_status(e->i_running_status), yes_no(e->b_free_ca));
        DumpDescriptors("\t  |  ]", e->p_first_descriptor);
    }
    dvbpsi_eit_delete(eit);
}

void dump_tot(void *, dvbpsi_tot_t *tot) {
    printf("\n");
    // Both tables arrive through this one callback, and the title is chosen by whether descriptors
    // are present, not by the table id: a table with an empty descriptor list is printed as a TDT.
    printf("%s\n", tot->p_first_descriptor ? "  TOT: Time Offset Table" : "  TDT: Time and Date Table");
    version_lines(tot->i_version, tot->b_current_next);
    printf("\tUTC time       : 0x%010llx\n", (unsigned long long)tot->i_utc_time);
    DumpDescriptors("\t  |  ]", tot->p_first_descriptor);
    dvbpsi_tot_delete(tot);
}

const char *splice_command_name(int type) {
    switch (type) {
    case 0x00: return "splice_null";
    case 0x04: return "splice_schedule";
    case 0x05: return "splice_insert";
    case 0x06: return "time_signal";
    case 0x07: return "bandwidth_reservation";
    default: return "reserved";
    }
}

// Splice descriptors carry a 4-byte identifier before their own fields;
// libdvbpsi hands them over undecoded, so every read is checked against the
// descriptor's length here.
void DumpSISDescriptors(const char *prefix, dvbpsi_descriptor_t *d) {
    for (; d; d = d->p_next) {
        const uint8_t *p = d->p_data;
        const int n = p ? d->i_length : 0;
        printf("%s 0x%02x : ", prefix, d->i_tag);
        // The length test comes before the comparison, so a descriptor with fewer than four bytes,
        // or with no data, is labelled "unknown" without being read. The result affects this label
        // alone; the branches below go by tag and length.
        const bool cuei = n >= 4 && memcmp(p, "CUEI", 4) == 0;
        printf("%s ", cuei ? "CUEI" : "unknown");
        if (d->i_tag == 0 && n >= 8) {
            // Bytes 4 to 7, behind the identifier, form a big-endian number: 00 00 01 35 gives
            // 0x135. That is why this branch asks for eight bytes. The first byte is widened to
            // unsigned before the shift, since a value of 0x80 or more moved up by 24 would not
            // fit a signed int.
            const unsigned id = ((unsigned)p[4] << 24) | (p[5] << 16) | (p[6] << 8) | p[7];
            printf("\"0x%x\" (%s)\n", id, "avail descriptor");
        } else if (d->i_tag == 1 && n >= 6) {
            // The top three bits hold the number of DTMF characters, so 0x7F gives 3 and the
            // maximum is 7. The loop also stops at the descriptor's end: with a count of 3 and n
            // at 8, the characters at 6 and 7 are printed and the third is left out.
            const int count = p[5] >> 5;
            printf("\"");
            for (int i = 0; i < count && 6 + i < n; ++i) printf("%c", p[6 + i]);
            // Preroll is stored in tenths of a second, so a byte of 50 prints as 5.00.
            printf("\" preroll %.2f sec. (%s)\n", p[4] * 0.1, "DTMF descriptor");
        } else if (d->i_tag == 2) {
            raw_bytes(p, n);
            printf(" (%s)\n", "segmentation descriptor");
        } else {
            raw_bytes(p, n);
            // Tag 2 has its own branch above, so a tag of 2 or less here is a 0 or 1 that failed
            // its length test. Larger tags take their name from the general table.
            printf(" (%s)\n", d->i_tag <= 2 ? "splice descriptor too short" : descriptor_name(d->i_tag));
        }
    }
}

void dump_sis(void *, dvbpsi_sis_t *sis) {
    printf("\n");
    printf("  SIS: Splice Info Section\n");
    version_lines(sis->i_version, sis->b_current_next);
    printf("\tProtocol version : %d\n", sis->i_protocol_version);
    printf("\tEncrypted      : %s\n", yes_no(sis->b_encrypted_packet));
    printf("\tEncryption algorithm : %d\n", sis->i_encryption_algorithm);
    printf("\tPTS adjustment : %llu\n", (unsigned long long)sis->i_pts_adjustment);
    printf("\tCA control word index : %d\n", sis->cw_index);
    printf("\tSplice command length : %d\n", sis->i_splice_command_length);
    printf("\tSplice command : %s\n", splice_command_name(sis->i_splice_command_type));
    // Splice descriptors number their tags separately, so they need their own dump: the general
    // one would name tag 2 a video stream descriptor, where here it means segmentation.
    DumpSISDescriptors("\t  |  ]", sis->p_first_descriptor);
    dvbpsi_sis_delete(sis);
}

void dump_atsc_mgt(void *data, dvbpsi_atsc_mgt_t *mgt);

void dump_atsc_vct(void *, dvbpsi_atsc_vct_t *vct) {
    printf("\n");
    printf("  ATSC VCT: Virtual Channel Table\n");
    version_lines(vct->i_version, vct->b_current_next);
    printf("\tProtocol       : %d\n", vct->i_protocol);
    printf("\tCable VCT      : %s\n", yes_no(vct->b_cable_vct));
    for (dvbpsi_atsc_vct_channel_t *c = vct->p_first_channel; c; c = c->p_next) {
        printf("\t  | channel %d.%d, modulation %d, tsid %d, program %d, service type %d, source id %d\n",
               c->i_major_number, c->i_minor_number, c->i_modulation, c->i_channel_tsid, c->i_program_number,
               c->i_service_type, c->i_source_id);
        DumpDescriptors("\t  |  ]", c->p_first_descriptor);
    }
    // Each channel has its own descriptor list, printed inside the loop; this one belongs to the
    // table as a whole and comes after the last channel.
    DumpDescriptors("\t  |  ]", vct->p_first_descriptor);
    dvbpsi_atsc_DeleteVCT(vct);
}

void dump_atsc_eit(void *, dvbpsi_atsc_eit_t *eit) {
    printf("\n");
    printf("  ATSC EIT: Event Information Table\n");
    version_lines(eit->i_version, eit->b_current_next);
    printf("\tSource id      : %d\n", eit->i_source_id);
    for (dvbpsi_atsc_eit_event_t *e = eit->p_first_event; e; e = e->p_next) {
        printf("\t  | event id %d, start %u, length %u s, title length %d\n", e->i_event_id, e->i_start_time,
               e->i_length_seconds, e->i_title_length);
        DumpDescriptors("\t  |  ]", e->p_first_descriptor);
    }
    DumpDescriptors("\t  |  ]", eit->p_first_descriptor);
    dvbpsi_atsc_DeleteEIT(eit);
}

void dump_atsc_ett(void *, dvbpsi_atsc_ett_t *ett) {
    printf("\n");
    printf("  ATSC ETT: Extended Text Table\n");
    version_lines(ett->i_version, ett->b_current_next);
    printf("\tETM id         : 0x%08x\n", ett->i_etm_id);
    printf("\tETM length     : %u\n", ett->i_etm_length);
    DumpDescriptors("\t  |  ]", ett->p_first_descriptor);
    dvbpsi_atsc_DeleteETT(ett);
}

void dump_atsc_stt(void *, dvbpsi_atsc_stt_t *stt) {
    printf("\n");
    printf("  ATSC STT: System Time Table\n");
    version_lines(stt->i_version, stt->b_current_next);
    // The time is a count of GPS seconds, printed as received. GPS time runs ahead of UTC by the
    // leap seconds in the next line, so a reader subtracts that offset to get UTC.
    printf("\tSystem time    : %u\n", stt->i_system_time);
    printf("\tGPS UTC offset : %d\n", stt->i_gps_utc_offset);
    printf("\tDaylight savings : 0x%04x\n", stt->i_daylight_savings);
    DumpDescriptors("\t  |  ]", stt->p_first_descriptor);
    dvbpsi_atsc_DeleteSTT(stt);
}

// Besides printing, this callback extends the demultiplexer: each PID named by the guide gets a
// decoder of its own, linked into the stream's atsc_eit_list. Those decoders use handle_subtable
// with the same stream pointer, so the tables found on these PIDs come back to the dumps here.
void dump_atsc_mgt(void *data, dvbpsi_atsc_mgt_t *mgt) {
    ts_stream_t *s = static_cast<ts_stream_t *>(data);
    printf("\n");
    printf("  ATSC MGT: Master Guide Table\n");
    version_lines(mgt->i_version, mgt->b_current_next);
    printf("\tProtocol       : %d\n", mgt->i_protocol);
    for (dvbpsi_atsc_mgt_table_t *t = mgt->p_first_table; t; t = t->p_next) {
        printf("\t  | table type 0x%04x, pid 0x%x, version %d, bytes %u\n", t->i_table_type, t->i_table_type_pid,
               t->i_table_type_version, t->i_number_bytes);
        DumpDescriptors("\t  |  ]", t->p_first_descriptor);

        // A PID has 13 bits. The mask keeps the value between 0 and 0x1FFF, which matters because
        // it is used further down as an index into the stream's pid array.
        const int pid = t->i_table_type_pid & 0x1FFF;
        bool known = false;
        // Guides are repeated, and several table types may share a PID. Searching the list first
        // gives one decoder per PID; without it each new version of the guide would add duplicates
        // and use up the limit.
        for (ts_atsc_eit_t *e = s->atsc_eit_list; e; e = e->p_next)
            if (e->i_pid == pid) known = true;
        if (known) continue;
        // At the limit the table has already been printed and just gets no decoder. The loop goes
        // on, so later entries are still listed.
        if (s->atsc_eit_count >= kMaxAtscEitDecoders) {
            fprintf(stderr, "dvbinfo: Failed create new ATSC EIT decoder\n");
            continue;
        }
        ts_atsc_eit_t *e = new (std::nothrow) ts_atsc_eit_t();
        if (!e) {
            fprintf(stderr, "dvbinfo: Failed create new ATSC EIT decoder\n");
            continue;
        }
        e->handle = dvbpsi_new(&psi_message, (dvbpsi_msg_level_t)s->level);
        if (!e->handle) {
            fprintf(stderr, "dvbinfo: Failed attach new ATSC EIT decoder\n");
            delete e;
            // Leaves the loop only: the guide's own descriptors are still printed and the guide is
            // still deleted below. A return here would leak it.
            break;
        }
        if (!dvbpsi_AttachDemux(e->handle, handle_subtable, s)) {
            fprintf(stderr, "dvbinfo: Failed to attach new ATSC EIT decoder\n");
            // The handle goes first, because the pointer to it is stored in the entry deleted
            // next. The entry is not in the list yet, so nothing else refers to it.
            dvbpsi_delete(e->handle);
            delete e;
            break;
        }
        e->i_pid = pid;
        e->pid = &s->pid[pid];
        // Linking is the last step, done after the handle exists and the demux is attached, so the
        // list never holds a half-built entry. The count changes together with the list, as the
        // limit test above depends on it.
        e->p_next = s->atsc_eit_list;
        s->atsc_eit_list = e;
        s->atsc_eit_count++;
    }
    DumpDescriptors("\t  |  ]", mgt->p_first_descriptor);
    dvbpsi_atsc_DeleteMGT(mgt);
}

}  // namespace

// The library calls this when a table id and extension pair without a decoder appears on a
// demultiplexed PID. It chooses the decoder by table id and registers the matching dump as
// callback. The data pointer is passed through unchanged and must be the ts_stream_t, since the
// MGT dump casts it back.
void handle_subtable(dvbpsi_t *h, uint8_t table_id, uint16_t ext, void *data) {
    const char *failed = nullptr;
    if (table_id == 0x40 || table_id == 0x41) {
        if (!dvbpsi_nit_attach(h, table_id, ext, dump_nit, data)) failed = "NIT";
    } else if (table_id == 0x42) {
        if (!dvbpsi_sdt_attach(h, table_id, ext, dump_sdt, data)) failed = "SDT";
    } else if (table_id == 0x4A) {
        if (!dvbpsi_bat_attach(h, table_id, ext, dump_bat, data)) failed = "BAT";
    } else if (table_id >= 0x4E && table_id <= 0x6F) {
        if (!dvbpsi_eit_attach(h, table_id, ext, dump_eit, data)) failed = "EIT";
    } else if (table_id == 0x70 || table_id == 0x73) {
        if (!dvbpsi_tot_attach(h, table_id, ext, dump_tot, data)) failed = "TOT";
    } else if (table_id == 0xC7) {
        if (!dvbpsi_atsc_AttachMGT(h, table_id, ext, dump_atsc_mgt, data)) failed = "ATSC MGT";
    } else if (table_id == 0xC8 || table_id == 0xC9) {
        if (!dvbpsi_atsc_AttachVCT(h, table_id, ext, dump_atsc_vct, data)) failed = "ATSC VCT";
    } else if (table_id == 0xCB) {
        if (!dvbpsi_atsc_AttachEIT(h, table_id, ext, dump_atsc_eit, data)) failed = "ATSC EIT";
    } else if (table_id == 0xCC) {
        if (!dvbpsi_atsc_AttachETT(h, table_id, ext, dump_atsc_ett, data)) failed = "ATSC ETT";
    } else if (table_id == 0xCD) {
        if (!dvbpsi_atsc_AttachSTT(h, table_id, ext, dump_atsc_stt, data)) failed = "ATSC STT";
    } else if (table_id == 0xFC) {
        if (!dvbpsi_sis_attach(h, table_id, ext, dump_sis, data)) failed = "SIS";
    }
    // An id with no branch above, such as 0x72, leaves failed null, so it is passed over silently.
    // The message is for a known table whose attach call returned false; the other tables on the
    // PID are unaffected.
    if (failed) fprintf(stderr, "dvbinfo: Failed to attach %s subdecoder\n", failed);
}
