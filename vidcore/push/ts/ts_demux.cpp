/*
 * Cuts a received byte stream into 188-byte transport packets, feeds the table PIDs to libdvbpsi
 * and hands audio and video payloads to a callback. ts_stream_process finds the sync byte and
 * calls process_packet for each packet; a PAT arriving there makes handle_PAT add PMT decoders,
 * whose handle_PMT records the stream type of each elementary PID. Payloads flow only once that
 * type is known. All of this shares one ts_stream_t, which ts_stream_create sets up and
 * ts_stream_destroy summarises and frees. ts_pes_unpack and the ADTS functions keep no state and
 * work on the bytes they are given.
 */
#include <cstdarg>
#include <cstring>
#include <new>

#include "ts_psi_internal.h"

extern "C" {
#include <dvbpsi/pat.h>
#include <dvbpsi/pmt.h>
#include <dvbpsi/cat.h>
#include <dvbpsi/rst.h>
}

namespace {

constexpr int kTs = 188;

void logf(ts_stream_t *s, const char *fmt, ...) {
    // The log callback takes printf arguments itself, so forward them through
    // a formatted copy to keep one variadic hop.
    if (!s->log) return;
    // Longer messages are cut to 511 characters. The text goes out behind a "%s" so that a percent
    // sign in it is not read as a conversion.
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    s->log(s->log_data, s->level, "%s", text);
}

const char *yes_no(bool b) { return b ? "yes" : "no"; }

const char *stream_type_text(int t) {
    static const char *const low[] = {
        "ITU-T | ISO/IEC Reserved",
        "ISO/IEC 11172-2 Video",
        "ITU-T Rec H.262 | ISO/IEC 13818-2 Video stream descriptor or ISO/IEC 11172-2 constrained parameter video stream",
        "ISO/IEC 11172-3 Audio stream descriptor",
        "ISO/IEC 13818-3 Audio MPEG Audio layer 1/2",
        "ITU-T Rec H.222.0 | ISO/IEC 13818-1 Private Section: Registration descriptor",
        "ITU-T Rec H.222.0 | ISO/IEC 13818-1 Private PES data packets",
        "ISO/IEC 13522 MHEG",
        "ITU-T Rec H.222.0 | ISO/IEC 13818-1 Annex A DSM CC",
        "ITU-T Rec H222.1",
        "ISO/IEC 13818-6 type A",
        "ISO/IEC 13818-6 type B",
        "ISO/IEC 13818-6 type C",
        "ISO/IEC 13818-6 type D",
        "ITU-T Rec H.222.0 | ISO/IEC 13818-1 auxillary",
        "ISO/IEC 13818-7 MPEG2 Audio with ADTS transport syntax",
        "ISO/IEC 14496-2 Visual",
        "ISO/IEC 14496-3 MPEG4 Audio with the LATM transport syntax as defined in ISO/IEC 14496-3",
        "ISO/IEC 14496-1 SL-packetized stream or FlexMux stream carried in PES packets",
        "ISO/IEC 14496-1 SL-packetized stream or FlexMux stream carried in ISO/IEC 14496_sections",
        "ISO/IEC 13818-6 Synchronized Download Protocol",
        "Metadata carried in PES packets",
        "Metadata carried in metadata_sections",
        "Metadata carried in ISO/IEC 13818-6 Data Carousel",
        "Metadata carried in ISO/IEC 13818-6 Object Carousel",
        "Metadata carried in ISO/IEC 13818-6 Synchronized Download Protocol",
        "IPMP stream (defined in ISO/IEC 13818-11, MPEG-2 IPMP)",
        "AVC video stream as defined in ITU-T Rec. H.264 | ISO/IEC 14496-10 Video",
    };
    if (t >= 0 && t <= 0x1B) return low[t];
    // Tested before the reserved range, which spans 0x24 and would otherwise claim it.
    if (t == 0x24) return "HEVC stream";
    if (t == 0x7F) return "IPMP stream";
    if (t >= 0x1C && t <= 0x7E) return "ITU-T Rec. H.222.0 | ISO/IEC 13818-1 Reserved";
    return "User Private";
}

// Gives -1 for 0, the type itself for the listed ones and 37 for the rest, so 0x81 is stored as
// 37. Neither -1 nor 37 equals 0x0F, 0x1B or 0x24, the types process_packet forwards, so such PIDs
// deliver no payload.
int stored_stream_type(int t) {
    if (t == 0) return -1;
    if ((t >= 0x01 && t <= 0x1B) || t == 0x24 || t == 0x7F) return t;
    return 37;
}

// Called by libdvbpsi from inside dvbpsi_packet_push. data is the ts_pmt_t given to
// dvbpsi_pmt_attach, so the entry must outlive its decoder. Later code relies on two results: the
// PCR mark, which ts_stream_summary looks for, and the stream types, which process_packet reads.
void handle_PMT(void *data, dvbpsi_pmt_t *pmt) {
    ts_pmt_t *entry = static_cast<ts_pmt_t *>(data);
    ts_stream_t *s = entry->stream;
    entry->i_version = pmt->i_version;
    entry->pid_pcr = &s->pid[pmt->i_pcr_pid & 0x1FFF];
    entry->pid_pcr->b_pcr = 1;

    printf("\n");
    printf("  PMT: Program Map Table\n");
    printf("\tProgram number : %d\n", pmt->i_program_number);
    printf("\tVersion number : %d\n", pmt->i_version);
    printf("\tPCR_PID        : 0x%x (%d)\n", pmt->i_pcr_pid, pmt->i_pcr_pid);
    printf("\tCurrent next   : %s\n", yes_no(pmt->b_current_next));
    DumpDescriptors("\t   ]", pmt->p_first_descriptor);
    printf("\t| type @ elementary_PID : Description\n");
    for (dvbpsi_pmt_es_t *es = pmt->p_first_es; es; es = es->p_next) {
        printf("\t| 0x%02x @ pid 0x%x (%d): %s\n", es->i_type, es->i_pid, es->i_pid,
               stream_type_text(es->i_type));
        DumpDescriptors("\t|  ]", es->p_first_descriptor);
        s->stream_type[es->i_pid & 0x1FFF] = stored_stream_type(es->i_type);
    }
    // libdvbpsi gives the table to the callback, which must delete it; pmt and its lists are
    // invalid from here on.
    dvbpsi_pmt_delete(pmt);
}

// Runs inside dvbpsi_packet_push for PID 0. process_packet walks pmt_list only for other PIDs, so
// adding entries here does not disturb that walk. Programs that vanish from a later PAT keep their
// decoders until free_context.
void handle_PAT(void *data, dvbpsi_pat_t *pat) {
    ts_stream_t *s = static_cast<ts_stream_t *>(data);
    s->pat_version = pat->i_version;
    s->pat_ts_id = pat->i_ts_id;

    printf("\n");
    printf("  PAT: Program Association Table\n");
    printf("\tTransport stream id : %d\n", pat->i_ts_id);
    printf("\tVersion number : %d\n", pat->i_version);
    printf("\tCurrent next   : %s\n", yes_no(pat->b_current_next));
    if (s->pat_pid->i_prev_received > 0)
        printf("\tLast received  : %lld ms ago\n",
               (long long)(s->pat_pid->i_received - s->pat_pid->i_prev_received));
    printf("\t\t| program_number @ [NIT|PMT]_PID\n");
    for (dvbpsi_pat_program_t *prog = pat->p_first_program; prog; prog = prog->p_next) {
        const int pid = prog->i_pid & 0x1FFF;
        // A new PAT version names the same programs again: keep the decoder
        // that already listens for this program on this PID.
        bool known = false;
        // Number and PID must both match: a program that moves from PID 256 to 257 gets a second
        // entry. Entries added earlier in this loop are seen too, so a program listed twice gets
        // one decoder.
        for (ts_pmt_t *e = s->pmt_list; e; e = e->p_next)
            if (e->i_number == prog->i_number && e->pid_pmt == &s->pid[pid]) known = true;
        if (!known) {
            if (s->pmt_count >= kMaxPmtDecoders) {
                fprintf(stderr, "dvbinfo: Failed create new PMT decoder\n");
                continue;
            }
            ts_pmt_t *e = new (std::nothrow) ts_pmt_t();
            if (!e) {
                fprintf(stderr, "dvbinfo: Failed create new PMT decoder\n");
                continue;
            }
            e->stream = s;
            e->handle = dvbpsi_new(&psi_message, (dvbpsi_msg_level_t)s->level);
            if (!e->handle) {
                fprintf(stderr, "dvbinfo: Failed attach new PMT decoder\n");
                delete e;
                break;
            }
            // e is the callback's data. Until the attach succeeds nothing else needs it, so the
            // failure path releases handle and entry directly. It joins pmt_list only afterwards,
            // which is why free_context detaches each entry without asking whether a decoder is
            // present.
            if (!dvbpsi_pmt_attach(e->handle, prog->i_number, handle_PMT, e)) {
                fprintf(stderr, "dvbinfo: Failed to attach new pmt decoder\n");
                dvbpsi_delete(e->handle);
                delete e;
                break;
            }
            e->i_number = prog->i_number;
            e->i_version = -1;
            e->pid_pmt = &s->pid[pid];
            e->pid_pmt->i_pid = pid;
            e->p_next = s->pmt_list;
            s->pmt_list = e;
            s->pmt_count++;
        }
        printf("\t\t| %14d @ pid: 0x%x (%d)\n", prog->i_number, prog->i_pid, prog->i_pid);
    }
    printf("\tActive         : %s\n", yes_no(pat->b_current_next));
    dvbpsi_pat_delete(pat);
}

void dump_pid(const ts_pid_t *p) {
    printf("\tpid                 : %d\n", p->i_pid);
    printf("\tcontinuity counter  : %d\n", p->i_cc);
    printf("\ttransport error     : %d\n", p->b_transport_error_indicator);
    printf("\tpayload unit start  : %d\n", p->b_payload_unit_start_indicator);
    printf("\ttransport priority  : %d\n", p->b_transport_priority);
    printf("\tscrambling control  : %d\n", p->i_transport_scrambling_control);
    printf("\tadaptation field    : %d\n", p->b_adaptation_field);
    if (p->b_adaptation_field) {
        printf("\tdiscontinuity       : %d\n", p->b_discontinuity_indicator);
        printf("\trandom access       : %d\n", p->b_random_access_indicator);
        printf("\tES priority         : %d\n", p->b_elementary_stream_priority_indicator);
        printf("\tPCR                 : %lld\n", (long long)p->i_pcr);
        printf("\tsplicing point      : %d (countdown %d)\n", p->b_splicing_point_flag, p->i_splice_countdown);
        printf("\tprivate data        : %d (length %d)\n", p->b_transport_private_data_flag,
               p->i_transport_private_data_length);
        printf("\textension           : %d (length %d)\n", p->b_adaptation_field_extension,
               p->i_extension_length);
        if (p->b_adaptation_field_extension) {
            printf("\tltw                 : %d (valid %d, offset %u)\n", p->b_ltw, p->b_ltw_valid, p->i_ltw_offset);
            printf("\tpiecewise rate      : %d (%d)\n", p->b_piecewise_rate, p->i_piecewise_rate);
            printf("\tseamless splice     : %d (type %d)\n", p->b_seamless_splice, p->i_seamless_splice_type);
        }
    }
}

// The adaptation field of one packet (p points at the packet, 188 bytes).
// Every read stays inside the field as the packet declares it, and the field
// inside the packet.
void read_adaptation_field(ts_stream_t *s, ts_pid_t *pp, const uint8_t *p, bool &disc) {
    const int afl = p[4];
    // The largest field that fits is 183 bytes, giving 5 + 183 = 188, so a declared 255 is cut to
    // the packet's end.
    const int end = 5 + (afl > 183 ? 183 : afl);  // one past the last byte
    // A length of 0 is a single stuffing byte: p[5] then lies outside the field and holds no
    // flags.
    if (afl < 1) return;
    const uint8_t flags = p[5];
    pp->b_discontinuity_indicator = (flags >> 7) & 1;
    pp->b_random_access_indicator = (flags >> 6) & 1;
    pp->b_elementary_stream_priority_indicator = (flags >> 5) & 1;
    const bool pcr = flags & 0x10;
    const bool opcr = flags & 0x08;
    pp->b_splicing_point_flag = (flags >> 2) & 1;
    pp->b_transport_private_data_flag = (flags >> 1) & 1;
    pp->b_adaptation_field_extension = flags & 1;

    int i = 6;
    if (pcr && afl > 6) {
        const int64_t base = ((int64_t)p[6] << 25) | ((int64_t)p[7] << 17) | ((int64_t)p[8] << 9) |
                             ((int64_t)p[9] << 1) | (p[10] >> 7);
        // The 33-bit base counts 90 kHz ticks and becomes microseconds by 100/9: 90000 gives
        // 1000000. The 9-bit extension at 27 MHz is left out, and multiplying first keeps the
        // fraction until the division.
        const int64_t us = base * 100 / 9;
        if (us < pp->i_last_pcr)
            logf(s, disc ? "dvbinfo: Warning wrapping PCR on discontinuity\n" : "dvbinfo: Warning wrapping PCR\n");
        pp->i_prev_pcr = pp->i_last_pcr;
        pp->i_pcr = us;
        pp->i_last_pcr = us;
        // Zero stands for no PCR yet, here and in ts_stream_summary, which passes over PIDs whose
        // first value is not above 0.
        if (pp->i_first_pcr == 0) pp->i_first_pcr = us;
        if (pp->b_discontinuity_indicator) {
            logf(s, "dvbinfo: Server signalled the continuity counter discontinuity\n");
            // disc is the caller's flag: clearing it keeps process_packet from counting a jump the
            // sender announced.
            disc = false;
        }
    }
    // Each clock field takes 6 bytes whether or not it was read; the OPCR is only stepped over. i
    // may now lie past end, so each optional field below tests it before reading.
    if (pcr) i += 6;
    if (opcr) i += 6;
    if (pp->b_splicing_point_flag && i < end) pp->i_splice_countdown = (int8_t)p[i++];
    if (pp->b_transport_private_data_flag && i < end) {
        pp->i_transport_private_data_length = p[i];
        i += 1 + p[i];
    }
    if (pp->b_adaptation_field_extension && i < end) {
        pp->i_extension_length = p[i];
        // The extension ends at its own length or at the field's end, whichever comes first: with
        // i at 180, a length of 20 and end at 188, ext_end is 188.
        const int ext_end = i + 1 + p[i] < end ? i + 1 + p[i] : end;
        int j = i + 1;
        if (j < ext_end) {
            const uint8_t ef = p[j++];
            pp->b_ltw = (ef >> 7) & 1;
            pp->b_piecewise_rate = (ef >> 6) & 1;
            pp->b_seamless_splice = (ef >> 5) & 1;
            // Each part is read only when all its bytes lie before ext_end: 2 here, 3 for the
            // piecewise rate, 5 for the seamless splice. Their order is fixed, so j has to step
            // over one part to reach the next.
            if (pp->b_ltw && j + 2 <= ext_end) {
                pp->b_ltw_valid = (p[j] >> 7) & 1;
                pp->i_ltw_offset = (uint16_t)(((p[j] & 0x7F) << 8) | p[j + 1]);
                j += 2;
            }
            if (pp->b_piecewise_rate && j + 3 <= ext_end) {
                pp->i_piecewise_rate = ((p[j] & 0x3F) << 16) | (p[j + 1] << 8) | p[j + 2];
                j += 3;
            }
            if (pp->b_seamless_splice && j + 5 <= ext_end) {
                pp->i_seamless_splice_type = (uint8_t)(p[j] >> 4);
                j += 5;
            }
        }
    }
}

void process_packet(ts_stream_t *s, const uint8_t *p, int64_t date) {
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    ts_pid_t *pp = &s->pid[pid];
    s->i_packets++;
    pp->i_packets++;
    pp->i_prev_received = pp->i_received;
    pp->i_received = date;

    // Hand the packet to the table decoders. libdvbpsi reads 188 bytes.
    uint8_t *pkt = const_cast<uint8_t *>(p);
    switch (pid) {
    case 0x0000: dvbpsi_packet_push(s->pat_handle, pkt); break;
    case 0x0001: dvbpsi_packet_push(s->cat_handle, pkt); break;
    case 0x0002:
    case 0x0014: dvbpsi_packet_push(s->tdt_handle, pkt); break;
    case 0x0011: dvbpsi_packet_push(s->sdt_handle, pkt); break;
    case 0x0012: dvbpsi_packet_push(s->eit_handle, pkt); break;
    case 0x0013: dvbpsi_packet_push(s->rst_handle, pkt); break;
    case 0x1FFB: dvbpsi_packet_push(s->atsc_handle, pkt); break;
    default:
        for (ts_pmt_t *e = s->pmt_list; e; e = e->p_next)
            if (e->pid_pmt == pp) dvbpsi_packet_push(e->handle, pkt);
        for (ts_atsc_eit_t *e = s->atsc_eit_list; e; e = e->p_next)
            if (e->i_pid == pid) dvbpsi_packet_push(e->handle, pkt);
        break;
    }

    const int cc = p[3] & 0x0F;
    bool disc = false;
    int expected = 0;
    // The first packet on a PID has nothing to compare with and cannot count as a jump. After that
    // the 4-bit counter wraps: 15 is followed by (15 + 1) % 16 = 0.
    if (!pp->b_seen) {
        pp->b_seen = 1;
        pp->i_pid = pid;
    } else {
        expected = (pp->i_cc + 1) % 16;
        disc = cc != expected;
    }
    pp->i_cc = cc;

    // Null packets are padding: they are counted, but their continuity result is dropped and
    // nothing is delivered.
    if (pid == 0x1FFF) {
        logf(s, "i_null_packets: goto dump_packet \n");
        s->i_null_packets++;
    } else {
        pp->b_transport_error_indicator = (p[1] >> 7) & 1;
        pp->b_payload_unit_start_indicator = (p[1] >> 6) & 1;
        pp->b_transport_priority = (p[1] >> 5) & 1;
        pp->i_transport_scrambling_control = (p[3] >> 6) & 3;
        pp->b_adaptation_field = (p[3] >> 5) & 1;
        if (pp->b_adaptation_field) read_adaptation_field(s, pp, p, disc);

        // A packet whose adaptation field claims more than the packet holds
        // has no payload; so has one without the payload flag.
        const int start = pp->b_adaptation_field ? 4 + p[4] + 1 : 4;
        // With p[4] at 7 the payload starts at 12 and is 176 bytes long. A p[4] of 183 gives 0 and
        // 255 gives -72, both refused by the test below, which also keeps len within the 184 bytes
        // of a payload record.
        const int len = kTs - start;
        const int type = s->stream_type[pid];
        if ((p[3] & 0x10) && len > 0 && len <= 184 && (type == 0x0F || type == 0x1B || type == 0x24) && s->es) {
            TsPayload pl;
            pl.payload_unit_start = pp->b_payload_unit_start_indicator;
            memcpy(pl.payload, p + start, (size_t)len);
            pl.payload_length = len;
            // pl lives on this stack frame, so the callback has to copy whatever it wants to keep.
            s->es(s->es_data, &pl, type);
        }
        if (disc) {
            logf(s, "dvbinfo: Continuity counter discontinuity (pid %u 0x%x found %d expected %d)\n",
                 (unsigned)pid, (unsigned)pid, cc, expected);
            s->i_discontinuities++;
        }
    }

    if (s->level == 2) {
        printf("\n\t---------------------------------------------------------\n");
        printf("\tTS Packet number %lld, ES number %lld, pid %d (0x%x)\n", (long long)s->i_packets,
               (long long)pp->i_packets, pid, pid);
        printf("\tReceived time: %lld ms\n", (long long)date);
        dump_pid(pp);
        printf("\n\t---------------------------------------------------------\n");
    }
}

// Also serves a half-built stream from ts_stream_create. Handles after the failed one are null,
// and a handle whose attach failed has no decoder, hence the null and decoder_present tests. A
// decoder is detached before its handle is deleted.
void free_context(ts_stream_t *s) {
    for (ts_pmt_t *e = s->pmt_list; e;) {
        ts_pmt_t *next = e->p_next;
        dvbpsi_pmt_detach(e->handle);
        dvbpsi_delete(e->handle);
        delete e;
        e = next;
    }
    for (ts_atsc_eit_t *e = s->atsc_eit_list; e;) {
        ts_atsc_eit_t *next = e->p_next;
        dvbpsi_DetachDemux(e->handle);
        dvbpsi_delete(e->handle);
        delete e;
        e = next;
    }
    if (s->pat_handle) {
        if (dvbpsi_decoder_present(s->pat_handle)) dvbpsi_pat_detach(s->pat_handle);
        dvbpsi_delete(s->pat_handle);
    }
    if (s->cat_handle) {
        if (dvbpsi_decoder_present(s->cat_handle)) dvbpsi_cat_detach(s->cat_handle);
        dvbpsi_delete(s->cat_handle);
    }
    dvbpsi_t *demuxes[] = {s->sdt_handle, s->eit_handle, s->tdt_handle, s->atsc_handle};
    for (dvbpsi_t *h : demuxes) {
        if (!h) continue;
        if (dvbpsi_decoder_present(h)) dvbpsi_DetachDemux(h);
        dvbpsi_delete(h);
    }
    if (s->rst_handle) {
        if (dvbpsi_decoder_present(s->rst_handle)) dvbpsi_rst_detach(s->rst_handle);
        dvbpsi_delete(s->rst_handle);
    }
    delete s;
}

}  // namespace

