/*
 * Shows device, video and audio readings on three pages that are changed by swiping. Each
 * constructor lays out its labels with sample values, and updateFromVm then overwrites the
 * readings from a view model. A pending language change is carried out at the start of that
 * update, before the texts that depend on the data are set. The second page also keeps a copy of
 * its last view model, because a timer redraws it between updates. The swipe methods draw nothing;
 * they return the index of the page to go to.
 */
#include "statuspages.h"

#include "svgiconlabel.h"
#include "uitextmanager.h"

#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>

namespace {

using pageframe::makeIcon;
using pageframe::makeLabel;

// QProgressBar ignores a value outside its range instead of clamping it, so callers have to bound
// what they set later, or the bar would stay at its old position.
QProgressBar *makeBar(QWidget *parent, const char *className, int value, const QRect &geometry) {
    auto *bar = new QProgressBar(parent);
    bar->setProperty("class", QString::fromLatin1(className));
    bar->setRange(0, 100);
    bar->setValue(value);
    bar->setTextVisible(false);
    bar->setGeometry(geometry);
    return bar;
}

// Needed after a change of a property that style sheet selectors test, since Qt does not
// re-evaluate them by itself.
void repolish(QWidget *w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
}

QRect icon24(int x, int y) { return QRect(x, y, 24, 24); }

// The status pages lead to the same pages up, down and to the centre.
constexpr int kControlPage1 = 3;
constexpr int kMainMenuPage1 = 6;
constexpr int kConnectAppPage = 34;

} // namespace

// ---- status page 1 -------------------------------------------------------

StatusPage1Widget::StatusPage1Widget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");
    const int w = pageframe::kStackPageSize.width();
    const int h = pageframe::kStackPageSize.height();
    // The divider stands at 40 percent of the page width. The left half is laid out back from p,
    // the right half forward from 24 px beyond it.
    const int p = int(0.4 * w);
    const int right = p + 24;

    tempIcon = makeIcon(this, QStringLiteral(":/statusp1/temp.svg"), icon24(20, 12), QStringLiteral("v2-p1-icon"));
    tempValue = makeLabel(this, QStringLiteral("v2-p1-temp-value"), QStringLiteral("--°C"), QRect(p - 160, 8, 80, 32));
    tempFahrenheit =
        makeLabel(this, QStringLiteral("v2-p1-temp-f"), QStringLiteral("--°F"), QRect(p - 80, 8, 60, 32));
    cpuIcon = makeIcon(this, QStringLiteral(":/statusp1/cpu.svg"), icon24(20, 48), QStringLiteral("v2-p1-icon"));
    cpuLabel = makeLabel(this, QStringLiteral("v2-p1-label"), QStringLiteral("CPU"), QRect(56, 50, 50, 24));
    cpuPercentLabel =
        makeLabel(this, QStringLiteral("v2-p1-percent"), QStringLiteral("12%"), QRect(p - 80, 50, 60, 24));
    // The bar starts at 20 and is p - 40 wide, so it ends 20 px before the divider.
    cpuBar = makeBar(this, "v2-p1-cpu-bar", 12, QRect(20, 76, p - 21 - 20 + 1, 8));
    memIcon = makeIcon(this, QStringLiteral(":/statusp1/mem.svg"), icon24(20, 92), QStringLiteral("v2-p1-icon"));
    memLabel = makeLabel(this, QStringLiteral("v2-p1-label"), QStringLiteral("MEM"), QRect(56, 94, 50, 24));
    memPercentLabel =
        makeLabel(this, QStringLiteral("v2-p1-percent"), QStringLiteral("34%"), QRect(p - 80, 94, 60, 24));
    memBar = makeBar(this, "v2-p1-mem-bar", 34, QRect(20, 120, p - 21 - 20 + 1, 8));
    centerDivider = makeLabel(this, QStringLiteral("v2-p1-center-divider"), QString(), QRect(p, 15, 1, h - 30));
    deviceIcon = makeIcon(this, QStringLiteral(":/statusp1/devname.svg"), icon24(right, 10),
                          QStringLiteral("v2-p1-device-icon"));
    deviceNameLabel = makeLabel(this, QStringLiteral("v2-p1-device-name"), QStringLiteral("Codec_Pro_X1"),
                                QRect(right + 36, 8, w - 24 - (right + 36), 28));
    deviceDivider =
        makeLabel(this, QStringLiteral("v2-p1-device-divider"), QString(), QRect(right, 40, w - 24 - right, 1));
    networkBadge = makeLabel(this, QStringLiteral("v2-p1-badge-dhcp"), QStringLiteral("DHCP"), QRect(right, 48, 90, 24));
    networkBadge->setAlignment(Qt::AlignCenter);
    ipValue = makeLabel(this, QStringLiteral("v2-p1-ip-value"), QStringLiteral("255.255.255.255"),
                        QRect(right + 100, 44, w - 4 - (right + 100), 32));
    // Makes one throughput group and stores its three labels through the pointers, so that both
    // directions share the same offsets. A group takes 152 px from x: the value 84, the unit 44 at
    // offset 88 and the arrow 16 at offset 136.
    const auto rate = [this](int x, const char *arrowClass, const QString &arrow, QLabel **value, QLabel **unit,
                             QLabel **arrowLabel) {
        *value = makeLabel(this, QStringLiteral("v2-p1-bandwidth-value"), QStringLiteral("0.00"), QRect(x, 88, 84, 24));
        (*value)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        *unit = makeLabel(this, QStringLiteral("v2-p1-bandwidth-unit"), QStringLiteral("Mbps"),
                          QRect(x + 88, 88, 44, 24));
        (*unit)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        *arrowLabel = makeLabel(this, QString::fromLatin1(arrowClass), arrow, QRect(x + 136, 88, 16, 24));
    };
    rate(right, "v2-p1-bandwidth-arrow-up", QStringLiteral("↑"), &upValue, &upUnit, &upArrow);
    // w - p - 48 is the inner width of the right half, 24 px being left free on both sides, so the
    // second group starts at its middle.
    rate(right + (w - p - 48) / 2, "v2-p1-bandwidth-arrow-down", QStringLiteral("↓"), &downValue, &downUnit,
         &downArrow);
    // Lies on the same row as the throughput groups and starts hidden; updateFromVm shows either
    // this label or those groups.
    ssidLabel = makeLabel(this, QStringLiteral("v2-p1-bandwidth-value"), QString(), QRect(right, 88, w - 24 - right, 24));
    ssidLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ssidLabel->hide();
}

