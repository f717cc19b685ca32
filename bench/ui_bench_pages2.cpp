// ui_bench's rows of lcdpanel's power and pairing pages and overlays, on the
// offscreen platform in this process: for every page, the time of one
// refresh (with a model that changes every frame, or the page's own tick)
// plus the paint of the whole page with its children under the blue style
// sheet, against the 16.7 ms of a 60 Hz frame (ratio, target <= 0.5).
#include "display.h"
#include "overlaypages.h"
#include "pageframe.h"
#include "root.h"
#include "uitextmanager.h"

#include "bench_util.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace pages2_rows {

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
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        page->render(&img, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        if (i >= 20) // the first frames load fonts, pictures and caches
            t.push_back(now_us() - t0);
    }
    return bench::median(t);
}

struct Row {
    const char *name;
    QWidget *page;
    std::function<void(int)> refresh;
};

QJsonValue shortcuts(int count) {
    static const char *const names[] = {"LockLcd", "Standby", "ShutDown", "Restart", "SlaveBtMode"};
    QJsonArray list;
    for (int k = 0; k < count; ++k)
        list.append(QJsonObject{{"function", names[k % 5]}});
    return QJsonObject{{"list", list}};
}

} // namespace pages2_rows

void page_paint_rows2(int seconds) {
    const std::string runtime = ui::make_runtime_dir();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("FONTCONFIG_FILE", ui::fonts_config().c_str(), 1);
    if (!runtime.empty())
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    unsetenv("TZ"); // as lcdpanel's main, before any thread
    int argc = 1;
    char name[] = "ui_bench";
    char *argv[] = {name, nullptr};
    {
        QApplication app(argc, argv);
        ui::Root root; // the committed language file, and no daemon: the hardware request fails at once
        UITextManager texts(nullptr, 1, lcdLanguageFilePath());
        QWidget window;
        window.setFixedSize(640, 172);
        window.setAttribute(Qt::WA_StyledBackground, true);
        window.setProperty("class", QStringLiteral("widget1"));
        window.setStyleSheet(pageframe::loadStyleSheet(1));
        const int frames = 100 * std::max(1, seconds);

        auto *countDown = new CountDownWidget(&texts, &window);
        countDown->startCountDown(3);
        auto *standby = new StandbyPageWidget(&texts, &window);
        auto *saver = new DynamicScreensaverWidget(&texts, &window);
        saver->startScreensaver();
        auto *upgrade = new UpgradeWidget(&texts, &window);
        auto *shortcut = new ShortcutPageWidget(&texts, &window);
        auto *app34 = new ConnectAppWidget(&texts, &window, 1);
        auto *bt = new AutoBtPageWidget(&texts, &window);
        const QJsonValue twelve = pages2_rows::shortcuts(12), four = pages2_rows::shortcuts(4);
        std::vector<pages2_rows::Row> rows = {
            {"CountDownWidget", countDown, [&](int) { countDown->CountDownrefrush(); }},
            {"StandbyPageWidget", standby,
             [&](int i) {
                 StandbyPageVM vm;
                 vm.ipAddress = QStringLiteral("192.168.1.%1").arg(i % 255);
                 standby->updateFromVm(vm);
                 standby->TimeUpdate();
             }},
            {"DynamicScreensaverWidget", saver,
             [&](int i) {
                 DynamicScreensaverVM vm;
                 vm.batteryCapacity = i % 101;
                 vm.batteryCharging = i % 2;
                 saver->updateFromVm(vm);
                 saver->onAnimationTick();
             }},
            {"UpgradeWidget", upgrade, [&](int i) { upgrade->updateFromVm(i % 101); }},
            {"ShortcutPageWidget (rebuilt)", shortcut,
             [&](int i) {
                 ShortcutVM vm;
                 vm.shortcutList = i % 2 ? twelve : four;
                 vm.btDiscoverable = i % 2;
                 shortcut->updateFromVm(vm);
             }},
            {"ShortcutPageWidget (same)", shortcut,
             [&](int i) {
                 ShortcutVM vm;
                 vm.shortcutList = twelve;
                 vm.btDiscoverable = i % 2;
                 shortcut->updateFromVm(vm);
             }},
            {"ConnectAppWidget", app34,
             [&](int i) {
                 ConnectAppVM vm;
                 vm.apOn = true;
                 vm.apSsid = "Cam;Lab:" + std::to_string(i % 10);
                 vm.apPsk = "pass\\phrase" + std::to_string(i);
                 vm.wifiMac = "3c:6a:2c:01:02:03";
                 vm.languageId = i % 5;
                 app34->updateFromVm(vm);
             }},
            {"AutoBtPageWidget", bt,
             [&](int i) {
                 bt->bt_connect_hint(2 + i % 6);
                 bt->setRetranslatePending(true);
                 bt->updateFromVm(ConnectBTVM());
             }},
        };
        for (auto &r : rows)
            r.page->move(0, r.page == standby || r.page == saver || r.page == upgrade ? 0 : 30);
        window.show();
        app.processEvents();

        const double frame = 1e6 / 60;
        printf("== lcdpanel power, pairing and overlay pages: refresh plus paint, offscreen, blue theme "
               "(median of %d frames)\n",
               frames);
        for (auto &r : rows) {
            r.page->raise();
            const double us = pages2_rows::refresh_paint_us(r.page, r.refresh, frames);
            printf("   %-30s %7.1f us against a 60 Hz frame of %.0f us: ratio %.3f (<= 0.5)\n", r.name, us, frame,
                   us / frame);
        }
    }
    if (!runtime.empty())
        rmdir(runtime.c_str());
}
