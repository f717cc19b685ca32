// The power and pairing pages and the overlays built alone in both themes:
// the count-down's ticks and its repeated `confirmed`, the standby clock
// and address, the screensaver's steps and bounces, its battery by
// hardware version and its wake on touch, the download overlay's seven
// pictures, the shortcut strip by product, the phone-app panels and the
// Bluetooth hints; the gestures of every page in one table; the time zone
// followed without the environment ever being written.
#include "overlaypages.h"

#include "page_host.h"
#include "fake_api.h"
#include "http_com.h"
#include "qrcodewidget.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QTouchEvent>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. TicksNeverWriteTheEnvironment walks the array
// itself, because getenv could not show that an entry had been moved or rewritten.
extern char **environ;

namespace lcd_overlays {

using pages_test::PageHost;

// As lcdpanel's main does before any thread: local time follows the
// system zone from the start.
const bool kTzRemoved = (unsetenv("TZ"), true);

// Looks the key up in the host's own text table at the moment of the call, so an expected string
// follows a language change made on h.texts earlier in the test.
QString text(PageHost &h, const char *key) { return h.texts.text(QString::fromLatin1(key)); }
// For keys that hold a list of texts; i counts from 0, as in "app_connect.Pair" with 0 and 1.
QString textAt(PageHost &h, const char *key, int i) { return h.texts.textAt(QString::fromLatin1(key), i); }
QString iconOf(const QLabel *l) { return pageframe::iconPathOf(l); }

// A host whose fake daemon reports a hardware version.
struct Hardware {
    // Has to be built before the screensaver widget: that widget has its battery labels, or null
    // pointers in their place, as soon as its constructor returns, so a version answered later
    // would come too late.
    explicit Hardware(PageHost &h, const char *version) {
        const std::string body =
            std::string(R"({"rsp":"succeed","status":"00000","data":{"hardware_version":")") + version + "\"}}";
        // The whole reply is fixed here, so one Hardware stands for one version; a test that wants
        // another version builds a new host and a new Hardware.
        api.add({"/system", "getinfo", "get_hardware_version", "", body});
        std::string why;
        EXPECT_TRUE(api.start(h.root.port("http"), &why)) << why;
    }
    ui::FakeApi api;
};

// The parameter is the theme number handed to PageHost; each TEST_P below runs once with 0 and
// once with 1.
class Themes : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(BlackAndBlue, Themes, ::testing::Values(0, 1));

// ---- count-down ---------------------------------------------------------------

TEST_P(Themes, CountDownShowsTwoOneZeroThenTheActionAndConfirmsEverySecond) {
    // Expected and shown strings come from the same table, so a key without a text could compare
    // equal on both sides. This check on logged messages is what catches it.
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h(GetParam());
    auto *page = h.place(new CountDownWidget(&h.texts, &h.window));
    ASSERT_TRUE(h.show());
    ui::shot(&h.window, "count-down: idle");
    // The timer is found by its interval, and ui::fire then makes it tick without waiting for real
    // seconds. The ASSERT matters because the pointer is used right after.
    QTimer *tick = ui::timer(page, 1000);
    ASSERT_TRUE(tick);
    EXPECT_FALSE(tick->isActive()) << "idle until a count-down starts";
    // The count stands at 3 before any start, which is why the first tick already shows 2.
    EXPECT_EQ(page->countLabel->text(), "3");
    EXPECT_EQ(page->countLabel->geometry().y(), 16);

    QSignalSpy confirmed(page, &CountDownWidget::confirmed);
    // The argument is the action: it picks the text shown at the end and travels unchanged as the
    // argument of `confirmed`.
    page->startCountDown(3);
    EXPECT_TRUE(tick->isActive());
    for (const char *shown : {"2", "1", "0"}) {
        ui::fire(tick);
        EXPECT_EQ(page->countLabel->text(), shown);
    }
    EXPECT_EQ(confirmed.count(), 0);
    // Three ticks brought 3 down to 0 without a signal; the fourth finds 0, swaps the digit for
    // the action's name and emits.
    ui::fire(tick);
    EXPECT_EQ(page->countLabel->text(), text(h, "countdown.shutdown"));
    ASSERT_EQ(confirmed.count(), 1);
    EXPECT_EQ(confirmed.at(0).at(0).toInt(), 3);
    ui::shot(&h.window, "count-down: shutting down");
    ui::fire(tick);
    EXPECT_EQ(confirmed.count(), 2) << "at zero it confirms at every tick";

    // The text and the icon are centred together: the wide name moved the
    // icon left of where the single digit had it.
    const int tw = page->countLabel->width() - 20;
    // The label is 20 pixels wider than tw and starts 75 right of the icon, so the pair measures
    // tw + 95. With tw = 205 the icon stands at (640 - 205 - 95) / 2 = 170 and the label at 245.
    EXPECT_EQ(page->shutdownIcon->x(), (640 - tw - 95) / 2);
    EXPECT_EQ(page->countLabel->x(), page->shutdownIcon->x() + 75);

    // A second start finds the count at 0; an action without a name keeps
    // the label and still confirms.
    page->startCountDown(4);
    // One tick is enough here. A start does not put the count back to 3, so the page confirms at
    // once with the new action.
    ui::fire(tick);
    EXPECT_EQ(page->countLabel->text(), text(h, "countdown.shutdown"));
    EXPECT_EQ(confirmed.last().at(0).toInt(), 4);
}

TEST(CountDown, ActionNamesAndTheCountGoingOnWhileAnotherPageShows) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h;
    const struct {
        int action;
        const char *key;
    } rows[] = {{1, "countdown.reboot"}, {2, "countdown.reset"}, {3, "countdown.shutdown"}};
    for (const auto &r : rows) {
        // A fresh page for each row, since startCountDown leaves the count where it is; a reused
        // page would confirm on its first tick and emit four signals instead of one.
        CountDownWidget page(&h.texts, &h.window);
        QWidget other(&h.window);
        // Big enough to take the page's place in the window, so the four ticks run on a page that
        // is hidden behind another one.
        other.setFixedSize(640, 142);
        page.startCountDown(r.action);
        page.hide();
        other.show();
        QSignalSpy confirmed(&page, &CountDownWidget::confirmed);
        QTimer *tick = ui::timer(&page, 1000);
        // Three ticks to reach 0 and a fourth to confirm, hence exactly one signal below.
        for (int i = 0; i < 4; ++i)
            ui::fire(tick);
        EXPECT_EQ(page.countLabel->text(), text(h, r.key)) << r.action;
        ASSERT_EQ(confirmed.count(), 1);
        EXPECT_EQ(confirmed.at(0).at(0).toInt(), r.action);
    }
    // The timer belongs to the page: hidden, it still runs.
    CountDownWidget page(&h.texts, &h.window);
    page.startCountDown(1);
    page.hide();
    EXPECT_TRUE(ui::timer(&page, 1000)->isActive());
}

// ---- standby page -------------------------------------------------------------

