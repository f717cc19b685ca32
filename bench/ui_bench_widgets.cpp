// ui_bench's rows of lcdpanel's self-painting widgets, on the offscreen
// platform in this process:
//  - paint time per frame of the zoom scale, the jog slider and the ring
//    gauge against a QSlider / QProgressBar of the same size painted by the
//    style (ratio, target <= 3);
//  - an SVG icon label taken from the shared cache against a fresh render
//    of the same SVG (ratio, target <= 0.1).
#include "display.h"
#include "myqslider.h"
#include "roundprogressbar.h"
#include "svgiconlabel.h"
#include "zoomlogscale.h"

#include "bench_util.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace widget_rows {

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The median time of one frame: `step` moves the widget's value, then the
// widget paints itself (its paint handler, children left out) into an image.
double frame_us(QWidget *w, const std::function<void(int)> &step, int frames) {
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> t;
    t.reserve(frames);
    for (int i = 0; i < frames + 20; ++i) {
        step(i);
        img.fill(Qt::transparent);
        const double t0 = now_us();
        w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        if (i >= 20) // the first frames load fonts and caches
            t.push_back(now_us() - t0);
    }
    return bench::median(t);
}

const char kSvg[] = "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>"
                    "<path d='M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20zm-1 5h2v6h-2zm0 8h2v2h-2z' fill='#fff'/>"
                    "<rect x='3' y='18' width='18' height='3' rx='1'/></svg>";

} // namespace widget_rows

void widget_paint_rows(int seconds) {
    // The main process has no application of its own: one for these rows,
    // offscreen, with the tests' fonts.
    const std::string runtime = ui::make_runtime_dir();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("FONTCONFIG_FILE", ui::fonts_config().c_str(), 1);
    if (!runtime.empty())
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    int argc = 1;
    char name[] = "ui_bench";
    char *argv[] = {name, nullptr};
    {
        QApplication app(argc, argv);
        const int frames = 200 * std::max(1, seconds);
        printf("== lcdpanel widgets: paint time per frame, offscreen (median of %d frames)\n", frames);

        QSlider style_slider(Qt::Horizontal);
        style_slider.setRange(-50, 50);
        ZoomLogScale zoom;
        style_slider.resize(zoom.size());
        auto slide = [&](int i) { style_slider.setValue(i % 101 - 50); };
        const double zoom_us = widget_rows::frame_us(&zoom, [&](int i) { zoom.setValue(1 + (i % 47)); }, frames);
        const double zoom_ref = widget_rows::frame_us(&style_slider, slide, frames);

        MyQSlider jog(Qt::Horizontal);
        jog.setRange(-50, 50);
        jog.resize(269, 60);
        style_slider.resize(jog.size());
        const double jog_us = widget_rows::frame_us(&jog, [&](int i) { jog.setValue(i % 101 - 50); }, frames);
        const double jog_ref = widget_rows::frame_us(&style_slider, slide, frames);

        RoundProgressBar ring;
        ring.resize(208, 208);
        QProgressBar bar;
        bar.setRange(0, 200);
        bar.resize(ring.size());
        const double ring_us = widget_rows::frame_us(&ring, [&](int i) { ring.setValue(float(i % 201)); }, frames);
        const double ring_ref = widget_rows::frame_us(&bar, [&](int i) { bar.setValue(i % 201); }, frames);

        auto row = [](const char *what, double us, const char *ref, double ref_us) {
            printf("   %-28s %7.1f us, %-26s %7.1f us: ratio %.2f (<= 3)\n", what, us, ref, ref_us,
                   ref_us > 0 ? us / ref_us : 0.0);
        };
        row("ZoomLogScale 220x60", zoom_us, "QSlider 220x60 (style)", zoom_ref);
        row("MyQSlider 269x60", jog_us, "QSlider 269x60 (style)", jog_ref);
        row("RoundProgressBar 208x208", ring_us, "QProgressBar 208x208 (style)", ring_ref);

        // The icon: colours the cache already holds against colours it does
        // not (each a fresh render of the same SVG file).
        const QString svg = QDir(QString::fromStdString(runtime.empty() ? "/tmp" : runtime)).filePath("bench-icon.svg");
        QFile f(svg);
        if (f.open(QIODevice::WriteOnly)) {
            f.write(widget_rows::kSvg);
            f.close();
        }
        SvgIconLabel *icon = createSvgIconLabel(nullptr, svg, QSize(48, 48), "bench");
        const int n = 500 * std::max(1, seconds);
        std::vector<double> fresh, hit;
        for (int i = 0; i < n; ++i) {
            const double t0 = widget_rows::now_us();
            icon->setIconColor(QColor::fromRgb(0x10000 + i)); // never cached yet
            fresh.push_back(widget_rows::now_us() - t0);
        }
        for (int i = 0; i < n; ++i) {
            const double t0 = widget_rows::now_us();
            icon->setIconColor(QColor::fromRgb(0x10000 + i % 2));
            hit.push_back(widget_rows::now_us() - t0);
        }
        const double fresh_us = bench::median(fresh), hit_us = bench::median(hit);
        printf("== SvgIconLabel 48x48: cache hit %.1f us, fresh render of the same SVG %.1f us: ratio %.3f (<= 0.1)\n",
               hit_us, fresh_us, fresh_us > 0 ? hit_us / fresh_us : 0.0);
        delete icon;
        QFile::remove(svg);
    }
    if (!runtime.empty())
        rmdir(runtime.c_str());
}
