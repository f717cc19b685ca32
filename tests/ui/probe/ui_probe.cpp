// ui-probe: a bare window, the smallest Qt program a display, a launcher or
// a benchmark can be tried with. It fills its screen, says on standard
// output (and in <VIDCORE_FS_ROOT>/tmp/ui-probe.json) which screen and
// platform it got, counts the touches, keys and paints it sees, and runs
// until it is ended.
#include "probe_widget.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    ui::ProbeWidget w;
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    w.setGeometry(g);
    w.show();
    const std::string platform = QGuiApplication::platformName().toStdString();
    const char *display = getenv("DISPLAY");
    char line[256];
    snprintf(line, sizeof line, "{\"pid\": %d, \"screen\": \"%dx%d\", \"platform\": \"%s\", \"display\": \"%s\"}",
             static_cast<int>(getpid()), g.width(), g.height(), platform.c_str(), display ? display : "");
    printf("ui-probe: %s\n", line);
    fflush(stdout);
    if (const char *root = getenv("VIDCORE_FS_ROOT"))
        if (*root)
            std::ofstream(std::string(root) + "/tmp/ui-probe.json") << line << "\n";
    return app.exec();
}