void StatusPage1Widget::onLanguageChanged() {
    if (!textManager)
        return;
    // The badge is translated too, but updateFromVm sets it each time and needs no help from here.
    cpuLabel->setText(textManager->text(QStringLiteral("statusp1.label.cpu")));
    memLabel->setText(textManager->text(QStringLiteral("statusp1.label.mem")));
}

void StatusPage1Widget::updateFromVm(const StatusPage1VM &vm) {
    // The flag is cleared only after the texts are set, so a language change costs one pass at the
    // next update.
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    // Left half: temperatures, CPU and memory.
    if (vm.dashboardValid == 1) {
        tempValue->setText(QStringLiteral("%1°C").arg(vm.cpuTempC));
        // The warning starts at 71 degrees Celsius: 70 is still normal. The style sheet reads the
        // state property, hence the repolish that follows.
        tempValue->setProperty("state", vm.cpuTempC < 71 ? QStringLiteral("normal") : QStringLiteral("warning"));
        repolish(tempValue);
        tempFahrenheit->setText(QStringLiteral("%1°F").arg(vm.cpuTempF));
    } else if (vm.dashboardValid == 0) {
        // Reached for the value 0. With a value other than 0 and 1 neither branch runs, and the
        // last temperatures stay on the page.
        tempValue->setText(QStringLiteral("--°C"));
        tempFahrenheit->setText(QStringLiteral("--°F"));
    }
    cpuPercentLabel->setText(QStringLiteral("%1%").arg(vm.cpuPayload));
    // The text shows the figure as it came while the bar is bounded: 120 would read 120% with a
    // full bar.
    cpuBar->setValue(qBound(0, vm.cpuPayload, 100));
    memPercentLabel->setText(QStringLiteral("%1%").arg(vm.memoryUsagePercent));
    memBar->setValue(qBound(0, vm.memoryUsagePercent, 100));

    // Right half: name, badge, address, throughput or network name.
    deviceNameLabel->setText(elideMiddleText(vm.deviceName, 2));
    QString badge;
    QString badgeClass = QStringLiteral("v2-p1-badge-dhcp");
    // The order sets the priority: a LAN connection hides Wi-Fi, and Wi-Fi hides the access point.
    // In the last branch the comma joins two assignments into one statement, so both belong to the
    // else although it has no braces.
    if (vm.viaLan)
        badge = textManager->text(vm.lanDhcp ? QStringLiteral("statusp1.badge.dhcp")
                                             : QStringLiteral("statusp1.badge.static"));
    else if (vm.viaWifi)
        badge = QStringLiteral("WiFi");
    else if (vm.viaAp)
        badge = QStringLiteral("AP");
    else
        badge = QStringLiteral("OFFLINE"), badgeClass = QStringLiteral("v2-p1-badge-static");
    networkBadge->setText(badge);
    pageframe::setClass(networkBadge, badgeClass);
    ipValue->setText(vm.ipAddress);
    // The two contents of this row exclude each other, so the labels of both are switched on every
    // update.
    const bool rates = vm.showRates != 0;
    for (QLabel *label : {upValue, upUnit, upArrow, downValue, downUnit, downArrow})
        label->setVisible(rates);
    ssidLabel->setVisible(!rates);
    if (rates) {
        upValue->setText(QString::number(vm.txMbps, 'f', 2));
        downValue->setText(QString::number(vm.rxMbps, 'f', 2));
    } else {
        // An empty network name is shown as three dashes, so the label does not end after its
        // colon.
        const QString ssid = vm.apSsid.isEmpty() ? QStringLiteral("---") : vm.apSsid;
        ssidLabel->setText(QStringLiteral("SSID:%1").arg(elideMiddleText(ssid, 3)));
    }
}

