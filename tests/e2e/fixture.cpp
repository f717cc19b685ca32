/*
 * Builds a throwaway root directory for one device under test, runs vidcore and its helper daemons
 * on it as child processes, and talks to them over HTTP and a local socket. The constructor
 * finishes the root before anything runs, start() launches the processes and polls until vidcore
 * answers, and stop() or the destructor ends them. The three pid fields are the shared state: a
 * value of zero or below means no such child, and running() is where a vidcore that exited by
 * itself is noticed and its status kept. The daemons' output files in the root serve as logs, are
 * searched for sanitizer reports at the end, and survive when the test failed.
 */
#include "fixture.h"

#include "child.h"
#include "netns.h"
#include "product_config.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace {

// The "/." suffix copies the contents of the folder, dot files included, into a target that
// already exists, instead of making a subfolder in it.
void copy_tree(const std::string &from, const std::string &to) {
    std::string out;
    run_program({"cp", "-r", from + "/.", to + "/"}, &out);
}

// The steady clock keeps the deadlines below unaffected when the wall clock is set.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Uses a new client, and so a new connection, for each request. When no answer comes, the result
// keeps its default status and body, which lets start() poll a port nobody listens on yet. The
// read timeout is cut to whole seconds.
HttpResult post(int port, const std::string &path_query, const std::string &body) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_connection_timeout(2, 0);
    cli.set_read_timeout(scaled_ms(15000) / 1000, 0);
    HttpResult r;
    auto res = cli.Post(path_query.c_str(), body, "application/json");
    if (res) {
        r.status = res->status;
        r.body = res->body;
    }
    return r;
}

// The first sanitizer report in a program's output, "" when there is none.
std::string sanitizer_report(const std::string &out) {
    // npos is the largest size_t, so std::min keeps the earliest mark found: with marks at 900 and
    // 120 and the others absent, at ends as 120.
    size_t at = std::string::npos;
    for (const char *mark : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                             "runtime error:"})
        at = std::min(at, out.find(mark));
    return at == std::string::npos ? "" : out.substr(at, 8000);
}

} // namespace

Json HttpResult::json() const {
    // Parsing with exceptions off yields a discarded value for a body that is not JSON; callers
    // get a plain null instead.
    Json j = Json::parse(body, nullptr, false);
    return j.is_discarded() ? Json() : j;
}

Device::Device(Options opt) : opt_(std::move(opt)) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vce2eXXXXXX";
    root_ = mkdtemp(tmpl);
    prepare_root();
}

Device::~Device() {
    // The helpers are checked too, because after kill9() or a crash vidcore's pid is -1 while they
    // may still run.
    if (vidcore_pid_ > 0 || websvc_pid_ > 0 || onvifd_pid_ > 0)
        stop();
    // The daemons' own sanitizer findings would otherwise only show in a
    // log nobody reads.
    for (const char *out : {"/vidcore.out", "/websvc.out", "/onvifd.out"}) {
        // Read only after stop(), since leak reports are written when a process exits. A report
        // found here is added as a test failure, which also makes the check below keep the root.
        std::string report = sanitizer_report(slurp(root_ + out));
        if (!report.empty())
            ADD_FAILURE() << "sanitizer report in " << root_ << out << ":\n" << report;
    }
    // There is no current test info when a device is destroyed outside a running test, hence the
    // null checks; HasFailure() covers what was recorded there.
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    bool failed = (info && info->result() && info->result()->Failed()) || testing::Test::HasFailure();
    if (failed) {
        fprintf(stderr, "kept the root of the failed test: %s\n--- vidcore output (tail) ---\n%s\n", root_.c_str(),
                log_tail(6000).c_str());
    } else {
        std::string out;
        run_program({"rm", "-rf", root_}, &out);
    }
}