ts_stream_t *ts_stream_create(int debug, ts_log_cb log, void *log_data, ts_es_cb es, void *es_data) {
    ts_stream_t *s = new (std::nothrow) ts_stream_t();
    if (!s) return nullptr;
    // debug 0 to 3 becomes level -1 to 2, the libdvbpsi range from none to debug; a value outside
    // it gives 0, errors only.
    s->level = (debug >= 0 && debug <= 3) ? debug - 1 : 0;
    s->log = log;
    s->log_data = log_data;
    s->es = es;
    s->es_data = es_data;
    s->pat_version = -1;
    s->cat_version = -1;
    const dvbpsi_msg_level_t lvl = (dvbpsi_msg_level_t)s->level;

    bool ok = true;
    // Once ok is false this creates nothing more, so one failure, here or in an attach, skips the
    // remaining decoders and leads to the single check at the end.
    auto make = [&](dvbpsi_t *&h) {
        if (!ok) return false;
        h = dvbpsi_new(&psi_message, lvl);
        ok = h != nullptr;
        return ok;
    };
    if (make(s->pat_handle)) ok = dvbpsi_pat_attach(s->pat_handle, handle_PAT, s);
    if (make(s->cat_handle)) ok = dvbpsi_cat_attach(s->cat_handle, handle_cat, s);
    if (make(s->sdt_handle)) ok = dvbpsi_AttachDemux(s->sdt_handle, handle_subtable, s);
    if (make(s->eit_handle)) ok = dvbpsi_AttachDemux(s->eit_handle, handle_subtable, s);
    if (make(s->tdt_handle)) ok = dvbpsi_AttachDemux(s->tdt_handle, handle_subtable, s);
    if (make(s->atsc_handle)) ok = dvbpsi_AttachDemux(s->atsc_handle, handle_subtable, s);
    if (make(s->rst_handle)) ok = dvbpsi_rst_attach(s->rst_handle, handle_rst, s);
    if (!ok) {
        free_context(s);
        return nullptr;
    }
    s->pat_pid = &s->pid[0x0000];
    s->cat_pid = &s->pid[0x0001];
    s->sdt_pid = &s->pid[0x0011];
    s->eit_pid = &s->pid[0x0012];
    s->rst_pid = &s->pid[0x0013];
    s->tdt_pid = &s->pid[0x0014];
    s->atsc_pid = &s->pid[0x1FFB];
    return s;
}