// The three status pages have the indexes 0, 1 and 2, so this leads to the second one.
int StatusPage1Widget::onSwipeLeft(int) { return 1; }
// Leads out of the status pages, to index 5, which the status bar titles from the same list as
// pages 3 and 4.
int StatusPage1Widget::onSwipeRight(int) { return 5; }
int StatusPage1Widget::onEdgeSwipeToCenter(int) { return kControlPage1; }
int StatusPage1Widget::onSwipeUp(int) { return kMainMenuPage1; }
int StatusPage1Widget::onSwipeDown(int) { return kConnectAppPage; }

// ---- status page 2 -------------------------------------------------------

StatusPage2Widget::StatusPage2Widget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");
    const int w = pageframe::kStackPageSize.width();
    const int h = pageframe::kStackPageSize.height();
    // The divider stands further left than on the other two pages, at 35 percent of the width,
    // which leaves more room for the stream data.
    const int s = int(0.35 * w);
    const int right = s + 20;

    typeLabel = makeLabel(this, QStringLiteral("v2-p2-type"), QStringLiteral("Output"), QRect(16, 8, s - 49 - 16 + 1, 32));
    headerDivider = makeLabel(this, QStringLiteral("v2-p2-header-divider"), QString(), QRect(16, 44, s - 17 - 16 + 1, 1));
    outputIcon = makeIcon(this, QStringLiteral(":/statusp2/vo.svg"), icon24(16, 58), QStringLiteral("v2-p2-icon"));
    outputValue = makeLabel(this, QStringLiteral("v2-p2-value"), QStringLiteral("1080p60"), QRect(48, 54, 160, 32));
    audioIcon =
        makeIcon(this, QStringLiteral(":/statusp2/sound.svg"), icon24(16, 99), QStringLiteral("v2-p2-status-icon"));
    audioLabel = makeLabel(this, QStringLiteral("v2-p2-status-label-inactive"), QStringLiteral("MUTE"),
                           QRect(42, 94, 80, 32));
    centerDivider = makeLabel(this, QStringLiteral("v2-p2-center-divider"), QString(), QRect(s, 15, 1, h - 30));
    streamBadge =
        makeLabel(this, QStringLiteral("v2-p2-badge-main"), QStringLiteral("MAIN STREAM"), QRect(right, 15, 220, 28));
    codecValue = makeLabel(this, QStringLiteral("v2-p2-codec-value"), QStringLiteral("H.265"),
                           QRect(w - 110, 15, 90, 28));
    formatIcon = makeIcon(this, QStringLiteral(":/statusp2/format.svg"), icon24(right, 55), QStringLiteral("v2-p2-icon"));
    resolutionValue =
        makeLabel(this, QStringLiteral("v2-p2-res-value"), QStringLiteral("1920x1080"), QRect(right + 32, 49, 150, 36));
    fpsValue = makeLabel(this, QStringLiteral("v2-p2-fps-value"), QStringLiteral("@ 60FPS"),
                         QRect(right + 182, 49, 100, 36));
    bitrateIcon =
        makeIcon(this, QStringLiteral(":/statusp2/bitrate.svg"), icon24(right, 93), QStringLiteral("v2-p2-icon"));
    bitrateValue = makeLabel(this, QStringLiteral("v2-p2-bitrate-value"), QStringLiteral("8000 kbps"),
                             QRect(right + 32, 91, 150, 28));

    // The streams take turns from construction on, shown or not.
    streamSwitchTimer = new QTimer(this);
    // Each stream is shown for three seconds. A timeout may come before the first update;
    // drawStream then works with lastVm as it was constructed.
    streamSwitchTimer->setInterval(3000);
    connect(streamSwitchTimer, &QTimer::timeout, this, &StatusPage2Widget::onStreamSwitchTimeout);
    streamSwitchTimer->start();
}