TEST_P(Themes, StandbyShowsTheClockTheAddressAndAsksToWake) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h(GetParam());
    // Placed at the window's origin, unlike the strip pages that sit 30 pixels down. Positions
    // inside the page are therefore window positions, which the tap on the wake button relies on.
    auto *page = h.place(new StandbyPageWidget(&h.texts, &h.window), QPoint(0, 0));
    ASSERT_TRUE(h.show());
    // These four are built-in placeholders. Translated texts arrive only with the first
    // updateFromVm, and the time only with the first tick of the clock.
    EXPECT_EQ(page->timeLabel->text(), "--:--:--");
    EXPECT_EQ(page->dateLabel->text(), "----.--.--");
    EXPECT_EQ(page->titleLabel->text(), "STANDBY");
    EXPECT_EQ(page->wakeButton->text(), "  WAKEUP");
    StandbyPageVM vm;
    page->updateFromVm(vm);
    // An empty address shows as dashes, so the label never goes blank.
    EXPECT_EQ(page->ipValueLabel->text(), "---.---.---.---");
    EXPECT_EQ(page->titleLabel->text(), text(h, "standby_page.standby"));
    // The two leading spaces belong to the button's text in the translated form as well as in the
    // placeholder.
    EXPECT_EQ(page->wakeButton->text(), "  " + text(h, "standby_page.wake"));
    vm.ipAddress = "192.168.8.20";
    page->updateFromVm(vm);
    EXPECT_EQ(page->ipValueLabel->text(), "192.168.8.20");

    // The clock: the local time, hyphens in the date.
    QTimer *clock = ui::timer(page, 1000);
    ASSERT_TRUE(clock && clock->isActive());
    // The time is taken on both sides of the tick because a second, or even the date, can turn
    // over in between; the label has to match one of the two.
    const QDateTime before = QDateTime::currentDateTime();
    ui::fire(clock);
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_TRUE(page->timeLabel->text() == before.toString("hh:mm:ss") ||
                page->timeLabel->text() == after.toString("hh:mm:ss"))
        << page->timeLabel->text().toStdString();
    EXPECT_TRUE(page->dateLabel->text() == before.toString("yyyy-MM-dd") ||
                page->dateLabel->text() == after.toString("yyyy-MM-dd"));

    // Icon and title centred together in the status panel.
    const int tw = page->titleLabel->width();
    // 138 is the room for the title. The icon starts in a panel 214 pixels from the right edge and
    // the title 42 after the icon, so with tw = 100 the icon is at 426 + 19 = 445 and the title at
    // 487.
    EXPECT_LE(tw, 138);
    EXPECT_EQ(page->standbyIcon->x(), 640 - 214 + (138 - tw) / 2);
    EXPECT_EQ(page->titleLabel->geometry(), QRect(page->standbyIcon->x() + 42, 24, tw, 48));

    QSignalSpy wake(page, &StandbyPageWidget::wakeRequested);
    ui::tap(&h.window, page->wakeButton->geometry().center());
    EXPECT_EQ(wake.count(), 1);
    EXPECT_TRUE(page->isVisible()) << "the page only asks";
    ui::shot(&h.window, "standby at 192.168.8.20");
}

TEST(Standby, ALongTitleIsCutTo138) {
    PageHost h;
    StandbyPageWidget page(&h.texts, &h.window);
    // Sixty wide letters need far more than 138 pixels. The width is capped, the centring slack
    // becomes (138 - 138) / 2 = 0, and the icon lands on the panel's left bound at 426.
    page.titleLabel->setText(QString(60, QChar('W')));
    // Called by hand because the text was set directly on the label, past updateFromVm.
    page.updateLayout();
    EXPECT_EQ(page.standbyIcon->x(), 426);
    EXPECT_EQ(page.titleLabel->geometry(), QRect(468, 24, 138, 48));
}

// ---- screensaver --------------------------------------------------------------

TEST_P(Themes, ScreensaverStepsFourPixelsAndBouncesOffTheMargins) {
    PageHost h(GetParam());
    // Version 2 gives the card its battery, so the moving card is tested in its fuller form.
    Hardware hw(h, "2.1.0");
    auto *saver = h.place(new DynamicScreensaverWidget(&h.texts, &h.window), QPoint(0, 0));
    ASSERT_TRUE(h.show());
    // Showing the window does not reveal the saver; only startScreensaver does.
    EXPECT_FALSE(saver->isVisible());
    saver->startScreensaver();
    EXPECT_TRUE(saver->isVisible());
    QTimer *step = ui::timer(saver, 500);
    ASSERT_TRUE(step && step->isActive());
    EXPECT_EQ(saver->card->pos(), QPoint(40, 18));

    // x: 40 + 4n reaches 336 at the 74th tick and turns; 24 at the 152nd.
    // y: 18 + 4n rests at 64 where it would reach 66, and at 12.
    std::vector<QPoint> path;
    // path[i] is the position after tick i + 1, so path[73] belongs to the 74th tick: 40 + 4 * 74
    // = 336. From there 78 steps of 4 lead back to 24 at tick 152, which is path[151].
    for (int i = 0; i < 160; ++i) {
        ui::fire(step);
        path.push_back(saver->card->pos());
    }
    EXPECT_EQ(path[0], QPoint(44, 22));
    EXPECT_EQ(path[72].x(), 332);
    EXPECT_EQ(path[73].x(), 336);
    EXPECT_EQ(path[74].x(), 332);
    EXPECT_EQ(path[151].x(), 24);
    EXPECT_EQ(path[152].x(), 28);
    EXPECT_EQ(path[10].y(), 62);
    // y goes 18 + 4 * 11 = 62 at path[10]; the next step would give 66 and is held at 64. From 64
    // thirteen steps of 4 reach 12 exactly, so only the first approach needs the clamp.
    EXPECT_EQ(path[11].y(), 64) << "66 is put on the bound";
    EXPECT_EQ(path[12].y(), 60);
    // Start values outside the expected range of 12 to 64, so the first point replaces both.
    int yMin = 100, yMax = 0;
    for (const QPoint &p : path) {
        yMin = std::min(yMin, p.y()), yMax = std::max(yMax, p.y());
        ASSERT_GE(p.x(), 24);
        ASSERT_LE(p.x(), 336);
    }
    // Equality, not just a bound: the card has to reach both margins as well as stay between them.
    EXPECT_EQ(yMin, 12);
    EXPECT_EQ(yMax, 64);
    EXPECT_NE(saver->timeLabel->text(), "--:--:--") << "the ticks set the clock";
    ui::shot(&h.window, "screensaver after 160 steps");

    // Every start begins at (40, 18) again; a stop hides.
    saver->stopScreensaver();
    EXPECT_FALSE(saver->isVisible());
    EXPECT_FALSE(step->isActive());
    // After 160 ticks the card stood at (56, 32), so finding it at (40, 18) shows that the start
    // itself resets the position.
    saver->startScreensaver();
    EXPECT_EQ(saver->card->pos(), QPoint(40, 18));
    ui::fire(step);
    EXPECT_EQ(saver->card->pos(), QPoint(44, 22));
}

