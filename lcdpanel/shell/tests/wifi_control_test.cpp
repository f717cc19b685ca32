// The Wi-Fi control against vidcore's Wi-Fi answers played by ui::FakeApi:
// the station status through the poller's Wi-Fi poll (one cycle at a
// time), scans through the scan worker's thread, commands out as the bytes
// the main window queues and their results back as the queue's result
// texts. The command time-outs are fired, not waited for.
#include "appmanager_test.h"
#include "http_com.h"
#include "uitextmanager.h"

#include "fake_api.h"
#include "input.h"
#include "kit.h"
#include "root.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace lcd_wifi_control {

using Json = nlohmann::ordered_json;

// Builds the envelope shared by the fake status and scan answers. "00000" is the code of success
// throughout these tests; another code, such as "00003", turns the same data into a failed read.
std::string reply(const Json &data, const char *status = "00000") {
    return Json{{"rsp", "succeed"}, {"status", status}, {"data", data}}.dump();
}

// One name fills both ssid and configured_ssid, so station(0, 0, "Studio") is a station that is
// off and still has a configured network, while an empty name means none is configured.
// supports_open_wifi is true here, and a test that needs it false overwrites the key.
Json station(int on, int connect = 0, const char *ssid = "", const char *ip = "", const char *wpa = "") {
    return Json{{"switch", on},          {"wifi_connect_status", connect}, {"ssid", ssid},
                {"configured_ssid", ssid}, {"ip", ip},                      {"wpa_state", wpa},
                {"supports_open_wifi", true}};
}

// Members are destroyed in reverse order: the spies go before the manager they watch, the manager
// before the server it asks, and the root last. Keep this order when adding a member.
struct Bench {
    ui::Root root;
    std::unique_ptr<ui::FakeApi> api;
    std::unique_ptr<AppManager> m;
    std::unique_ptr<QSignalSpy> changed, commands, scans;
    // Read by serve() alone, so a new body takes effect at the next serve(), which poll() also
    // calls.
    std::string scanBody = reply(Json::array());

    Bench() {
        // The server listens before the manager learns its port from initWifi(), so an early
        // request finds an answer.
        serve(reply(station(1)));
        m.reset(appManagerForTest(nullptr));
        // The spies are connected before initWifi(), so whatever that call emits is counted too;
        // the tests therefore compare with a count taken earlier instead of expecting zero.
        changed.reset(new QSignalSpy(m.get(), &AppManager::wifiVmChanged));
        commands.reset(new QSignalSpy(m.get(), &AppManager::wifiCommandRequested));
        scans.reset(new QSignalSpy(m.get(), &AppManager::wifiScanRequested));
        m->initWifi(QString::number(root.port("http")));
    }
    // vidcore's Wi-Fi answers from now on: this status, the scan of scanBody.
    void serve(const std::string &status) {
        // The old server has to give up the port before its successor can listen on it. The new
        // FakeApi also starts with no recorded requests, which is why statusPolls() counts from
        // the last serve().
        if (api)
            api->stop();
        api.reset(new ui::FakeApi);
        api->add({"/network", "getinfo", "wifi", "get_wifi_info", status});
        api->add({"/network", "getinfo", "wifi", "get_wifi_list", scanBody});
        std::string why;
        // A fatal assertion returns from serve() alone: the test is marked failed, but its caller
        // goes on.
        ASSERT_TRUE(api->start(root.port("http"), &why)) << why;
    }
    static bool settle(const std::function<bool()> &done) {
        return e2e::poll_until(
            [&] {
                // Answers and scan results reach the manager through this thread's event loop, so
                // it has to be run between two looks at the condition.
                QCoreApplication::processEvents();
                return done();
            },
            5000, 2);
    }
    int statusPolls() const {
        int n = 0;
        for (const auto &r : api->requests())
            n += r.opt == "get_wifi_info";
        return n;
    }
    // One poll cycle answering `status`; true when the status was asked
    // for and its answer handled.
    bool poll(const std::string &status) {
        serve(status);
        // Taken before the cycle starts, so a change emitted inside pollOnce() counts as well.
        const int before = changed->count();
        m->poller()->pollOnce();
        // The requests are looked at as soon as pollOnce() returns. None means that the manager
        // had no reason to read the status, which the tests check with EXPECT_FALSE.
        if (statusPolls() == 0)
            return false;
        return settle([&] { return changed->count() > before; });
    }
    bool pollStation(const Json &data) { return poll(reply(data)); }
    bool scanDone() {
        return settle([&] { return !m->wifiVm().scanBusy; });
    }
    Json lastCommand() const {
        // Null when nothing was sent. Bytes that are no JSON give a discarded value instead of an
        // exception, so the failure shows in the test's own checks.
        return commands->isEmpty() ? Json()
                                   : Json::parse(commands->last()[0].toByteArray().toStdString(), nullptr, false);
    }
    // Plays the queue's answer to a command by echoing its request_id. The command must be an
    // object, as value() throws on a null one, so call this after a command has been sent.
    void result(const Json &command, const char *code) {
        m->handleWifiResult(QString::fromStdString(
            Json{{"origin", "wifi_ui"}, {"request_id", command.value("request_id", "")}, {"result", code}}.dump()));
    }
    // A time-out is known here by its length: 35000 ms for the acknowledgement, then 45000 for a
    // connect or 20000 for a switch or forget. A timer that exists but is stopped gives null too,
    // so null reads as "not waiting".
    QTimer *timer(int ms) {
        QTimer *t = ui::timer(m.get(), ms);
        return t && t->isActive() ? t : nullptr;
    }
};

