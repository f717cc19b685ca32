// Storage: the speed test's write and read figures against dd on the same
// ext4 image (write: bs=1M count=200 conv=fsync; read: iflag=direct), and
// one monitor pass against what it at least has to do (read the mount
// table, three statvfs calls).
//
// The speed test reads and writes in 1 KiB blocks, the block size the
// device has always used, and that stays. dd at 1 MiB is the storage's
// figure, not the same work, so the read is also set against dd reading the
// same 200 MiB in 1 KiB blocks through the page cache after the file's
// pages were dropped, as the speed test reads it.
//
// The image is mounted for real, so the program makes a mount namespace of
// its own first (root and loop devices needed; without them only the
// monitor pass is measured).
#include "fixture.h"

#include "cmdrun.h"
#include "hostroot.h"
#include "mount_seam.h"
#include "storage.h"
#include "storage_format.h"
#include "storage_peers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// dd's own time of the copy ("... copied, 0.21 s, ..."), in seconds; 0
// when it failed.
double dd_seconds(const std::vector<std::string> &argv) {
    std::string out;
    if (e2e::run_program(argv, &out, {}, 300000) != 0) {
        fprintf(stderr, "%s failed:\n%s\n", cmd_to_text(argv).c_str(), out.c_str());
        return 0;
    }
    size_t at = out.rfind("copied, ");
    return at == std::string::npos ? 0 : strtod(out.c_str() + at + 8, nullptr);
}

