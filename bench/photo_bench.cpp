// Photos: the snapshot writer's NV12 to JPEG (quality 90) of a 1080p and a
// 2160p frame against cjpeg -quality 90 -baseline of the same picture as
// PPM; the 192x108 thumbnail scale of both frames against libswscale's
// bilinear scaler; the DICOM wrapping of the 2160p JPEG against img2dcm on
// the same file.
//
// Every figure is processor time (user + system) per operation, the median
// of the runs: ours measured in this process, the peer programs' from their
// own accounting (so their start-up counts, as a snapshot would pay it if
// it ran them), libswscale in this process. The peers' start-up (the same
// program on a 16x16 picture) is then taken off their figures, in rows of
// their own: the work alone on both sides.
//
// Our thumbnail scale weighs 2x2 source pixels per output pixel, and reads
// only the one a sample falls on exactly (every sample at the whole ratios
// of 1080p and 2160p to 192x108), where libswscale's bilinear filters the
// whole footprint of an output pixel. Rows beside it set it against
// libswscale's point filter (one source pixel each) and its area filter.
//
// usage: photo_bench [runs (9)]
#include "bench_util.h"
#include "dicom.h"
#include "photo.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A frame with the detail of a real picture: gradients, colour areas and
// some noise, so the entropy coder has work to do.
std::vector<uint8_t> make_frame(int w, int h) {
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3 / 2);
    uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 28);
    };
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            f[static_cast<size_t>(r) * w + c] = static_cast<uint8_t>(16 + ((r / 3 + c / 5) % 200) + noise());
    uint8_t *uv = f.data() + static_cast<size_t>(w) * h;
    for (int r = 0; r < h / 2; ++r)
        for (int c = 0; c < w / 2; ++c) {
            uv[static_cast<size_t>(r) * w + 2 * c] = static_cast<uint8_t>(64 + (c * 128 / (w / 2)));
            uv[static_cast<size_t>(r) * w + 2 * c + 1] = static_cast<uint8_t>(192 - (r * 128 / (h / 2)));
        }
    return f;
}

// The same picture as the JPEG writer sees it, as a PPM for cjpeg: the BMP
// image holds it after the same colour conversion, bottom row first.
bool write_ppm(const std::vector<uint8_t> &frame, int w, int h, const std::string &path) {
    uint8_t *bmp = yuv_to_bmp_image(2, frame.data(), w, h);
    if (!bmp)
        return false;
    size_t row = ((static_cast<size_t>(w) * 24 + 31) / 32) * 4;
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    std::vector<uint8_t> line(static_cast<size_t>(w) * 3);
    for (int r = 0; r < h; ++r) {
        const uint8_t *src = bmp + 52 + static_cast<size_t>(h - 1 - r) * row;
        for (int c = 0; c < w; ++c) {
            line[3 * c] = src[3 * c + 2];
            line[3 * c + 1] = src[3 * c + 1];
            line[3 * c + 2] = src[3 * c];
        }
        out.write(reinterpret_cast<const char *>(line.data()), static_cast<std::streamsize>(line.size()));
    }
    free(bmp);
    return static_cast<bool>(out);
}

template <class F> double ours_ms(int runs, F fn) {
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        double t0 = bench::process_cpu();
        fn();
        v.push_back((bench::process_cpu() - t0) * 1000);
    }
    return bench::median(v);
}

double peer_ms(int runs, const std::vector<std::string> &argv) {
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        double cpu = bench::wait_cpu(bench::spawn(argv), 120);
        if (cpu < 0)
            return -1;
        v.push_back(cpu * 1000);
    }
    return bench::median(v);
}

void row(const char *figure, double ours, double peer, double target) {
    double ratio = peer > 0 ? ours / peer : 0;
    std::printf("%-30s %10.2f %10.2f %8.2f   <= %.2f %s\n", figure, ours, peer, ratio, target,
                peer > 0 && ratio <= target ? "" : "(missed)");
}

} // namespace

