// Firmware upload and install, each against a peer doing the same work:
//   1. a 300 MiB package in 8 MiB fragments posted with curl to vidcore's
//      /file (collect, save, MD5) against curl posting them to a bare
//      cpp-httplib server appending them to a file, plus md5sum of it;
//   2. vidcore's peak resident growth (VmHWM) over the package size;
//   3. the installer's MD5 of the saved file against md5sum;
//   4. listing, checks and unpack of an archive against a bare unzip -o into
//      an empty folder.
#include "fixture.h"
#include "kit.h"
#include "package.h"

#include "hostroot.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// 314,572,800 bytes, which is 37.5 fragments, so the upload takes 38 posts and the last one
// carries 4 MiB.
constexpr size_t kPackage = 300u << 20;
constexpr size_t kFragment = 8u << 20;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The key is matched at the start of a line and must include its colon ("VmRSS:"). strtol skips
// the padding after it and stops at the unit, so the result is in kB. A process that is gone and a
// key that is absent both give -1.
long status_kb(pid_t pid, const char *key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, strlen(key), key) == 0)
            return strtol(line.c_str() + strlen(key), nullptr, 10);
    return -1;
}

int run(const std::vector<std::string> &argv) {
    std::string out;
    return e2e::run_program(argv, &out, {}, 600000);
}

// Posts every fragment with curl; seconds.
double post_all(int port, const std::string &dir, int count, const std::string &md5) {
    double t0 = now();
    for (int i = 1; i <= count; ++i) {
        // Indexes run from 1 to count, and each request carries the digest of the whole package,
        // not of its own fragment.
        std::string q = "/file?option=fragment_upload&filename=fw.img&md5=" + md5 +
                        "&fragment_num=" + std::to_string(count) + "&fragment_index=" + std::to_string(i);
        // One curl process per fragment, each waited for before the next starts, so fragments
        // arrive in order and both servers' times bear the same curl start-up. A failed post is
        // reported and the loop goes on; the digest comparison in main shows whether the saved
        // file is whole.
        if (run({"curl", "-s", "-o", "/dev/null", "--max-time", "300", "-F",
                 "file=@" + dir + "/f" + std::to_string(i) + ";type=application/octet-stream",
                 "http://127.0.0.1:" + std::to_string(port) + q}) != 0)
            fprintf(stderr, "fragment %d failed\n", i);
    }
    return now() - t0;
}

// The peer: appends each fragment to a file (a child process, as vidcore
// is one).
pid_t bare_server(const std::string &file, int *port) {
    // The pipe brings the port back from the child, which alone knows what the kernel gave it.
    int p[2];
    if (pipe(p) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        httplib::Server srv;
        // Leaves room for an 8 MiB fragment and its multipart framing.
        srv.set_payload_max_length(64u << 20);
        srv.Post("/file", [&](const httplib::Request &req, httplib::Response &res) {
            auto it = req.files.find("file");
            if (it != req.files.end()) {
                // O_APPEND rebuilds the package only because post_all sends the fragments one at a
                // time and in order.
                int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                if (write(fd, it->second.content.data(), it->second.content.size()) < 0) {
                }
                close(fd);
            }
            res.set_content(R"({"msg":"success","status":"00000"})", "application/json");
        });
        int bound = srv.bind_to_any_port("127.0.0.1");
        if (write(p[1], &bound, sizeof bound) != sizeof bound)
            _exit(1);
        srv.listen_after_bind();
        // _exit keeps the child from returning into main's code and from flushing stdio buffers
        // copied by the fork.
        _exit(0);
    }
    // With the parent's write end closed, a child that dies before sending its port makes the read
    // return 0, and the port becomes -1 instead of the read blocking forever.
    close(p[1]);
    if (read(p[0], port, sizeof *port) != sizeof *port)
        *port = -1;
    close(p[0]);
    return pid;
}

std::string md5sum(const std::string &path) {
    std::string out;
    e2e::run_program({"md5sum", path}, &out, {}, 600000);
    // The digest is the first 32 characters, ahead of the file name; empty output gives an empty
    // string.
    return out.substr(0, 32);
}

} // namespace

