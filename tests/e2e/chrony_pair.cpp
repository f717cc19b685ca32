/*
 * Runs two chronyd processes, a server and a client, from files in one temporary folder.
 * start_server() must come first: it finds the programs, enters the private network and makes the
 * folder that start_client() and path_env() use. Failures are reported as text through why, and
 * the destructor ends both daemons before deleting the folder.
 */
#include "chrony_pair.h"

#include "kit.h"
#include "netns.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {

ChronyPair::~ChronyPair() {
    client_.stop();
    server_.stop();
    if (!dir_.empty()) {
        std::string out;
        run_program({"rm", "-rf", dir_}, &out);
    }
}

bool ChronyPair::start_server(std::string *why) {
    bool found = false;
    // The empty base stands for the installed system, giving /usr/sbin/chronyd. Both programs must
    // come from the same base.
    for (const std::string &base : {std::string(VIDCORE_ROOTFS_DIR) + "/../build-peers/chrony", std::string()}) {
        chronyd_ = base + "/usr/sbin/chronyd";
        chronyc_ = base + "/usr/bin/chronyc";
        if (access(chronyd_.c_str(), X_OK) == 0 && access(chronyc_.c_str(), X_OK) == 0) {
            found = true;
            break;
        }
    }
    if (!found) {
        *why = "chrony is not there (scripts/setup unpacks it into build-peers/chrony)";
        return false;
    }
    if (geteuid() != 0) {
        *why = "chronyd runs as root here";
        return false;
    }
    // Must come before the daemons start, since a child inherits the network namespace of the
    // thread that forks it.
    if (!enter_private_network(why))
        return false;
    char tmpl[] = "/tmp/chronyXXXXXX";
    if (!mkdtemp(tmpl)) {
        *why = "no folder for chrony";
        return false;
    }
    // 0700: chronyd keeps its command socket only in such a folder.
    dir_ = tmpl;
    {
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // chronyd reads it. "cmdport 0" opens no UDP command port, which leaves 323 to the client.
        std::ofstream(dir_ + "/server.conf") << "local stratum 8\nallow 127.0.0.1\nport " << kServerPort
                                             << "\ncmdport 0\npidfile " << dir_ << "/server.pid\nbindcmdaddress "
                                             << dir_ << "/server.sock\n";
        std::ofstream(dir_ + "/chronyc") << "#!/bin/sh\nexec " << chronyc_ << " -h 127.0.0.1 \"$@\"\n";
    }
    mkdir((dir_ + "/bin").c_str(), 0755);
    if (rename((dir_ + "/chronyc").c_str(), (dir_ + "/bin/chronyc").c_str()) != 0 ||
        chmod((dir_ + "/bin/chronyc").c_str(), 0755) != 0) {
        *why = "no chronyc stand-in";
        return false;
    }
    ChildOptions opt;
    opt.merge_stderr = true;
    // With -d chronyd stays in the foreground, so the pid held is the daemon's own, and it logs to
    // standard error, hence the merged pipe.
    if (!server_.start({chronyd_, "-x", "-u", "root", "-d", "-f", dir_ + "/server.conf"}, opt)) {
        *why = "chronyd did not start";
        return false;
    }
    return true;
}

bool ChronyPair::start_client(const std::string &vidcore_conf, std::string *why) {
    std::string conf = vidcore_conf;
    const std::string drift = "driftfile /tmp/chrony.drift\n";
    const size_t at = conf.find(drift);
    // The line must match exactly. Failing here keeps the client from running with a drift file
    // outside the pair's folder.
    if (at == std::string::npos) {
        *why = "vidcore's chrony.conf has no drift file line: " + conf;
        return false;
    }
    conf.replace(at, drift.size(), "driftfile " + dir_ + "/client.drift\n");
    // Appended directly, so the given text must end with a newline. "port 0" keeps the client from
    // serving time itself.
    conf += "pidfile " + dir_ + "/client.pid\nbindcmdaddress 127.0.0.1\nbindcmdaddress " + dir_ +
            "/client.sock\nport 0\n";
    {
        std::ofstream(dir_ + "/client.conf") << conf;
    }
    ChildOptions opt;
    opt.merge_stderr = true;
    if (!client_.start({chronyd_, "-x", "-u", "root", "-d", "-f", dir_ + "/client.conf"}, opt)) {
        *why = "the chrony client did not start";
        return false;
    }
    return true;
}

std::string ChronyPair::path_env() const {
    const char *path = getenv("PATH");
    return "PATH=" + dir_ + "/bin:" + (path ? path : "/usr/bin:/bin");
}

} // namespace e2e