StatusPage2Widget::~StatusPage2Widget() {
    // Deleting the timer by hand takes it off the page's list of children, so the QObject
    // destructor does not delete it again.
    streamSwitchTimer->stop();
    delete streamSwitchTimer;
}

void StatusPage2Widget::onLanguageChanged() {
    if (!textManager)
        return;
    typeLabel->setText(textManager->text(QStringLiteral("statusp2.video output")));
    // The label reads mute in both states; updateFromVm tells them apart by the state property and
    // the icon.
    audioLabel->setText(textManager->text(QStringLiteral("statusp2.label.mute")));
    // isVisibleTo ignores whether the page itself is on screen, so the badge is also relabelled
    // while another page is shown. The text follows the stream whose turn it is.
    if (streamBadge->isVisibleTo(this))
        streamBadge->setText(textManager->text(showMainStream ? QStringLiteral("statusp2.badge.mainstream")
                                                              : QStringLiteral("statusp2.badge.substream")));
}

void StatusPage2Widget::updateFromVm(const StatusPage2VM &vm) {
    // Copied first, since drawStream reads lastVm, both at the end of this method and later from
    // the timer, when vm is no longer at hand.
    lastVm = vm;
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    outputValue->setText(vm.hdmiOutputFormat);
    // The class given in the constructor is the inactive one; the first update replaces it, and
    // from then on the state property alone decides the look.
    audioLabel->setProperty("class", QStringLiteral("v2-p2-status-label"));
    audioLabel->setProperty("state", vm.hdmiAudioSwitch ? QStringLiteral("normal") : QStringLiteral("active-red"));
    repolish(audioLabel);
    pageframe::setIconPath(audioIcon, vm.hdmiAudioSwitch ? QStringLiteral(":/statusp2/sound.svg")
                                                         : QStringLiteral(":/statusp2/mute.svg"));
    audioIcon->setProperty("icon-state", QStringLiteral("normal"));
    refreshStyle(nullptr, audioIcon, nullptr);

    for (QWidget *child : std::initializer_list<QWidget *>{streamBadge, codecValue, formatIcon, resolutionValue, fpsValue})
        child->show();
    // Redraws the stream whose turn it is. An update neither switches the stream nor restarts the
    // timer, so frequent updates do not hold up the change.
    drawStream();
}

void StatusPage2Widget::onStreamSwitchTimeout() {
    // Switched before drawing, because drawStream reads the flag to choose the stream.
    showMainStream = !showMainStream;
    drawStream();
}

// Fills the right part from lastVm for one stream. Both updateFromVm and the timer end here, so
// the two ways of refreshing cannot show different formats.
void StatusPage2Widget::drawStream() {
    const StatusPage2VM &vm = lastVm;
    const bool main = showMainStream;
    const int codec = main ? vm.mainCodec : vm.subCodec;
    // Without a text manager the badge keeps its text and its class, while the figures below are
    // still refreshed.
    if (textManager) {
        streamBadge->setText(textManager->text(main ? QStringLiteral("statusp2.badge.mainstream")
                                                    : QStringLiteral("statusp2.badge.substream")));
        pageframe::setClass(streamBadge, main ? QStringLiteral("v2-p2-badge-main") : QStringLiteral("v2-p2-badge-sub"));
    }
    // Codec 0 is H.264 and 1 is H.265; other values are named MJPEG.
    codecValue->setText(codec == 0 ? QStringLiteral("H.264") : codec == 1 ? QStringLiteral("H.265")
                                                                          : QStringLiteral("MJPEG"));
    resolutionValue->setText(
        QStringLiteral("%1x%2").arg(main ? vm.mainWidth : vm.subWidth).arg(main ? vm.mainHeight : vm.subHeight));
    fpsValue->setText(QStringLiteral("@ %1FPS").arg(main ? vm.mainFramerate : vm.subFramerate));
    const int bitrate = main ? vm.mainBitrate : vm.subBitrate;
    // Gives 80 % or 8000 Kbps. The last percent sign is kept as text, because QString::arg
    // replaces only a sign followed by a digit.
    bitrateValue->setText(vm.bitrateIsPercent ? QStringLiteral("%1 %").arg(bitrate)
                                              : QStringLiteral("%1 Kbps").arg(bitrate));
    // Codec 2 has its bitrate row hidden. The row comes back when the other stream takes its turn,
    // as visibility is set on each drawing.
    bitrateIcon->setVisible(codec != 2);
    bitrateValue->setVisible(codec != 2);
}

