// ui_bench's rows of lcdpanel's pages, on the offscreen platform in this
// process:
//  - for every page, the time of one refresh (updateFromVm with a model
//    that changes every frame) plus the paint of the whole page with its
//    children under the blue style sheet, against the 16.7 ms of a 60 Hz
//    frame (ratio, target <= 0.5);
//  - the processor time per second of control page 1 with the preview open
//    and a producer at 10 frames a second, against a bare QLabel showing
//    the same frames (ratio, target <= 2).
#include "ui_bench_pages.h"

#include "controlpages.h"
#include "display.h"
#include "mainmenupages.h"
#include "pageframe.h"
#include "preview_producer.h"
#include "root.h"
#include "shmframereader.h"
#include "shortcutpages.h"
#include "statusbarwidget.h"
#include "statuspages.h"
#include "uitextmanager.h"

#include "bench_util.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace page_rows {

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The median of refresh `i` followed by the page's paint into an image.
double refresh_paint_us(QWidget *page, const std::function<void(int)> &refresh, int frames) {
    QImage img(page->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> t;
    t.reserve(size_t(frames));
    for (int i = 0; i < frames + 20; ++i) {
        img.fill(Qt::transparent);
        const double t0 = now_us();
        refresh(i);
        // What the main window's event loop does after a refresh: the
        // children a page let go of are deleted, then it paints.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        page->render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        if (i >= 20) // the first frames load fonts, pictures and caches
            t.push_back(now_us() - t0);
    }
    return bench::median(t);
}

} // namespace page_rows