int main() {
    char tmpl[] = "/tmp/fwbenchXXXXXX";
    std::string work = mkdtemp(tmpl);
    // The package: incompressible bytes in fragment files.
    std::mt19937_64 rng(7);
    int count = static_cast<int>((kPackage + kFragment - 1) / kFragment);
    {
        // This scope closes the stream, and so flushes it, before md5sum reads the file.
        std::ofstream whole(work + "/whole", std::ios::binary);
        for (int i = 1; i <= count; ++i) {
            // The last fragment takes what is left: for i = 38, 300 - 37 * 8 = 4 MiB. Both sizes
            // are multiples of 8, so the loop below leaves no zero tail.
            std::string buf(std::min(kFragment, kPackage - (i - 1) * kFragment), '\0');
            for (size_t k = 0; k + 8 <= buf.size(); k += 8) {
                uint64_t v = rng();
                memcpy(&buf[k], &v, 8);
            }
            std::ofstream(work + "/f" + std::to_string(i), std::ios::binary) << buf;
            whole << buf;
        }
    }
    std::string md5 = md5sum(work + "/whole");

    e2e::Options opt;
    opt.small_picture = true;
    opt.start_websvc = false;
    e2e::Device dev(opt);
    if (!dev.start()) {
        fprintf(stderr, "vidcore did not start\n");
        return 1;
    }
    // The baseline is taken once vidcore is up and before the first post; the peak must be read
    // while the process still lives, as its /proc entry goes with it.
    long rss0 = status_kb(dev.pid(), "VmRSS:");
    double t_vid = post_all(dev.api_port(), work, count, md5);
    long hwm = status_kb(dev.pid(), "VmHWM:");
    std::string saved = dev.root() + "/tmp/USB1/fw.img";
    bool same = md5sum(saved) == md5;

    int port = -1;
    std::string peer_file = work + "/peer.img";
    pid_t peer = bare_server(peer_file, &port);
    double t0 = now();
    post_all(port, work, count, md5);
    md5sum(peer_file);
    // The peer's time takes in md5sum, so post_all's own return value is not used here.
    double t_peer = now() - t0;
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);

    double mb = kPackage / 1e6;
    // Time ratios are inverted to read as speeds: 4 s for vidcore against 3 s for the peer gives
    // 0.75.
    printf("upload of 300 MiB in %d fragments of 8 MiB: vidcore %.1f MB/s, peer %.1f MB/s, ratio %.2f (want >= 0.6)%s\n", count,
           mb / t_vid, mb / t_peer, t_peer / t_vid, same ? "" : " SAVED FILE DIFFERS");
    // The growth is in kB: 307,200 kB prints as 300.0 MiB and a ratio of 1.00.
    printf("peak RSS growth %.1f MiB over %.0f MiB: %.2f (want <= 1.2)\n", (hwm - rss0) / 1024.0,
           kPackage / 1048576.0, (hwm - rss0) * 1024.0 / kPackage);

    // The MD5 of the saved file.
    fs_root_set(dev.root());
    // Resolved under the device's root set just above, so this process hashes the very file
    // vidcore saved.
    int dir = package_open_stage_dir(fs_path("/tmp/USB1"));
    t0 = now();
    std::string ours = package_file_md5(dir, "fw.img");
    double t_md5 = now() - t0;
    close(dir);
    t0 = now();
    std::string theirs = md5sum(saved);
    double t_md5sum = now() - t0;
    printf("md5 of the saved file: ours %.2f s, md5sum %.2f s, speed ratio %.2f (want >= 0.8)%s\n", t_md5,
           t_md5sum, t_md5sum / t_md5, ours == theirs ? "" : " DIGESTS DIFFER");
    dev.stop();

    // Listing, checks and unpack of an archive of 2,000 members (100 MiB).
    std::string root = work + "/root";
    std::string bare = work + "/bare";
    // Parents come before children, as mkdir makes one level at a time.
    for (const std::string &d : {root, root + "/tmp", root + "/tmp/USB1", root + "/home", bare})
        mkdir(d.c_str(), 0755);
    std::string zip = root + "/tmp/USB1/fw.zip";
    // ZipFile stores members uncompressed by default, so unpacking is mostly copying: 2000 *
    // 52,428 bytes, 40 files in each of 50 folders.
    std::ofstream(work + "/mk.py") << "import sys, zipfile, os\n"
                                      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                      "    for k in range(2000):\n"
                                      "        z.writestr('mnt/apps/d%d/f%d' % (k % 50, k), os.urandom(52428))\n";
    run({"python3", work + "/mk.py", zip});
    std::vector<double> ours_t, bare_t;
    for (int round = 0; round < 3; ++round) {
        // The copy feeds the bare unzip and is moved back over the archive's path at the end, so
        // each round starts with the archive in place whatever the install did to it.
        std::string copy = work + "/fw.zip";
        run({"cp", zip, copy});
        run({"rm", "-rf", bare});
        mkdir(bare.c_str(), 0755);
        t0 = now();
        run({"unzip", "-q", "-o", copy, "-d", bare});
        bare_t.push_back(now() - t0);
        fs_root_set(root);
        std::string reason;
        t0 = now();
        bool ok = package_install_zip("/tmp/USB1/fw.zip", &reason);
        ours_t.push_back(now() - t0);
        if (!ok)
            fprintf(stderr, "install: %s\n", reason.c_str());
        // The members all lie under mnt, so removing it makes the next install create every file
        // anew, as the emptied folder does for unzip.
        run({"rm", "-rf", root + "/mnt"});
        run({"mv", copy, zip});
    }
    // Once sorted, element 1 of the three times is the median; the ratio printed is that of the
    // two medians.
    std::sort(ours_t.begin(), ours_t.end());
    std::sort(bare_t.begin(), bare_t.end());
    printf("install of 2000 members, 100 MiB: ours %.2f s, bare unzip %.2f s, time ratio %.2f (want <= 1.3)\n",
           ours_t[1], bare_t[1], ours_t[1] / bare_t[1]);
    fs_root_set("");
    run({"rm", "-rf", work});
    return 0;
}