TEST(LcdWifiControl, SwitchOnGoesSubmittedAcknowledgedFinishedAndScans) {
    Bench b;
    // The scan counted at the end must come from the finished switch. The station is off at the
    // first status, and the second argument, true in the tests that expect the first status to
    // start a scan, is false.
    b.m->setWifiPageVisible(true, false);
    ASSERT_TRUE(b.pollStation(station(0)));
    WifiVM vm = b.m->wifiVm();
    EXPECT_TRUE(vm.statusValid);
    EXPECT_FALSE(vm.wifiOn);
    EXPECT_EQ(vm.phase, "idle");
    EXPECT_EQ(vm.statusKey, "wifi.status.wlan_off");

    // Brackets the expiry from below; the clock read after the call brackets it from above. If the
    // call starts at 1000000 and the check runs at 1000003, values from 1020000 to 1020003 pass.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    b.m->setWifiEnabled(true);
    ASSERT_EQ(b.commands->count(), 1);
    // The raw bytes are compared because parsing would lose the spacing. The expiry travels as a
    // string, hence the quote at the end of the prefix.
    const QByteArray bytes = b.commands->last()[0].toByteArray();
    // Compact, keys in ascending order.
    EXPECT_TRUE(bytes.startsWith("{\"data\":{\"switch\":1},\"expires_at_ms\":\"")) << bytes.toStdString();
    const Json cmd = b.lastCommand();
    EXPECT_EQ(cmd["origin"], "wifi_ui");
    EXPECT_EQ(cmd["opt"], "wifi_switch");
    EXPECT_EQ(cmd["port"], std::to_string(b.root.port("http")));
    const qint64 expires = std::stoll(cmd["expires_at_ms"].get<std::string>());
    EXPECT_GE(expires, before + 20000);
    EXPECT_LE(expires, QDateTime::currentMSecsSinceEpoch() + 20000);
    vm = b.m->wifiVm();
    EXPECT_EQ(vm.phase, "submitting");
    EXPECT_EQ(vm.statusKey, "wifi.status.submitting");
    EXPECT_EQ(vm.targetValue, "on");
    EXPECT_TRUE(vm.commandBusy);
    EXPECT_TRUE(b.m->isWifiBusy());
    EXPECT_NE(b.timer(35000), nullptr);

    // A second switch while the first is submitted changes nothing.
    const int emitted = b.changed->count();
    b.m->setWifiEnabled(false);
    EXPECT_EQ(b.commands->count(), 1);
    EXPECT_EQ(b.changed->count(), emitted);
    EXPECT_EQ(b.m->wifiVm(), vm);
    // No status is read while the command waits for its acknowledgement.
    EXPECT_FALSE(b.pollStation(station(1)));

    // Results of other origins or requests are not this command's.
    b.m->handleWifiResult(R"({"origin":"lcd","request_id":")" + QString::fromStdString(cmd["request_id"]) +
                          R"(","result":"00000"})");
    // The result before had the right request_id under another origin, this one has the right
    // origin under another request_id: both have to match.
    b.m->handleWifiResult(R"({"origin":"wifi_ui","request_id":"999","result":"00000"})");
    EXPECT_EQ(b.m->wifiVm().phase, "submitting");

    b.result(cmd, "00000");
    vm = b.m->wifiVm();
    EXPECT_EQ(vm.phase, "switching");
    // The acknowledgement swaps the timers: the 35 s wait for the queue ends and the 20 s wait for
    // the station to show the new state begins.
    EXPECT_NE(b.timer(20000), nullptr);
    EXPECT_EQ(b.timer(35000), nullptr);
    // The same result again is applied once only.
    const int afterAck = b.changed->count();
    // The repeat carries a refusal on purpose. Were it applied, the command would fall back to
    // idle with request_failed, so the unchanged view shows that it was dropped.
    b.result(cmd, "00001");
    EXPECT_EQ(b.m->wifiVm(), vm);
    EXPECT_EQ(b.changed->count(), afterAck);

    // The station still reports off: the command goes on.
    ASSERT_TRUE(b.pollStation(station(0)));
    EXPECT_EQ(b.m->wifiVm().phase, "switching");
    // On: finished, and the list is scanned at once.
    ASSERT_TRUE(b.pollStation(station(1)));
    vm = b.m->wifiVm();
    EXPECT_EQ(vm.phase, "idle");
    EXPECT_FALSE(vm.commandBusy);
    EXPECT_TRUE(vm.wifiOn);
    EXPECT_EQ(b.timer(20000), nullptr);
    ASSERT_EQ(b.scans->count(), 1);
    EXPECT_TRUE(vm.scanBusy);
    EXPECT_EQ(vm.statusKey, "wifi.status.scanning");
    ASSERT_TRUE(b.scanDone());
    // scanBody is still the empty array it starts as, so the scan succeeds and finds nothing.
    EXPECT_EQ(b.m->wifiVm().statusKey, "wifi.status.none_found");
    EXPECT_EQ(b.m->wifiVm().phase, "idle");
}