// Nothing is carried over between calls: a tail shorter than 188 bytes counts as lost, so a buffer
// should hold whole packets. 400 bytes in sync give two packets and 24 lost bytes. Returns 0 only
// for a null stream; lost bytes or an empty buffer still give 1.
int ts_stream_process(ts_stream_t *s, const uint8_t *buf, int64_t length, int64_t date) {
    if (!s) {
        printf("ts_stream_t is null \n");
        return 0;
    }
    if (!buf || length <= 0) return 1;
    int64_t off = 0;
    while (off < length) {
        int64_t i = off;
        while (i + kTs <= length && buf[i] != 0x47) ++i;
        if (i + kTs > length) i = length;
        if (i != off) {
            const int64_t lost = i - off;
            s->i_lost_bytes += lost;
            logf(s, "dvbinfo: %lld: lost %lld bytes out of %lld in buffer\n", (long long)date, (long long)lost,
                 (long long)length);
            off = i;
            if (off >= length) {
                logf(s, "check_sync_word Error: i >= length \n");
                return 1;
            }
        }
        process_packet(s, buf + off, date);
        off += kTs;
    }
    return 1;
}

void ts_stream_summary(ts_stream_t *s) {
    printf("\n---------------------------------------------------------\n");
    printf("\nSummary: Bandwidth\n");
    int64_t first = 0, last = 0;
    for (int pid = 0; pid < 8192; ++pid) {
        const ts_pid_t &p = s->pid[pid];
        // Only PIDs that a PMT named as PCR carriers count. With several of them the highest PID
        // wins, since each match overwrites first and last.
        if (p.b_pcr && p.b_seen && p.i_first_pcr > 0) {
            first = p.i_first_pcr;
            last = p.i_last_pcr;
            if (p.b_discontinuity_indicator)
                printf("PCR discontinuity was signalled for PID: %4d (0x%4x)\n", pid, pid);
        }
    }
    // PCR values are in microseconds, so this is milliseconds, and bits per millisecond are
    // kbit/s. 1504 is 188 * 8: 10000 packets over 2000 ms come to 7520 kbit/s. Without a positive
    // span the rates print as 0.
    const int64_t span_ms = (last - first) / 1000;
    int64_t total = 0;
    for (int pid = 0; pid < 8192; ++pid) {
        const ts_pid_t &p = s->pid[pid];
        if (!p.b_seen) continue;
        total += p.i_packets;
        const double rate = span_ms > 0 ? (double)p.i_packets * 1504.0 / (double)span_ms : 0.0;
        printf("Found PID: %4d (0x%4x), DRM: %s,", pid, pid, p.i_transport_scrambling_control ? "yes" : "no");
        printf(" bitrate %0.4f kbit/s,", rate);
        printf(" seen %lld packets", (long long)p.i_packets);
        printf("\n");
    }
    const double total_rate =
        span_ms > 0 ? (double)(total * 188 + s->i_lost_bytes) * 8.0 / (double)span_ms : 0.0;
    printf("\nTotal bitrate %0.4f kbits/s\n", total_rate);
    printf("Number of packets: %lld, stuffing %lld packets, lost %lld bytes, drop %lld pkt num\n",
           (long long)total, (long long)s->i_null_packets, (long long)s->i_lost_bytes,
           (long long)s->i_discontinuities);
    printf("PCR first: %lld, last: %lld, duration: %lld\n", (long long)first, (long long)last,
           (long long)(last - first));
    printf("\n---------------------------------------------------------\n");
}