TEST(Screensaver, BatteryOnlyOnHardwareTwoAndThirty) {
    const struct {
        // The number before the first dot decides, and only 2 and 30 count. "3.2" guards against
        // taking 30 for any version that begins with a 3, and an empty version counts as having no
        // battery.
        const char *version;
        bool battery;
    } hardware[] = {{"2.0.1", true}, {"30.1", true}, {"1.0", false}, {"3.2", false}, {"", false}};
    for (const auto &hv : hardware) {
        SCOPED_TRACE(hv.version);
        PageHost h;
        Hardware hw(h, hv.version);
        DynamicScreensaverWidget saver(&h.texts, &h.window);
        // Both labels exist together or not at all, so code that touches one has to check for null
        // first.
        EXPECT_EQ(saver.batteryIcon != nullptr, hv.battery);
        EXPECT_EQ(saver.batteryText != nullptr, hv.battery);
        DynamicScreensaverVM vm;
        vm.batteryCapacity = 50;
        // Runs for the mains versions too, where the label pointers are null; the update must get
        // past them.
        saver.updateFromVm(vm); // nothing to do without a battery
        if (hv.battery) {
            EXPECT_EQ(saver.batteryText->text(), "50%");
            EXPECT_EQ(iconOf(saver.batteryIcon), ":/statusbar/recharge3.svg");
        }
    }
    // No daemon at all: version 0, no battery.
    PageHost h;
    // No FakeApi is started for this host, so the version request finds nobody to answer it.
    DynamicScreensaverWidget saver(&h.texts, &h.window);
    EXPECT_EQ(saver.batteryIcon, nullptr);
}

