// ui_bench's rows of lcdpanel's settings, dialog, network, power and pairing
// pages and overlays, on the offscreen platform in this process: for every
// page, the time of one refresh (with a model that changes every frame, or
// the page's own tick) plus the paint of the whole page with its children
// under the blue style sheet, against the 16.7 ms of a 60 Hz frame (ratio,
// target <= 0.5; the Wi-Fi list, which reads the application manager's
// Wi-Fi control, is not among them); and
// network page 1 encoding and painting its three QR codes per refresh
// against libqrencode encoding them alone (ratio, target <= 3).
#include "ui_bench_pages.h"

#include "display.h"
#include "networkpages.h"
#include "overlaypages.h"
#include "qrcodewidget.h"
#include "pageframe.h"
#include "root.h"
#include "settingsdialogs.h"
#include "settingspages.h"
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

using page_rows::now_us;
using page_rows::refresh_paint_us;
using page_rows::Row;

// Cycles through five function names, so a count of 12 gives indices 0 to 11 with "LockLcd" at 0,
// 5 and 10, and a count of 4 leaves out "SlaveBtMode". The array is wrapped in an object under the
// key "list", and that object is what the shortcut page's model receives.
QJsonValue shortcuts(int count) {
    static const char *const names[] = {"LockLcd", "Standby", "ShutDown", "Restart", "SlaveBtMode"};
    QJsonArray list;
    for (int k = 0; k < count; ++k)
        list.append(QJsonObject{{"function", names[k % 5]}});
    return QJsonObject{{"list", list}};
}

// Network page 1: a refresh that encodes its three codes plus the paint of
// the three, against libqrencode encoding the same three texts alone. The
// texts change every frame, as a new address would, so nothing is kept.
NetworkSettingsPageVM codesVm(int i) {
    NetworkSettingsPageVM vm;
    vm.apOn = vm.lanOrWifiActive = true;
    // The network name repeats after 100 frames, but the pass phrase carries the full index, so
    // this text differs in every frame. The semicolon, colon and backslash are special characters
    // in Wi-Fi join codes, so the texts exercise that case too.
    vm.apQrText = wifiJoinCode(QStringLiteral("Cam;Lab:%1").arg(i % 100), QStringLiteral("pass\\phrase-%1").arg(i));
    vm.apWebUrl = QStringLiteral("http://170.128.88.1");
    // The address changes from each frame to the next and the pair repeats only after 1000 frames.
    // The last part stays within 2 to 201: frame 205 gives 192.168.205.7.
    vm.lanWebUrl = QStringLiteral("http://192.168.%1.%2").arg(i % 250).arg(i % 200 + 2);
    return vm;
}