void ts_stream_destroy(ts_stream_t *s) {
    if (!s) return;
    // The summary reads the PID table, so it must come before the free.
    ts_stream_summary(s);
    free_context(s);
}

// Turns one transport payload into elementary stream bytes. The checks come before the first
// write, so on -1 out is unchanged. A continuation sets only payload and payload_length; the other
// fields keep what the caller had there, as do the PTS fields when no PTS is read.
int ts_pes_unpack(const TsPayload *in, TsPesPacket *out, int stream_type) {
    if (!in || !out) return -1;
    const int len = in->payload_length;
    // The payload record holds at most 184 bytes; a length outside that is
    // not a payload of ours.
    if (len < 0 || len > (int)sizeof(in->payload)) return -1;
    const uint8_t *p = in->payload;
    if (!in->payload_unit_start) {
        memcpy(out->payload, p, (size_t)len);
        out->payload_length = len;
        return 0;
    }
    // A PES header starts with 00 00 01 and its fixed part is 9 bytes. The ninth gives the length
    // of the optional fields after it: with 5 there, the body starts at 14.
    if (len < 9 || p[0] != 0 || p[1] != 0 || p[2] != 1) return -1;
    const int hdl = p[8];
    const int body = 9 + hdl;
    if (body > len) return -1;  // header longer than the packet: drop it
    int aud = 0;
    const uint8_t *a = p + body;
    const int room = len - body;
    // An access unit delimiter at the start is left out of the payload and its size reported in
    // aud_length. It is matched byte for byte after testing room, so one with a different last
    // byte stays in the payload.
    if (stream_type == 0x1B && room >= 6 && a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 1 && a[4] == 0x09 &&
        (a[5] == 0x10 || a[5] == 0x30 || a[5] == 0xF0))
        aud = 6;
    else if (stream_type == 0x24 && room >= 7 && a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 1 &&
             a[4] == 0x46 && a[5] == 0x01 && a[6] == 0x50)
        aud = 7;

    out->start_code_prefix = 1;
    out->stream_id = p[3];
    out->pes_packet_length = (uint16_t)((p[4] << 8) | p[5]);
    out->flags1 = p[6];
    out->flags2 = p[7];
    out->pes_header_data_length = (uint8_t)hdl;
    // Ignoring bit 6 lets both 0x80, PTS only, and 0xC0, PTS with DTS, match. A PTS takes 5 bytes,
    // hence the test on hdl; the DTS is not read.
    if ((out->flags2 & 0xBF) == 0x80 && hdl >= 5) {
        // The 33 bits come in groups of 3, 15 and 15, each followed by a marker bit that the masks
        // and shifts drop. Bit 32 does not fit pts_low and goes to pts_high.
        const uint64_t pts = ((uint64_t)(p[9] & 0x0E) << 29) | ((uint64_t)p[10] << 22) |
                             ((uint64_t)(p[11] & 0xFE) << 14) | ((uint64_t)p[12] << 7) | (p[13] >> 1);
        out->pts_low = (uint32_t)pts;
        out->pts_high = (uint32_t)(pts >> 32);
    }
    out->aud_length = (uint64_t)aud;
    // With len 184, hdl 5 and aud 6 this is 184 - 14 - 6 = 164. It is 0 when the header fills the
    // payload.
    const int n = len - body - aud;
    memcpy(out->payload, p + body + aud, (size_t)n);
    out->payload_length = n;
    return 0;
}

