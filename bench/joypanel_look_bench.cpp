// joypanel's look on the offscreen platform:
//  1. the layout and style switch (Widget::ui_change) from the LCD layout
//     to the HDMI one and back, against setting the same style sheet alone
//     on the window and its 795-widget form (target at most 3);
//  2. showing one page (the page switch of the current layout) against the
//     16.7 ms frame interval of a 60 Hz output (target at most 0.5).
// The window's /osd port is fixed: the run is in a private network
// namespace.
#include "widget.h"

#include "netns.h"
#include "root.h"

#include "bench_util.h"
#include "joypanel_bench.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 7;
constexpr double kFrameMs = 1000.0 / 60;

using jp_bench::now_ms;

QString sheet(const char *path) {
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("joypanel_look_bench: joypanel's layout switch against a bare style sheet, a page shown against a frame\n");
    // Before any thread.
    if (!jp_bench::start_offscreen_in_private_network())
        return 0;
    ui::Root root;
    QApplication app(argc, argv);
    auto *w = new Widget;
    for (QTimer *t : w->findChildren<QTimer *>())
        t->stop();
    w->show();
    app.processEvents();
    const QString lcd = sheet(":/style_1.qss"), hdmi = sheet(":/style_hdmi_1.qss");
    if (lcd.isEmpty() || hdmi.isEmpty()) {
        printf("   no style sheets in the resources\n");
        return 1;
    }
    std::vector<double> sw_ms, sheet_ms, page_ms;
    for (int i = 0; i < kRounds; ++i) {
        // The switch there and back, then the two sheets alone.
        double t0 = now_ms();
        w->display_mode = 1;
        w->ui_change();
        w->display_mode = 0;
        w->ui_change();
        app.processEvents();
        sw_ms.push_back(now_ms() - t0);
        t0 = now_ms();
        w->setStyleSheet(hdmi);
        w->setStyleSheet(lcd);
        app.processEvents();
        sheet_ms.push_back(now_ms() - t0);
        // One page shown: the main menu, then back to the one-channel view.
        t0 = now_ms();
        w->cur_page = 3;
        w->Page_show_lcd();
        app.processEvents();
        page_ms.push_back(now_ms() - t0);
        w->cur_page = 0;
        w->Page_show_lcd();
        app.processEvents();
    }
    const double s = bench::median(sw_ms), b = bench::median(sheet_ms), p = bench::median(page_ms);
    printf("   %-52s %10s %10s %8s %8s\n", "row", "joypanel", "peer", "ratio", "target");
    printf("   %-52s %8.1fms %8.1fms %8.3f %8s\n", "ui_change LCD -> HDMI -> LCD vs the two sheets alone", s, b, s / b,
           "<= 3");
    printf("   %-52s %8.2fms %8.1fms %8.3f %8s\n", "one page shown vs a 60 Hz frame", p, kFrameMs, p / kFrameMs,
           "<= 0.5");
    delete w;
    return 0;
}
