/*
 * Runs outside programs and waits for states on behalf of the tests. The curl, tesseract, mkdir
 * and python3 calls go through run_program, which shares one loop with run_talking_program: it
 * starts a Child, collects its merged output and kills it once the deadline passes. curl_post_to
 * then takes the reply apart from that output. Waiting for a condition goes through poll_until,
 * and counter_runs is built on it. Time limits pass through scaled_ms here, so callers give them
 * unscaled.
 */
#include "kit.h"

#include "child.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace {

int64_t kit_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

bool process_gone(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The program name in parentheses may hold spaces or a ')' itself, hence the last one is
    // sought. In "12 (a b) Z 1" it is at 7, and the state letter at 9.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Json CurlReply::json() const {
    Json j = Json::parse(body, nullptr, false);
    return j.is_discarded() ? Json() : j;
}

CurlReply curl_post(int port, const std::string &path_query, const std::string &body) {
    return curl_post_to("127.0.0.1", port, path_query, body);
}

CurlReply curl_post_to(const std::string &host, int port, const std::string &path_query, const std::string &body) {
    // With -i the headers come ahead of the body in the output. -sS drops the progress meter,
    // which would otherwise mix into the reply because run_program merges stderr, but keeps error
    // messages.
    const std::vector<std::string> argv = {"curl",           "-sS", "-i", "--max-time", "60", "-X", "POST", "-H",
                                           "Content-Type: application/json", "--data-binary", body,
                                           "http://" + host + ":" + std::to_string(port) + path_query};
    std::string out;
    CurlReply r;
    if (run_program(argv, &out, {}, 90000) != 0 || out.compare(0, 5, "HTTP/") != 0)
        return r;
    const size_t end = out.find("\r\n\r\n");
    const std::string head = out.substr(0, end);
    r.body = end == std::string::npos ? "" : out.substr(end + 4);
    const size_t sp = head.find(' ');
    // "HTTP/1.1 200 OK": the number after the first space is read, and atoi stops at the next one,
    // giving 200.
    r.status = sp == std::string::npos ? 0 : atoi(head.c_str() + sp + 1);
    // The first CRLF found ends the status line, so that line is skipped. The last header has no
    // CRLF left in head, so its end is taken as head.size(). A colon beyond eol belongs to a later
    // line.
    size_t line = 0;
    while ((line = head.find("\r\n", line)) != std::string::npos) {
        line += 2;
        const size_t colon = head.find(':', line);
        const size_t eol = std::min(head.find("\r\n", line), head.size());
        if (colon == std::string::npos || colon > eol)
            continue;
        if (strcasecmp(head.substr(line, colon - line).c_str(), "content-type") == 0) {
            size_t v = colon + 1;
            while (v < eol && head[v] == ' ')
                ++v;
            r.content_type = head.substr(v, eol - v);
        }
    }
    return r;
}

int tcp_connect_loopback(int port, const char *source, int rcvbuf, bool nonblocking) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        return -1;
    // Before the connection is made, so that the window offered is small.
    if (rcvbuf > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port is still 0 here, which lets the kernel choose the local one; the same structure is
    // filled with the destination only after the bind.
    if (source && (inet_pton(AF_INET, source, &a.sin_addr) != 1 ||
                   bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)) {
        close(fd);
        return -1;
    }
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A nonblocking caller may get a descriptor whose connection is still being made, and learns
    // only later whether it succeeded.
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && !(nonblocking && errno == EINPROGRESS)) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

