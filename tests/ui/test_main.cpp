// The main of every Qt program's test program.
#include "test_main.h"

#include "display.h"
#include "netns.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QString>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The program's own settings (SCREEN, NETNS), generated per test program.
namespace ui {
extern const char kProgramName[];
extern const char kProgramScreen[]; // "WxH" or ""
extern const bool kProgramNetns;
} // namespace ui

// What Qt and its platform keep for the life of the process on purpose:
// the offscreen platform's screens and the D-Bus library's connection
// cache. Nothing of a program under test is hidden here.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libqoffscreen.so\nleak:QScreen::QScreen\nleak:libdbus-1.so\n";
}

namespace {

std::unique_ptr<ui::Display> g_display;
std::string g_network_why;
std::mutex g_mu;
std::vector<std::string> g_failing;
QtMessageHandler g_previous = nullptr;

void on_message(QtMsgType type, const QMessageLogContext &ctx, const QString &msg) {
    const std::string text = msg.toStdString();
    bool fail = false;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        for (const auto &t : g_failing)
            if (text.find(t) != std::string::npos)
                fail = true;
    }
    if (fail)
        ADD_FAILURE() << "the program reported: " << text;
    if (g_previous)
        g_previous(type, ctx, msg);
    else
        fprintf(stderr, "%s\n", text.c_str());
}

} // namespace

namespace ui {

const char *program_name() { return kProgramName; }
// The tree's folder, as every test program of the tree names it: no object
// holds the path itself.
const char *tree_dir() { return VIDCORE_BINARY_DIR; }
Display *display() { return g_display.get(); }
const std::string &private_network_why() { return g_network_why; }

void fail_on_message(const std::string &text) {
    std::lock_guard<std::mutex> lk(g_mu);
    g_failing.push_back(text);
}

void clear_failing_messages() {
    std::lock_guard<std::mutex> lk(g_mu);
    g_failing.clear();
}

} // namespace ui

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    if (ui::kProgramNetns && !e2e::private_network_once(&g_network_why) && g_network_why.empty())
        g_network_why = "no private network namespace";
    setenv("FONTCONFIG_FILE", ui::fonts_config().c_str(), 1);
    const std::string runtime = ui::make_runtime_dir();
    if (!runtime.empty())
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    int width = 0, height = 0;
    if (ui::parse_screen_size(ui::kProgramScreen, &width, &height)) {
        g_display = std::make_unique<ui::Display>();
        std::string why;
        if (!g_display->start(width, height, &why)) {
            fprintf(stderr, "%s: no display: %s\n", ui::kProgramName, why.c_str());
            return 1;
        }
        for (const auto &e : g_display->env())
            if (e.rfind("XDG_RUNTIME_DIR=", 0) != 0)
                putenv(strdup(e.c_str()));
        // The windows under test draw without GL: the xcb platform loads no
        // GL integration, whose driver the X client library loads and
        // unloads again, leaving an allocation the leak check at exit can
        // no longer name (nor suppress).
        setenv("QT_XCB_GL_INTEGRATION", "none", 1);
        // The xcb platform plugin stays mapped to the end: Qt unloads it with
        // the application, and the leak check at exit then walks thread-local
        // storage of a module that is gone (the sanitizer's tracer faults
        // now and then).
        const QString xcb = QLibraryInfo::location(QLibraryInfo::PluginsPath) + "/platforms/libqxcb.so";
        if (!dlopen(xcb.toLocal8Bit().constData(), RTLD_NOW | RTLD_NODELETE))
            fprintf(stderr, "%s: %s\n", ui::kProgramName, dlerror());
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    int rc;
    {
        QApplication app(argc, argv);
        g_previous = qInstallMessageHandler(on_message);
        rc = RUN_ALL_TESTS();
        qInstallMessageHandler(g_previous);
    }
    g_display.reset();
    if (!runtime.empty()) {
        const std::string cmd = "rm -rf '" + runtime + "'"; // our own mkdtemp folder
        if (system(cmd.c_str()) != 0) {
        }
    }
    return rc;
}