TEST(LcdWifiControl, AScanListDropsRepeatsAndEmptyNamesAndReadsBandsAndFlags) {
    Bench b;
    // Nine entries give six networks. The second Studio is dropped and the first keeps its levels
    // and flags, though the second looks open; the entry with an empty ssid and the one without
    // any are dropped as well. Within one entry, repeated and empty bssid values go the same way.
    b.scanBody = reply(Json::parse(R"([
        {"ssid": "Studio", "bssid": ["aa:bb", "aa:bb", ""], "frequency": [2412, 5180], "signalLevel": [3, 4],
         "flags": ["[WPA2-PSK-CCMP]", "[ESS]"]},
        {"ssid": "Studio", "frequency": [2412], "signalLevel": [1], "flags": ["[ESS]"]},
        {"ssid": "", "frequency": [2412], "signalLevel": [2]},
        {"bssid": "cc:dd"},
        {"ssid": "Lobby", "bssid": "ee:ff", "frequency": "2437", "signalLevel": 7, "flags": "[ESS]"},
        {"ssid": "Corp", "frequency": [5200], "signalLevel": ["2"], "flags": ["[WPA2-EAP-CCMP]"]},
        {"ssid": "NoFlags", "frequency": [2462, 5745], "signalLevel": [1]},
        {"ssid": "Legacy", "frequency": [4900, 5924, 5925], "signalLevel": [0, 2, 4], "flags": ["[WEP]"]},
        {"ssid": "Bands", "frequency": [2400, 2499, 2500], "signalLevel": [2, 1, 4], "flags": true}
    ])"));
    b.m->setWifiPageVisible(true, true);
    ASSERT_TRUE(b.pollStation(station(1)));
    ASSERT_EQ(b.scans->count(), 1) << "the first status with the station on starts the scan";
    ASSERT_TRUE(b.scanDone());

    // A level of -1 means that the band has no reading; signal is the strongest level given,
    // whether or not its frequency falls in a band.
    struct Expect {
        const char *ssid;
        int level24, level5, signal;
        bool open, supported;
        QStringList bssids;
    };
    // Frequencies and levels pair by position. Legacy's 5924 counts with level 2 while 5925 does
    // not, or level5 would be 4; in Bands 2400 counts and 2500 does not. NoFlags has no level for
    // 5745, so level5 stays -1. Lobby, with plain values for arrays, gets no band level, yet its 7
    // is the signal. Missing flags, or flags that are no text, make a network neither open nor
    // supported.
    const Expect expect[] = {
        {"Studio", 3, 4, 4, false, true, {"aa:bb"}}, {"Lobby", -1, -1, 7, true, true, {"ee:ff"}},
        {"Corp", -1, 2, 2, false, false, {}},        {"NoFlags", 1, -1, 1, false, false, {}},
        {"Legacy", -1, 2, 4, false, false, {}},      {"Bands", 2, -1, 4, false, false, {}},
    };
    const WifiVM vm = b.m->wifiVm();
    // Fatal, because the loop uses the same index for both lists. The networks are expected in the
    // order of the reply.
    ASSERT_EQ(vm.networks.size(), int(std::size(expect)));
    for (int i = 0; i < vm.networks.size(); ++i) {
        const WifiNetwork &n = vm.networks[i];
        const Expect &e = expect[i];
        SCOPED_TRACE(e.ssid);
        EXPECT_EQ(n.ssid, e.ssid);
        EXPECT_EQ(n.level24, e.level24);
        EXPECT_EQ(n.level5, e.level5);
        EXPECT_EQ(n.signalLevel, e.signal);
        EXPECT_EQ(n.open, e.open);
        EXPECT_EQ(n.supported, e.supported);
        EXPECT_EQ(n.bssids, e.bssids);
        EXPECT_TRUE(n.fromScan);
    }
    EXPECT_EQ(vm.networks[0].frequencies, QStringList({"2412", "5180"}));
    EXPECT_EQ(vm.networks[0].flags, QStringList({"[WPA2-PSK-CCMP]", "[ESS]"}));
    // With networks in the list and no connection under way there is no message, hence the empty
    // key.
    EXPECT_EQ(vm.statusKey, "");

    // Shown again after a completed scan: no new scan.
    b.m->setWifiPageVisible(false, true);
    b.m->setWifiPageVisible(true, true);
    ASSERT_TRUE(b.pollStation(station(1)));
    EXPECT_EQ(b.scans->count(), 1);

    // Replies that carry no list.
    struct Bad {
        std::string body;
        const char *key;
    };
    // The envelope is judged before the data: a wrong rsp or status is a failed scan even with a
    // good array, and so is a body that is no object. Under a good envelope, missing data or an
    // object is a format error, while null counts as an empty list.
    const Bad bad[] = {
        {R"({"rsp":"succeed","status":"00000"})", "wifi.status.scan_format_error"},
        {reply(Json::object()), "wifi.status.scan_format_error"},
        {reply(nullptr), "wifi.status.none_found"},
        {reply(Json::array(), "00001"), "wifi.status.scan_failed"},
        {R"({"rsp":"error","status":"00000","data":[]})", "wifi.status.scan_failed"},
        {"[1,2]", "wifi.status.scan_failed"},
    };
    for (const Bad &c : bad) {
        SCOPED_TRACE(c.body);
        // Set before serve(), which hands the body to the new server.
        b.scanBody = c.body;
        b.serve(reply(station(1)));
        b.m->refreshWifiList();
        // The scan has to be busy at once. Otherwise scanDone() would return immediately and the
        // check below would read the message of the case before.
        ASSERT_TRUE(b.m->wifiVm().scanBusy);
        ASSERT_TRUE(b.scanDone());
        EXPECT_EQ(b.m->wifiVm().statusKey, c.key);
    }
    // vidcore down: the worker's transport error is a failed scan.
    b.api->stop();
    b.m->refreshWifiList();
    ASSERT_TRUE(b.scanDone());
    EXPECT_EQ(b.m->wifiVm().statusKey, "wifi.status.scan_failed");
}