// The order matters: the rootfs copy comes first, then free ports, then the options, then the
// test's own edits, so that later steps override earlier ones. The board file and ports_ are
// derived last from the edited settings.
void Device::prepare_root() {
    copy_tree(VIDCORE_ROOTFS_DIR, root_);
    for (const char *d : {"/tmp", "/dev", "/sys", "/proc", "/etc", "/mnt/appslog", "/mnt/sdcard", "/mnt/USB1"})
        mkdir((root_ + d).c_str(), 0755);
    // The front panel's glyph file is made by the build, not kept in rootfs.
    for (const char *d : {"/mnt/apps", "/mnt/apps/fonts"})
        mkdir((root_ + d).c_str(), 0755);
    // A missing font or video is only reported on stderr, so tests that do not need it still run.
    if (symlink(VIDCORE_OLED_FONT, (root_ + "/mnt/apps/fonts/unicode_hzk16.dat").c_str()) != 0)
        std::fprintf(stderr, "fixture: no front-panel glyph file: %s\n", std::strerror(errno));
    // The keyboard's boot video is made by the build too.
    std::error_code ec;
    std::filesystem::copy_file(VIDCORE_KB_BOOT_VIDEO, root_ + "/mnt/apps/talvenor_logo_show.mp4", ec);
    if (ec)
        std::fprintf(stderr, "fixture: no boot video: %s\n", ec.message().c_str());
    // The overlay font of the device, from this host's CJK family.
    if (symlink("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                (root_ + "/mnt/apps/fonts/NotoSansSC-Regular.ttf").c_str()) != 0)
        fprintf(stderr, "no overlay font in the root: %s\n", strerror(errno));
    if (!opt_.own_tls_key) {
        // Where the device keeps them: the certificate in the web folder,
        // the key in vidcore's private folder.
        const std::string crt = root_ + kDeviceCertFile, key = root_ + kDeviceKeyFile;
        for (const std::string &to : {crt, key}) {
            std::filesystem::create_directories(to.substr(0, to.rfind('/')), ec);
            // The substring from the last slash keeps that slash, so a target ending in
            // "/x/key.pem" is copied from the build's TLS folder plus "/key.pem".
            std::filesystem::copy_file(std::string(VIDCORE_E2E_TLS_DIR) + to.substr(to.rfind('/')), to,
                                       std::filesystem::copy_options::overwrite_existing, ec);
            if (ec)
                std::fprintf(stderr, "fixture: no TLS pair of the build: %s\n", ec.message().c_str());
        }
        // Set explicitly, because the copy and the created folder would otherwise have modes that
        // depend on the build's file and the umask.
        chmod(key.substr(0, key.rfind('/')).c_str(), 0700);
        chmod(key.c_str(), 0600);
    }
    // Done before the edits, so a test can still choose a port itself.
    assign_free_ports(config_dir());
    for (const auto &l : opt_.ui_launchers) {
        std::string out;
        // The script path and the values are passed as $0, $1 and so on, so characters in them are
        // not read as shell text. The same form is used for the other run-root.sh calls below.
        if (run_program({"bash", "-c", ". \"$0\" && run_root_ui_launcher \"$1\" \"$2\" \"$3\"",
                         std::string(VIDCORE_ROOTFS_DIR) + "/../scripts/lib/run-root.sh", root_, l.first, l.second},
                        &out) != 0)
            ADD_FAILURE() << "no launcher " << l.first << ": " << out;
    }
    // A negative product_id leaves the product of the copied rootfs. Otherwise it goes into both
    // the settings and the hardware file, so that the two agree.
    if (opt_.product_id >= 0) {
        Json prod = read_doc("product_setup");
        prod["product_id"] = opt_.product_id;
        write_doc("product_setup", prod);
        std::string hw_path = root_ + "/mnt/hardware/hardware.json";
        Json hw = Json::parse(slurp(hw_path), nullptr, false);
        if (hw.is_object()) {
            hw["product_id"] = opt_.product_id;
            std::ofstream(hw_path) << hw.dump(4) << "\n";
        }
    }
    if (opt_.small_picture) {
        Json video = read_doc("video_setup");
        // Changes an entry only when the list and the index exist; a product with fewer streams is
        // left as it is, and no entry is added.
        auto size = [&](const char *list, size_t i, int w, int h) {
            if (!video.contains(list))
                return;
            Json &l = video[list];
            if (l.is_array() && i < l.size() && l[i].is_object()) {
                l[i]["width"] = w;
                l[i]["height"] = h;
            }
        };
        // The input and the first encoder get the same size, and the second encoder half of it in
        // each direction.
        size("vi", 0, 640, 360);
        size("venc", 0, 640, 360);
        size("venc", 1, 320, 180);
        write_doc("video_setup", video);
    }
    // Each edit reads the document anew, so two edits of one document add up, and the later one
    // wins on the same member.
    for (auto &e : opt_.edits) {
        Json d = read_doc(e.first);
        e.second(d);
        write_doc(e.first, d);
    }
    {
        mkdir((root_ + "/sim").c_str(), 0755);
        const std::string board_path = root_ + "/sim/board.json";
        Json board = Json::parse(slurp(board_path), nullptr, false);
        if (!board.is_object())
            board = Json::object();
        // The pictures of a test keep the plain scene unless it asks for the
        // simulated optics: their checks read it sharp and without a target.
        if (!opt_.board.contains("optics"))
            board["optics"] = Json{{"enabled", false}};
        // A zoom camera carries its pan, tilt, zoom and focus mechanics, as
        // scripts/run fits them, so its internal PTZ homes and moves as on
        // the device; a test's own "ptz_mechanics" decides otherwise.
        const Json prod = read_doc("product_setup");
        const int pid = prod.is_object() ? prod.value("product_id", -1) : -1;
        if (!opt_.board.contains("ptz_mechanics") && !board.contains("ptz_mechanics") &&
            is_zoom_camera_product(pid)) {
            const Json list = prod.value("lens_list", Json::array());
            // The lens must be an index into lens_list: with two lenses, a lens_id of 1 is kept,
            // while 2 or -1 falls back to 0. The sign is tested before the cast, which would turn
            // a negative number into a huge one.
            int lens = prod.value("lens_id", 0);
            if (!list.is_array() || lens < 0 || size_t(lens) >= list.size())
                lens = 0;
            board["ptz_mechanics"] = true;
            board["lens_id"] = lens;
            board["pan_max"] = prod.value("pan_max", 0);
            board["tilt_max"] = prod.value("tilt_max", 0);
        }
        // The test's board goes on last as a JSON merge patch: nested objects are merged member by
        // member, other values are replaced, and a null removes the member.
        board.merge_patch(opt_.board);
        std::ofstream(board_path) << board.dump(4) << "\n";
    }
    // What the device starts with, edits included.
    ports_ = port_settings(config_dir());
    // The names scripts/run gives a device on this root: devices of one
    // test keep apart, and a restarted device finds its own objects again.
    std::string tag;
    run_program({"bash", "-c", ". \"$0\" && run_root_ipc_tag \"$1\"",
                 std::string(VIDCORE_ROOTFS_DIR) + "/../scripts/lib/run-root.sh", root_},
                &tag);
    // The script's output ends in a newline, which must not become part of the tag.
    while (!tag.empty() && (tag.back() == '\n' || tag.back() == ' '))
        tag.pop_back();
    // The tag has to be one plain name part: it starts with an underscore and holds no slash,
    // newline or space. spawn() hands it to the daemons, so it must be set before the first
    // start().
    if (tag.empty() || tag[0] != '_' || tag.find_first_of("/\n ") != std::string::npos)
        ADD_FAILURE() << "no shared-memory tag for " << root_ << ": " << tag;
    ipc_tag_ = tag;
    // The zone database the device's time settings install from.
    std::string zones;
    if (run_program({"bash", "-c", ". \"$0\" && run_root_zoneinfo \"$1\"",
                     std::string(VIDCORE_ROOTFS_DIR) + "/../scripts/lib/run-root.sh", root_},
                    &zones) != 0)
        ADD_FAILURE() << "no zone database in " << root_ << ": " << zones;
    // The device's own network view (proc/net, resolv.conf), as scripts/run
    // links it.
    std::string links;
    if (run_program({"bash", "-c", ". \"$0\" && run_root_net_links \"$1\"",
                     std::string(VIDCORE_ROOTFS_DIR) + "/../scripts/lib/run-root.sh", root_},
                    &links) != 0)
        ADD_FAILURE() << "no network links in " << root_ << ": " << links;
}

int Device::port(const std::string &name) const {
    auto it = ports_.find(name);
    return it == ports_.end() ? -1 : it->second;
}

// The name comes without ".json". A missing or broken file gives a discarded value and no
// exception, so callers that cannot rely on the file test is_object() first.
Json Device::read_doc(const std::string &name) const {
    return Json::parse(slurp(config_dir() + "/" + name + ".json"), nullptr, false);
}

// The temporary stream is closed at the end of the statement, so the text is on file before the
// next read_doc() or process start.
void Device::write_doc(const std::string &name, const Json &doc) const {
    std::ofstream(config_dir() + "/" + name + ".json") << doc.dump(4) << "\n";
}

// Returns the child's pid, or -1 when the fork failed, which the other methods treat as no child.
// A program that cannot be executed shows up later as exit status 127.
pid_t Device::spawn(const std::vector<std::string> &argv, const std::string &out_file,
                    const std::vector<std::string> &env, unsigned nofile_limit) {
    pid_t pid = fork();
    if (pid == 0) {
        // Appending keeps the output of earlier runs when a device is restarted on the same root,
        // so log() covers all of them.
        int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        setenv("VIDCORE_FS_ROOT", root_.c_str(), 1);
        setenv("VIDCORE_IPC_TAG", ipc_tag_.c_str(), 1);
        unsetenv("SUPERVISOR_PID");
        // putenv stores the pointer itself, which is fine here as the strings live in this child
        // until the exec. Coming after the setenv calls, these entries can override them.
        for (const auto &e : env)
            putenv(const_cast<char *>(e.c_str()));
        // Sets both the soft and the hard limit; it carries over the exec, and an unprivileged
        // program cannot raise it again.
        if (nofile_limit > 0) {
            rlimit r{nofile_limit, nofile_limit};
            setrlimit(RLIMIT_NOFILE, &r);
        }
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if the exec failed. _exit skips the exit handlers and the flushing of stdio
        // buffers that the child copied from the test program.
        _exit(127);
    }
    return pid;
}

// True once vidcore answers a request with 200; false when it exits first or the time runs out. It
// can be called again after kill9() or an exit: vidcore is started anew, and helpers that still
// run are kept.
bool Device::start(int timeout_ms) {
    std::string why;
    // Comes before the spawns, because a child inherits the network namespace its parent is in at
    // the fork.
    if (opt_.private_network && !private_network_once(&why)) {
        ADD_FAILURE() << why;
        return false;
    }
    std::string cfg = root_ + "/mnt/appsconfig";
#ifdef WEBSVC_BIN
    // The web service outlives a vidcore that was killed: start it once.
    if (opt_.start_websvc && (websvc_pid_ <= 0 || waitpid(websvc_pid_, nullptr, WNOHANG) != 0))
        websvc_pid_ = spawn({WEBSVC_BIN, cfg}, root_ + "/websvc.out");
#endif
    vidcore_pid_ = spawn({VIDCORE_BIN, cfg}, root_ + "/vidcore.out", opt_.env, opt_.nofile_limit);
    // onvifd, like the web service, outlives a vidcore that was killed.
    if (opt_.start_onvifd && (onvifd_pid_ <= 0 || waitpid(onvifd_pid_, nullptr, WNOHANG) != 0)) {
        // The wrapper's words go first and onvifd's command line follows as its arguments: a
        // wrapper of "w", "-x" runs w -x onvifd 1 and the two ports. With no wrapper, onvifd is
        // run directly.
        std::vector<std::string> argv = opt_.onvifd_wrapper;
        for (const std::string &a : {std::string(ONVIFD_BIN), std::string("1"), std::to_string(onvif_port()),
                                     std::to_string(http_port())})
            argv.push_back(a);
        // WS-Discovery's fixed port only inside the private namespace.
        onvifd_pid_ = spawn(argv, root_ + "/onvifd.out",
                            {opt_.private_network ? "VIDCORE_ONVIF_DISCOVERY=1" : "VIDCORE_ONVIF_DISCOVERY=0"});
    }
    int64_t deadline = now_ms() + scaled_ms(timeout_ms);
    while (now_ms() < deadline) {
        // Ends the wait at once when vidcore died during startup, instead of using up the whole
        // timeout.
        if (!running())
            return false;
        HttpResult r = api("/test?option=getinfo", "{}");
        if (r.status == 200)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Checks without blocking and also reaps: the first call after an exit collects the status and
// sets the pid to -1, so that a number the system may reuse is never signalled. Death by a signal
// is kept the shell's way, for example SIGSEGV as 128 + 11 = 139.
bool Device::running() {
    if (vidcore_pid_ <= 0)
        return false;
    int st;
    pid_t r = waitpid(vidcore_pid_, &st, WNOHANG);
    if (r == vidcore_pid_) {
        exit_status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        vidcore_pid_ = -1;
        return false;
    }
    return true;
}

// Returns the exit status, or -2 when vidcore still runs at the deadline. If it was reaped
// earlier, the stored status comes back immediately.
int Device::wait_exit(int timeout_ms) {
    int64_t deadline = now_ms() + scaled_ms(timeout_ms);
    while (now_ms() < deadline) {
        if (!running())
            return exit_status_;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -2;
}

// Asks vidcore to end with SIGTERM and falls back to SIGKILL, in which case the result is -1. A
// test that expects 0 therefore also checks that the shutdown finished in time. A vidcore already
// reaped gives its stored status.
int Device::stop(int timeout_ms) {
    int status = exit_status_;
    if (running()) {
        // As the device stops it: a signal, and the release that follows.
        kill(vidcore_pid_, SIGTERM);
        status = wait_exit(timeout_ms);
        if (status == -2) {
            kill(vidcore_pid_, SIGKILL);
            waitpid(vidcore_pid_, nullptr, 0);
            vidcore_pid_ = -1;
            status = -1;
        }
    }
    // The helpers end after vidcore, one at a time, with up to five seconds each before SIGKILL.
    // Their exit statuses do not affect the result.
    for (pid_t *helper : {&websvc_pid_, &onvifd_pid_}) {
        if (*helper <= 0)
            continue;
        kill(*helper, SIGTERM);
        int64_t deadline = now_ms() + 5000;
        int st;
        while (waitpid(*helper, &st, WNOHANG) == 0) {
            if (now_ms() > deadline) {
                kill(*helper, SIGKILL);
                waitpid(*helper, &st, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        *helper = -1;
    }
    return status;
}

// Ends vidcore with no chance to clean up, and waits so that it is gone on return. The stored
// status becomes 128 + 9 = 137. The helpers are left running, and the root stays for another
// start().
void Device::kill9() {
    if (vidcore_pid_ > 0) {
        kill(vidcore_pid_, SIGKILL);
        int st;
        waitpid(vidcore_pid_, &st, 0);
        exit_status_ = 128 + SIGKILL;
        vidcore_pid_ = -1;
    }
}

std::string Device::log() const { return slurp(root_ + "/vidcore.out"); }

std::string Device::log_tail(size_t bytes) const {
    std::string s = log();
    return s.size() > bytes ? s.substr(s.size() - bytes) : s;
}

HttpResult Device::api(const std::string &path_query, const std::string &body) const {
    return post(api_port(), path_query, body);
}

// Repeats the request while the answer is "mpp restart...", which stands for a setting not yet
// taken. The loop tests at its end, so the request is sent at least once, and at the deadline the
// last answer is returned as it is.
Json Device::setinfo(const std::string &path, const Json &body) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(60000));
    Json r;
    do {
        r = api(path + "?option=setinfo", body.dump()).json();
        if (r.value("rsp", "") != "mpp restart...")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < end);
    return r;
}

HttpResult Device::web(const std::string &path_query, const std::string &body) const {
    return post(http_port(), path_query, body);
}

// Returns "" when connecting or sending fails, and whatever has arrived so far when the time runs
// out.
std::string Device::local_socket(const std::string &request, int timeout_ms) const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "";
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = root_ + "/tmp/domain_socket_vidcore";
    // The structure is zeroed and one byte less than its size is copied, so the path stays null
    // terminated.
    strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return "";
    }
    if (write(fd, request.data(), request.size()) != (ssize_t)request.size()) {
        close(fd);
        return "";
    }
    std::string reply;
    int64_t deadline = now_ms() + scaled_ms(timeout_ms);
    char buf[4096];
    // Wakes a blocked read after 100 ms, so the loop can look at the deadline; such a read returns
    // a negative count and is simply tried again.
    struct timeval tv {0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // A reply is one JSON text (or a short plain text); read until it is whole.
    while (now_ms() < deadline) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            reply.append(buf, n);
            // The end is found from the text, without waiting for the other side to close. A first
            // piece such as {"rsp": is not accepted as JSON, so reading goes on until the closing
            // brace has come.
            if (Json::accept(reply) || reply == "Handler not found")
                break;
        } else if (n == 0) {
            break;
        }
    }
    close(fd);
    return reply;
}

// Null means the tool exited with an error, and a discarded value means its output was not JSON. A
// caller that passes status gets the exit code in either case.
Json Device::boardctl(const std::vector<std::string> &args, int *status) const {
    std::vector<std::string> argv = {BOARDCTL_BIN, "--root", root_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    int rc = run_program(argv, &out);
    if (status)
        *status = rc;
    if (rc != 0)
        return Json();
    return Json::parse(out, nullptr, false);
}

int Device::gpio_level(const Json &gpio, int line) {
    if (!gpio.is_object() || !gpio.contains("lines"))
        return -1;
    const Json &lines = gpio["lines"];
    auto it = lines.find(std::to_string(line));
    if (it == lines.end() || !it->contains("value"))
        return -1;
    return (*it)["value"].get<int>();
}

namespace {

// A /keyboard request from the LAN host.
Json lan_keyboard(const PeerNamespace &peer, const Device &dev, const char *option, const Json &body) {
    // The body is one argument of curl, so it has to stay within the system's limit for an
    // argument. --data-binary sends it unchanged and makes the request a POST.
    const std::vector<std::string> argv = {
        "curl", "-s", "--max-time", "30", "--data-binary", body.dump(),
        std::string("http://") + PeerNamespace::kLocalAddr + ":" + std::to_string(dev.api_port()) +
            "/keyboard?option=" + option};
    std::string out;
    run_program(peer.inside(argv), &out);
    return Json::parse(out, nullptr, false);
}

} // namespace

Options keyboard_on_private_network() {
    Options opt;
    opt.product_id = 13;
    opt.small_picture = true;
    opt.private_network = true;
    opt.env.push_back("VIDCORE_KB_BOOT_VIDEO_MS=0");
    return opt;
}

// The number right after the first mark at or past from: with the mark "pid=", the text "pid=412
// up" gives 412. It is 0 when the mark is absent. As the log keeps earlier runs, from lets a
// caller skip them.
int pid_logged(const Device &dev, const std::string &mark, size_t from) {
    const std::string log = dev.log();
    const size_t at = log.find(mark, from);
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + mark.size());
}

// Takes three requests: store the custom request, bind shortcut 1 to it, then execute that
// shortcut. A step that fails ends the sequence, and its answer is returned under "added", "bound"
// or "fired", so the test's message shows how far it got.
Json fire_custom_request_from_lan(const PeerNamespace &peer, const Device &dev, const std::string &url,
                                  const Json &body) {
    // Without a body the request stays at method 0. A body switches it to method 2 and is stored
    // as a string holding JSON, not as a nested object.
    Json request = {{"name", "relay"}, {"method", 0}, {"url", url}};
    if (!body.is_null()) {
        request["method"] = 2;
        request["body"] = body.dump();
        request["content_type"] = 1;
    }
    const Json added = lan_keyboard(peer, dev, "setinfo",
                                    {{"group", "api_request_custom"}, {"opt", "add_api_request"}, {"data", request}});
    if (added.value("status", "") != "00000")
        return {{"added", added}};
    // The id in the first answer links the shortcut to the stored request, so this step cannot be
    // sent before that answer is checked.
    const Json bound =
        lan_keyboard(peer, dev, "setinfo",
                     {{"group", "shortcut"},
                      {"opt", "set_shortcut_info"},
                      {"data", {{"shortcut_id", 1}, {"func_type", 5}, {"func_general_id", added["data"]["api_req_id"]}}}});
    if (bound.value("status", "") != "00000")
        return {{"bound", bound}};
    const Json fired = lan_keyboard(peer, dev, "setinfo",
                                    {{"group", "shortcut"}, {"opt", "shortcut_exec"}, {"data", {{"shortcut_id", 1}}}});
    return fired.is_object() && fired.contains("data") ? fired["data"] : Json{{"fired", fired}};
}

} // namespace e2e