int StatusPage2Widget::onSwipeLeft(int) { return 2; }
int StatusPage2Widget::onSwipeRight(int) { return 0; }
int StatusPage2Widget::onEdgeSwipeToCenter(int) { return kControlPage1; }
int StatusPage2Widget::onSwipeUp(int) { return kMainMenuPage1; }
int StatusPage2Widget::onSwipeDown(int) { return kConnectAppPage; }

// ---- status page 3 -------------------------------------------------------

namespace {

// The right part's texts by index; the source's keys are translated, the
// rest fixed. An index outside a list takes the list's last entry.
const char *const kSourceKeys[] = {"audio_source.line", "audio_source.mic", "audio_source.hdmi",
                                   "audio_source.usb",  "audio_source.bt",  "audio_source.outmic"};
// The position is the number the view model delivers, so entries must not be reordered. AAC stands
// at both 0 and 4.
const char *const kCodecs[] = {"AAC", "MP3", "G.711A", "PCM", "AAC"};
const char *const kSampleRates[] = {"8kHz", "16kHz", "32kHz", "44.1kHz", "48kHz"};
const char *const kBitrates[] = {"32 kbps", "48 kbps", "64 kbps", "96 kbps", "128 kbps", "192 kbps", "256 kbps"};

// N is deduced from the array itself, so a list can grow without a separate count. The cast to int
// keeps the comparison signed; a negative index fails the first test and gives the fallback.
template <size_t N> const char *pick(const char *const (&list)[N], int index, const char *other) {
    return index >= 0 && index < int(N) ? list[index] : other;
}

} // namespace

StatusPage3Widget::StatusPage3Widget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");
    const int w = pageframe::kStackPageSize.width();
    const int h = pageframe::kStackPageSize.height();
    const int p = int(0.4 * w);
    const int right = p + 24;
    // The right column is aligned to this edge, 24 px before the page's end: its values are placed
    // back from here, its icons forward from right.
    const int rightEnd = w - 24;

    audioTitle = makeLabel(this, QStringLiteral("v2-p3-audio-label"), QStringLiteral("AUDIO"), QRect(20, 12, 100, 32));
    audioStatus = makeLabel(this, QStringLiteral("v2-p3-status-on"), QStringLiteral("ON"), QRect(p - 90, 12, 70, 32));
    volumeIcon = makeIcon(this, QStringLiteral(":/statusp3/sound.svg"), icon24(20, 60), QStringLiteral("v2-p3-icon"));
    volumeValue =
        makeLabel(this, QStringLiteral("v2-p3-volume-value"), QStringLiteral("100%"), QRect(p - 90, 56, 70, 32));
    // Ends 20 px before the divider, like the bars of the first page.
    volumeBar = makeBar(this, "v2-p3-volume-bar", 50, QRect(20, 96, p - 21 - 20 + 1, 16));
    centerDivider = makeLabel(this, QStringLiteral("v2-p3-center-divider"), QString(), QRect(p, 15, 1, h - 30));
    sourceIcon = makeIcon(this, QStringLiteral(":/statusp3/source.svg"), icon24(right, 14), QStringLiteral("v2-p3-icon"));
    sourceValue = makeLabel(this, QStringLiteral("v2-p3-source-value"), QStringLiteral("HDMI"),
                            QRect(rightEnd - 150, 8, 150, 36));
    rowDivider1 = makeLabel(this, QStringLiteral("v2-p3-row-divider"), QString(), QRect(right, 48, rightEnd - right, 1));
    codecIcon = makeIcon(this, QStringLiteral(":/statusp3/codec.svg"), icon24(right, 57), QStringLiteral("v2-p3-icon"));
    codecValue =
        makeLabel(this, QStringLiteral("v2-p3-codec-value"), QStringLiteral("AAC"), QRect(right + 32, 53, 80, 32));
    sampleRateValue = makeLabel(this, QStringLiteral("v2-p3-samplerate-value"), QStringLiteral("48kHz"),
                                QRect(rightEnd - 112, 53, 80, 32));
    sampleRateIcon = makeIcon(this, QStringLiteral(":/statusp3/sample_rate.svg"), icon24(rightEnd - 24, 57),
                              QStringLiteral("v2-p3-icon"));
    rowDivider2 = makeLabel(this, QStringLiteral("v2-p3-row-divider"), QString(), QRect(right, 89, rightEnd - right, 1));
    bitrateIcon =
        makeIcon(this, QStringLiteral(":/statusp3/bitrate.svg"), icon24(right, 98), QStringLiteral("v2-p3-icon"));
    bitrateValue = makeLabel(this, QStringLiteral("v2-p3-bitrate-value"), QStringLiteral("128 kbps"),
                             QRect(rightEnd - 120, 94, 120, 32));
}