// Goes through the checks made on this side of the queue, then searches the log, because a pass
// phrase must not appear in it.
TEST(LcdWifiControl, PassPhrasesAreCheckedBeforeAConnectIsSent) {
    std::vector<QString> messages;
    // Qt takes the handler as a plain function pointer, so the lambda can capture nothing; a
    // static pointer leads it to the local vector.
    static std::vector<QString> *seen;
    seen = &messages;
    // Installed before the Bench, so messages logged while the manager is set up and used are
    // collected too.
    const QtMessageHandler old = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &m) { seen->push_back(m); });

    Bench b;
    // An SSID has at most 32 bytes, so this is the shortest name that is too long.
    const std::string longName(33, 'n');
    b.scanBody = reply(Json::array({
        {{"ssid", "Secure"}, {"flags", "[WPA2-PSK-CCMP][ESS]"}},
        {{"ssid", "Open"}, {"flags", "[ESS]"}},
        {{"ssid", "Corp"}, {"flags", "[WPA2-EAP-CCMP]"}},
        {{"ssid", longName}, {"flags", "[WPA2-PSK]"}},
    }));
    b.m->setWifiPageVisible(true, true);
    ASSERT_TRUE(b.pollStation(station(1)));
    ASSERT_TRUE(b.scanDone());
    // The overlong name is listed like the others; it is refused at the connect, not in the scan.
    ASSERT_EQ(b.m->wifiVm().networks.size(), 4);

    struct Case {
        QString ssid, password;
        bool supportsOpen;
        const char *key; // nullptr: sent
    };
    // The lengths 7, 8, 63 and 64 stand on both sides of the limits, and '~' is the last printable
    // ASCII character. "pässwört" and "tab\there" have eight characters each, so their characters
    // and not their length are at fault. The long name comes with the pass phrase "x", which is
    // too short, and the name is what gets reported.
    const Case cases[] = {
        {"Secure", QString(7, 'a'), true, "wifi.status.password_length"},
        {"Secure", QString(8, 'a'), true, nullptr},
        {"Secure", QString(63, '~'), true, nullptr},
        {"Secure", QString(64, 'a'), true, "wifi.status.password_length"},
        {"Secure", QString::fromUtf8("pässwört"), true, "wifi.status.password_ascii"},
        {"Secure", "tab\there", true, "wifi.status.password_ascii"},
        {"Secure", "with space ok", true, nullptr},
        {QString::fromStdString(longName), "x", true, "wifi.status.ssid_too_long"},
        {"Corp", "12345678", true, "wifi.status.unsupported_auth"},
        {"Open", "ignored!", false, "wifi.status.unsupported_auth"},
        {"Open", "ignored!", true, nullptr},
        // Not in the list: taken as a secured network it can join.
        {"Hidden", "12345678", true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ssid.toStdString() + " / " + std::to_string(c.password.size()));
        Json status = station(1);
        status["supports_open_wifi"] = c.supportsOpen;
        // Whether open networks can be joined comes with the status, so each case needs a poll of
        // its own. That poll also needs no command waiting for its acknowledgement, which is why a
        // sent connect is refused at the end of its round.
        ASSERT_TRUE(b.pollStation(status));
        b.m->setSelectedWifi(c.ssid);
        const WifiNetwork chosen = b.m->selectedWifiNetwork();
        EXPECT_EQ(chosen.ssid, c.ssid);
        // "Hidden" was in no scan, yet it can be selected: the manager hands out an entry with
        // that name, not from a scan and not open.
        EXPECT_EQ(chosen.fromScan, c.ssid != "Hidden");
        EXPECT_EQ(chosen.open, c.ssid == "Open");
        const int sent = b.commands->count();
        const bool ok = b.m->connectWifi(c.password);
        EXPECT_EQ(ok, c.key == nullptr);
        if (c.key) {
            EXPECT_EQ(b.commands->count(), sent);
            EXPECT_EQ(b.m->wifiVm().statusKey, c.key);
            EXPECT_FALSE(b.m->isWifiBusy());
            continue;
        }
        ASSERT_EQ(b.commands->count(), sent + 1);
        const Json cmd = b.lastCommand();
        EXPECT_EQ(cmd["opt"], "wifi_connect");
        EXPECT_EQ(cmd["data"]["ssid"], c.ssid.toStdString());
        // For an open network the typed text is not sent on: "ignored!" leaves as an empty
        // password.
        EXPECT_EQ(cmd["data"]["password"], c.ssid == "Open" ? "" : c.password.toStdString());
        EXPECT_EQ(b.m->wifiVm().targetValue, c.ssid);
        // Refused by the queue: back to idle with its code.
        b.result(cmd, "00001");
        EXPECT_EQ(b.m->wifiVm().statusKey, "wifi.status.request_failed");
        EXPECT_EQ(b.m->wifiVm().statusDetail, "00001");
        EXPECT_FALSE(b.m->isWifiBusy());
    }
    // Nothing connects while the station is off or unknown.
    ASSERT_TRUE(b.pollStation(station(0)));
    b.m->setSelectedWifi("Secure");
    EXPECT_FALSE(b.m->connectWifi("12345678"));

    // Put back before the search, so that messages are no longer collected while the loops below
    // walk the vector.
    qInstallMessageHandler(old);
    for (const QString &m : messages) {
        for (const Case &c : cases) {
            // The pass phrase "x" would be found in ordinary messages, so short ones are left out
            // of the search.
            if (c.password.size() >= 8) {
                EXPECT_FALSE(m.contains(c.password)) << m.toStdString();
            }
        }
    }
}