// run_program and run_talking_program: the time-out counts from the start,
// or from the program's last output.
int run_to_end(const std::vector<std::string> &argv, std::string *output, const std::vector<std::string> &env,
               int timeout_ms, bool from_last_output) {
    Child c;
    ChildOptions opt;
    opt.merge_stderr = true;
    opt.env = env;
    if (!c.start(argv, opt))
        return -1;
    int64_t deadline = kit_now_ms() + scaled_ms(timeout_ms);
    size_t said = 0;
    // -2 stands for a program still running. A failed start and a time-out both return -1, so
    // callers cannot tell them apart by status.
    int status = -2;
    // Until the program ends (what it left running may hold the pipe open
    // longer: what it wrote by then is taken, no more).
    while (status == -2) {
        // Once the output has ended, the exit should follow soon and gets up to a second; before
        // that, wait only looks, and read_all sets the loop's pace.
        bool ended = c.read_all(50);
        status = c.wait(ended ? 1000 : 0);
        if (from_last_output && c.text().size() != said) {
            said = c.text().size();
            deadline = kit_now_ms() + scaled_ms(timeout_ms);
        }
        // Checked after the wait, so a program that has just ended keeps its own status even when
        // the deadline is past.
        if (status == -2 && kit_now_ms() > deadline)
            break;
    }
    if (status == -2) {
        c.stop(SIGKILL, 1000);
        status = -1;
    } else {
        c.read_all(100);
    }
    if (output)
        *output = c.text();
    return status;
}

} // namespace

int run_program(const std::vector<std::string> &argv, std::string *output, const std::vector<std::string> &env,
                int timeout_ms) {
    return run_to_end(argv, output, env, timeout_ms, false);
}

int run_talking_program(const std::vector<std::string> &argv, std::string *output, int silence_ms) {
    return run_to_end(argv, output, {}, silence_ms, true);
}

int read_text_line(const std::string &image, std::string *text) {
    return run_program({"tesseract", image, "stdout", "--psm", "7"}, text, {"OMP_THREAD_LIMIT=1"});
}

std::string counter_band_graph(int w, int h) {
    // Both edge rows count: for h = 720 the band runs from row 576 to 676, 101 rows.
    const int y0 = h * 80 / 100, rows = h * 94 / 100 - y0 + 1;
    // The 34 blocks are worked out once a picture, on a strip of 34 x 2,
    // and widened to the band: per pixel of the band the expression cost
    // more than the rest of a clip's making.
    return "[0:v]split[a][b];[b]crop=34:2:0:0,geq=lum='if(lt(X,1),235,if(lt(X,2),16,"
           "if(bitand(N,pow(2,31-(X-2))),235,16)))':cb=128:cr=128,scale=" +
           std::to_string(w) + ":" + std::to_string(rows) + ":flags=neighbor[s];[a][s]overlay=0:" +
           std::to_string(y0) + ",format=yuv420p[v]";
}

bool clip_maker_start(Child &maker, const std::vector<std::string> &argv) {
    ChildOptions opt;
    opt.merge_stderr = true;
    return maker.start(argv, opt);
}

bool clip_maker_done(Child &maker) {
    // The output is read to its end first: a maker blocked on a full pipe would never exit.
    return maker.read_all(scaled_ms(120000)) && maker.wait(scaled_ms(10000)) == 0;
}

bool poll_until(const std::function<bool()> &done, int timeout_ms, int step_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(timeout_ms));
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    }
    // One more look after the time is up, so a state reached during the last sleep still counts,
    // and done runs at least once.
    return done();
}

bool counter_runs(const std::function<int64_t()> &read, int changes, int timeout_ms) {
    int64_t last = -1;
    int seen = 0;
    return poll_until(
        [&] {
            const int64_t c = read();
            if (c >= 0 && c != last) {
                // The first picture only sets the starting value. With changes = 2, the readings
                // -1, 7, 7, 8, 0 leave seen at 0, 0, 0, 1, 2.
                seen += last >= 0;
                last = c;
            }
            return seen >= changes;
        },
        timeout_ms, 100);
}

bool make_test_zip(const std::string &path, const std::string &body, std::string *why) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        std::string out;
        run_program({"mkdir", "-p", path.substr(0, slash)}, &out);
    }
    const std::string script = path + ".py";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // python3 opens the script. The body follows the `with` line directly, so its lines must come
    // indented.
    std::ofstream(script) << "import sys, zipfile\n"
                             "def info(name, mode=0o100644):\n"
                             "    i = zipfile.ZipInfo(name)\n"
                             "    i.create_system = 3\n"
                             "    i.external_attr = mode << 16\n"
                             "    return i\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                          << body;
    std::string out;
    const int status = run_program({"python3", script, path}, &out);
    unlink(script.c_str());
    if (status != 0 && why)
        *why = out;
    return status == 0;
}

size_t peak_kib(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoul(line.substr(6));
    return 0;
}

} // namespace e2e
