#include "display.h"

#include "kit.h"
#include "time_scale.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace ui {

bool parse_screen_size(const std::string &text, int *width, int *height) {
    static const std::regex re("([1-9][0-9]{0,4})x([1-9][0-9]{0,4})");
    std::smatch m;
    if (!std::regex_match(text, m, re))
        return false;
    *width = std::stoi(m[1]);
    *height = std::stoi(m[2]);
    return true;
}

std::string make_runtime_dir() {
    char tmpl[] = "/tmp/vcuirunXXXXXX";
    if (!mkdtemp(tmpl))
        return "";
    chmod(tmpl, 0700);
    return tmpl;
}

std::string fonts_config() { return std::string(VIDCORE_ROOTFS_TEMPLATE) + "/etc/fonts/fonts.conf"; }

// A busy machine's Xvfb sometimes ends at once, its keymap not compiled
// ("Failed to activate virtual core keyboard"): it is started again, at most
// three times in all. One that runs and takes no display is not.
bool Display::start(int width, int height, std::string *why) {
    bool ended = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (start_once(width, height, why, &ended))
            return true;
        if (!ended)
            break;
    }
    return false;
}

bool Display::start_once(int width, int height, std::string *why, bool *ended) {
    stop();
    *ended = false;
    char tmpl[] = "/tmp/vcxvfbXXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) {
        *why = "cannot make a log file for Xvfb";
        return false;
    }
    close(fd);
    log_ = tmpl;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The display number comes on standard output; the log goes to its own
    // file so it cannot mix with it. exec keeps the shell's pid: the pid
    // this object ends is Xvfb's own.
    e2e::ChildOptions opt;
    if (!xvfb_.start({"/bin/sh", "-c", "exec Xvfb -displayfd 1 -nolisten tcp -screen 0 \"$1\" 2>\"$2\"", "sh", screen, log_},
                     opt)) {
        *why = "cannot start Xvfb";
        return false;
    }
    std::smatch m;
    if (!xvfb_.read_until(std::regex("([0-9]+)\n"), &m, e2e::scaled_ms(20000))) {
        const int status = xvfb_.wait(100);
        *ended = status != -2;
        *why = "Xvfb took no display within 20 s (exit status " + std::to_string(status) + "); its log:\n" +
               e2e::slurp(log_);
        stop();
        return false;
    }
    number_ = std::stoi(m[1]);
    runtime_dir_ = make_runtime_dir();
    return true;
}

void Display::stop() {
    if (xvfb_.pid() > 0)
        xvfb_.stop();
    number_ = -1;
    if (!log_.empty())
        unlink(log_.c_str());
    log_.clear();
    if (!runtime_dir_.empty()) {
        std::string out;
        e2e::run_program({"rm", "-rf", runtime_dir_}, &out);
    }
    runtime_dir_.clear();
}

std::string Display::name() const { return number_ < 0 ? "" : ":" + std::to_string(number_); }

std::vector<std::string> Display::env() const {
    return {"DISPLAY=" + name(), "QT_QPA_PLATFORM=xcb", "FONTCONFIG_FILE=" + fonts_config(),
            "XDG_RUNTIME_DIR=" + runtime_dir_};
}

bool Display::shot(const std::string &png, std::string *why) const {
    std::string out;
    int rc = e2e::run_program({"import", "-display", name(), "-window", "root", png}, &out);
    if (rc != 0 && why)
        *why = "import exited " + std::to_string(rc) + ": " + out;
    return rc == 0;
}

} // namespace ui