// After the acknowledgement the station status decides. Each case sends the same connect to
// "Studio" and plays one status against it.
TEST(LcdWifiControl, AConnectEndsByTheStationStatus) {
    struct Case {
        const char *name;
        Json status;
        const char *key;
        bool finished;
    };
    const Case cases[] = {
        {"connected", station(1, 4, "Studio", "192.168.1.7", "COMPLETED"), "wifi.status.connected", true},
        {"wrong pass phrase", station(1, 5, "Studio"), "wifi.status.auth_failed", true},
        {"failed", station(1, 3), "wifi.status.connect_failed", true},
        {"switched off", station(0, 4, "Studio", "192.168.1.7", "COMPLETED"), "wifi.status.wlan_off", true},
        {"acquiring an address", station(1, 2, "Studio"), "wifi.status.acquiring_ip", false},
        {"no address yet", station(1, 4, "Studio", "0.0.0.0", "COMPLETED"), "wifi.status.connecting", false},
        {"another network", station(1, 4, "Hall", "192.168.1.9", "COMPLETED"), "wifi.status.connecting", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager for each case, so no timer, phase or selection is carried over from the
        // last one.
        Bench b;
        b.m->setWifiPageVisible(true, false);
        ASSERT_TRUE(b.pollStation(station(1)));
        b.m->setSelectedWifi("Studio");
        ASSERT_TRUE(b.m->connectWifi("secret-99"));
        // Without this acknowledgement the manager reads no status, and the poll below would
        // return false.
        b.result(b.lastCommand(), "00000");
        EXPECT_EQ(b.m->wifiVm().phase, "connecting");
        EXPECT_NE(b.timer(45000), nullptr);
        // The page goes away: the acknowledged command is still followed.
        b.m->setWifiPageVisible(false, false);
        ASSERT_TRUE(b.pollStation(c.status));
        const WifiVM vm = b.m->wifiVm();
        EXPECT_EQ(vm.statusKey, c.key);
        EXPECT_EQ(vm.commandBusy, !c.finished);
        EXPECT_EQ(vm.phase, c.finished ? "idle" : "connecting");
        // The timer must run exactly as long as the command does: left running, it could later
        // report a time-out for a connect that is over.
        EXPECT_EQ(b.timer(45000) != nullptr, !c.finished);
        if (c.finished) { // idle with no page shown: no more status reads
            EXPECT_FALSE(b.pollStation(c.status));
        }
    }
}

// Takes one command through the wait for the acknowledgement, one through the wait for the
// station, and one that ends in time.
TEST(LcdWifiControl, TheTimeOutsEndACommand) {
    Bench b;
    b.m->setWifiPageVisible(true, false);
    ASSERT_TRUE(b.pollStation(station(1, 4, "Studio", "192.168.1.7", "COMPLETED")));

    // Never acknowledged.
    b.m->setWifiEnabled(false);
    ASSERT_TRUE(ui::fire(b.timer(35000)));
    WifiVM vm = b.m->wifiVm();
    EXPECT_EQ(vm.statusKey, "wifi.status.timeout");
    EXPECT_EQ(vm.phase, "idle");
    EXPECT_FALSE(vm.commandBusy);
    // Its late result changes nothing.
    const Json late = b.lastCommand();
    // The spy keeps the command's bytes, so its request_id is the right one; the result is ignored
    // because no command waits for it any more.
    b.result(late, "00000");
    EXPECT_EQ(b.m->wifiVm(), vm);

    // Acknowledged, never shown by the status: 45 s for a connect.
    b.m->setSelectedWifi("Studio");
    // Possible again because the time-out brought the manager back to idle.
    ASSERT_TRUE(b.m->connectWifi("secret-99"));
    b.result(b.lastCommand(), "00000");
    ASSERT_TRUE(ui::fire(b.timer(45000)));
    EXPECT_EQ(b.m->wifiVm().statusKey, "wifi.status.timeout");

    // 20 s for a forget; a status that shows it ends it first.
    b.m->forgetWifi();
    const Json forget = b.lastCommand();
    ASSERT_EQ(forget["opt"], "wifi_clear");
    // The command names the network it means to clear.
    EXPECT_EQ(forget["data"]["expected_ssid"], "Studio");
    b.result(forget, "00000");
    EXPECT_EQ(b.m->wifiVm().phase, "forgetting");
    ASSERT_NE(b.timer(20000), nullptr);
    // The empty name stands for configured_ssid too, and its absence is what shows the forget as
    // done before the 20 s are over.
    ASSERT_TRUE(b.pollStation(station(1, 0, "")));
    EXPECT_EQ(b.m->wifiVm().statusKey, "wifi.status.forgotten");
    EXPECT_EQ(b.timer(20000), nullptr);
    // Nothing to forget now.
    b.m->forgetWifi();
    EXPECT_EQ(b.lastCommand(), forget);
}

TEST(LcdWifiControl, AStaleStatusChangesNothing) {
    Bench b;
    b.m->setWifiPageVisible(true, false);
    ASSERT_TRUE(b.pollStation(station(1, 4, "Studio", "192.168.1.7", "COMPLETED")));
    const WifiVM before = b.m->wifiVm();
    ASSERT_EQ(before.networks.size(), 1) << "the configured network stands in the list";
    EXPECT_FALSE(before.networks[0].fromScan);

    // A status asked for before the command, delivered after it.
    b.serve(reply(station(0)));
    // Called directly because poll() would also wait for the answer. Here the request goes out,
    // but its answer stays undelivered until settle() runs the event loop, which leaves room for
    // the command in between.
    b.m->poller()->pollOnce();
    ASSERT_EQ(b.statusPolls(), 1);
    b.m->setWifiEnabled(false);
    // Counted after setWifiEnabled(), so that the change the command itself emits is not taken for
    // the handling of the old answer.
    const int emitted = b.changed->count();
    ASSERT_TRUE(Bench::settle([&] { return b.changed->count() > emitted; }));
    WifiVM vm = b.m->wifiVm();
    // The old answer said off and named no network. Had it been applied, the switch would show off
    // and the configured network would be gone.
    EXPECT_TRUE(vm.wifiOn);
    EXPECT_EQ(vm.networks, before.networks);
    EXPECT_EQ(vm.phase, "submitting");

    // Status shapes that are no status.
    ASSERT_TRUE(ui::fire(b.timer(35000)));
    struct Bad {
        std::string body;
        const char *key;
    };
    // A switch has to be the number 0 or 1: "on" and 2 are format errors, and so is an array for
    // the data. A failure code or a body that is no JSON is a failed read instead.
    const Bad bad[] = {
        {reply(Json{{"switch", "on"}}), "wifi.status.status_format_error"},
        {reply(Json{{"switch", 2}}), "wifi.status.status_format_error"},
        {reply(Json::array()), "wifi.status.status_format_error"},
        {reply(station(1), "00003"), "wifi.status.read_failed"},
        {"not json", "wifi.status.read_failed"},
    };
    // The time-out fired above is needed first: a command waiting for its acknowledgement holds
    // back the status reads.
    for (const Bad &c : bad) {
        SCOPED_TRACE(c.body);
        ASSERT_TRUE(b.poll(c.body));
        vm = b.m->wifiVm();
        EXPECT_EQ(vm.statusKey, c.key);
        // A bad answer changes the message alone; the last good switch state and list stay.
        EXPECT_TRUE(vm.wifiOn);
        EXPECT_EQ(vm.networks, before.networks);
    }
    // A good status again clears the message; the station off empties the
    // list but for the configured network.
    ASSERT_TRUE(b.pollStation(station(1, 4, "Studio", "192.168.1.7", "COMPLETED")));
    EXPECT_EQ(b.m->wifiVm().statusKey, "");
    ASSERT_TRUE(b.pollStation(station(0, 0, "Studio")));
    vm = b.m->wifiVm();
    EXPECT_EQ(vm.statusKey, "wifi.status.wlan_off");
    ASSERT_EQ(vm.networks.size(), 1);
    EXPECT_EQ(vm.networks[0].ssid, "Studio");
    // Without a scan there is no reading for a band, but the configured network still counts as
    // one that can be joined.
    EXPECT_EQ(vm.networks[0].level24, -1);
    EXPECT_TRUE(vm.networks[0].supported);

    // No page shown and no command: the status is not read.
    b.m->setWifiPageVisible(false, false);
    EXPECT_FALSE(b.pollStation(station(1)));
}

TEST(LcdWifiControl, EveryMessageHasItsTextInEveryLanguage) {
    ui::Root root;
    // The keys are taken from the manager's source, so a message added there is checked here
    // without a list to maintain.
    QFile source(QString::fromUtf8(LCD_SHELL_SOURCE_DIR) + "/appmanager_wifi.cpp");
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QStringList keys;
    // Finds keys written as one whole literal of small letters and underscores; a key put together
    // at run time or holding a digit would escape it.
    auto it = QRegularExpression(R"re("(wifi\.status\.[a-z_]+)")re").globalMatch(QString::fromUtf8(source.readAll()));
    while (it.hasNext())
        keys << it.next().captured(1);
    keys.removeDuplicates();
    // Guards the search itself: if the pattern stopped matching, the loops below would check
    // nothing and pass. A new message has to raise this number.
    EXPECT_EQ(keys.size(), 21);
    for (int id = 0; id <= 4; ++id) {
        UITextManager texts(nullptr, id, lcdLanguageFilePath());
        // A text equal to its key counts as missing.
        for (const QString &key : keys)
            EXPECT_NE(texts.text(key), key) << UITextManager::languageName(id).toStdString() << " lacks " << key.toStdString();
    }
}

} // namespace lcd_wifi_control