// The image file's pages in this machine's cache: the loop device reads
// through them, so without this both readers would measure memory, not the
// disk the image lies on.
std::string g_image;
void drop_image_cache() {
    int fd = open(g_image.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// A file's cached pages on the mounted image, as the speed test drops its
// test file's before it reads.
void drop_file_cache(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// One speed test of the storage, waited for in the table; false when it
// failed.
bool speed_test(int id, double *write_mb_s, double *read_mb_s) {
    if (Storage_test_speed(id) != 0)
        return false;
    auto deadline = Clock::now() + std::chrono::minutes(3);
    // The thread marks the run 1 under the storage mutex; wait for it to
    // get past that, then for its end.
    int s = 0;
    while (Clock::now() < deadline) {
        s = storage_info_copy(id).speed_test_status;
        if (s >= 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (s != 2)
        return false;
    // DiskMoniter runs after the speeds are stored; the next test waits for
    // the storage mutex anyway.
    std::lock_guard<std::mutex> lk(storage_mutex());
    StorageInfo info = storage_info_copy(id);
    *write_mb_s = info.write_speed;
    *read_mb_s = info.read_speed;
    StorageInfo reset = info;
    reset.speed_test_status = 0;
    storage_info_store(id, reset);
    return true;
}

// MiB/s of reading a file in 1 KiB blocks while it is in the page cache:
// what the speed test's block size allows at most on this machine.
double cached_1k_read_mib_s(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    char block[1024];
    while (read(fd, block, sizeof block) > 0) {
    }
    lseek(fd, 0, SEEK_SET);
    long long total = 0;
    auto t0 = Clock::now();
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0)
        total += n;
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    close(fd);
    return s > 0 ? total / 1048576.0 / s : 0;
}

double per_call_ns(int rounds, const std::function<void()> &fn) {
    std::vector<double> v;
    for (int r = 0; r < 5; ++r) {
        auto t0 = Clock::now();
        for (int i = 0; i < rounds; ++i)
            fn();
        v.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / rounds);
    }
    return median(v);
}

} // namespace

int main() {
    const bool mounts = mount_namespace_make_private() == 0 && access("/dev/loop-control", R_OK | W_OK) == 0;

    char tmpl[] = "/var/tmp/stbenchXXXXXX"; // on disk: tmpfs would measure memory
    if (!mkdtemp(tmpl)) {
        perror("mkdtemp");
        return 1;
    }
    const std::string root = tmpl;
    fs_root_set(root);
    setenv("VIDCORE_FS_ROOT", root.c_str(), 1);
    for (const char *d : {"/proc", "/tmp", "/dev", "/img", "/mnt", "/mnt/sdcard", "/mnt/USB1", "/mnt/USB2", "/tmp/nas1"})
        mkdir((root + d).c_str(), 0755);
    std::ofstream(root + "/proc/mounts") << "/dev/USB1 /mnt/USB1 ext4 rw,relatime 0 0\n"
                                            "/dev/USB2 /mnt/USB2 ext4 rw,relatime 0 0\n";
    DiskMoniterInit();

    double ours_w = 0, ours_r = 0, dd_w = 0, dd_r = 0, dd_r1k = 0, ceiling_r = 0;
    bool speed_done = false;
    if (mounts) {
        const std::string img = root + "/img/sd.img";
        g_image = img;
        // The speed test's pause between its halves is where the image's
        // cached pages go.
        storage_seams().sleep_ms = [](int ms) {
            drop_image_cache();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
        // Sparse, with more than 2 GiB free so the card counts as usable.
        std::ofstream(img).flush();
        if (truncate(img.c_str(), 2300LL << 20) != 0 ||
            std::system(("mkfs.ext4 -q -F -E nodiscard " + img + " >/dev/null 2>&1").c_str()) != 0 ||
            symlink(img.c_str(), (root + "/dev/sdcard").c_str()) != 0 || storage_mount_explicit(0, "ext4") != 0) {
            fprintf(stderr, "the ext4 image could not be made and mounted\n");
        } else {
            StorageInfo s = storage_info_copy(0);
            storage_check_nas_connection(0, &s);
            storage_info_store(0, s);
            const std::string mnt = root + "/mnt/sdcard";
            std::vector<double> ow, orr, dw, dr, dr1k, ceiling;
            bool ok = true;
            for (int round = 0; round < 3 && ok; ++round) {
                double w = 0, r = 0;
                ok = speed_test(0, &w, &r);
                ow.push_back(w);
                orr.push_back(r);
                double ws = dd_seconds({"dd", "if=/dev/zero", "of=" + mnt + "/dd.bin", "bs=1M", "count=200", "conv=fsync"});
                drop_image_cache();
                double rs = dd_seconds({"dd", "if=" + mnt + "/dd.bin", "of=/dev/null", "bs=1M", "iflag=direct"});
                drop_file_cache(mnt + "/dd.bin");
                drop_image_cache();
                double rs1k = dd_seconds({"dd", "if=" + mnt + "/dd.bin", "of=/dev/null", "bs=1K"});
                ceiling.push_back(cached_1k_read_mib_s(mnt + "/dd.bin"));
                unlink((mnt + "/dd.bin").c_str());
                ok = ok && ws > 0 && rs > 0 && rs1k > 0;
                dw.push_back(ws > 0 ? 200.0 / ws : 0);
                dr.push_back(rs > 0 ? 200.0 / rs : 0);
                dr1k.push_back(rs1k > 0 ? 200.0 / rs1k : 0);
            }
            if (ok) {
                ours_w = median(ow);
                ours_r = median(orr);
                dd_w = median(dw);
                dd_r = median(dr);
                dd_r1k = median(dr1k);
                ceiling_r = median(ceiling);
                speed_done = true;
            } else {
                fprintf(stderr, "a speed test or a dd run failed\n");
            }
        }
    }

    // The monitor pass in its steady state: the first pass raises the up
    // events, the measured ones find nothing changed.
    DiskMoniter();
    const double pass_ns = per_call_ns(2000, [] { DiskMoniter(); });
    const double floor_ns = per_call_ns(2000, [&root] {
        std::vector<MountEntry> entries;
        mount_table_read(&entries);
        struct statvfs st;
        for (const char *m : {"/mnt/sdcard", "/mnt/USB1", "/mnt/USB2"})
            statvfs((root + m).c_str(), &st);
    });

    printf("\nStorage: speed test on a sparse 2300 MiB ext4 image on %s (loop mount; the image's cached pages "
           "dropped before each read), median of 3; "
           "monitor pass with two USB folders and %s, median of 5 x 2000\n",
           "/var/tmp", speed_done ? "the ext4 card" : "no card");
    printf("  %-44s %10s %10s %18s\n", "speed test", "MiB/s", "ratio", "");
    if (speed_done) {
        printf("  %-44s %10.1f %10s\n", "dd bs=1M count=200 conv=fsync (write)", dd_w, "1.00");
        printf("  %-44s %10.1f %10.2f %18s\n", "Storage_test_speed write (1 KiB, fsync)", ours_w, ours_w / dd_w,
               "(target >= 0.5)");
        printf("  %-44s %10.1f %10s\n", "dd bs=1M iflag=direct (read)", dd_r, "1.00");
        printf("  %-44s %10.1f %10.2f %18s\n", "Storage_test_speed read (1 KiB, uncached)", ours_r, ours_r / dd_r,
               "(target >= 0.5)");
        printf("  %-44s %10.1f %10.2f %18s\n", "  1 KiB reads from the page cache (ceiling)", ceiling_r, ceiling_r / dd_r,
               "");
        printf("  the speed test's block is 1 KiB, the device's own, and is kept; the same work from dd:\n");
        printf("  %-44s %10.1f %10s\n", "dd bs=1K, pages dropped (read)", dd_r1k, "1.00");
        printf("  %-44s %10.1f %10.2f %18s\n", "Storage_test_speed read (1 KiB, uncached)", ours_r, ours_r / dd_r1k,
               "(the same work)");
    } else {
        printf("  not measured: needs root, a mount namespace and loop devices\n");
    }
    printf("  %-44s %10s %10s\n", "one monitor pass", "us", "ratio");
    printf("  %-44s %10.2f %10s\n", "mount table read + 3 statvfs", floor_ns / 1e3, "1.00");
    printf("  %-44s %10.2f %10.2f %18s\n", "DiskMoniter (storage_mutex held)", pass_ns / 1e3, pass_ns / floor_ns,
           "(target <= 3.0)");

    umount2((root + "/mnt/sdcard").c_str(), MNT_DETACH);
    std::string rm = "rm -rf " + root; // our own mkdtemp folder
    if (std::system(rm.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", root.c_str());
    return speed_done || !mounts ? 0 : 1;
}
