// boardctl: watch and change the simulated board of a host run through its
// socket, <root>/sim/board.sock (vidcore's), or <root>/sim/NAME.sock with
// --board NAME (a bridge daemon's own board).
//   boardctl [--root DIR] [--board NAME] list | get MODEL | set MODEL KEY=VALUE... | trace MODEL [--since MS]
// The root is $VIDCORE_FS_ROOT unless --root names one. Prints the result
// as JSON on one line; exit 0, 1 with the error on stderr, 2 for bad usage.
#include "json_parse.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: boardctl [--root DIR] [--board NAME] list | get MODEL | set MODEL KEY=VALUE... | "
                         "trace MODEL [--since MS]\n");
    return 2;
}

// Accepts only a complete non-negative decimal number: "" fails on *s, "12x" on *end, "-5" on the
// sign, and an overflow on errno, which strtoll leaves alone on success and so must be cleared
// first. *v is written even when the answer is false.
bool parse_ms(const char *s, long long *v) {
    char *end = nullptr;
    errno = 0;
    *v = std::strtoll(s, &end, 10);
    return *s && !*end && errno == 0 && *v >= 0;
}

} // namespace

int main(int argc, char **argv) {
    std::string root;
    std::string board = "board";
    bool have_root = false;
    long long since = 0;
    bool have_since = false;
    std::vector<std::string> pos;
    // Options may stand before, between or after the command's words, and a repeated one takes its
    // last value. An unknown option is not caught here: it joins the positional words.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--root") {
            if (++i >= argc)
                return usage();
            root = argv[i];
            have_root = true;
        } else if (a == "--board") {
            // The name becomes part of a file name, so an empty one or one with a slash is
            // refused, which keeps the socket directly under <root>/sim.
            if (++i >= argc || !*argv[i] || std::strchr(argv[i], '/'))
                return usage();
            board = argv[i];
        } else if (a == "--since") {
            if (++i >= argc || !parse_ms(argv[i], &since))
                return usage();
            have_since = true;
        } else {
            pos.push_back(a);
        }
    }
    if (pos.empty())
        return usage();
    nlohmann::json req;
    const std::string &cmd = pos[0];
    // have_since makes a stray --since a usage error for every command but trace; a trace without
    // it asks from 0.
    if (cmd == "list" && pos.size() == 1 && !have_since) {
        req = {{"cmd", "list"}};
    } else if (cmd == "get" && pos.size() == 2 && !have_since) {
        req = {{"cmd", "get"}, {"model", pos[1]}};
    } else if (cmd == "set" && pos.size() >= 3 && !have_since) {
        // "set lcd a=1 b=2" gives four words and sends args ["a=1","b=2"]; the pairs are not split
        // or checked on this side.
        req = {{"cmd", "set"}, {"model", pos[1]}, {"args", std::vector<std::string>(pos.begin() + 2, pos.end())}};
    } else if (cmd == "trace" && pos.size() == 2) {
        req = {{"cmd", "trace"}, {"model", pos[1]}, {"since_ms", since}};
    } else {
        return usage();
    }
    // An explicit --root wins even when empty; the environment is then not consulted.
    if (!have_root) {
        const char *env = std::getenv("VIDCORE_FS_ROOT");
        if (!env || !*env) {
            std::fprintf(stderr, "boardctl: no root: give --root DIR or set VIDCORE_FS_ROOT\n");
            return 2;
        }
        root = env;
    }
    const std::string path = root + "/sim/" + board + ".sock";
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The >= keeps room for the terminating NUL that the copy below includes.
    if (path.size() >= sizeof sa.sun_path) {
        std::fprintf(stderr, "boardctl: socket path too long: %s\n", path.c_str());
        return 1;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        std::fprintf(stderr, "boardctl: cannot reach the board at %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    // The newline ends the request; dump() escapes any newline inside a string, so no other can
    // appear.
    std::string line = req.dump() + "\n";
    for (size_t done = 0; done < line.size();) {
        // send may take only part of the line, hence the loop; MSG_NOSIGNAL turns a closed peer
        // into an error here instead of a SIGPIPE that ends the process.
        ssize_t n = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            std::fprintf(stderr, "boardctl: send: %s\n", std::strerror(errno));
            ::close(fd);
            return 1;
        }
        done += size_t(n);
    }
    std::string in;
    char buf[65536];
    // A stream keeps no message boundaries, so a reply may arrive in pieces; only the newline
    // marks it complete.
    while (in.find('\n') == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::fprintf(stderr, "boardctl: the board closed the connection without a reply\n");
            ::close(fd);
            return 1;
        }
        in.append(buf, size_t(n));
    }
    ::close(fd);
    nlohmann::json reply = json_parse_or_discarded<nlohmann::json>(in.substr(0, in.find('\n')));
    if (!reply.is_object() || !reply.contains("ok")) {
        std::fprintf(stderr, "boardctl: not a reply: %s\n", in.c_str());
        return 1;
    }
    // Only the boolean true counts as success; 1 or "true" takes the error path.
    if (reply["ok"] != true) {
        std::string e = reply.contains("error") && reply["error"].is_string() ? reply["error"].get<std::string>()
                                                                               : reply.dump();
        std::fprintf(stderr, "boardctl: %s\n", e.c_str());
        return 1;
    }
    // A missing "result" prints as null, since operator[] inserts it. The replace handler
    // substitutes invalid UTF-8, where the default would throw.
    std::printf("%s\n", reply["result"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return 0;
}
