// The WLAN page and the Wi-Fi list with its pass-phrase entry, on the
// application manager's Wi-Fi control against vidcore's Wi-Fi answers
// played by ui::FakeApi ("/network" "wifi"): the WLAN page's cards for each
// station state; a scan's cards, bars and position line; a secured network
// asking for its pass phrase over the whole screen, typed on the keyboard
// by touch, refused when short, then connecting; open and unsupported
// networks; busy states; and the pass phrase kept out of the log.
#include "networkpages.h"

#include "appmanager_test.h"
#include "asciikeyboardwidget.h"
#include "http_com.h"
#include "svgiconlabel.h"

#include "fake_api.h"
#include "kit.h"
#include "page_host.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lcd_wifi_pages {

using pages_test::PageHost;

// A property that was never set reads as an empty string, so a comparison with a state name fails
// there instead of passing by accident.
QString prop(const QWidget *w, const char *name) { return w->property(name).toString(); }
// Taps are given to the window, so the point must be in the window's coordinates and not in the
// widget's own.
QPoint centreIn(QWidget *w, QWidget *window) { return w->mapTo(window, w->rect().center()); }
// A card's text label (its icon is a label too).
QLabel *textOf(QWidget *card) {
    // Direct children only, so labels nested deeper in the card are passed over; the icon label
    // has to be skipped by its type because it is found as a QLabel too.
    for (QLabel *l : card->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        if (!qobject_cast<SvgIconLabel *>(l))
            return l;
    // Null when the card holds nothing but icons; the tests use the result without a check, so
    // call this on cards that have a text.
    return nullptr;
}

// Wraps the data in the envelope the fake service sends back, with "00000" as the status unless a
// caller passes another one.
std::string reply(const QJsonValue &data, const char *status = "00000") {
    return QJsonDocument(QJsonObject{{"rsp", "succeed"}, {"status", status}, {"data", data}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

// The one name fills both "ssid" and "configured_ssid", so a station built here never reports a
// configured network that differs from the joined one. The defaults give a station without a
// connection or an address.
QJsonObject station(int on, int connect = 0, const char *ssid = "", const char *ip = "", const char *wpa = "") {
    return {{"switch", on},         {"wifi_connect_status", connect}, {"ssid", ssid},
            {"configured_ssid", ssid}, {"ip", ip},                    {"wpa_state", wpa},
            {"supports_open_wifi", true}};
}

// The frequencies and levels are parallel arrays: Studio's {2412, 5180} with {3, 4} means level 3
// at 2412 and level 4 at 5180, which the list test reads back from the two bar icons. Keep both at
// the same length.
QJsonObject network(const char *ssid, QJsonArray freq, QJsonArray levels, const char *flags) {
    return {{"ssid", ssid}, {"frequency", freq}, {"signalLevel", levels}, {"flags", QJsonArray{flags}}};
}

// Studio on both bands (secured), Lobby on 5 GHz at level 0 (open), Corp
// (enterprise: unsupported), and a name with the join code's specials.
const QJsonArray kScan = {
    network("Studio", {2412, 5180}, {3, 4}, "[WPA2-PSK-CCMP]"),
    network("Lobby", {5200}, {0}, "[ESS]"),
    network("Corp", {2437}, {2}, "[WPA2-EAP-CCMP]"),
    network("Cam;Lab:1\\", {2462}, {4}, "[WPA2-PSK-CCMP]"),
};

// Every Qt message of the run, for the check that no pass phrase is in it;
// each one still goes on to the test main's own handler.
struct MessageLog {
    // The instance is set before the handler is installed, so the first message that arrives
    // already finds a log to go into.
    MessageLog() {
        instance() = this;
        previous = qInstallMessageHandler(&MessageLog::handle);
    }
    // The reverse order of the constructor: with the instance cleared first, a message arriving in
    // between would be neither recorded nor passed on.
    ~MessageLog() {
        qInstallMessageHandler(previous);
        instance() = nullptr;
    }
    // Matches substrings, so searching for the first seven letters of a pass phrase also finds the
    // full one. The lock is needed because Qt calls the handler on whichever thread logs.
    bool contains(const QString &s) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const QString &m : messages)
            if (m.contains(s))
                return true;
        return false;
    }
    // A Qt message handler is a plain function without a context argument, so it reaches the
    // object through this pointer. There is room for one MessageLog at a time; a second would
    // replace the first.
    static MessageLog *&instance() {
        static MessageLog *log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message) {
        MessageLog *log = instance();
        if (log) {
            // The inner block releases the lock before the message is forwarded, so the next
            // handler runs without the mutex held.
            std::lock_guard<std::mutex> lock(log->mutex);
            log->messages << message;
        }
        if (log && log->previous)
            log->previous(type, context, message);
    }
    std::mutex mutex;
    QStringList messages;
    QtMessageHandler previous = nullptr;
};

// The Wi-Fi list and the WLAN page on a real manager, with a fake service behind it. Commands are
// recorded by a spy and not carried out, so a command gets its answer when a test calls result().
// The member order matters: the spies are declared after the manager and so are destroyed before
// it, and the host with its window goes last.
struct WifiBench {
    PageHost host;
    std::unique_ptr<ui::FakeApi> api;
    std::unique_ptr<AppManager> m;
    std::unique_ptr<QSignalSpy> changed, commands;
    NetworkWlanPageWidget *wlan = nullptr;
    WifiSettingsPageWidget *page = nullptr;
    // Read by serve() when it starts a server, so a new value has no effect until the next serve()
    // or poll().
    std::string scanBody = reply(kScan);

    explicit WifiBench(int theme = 1) : host(theme) {
        // The service has to listen before initWifi() hands its port to the manager, and the spies
        // below are attached before that call so that they miss none of its signals.
        serve(reply(station(1)));
        m.reset(appManagerForTest(nullptr));
        changed.reset(new QSignalSpy(m.get(), &AppManager::wifiVmChanged));
        commands.reset(new QSignalSpy(m.get(), &AppManager::wifiCommandRequested));
        m->initWifi(QString::number(host.root.port("http")));
        wlan = new NetworkWlanPageWidget(&host.texts, &host.window);
        wlan->move(0, 30);
        wlan->hide();
        // The WLAN page gets each new state pushed to it, while the list is given the manager
        // itself. With the page as the context object, the connection ends when the page is
        // deleted.
        QObject::connect(m.get(), &AppManager::wifiVmChanged, wlan, [this] { wlan->updateFromVm(m->wifiVm()); });
        page = host.place(new WifiSettingsPageWidget(m.get(), &host.texts, &host.window));
        // As the main window: the stack covers the screen while the pass
        // phrase is typed.
        QObject::connect(page, &WifiSettingsPageWidget::passwordModeChanged, page,
                         [this](bool editing) { page->move(0, editing ? 0 : 30); });
    }
    ~WifiBench() {
        // The pages go before the manager, which the Wi-Fi list calls as it hides.
        delete page;
        delete wlan;
        if (api)
            api->stop();
    }
    // Swaps the whole server for one with the given station answer and the current scanBody. The
    // old one is stopped first because both use the same port. ASSERT_TRUE needs a function
    // returning void and leaves just this one, so a caller runs on after a failed start, with the
    // failure recorded.
    void serve(const std::string &status) {
        if (api)
            api->stop();
        api.reset(new ui::FakeApi);
        api->add({"/network", "getinfo", "wifi", "get_wifi_info", status});
        api->add({"/network", "getinfo", "wifi", "get_wifi_list", scanBody});
        std::string why;
        ASSERT_TRUE(api->start(host.root.port("http"), &why)) << why;
    }
    // Runs the event loop before each check, since the condition is usually met by work that is
    // delivered as events on this thread.
    static bool settle(const std::function<bool()> &done) {
        return e2e::poll_until(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            e2e::scaled_ms(5000), 2);
    }
    // Serves the new station state, polls once and waits for a change signal. It doesn't wait for
    // a particular state, so a test that needs one settles on it afterwards.
    bool poll(const QJsonObject &data) {
        serve(reply(data));
        // Counted before the poll, so a signal sent from inside pollOnce() is seen as well as a
        // later one.
        const int before = changed->count();
        m->poller()->pollOnce();
        return settle([&] { return changed->count() > before; });
    }
    // The page shown with the station on and the scan done.
    bool scanned() {
        if (!host.show())
            return false;
        if (!poll(station(1)))
            return false;
        // An idle scan alone would also hold before any scan has begun, so the list must have
        // networks too. With an empty scanBody this would therefore time out and return false; the
        // empty case goes through refreshWifiList() instead.
        return settle([&] { return !m->wifiVm().scanBusy && !m->wifiVm().networks.isEmpty(); });
    }
    // Finds a card by its full name, as the visible label may be shortened. isHidden() is true
    // just for a card hidden itself, so cards are still found while the list around them is out of
    // sight.
    QPushButton *card(const QString &ssid) const {
        for (QPushButton *b : page->findChild<QScrollArea *>()->widget()->findChildren<QPushButton *>())
            if (b->accessibleName() == ssid && !b->isHidden())
                return b;
        return nullptr;
    }
    void tap(QWidget *w) {
        ui::tap(&host.window, centreIn(w, &host.window));
        QCoreApplication::processEvents(); // the keyboard's clicks are queued
    }
    QPushButton *key(const QString &name) const { return page->findChild<QPushButton *>(name); }
    // Lower-case letters on the keyboard's first page, by touch.
    void type(const QString &letters) {
        // A letter's place in this row is the number in its key's name: "q" is wifiKey0 and "k" is
        // wifiKey17. Any other character gives -1, a key that doesn't exist, and tap() would then
        // be passed null.
        const QString row = QStringLiteral("qwertyuiopasdfghjklzxcvbnm");
        for (QChar c : letters)
            tap(key(QStringLiteral("wifiKey%1").arg(row.indexOf(c))));
    }
    QLineEdit *field() const { return page->findChild<QLineEdit *>("wifiPassword"); }
    QLabel *hint() const { return page->findChild<QLabel *>("wifiPasswordHint"); }
    QLabel *position() const { return page->findChild<QLabel *>("wifiPosition"); }
    // An empty object when nothing was sent, so a comparison on its fields fails without touching
    // an empty spy.
    QJsonObject lastCommand() const {
        return commands->isEmpty() ? QJsonObject() : QJsonDocument::fromJson(commands->last()[0].toByteArray()).object();
    }
    // Plays the answer of the set-request queue. The request_id is copied from the command itself,
    // so the answer belongs to that command and not to another one.
    void result(const QJsonObject &command, const char *code) {
        m->handleWifiResult(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"origin", "wifi_ui"}, {"request_id", command["request_id"]}, {"result", code}})
                .toJson(QJsonDocument::Compact)));
    }
};

