// The Wi-Fi control of the two Wi-Fi pages. A command passes through three
// stages: submitted (the queue has not acknowledged it yet; 35 s), then
// acknowledged (the station status is to show the outcome; 45 s for a
// connect, 20 s otherwise), then finished by that status, a refusal or the
// time-out. Every request carries ids chosen here, so late or repeated
// answers (another request id, scan id or generation) change nothing.
#include "appmanager.h"

#include "http_com.h"
#include "json_parse.h"
#include "wifiscanworker.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMetaType>

namespace appmanager_wifi {

// This limit covers the wait for an acknowledgement only; handleWifiResult restarts the same timer
// with one of the next two. The expiry stamp a command carries lies 20 s ahead, so it passes 15 s
// before this limit runs out.
constexpr int kSubmitMs = 35000;
constexpr int kConnectMs = 45000;
constexpr int kOtherCommandMs = 20000;
constexpr qint64 kExpiryMs = 20000;

// A JSON number as decimal text ("2412", not "2412.0").
QString numberText(double d) {
    // The round trip through an integer tells whole numbers from fractions: 2412.0 comes back
    // equal and prints as "2412", while 2.5 comes back as 2 and takes the general format, giving
    // "2.5".
    const qint64 i = static_cast<qint64>(d);
    return static_cast<double>(i) == d ? QString::number(i) : QString::number(d, 'g', 15);
}

// A value taken as text: a string as it is, a number in decimal; anything
// else has none.
bool asText(const QJsonValue &v, QString *out) {
    if (v.isString()) {
        *out = v.toString();
        return true;
    }
    if (v.isDouble()) {
        *out = numberText(v.toDouble());
        return true;
    }
    return false;
}

// A missing or unsuitable value gives an empty text, so comparing it with a non-empty code or id
// simply fails.
QString textOf(const QJsonValue &v) {
    QString t;
    asText(v, &t);
    return t;
}

// A single value counts as a one-element array.
QJsonArray asArray(const QJsonValue &v) {
    if (v.isArray())
        return v.toArray();
    if (v.isUndefined() || v.isNull())
        return {};
    return QJsonArray{v};
}

// An array's strings and numbers (as decimal text), or the one string or
// number; empty texts and repeats left out.
QStringList stringList(const QJsonValue &v) {
    QStringList out;
    if (!v.isArray() && !v.isString() && !v.isDouble())
        return out;
    for (const QJsonValue &e : asArray(v)) {
        QString t;
        // The order matters: asText fills t first, and only then can it be tested for emptiness
        // and repeats.
        if (asText(e, &t) && !t.isEmpty() && !out.contains(t))
            out << t;
    }
    return out;
}

// Reading by way of text makes 3 and "3" the same, while 2.5 and "abc" fail. On failure *out keeps
// its value, so a caller can set its default beforehand.
bool asInt(const QJsonValue &v, int *out) {
    QString t;
    if (!asText(v, &t))
        return false;
    bool ok = false;
    const int i = t.toInt(&ok);
    if (ok)
        *out = i;
    return ok;
}

// A reply counts as successful when its "status" reads as the success
// code and its "rsp" is not exactly "error".
bool replySucceeded(const QJsonObject &reply, const QString &successCode) {
    // The comparison is between texts: a numeric status 0 reads as "0" and does not match "00000".
    // A reply without "rsp" passes the second test.
    return textOf(reply.value("status")) == successCode && reply.value("rsp").toString() != "error";
}

WifiNetwork scannedNetwork(const QJsonObject &e, const QString &ssid) {
    WifiNetwork n;
    n.fromScan = true;
    n.ssid = ssid;
    n.bssids = stringList(e.value("bssid"));
    n.frequencies = stringList(e.value("frequency"));
    n.flags = stringList(e.value("flags"));
    // The overall level is the highest one that reads as an integer, whatever its range; the limit
    // of 0 to 4 applies only to the levels per band below.
    for (const QString &level : stringList(e.value("signalLevel"))) {
        bool ok = false;
        const int l = level.toInt(&ok);
        if (ok)
            n.signalLevel = std::max(n.signalLevel, l);
    }
    // Each frequency with the level at its position; levels 0 to 4 only.
    const QJsonArray freqs = asArray(e.value("frequency"));
    // The pairing goes back to the raw values because stringList drops repeats and so shifts
    // positions. With frequencies 2412 and 5180 and levels 3 and 3, stringList keeps a single "3",
    // and 5180 would have no level left.
    const QJsonArray levels = asArray(e.value("signalLevel"));
    for (int i = 0; i < freqs.size() && i < levels.size(); ++i) {
        int f = 0, l = 0;
        // A bad pair is skipped by itself and the remaining pairs still count.
        if (!asInt(freqs[i], &f) || !asInt(levels[i], &l) || l < 0 || l > 4)
            continue;
        // Here 2412 raises level24 and 5180 raises level5; a frequency outside both ranges raises
        // neither, though it stays in the list of frequencies.
        if (f >= 2400 && f <= 2499)
            n.level24 = std::max(n.level24, l);
        else if (f >= 4900 && f <= 5924)
            n.level5 = std::max(n.level5, l);
    }
    const QString flags = n.flags.join(' ').toUpper();
    // A network that reports no flags is not taken as open, and having no PSK either it ends up
    // unsupported. "[ESS]" alone is open.
    n.open = !flags.isEmpty();
    for (const char *secured : {"WPA", "RSN", "WEP", "SAE", "OWE"})
        n.open = n.open && !flags.contains(secured);
    // The flags are judged as one joined text: "[WPA2-PSK-CCMP]" is supported, "[WPA2-EAP-CCMP]"
    // is not, and a network offering both is refused because EAP appears somewhere.
    n.supported = n.open || (flags.contains("PSK") && !flags.contains("EAP"));
    return n;
}

// An empty text passes, so the length has to be tested separately, as connectWifi does beforehand.
bool printableAscii(const QString &s) {
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

} // namespace appmanager_wifi

using namespace appmanager_wifi;

void AppManager::initWifi(const QString &port) {
    // A second call changes nothing, not even the port.
    if (wifi_.initialised)
        return;
    wifi_.initialised = true;
    wifi_.port = port;
    wifi_.successCode = QStringLiteral("00000");
    wifi_.vm.phase = QStringLiteral("idle");
    qRegisterMetaType<quint64>("quint64");

    // The worker has no parent, since Qt does not move an object with a parent to another thread.
    // It is deleted through the thread's finished signal instead, as deferred deletions are still
    // carried out when the thread ends.
    auto *worker = new WifiScanWorker();
    worker->moveToThread(&wifiThread_);
    connect(this, &AppManager::wifiScanRequested, worker, &WifiScanWorker::scan, Qt::QueuedConnection);
    connect(
        worker, &WifiScanWorker::completed, this,
        [this](unsigned long long id, unsigned long long generation, const QByteArray &reply) {
            onWifiReply(id, generation, true, reply);
        },
        Qt::QueuedConnection);
    // A status reply has no scan id, hence the 0; the id the poller hands back is used as the
    // generation.
    connect(
        poller_.get(), &Http_com::wifiStatusReady, this,
        [this](unsigned long long id, const QByteArray &reply) { onWifiReply(0, id, false, reply); },
        Qt::QueuedConnection);
    connect(&wifiThread_, &QThread::finished, worker, &QObject::deleteLater);
    wifiThread_.start(QThread::InheritPriority);
    wifiCommandTimer_.setSingleShot(true);
    connect(&wifiCommandTimer_, &QTimer::timeout, this, &AppManager::onWifiTimeout);
}

void AppManager::wifiShutdown() {
    if (!wifi_.initialised)
        return;
    // A reply already queued for this object no longer matches the generation and is not applied.
    ++wifi_.generation;
    poller_->setWifiPoll(false, wifi_.generation, wifi_.port);
    wifiCommandTimer_.stop();
    wifiThread_.quit();
    // quit takes effect only once the worker returns to its event loop, so this blocks the GUI
    // thread until a running scan has ended.
    wifiThread_.wait();
    wifi_.initialised = false;
}

// The status poll runs while a page is shown, or, with no page shown,
// while a command waits for its outcome; never while a command waits for
// its acknowledgement or a scan runs.
void AppManager::wifiPollControl() {
    if (!wifi_.initialised)
        return;
    // A submitted command stops the poll; its acknowledgement starts it again even with both pages
    // hidden, because commandBusy is still set; the finish then stops it unless a page is shown.
    // Code that raises the generation must come through here afterwards, or the poll goes on with
    // the old one and its replies are dropped.
    const bool free = !wifi_.awaitingAck && !wifi_.vm.scanBusy;
    const bool wanted = free && (wifi_.pageVisible || wifi_.vm.commandBusy);
    poller_->setWifiPoll(wanted, wifi_.generation, wifi_.port);
}

// Ends a command at whichever stage it is. It does not emit wifiVmChanged; that is left to the
// callers, which may change more of the record first.
void AppManager::wifiFinish(const QString &key, const QString &detail) {
    wifiCommandTimer_.stop();
    // Request ids start at 1, so 0 stands for no command and a late result finds no match.
    wifi_.commandRequestId = 0;
    wifi_.vm.commandBusy = false;
    wifi_.awaitingAck = false;
    wifi_.vm.phase = QStringLiteral("idle");
    wifi_.vm.statusKey = key;
    wifi_.vm.statusDetail = detail;
    // This comes last because it reads the busy flags cleared above.
    wifiPollControl();
}

void AppManager::setWifiPageVisible(bool visible, bool refreshNow) {
    // The first scan is only noted here and starts from onWifiReply, once a status has shown that
    // Wi-Fi is on. A repeated call with the page already visible leaves the note as it is.
    if (visible && !wifi_.pageVisible)
        wifi_.scanAfterStatus = refreshNow && !wifi_.scannedOnce && !wifi_.vm.scanBusy;
    wifi_.pageVisible = visible;
    wifiPollControl();
}

void AppManager::wifiScanRequest() {
    if (!wifi_.initialised || isWifiBusy())
        return;
    // Status replies still under way become stale, so they cannot replace the scanning message.
    ++wifi_.generation;
    wifi_.vm.statusKey = QStringLiteral("wifi.status.scanning");
    // Set before the poll control runs, which stops the poll because of it.
    wifi_.vm.scanBusy = true;
    wifi_.scanRequestId = ++wifi_.requestCounter;
    wifiPollControl();
    emit wifiVmChanged();
    emit wifiScanRequested(wifi_.scanRequestId, wifi_.generation, wifi_.port);
}

void AppManager::refreshWifiList() {
    if (isWifiBusy() || !wifi_.vm.statusValid || !wifi_.vm.wifiOn)
        return;
    // The scan asked for here takes the place of one still waiting for a status; otherwise the
    // next status would start a second scan.
    wifi_.scanAfterStatus = false;
    wifiScanRequest();
}

void AppManager::wifiSend(const QString &opt, const QJsonObject &data) {
    if (isWifiBusy())
        return;
    wifi_.lastOpt = opt;
    // Both flags and the new generation must be in place before the poll control runs, so that the
    // poll stops while the queue holds the command.
    wifi_.awaitingAck = true;
    wifi_.vm.commandBusy = true;
    wifi_.commandRequestId = ++wifi_.requestCounter;
    ++wifi_.generation;
    wifi_.vm.phase = QStringLiteral("submitting");
    wifi_.vm.statusKey = QStringLiteral("wifi.status.submitting");
    wifiPollControl();
    // The id and the expiry time travel as decimal text, which spares them the rounding of JSON
    // doubles. The id comes back in the result, where it is compared as text.
    const QJsonObject command{
        {"origin", "wifi_ui"},
        {"request_id", QString::number(wifi_.commandRequestId)},
        {"opt", opt},
        {"data", data},
        {"port", wifi_.port},
        {"expires_at_ms", QString::number(QDateTime::currentMSecsSinceEpoch() + kExpiryMs)},
    };
    // Started before the emit: if a slot delivered the result during the emit, that result would
    // restart or stop the timer, and a start after it would undo this.
    wifiCommandTimer_.start(kSubmitMs);
    emit wifiCommandRequested(QJsonDocument(command).toJson(QJsonDocument::Compact));
    emit wifiVmChanged();
}

void AppManager::setWifiEnabled(bool on) {
    if (!wifi_.initialised || !wifi_.vm.statusValid || isWifiBusy())
        return;
    // The target is what wifiApplyStatus later compares with the reported switch to see that the
    // command has worked.
    wifi_.vm.targetValue = on ? QStringLiteral("on") : QStringLiteral("off");
    wifiSend(QStringLiteral("wifi_switch"), QJsonObject{{"switch", on ? 1 : 0}});
}

void AppManager::setSelectedWifi(const QString &ssid) {
    wifi_.vm.selectedSsid = ssid;
    emit wifiVmChanged();
}

WifiNetwork AppManager::selectedWifiNetwork() const {
    for (const WifiNetwork &n : wifi_.vm.networks)
        if (n.ssid == wifi_.vm.selectedSsid)
            return n;
    WifiNetwork chosen;
    chosen.ssid = wifi_.vm.selectedSsid;
    return chosen;
}

bool AppManager::connectWifi(const QString &password) {
    const WifiNetwork chosen = selectedWifiNetwork();
    if (isWifiBusy() || !wifi_.vm.statusValid || !wifi_.vm.wifiOn || chosen.ssid.isEmpty())
        return false;
    // The limit counts UTF-8 bytes, not characters: eleven characters of three bytes each make 33
    // and are refused.
    if (chosen.ssid.toUtf8().size() > 32) {
        setWifiStatusMessage(QStringLiteral("wifi.status.ssid_too_long"));
        return false;
    }
    if (!chosen.supported || (chosen.open && !wifi_.vm.supportsOpenWifi)) {
        setWifiStatusMessage(QStringLiteral("wifi.status.unsupported_auth"));
        return false;
    }
    // Stays empty for an open network, whatever pass phrase was given.
    QString sent;
    if (!chosen.open) {
        if (password.size() < 8 || password.size() > 63) {
            setWifiStatusMessage(QStringLiteral("wifi.status.password_length"));
            return false;
        }
        if (!printableAscii(password)) {
            setWifiStatusMessage(QStringLiteral("wifi.status.password_ascii"));
            return false;
        }
        sent = password;
    }
    // Set only after every check, so a refused attempt leaves the former target alone. The busy
    // check above also means wifiSend cannot drop the command, which makes the true returned below
    // correct.
    wifi_.vm.targetValue = chosen.ssid;
    wifiSend(QStringLiteral("wifi_connect"), QJsonObject{{"ssid", chosen.ssid}, {"password", sent}});
    return true;
}

// Only the configured network can be forgotten, and only when the device reports one. Its name
// goes with the command as the expected network.
void AppManager::forgetWifi() {
    const WifiVM &vm = wifi_.vm;
    if (isWifiBusy() || !vm.statusValid || !vm.hasConfiguredSsid || vm.selectedSsid.isEmpty() ||
        vm.selectedSsid != vm.configuredSsid)
        return;
    wifi_.vm.targetValue = vm.selectedSsid;
    wifiSend(QStringLiteral("wifi_clear"), QJsonObject{{"expected_ssid", wifi_.vm.selectedSsid}});
}

// Changes the message alone; a running command keeps its phase and its timer.
void AppManager::setWifiStatusMessage(const QString &key) {
    wifi_.vm.statusKey = key;
    wifi_.vm.statusDetail.clear();
    emit wifiVmChanged();
}

void AppManager::handleWifiResult(const QString &text) {
    const QJsonObject result = json_document_parse<QJsonDocument>(text.toUtf8()).object();
    // A text that does not parse gives an empty object and leaves here too, having no origin.
    if (result.value("origin").toString() != "wifi_ui")
        return;
    // A late or repeated result: another request, or one acknowledged.
    if (textOf(result.value("request_id")) != QString::number(wifi_.commandRequestId) || !wifi_.awaitingAck)
        return;
    wifi_.awaitingAck = false;
    // The outcome is judged only by status replies asked for after the acknowledgement; an earlier
    // one could still describe the state before the command.
    ++wifi_.generation;
    // A result without a code reads as an empty text and counts as a refusal; otherwise the code
    // itself becomes the detail shown.
    const QString code = textOf(result.value("result"));
    if (code != wifi_.successCode) {
        wifiFinish(QStringLiteral("wifi.status.request_failed"), code);
        emit wifiVmChanged();
        return;
    }
    const bool connecting = wifi_.lastOpt == "wifi_connect";
    // The phase decides which test wifiApplyStatus uses to recognise the outcome, so each command
    // needs one of its own.
    wifi_.vm.phase = connecting                     ? QStringLiteral("connecting")
                     : wifi_.lastOpt == "wifi_clear" ? QStringLiteral("forgetting")
                                                     : QStringLiteral("switching");
    // Replaces the remaining submit time: a connect acknowledged after 10 s gets a full 45 s from
    // now.
    wifiCommandTimer_.start(connecting ? kConnectMs : kOtherCommandMs);
    wifiPollControl();
    emit wifiVmChanged();
}

// Serves both stages, the missing acknowledgement and the missing outcome, since they share one
// timer.
void AppManager::onWifiTimeout() {
    wifiFinish(QStringLiteral("wifi.status.timeout"), QString());
    emit wifiVmChanged();
}

void AppManager::onWifiReply(unsigned long long scanId, unsigned long long generation, bool isScan,
                             const QByteArray &reply) {
    if (isScan) {
        if (scanId != wifi_.scanRequestId)
            return;
        // The scan id alone ends the busy state, ahead of the generation test; otherwise a scan
        // reply of an older generation would leave the control busy and block every command.
        wifi_.vm.scanBusy = false;
        wifiPollControl();
    }
    if (generation != wifi_.generation) {
        // The emit is needed even for a stale reply, because scanBusy may just have been cleared.
        emit wifiVmChanged();
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = json_document_parse<QJsonDocument>(reply, &error);
    const QJsonObject obj = doc.object();
    // A failed reply changes only the message; the networks and the last valid status stay.
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !replySucceeded(obj, wifi_.successCode)) {
        wifi_.vm.statusKey = isScan ? QStringLiteral("wifi.status.scan_failed") : QStringLiteral("wifi.status.read_failed");
    } else if (isScan) {
        const QJsonValue data = obj.value("data");
        // An explicit null counts as an empty list and leads to "none found", while a missing
        // "data" is a format error.
        if (!obj.contains("data") || !(data.isArray() || data.isNull())) {
            wifi_.vm.statusKey = QStringLiteral("wifi.status.scan_format_error");
        } else {
            wifiApplyScanList(data.toArray());
            wifi_.scannedOnce = true;
            wifi_.vm.statusKey = wifi_.vm.networks.isEmpty() ? QStringLiteral("wifi.status.none_found") : QString();
        }
    } else if (obj.value("data").isObject()) {
        wifiApplyStatus(obj.value("data").toObject());
        // If a command is still running the note stays set, and a later status starts the scan.
        if (wifi_.scanAfterStatus && wifi_.vm.wifiOn && !isWifiBusy()) {
            wifi_.scanAfterStatus = false;
            wifiScanRequest();
        }
    } else {
        wifi_.vm.statusKey = QStringLiteral("wifi.status.status_format_error");
    }
    emit wifiVmChanged();
}

// The first entry of a name wins and later ones are dropped, not merged. Entries that are not
// objects, or have no name, are left out.
void AppManager::wifiApplyScanList(const QJsonArray &list) {
    QVector<WifiNetwork> networks;
    QStringList seen;
    for (const QJsonValue &v : list) {
        const QJsonObject e = v.toObject();
        const QString ssid = textOf(e.value("ssid"));
        if (ssid.isEmpty() || seen.contains(ssid))
            continue;
        seen << ssid;
        networks.append(scannedNetwork(e, ssid));
    }
    wifi_.vm.networks = networks;
}

void AppManager::wifiApplyStatus(const QJsonObject &status) {
    WifiVM &vm = wifi_.vm;
    const QJsonValue sw = status.value("switch");
    bool on = false;
    if (sw.isBool())
        on = sw.toBool();
    else if (sw.isDouble() && (sw.toDouble() == 0 || sw.toDouble() == 1))
        on = sw.toDouble() == 1;
    else if (sw.isString() && (sw.toString() == "0" || sw.toString() == "1"))
        on = sw.toString() == "1";
    else {
        // An unreadable switch leaves the rest of the record alone and does not judge a running
        // command, which goes on until a later status or the time-out.
        vm.statusKey = QStringLiteral("wifi.status.status_format_error");
        return;
    }
    vm.wifiOn = on;
    vm.statusValid = true;
    // Presence and content mean different things: an empty name says that no network is
    // configured, a missing key that the device does not tell. Forgetting relies on this
    // difference.
    vm.hasConfiguredSsid = status.contains("configured_ssid");
    vm.supportsOpenWifi = status.value("supports_open_wifi").toBool();
    int connect = 0;
    // A missing or unreadable value leaves the 0 set above.
    asInt(status.value("wifi_connect_status"), &connect);
    vm.connectStatus = connect;
    vm.ssid = status.value("ssid").toString();
    vm.configuredSsid = status.value("configured_ssid").toString();
    vm.ip = status.value("ip").toString();
    vm.gateway = status.value("gateway").toString();
    vm.subnetMask = status.value("subnetmask").toString();
    vm.dns1 = status.value("dns1").toString();
    vm.bssid = status.value("bssid").toString();
    vm.wpaState = status.value("wpa_state").toString();

    // The configured network keeps an entry of its own at the front until a
    // scan shows it.
    const QString current = vm.hasConfiguredSsid ? vm.configuredSsid : vm.ssid;
    // Switching off drops the scanned networks too; the configured one is put back below if it has
    // a name.
    if (!vm.wifiOn)
        vm.networks.clear();
    // Runs backwards because a removal shifts the entries after it.
    for (int i = vm.networks.size() - 1; i >= 0; --i)
        if (!vm.networks[i].fromScan && vm.networks[i].ssid != current)
            vm.networks.remove(i);
    if (!current.isEmpty()) {
        bool listed = false;
        for (const WifiNetwork &n : vm.networks)
            listed = listed || n.ssid == current;
        // With "Home" configured and a scan showing A and B, the list becomes Home, A, B; the next
        // status finds Home and adds nothing. If A is configured later, the Home entry goes and
        // the scanned A serves.
        if (!listed) {
            WifiNetwork configured;
            configured.ssid = current;
            vm.networks.prepend(configured);
        }
    }

    // Status 4 alone is not enough: the handshake must be complete and a real address assigned.
    const bool connected =
        vm.wifiOn && vm.connectStatus == 4 && vm.wpaState == "COMPLETED" && !vm.ip.isEmpty() && vm.ip != "0.0.0.0";
    // The name is compared with the target because the device may still report its former network:
    // while moving from Home to Office, a connected status for Home only keeps the "connecting"
    // message. Values that end nothing leave the command to its 45 s timer.
    if (vm.phase == "connecting") {
        if (!vm.wifiOn)
            wifiFinish(QStringLiteral("wifi.status.wlan_off"), QString());
        else if (connected && vm.ssid == vm.targetValue)
            wifiFinish(QStringLiteral("wifi.status.connected"), QString());
        else if (vm.connectStatus == 5)
            wifiFinish(QStringLiteral("wifi.status.auth_failed"), QString());
        else if (vm.connectStatus == 3)
            wifiFinish(QStringLiteral("wifi.status.connect_failed"), QString());
        else if (vm.connectStatus == 2)
            vm.statusKey = QStringLiteral("wifi.status.acquiring_ip");
        else
            vm.statusKey = QStringLiteral("wifi.status.connecting");
    } else if (vm.phase == "forgetting") {
        // A device that does not send the key never confirms the forgetting, and the command then
        // ends by time-out.
        if (vm.hasConfiguredSsid && vm.configuredSsid.isEmpty() && !connected)
            wifiFinish(QStringLiteral("wifi.status.forgotten"), QString());
    } else if (vm.phase == "switching") {
        const bool wantOn = vm.targetValue == "on";
        if (vm.wifiOn == wantOn) {
            wifiFinish(wantOn ? QStringLiteral("wifi.status.wlan_on") : QStringLiteral("wifi.status.wlan_off"),
                       QString());
            // After switching on, this same reply starts the scan: wifiFinish has cleared the busy
            // state, so onWifiReply finds the note set and Wi-Fi on. After switching off, a scan
            // still noted is cancelled.
            wifi_.scanAfterStatus = wantOn;
        }
    } else if (vm.wifiOn) {
        // With no command running, a good status clears only the messages it disproves; others,
        // such as "connected" or a pass phrase complaint, stay on show.
        if (vm.statusKey == "wifi.status.wlan_off" || vm.statusKey == "wifi.status.read_failed" ||
            vm.statusKey == "wifi.status.status_format_error")
            vm.statusKey.clear();
    } else {
        vm.statusKey = QStringLiteral("wifi.status.wlan_off");
    }
}
