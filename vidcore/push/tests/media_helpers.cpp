#include "media_helpers.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

extern "C" {
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/eit.h>
}

#include "cmdrun.h"
#include "hostroot.h"

TempDir::TempDir() {
    std::string tmpl = fs_path("/tmp") + "/vidcore_ts_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

bool have_tool(const std::string &name) {
    std::string out;
    return cmd_run({name, "-version"}, &out, 20000) == 0;
}

bool run_ffmpeg(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    const int rc = cmd_run(argv, &out, 120000, true);
    if (rc != 0) fprintf(stderr, "ffmpeg failed (%d): %s\n", rc, out.c_str());
    return rc == 0;
}

nlohmann::json ffprobe_json(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error", "-of", "json"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    if (cmd_run(argv, &out, 60000, false, 64 << 20) != 0) return nlohmann::json();
    return nlohmann::json::parse(out, nullptr, false);
}

std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::vector<uint8_t> &data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(data.data()), (std::streamsize)data.size());
}

bool make_clip(const std::string &out, const std::string &vcodec, int width, int height, int fps,
               double seconds, bool audio, const std::vector<std::string> &extra, const std::string &format) {
    char src[128];
    snprintf(src, sizeof(src), "testsrc=size=%dx%d:rate=%d", width, height, fps);
    std::vector<std::string> a = {"-f", "lavfi", "-i", src};
    if (audio) {
        a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"});
    }
    a.insert(a.end(), {"-t", std::to_string(seconds), "-c:v", vcodec, "-pix_fmt", "yuv420p", "-preset",
                       "ultrafast"});
    if (vcodec == "libx265") a.insert(a.end(), {"-x265-params", "log-level=error"});
    if (audio) a.insert(a.end(), {"-c:a", "aac", "-b:a", "64k", "-ac", "2"});
    a.insert(a.end(), extra.begin(), extra.end());
    a.insert(a.end(), {"-f", format, out});
    return run_ffmpeg(a);
}

void collect_es_cb(void *data, const TsPayload *p, int stream_type) {
    Collected *c = static_cast<Collected *>(data);
    auto &units = c->by_type[stream_type];
    TsPesPacket pes{};
    if (ts_pes_unpack(p, &pes, stream_type) < 0) {
        c->unpack_errors++;
        return;
    }
    if (p->payload_unit_start) {
        PesUnit u;
        u.stream_type = stream_type;
        u.pts = ts_pes_pts(&pes);
        const int body = 9 + p->payload[8];
        u.data.assign(p->payload + body, p->payload + p->payload_length);
        u.unpacked.assign(pes.payload, pes.payload + pes.payload_length);
        units.push_back(std::move(u));
    } else if (!units.empty()) {
        units.back().data.insert(units.back().data.end(), p->payload, p->payload + p->payload_length);
        units.back().unpacked.insert(units.back().unpacked.end(), pes.payload, pes.payload + pes.payload_length);
    }
}

void collect_log_cb(void *data, int level, const char *fmt, ...) {
    (void)level;
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    static_cast<Collected *>(data)->log.push_back(text);
}

Collected demux_buffer(const std::vector<uint8_t> &ts, int debug, ts_stream_t **keep) {
    Collected c;
    ts_stream_t *s = ts_stream_create(debug, collect_log_cb, &c, collect_es_cb, &c);
    if (!s) return c;
    for (size_t off = 0; off < ts.size(); off += 1316) {
        const size_t n = std::min<size_t>(1316, ts.size() - off);
        ts_stream_process(s, ts.data() + off, (int64_t)n, 0);
    }
    if (keep) {
        // The caller reads the counters; it destroys the context itself.
        // Callbacks point at this local, so detach them first.
        s->es = nullptr;
        s->log = nullptr;
        *keep = s;
    } else {
        ts_stream_destroy(s);
    }
    return c;
}

std::vector<uint8_t> concat(const std::vector<PesUnit> &units, bool unpacked) {
    std::vector<uint8_t> out;
    for (const auto &u : units) {
        const auto &d = unpacked ? u.unpacked : u.data;
        out.insert(out.end(), d.begin(), d.end());
    }
    return out;
}

std::vector<std::vector<uint8_t>> split_adts(const std::vector<uint8_t> &aac) {
    std::vector<std::vector<uint8_t>> frames;
    size_t off = 0;
    while (off + 7 <= aac.size()) {
        AdtsHeader h{};
        if (adts_parse_header(aac.data() + off, (int)(aac.size() - off), &h) < 0) return {};
        if (h.aac_frame_length < 7 || off + h.aac_frame_length > aac.size()) return {};
        frames.emplace_back(aac.begin() + (long)off, aac.begin() + (long)(off + h.aac_frame_length));
        off += h.aac_frame_length;
    }
    return frames;
}

std::vector<std::vector<uint8_t>> split_nals(const std::vector<uint8_t> &es) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
            starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    std::vector<std::vector<uint8_t>> nals;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
        nals.emplace_back(es.begin() + (long)starts[k], es.begin() + (long)end);
    }
    return nals;
}

std::vector<uint8_t> eit_packets() {
    dvbpsi_t *gen = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
    dvbpsi_eit_t *eit = dvbpsi_eit_new(0x4E, 1, 2, true, 1, 0xFF01, 0, 0x4E);
    dvbpsi_eit_event_t *ev = dvbpsi_eit_event_add(eit, 77, 0xE3A1123000ULL, 0x013000, 4, false, 0);
    uint8_t short_event[] = {'e', 'n', 'g', 4, 'T', 'e', 's', 't', 0};
    dvbpsi_eit_event_descriptor_add(ev, 0x4D, sizeof(short_event), short_event);
    dvbpsi_psi_section_t *sec = dvbpsi_eit_sections_generate(gen, eit, 0x4E);
    std::vector<uint8_t> out;
    int cc = 0;
    for (int rep = 0; rep < 2; ++rep) {
        for (dvbpsi_psi_section_t *s = sec; s; s = s->p_next) {
            std::vector<uint8_t> p(188, 0xFF);
            p[0] = 0x47;
            p[1] = 0x40;
            p[2] = 0x12;
            p[3] = (uint8_t)(0x10 | (cc++ & 0x0F));
            p[4] = 0;
            const size_t len = std::min<size_t>((size_t)(s->p_payload_end - s->p_data) + 4, 183);
            memcpy(&p[5], s->p_data, len);
            out.insert(out.end(), p.begin(), p.end());
        }
    }
    dvbpsi_DeletePSISections(sec);
    dvbpsi_eit_delete(eit);
    dvbpsi_delete(gen);
    return out;
}