// Feeds the page hand-made states directly, without a manager or a service, so that combinations
// such as status 4 without an address can be set at will.
TEST(WlanPage, TheCardsFollowTheStationStateAndTapsAskForWhatTheyOffer) {
    struct Case {
        const char *what;
        bool valid, on, command, scan;
        int connect;
        const char *ip, *wpa;
        const char *switchState, *refreshState;
        bool connected;
    };
    // Connected takes three things at once: status 4, "COMPLETED" and a real address. Each of the
    // three "on, ..." rows breaks one of them. The scanning row shows that a scan disables both
    // cards but leaves the connection on display.
    const Case cases[] = {
        {"unknown", false, false, false, false, 0, "", "", "disabled", "disabled", false},
        {"off", true, false, false, false, 0, "", "", "normal", "disabled", false},
        {"on, no address", true, true, false, false, 4, "0.0.0.0", "COMPLETED", "active", "normal", false},
        {"on, not completed", true, true, false, false, 4, "10.0.0.2", "SCANNING", "active", "normal", false},
        {"on, status 2", true, true, false, false, 2, "10.0.0.2", "COMPLETED", "active", "normal", false},
        {"connected", true, true, false, false, 4, "10.0.0.2", "COMPLETED", "active", "normal", true},
        {"scanning", true, true, false, true, 4, "10.0.0.2", "COMPLETED", "disabled", "disabled", true},
        {"command", true, true, true, false, 0, "", "", "disabled", "disabled", false},
    };
    for (int theme : {0, 1}) {
        PageHost h(theme);
        auto *page = h.place(new NetworkWlanPageWidget(&h.texts, &h.window));
        // Attached before the window is shown, so the page's first visibility signal is counted.
        QSignalSpy visible(page, &NetworkWlanPageWidget::pageVisibilityChanged);
        ASSERT_TRUE(h.show());
        ASSERT_EQ(visible.size(), 1);
        EXPECT_TRUE(visible[0][0].toBool());
        QSignalSpy switched(page, &NetworkWlanPageWidget::switchRequested);
        QSignalSpy refreshed(page, &NetworkWlanPageWidget::refreshRequested);
        auto *sw = page->findChild<QPushButton *>("wlanSwitch");
        auto *rf = page->findChild<QPushButton *>("wlanRefresh");
        auto *name = page->findChild<QLabel *>("wlanNetworkName");
        auto *status = page->findChild<QLabel *>("wlanStatus");
        auto *ip = page->findChild<QLabel *>("wlanIpAddress");
        EXPECT_EQ(sw->geometry(), QRect(242, 10, 155, 110));
        EXPECT_EQ(rf->geometry(), QRect(407, 10, 155, 110));
        // One page goes through the rows in turn, so a row also checks that what the row before it
        // showed is taken back: "command" follows a connected state and must hide the name and
        // address again.
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            WifiVM vm;
            vm.statusValid = c.valid, vm.wifiOn = c.on, vm.commandBusy = c.command, vm.scanBusy = c.scan;
            vm.connectStatus = c.connect, vm.ip = c.ip, vm.wpaState = c.wpa;
            vm.ssid = QStringLiteral("A studio network with a long name");
            page->updateFromVm(vm);
            EXPECT_EQ(prop(sw, "btn-state"), c.switchState);
            EXPECT_EQ(prop(sw->findChild<SvgIconLabel *>(), "icon-state"), c.switchState);
            EXPECT_EQ(prop(rf, "btn-state"), c.refreshState);
            EXPECT_EQ(prop(textOf(rf), "text-state"), c.refreshState);
            EXPECT_EQ(name->isVisible(), c.connected);
            EXPECT_EQ(ip->isVisible(), c.connected);
            EXPECT_EQ(status->geometry(), QRect(8, c.connected ? 40 : 44, 139, 22));
            EXPECT_EQ(status->text(), h.texts.text(c.connected ? "wifi.connected" : "wifi.disconnected"));
            if (c.connected) {
                EXPECT_EQ(name->toolTip(), vm.ssid);
                // The label shows the name cut to its 139 pixels, while the tool tip above keeps
                // it whole.
                EXPECT_EQ(name->text(), name->fontMetrics().elidedText(vm.ssid, Qt::ElideRight, 139));
                EXPECT_EQ(ip->text(), "10.0.0.2");
            }
            switched.clear();
            refreshed.clear();
            ui::tap(&h.window, centreIn(sw, &h.window));
            ui::tap(&h.window, centreIn(rf, &h.window));
            // The switch answers whenever the state is known and nothing is running; the refresh
            // also needs the station on. So "off" gives one switch request and no refresh, and
            // "scanning" gives neither.
            const bool idle = c.valid && !c.command && !c.scan;
            ASSERT_EQ(switched.size(), idle ? 1 : 0);
            if (idle) {
                // The request carries the wanted state, the opposite of the one shown.
                EXPECT_EQ(switched[0][0].toBool(), !c.on);
            }
            EXPECT_EQ(refreshed.size(), idle && c.on ? 1 : 0);
            ui::shot(&h.window, std::string("WLAN page, ") + c.what + ", theme " + std::to_string(theme));
        }
        // A language change re-reads the texts at once.
        h.texts.onSystemLanguageChanged(0);
        // The last row left the page disconnected, so this is the text expected here; a new last
        // row that is connected would change it.
        EXPECT_EQ(status->text(), h.texts.text("wifi.disconnected"));
        EXPECT_EQ(textOf(page->findChild<QPushButton *>("wlanRefresh"))->text(),
                  h.texts.text("wifi.refresh"));
        page->hide();
        ASSERT_EQ(visible.size(), 2);
        EXPECT_FALSE(visible[1][0].toBool());
    }
}