// Tests the 12 sync bits and reads two bytes with no length to go by, so the caller guarantees
// them; adts_parse_header tests for 7 first.
int adts_has_sync(const uint8_t *p) {
    if (!p) return 0;
    return (p[0] == 0xFF && (p[1] & 0xF0) == 0xF0) ? 1 : 0;
}

int adts_parse_header(const uint8_t *p, int length, AdtsHeader *out) {
    if (!p || !out || length < 7 || !adts_has_sync(p)) return -1;
    out->syncword = 0xFFF;
    out->id = (p[1] >> 3) & 1;
    out->layer = (p[1] >> 1) & 3;
    out->protection_absent = p[1] & 1;
    out->profile = (p[2] >> 6) & 3;
    out->sampling_frequency_index = (p[2] >> 2) & 0x0F;
    out->private_bit = (p[2] >> 1) & 1;
    out->channel_configuration = ((p[2] & 1) << 2) | ((p[3] >> 6) & 3);
    out->original_copy = (p[3] >> 5) & 1;
    out->home = (p[3] >> 4) & 1;
    out->copyright_identification_bit = (p[3] >> 3) & 1;
    out->copyright_identification_start = (p[3] >> 2) & 1;
    // A 13-bit length spread over three bytes, header included: p[3] & 3 = 0, p[4] = 0x40 and p[5]
    // = 0x1F give 64 << 3 = 512 bytes.
    out->aac_frame_length = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
    out->adts_buffer_fullness = ((p[5] & 0x1F) << 6) | (p[6] >> 2);
    out->number_of_raw_data_blocks_in_frame = p[6] & 3;
    return 0;
}