void StatusPage3Widget::onLanguageChanged() {
    // The on and off text is left out here, since updateFromVm translates it each time.
    if (textManager)
        audioTitle->setText(textManager->text(QStringLiteral("statusp3.label.audio")));
}

void StatusPage3Widget::updateFromVm(const StatusPage3VM &vm) {
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    const bool on = vm.audioSwitch;
    if (textManager)
        audioStatus->setText(textManager->text(on ? QStringLiteral("statusp3.status.on")
                                                  : QStringLiteral("statusp3.status.off")));
    pageframe::setClass(audioStatus, on ? QStringLiteral("v2-p3-status-on") : QStringLiteral("v2-p3-status-off"));
    // A volume of 0 shows the muted icon even while audio is switched on.
    pageframe::setIconPath(volumeIcon, on && vm.audioVolume > 0 ? QStringLiteral(":/statusp3/sound.svg")
                                                                 : QStringLiteral(":/statusp3/mute.svg"));
    volumeIcon->setProperty("icon-state", QStringLiteral("normal"));
    refreshStyle(nullptr, volumeIcon, nullptr);
    // The number is twice the raw volume while the bar takes the raw value: 50 reads 100 with the
    // bar at 50. The sample values in the constructor are paired the same way.
    volumeValue->setText(QString::number(2 * vm.audioVolume));
    volumeBar->setRange(0, 100);
    volumeBar->setValue(qBound(0, vm.audioVolume, 100));
    // The style sheet tells an enabled from a disabled bar by this property, so it has to be set
    // before the repolish.
    volumeBar->setProperty("state", on ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    repolish(volumeBar);
    // Type 2 is the HDMI entry of kSourceKeys; for that source icon, number and bar are hidden
    // together.
    const bool volumeRow = vm.audioInputType != 2;
    for (QWidget *child : std::initializer_list<QWidget *>{volumeIcon, volumeValue, volumeBar})
        child->setVisible(volumeRow);

    const int source = vm.audioInputType;
    // The 6 is the length of kSourceKeys, so a new source needs both changed. An index outside
    // gives the fixed text Unknown, which is not translated.
    sourceValue->setText(source >= 0 && source < 6 ? textManager->text(QString::fromLatin1(kSourceKeys[source]))
                                                   : QStringLiteral("Unknown"));
    codecValue->setText(QString::fromLatin1(pick(kCodecs, vm.audioCodec, "AAC")));
    sampleRateValue->setText(QString::fromLatin1(pick(kSampleRates, vm.audioSampleRateId, "48kHz")));
    // The fallback is the fifth of the seven entries, not the last: index 6 shows 256 kbps, index
    // 7 shows 128 kbps.
    bitrateValue->setText(QString::fromLatin1(pick(kBitrates, vm.audioBitrateId, "128 kbps")));
}

// Goes back to the second status page, which has index 1.
int StatusPage3Widget::onSwipeRight(int) { return 1; }
int StatusPage3Widget::onEdgeSwipeToCenter(int) { return kControlPage1; }
int StatusPage3Widget::onSwipeUp(int) { return kMainMenuPage1; }
int StatusPage3Widget::onSwipeDown(int) { return kConnectAppPage; }