void page_paint_rows(int seconds) {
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
        ui::Root root; // the committed language file, and no daemon: the bar's request fails at once
        UITextManager texts(nullptr, 1, lcdLanguageFilePath());
        QWidget window;
        window.setFixedSize(640, 172);
        window.setAttribute(Qt::WA_StyledBackground, true);
        window.setProperty("class", QStringLiteral("widget1"));
        window.setStyleSheet(pageframe::loadStyleSheet(1));
        const int frames = 100 * std::max(1, seconds);

        auto *bar = new StatusBarWidget(&texts, &window);
        auto *p1 = new StatusPage1Widget(&texts, &window);
        auto *p2 = new StatusPage2Widget(&texts, &window);
        auto *p3 = new StatusPage3Widget(&texts, &window);
        auto *m1 = new MainMenuPage1Widget(&texts, &window);
        auto *m2 = new MainMenuPage2Widget(&texts, &window);
        auto *c1 = new ControlPage1Widget(&texts, &window);
        auto *c2 = new ControlPage2Widget(&texts, &window);
        auto *c3 = new ControlPage3Widget(&texts, &window);
        auto *e1 = new EncoderShortcutPage1Widget(&texts, &window);
        auto *e2 = new EncoderShortcutPage2Widget(&texts, &window);
        auto *e3 = new EncoderShortcutPage3Widget(&texts, &window);
        auto *d1 = new DecoderShortcutPage1Widget(&texts, &window);
        // Full strips of twelve cards, one of them switched at each refresh.
        const auto shortcuts = [](int i) {
            EncoderShortcutPageVM vm;
            vm.recordStatus = i % 3;
            vm.storageId = i % 2 ? 0 : 3;
            vm.storageLevel = i % 5;
            for (int k = 0; k < 12; ++k) {
                vm.osdLayouts.append({k, QStringLiteral("Layout %1").arg(k), k == i % 12, 0});
                vm.pushTargets.append({k, QStringLiteral("Target %1").arg(k), k == i % 12, k % 3, 0});
            }
            return vm;
        };
        const auto sources = [](int i) {
            DecoderShortcutPageVM vm;
            for (int k = 0; k < 12; ++k) {
                DecoderShortcutItem item;
                item.id = k;
                item.name = QStringLiteral("Source %1").arg(k);
                item.available = true;
                item.enabled = k == i % 12;
                vm.ndiSources.append(item);
                vm.pullStreams.append(item);
                vm.uvcDevices.append(item);
            }
            return vm;
        };
        std::vector<page_rows::Row> rows = {
            {"StatusBarWidget", bar,
             [&](int i) {
                 StatusBarVM vm;
                 vm.pageIndex = i % 6;
                 vm.recordingActive = i % 2;
                 vm.streamPublishing = i % 3 == 0;
                 vm.storageLevel = i % 5;
                 vm.btStatus = i % 9;
                 vm.wifiOn = vm.wifiConnected = i % 2;
                 bar->updateFromVm(vm);
             }},
            {"StatusPage1Widget", p1,
             [&](int i) {
                 StatusPage1VM vm;
                 vm.dashboardValid = 1;
                 vm.cpuTempC = 60 + i % 20;
                 vm.cpuPayload = i % 101;
                 vm.memoryUsagePercent = (i * 7) % 101;
                 vm.deviceName = QStringLiteral("Camera-%1").arg(i);
                 vm.viaLan = i % 2;
                 vm.viaWifi = !vm.viaLan;
                 vm.ipAddress = QStringLiteral("192.168.1.%1").arg(i % 255);
                 vm.rxMbps = i * 0.37;
                 vm.showRates = 1;
                 p1->updateFromVm(vm);
             }},
            {"StatusPage2Widget", p2,
             [&](int i) {
                 StatusPage2VM vm;
                 vm.hdmiOutputFormat = i % 2 ? QStringLiteral("1080p60") : QStringLiteral("2160p30");
                 vm.hdmiAudioSwitch = i % 2;
                 vm.mainWidth = 1920, vm.mainHeight = 1080, vm.mainFramerate = 60, vm.mainBitrate = 8000 + i;
                 p2->updateFromVm(vm);
                 if (i % 10 == 0)
                     p2->onStreamSwitchTimeout();
             }},
            {"StatusPage3Widget", p3,
             [&](int i) {
                 StatusPage3VM vm;
                 vm.audioSwitch = i % 2;
                 vm.audioVolume = i % 51;
                 vm.audioInputType = i % 6;
                 vm.audioBitrateId = i % 7;
                 p3->updateFromVm(vm);
             }},
            {"MainMenuPage1Widget", m1, [&](int i) { m1->updateFromVm(i % 2); }},
            {"MainMenuPage2Widget", m2, [&](int i) { m2->updateFromVm(i % 2); }},
            {"ControlPage1Widget", c1,
             [&](int i) {
                 // A zoom camera of 12x optical and 16x hybrid zoom, moving.
                 ControlPage1VM vm;
                 vm.currentZoom = 100 + (i * 37) % 1100;
                 vm.opticalMin = 100, vm.opticalMax = 1200, vm.opticalCur = vm.currentZoom;
                 vm.digitalZoomEnable = 1;
                 vm.hybridMin = 100, vm.hybridOptical = 1200, vm.hybridMax = 1600, vm.hybridCur = vm.currentZoom;
                 vm.tallyColorId = i % 4;
                 c1->updateFromVm(vm);
             }},
            {"ControlPage2Widget", c2,
             [&](int i) {
                 ControlPage2VM vm;
                 for (int k = 0; k < 8; ++k) {
                     vm.presetValid[size_t(k)] = (k + i) % 2;
                     vm.presetName[size_t(k)] = QStringLiteral("P%1").arg(k);
                     vm.presetAtCurrentZoom[size_t(k)] = k == i % 8;
                 }
                 vm.tallyColorId = i % 4;
                 c2->updateFromVm(vm);
             }},
            {"ControlPage3Widget", c3,
             [&](int i) {
                 ControlPage3VM vm;
                 vm.exposureModeId = i % 4;
                 vm.aeLockStatus = i % 2;
                 vm.wbModeId = i % 3;
                 vm.exposureBias = i % 7 - 3;
                 vm.tallyColorId = i % 4;
                 c3->updateFromVm(vm);
             }},
            {"EncoderShortcutPage1Widget", e1, [&](int i) { e1->updateFromVm(shortcuts(i)); }},
            {"EncoderShortcutPage2Widget", e2, [&](int i) { e2->updateFromVm(shortcuts(i)); }},
            {"EncoderShortcutPage3Widget", e3, [&](int i) { e3->updateFromVm(shortcuts(i)); }},
            {"DecoderShortcutPage1Widget", d1, [&](int i) { d1->updateFromVm(sources(i)); }},
        };
        for (auto &r : rows)
            r.page->move(0, r.page == bar ? 0 : 30);
        window.show();
        app.processEvents();

        const double frame = 1e6 / 60;
        printf("== lcdpanel pages: refresh plus paint, offscreen, blue theme (median of %d frames)\n", frames);
        for (auto &r : rows) {
            r.page->raise();
            const double us = page_rows::refresh_paint_us(r.page, r.refresh, frames);
            printf("   %-28s %7.1f us against a 60 Hz frame of %.0f us: ratio %.3f (<= 0.5)\n", r.name, us, frame,
                   us / frame);
        }
    }
    if (!runtime.empty())
        rmdir(runtime.c_str());
}