int main(int argc, char **argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    if (runs < 1)
        runs = 1;
    char tmpl[] = "/tmp/photobenchXXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;

    std::printf("processor ms per operation, median of %d runs\n", runs);
    std::printf("%-30s %10s %10s %8s   %s\n", "figure", "ours", "peer", "ratio", "target");
    struct Size {
        int w, h;
        const char *jpeg_name, *scale_name;
    } sizes[] = {{1920, 1080, "NV12->JPEG q90 1080p", "scale 1080p->192x108"},
                 {3840, 2160, "NV12->JPEG q90 2160p", "scale 2160p->192x108"}};
    std::string jpeg_2160;
    // The peers' start-up: the same programs on a 16x16 picture.
    std::vector<uint8_t> tiny = make_frame(16, 16);
    const std::string tiny_ppm = dir + "/tiny.ppm", tiny_jpeg = dir + "/tiny.jpg";
    if (!write_ppm(tiny, 16, 16, tiny_ppm))
        return 1;
    yuv_to_jpeg_file(2, tiny.data(), 16, 16, tiny_jpeg.c_str());
    const double cjpeg_start =
        peer_ms(runs, {"cjpeg", "-quality", "90", "-baseline", "-outfile", dir + "/tiny_cjpeg.jpg", tiny_ppm});
    const double img2dcm_start = peer_ms(runs, {"img2dcm", "-q", tiny_jpeg, dir + "/tiny.dcm"});
    struct Later {
        std::string figure;
        double ours, peer, target;
    };
    std::vector<Later> work_alone, footprint;
    for (const auto &s : sizes) {
        std::vector<uint8_t> frame = make_frame(s.w, s.h);
        std::string tag = std::to_string(s.h);
        std::string jpeg = dir + "/ours_" + tag + ".jpg", ppm = dir + "/pic_" + tag + ".ppm";
        if (!write_ppm(frame, s.w, s.h, ppm))
            return 1;
        double ours = ours_ms(runs, [&] { yuv_to_jpeg_file(2, frame.data(), s.w, s.h, jpeg.c_str()); });
        double peer = peer_ms(runs, {"cjpeg", "-quality", "90", "-baseline", "-outfile", dir + "/cjpeg.jpg", ppm});
        // The writer converts the colours itself; cjpeg reads them ready.
        row(s.jpeg_name, ours, peer, 1.5);
        work_alone.push_back({std::string(s.jpeg_name) + " -start", ours, peer > 0 ? peer - cjpeg_start : -1, 1.5});
        if (s.h == 2160)
            jpeg_2160 = jpeg;

        std::vector<uint8_t> thumb(192 * 108 * 3 / 2), thumb_sws(192 * 108 * 3 / 2);
        ours = ours_ms(runs * 5, [&] { nv12_scale_bilinear(frame.data(), thumb.data(), s.w, s.h, 192, 108); });
        SwsContext *sws = sws_getContext(s.w, s.h, AV_PIX_FMT_NV12, 192, 108, AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr,
                                         nullptr, nullptr);
        if (!sws)
            return 1;
        const uint8_t *src[4] = {frame.data(), frame.data() + static_cast<size_t>(s.w) * s.h, nullptr, nullptr};
        int src_stride[4] = {s.w, s.w, 0, 0};
        uint8_t *dst[4] = {thumb_sws.data(), thumb_sws.data() + 192 * 108, nullptr, nullptr};
        int dst_stride[4] = {192, 192, 0, 0};
        peer = ours_ms(runs * 5, [&] { sws_scale(sws, src, src_stride, 0, s.h, dst, dst_stride); });
        sws_freeContext(sws);
        row(s.scale_name, ours, peer, 1.0);
        for (auto [flag, name] : {std::pair<int, const char *>{SWS_POINT, " point"}, {SWS_AREA, " area"}}) {
            SwsContext *other = sws_getContext(s.w, s.h, AV_PIX_FMT_NV12, 192, 108, AV_PIX_FMT_NV12, flag, nullptr,
                                               nullptr, nullptr);
            if (!other)
                return 1;
            double p = ours_ms(runs * 5, [&] { sws_scale(other, src, src_stride, 0, s.h, dst, dst_stride); });
            sws_freeContext(other);
            footprint.push_back({std::string(s.scale_name) + name, ours, p, 1.0});
        }
    }

    dicom_patient_info patient{};
    std::strcpy(patient.name, "Bench Patient");
    std::strcpy(patient.id, "B-1");
    std::strcpy(patient.birth_date, "1980-1-1");
    std::strcpy(patient.sex, "F");
    double ours = ours_ms(runs, [&] { Jpg2Dicom(jpeg_2160, dir + "/ours.dcm", 3840, 2160, patient); });
    double peer = peer_ms(runs, {"img2dcm", "-q", jpeg_2160, dir + "/img2dcm.dcm"});
    row("JPEG->DICOM 2160p", ours, peer, 1.0);
    work_alone.push_back({"JPEG->DICOM 2160p -start", ours, peer > 0 ? peer - img2dcm_start : -1, 1.0});
    std::printf("peers: cjpeg on the same picture as PPM; libswscale SWS_BILINEAR NV12->NV12; img2dcm on the same "
                "JPEG (both with their start-up)\n");
    // How much of the peer programs' figures is only their start-up.
    std::printf("peer start-up alone: cjpeg %.2f ms, img2dcm %.2f ms (--version)\n",
                peer_ms(runs, {"cjpeg", "-version"}), peer_ms(runs, {"img2dcm", "--version"}));


    std::printf("\nthe work alone: the peers less their start-up (cjpeg %.2f ms, img2dcm %.2f ms on a 16x16 "
                "picture)\n",
                cjpeg_start, img2dcm_start);
    std::printf("%-30s %10s %10s %8s   %s\n", "figure", "ours", "peer", "ratio", "target");
    for (const Later &l : work_alone)
        row(l.figure.c_str(), l.ours, l.peer, l.target);
    std::printf("\nthe thumbnail: ours weighs 2x2 source pixels per output pixel (1 where the sample falls on "
                "one); libswscale's point filter reads 1, its area filter the whole footprint\n");
    std::printf("%-30s %10s %10s %8s   %s\n", "figure", "ours", "peer", "ratio", "target");
    for (const Later &l : footprint)
        row(l.figure.c_str(), l.ours, l.peer, l.target);

    std::string cmd = "rm -rf " + dir; // our own mkdtemp folder
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