TEST(Screensaver, BatteryIconByLevelChargeAndTemperature) {
    // The digit in the name is the level in steps of twenty, plus one, kept within 1 to 5: 19
    // gives 1, 20 gives 2, 79 gives 4, 80 gives 5. A level of -3 falls to 1 and 250 stops at 5.
    const struct {
        // The colour is chosen by temperature first: 1 and 2 give red, -1 blue. Only at
        // temperature 0 does the disabled flag show, as grey, and grey has the `_charge` form
        // whether charging or not. A temperature outside the known values, such as 5, gives the
        // plain icon.
        int level, charging, temp, disabled;
        const char *icon;
    } rows[] = {
        {19, 0, 0, 0, ":/statusbar/recharge1.svg"},
        {20, 0, 0, 0, ":/statusbar/recharge2.svg"},
        {79, 0, 0, 0, ":/statusbar/recharge4.svg"},
        {80, 0, 0, 0, ":/statusbar/recharge5.svg"},
        {-3, 0, 0, 0, ":/statusbar/recharge1.svg"},
        {250, 1, 0, 0, ":/statusbar/recharge5_charge.svg"},
        {50, 0, 0, 0, ":/statusbar/recharge3.svg"},
        {90, 1, 2, 1, ":/statusbar/recharge5_red_charge.svg"},
        {10, 0, 1, 0, ":/statusbar/recharge1_red_nocharge.svg"},
        {45, 1, -1, 1, ":/statusbar/recharge3_blue_charge.svg"},
        {45, 0, -1, 0, ":/statusbar/recharge3_blue_nocharge.svg"},
        {65, 0, 0, 1, ":/statusbar/recharge4_grey_charge.svg"},
        {65, 1, 0, 1, ":/statusbar/recharge4_grey_charge.svg"},
        {65, 0, 5, 0, ":/statusbar/recharge4.svg"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(DynamicScreensaverWidget::batteryIconPath(r.level, r.charging, r.temp, r.disabled), r.icon)
            << r.level << " " << r.charging << " " << r.temp << " " << r.disabled;
}

TEST(Screensaver, EveryTouchAndPressWakes) {
    PageHost h;
    Hardware hw(h, "2");
    auto *saver = h.place(new DynamicScreensaverWidget(&h.texts, &h.window), QPoint(0, 0));
    ASSERT_TRUE(h.show());
    saver->startScreensaver();
    // Counts every request, including several for one touch, so the comparisons below can tell a
    // lost event from one delivered twice.
    QSignalSpy wake(saver, &DynamicScreensaverWidget::wakeRequested);
    // On the card, on a label of it, and on the empty screen.
    ui::tap(&h.window, saver->card->geometry().center());
    // The count for one tap is kept as the unit instead of a fixed number; the test only asks that
    // every place on the screen gives the same.
    const int afterCard = wake.count();
    EXPECT_GE(afterCard, 2) << "begin and end both wake";
    // The label's geometry is relative to the card, so the card does the mapping to the window. A
    // label that swallowed the touch, or passed it on so that the card reported it again, would
    // break the equality below.
    ui::tap(&h.window, saver->card->mapTo(&h.window, saver->timeLabel->geometry().center()));
    ui::tap(&h.window, QPoint(600, 160));
    EXPECT_EQ(wake.count(), 3 * afterCard);
    // A click is a press and a release, yet it adds one request: with the mouse only the press
    // wakes.
    QTest::mouseClick(saver, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(wake.count(), 3 * afterCard + 1);
}

// The card's clock shows the whole time beside the battery (the shot's
// text check measures it); its last digit was cut in the label's 132
// pixels.
TEST(Screensaver, TheClockShowsTheWholeTime) {
    PageHost h;
    Hardware hw(h, "2");
    auto *saver = h.place(new DynamicScreensaverWidget(&h.texts, &h.window), QPoint(0, 0));
    ASSERT_TRUE(h.show());
    DynamicScreensaverVM vm;
    // 100% is the widest battery text, so the clock gets the least room it can have.
    vm.batteryCapacity = 100;
    saver->updateFromVm(vm);
    saver->startScreensaver();
    // The label holds its placeholder until a tick writes the time, so without this the pattern
    // below would meet dashes.
    ASSERT_TRUE(ui::fire(ui::timer(saver, 500)));
    EXPECT_TRUE(QRegularExpression("^\\d{2}:\\d{2}:\\d{2}$").match(saver->timeLabel->text()).hasMatch())
        << saver->timeLabel->text().toStdString();
    const QFontMetrics fm(saver->timeLabel->font());
    // Measures a fixed string in the label's own font against the room inside its margins, so the
    // result does not depend on the time of day.
    EXPECT_LE(fm.horizontalAdvance(QStringLiteral("00:00:00")), saver->timeLabel->contentsRect().width());
    EXPECT_FALSE(saver->timeLabel->geometry().intersects(saver->batteryIcon->geometry()));
    ui::shot(&h.window, "the screensaver's clock beside a full battery");
}

// The time zone: the environment is never written by a tick, and a zone
// file changed under the running clock is followed at the next tick.
TEST(Screensaver, TicksNeverWriteTheEnvironment) {
    // TZ was removed while the program's statics were set up. A TZ inherited from the shell would
    // otherwise make the getenv check below fail on its first pass.
    ASSERT_TRUE(kTzRemoved);
    PageHost h;
    DynamicScreensaverWidget saver(&h.texts, &h.window);
    saver.startScreensaver();
    QTimer *step = ui::timer(&saver, 500);
    // Pointers are kept, not copies of the strings: an entry replaced by another string with the
    // same contents then still counts as a write.
    std::vector<char *> before;
    for (char **e = environ; *e; ++e)
        before.push_back(*e);
    // Adding a variable can move the whole array to a new block, so its address is compared as
    // well as its entries.
    char **const block = environ;
    for (int i = 0; i < 20; ++i) {
        ui::fire(step);
        // Checked after each tick, because a tick that set TZ and a later one that removed it
        // would leave nothing to see at the end.
        ASSERT_EQ(std::getenv("TZ"), nullptr);
    }
    EXPECT_EQ(environ, block);
    std::vector<char *> after;
    for (char **e = environ; *e; ++e)
        after.push_back(*e);
    EXPECT_EQ(after, before);
}

// Run by the test below in a private user and mount namespace, where
// /etc/localtime is the file named by LCD_ZONE_FILE.
TEST(Screensaver, DISABLED_ZoneSwappedBetweenTwoTicks) {
    // Both names come from the parent test's environment: the first is the file mounted over
    // /etc/localtime, the second the zone file whose bytes replace it half way. Run without them,
    // the test stops here.
    const char *zone = std::getenv("LCD_ZONE_FILE");
    const char *next = std::getenv("LCD_ZONE_NEXT");
    ASSERT_TRUE(zone && next);
    PageHost h;
    DynamicScreensaverWidget saver(&h.texts, &h.window);
    StandbyPageWidget standby(&h.texts, &h.window);
    saver.startScreensaver();
    QTimer *step = ui::timer(&saver, 500);
    QTimer *clock = ui::timer(&standby, 1000);
    // Ticks both clocks and then compares the hour on the standby label with UTC plus the offset.
    // At 20:00 UTC with offset 9 that is 29 % 24 = 5.
    const auto hourAt = [&](int offsetHours) {
        ui::fire(step);
        ui::fire(clock);
        const QDateTime utc = QDateTime::currentDateTimeUtc();
        const QString shown = standby.timeLabel->text();
        const int hour = shown.left(2).toInt();
        const int expected = (utc.time().hour() + offsetHours) % 24;
        // The label is written before UTC is read. If the hour turns in between, 09:59:59 on the
        // label meets 10:00:00 here, so the hour of two seconds earlier is accepted too.
        const int before = (utc.addSecs(-2).time().hour() + offsetHours) % 24;
        return hour == expected || hour == before;
    };
    EXPECT_TRUE(hourAt(0)) << standby.timeLabel->text().toStdString();
    // The zone file changes in place (the mount holds its inode), with a
    // time stamp the C library sees as new.
    QFile src(QString::fromLocal8Bit(next));
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    const QByteArray bytes = src.readAll();
    {
        // Truncating and writing keeps the inode; a file renamed into place would leave the mount
        // showing the old contents. The inner block closes the stream, so its last write comes
        // before the time stamp is set.
        std::ofstream out(zone, std::ios::binary | std::ios::trunc);
        out.write(bytes.constData(), bytes.size());
    }
    // The access time is left alone and the modification time goes 100 seconds ahead, so it
    // differs from the old one even when the copy and this write fall in the same second.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, zone, times, 0), 0);
    // Tokyo is nine hours ahead of UTC all year, so the expected hour holds in every season.
    EXPECT_TRUE(hourAt(9)) << "Tokyo: " << standby.timeLabel->text().toStdString();
    EXPECT_EQ(std::getenv("TZ"), nullptr);
}

TEST(Screensaver, TheStandbyClockFollowsAZoneFileSwappedInTheRoot) {
    PageHost h;
    const std::string utc = "/usr/share/zoneinfo/Etc/UTC", tokyo = "/usr/share/zoneinfo/Asia/Tokyo";
    // Skips, not failures: a machine may lack the zone files, and below it may forbid unprivileged
    // namespaces.
    if (access(utc.c_str(), R_OK) != 0 || access(tokyo.c_str(), R_OK) != 0)
        GTEST_SKIP() << "no zone database";
    // Tries the same namespace options on a command that does nothing. Any result but 0, including
    // an unshare that cannot be started, means the real run could not work here.
    if (QProcess::execute("unshare", {"-rm", "true"}) != 0)
        GTEST_SKIP() << "no private mount namespace here";
    const QString zone = QString::fromStdString(h.root.path() + "/tmp/localtime.zone");
    // QFile::copy refuses to overwrite, so a file left from an earlier run would make the next
    // line fail.
    QFile::remove(zone);
    ASSERT_TRUE(QFile::copy(QString::fromStdString(utc), zone));
    QProcess child;
    // Read after TZ was removed from this process, so the child starts without it as well.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LCD_ZONE_FILE", zone);
    env.insert("LCD_ZONE_NEXT", QString::fromStdString(tokyo));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The words after the script become $0 and $1: the zone file and this test binary. The
    // binary's path is resolved here because inside the shell /proc/self/exe would name the shell.
    // With exec the test replaces the shell, so its exit code is the one read below.
    child.start("unshare", {"-rm", "sh", "-c", "mount --bind \"$0\" /etc/localtime && exec \"$1\" "
                                              "--gtest_also_run_disabled_tests "
                                              "--gtest_filter=Screensaver.DISABLED_ZoneSwappedBetweenTwoTicks",
                            zone, QFileInfo("/proc/self/exe").canonicalFilePath()});
    // Five minutes at most, in milliseconds.
    ASSERT_TRUE(child.waitForFinished(300000)) << "the child never ended";
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // An exit code of 0 is not enough: a filter that matches no test also ends with 0. This line
    // shows that the one test really ran and passed.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

// The screensaver ticks on the GUI thread while the poller's thread runs its
// cycles and other threads read the environment and format local times.
TEST(Screensaver, TicksBesideThreadsThatReadTheZone) {
    PageHost h;
    ui::FakeApi api;
    std::string why;
    // Started before the poller is created, so that its very first request finds a server.
    ASSERT_TRUE(api.start(h.root.port("http"), &why)) << why;
    DynamicScreensaverWidget saver(&h.texts, &h.window);
    saver.startScreensaver();
    QTimer *step = ui::timer(&saver, 500);
    // Atomic because this thread writes it while both readers poll it; `formatted` is atomic
    // because both readers raise it.
    std::atomic<bool> stop{false};
    std::atomic<long> formatted{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] {
            // Each reader has its own buffer and its own tm, and localtime_r fills the caller's
            // tm, so the threads share only the C library's zone data and the environment.
            char buf[64];
            while (!stop) {
                const std::time_t now = std::time(nullptr);
                std::tm tm{};
                localtime_r(&now, &tm);
                std::strftime(buf, sizeof buf, "%F %T %Z", &tm);
                (void)std::getenv("TZ");
                (void)QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss");
                ++formatted;
            }
        });
    {
        // Lives in an inner block, so it is also torn down while the readers are still running.
        Http_com poller; // its own thread, once a second against the fake daemon
        // The steady clock keeps the length at five seconds even if the system time is set
        // meanwhile; that is enough for several polling cycles.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        long ticks = 0;
        while (std::chrono::steady_clock::now() < end) {
            ui::fire(step);
            ++ticks;
            // The loop never returns to an event loop, so events queued for this thread are
            // delivered here.
            QCoreApplication::processEvents();
        }
        EXPECT_GT(ticks, 0);
    }
    // The threads use locals of this function by reference and must be joined before it ends;
    // destroying a joinable std::thread terminates the program. That is why the check above is an
    // EXPECT: an ASSERT would return early.
    stop = true;
    for (std::thread &t : readers)
        t.join();
    // Shows that the readers did work beside the ticks and were not merely started.
    EXPECT_GT(formatted.load(), 0);
}

// ---- firmware download overlay -------------------------------------------------

TEST_P(Themes, UpgradeShowsSevenStepsOfTheDownload) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h(GetParam());
    auto *overlay = h.place(new UpgradeWidget(&h.texts, &h.window), QPoint(0, 0));
    ASSERT_TRUE(h.show());
    // The picture before any report; the rows below never expect it for a status of 0 or more.
    EXPECT_EQ(iconOf(overlay->progressImage), ":/upgrade/upgrade0.png");
    EXPECT_EQ(overlay->titleLabel->text(), "DOWNLOADING...");
    EXPECT_EQ(overlay->warningLabel->text(), "DO NOT POWER OFF");
    // The picture changes at every sixth of the way, where status * 6 / 100 in whole numbers goes
    // up: 16 gives 0, 17 gives 1, 33 gives 1, 34 gives 2, 50 gives 3, 100 gives 6. Each pair of
    // rows stands on the two sides of such a step; 250 is held at the last picture.
    const struct {
        int status;
        const char *picture;
    } rows[] = {{-5, ":/upgrade/upgrade0.png"},  {0, ":/upgrade/upgrade40.png"},  {16, ":/upgrade/upgrade40.png"},
                {17, ":/upgrade/upgrade50.png"}, {33, ":/upgrade/upgrade50.png"}, {34, ":/upgrade/upgrade60.png"},
                {35, ":/upgrade/upgrade60.png"}, {49, ":/upgrade/upgrade60.png"}, {50, ":/upgrade/upgrade70.png"},
                {66, ":/upgrade/upgrade70.png"}, {67, ":/upgrade/upgrade80.png"}, {83, ":/upgrade/upgrade80.png"},
                {84, ":/upgrade/upgrade90.png"}, {99, ":/upgrade/upgrade90.png"}, {100, ":/upgrade/upgrade100.png"},
                {250, ":/upgrade/upgrade100.png"}};
    for (const auto &r : rows) {
        overlay->updateFromVm(r.status);
        EXPECT_EQ(iconOf(overlay->progressImage), r.picture) << r.status;
        // The path alone would also match if the resource did not exist, so the loaded picture is
        // checked too.
        EXPECT_FALSE(overlay->progressImage->pixmap(Qt::ReturnByValue).isNull()) << r.status;
        if (r.status == 0 || r.status == 35 || r.status == 100)
            ui::shot(&h.window, "download at " + std::to_string(r.status) + "%");
    }
    EXPECT_EQ(overlay->titleLabel->text(), text(h, "upgrade.download"));
    EXPECT_EQ(overlay->warningLabel->text(), text(h, "upgrade.waring"));
    // A language change shows at the next report.
    const QString english = overlay->titleLabel->text();
    // Only the table changes here. The label keeps its old text until updateFromVm writes it
    // again.
    h.texts.onSystemLanguageChanged(0);
    EXPECT_EQ(overlay->titleLabel->text(), english);
    overlay->updateFromVm(100);
    EXPECT_EQ(overlay->titleLabel->text(), text(h, "upgrade.download"));
    // Without this the line above would prove nothing if both languages had the same words.
    EXPECT_NE(overlay->titleLabel->text(), english);
}

// ---- shortcut page -------------------------------------------------------------

QJsonValue shortcutList(std::initializer_list<QJsonValue> entries) {
    QJsonArray list;
    for (const QJsonValue &e : entries)
        list.append(e);
    return QJsonObject{{"list", list}};
}
// One entry of the list as the page reads it: the name under "function" picks the card's text and
// icon and is what a tap reports.
QJsonValue fn(const char *name) { return QJsonObject{{"function", name}}; }

// With the default of 0 the Bluetooth circle keeps its ordinary colour; most callers have no
// Bluetooth card and leave it out.
ShortcutVM shortcutVm(const QJsonValue &data, int bt = 0) {
    ShortcutVM vm;
    vm.shortcutList = data;
    vm.btDiscoverable = bt;
    return vm;
}

TEST_P(Themes, ShortcutCardsByProductAndTheirTaps) {
    ui::fail_on_message(pages_test::kMissingText);
    // The lists the link builds: with a battery (2 and 30) and without.
    const struct {
        const char *product;
        QJsonValue data;
        std::vector<const char *> keys;
    } products[] = {
        {"battery", shortcutList({fn("LockLcd"), fn("Standby"), fn("ShutDown"), fn("Restart")}),
         {"camera_settings.lcd_lock", "system_settings.standby", "system_settings.shutdown", "system_settings.reboot"}},
        {"mains", shortcutList({fn("LockLcd"), fn("Standby"), fn("Restart")}),
         {"camera_settings.lcd_lock", "system_settings.standby", "system_settings.reboot"}},
    };
    for (const auto &p : products) {
        SCOPED_TRACE(p.product);
        PageHost h(GetParam());
        auto *page = h.place(new ShortcutPageWidget(&h.texts, &h.window));
        ASSERT_TRUE(h.show());
        page->updateFromVm(shortcutVm(p.data));
        const size_t n = p.keys.size();
        ASSERT_EQ(page->cardButtons.size(), n);
        // Cards are 160 wide with a gap of 20, and the last one has no gap after it: four cards
        // give 4 * 180 - 20 = 700, three give 520.
        EXPECT_EQ(page->cardContainer->width(), int(n) * 180 - 20);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(page->cardButtons[i]->geometry(), QRect(int(i) * 180, 0, 160, 110));
            EXPECT_EQ(page->cardTextLabels[i]->text(), text(h, p.keys[i]));
            EXPECT_FALSE(iconOf(page->cardIconLabels[i]).isEmpty());
            EXPECT_EQ(pageframe::classOf(page->cardCircleLabels[i]), "v2-shurtcut-label");
        }
        // Three cards fit in the strip without scrolling, so the dots appear from the fourth on,
        // one per card.
        EXPECT_EQ(page->pageIndicator->isVisible(), n > 3);
        EXPECT_EQ(page->indicatorDots.size(), n > 3 ? n : 0);
        if (n > 3) // the dots follow a 50 ms timer
            QTRY_VERIFY(page->indicatorDots[0]->styleSheet().contains("#4080FF"));
        ui::shot(&h.window, std::string("shortcut page: ") + p.product);

        QSignalSpy clicked(page, &ShortcutPageWidget::shortcutKeyClicked);
        // (80, 55) is the middle of a 160 by 110 card.
        ui::tap(&h.window, page->cardButtons[0]->mapTo(&h.window, QPoint(80, 55)));
        ASSERT_EQ(clicked.count(), 1);
        // The signal carries the function name from the data, not the translated text, so
        // receivers do not depend on the language.
        EXPECT_EQ(clicked.at(0).at(0).toString(), "LockLcd");
    }
}

TEST(Shortcut, StripScrollDotsAndRebuilds) {
    PageHost h;
    auto *page = h.place(new ShortcutPageWidget(&h.texts, &h.window));
    ASSERT_TRUE(h.show());
    page->updateFromVm(shortcutVm(shortcutList({fn("LockLcd"), fn("Standby"), fn("ShutDown"), fn("Restart")})));
    QTRY_VERIFY(page->indicatorDots[0]->styleSheet().contains("#4080FF"));
    // Collects the indexes of the lit dots. A dot is lit while its card is in view, so the list
    // also tells which cards can be seen.
    const auto active = [&] {
        std::vector<int> on;
        for (size_t i = 0; i < page->indicatorDots.size(); ++i)
            if (page->indicatorDots[i]->styleSheet().contains("#4080FF"))
                on.push_back(int(i));
        return on;
    };
    EXPECT_EQ(active(), (std::vector<int>{0, 1, 2}));
    QScrollBar *bar = page->scrollArea->horizontalScrollBar();
    // -1 means the strip used the swipe to scroll; 0 means it was already at that end and the
    // swipe is passed on to the caller.
    EXPECT_EQ(page->onSwipeLeft(0), -1);
    // The strip is 540 wide in view, so four cards of 700 leave 160 to scroll and a single swipe
    // covers it.
    EXPECT_EQ(bar->value(), 160);
    // Checked without waiting, so the dots have to be up to date when the swipe returns and not at
    // the next tick of their timer.
    EXPECT_EQ(active(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(page->onSwipeLeft(0), 0);
    EXPECT_EQ(page->onSwipeRight(0), -1);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(page->onSwipeRight(0), 0);

    // The same data again: no rebuild, the scroll position stays.
    page->onSwipeLeft(0);
    // Keeps the button's address to show that equal data leave the same widgets in place; a
    // rebuild would also lose the scroll position.
    QPushButton *first = page->cardButtons[0];
    page->updateFromVm(shortcutVm(shortcutList({fn("LockLcd"), fn("Standby"), fn("ShutDown"), fn("Restart")})));
    EXPECT_EQ(page->cardButtons[0], first);
    EXPECT_EQ(bar->value(), 160);

    // Twelve at most; ten swipes reach the end at 1600.
    QJsonArray many;
    for (int i = 0; i < 14; ++i)
        many.append(fn("Restart"));
    page->updateFromVm(shortcutVm(QJsonObject{{"list", many}}));
    EXPECT_EQ(page->cardButtons.size(), 12u);
    // 12 * 180 - 20 = 2140, although the list has 14 entries: what is over twelve counts neither
    // for the cards nor for the width.
    EXPECT_EQ(page->cardContainer->width(), 2140);
    EXPECT_EQ(page->indicatorDots.size(), 12u);
    // Back to the start by hand, so that the ten swipes are counted from 0 whatever position the
    // rebuild left.
    bar->setValue(0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(page->onSwipeLeft(0), -1) << i;
    // 2140 less the 540 in view is 1600, or ten steps of 160.
    EXPECT_EQ(bar->value(), 1600);
    EXPECT_EQ(page->onSwipeLeft(0), 0);

    // An empty name makes no card (the next moves up, the width still counts
    // it); an unknown one a blank card that still reports; the Bluetooth
    // circle follows the discoverable state, 2 leaves it.
    page->updateFromVm(shortcutVm(shortcutList({fn(""), fn("SlaveBtMode"), fn("Teleport")}), 1));
    ASSERT_EQ(page->cardButtons.size(), 2u);
    // Three entries are counted, 3 * 180 - 20 = 520, though only two cards exist.
    EXPECT_EQ(page->cardContainer->width(), 520);
    EXPECT_EQ(page->cardButtons[0]->x(), 0);
    EXPECT_EQ(pageframe::classOf(page->cardCircleLabels[0]), "v2-shurtcut-label_blue");
    EXPECT_EQ(pageframe::classOf(page->cardCircleLabels[1]), "v2-shurtcut-label");
    // A name without a text gives an empty label and not an error, and the card stays usable.
    EXPECT_TRUE(page->cardTextLabels[1]->text().isEmpty());
    ui::shot(&h.window, "shortcut page: Bluetooth on and an unknown card");
    QSignalSpy clicked(page, &ShortcutPageWidget::shortcutKeyClicked);
    page->cardButtons[1]->click();
    EXPECT_EQ(clicked.at(0).at(0).toString(), "Teleport");
    // The circle is blue from the update with 1; 2 must leave it so, and only the 0 below takes
    // the colour back.
    page->updateFromVm(shortcutVm(shortcutList({fn(""), fn("SlaveBtMode"), fn("Teleport")}), 2));
    EXPECT_EQ(pageframe::classOf(page->cardCircleLabels[0]), "v2-shurtcut-label_blue");
    page->updateFromVm(shortcutVm(shortcutList({fn(""), fn("SlaveBtMode"), fn("Teleport")}), 0));
    EXPECT_EQ(pageframe::classOf(page->cardCircleLabels[0]), "v2-shurtcut-label");
}

TEST(Shortcut, DataOfTheWrongShapeGiveNoCards) {
    PageHost h;
    ShortcutPageWidget page(&h.texts, &h.window);
    // In turn: values that are not an object, a "list" that is not an array, an empty list, and
    // entries that are no object or whose "function" is not a string.
    const QJsonValue bad[] = {
        QJsonValue(),
        QJsonValue(7),
        QJsonValue("list"),
        QJsonArray{fn("LockLcd")},
        QJsonObject{{"list", "LockLcd"}},
        QJsonObject{{"list", QJsonArray{}}},
        QJsonObject{{"list", QJsonArray{3, QJsonValue(), QJsonArray{}, QJsonObject{{"function", 5}}}}},
    };
    for (const QJsonValue &v : bad) {
        // A good list goes first each time, so an empty page afterwards means that the bad data
        // cleared the card and not that nothing had ever been shown.
        page.updateFromVm(shortcutVm(shortcutList({fn("Standby")})));
        ASSERT_EQ(page.cardButtons.size(), 1u);
        page.updateFromVm(shortcutVm(v));
        EXPECT_TRUE(page.cardButtons.empty());
    }
}

// ---- phone-app page ------------------------------------------------------------

ConnectAppVM appVm(bool ap, const std::string &ssid = "Cam;Lab:1", const std::string &psk = "pa\\ss,word") {
    ConnectAppVM vm;
    vm.apOn = ap;
    vm.apSsid = ssid;
    vm.apPsk = psk;
    vm.wifiMac = "3c:6a:2c:01:02:03";
    vm.languageId = 1;
    return vm;
}

TEST_P(Themes, PhoneAppCodesTheJoinCodeAndTheMac) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h(GetParam());
    auto *page = h.place(new ConnectAppWidget(&h.texts, &h.window, 1));
    ASSERT_TRUE(h.show());
    // Fixed text until the first update replaces it with the translated one.
    EXPECT_EQ(page->pairDeviceLabel->text(), "Pair Device");
    page->updateFromVm(appVm(true));
    EXPECT_EQ(page->wifiMacLabel->text(), "3c:6a:2c:01:02:03");
    EXPECT_EQ(page->pairDeviceLabel->text(), text(h, "network_settings.pair Device"));
    EXPECT_EQ(iconOf(page->androidQrLabel), ":/QR/android.jpg");
    // The drawn code is read back as a phone would read it. Each special character has gained a
    // backslash: Cam;Lab:1 became Cam\;Lab\:1, and the backslash in the password was doubled.
    EXPECT_EQ(ui::read_qr(page->qrFrame), "WIFI:S:Cam\\;Lab\\:1;T:WPA;P:pa\\\\ss\\,word;H:false;;");
    ui::shot(&h.window, "phone app: access point on");

    ConnectAppVM off = appVm(false);
    // The language number in the view model picks only the download picture here. The texts still
    // follow h.texts, which has not changed.
    off.languageId = 0;
    page->updateFromVm(off);
    EXPECT_EQ(page->pairDeviceLabel->text(), text(h, "network_settings.ap_closed"));
    // With the access point off the code holds the notice itself, so a phone that scans it gets
    // the message and no stale join data.
    EXPECT_EQ(QString::fromStdString(ui::read_qr(page->qrFrame)), text(h, "network_settings.ap_closed"));
    EXPECT_EQ(iconOf(page->androidQrLabel), ":/QR/android_ch.jpg");
    ui::shot(&h.window, "phone app: access point off");
}

TEST_P(Themes, PhoneAppPanelsOnStatusesOneToFour) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h(GetParam());
    auto *page = h.place(new ConnectAppWidget(&h.texts, &h.window, 1));
    ASSERT_TRUE(h.show());
    // -1 until the first hint; after that 1 stands for the connected panel and 0 for the app
    // panel.
    EXPECT_EQ(page->connectState, -1);
    const struct {
        // title and text are positions in the two text lists. The text is always status - 1, while
        // the title changes only at status 4.
        int status, title, text;
    } rows[] = {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 1, 3}};
    for (const auto &r : rows) {
        page->app_connect_hint(r.status);
        EXPECT_EQ(page->connectState, 1);
        EXPECT_TRUE(page->connectedPanel->isVisible());
        EXPECT_FALSE(page->appPanel->isVisible());
        EXPECT_EQ(page->connectTitleLabel->text(), textAt(h, "app_connect.Pair", r.title)) << r.status;
        EXPECT_EQ(page->connectStatusLabel->text(), textAt(h, "app_connect.connect_status", r.text)) << r.status;
        ui::shot(&h.window, "phone app: status " + std::to_string(r.status));
    }
    // Outside 1 to 4: the app panel, the texts as they were.
    for (int status : {7, -1, 0}) {
        page->app_connect_hint(status);
        EXPECT_EQ(page->connectState, 0);
        EXPECT_TRUE(page->appPanel->isVisible());
        // Still the title of status 4, the last row above: going back to the app panel does not
        // touch the hidden labels.
        EXPECT_EQ(page->connectTitleLabel->text(), textAt(h, "app_connect.Pair", 1));
    }
    // Status 2 then the station connects: the network name; it drops: [1].
    page->app_connect_hint(2);
    ConnectAppVM vm = appVm(true);
    vm.wifiConnectStatus = 4;
    vm.wifiSsid = "Office-5G";
    page->updateFromVm(vm);
    // The page moves itself from status 2 to 3 when the view model reports the station connected;
    // no further app_connect_hint call is needed.
    EXPECT_EQ(page->appHintStatus, 3);
    const QString connected = textAt(h, "app_connect.connect_status", 2) + "\nWIFI:Office-5G";
    EXPECT_EQ(page->connectStatusLabel->text(), connected);
    // The same state a second time must not append the network name again.
    page->updateFromVm(vm);
    EXPECT_EQ(page->connectStatusLabel->text(), connected);
    // Leaving the connected state takes the hint back to the "connecting" text and drops the
    // network name.
    vm.wifiConnectStatus = 2;
    page->updateFromVm(vm);
    EXPECT_EQ(page->connectStatusLabel->text(), textAt(h, "app_connect.connect_status", 1));
    ui::shot(&h.window, "phone app: connecting to Wi-Fi");
}

// ---- Bluetooth pairing page ----------------------------------------------------

TEST_P(Themes, BluetoothHintsFollowThePairingState) {
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h(GetParam());
    auto *page = h.place(new AutoBtPageWidget(&h.texts, &h.window));
    ASSERT_TRUE(h.show());
    EXPECT_EQ(page->btHintLabel->text(), text(h, "bt.bt auto"));
    EXPECT_EQ(page->btPictureLabel->size(), QSize(300, 160));
    const struct {
        int state;
        const char *key;
    } rows[] = {{2, "bt pair"}, {3, "bt pair"}, {4, "bt auto"}, {6, "bt pair error"}, {7, "bt pair timeout"}};
    for (const auto &r : rows) {
        page->bt_connect_hint(r.state);
        EXPECT_EQ(page->btHintLabel->text(), text(h, (std::string("bt.") + r.key).c_str())) << r.state;
    }
    ui::shot(&h.window, "Bluetooth pairing timed out");
    // Outside the table: unchanged, but remembered for a re-translation.
    page->bt_connect_hint(6);
    // State 6 was set just before, so its error text is what each unknown state has to leave
    // standing.
    for (int state : {0, 1, 5, 8, -3}) {
        page->bt_connect_hint(state);
        EXPECT_EQ(page->btHintLabel->text(), text(h, "bt.bt pair error")) << state;
    }
    // A plain update puts the page back to its opening hint, even after an error.
    page->updateFromVm(ConnectBTVM());
    EXPECT_EQ(page->btHintLabel->text(), text(h, "bt.bt auto"));

    QSignalSpy exit(page, &AutoBtPageWidget::exitbtRequested);
    // Runs inside the emission, in the same thread, so it sees the label as receivers do: the hint
    // has to be cleared before the signal goes out, not after it.
    QObject::connect(page, &AutoBtPageWidget::exitbtRequested, page,
            [page] { EXPECT_TRUE(page->btHintLabel->text().isEmpty()); });
    // The button's geometry is relative to the page, which sits 30 pixels down in the window.
    ui::tap(&h.window, page->exitButton->geometry().center() + QPoint(0, 30));
    EXPECT_EQ(exit.count(), 1);
    // Leaving cleared only the text; the same page shows hints again when pairing starts anew.
    page->bt_connect_hint(3);
    EXPECT_EQ(page->btHintLabel->text(), text(h, "bt.bt pair"));
}

// ---- gestures and texts --------------------------------------------------------

TEST(OverlayPages, GesturesOfEveryPage) {
    PageHost h;
    ShortcutPageWidget shortcut(&h.texts, &h.window);
    // Three cards need no scrolling, so left and right give 0 in the table; with four the strip
    // would take the first swipe itself and give -1.
    shortcut.updateFromVm(shortcutVm(shortcutList({fn("LockLcd"), fn("Standby"), fn("Restart")})));
    CountDownWidget countDown(&h.texts, &h.window);
    StandbyPageWidget standby(&h.texts, &h.window);
    UpgradeWidget upgrade(&h.texts, &h.window);
    ConnectAppWidget app(&h.texts, &h.window, 1);
    AutoBtPageWidget bt(&h.texts, &h.window);
    // Indexes into result, in the order of the columns below.
    enum { L, R, U, D, E };
    const struct {
        const char *name;
        QWidget *page;
        int result[5];
        // Sets the page that up and down lead back to. 14 is returned as it is, while 10 gives 3;
        // the edge swipe gives 3 in both cases.
        std::function<void()> before;
    } rows[] = {
        {"count-down", &countDown, {-1, -1, -1, -1, -1}, {}},
        {"standby", &standby, {-1, -1, -1, -1, -1}, {}},
        {"upgrade", &upgrade, {-1, -1, -1, -1, -1}, {}},
        {"shortcut from 14", &shortcut, {0, 0, 14, 14, 3}, [&] { shortcut.setReturnPage(14); }},
        {"shortcut from 10", &shortcut, {0, 0, 3, 3, 3}, [&] { shortcut.setReturnPage(10); }},
        {"phone app", &app, {3, 3, 3, 3, 3}, {}},
        {"Bluetooth", &bt, {-1, -1, -1, 14, 3}, {}},
    };
    for (const auto &r : rows) {
        // Every row has to give the same results in both work modes.
        for (int workMode : {0, 1}) {
            h.workMode = workMode;
            if (r.before)
                r.before();
            // All six pages share one window, so the others are hidden; otherwise a swipe could
            // land on a page lying above the one under test.
            for (QWidget *w : {static_cast<QWidget *>(&shortcut), static_cast<QWidget *>(&countDown),
                               static_cast<QWidget *>(&standby), static_cast<QWidget *>(&upgrade),
                               static_cast<QWidget *>(&app), static_cast<QWidget *>(&bt)})
                w->setVisible(w == r.page);
            h.place(r.page, r.page == &standby || r.page == &upgrade ? QPoint(0, 0) : QPoint(0, 30));
            ASSERT_TRUE(h.show());
            EXPECT_EQ(pages_test::swipeLeft(h), r.result[L]) << r.name;
            EXPECT_EQ(pages_test::swipeRight(h), r.result[R]) << r.name;
            EXPECT_EQ(pages_test::swipeUp(h), r.result[U]) << r.name;
            EXPECT_EQ(pages_test::swipeDown(h), r.result[D]) << r.name;
            EXPECT_EQ(pages_test::edgeSwipe(h), r.result[E]) << r.name;
        }
    }
    // A swipe on the connected panel brings the app panel back; the edge
    // swipe leaves the panels.
    h.place(&app);
    // Both gestures below return 3, so only connectState tells them apart. The edge swipe is tried
    // first because the other one closes the connected panel.
    app.app_connect_hint(3);
    EXPECT_EQ(pages_test::edgeSwipe(h), 3);
    EXPECT_EQ(app.connectState, 1);
    EXPECT_EQ(pages_test::swipeUp(h), 3);
    EXPECT_EQ(app.connectState, 0);
}

TEST(OverlayPages, EveryClassAndStateHasARuleInBothSheets) {
    PageHost h;
    // With hardware 2 the screensaver has its battery labels, so their classes are checked against
    // the sheets as well.
    Hardware hw(h, "2");
    // The window is the parent of each page and deletes it; the vector only lists them.
    std::vector<QWidget *> pages = {new CountDownWidget(&h.texts, &h.window),
                                    new StandbyPageWidget(&h.texts, &h.window),
                                    new DynamicScreensaverWidget(&h.texts, &h.window),
                                    new UpgradeWidget(&h.texts, &h.window),
                                    new ConnectAppWidget(&h.texts, &h.window, 1),
                                    new AutoBtPageWidget(&h.texts, &h.window)};
    auto *shortcut = new ShortcutPageWidget(&h.texts, &h.window);
    // Cards exist only once there is data. Bluetooth on together with an ordinary card puts both
    // circle classes on the page.
    shortcut->updateFromVm(shortcutVm(shortcutList({fn("SlaveBtMode"), fn("Standby")}), 1));
    pages.push_back(shortcut);
    for (int theme : {0, 1}) {
        const QString sheet = pageframe::loadStyleSheet(theme);
        for (QWidget *p : pages)
            EXPECT_EQ(pages_test::joined(pages_test::missingRules(p, sheet)), "")
                << p->metaObject()->className() << " theme " << theme;
    }
}

TEST(OverlayPages, ATourInAllFiveLanguagesFindsEveryText) {
    // The test has no EXPECT of its own: it walks through every state that looks up a text and
    // fails only through this check.
    ui::fail_on_message(pages_test::kMissingText);
    PageHost h;
    CountDownWidget countDown(&h.texts, &h.window);
    StandbyPageWidget standby(&h.texts, &h.window);
    UpgradeWidget upgrade(&h.texts, &h.window);
    ShortcutPageWidget shortcut(&h.texts, &h.window);
    ConnectAppWidget app(&h.texts, &h.window, 1);
    AutoBtPageWidget bt(&h.texts, &h.window);
    for (int language = 0; language <= 4; ++language) {
        SCOPED_TRACE(language);
        // The same pages live through all the languages, so each round also covers re-translating
        // a page that already shows texts.
        h.texts.onSystemLanguageChanged(language);
        for (IGestureHandler *p : std::initializer_list<IGestureHandler *>{&countDown, &standby, &upgrade, &shortcut,
                                                                           &app, &bt})
            p->setRetranslatePending(true);
        for (int action : {1, 2, 3}) {
            // New for each action, because a start does not reset the count; the four calls run 2,
            // 1, 0 and then look up the action's name.
            CountDownWidget c(&h.texts, &h.window);
            c.startCountDown(action);
            for (int i = 0; i < 4; ++i)
                c.CountDownrefrush();
        }
        standby.updateFromVm(StandbyPageVM());
        upgrade.updateFromVm(50);
        shortcut.updateFromVm(shortcutVm(
            shortcutList({fn("LockLcd"), fn("Standby"), fn("ShutDown"), fn("Restart"), fn("SlaveBtMode")})));
        app.updateFromVm(appVm(true));
        // On, then off, so that both the pairing title and the notice for a closed access point
        // are looked up.
        app.updateFromVm(appVm(false));
        for (int status = 1; status <= 4; ++status)
            app.app_connect_hint(status);
        // Back to status 2, the starting point from which the connected station below leads to the
        // text with the network name.
        app.app_connect_hint(2);
        ConnectAppVM vm = appVm(true);
        vm.wifiConnectStatus = 4;
        app.updateFromVm(vm);
        // One state for each of the four hints; 3 would only repeat the text of 2.
        for (int state : {2, 4, 6, 7})
            bt.bt_connect_hint(state);
        bt.updateFromVm(ConnectBTVM());
    }
}

} // namespace lcd_overlays