TEST(WifiList, AScanShowsItsCardsBarsAndPositionAndAnEmptyOneTheStatus) {
    ui::fail_on_message(pages_test::kMissingText);
    WifiBench b(0);
    ASSERT_TRUE(b.scanned());
    QCoreApplication::processEvents();
    EXPECT_EQ(b.page->size(), QSize(640, 142));
    const char *names[] = {"Studio", "Lobby", "Corp", "Cam;Lab:1\\"};
    for (int i = 0; i < 4; ++i) {
        QPushButton *c = b.card(names[i]);
        ASSERT_NE(c, nullptr) << names[i];
        // Cards are 160 wide with a gap of 10, hence the step of 170. No gap follows the last one,
        // so four cards make 4 * 170 - 10 = 670.
        EXPECT_EQ(c->geometry(), QRect(170 * i, 0, 160, 100));
        EXPECT_TRUE(c->isEnabled());
        EXPECT_EQ(c->findChild<QLabel *>("wifiName")->toolTip(), names[i]);
    }
    EXPECT_EQ(b.page->findChild<QScrollArea *>()->widget()->size(), QSize(4 * 170 - 10, 100));
    // Both bands: two icons; 5 GHz alone at level 0: one in the middle, greyed.
    auto *s24 = b.card("Studio")->findChild<SvgIconLabel *>("wifiBars24");
    auto *s5 = b.card("Studio")->findChild<SvgIconLabel *>("wifiBars5");
    EXPECT_EQ(s24->pos(), QPoint(28, 38));
    EXPECT_EQ(s5->pos(), QPoint(84, 38));
    EXPECT_EQ(s24->svgPath(), ":/network_settings/wifi-band-24-3.svg");
    EXPECT_EQ(s5->svgPath(), ":/network_settings/wifi-band-5-4.svg");
    auto *l24 = b.card("Lobby")->findChild<SvgIconLabel *>("wifiBars24");
    auto *l5 = b.card("Lobby")->findChild<SvgIconLabel *>("wifiBars5");
    EXPECT_FALSE(l24->isVisible());
    // Halfway between the two places used for a pair: (28 + 84) / 2 = 56.
    EXPECT_EQ(l5->pos(), QPoint(56, 38));
    // Level 0 is drawn with the picture of level 1, and the disabled state is what tells the two
    // apart.
    EXPECT_EQ(l5->svgPath(), ":/network_settings/wifi-band-5-1.svg");
    EXPECT_EQ(prop(l5, "icon-state"), "disabled");
    EXPECT_EQ(b.position()->text(), b.host.texts.text("wifi.browse").arg(1).arg(4));
    EXPECT_EQ(b.position()->geometry(), QRect(14, 126, 612, 16));
    ui::shot(&b.host.window, "Wi-Fi list, four networks");
    // Scrolled to the end: n of n though the last step is short.
    QScrollBar *bar = b.page->findChild<QScrollArea *>()->horizontalScrollBar();
    // The content is 670 wide in a view of 540, which leaves 130 to scroll. That is less than one
    // step of 170, so counting steps alone would still say card 1 at the far end.
    ASSERT_EQ(bar->maximum(), 670 - 540);
    pages_test::swipeLeft(b.host);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(b.position()->text(), b.host.texts.text("wifi.browse").arg(4).arg(4));
    pages_test::swipeRight(b.host);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(b.position()->text(), b.host.texts.text("wifi.browse").arg(1).arg(4));

    // An empty scan: no card, the manager's message in the middle.
    b.scanBody = reply(QJsonArray());
    // The body set above takes effect with this new server, so it has to come before the refresh.
    b.serve(reply(station(1)));
    b.m->refreshWifiList();
    ASSERT_TRUE(b.settle([&] { return !b.m->wifiVm().scanBusy; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(b.card("Studio"), nullptr);
    EXPECT_EQ(b.m->wifiVm().statusKey, "wifi.status.none_found");
    EXPECT_EQ(b.position()->text(), b.host.texts.text("wifi.status.none_found"));
    // The same label serves both purposes: a 16 pixel line at the bottom for the position, and a
    // 44 pixel block in the middle for a message when there are no cards.
    EXPECT_EQ(b.position()->geometry(), QRect(14, 48, 612, 44));
    EXPECT_TRUE(b.position()->wordWrap());
    ui::shot(&b.host.window, "Wi-Fi list, nothing found");
}

TEST(WifiList, ASecuredNetworkAsksForItsPassPhraseOnTheKeyboardAndConnects) {
    ui::fail_on_message(pages_test::kMissingText);
    // Declared before the bench, so it is destroyed after it and also records what is logged while
    // the bench is torn down.
    MessageLog log;
    WifiBench b;
    ASSERT_TRUE(b.scanned());
    QSignalSpy mode(b.page, &WifiSettingsPageWidget::passwordModeChanged);
    b.tap(b.card("Studio"));
    ASSERT_EQ(mode.size(), 1);
    EXPECT_TRUE(mode[0][0].toBool());
    EXPECT_TRUE(b.page->isPasswordMode());
    // The page grows from 142 to 172 by itself, and the bench's handler moves it up by 30, so
    // together they cover the full height.
    EXPECT_EQ(b.page->geometry(), QRect(0, 0, 640, 172));
    EXPECT_TRUE(b.field()->isVisible());
    EXPECT_FALSE(b.page->findChild<QScrollArea *>()->isVisible());
    EXPECT_EQ(b.field()->placeholderText(), b.host.texts.text("wifi.password_placeholder"));
    EXPECT_EQ(b.m->wifiVm().selectedSsid, "Studio");

    // Seven letters: refused, marked, the hint asks to check.
    b.type("kqzjvxw");
    EXPECT_EQ(b.field()->text(), "kqzjvxw");
    EXPECT_EQ(b.field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(b.hint()->text(), b.host.texts.text("wifi.password_count").arg(7));
    b.tap(b.key("wifiKeyboardSubmit"));
    EXPECT_TRUE(b.field()->property("invalid").toBool());
    EXPECT_EQ(b.hint()->text(), b.host.texts.text("wifi.check_password"));
    EXPECT_TRUE(b.page->isPasswordMode());
    EXPECT_TRUE(b.commands->isEmpty());
    ui::shot(&b.host.window, "Wi-Fi pass phrase refused");
    // The next key clears the mark.
    b.type("y");
    EXPECT_FALSE(b.field()->property("invalid").toBool());
    EXPECT_EQ(b.hint()->text(), b.host.texts.text("wifi.password_count").arg(8));
    // Shown in clear only while the toggle is on.
    auto *toggle = b.page->findChild<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(toggle->isCheckable());
    b.tap(toggle);
    EXPECT_EQ(b.field()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(toggle->text(), b.host.texts.text("wifi.hide_password"));
    ui::shot(&b.host.window, "Wi-Fi pass phrase shown");
    b.tap(toggle);
    EXPECT_EQ(b.field()->echoMode(), QLineEdit::Password);

    // Right length: the connect leaves, the list comes back, busy.
    b.tap(b.key("wifiKeyboardSubmit"));
    ASSERT_EQ(b.commands->size(), 1);
    const QJsonObject cmd = b.lastCommand();
    EXPECT_EQ(cmd["opt"], "wifi_connect");
    EXPECT_EQ(cmd["data"].toObject()["ssid"], "Studio");
    EXPECT_EQ(cmd["data"].toObject()["password"], "kqzjvxwy");
    ASSERT_EQ(mode.size(), 2);
    EXPECT_FALSE(mode[1][0].toBool());
    // The pass phrase must not stay in the field once it has been sent.
    EXPECT_EQ(b.field()->text(), "");
    EXPECT_EQ(b.page->geometry(), QRect(0, 30, 640, 142));
    EXPECT_TRUE(b.m->isWifiBusy());
    EXPECT_FALSE(b.card("Studio")->isEnabled());
    EXPECT_FALSE(b.page->findChild<AsciiKeyboardWidget *>()->isEnabled());
    EXPECT_EQ(b.position()->text(), b.host.texts.text(b.m->wifiVm().statusKey));
    // A tap while busy is ignored.
    b.card("Corp")->click();
    EXPECT_EQ(b.m->wifiVm().selectedSsid, "Studio");
    ui::shot(&b.host.window, "Wi-Fi list while connecting");

    // Acknowledged, then the station reports the connection.
    b.result(cmd, "00000");
    // The acknowledgement carries just a result code. The address and the connected state come
    // from the station's own report, so a poll has to follow it.
    ASSERT_TRUE(b.poll(station(1, 4, "Studio", "192.168.7.30", "COMPLETED")));
    ASSERT_TRUE(b.settle([&] { return !b.m->isWifiBusy(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(b.card("Studio")->isEnabled());
    EXPECT_EQ(prop(b.card("Studio"), "btn-state"), "active");
    EXPECT_EQ(prop(b.card("Lobby"), "btn-state"), "normal");
    b.page->hide();
    b.wlan->show();
    // The WLAN page was hidden while the state changed and still shows it, because the updates are
    // pushed to it whether it is visible or not.
    EXPECT_EQ(b.wlan->findChild<QLabel *>("wlanNetworkName")->text(), "Studio");
    EXPECT_EQ(b.wlan->findChild<QLabel *>("wlanIpAddress")->text(), "192.168.7.30");
    EXPECT_EQ(b.wlan->findChild<QLabel *>("wlanStatus")->text(), b.host.texts.text("wifi.connected"));
    ui::shot(&b.host.window, "WLAN page connected to Studio");
    EXPECT_FALSE(log.contains("kqzjvxw")) << "a pass phrase reached the log";
}

// Goes through the ways in which a tap or an entry ends without a command, then the open network
// as the one that does send. The steps share one bench and build on each other's state.
TEST(WifiList, OpenAndUnsupportedNetworksOpenNoKeyboardAndLeavingClearsTheField) {
    WifiBench b;
    ASSERT_TRUE(b.scanned());
    QSignalSpy mode(b.page, &WifiSettingsPageWidget::passwordModeChanged);
    // Unsupported: its message, no mode, nothing sent.
    b.tap(b.card("Corp"));
    EXPECT_TRUE(mode.isEmpty());
    EXPECT_TRUE(b.commands->isEmpty());
    EXPECT_EQ(b.m->wifiVm().statusKey, "wifi.status.unsupported_auth");
    EXPECT_EQ(b.position()->text(), b.host.texts.text("wifi.status.unsupported_auth"));
    // A secured network, half typed, then a swipe down: back to the list,
    // the field cleared; a second swipe down asks to leave.
    QSignalSpy back(b.page, &WifiSettingsPageWidget::returnRequested);
    // The fourth card spans 510 to 670, so its middle at 590 lies outside the 540 pixel view.
    // Scrolled by 130 the middle is at 460, where a tap can reach it.
    pages_test::swipeLeft(b.host); // the last card in full view
    b.tap(b.card("Cam;Lab:1\\"));
    ASSERT_TRUE(b.page->isPasswordMode());
    b.type("abc");
    EXPECT_EQ(pages_test::swipeDown(b.host), -1);
    EXPECT_FALSE(b.page->isPasswordMode());
    EXPECT_EQ(b.field()->text(), "");
    EXPECT_TRUE(back.isEmpty());
    EXPECT_EQ(pages_test::swipeDown(b.host), -1);
    EXPECT_EQ(back.size(), 1);
    // The 64th character is refused; hiding the page leaves the mode.
    pages_test::swipeRight(b.host);
    b.tap(b.card("Studio"));
    ASSERT_TRUE(b.page->isPasswordMode());
    // Set directly, as typing 63 keys by touch would add nothing; the "q" after it is the one over
    // the limit.
    b.field()->setText(QString(63, QLatin1Char('p')));
    b.type("q");
    EXPECT_EQ(b.field()->text().size(), 63);
    b.page->hide();
    EXPECT_FALSE(b.page->isPasswordMode());
    EXPECT_EQ(b.field()->text(), "");
    EXPECT_FALSE(mode.last()[0].toBool());
    // Open: connects at once with an empty pass phrase.
    b.page->show();
    // Drops the signals of the earlier visits, so the check after the tap is about the open
    // network alone.
    mode.clear();
    b.tap(b.card("Lobby"));
    EXPECT_TRUE(mode.isEmpty());
    // Exactly one command in the whole test, which also shows that the two abandoned entries sent
    // nothing.
    ASSERT_EQ(b.commands->size(), 1);
    EXPECT_EQ(b.lastCommand()["opt"], "wifi_connect");
    EXPECT_EQ(b.lastCommand()["data"].toObject()["ssid"], "Lobby");
    EXPECT_EQ(b.lastCommand()["data"].toObject()["password"], "");
}

QJsonArray scanOf(const QStringList &names) {
    QJsonArray list;
    // The networks differ in name alone. The UTF-8 buffer lives until the end of this statement,
    // and network() has built its JSON string from it by then.
    for (const QString &n : names)
        list.append(network(n.toUtf8().constData(), {2412}, {2}, "[WPA2-PSK-CCMP]"));
    return list;
}

TEST(WifiList, ANewScanKeepsTheFirstCardInViewAtItsOffsetAndStartsOverWhenItIsGone) {
    WifiBench b;
    // Six cards are 1010 wide, so the view of 540 can scroll up to 470 and the offsets used below
    // stay in range.
    b.scanBody = reply(scanOf({"A", "B", "C", "D", "E", "F"}));
    ASSERT_TRUE(b.scanned());
    QScrollBar *bar = b.page->findChild<QScrollArea *>()->horizontalScrollBar();
    // Puts a new list in place and scans again: the body first, then the server that reads it,
    // then the refresh.
    auto rescan = [&](const QStringList &names) {
        b.scanBody = reply(scanOf(names));
        b.serve(reply(station(1)));
        b.m->refreshWifiList();
        return b.settle([&] { return !b.m->wifiVm().scanBusy; });
    };
    QCoreApplication::processEvents(); // the new list's scroll position
    // 200 is one step of 170 plus 30, which puts card B at the left edge with 30 pixels of it
    // scrolled out.
    bar->setValue(200); // B first in view, 30 pixels in
    ASSERT_TRUE(rescan({"A", "B", "C", "D", "E", "F"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 200) << "the same list keeps its place";
    ASSERT_TRUE(rescan({"X", "A", "B", "C", "D", "E", "F"}));
    QCoreApplication::processEvents();
    // The new "X" in front moves B from the second place to the third, so its left edge is at 340;
    // adding the 30 pixels keeps the view at the same spot on the card.
    EXPECT_EQ(bar->value(), 2 * 170 + 30);
    EXPECT_EQ(b.card("B")->geometry().x(), 340);
    // B was the card the view was tied to. With it missing there is nothing to hold on to, so the
    // list goes back to its start even though its neighbours are still there.
    ASSERT_TRUE(rescan({"X", "A", "C", "D", "E", "F"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0) << "the first card in view is gone";
    EXPECT_EQ(b.card("B"), nullptr);
}

} // namespace lcd_wifi_pages