// Times two things back to back in each frame: the page's refresh with the painting of its code
// widgets, then plain encoding of the same strings. Both share one model, so the ratio compares
// equal input. The window must already be shown, since the page is created here as its child and
// has to become visible for its layout.
void network_qr_row(UITextManager &texts, QWidget &window, int frames) {
    auto *page = new NetworkSettingsPage1Widget(&texts, &window);
    page->move(0, 30);
    page->raise();
    // A child added to a window that is already visible stays hidden until it is shown explicitly.
    // The events processed next let the layout settle before any code is rendered.
    page->show();
    QCoreApplication::processEvents();
    // The pointers are collected once and used in all frames, so this relies on updateFromVm
    // keeping the same QrcodeWidget objects rather than replacing them.
    const QList<QrcodeWidget *> codes = page->findChildren<QrcodeWidget *>();
    // One image serves all codes and frames, which keeps its allocation out of the timing.
    // Painting beyond 92 by 92 pixels would be clipped.
    QImage img(92, 92, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> pageUs, encodeUs;
    // The 20 extra frames are warm-up: they run in full but are left out of both lists below.
    for (int i = 0; i < frames + 20; ++i) {
        const NetworkSettingsPageVM vm = codesVm(i);
        const double t0 = now_us();
        page->updateFromVm(vm);
        for (QrcodeWidget *c : codes) {
            img.fill(Qt::transparent);
            // Renders each code widget by itself, without the window background flag, so the rest
            // of the page's painting is not counted in this row.
            c->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        const double t1 = now_us();
        for (const QString &t : {vm.apQrText, vm.apWebUrl, vm.lanWebUrl}) {
            // The byte array needs a name here because the encoder reads through a raw pointer
            // into it.
            const QByteArray utf8 = t.toUtf8();
            // Version 0 lets the library choose the smallest symbol that fits, and the last
            // argument keeps letter case. Freeing the result is part of the measured time; if
            // encoding fails the result is null, which QRcode_free accepts.
            QRcode_free(QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
        }
        const double t2 = now_us();
        if (i >= 20) {
            pageUs.push_back(t1 - t0);
            encodeUs.push_back(t2 - t1);
        }
    }
    // The ratio is taken between two medians, not as a median of ratios per frame, so a single
    // slow frame hardly moves it. With 300 us for the page and 120 us for encoding it prints 2.50.
    const double p = bench::median(pageUs), e = bench::median(encodeUs);
    printf("== network page 1: a refresh encoding and painting its three QR codes against libqrencode alone "
           "(median of %d frames)\n",
           frames);
    printf("   page %7.1f us, encoding alone %7.1f us: ratio %.2f (<= 3)\n", p, e, e > 0 ? p / e : 0.0);
    // Deleting the page also removes it from the window's children, so the window does not delete
    // it a second time.
    delete page;
}

} // namespace pages2_rows

// Prepares the environment, builds all pages on one window, then runs each row through
// refresh_paint_us and finishes with the QR comparison. The environment has to be set before
// QApplication exists, because Qt picks its platform plugin during construction.
void page_paint_rows2(int seconds) {
    const std::string runtime = ui::make_runtime_dir();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("FONTCONFIG_FILE", ui::fonts_config().c_str(), 1);
    // An empty path means there is no directory to use, so the variable keeps its current value
    // and the removal at the end is skipped.
    if (!runtime.empty())
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    unsetenv("TZ"); // as lcdpanel's main, before any thread
    // QApplication keeps references to argc and argv for its whole life, so they are declared
    // outside the block that holds it.
    int argc = 1;
    char name[] = "ui_bench";
    char *argv[] = {name, nullptr};
    {
        QApplication app(argc, argv);
        ui::Root root; // the committed language file, and no daemon: the hardware request fails at once
        // Declared before the window so that it is destroyed after it: the pages are deleted with
        // the window and were given a pointer to this object.
        UITextManager texts(nullptr, 1, lcdLanguageFilePath());
        QWidget window;
        window.setFixedSize(640, 172);
        window.setAttribute(Qt::WA_StyledBackground, true);
        // Set before the style sheet is applied, since Qt matches selectors on properties when it
        // styles a widget and does not restyle it when a property changes later.
        window.setProperty("class", QStringLiteral("widget1"));
        window.setStyleSheet(pageframe::loadStyleSheet(1));
        // Zero or negative seconds still give 100 frames; 5 seconds give 500. Each row runs 20
        // more as warm-up.
        const int frames = 100 * std::max(1, seconds);

        // The window owns this page and the ones below as their parent, so none of them is deleted
        // by hand.
        auto *countDown = new CountDownWidget(&texts, &window);
        // Started once, outside the timing. The row below only calls the refresh and does not
        // restart the count.
        countDown->startCountDown(3);
        auto *standby = new StandbyPageWidget(&texts, &window);
        auto *saver = new DynamicScreensaverWidget(&texts, &window);
        saver->startScreensaver();
        auto *upgrade = new UpgradeWidget(&texts, &window);
        auto *shortcut = new ShortcutPageWidget(&texts, &window);
        auto *app34 = new ConnectAppWidget(&texts, &window, 1);
        auto *bt = new AutoBtPageWidget(&texts, &window);
        // Both lists are built once, so creating the JSON is not part of any measured refresh.
        const QJsonValue twelve = pages2_rows::shortcuts(12), four = pages2_rows::shortcuts(4);
        // These lambdas capture the local page pointers and lists by reference, so the rows must
        // not outlive this block.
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
                 // Odd frames get twelve entries and even frames four, so each refresh brings a
                 // list that differs from the one before.
                 vm.shortcutList = i % 2 ? twelve : four;
                 vm.btDiscoverable = i % 2;
                 shortcut->updateFromVm(vm);
             }},
            {"ShortcutPageWidget (same)", shortcut,
             [&](int i) {
                 ShortcutVM vm;
                 // The list stays the same and only the Bluetooth flag flips, which gives the cost
                 // of a refresh with no change in the entries. The previous row ends on an odd
                 // frame and so leaves this same twelve-entry list on the page.
                 vm.shortcutList = twelve;
                 vm.btDiscoverable = i % 2;
                 shortcut->updateFromVm(vm);
             }},
            {"ConnectAppWidget", app34,
             [&](int i) {
                 ConnectAppVM vm;
                 vm.apOn = true;
                 vm.apSsid = "Cam;Lab:" + std::to_string(i % 10);
                 // The network name repeats every 10 frames, but the pass phrase does not, so no
                 // two frames of this row carry the same pair.
                 vm.apPsk = "pass\\phrase" + std::to_string(i);
                 vm.wifiMac = "3c:6a:2c:01:02:03";
                 vm.languageId = i % 5;
                 app34->updateFromVm(vm);
             }},
            {"AutoBtPageWidget", bt,
             [&](int i) {
                 // Cycles through the hints 2 to 7. The model passed below is a default one each
                 // time, so the variation comes from this call and from the pending flag, which is
                 // set again before every update.
                 bt->bt_connect_hint(2 + i % 6);
                 bt->setRetranslatePending(true);
                 bt->updateFromVm(ConnectBTVM());
             }},
        };
        // The settings pages and dialogs, the network pages.
        const auto add = [&](const char *rowName, auto *page, auto refresh) {
            // The page and the model builder are captured by value because both are parameters
            // that end when this lambda returns. The page keeps its concrete type, so updateFromVm
            // is called directly and the page classes need no common base beyond QWidget.
            rows.push_back({rowName, page, [page, refresh](int i) { page->updateFromVm(refresh(i)); }});
        };
        add("GeneralEditPageWidget", new GeneralEditPageWidget(&texts, &window), [](int i) {
            EditModePageVM vm;
            // Types run from 1 to 8 and values from 0 to 3. Both follow the same index, so eight
            // pairs occur: type 1 comes with value 0, type 6 with value 1.
            vm.type = 1 + i % 8;
            vm.value = i % 4;
            return vm;
        });
        add("GeneralSliderPageWidget", new GeneralSliderPageWidget(&texts, &window), [](int i) {
            SliderModePageVM vm;
            vm.type = 1 + i % 3;
            // The remainder by 101 includes both ends, 0 and 100.
            vm.value = i % 101;
            return vm;
        });
        add("GeneralConfirmPageWidget", new GeneralConfirmPageWidget(&texts, &window), [](int i) {
            ConfirmDialogPageVM vm;
            vm.type = 1 + i % 6;
            return vm;
        });
        const auto system = [](int i) {
            SystemSettingsPageVM vm;
            vm.usbOtgId = i % 2;
            vm.deviceName = QStringLiteral("Camera-%1").arg(i);
            // Pads the minutes to two digits: frame 7 gives 00:07:00 and frame 65 gives 00:05:00.
            vm.deviceStartTime = QStringLiteral("00:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'));
            vm.firmwareVersion = QStringLiteral("1.0.%1").arg(i);
            vm.lowpowerMode = i % 2;
            return vm;
        };
        add("SystemSettingsPage1Widget", new SystemSettingsPage1Widget(&texts, &window), system);
        add("SystemSettingsPage2Widget", new SystemSettingsPage2Widget(&texts, &window), system);
        add("SystemSettingsPage3Widget", new SystemSettingsPage3Widget(&texts, &window), system);
        add("SystemSettingsPage4Widget", new SystemSettingsPage4Widget(&texts, &window), system);
        add("SystemSettingsPage5Widget", new SystemSettingsPage5Widget(&texts, &window), system);
        const auto camera = [](int i) {
            CameraSettingsPageVM vm;
            vm.lcdLocked = i % 2;
            // Brightness runs from 10 to 99, and the sleep value below from 1 to 30, so neither
            // reaches zero.
            vm.lcdBright = 10 + i % 90;
            vm.tallyLedOn = i % 3 == 0;
            vm.tallyLedColorId = i % 4;
            vm.lcdSleep = 1 + i % 30;
            return vm;
        };
        add("CameraSettingsPage1Widget", new CameraSettingsPage1Widget(&texts, &window), camera);
        add("CameraSettingsPage2Widget", new CameraSettingsPage2Widget(&texts, &window), camera);
        add("CameraSettingsPage3Widget", new CameraSettingsPage3Widget(&texts, &window), camera);
        const auto video = [](int i) {
            VideoSettingsPageVM vm;
            vm.hdmiAudioSwitch = i % 2;
            vm.hdmiOutputFormat = i % 2 ? QStringLiteral("1080p60") : QStringLiteral("2160p30");
            return vm;
        };
        add("VideoSettingsPage1Widget", new VideoSettingsPage1Widget(&texts, &window), video);
        add("VideoSettingsPage2Widget", new VideoSettingsPage2Widget(&texts, &window), video);
        add("Audio_settings_page_widget", new Audio_settings_page_widget(&texts, &window), [](int i) {
            AudioSettingsPageVM vm;
            vm.audioSwitch = i % 2;
            vm.audioVolume = i % 101;
            vm.audioInputType = i % 6;
            return vm;
        });
        const auto media = [](int i) {
            MediaSettingsPageVM vm;
            vm.ndiSwitch = i % 2;
            vm.ndiMachineName = QStringLiteral("NDI-%1").arg(i);
            vm.storageId = i % 2 ? 0 : 3;
            vm.recordStatus = i % 3;
            return vm;
        };
        add("MediaSettingsPage1Widget", new MediaSettingsPage1Widget(&texts, &window), media);
        add("MediaSettingsPage2Widget", new MediaSettingsPage2Widget(&texts, &window), media);
        add("Decoding_settings_page_widget", new Decoding_settings_page_widget(&texts, &window), [](int i) {
            DecodingSettingsPageVM vm;
            vm.option1 = quint8(i % 2);
            vm.option2 = quint8(i % 3);
            return vm;
        });
        const auto network = [](int i) {
            NetworkSettingsPageVM vm;
            vm.wifiOn = vm.apOn = vm.anyNetwork = vm.lanActive = vm.lanOrWifiActive = true;
            vm.btStatus = i % 3;
            vm.apQrText = wifiJoinCode(QStringLiteral("Cam;Lab:%1").arg(i % 10), QStringLiteral("pass\\phrase"));
            vm.apWebUrl = QStringLiteral("http://192.168.8.1");
            vm.lanWebUrl = QStringLiteral("http://192.168.1.%1").arg(i % 255);
            // Four entries in each model, with states that move along by one per frame: in frame 1
            // share0 gets 1 and 1, share1 gets 0 and 2.
            for (int k = 0; k < 4; ++k)
                vm.nasList.append({QStringLiteral("share%1").arg(k), (k + i) % 2, (k + i) % 3});
            return vm;
        };
        add("NetworkSettingsPage1Widget", new NetworkSettingsPage1Widget(&texts, &window), network);
        add("NetworkSettingsPage2Widget", new NetworkSettingsPage2Widget(&texts, &window), network);
        add("NetworkSettingsPage3Widget", new NetworkSettingsPage3Widget(&texts, &window), network);
        add("NetworkWlanPageWidget", new NetworkWlanPageWidget(&texts, &window), [](int i) {
            WifiVM vm;
            vm.ssid = QStringLiteral("Office-%1").arg(i % 10);
            vm.ip = QStringLiteral("192.168.1.%1").arg(i % 255);
            vm.phase = QStringLiteral("idle");
            return vm;
        });
        // The comparisons bind before the conditional, so the three named pages start at the top
        // edge and all others 30 pixels lower. The shortcut page is in two rows and is simply
        // moved twice to the same place.
        for (auto &r : rows)
            r.page->move(0, r.page == standby || r.page == saver || r.page == upgrade ? 0 : 30);
        // Shown after all these pages exist, which makes them visible with their parent. The
        // events processed next deliver pending show and layout work before the first row is
        // timed.
        window.show();
        app.processEvents();

        // About 16667 us, so the 0.5 target allows roughly 8333 us: a page that takes 4000 us
        // prints 0.240.
        const double frame = 1e6 / 60;
        printf("== lcdpanel settings, network, power and pairing pages: refresh plus paint, offscreen, blue theme "
               "(median of %d frames)\n",
               frames);
        for (auto &r : rows) {
            r.page->raise();
            const double us = pages2_rows::refresh_paint_us(r.page, r.refresh, frames);
            printf("   %-30s %7.1f us against a 60 Hz frame of %.0f us: ratio %.3f (<= 0.5)\n", r.name, us, frame,
                   us / frame);
        }
        pages2_rows::network_qr_row(texts, window, frames);
    }
    // Runs after the block has closed, when the application and its helpers are destroyed, because
    // rmdir removes only an empty directory.
    if (!runtime.empty())
        rmdir(runtime.c_str());
}
