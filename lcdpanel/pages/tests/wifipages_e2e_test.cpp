// The WLAN page and the Wi-Fi list on a device with the web service, whose
// station plays the networks of <root>/sim/wifi.json: the WLAN switch turns
// the station on, a scan lists the network, the pass phrase typed on the
// keyboard joins it (status 4 and its address, shown on the WLAN page) and
// a wrong one is refused by the station (status 5). The application
// manager's commands go through the set-request queue's own handling, as
// the main window queues them, and their results come back to it.
#include "networkpages.h"

#include "api_transport.h"
#include "appmanager_test.h"
#include "http_com.h"
#include "http_com_set.h"

#include "fixture.h"
#include "kit.h"

#include "page_host.h"
#include "pages_e2e_device.h"

#include "hostroot.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <memory>
#include <string>

namespace lcd_wifi_pages_e2e {

QPoint centreIn(QWidget *w, QWidget *window) { return w->mapTo(window, w->rect().center()); }

class WifiPagesE2E : public ::testing::Test {
  protected:
    // The program's one device, shared by its sources.
    static e2e::Device &device() { return pages_e2e::DeviceEnvironment::device(); }
    void SetUp() override {
        device();
        ASSERT_TRUE(pages_e2e::DeviceEnvironment::started()) << device().log_tail(4000);
        ui::fail_on_message(pages_test::kMissingText);
        ASSERT_EQ(write_file_atomic(device().root() + "/sim/wifi.json",
                                    R"({"networks":[{"ssid":"Cam;Lab:1","psk":"rightphrase","ip":"192.168.77.20",)"
                                    R"("signalLevel":[3],"frequency":[2412],"flags":["[WPA2-PSK-CCMP][ESS]"]}]})"),
                  0);
        fs_root_set(device().root());
        ipc_tag_set(device().ipc_tag());
        set_http_port(QString::number(device().http_port()));
        manager.reset(appManagerForTest(nullptr));
        // As the main window: each command through the queue's handling,
        // its result back to the manager.
        QObject::connect(manager.get(), &AppManager::wifiCommandRequested, manager.get(), [this](const QByteArray &c) {
            api_set_thread_class(ApiThread::kWorker);
            QJsonObject message = QJsonDocument::fromJson(c).object();
            message.insert("http_type", 93); // the queue's type of a Wi-Fi command
            const QString result =
                Http_com_set::handleMessage(QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString());
            api_set_thread_class(ApiThread::kGui);
            manager->handleWifiResult(result);
        }, Qt::QueuedConnection);
        manager->initWifi(QString::number(device().http_port()));
        wlan = host.place(new NetworkWlanPageWidget(&host.texts, &host.window));
        list = new WifiSettingsPageWidget(manager.get(), &host.texts, &host.window);
        list->move(0, 30);
        list->hide();
        QObject::connect(manager.get(), &AppManager::wifiVmChanged, wlan, [this] { wlan->updateFromVm(manager->wifiVm()); });
        QObject::connect(wlan, &NetworkWlanPageWidget::switchRequested, manager.get(), &AppManager::setWifiEnabled);
        QObject::connect(wlan, &NetworkWlanPageWidget::refreshRequested, manager.get(), &AppManager::refreshWifiList);
        QObject::connect(wlan, &NetworkWlanPageWidget::pageVisibilityChanged, manager.get(),
                         [this](bool v) { manager->setWifiPageVisible(v, false); });
        QObject::connect(list, &WifiSettingsPageWidget::passwordModeChanged, list,
                         [this](bool editing) { list->move(0, editing ? 0 : 30); });
    }
    void TearDown() override {
        delete list;
        delete wlan;
        manager.reset();
        set_http_port(QString());
    }
    // Poll cycles until `done` holds.
    bool pollUntil(const std::function<bool(const WifiVM &)> &done) {
        return e2e::poll_until(
            [&] {
                api_set_thread_class(ApiThread::kWorker);
                manager->poller()->pollOnce();
                api_set_thread_class(ApiThread::kGui);
                QCoreApplication::processEvents();
                return done(manager->wifiVm());
            },
            e2e::scaled_ms(20000), 50);
    }
    void tap(QWidget *w) {
        ui::tap(&host.window, centreIn(w, &host.window));
        QCoreApplication::processEvents();
    }
    void type(const QString &letters) {
        const QString row = QStringLiteral("qwertyuiopasdfghjklzxcvbnm");
        for (QChar c : letters)
            tap(list->findChild<QPushButton *>(QStringLiteral("wifiKey%1").arg(row.indexOf(c))));
    }
    QPushButton *card(const QString &ssid) const {
        for (QPushButton *b : list->findChild<QScrollArea *>()->widget()->findChildren<QPushButton *>())
            if (b->accessibleName() == ssid && !b->isHidden())
                return b;
        return nullptr;
    }
    // Picks the network, types the pass phrase and submits it; the status
    // the station then settles in.
    int join(const QString &phrase) {
        if (!card("Cam;Lab:1"))
            return -1;
        tap(card("Cam;Lab:1"));
        if (!list->isPasswordMode())
            return -2;
        type(phrase);
        tap(list->findChild<QPushButton *>("wifiKeyboardSubmit"));
        if (list->isPasswordMode())
            return -3;
        pollUntil([](const WifiVM &vm) {
            return !vm.commandBusy && (vm.connectStatus == 4 || vm.connectStatus == 5 || vm.connectStatus == 3);
        });
        return manager->wifiVm().connectStatus;
    }

