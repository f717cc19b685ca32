// The photo list of a card at 200,000 records against 1,000, the list kept
// where the card keeps it: "photo_files" of the pretty-printed config.json,
// beside the record keys. Per size the card is loaded into the cache (as a
// mount does), then photos are saved and pages read. Printed:
// - the photo insert against its peer, one write of the same document
//   (dump with 4 spaces and the atomic write): the format asks for the whole
//   document per insert, so that write is the floor of an insert;
// - the page read at 200,000 against 1,000;
// - the memory the loaded list holds against one parsed copy of it, and the
//   peak resident memory while photos are saved.
//
// usage: photo_list_bench [large (200000)] [small (1000)] [runs (7)]
#include "bench_util.h"
#include "photo.h"
#include "photo_list.h"

#include "hostroot.h"
#include "product_config.h"
#include "record.h"
#include "storage.h"
#include "utils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Bytes the allocator has handed out and not got back.
double held_mb() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

long status_kb(const char *key) {
    std::ifstream in("/proc/self/status");
    const size_t n = std::strlen(key);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, n, key) == 0)
            return std::atol(line.c_str() + n);
    return 0;
}

// Starts the peak resident figure afresh from the resident size now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

Json record_of(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "2024%010d.jpg", i);
    return Json{{"record_file", "unrecorded"},
                {"creat_time",
                 {{"year", 2024}, {"month", 1}, {"day", 1}, {"hour", 12}, {"minute", i / 60 % 60}, {"second", i % 60}}},
                {"filename", name},
                {"file_url", std::string("/mnt/sdcard/") + name},
                {"file_thumbnail", std::string("/mnt/sdcard/.thumbnail/") + name},
                {"width", 1920},
                {"height", 1080}};
}

// A card whose config.json lists n photos after its record task, written
// the way every writer of the document writes it.
void stage_card(int n) {
    Json doc = {{"record_task_list", Json::array({{{"index", "sdcard_0"}, {"enable", 0}, {"storage_id", 0}}})},
                {"storage_files", Json::array()}};
    Json &list = doc["photo_files"] = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back(record_of(i));
    write_file_atomic(fs_path("/mnt/sdcard/config.json"), doc.dump(4) + "\n");
}

struct Figures {
    double load_ms = 0, insert_ms = 0, write_ms = 0, page_ms = 0;
    double copy_mb = 0, held_mb = 0, peak_mb = 0, file_mb = 0;
};

Figures measure(int n, int runs) {
    stage_card(n);
    photo_list_cache_clear();
    Figures f;
    struct stat st;
    if (stat(fs_path("/mnt/sdcard/config.json").c_str(), &st) == 0)
        f.file_mb = st.st_size / (1024.0 * 1024.0);

    // The peer: one parsed copy of the document and one write of it.
    std::vector<double> writes;
    {
        std::string text;
        read_file(fs_path("/mnt/sdcard/config.json"), &text);
        const double before = held_mb();
        Json doc = Json::parse(text);
        f.copy_mb = held_mb() - before;
        for (int i = 0; i < runs; ++i) {
            const double t0 = now_ms();
            write_file_atomic(fs_path("/mnt/sdcard/config.json"), doc.dump(4) + "\n");
            writes.push_back(now_ms() - t0);
        }
    }
    f.write_ms = bench::median(writes);

    const double base = held_mb();
    double t0 = now_ms();
    Photo_list_refush(0, 1);
    f.load_ms = now_ms() - t0;

    struct tm when {};
    std::vector<double> inserts, pages;
    reset_peak();
    const long rss0 = status_kb("VmRSS:");
    for (int i = 0; i < runs; ++i) {
        const std::string name = "new_" + std::to_string(i) + ".jpg";
        t0 = now_ms();
        const int rc = Save_Photo_info(1920, 1080, Json::array(), 0, name, "/mnt/sdcard/" + name,
                                       "/mnt/sdcard/.thumbnail/" + name, when);
        inserts.push_back(now_ms() - t0);
        if (rc != 0)
            std::fprintf(stderr, "save %s at %d records: %d\n", name.c_str(), n, rc);
    }
    f.peak_mb = (status_kb("VmHWM:") - rss0) / 1024.0;
    f.held_mb = held_mb() - base;

    const int middle = n / 10 / 2 + 1;
    for (int i = 0; i < runs; ++i) {
        Json reply = {{"rsp", "succeed"}, {"status", "00000"}};
        t0 = now_ms();
        Get_Photo_list(reply, {{"storage_id", 0}, {"control", {{"currentPage", middle}, {"default_Num", 10}}}});
        pages.push_back(now_ms() - t0);
        if (!reply["data"].is_array() || reply["data"].size() != 10)
            std::fprintf(stderr, "page %d of %d records: %s\n", middle, n, reply.dump().substr(0, 200).c_str());
    }
    f.insert_ms = bench::median(inserts);
    f.page_ms = bench::median(pages);
    photo_list_cache_clear();
    return f;
}

void row(const char *figure, double a, double b, double target, const char *against) {
    const double ratio = a > 0 ? b / a : 0;
    std::printf("%-38s %12.3f %12.3f %9.2f   <= %.1f %s%s\n", figure, a, b, ratio, target, against,
                ratio <= target ? "" : " (missed)");
}

} // namespace

int main(int argc, char **argv) {
    const int large = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200000;
    const int small = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
    char tmpl[] = "/tmp/photolistXXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    setenv("VIDCORE_FS_ROOT", root.c_str(), 1);
    make_dirs("/proc", 0755);
    make_dirs("/mnt/sdcard", 0755);
    std::ofstream(fs_path("/proc/mounts")) << "/dev/sdcard /mnt/sdcard ext4 rw 0 0\n";
    static ProductConfig cfg;
    cfg.product_id = 13; // the record root is the card itself
    storage_set_product_config(&cfg);
    DiskMoniterInit();

    const Figures s = measure(small, runs);
    const Figures l = measure(large, runs);
    std::printf("photo list in config.json: %d records (%.1f MB) against %d (%.2f MB); wall ms, medians of %d\n",
                large, l.file_mb, small, s.file_mb, runs);
    std::printf("%-38s %12s %12s %9s   %s\n", "figure", "a", "b", "b / a", "target");
    row("insert at 1,000: write | insert (ms)", s.write_ms, s.insert_ms, 1.5, "(the document's write)");
    row("insert at 200,000: write | insert (ms)", l.write_ms, l.insert_ms, 1.5, "(the document's write)");
    row("page of 10: 1,000 | 200,000 (ms)", s.page_ms, l.page_ms, 2.0, "(the page, not the list)");
    row("held after load: one copy | held (MB)", l.copy_mb, l.held_mb, 1.2, "(one parsed copy)");
    std::printf("%-38s %12.1f %12.1f %9s   (the text of one write)\n", "peak resident while saving (MB)",
                s.peak_mb, l.peak_mb, "");
    std::printf("%-38s %12.1f %12.1f %9s   (once a mount)\n", "card load into the cache (ms)", s.load_ms,
                l.load_ms, "");

    const std::string cmd = "rm -rf " + root; // our own mkdtemp folder
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