namespace page_rows {

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One window of `ms` of this process's event loop: the producer hands over
// a new frame every 100 ms and `tick` runs every 100 ms beside it; the
// processor time the window took.
double window_cpu(ui::PreviewProducer &producer, const std::function<void()> &tick, int ms) {
    std::vector<uint8_t> pixels(ui::PreviewProducer::kPixelBytes);
    int n = 0;
    QTimer produce;
    produce.setInterval(100);
    QObject::connect(&produce, &QTimer::timeout, [&] {
        ++n;
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i / 576 + n * 7);
        producer.put(pixels);
    });
    QTimer refresh;
    refresh.setInterval(100);
    QObject::connect(&refresh, &QTimer::timeout, tick);
    const double c0 = cpu_seconds();
    produce.start();
    refresh.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return cpu_seconds() - c0;
}

} // namespace page_rows

// Control page 1 with the preview open (its own 100 ms read through the
// preview reader, and the main window's 100 ms refresh), a producer at 10
// frames a second, against a bare QLabel that shows the same frames read
// straight from the memory on the same 100 ms: processor time per second.
void preview_cpu_rows(int seconds) {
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
        ui::Root root;
        UITextManager texts(nullptr, 1, lcdLanguageFilePath());
        ui::PreviewProducer producer;
        if (!producer.ok()) {
            printf("== lcdpanel control page 1 preview: no preview memory\n");
            return;
        }
        QWidget window;
        window.setFixedSize(640, 172);
        window.setAttribute(Qt::WA_StyledBackground, true);
        window.setProperty("class", QStringLiteral("widget1"));
        window.setStyleSheet(pageframe::loadStyleSheet(1));
        auto *page = new ControlPage1Widget(&texts, &window);
        page->move(0, 30);
        auto *bare = new QLabel(&window);
        bare->setGeometry(0, 30, 192, 108);
        bare->hide();
        window.show();
        page->shared_memory_init();
        page->onPreviewClicked();

        // The bare label's own view of the memory, as a reader without the page.
        std::vector<uint8_t> frame(ui::PreviewProducer::kPixelBytes);
        auto bareTick = [&] {
            if (ShmFrameReader::readFrame(frame.data()) == 0)
                return;
            const QImage image(frame.data(), ShmFrameReader::kWidth, ShmFrameReader::kHeight,
                               ShmFrameReader::kWidth * 3, QImage::Format_RGB888);
            bare->setPixmap(QPixmap::fromImage(image));
        };
        // The camera at rest (the model the same at every refresh) and
        // zooming (a new zoom position at every refresh, the scale redrawn).
        ControlPage1VM rest;
        rest.currentZoom = 100;
        rest.opticalMin = 100, rest.opticalMax = 1200, rest.opticalCur = 100;
        // And, to tell the two apart, the preview without the refresh.
        const struct {
            const char *name;
            int step; // -1: no refresh
        } cases[] = {{"at rest", 0}, {"zooming", 10}, {"preview only", -1}};
        const int windows = 2 * std::max(1, seconds);
        printf("== lcdpanel control page 1, preview open, a producer at 10 frames/s, offscreen (%d 1 s windows each)\n",
               windows);
        for (const auto &c : cases) {
            ControlPage1VM vm = rest;
            double pageCpu = 0, bareCpu = 0;
            for (int w = 0; w < windows; ++w) {
                bare->hide();
                page->show();
                page->raise();
                pageCpu += page_rows::window_cpu(
                    producer,
                    [&] {
                        if (c.step < 0)
                            return;
                        vm.currentZoom = 100 + (vm.currentZoom - 100 + c.step) % 1100;
                        vm.opticalCur = vm.currentZoom;
                        page->updateFromVm(vm);
                    },
                    1000);
                page->hide();
                bare->show();
                bareCpu += page_rows::window_cpu(producer, bareTick, 1000);
            }
            const double pagePerS = pageCpu / windows * 1000, barePerS = bareCpu / windows * 1000;
            printf("   %-12s page %6.2f ms CPU/s, bare QLabel %6.2f ms CPU/s: ratio %.2f (<= 2)\n",
                   c.name, pagePerS, barePerS, barePerS > 0 ? pagePerS / barePerS : 0.0);
        }
        ShmFrameReader::close();
    }
    if (!runtime.empty())
        rmdir(runtime.c_str());
}