    pages_test::PageHost host;
    std::unique_ptr<AppManager> manager;
    NetworkWlanPageWidget *wlan = nullptr;
    WifiSettingsPageWidget *list = nullptr;
};


TEST_F(WifiPagesE2E, TheSwitchAndAJoinReachTheStationAndThePagesShowTheResult) {
    ASSERT_TRUE(host.show());
    ASSERT_TRUE(pollUntil([](const WifiVM &vm) { return vm.statusValid; }));
    auto *sw = wlan->findChild<QPushButton *>("wlanSwitch");
    if (manager->wifiVm().wifiOn) {
        tap(sw); // off first, so that the switch is seen turning it on
        ASSERT_TRUE(pollUntil([](const WifiVM &vm) { return !vm.commandBusy && !vm.wifiOn; }));
    }
    tap(sw);
    ASSERT_TRUE(pollUntil([](const WifiVM &vm) { return !vm.commandBusy && !vm.scanBusy && vm.wifiOn; }))
        << manager->wifiVm().phase.toStdString() << " " << manager->wifiVm().statusKey.toStdString() << " "
        << manager->wifiVm().statusDetail.toStdString() << " busy " << manager->wifiVm().commandBusy;
    EXPECT_EQ(sw->property("btn-state").toString(), "active");

    // The refresh card's scan, then the list.
    tap(wlan->findChild<QPushButton *>("wlanRefresh"));
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            QCoreApplication::processEvents();
            return !manager->wifiVm().scanBusy;
        },
        e2e::scaled_ms(20000), 20));
    wlan->hide();
    list->show();
    QCoreApplication::processEvents();
    ASSERT_NE(card("Cam;Lab:1"), nullptr);

    EXPECT_EQ(join("wrongphrase"), 5);
    EXPECT_EQ(manager->wifiVm().ip, "");
    ui::shot(&host.window, "Wi-Fi list after a wrong pass phrase");
    EXPECT_EQ(join("rightphrase"), 4);
    EXPECT_EQ(manager->wifiVm().ip, "192.168.77.20");
    QCoreApplication::processEvents();
    EXPECT_EQ(card("Cam;Lab:1")->property("btn-state").toString(), "active");
    list->hide();
    wlan->show();
    ASSERT_TRUE(pollUntil([](const WifiVM &vm) { return vm.wpaState == "COMPLETED"; })) << manager->wifiVm().wpaState.toStdString();
    EXPECT_EQ(wlan->findChild<QLabel *>("wlanNetworkName")->text(), "Cam;Lab:1");
    EXPECT_EQ(wlan->findChild<QLabel *>("wlanIpAddress")->text(), "192.168.77.20");
    EXPECT_EQ(wlan->findChild<QLabel *>("wlanStatus")->text(), host.texts.text("wifi.connected"));
    ui::shot(&host.window, "WLAN page joined to the simulated network");
    // Neither pass phrase reached the daemon's log.
    EXPECT_EQ(device().log().find("rightphrase"), std::string::npos);
    EXPECT_EQ(device().log().find("wrongphrase"), std::string::npos);
}

} // namespace lcd_wifi_pages_e2e
