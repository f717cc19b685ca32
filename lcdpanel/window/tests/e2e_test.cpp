// lcdpanel end to end with the real vidcore of a zoom camera, on the test's
// own 640 x 172 Xvfb.
//
// The first test is the device as it starts: vidcore runs the program
// behind its launcher in <root>/mnt/apps, the program draws its boot cover
// and then its home page on the display, takes vidcore's notices on /osd,
// and ends with vidcore. A program of its own takes its input from the
// LCD's touch screen alone: the second test touches it through touch
// screen frames (ui::TuioScreen) and reads back from vidcore what the
// touches changed. Where a test looks at what the window holds, it runs
// the whole window in this process on the device's root, against the same
// vidcore behind its web service, and touches it as a person does: the
// live preview, a recording started and stopped from the record page, the
// LCD brightness slider and the change from English to Chinese over every
// page.
//
// The program runs in a private network namespace: /osd's port is fixed.
#include "widget_rig.h"

#include "controlpages.h"
#include "mainmenupages.h"
#include "pageframe.h"
#include "settingsdialogs.h"
#include "settingspages.h"
#include "shortcutpages.h"
#include "statusbarwidget.h"
#include "uitextmanager.h"

#include "api_storage.h"
#include "api_transport.h"
#include "hostroot.h"

#include "display.h"
#include "fixture.h"
#include "kit.h"
#include "shot.h"
#include "tuio.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

using e2e::Json;

constexpr const char *kShmInit = R"({"group":"osd","opt":"shared_memory_init"})";

// A zoom camera (the factory default model) whose product runs lcdpanel.
e2e::Options e2eCamera(bool withProgram) {
    e2e::Options o;
    o.small_picture = true;
    if (ui::display())
        o.env = ui::display()->env();
    if (withProgram) {
        o.ui_launchers = {{"lcdpanel", LCDPANEL_BIN}};
        o.edits.push_back({"product_setup", [](Json &d) { d["ui_program"] = "lcdpanel"; }});
    }
    return o;
}

// The camera with lcdpanel run by vidcore, its touches from `finger`.
e2e::Options e2eTouchedCamera(const ui::TuioScreen &finger) {
    e2e::Options o = e2eCamera(true);
    o.env.push_back(finger.env().first + "=" + finger.env().second);
    return o;
}

// The child of `parent` running `exe`; -1 when there is none.
pid_t e2eChildRunning(pid_t parent, const std::string &exe) {
    char want[4096];
    const ssize_t n = readlink(exe.c_str(), want, sizeof want - 1);
    const std::string target = n > 0 ? std::string(want, static_cast<size_t>(n)) : exe;
    pid_t found = -1;
    DIR *proc = opendir("/proc");
    if (!proc)
        return -1;
    while (dirent *e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != parent || state == 'Z')
            continue;
        char buf[4096];
        const ssize_t m = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
        if (m > 0 && (std::string(buf, static_cast<size_t>(m)) == target ||
                      std::string(buf, static_cast<size_t>(m)) == exe)) {
            found = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}

// The position dots at the foot of a screen shot: on some row of the lowest
// 24 pixels, the runs of lit pixels, each no wider than 16 pixels; the
// index of the run drawn in another colour than the rest (the active dot),
// -1 when none or more than one is.
struct e2eDots {
    int count = 0;
    int active = -1;
};

e2eDots e2eDotsOf(const QImage &img) {
    e2eDots best;
    for (int y = std::max(0, img.height() - 24); y < img.height(); ++y) {
        std::vector<QColor> runs;
        bool narrow = true;
        for (int x = 0; x < img.width();) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() <= 150) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < img.width() && img.pixelColor(x, y).red() + img.pixelColor(x, y).green() +
                                              img.pixelColor(x, y).blue() > 150)
                ++x;
            narrow = narrow && x - start <= 16;
            runs.push_back(img.pixelColor((start + x) / 2, y));
        }
        if (!narrow || runs.size() < 2)
            continue;
        e2eDots d;
        d.count = static_cast<int>(runs.size());
        for (int i = 0; i < d.count; ++i) {
            int same = 0;
            for (const QColor &o : runs)
                same += (std::abs(o.red() - runs[size_t(i)].red()) + std::abs(o.green() - runs[size_t(i)].green()) +
                         std::abs(o.blue() - runs[size_t(i)].blue())) < 60;
            if (same == 1)
                d.active = d.active == -1 ? i : -2;
        }
        if (d.active < 0)
            d.active = -1;
        if (d.count > best.count)
            best = d;
    }
    return best;
}

// A page's view model as the application manager builds it now.
template <class Vm> Vm e2eVm(AppManager *m, void (AppManager::*build)(Vm &, bool *)) {
    Vm vm;
    (m->*build)(vm, nullptr);
    return vm;
}

Json e2eLanguage(int id) {
    return Json{{"group", "sys_attr"}, {"opt", "set_sys_attr_info"}, {"data", {{"language_id", id}}}};
}

// Every text of a section of the window's language file, by its key.
void e2eFlatten(const Json &v, const std::string &key, std::map<std::string, QString> &out) {
    if (v.is_string())
        out[key] = QString::fromStdString(v.get<std::string>());
    else if (v.is_object())
        for (auto it = v.begin(); it != v.end(); ++it)
            e2eFlatten(it.value(), key + "." + it.key(), out);
    else if (v.is_array())
        for (size_t i = 0; i < v.size(); ++i)
            e2eFlatten(v[i], key + "[" + std::to_string(i) + "]", out);
}

// The texts only English shows: each English text whose Chinese one
// differs and that is no Chinese text anywhere. A page that still shows one
// after the change to Chinese was not translated again.
QSet<QString> e2eEnglishOnly() {
    std::ifstream in(lcdLanguageFilePath().toStdString());
    const Json doc = Json::parse(in, nullptr, false);
    std::map<std::string, QString> en, zh;
    if (doc.is_object() && doc.contains("English") && doc.contains("Chinese")) {
        e2eFlatten(doc["English"], "", en);
        e2eFlatten(doc["Chinese"], "", zh);
    }
    QSet<QString> chinese;
    for (const auto &kv : zh)
        chinese.insert(kv.second);
    QSet<QString> only;
    for (const auto &kv : en) {
        auto z = zh.find(kv.first);
        if (!kv.second.trimmed().isEmpty() && (z == zh.end() || z->second != kv.second) && !chinese.contains(kv.second))
            only.insert(kv.second);
    }
    return only;
}

QStringList e2eOf(const QStringList &texts, const QSet<QString> &set) {
    QStringList found;
    for (const QString &t : texts)
        if (set.contains(t))
            found << t;
    return found;
}

TEST(LcdShellE2E, VidcoreStartsTheProgramOnItsDisplayAndEndsItWithItself) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    ASSERT_NE(ui::display(), nullptr);
    e2e::Device dev(e2eCamera(true));
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);

    pid_t pid = -1;
    ASSERT_TRUE(e2e::poll_until([&] { return (pid = e2eChildRunning(dev.pid(), LCDPANEL_BIN)) > 0; }, 30000, 20))
        << dev.log_tail(4000);
    // Its notification server takes vidcore's notices; the shared memory
    // of the preview is announced by hand, as vidcore never sends it.
    e2e::CurlReply shm;
    ASSERT_TRUE(e2e::poll_until(
        [&] { return (shm = e2e::curl_post(9460, "/osd?option=setinfo", kShmInit)).status == 200; }, 30000, 20))
        << shm.body << dev.log_tail(4000);

    // The boot cover is black but for the logo; the home page has nine
    // position dots at its foot, the fourth active.
    const std::string png = ui::shot_dir() + "/screen.png";
    e2eDots dots;
    ASSERT_TRUE(e2e::poll_until(
        [&] {
            dots = ui::display()->shot(png) ? e2eDotsOf(QImage(QString::fromStdString(png))) : e2eDots();
            return dots.count == 9 && dots.active == 3;
        },
        30000, 50))
        << dots.count << " dots, active " << dots.active << "\n"
        << dev.log_tail(4000);
    ui::screen_shot("lcdpanel started by vidcore: page 3");
    EXPECT_EQ(QImage(QString::fromStdString(png)).size(), QSize(640, 172));
    unlink(png.c_str());
    EXPECT_EQ(kill(pid, 0), 0);

    EXPECT_EQ(dev.stop(), 0);
    EXPECT_TRUE(e2e::poll_until([&] { return kill(pid, 0) != 0; }, 10000, 20)) << "lcdpanel outlived vidcore";
    // The program's output is vidcore's: no text of its pages was missing.
    EXPECT_EQ(dev.log().find(lcd_shell::kMissingText), std::string::npos) << dev.log_tail(4000);
}

// The LCD lock as a person uses it on the program vidcore runs, by the
// touch screen's own frames: a long press on the status bar opens the
// shortcut page, its first card locks the LCD; a touch of a second on a
// button leaves it locked, a press of two seconds unlocks it, as vidcore
// keeps it.
TEST(LcdShellE2E, TheLockComesOffByTheLongPressAlone) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    ASSERT_NE(ui::display(), nullptr);
    ui::TuioScreen finger(QSize(640, 172));
    e2e::Device dev(e2eTouchedCamera(finger));
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    auto lockStat = [&] {
        return dev.api("/system?option=getinfo", R"({"group":"lcd","opt":"get_lcd_info"})").json()["data"].value(
            "lock_stat", -1);
    };
    const std::string png = ui::shot_dir() + "/screen.png";
    auto dots = [&] { return ui::display()->shot(png) ? e2eDotsOf(QImage(QString::fromStdString(png))) : e2eDots(); };
    auto home = [&] {
        const e2eDots d = dots();
        return d.count == 9 && d.active == 3;
    };
    ASSERT_TRUE(e2e::poll_until(home, 60000, 50)) << dev.log_tail(4000);
    ASSERT_EQ(lockStat(), 0);

    // The shortcut page (no position dots) and its lock card.
    finger.hold({320, 12}, 2300);
    ASSERT_TRUE(e2e::poll_until([&] { return !home(); }, 15000, 50)) << dev.log_tail(4000);
    ui::screen_shot("the shortcut page after a long press");
    finger.tap({130, 85});
    ASSERT_TRUE(e2e::poll_until([&] { return lockStat() == 1; }, 15000, 50)) << dev.log_tail(4000);
    // Home again, once the lock's notice has gone.
    ASSERT_TRUE(e2e::poll_until(home, 15000, 50));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ui::screen_shot("locked, on the home page");

    // A second's touch on the focus mode button: still locked after the
    // time an unlock takes to reach vidcore.
    finger.hold({70, 63}, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(lockStat(), 1) << "a touch of a second unlocked the LCD";
    ui::screen_shot("locked after a touch of a second");

    // Two seconds: unlocked.
    finger.hold({70, 63}, 2300);
    EXPECT_TRUE(e2e::poll_until([&] { return lockStat() == 0; }, 15000, 50)) << dev.log_tail(4000);
    ui::screen_shot("unlocked by the long press");
    unlink(png.c_str());
    EXPECT_EQ(dev.stop(), 0);
}

// The pixels of the classic colour bars' yellow, cyan, green and magenta
// on a screen shot (every second one in each direction): the camera's live
// picture in the preview box, which no page draws itself.
int e2eBarPixels(const QImage &img) {
    int n = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2) {
            const QColor c = img.pixelColor(x, y);
            const bool hi_r = c.red() > 150, hi_g = c.green() > 150, hi_b = c.blue() > 150;
            const bool lo_r = c.red() < 90, lo_g = c.green() < 90, lo_b = c.blue() < 90;
            n += (hi_r && hi_g && lo_b) || (lo_r && hi_g && hi_b) || (lo_r && hi_g && lo_b) || (hi_r && lo_g && hi_b);
        }
    return n;
}

// The pid vidcore logged for a start of lcdpanel after `mark`; 0 until it did.
pid_t e2ePidAfter(const e2e::Device &dev, const std::string &mark, size_t from = 0) {
    const std::string log = dev.log();
    const size_t at = log.find(mark, from);
    return at == std::string::npos ? 0 : pid_t(std::atoi(log.c_str() + at + mark.size()));
}

// The program ended while vidcore runs, and vidcore ended and started again
// while the program runs: each time the program that runs is one, on the
// touch screen's frames, showing the camera's live picture by the preview
// notice vidcore sent the first program, as the first one did.
TEST(LcdShellE2E, StartedAgainItShowsThePreviewAndTakesTouches) {
    if (!ui::private_network_why().empty())
        GTEST_SKIP() << ui::private_network_why();
    ASSERT_NE(ui::display(), nullptr);
    ui::TuioScreen finger(QSize(640, 172));
    e2e::Device dev(e2eTouchedCamera(finger));
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    const std::string png = ui::shot_dir() + "/screen.png";
    QImage shot;
    auto grab = [&] {
        shot = ui::display()->shot(png) ? QImage(QString::fromStdString(png)) : QImage();
        return !shot.isNull();
    };
    auto home = [&] {
        if (!grab())
            return false;
        const e2eDots d = e2eDotsOf(shot);
        return d.count == 9 && d.active == 3;
    };
    // The reader of the preview announces itself on the program's output,
    // which is vidcore's.
    const std::string opened = "[SHM_READ] Consumer initialized successfully";
    auto readers = [&] {
        const std::string log = dev.log();
        size_t n = 0;
        for (size_t at = log.find(opened); at != std::string::npos; at = log.find(opened, at + 1))
            ++n;
        return n;
    };
    // The home page's Live button shows the preview; its picture is there
    // once the box holds the bars. A program just started takes its first
    // touches for the gesture guide it may show: tapped again, as a person
    // does, until the picture comes.
    const QPoint live(172, 95);
    auto preview_shown = [&](const char *caption) {
        bool shown = false;
        for (int tries = 0; tries < 6 && !shown; ++tries) {
            finger.tap(live);
            shown = e2e::poll_until([&] { return grab() && e2eBarPixels(shot) > 200; }, 5000, 100);
        }
        ui::screen_shot(caption);
        finger.tap(live);
        return shown;
    };
    const char *started = "ui program /mnt/apps/lcdpanel started (pid ";
    const char *again = "ui program /mnt/apps/lcdpanel started again (pid ";

    ASSERT_TRUE(e2e::poll_until(home, 60000, 50)) << dev.log_tail(4000);
    const pid_t first = e2ePidAfter(dev, started);
    ASSERT_GT(first, 0);
    // The first program: the notice reaches it when vidcore's preview
    // starts after its server does; otherwise it is sent as vidcore would.
    if (!e2e::poll_until([&] { return readers() >= 1; }, 10000, 100))
        ASSERT_EQ(e2e::curl_post(9460, "/osd?option=setinfo", kShmInit).status, 200);
    ASSERT_TRUE(e2e::poll_until([&] { return readers() >= 1; }, 10000, 100)) << dev.log_tail(4000);
    EXPECT_TRUE(preview_shown("the first program shows the live picture"));

    // Killed while vidcore runs: started again, it opens the preview by
    // the notice vidcore sends it again, and shows the picture.
    const size_t before = readers();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    pid_t second = 0;
    ASSERT_TRUE(e2e::poll_until([&] { return (second = e2ePidAfter(dev, again)) > 0; }, 60000, 100)) << dev.log_tail(4000);
    ASSERT_TRUE(e2e::poll_until(home, 60000, 50)) << dev.log_tail(4000);
    EXPECT_TRUE(e2e::poll_until([&] { return readers() > before; }, 30000, 100)) << dev.log_tail(4000);
    EXPECT_TRUE(preview_shown("started again by vidcore: the live picture"));

    // vidcore ends without ending its program (a crash) and starts again:
    // the program it started before is ended, by its pid, and the one it
    // starts now takes the touches: a swipe to the next page.
    dev.kill9();
    EXPECT_EQ(kill(second, 0), 0) << "the program ended with the killed vidcore";
    const size_t log_at = dev.log().size();
    ASSERT_TRUE(dev.start()) << dev.log_tail(4000);
    pid_t third = 0;
    ASSERT_TRUE(e2e::poll_until([&] { return (third = e2ePidAfter(dev, started, log_at)) > 0; }, 60000, 100))
        << dev.log_tail(4000);
    EXPECT_NE(third, second);
    EXPECT_TRUE(e2e::poll_until([&] { return e2e::process_gone(second); }, 10000, 50))
        << "the program of the killed vidcore still runs";
    ASSERT_TRUE(e2e::poll_until(home, 60000, 50)) << dev.log_tail(4000);
    // A swipe to the right along the top: the record page, home no more.
    bool swiped = false;
    for (int tries = 0; tries < 6 && !swiped; ++tries) {
        finger.swipe({170, 15}, {450, 15});
        swiped = e2e::poll_until([&] { return !home(); }, 5000, 50);
    }
    EXPECT_TRUE(swiped) << dev.log_tail(4000);
    ui::screen_shot("after vidcore started again: the page the swipe led to");
    unlink(png.c_str());
    EXPECT_EQ(dev.stop(), 0);
    EXPECT_TRUE(e2e::poll_until([&] { return kill(third, 0) != 0; }, 10000, 20)) << "lcdpanel outlived vidcore";
}

// ---- the whole window in this process, on the device --------------------

class LcdShellLive : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        ui::fail_on_message(lcd_shell::kMissingText);
        dev = std::make_unique<e2e::Device>(e2eCamera(false));
        // An SD card (a folder the mount table names), the storage the
        // factory settings record on.
        std::ofstream(dev->root() + "/proc/mounts", std::ios::app) << "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n";
        ASSERT_TRUE(dev->start()) << dev->log_tail(4000);
        // The window reads the device's root and talks to its web service,
        // as lcdpanel does on the device.
        fs_root_set(dev->root());
        ipc_tag_set(dev->ipc_tag());
        set_http_port(QString::number(dev->http_port()));
        w = std::make_unique<Widget>();
        w->show();
    }
    void TearDown() override {
        if (w) {
            Http_com_set *queue = w->requestQueue();
            Com_Monitor *server = w->notificationServer();
            w.reset();
            delete queue;
            delete server;
        }
        set_http_port(QString());
        if (dev) {
            EXPECT_EQ(dev->stop(), 0);
        }
        dev.reset();
        fs_root_set("");
    }

    bool waitPage(int page, int timeout_ms = 20000) {
        return lcd_shell::waitUntil([&] { return w->currentPageIndex() == page; }, timeout_ms);
    }
    // A gesture guide on screen takes the next touch for itself; a person
    // touches once it is gone.
    void dropGuide() {
        if (w->gestureGuideOverlayWidget() && w->gestureGuideOverlayWidget()->isVisible())
            w->hideGestureGuideOverlay();
    }
    void swipe(QPoint from, QPoint to) {
        dropGuide();
        ui::swipe(w.get(), from, to);
    }
    void tap(QWidget *b) {
        dropGuide();
        ui::tap(w.get(), b->mapTo(w.get(), b->rect().center()));
    }
    Json api(const char *path, const char *group, const char *opt) {
        return dev->api(std::string(path) + "?option=getinfo", Json{{"group", group}, {"opt", opt}}.dump()).json();
    }
    // A state of the device, asked at most every 100 ms (each asking is a
    // request) while the window goes on running.
    bool waitDevice(const std::function<bool()> &done, int timeout_ms = 30000) {
        QElapsedTimer clock;
        clock.start();
        qint64 next = 0;
        return lcd_shell::waitUntil(
            [&] {
                if (clock.elapsed() < next)
                    return false;
                next = clock.elapsed() + 100;
                return done();
            },
            timeout_ms);
    }
    // The SD card's record task as vidcore lists it; {} when it lists none.
    Json sdTask() {
        const Json list = api("/record", "record", "get_task_list").value("data", Json());
        if (list.is_array())
            for (const Json &t : list)
                if (t.is_object() && t.value("storage_id", -1) == 0)
                    return t;
        return Json::object();
    }

    std::unique_ptr<e2e::Device> dev;
    std::unique_ptr<Widget> w;
};

TEST_F(LcdShellLive, ThePreviewARecordingTheBrightnessAndEnglishToChineseOnTheDevice) {
    // The boot cover, while it is up, shows no position dots: what the
    // first test tells the home page on the display by.
    if (QTest::qWaitForWindowExposed(w.get()) && w->bootCoverShown) {
        const QImage cover = w->grab().toImage();
        if (w->bootCoverShown) {
            const e2eDots dots = e2eDotsOf(cover);
            EXPECT_FALSE(dots.count == 9 && dots.active == 3);
            ui::shot(w.get(), "the boot cover");
        }
    }
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return !w->bootCoverShown && w->currentPageIndex() == 3; }, 30000));
    ui::shot(w.get(), "page 3 on the device's first data");

    // The live preview: vidcore's picture once the shared memory is
    // announced and the preview is opened.
    auto *page3 = static_cast<ControlPage1Widget *>(w->pageAt(3));
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w->notificationServer()->listening(); }));
    const e2e::CurlReply r = e2e::curl_post(9460, "/osd?option=setinfo", kShmInit);
    EXPECT_EQ(r.status, 200) << r.body;
    QLabel *preview = nullptr;
    for (QLabel *l : page3->findChildren<QLabel *>())
        if (pageframe::classOf(l) == "playback")
            preview = l;
    QPushButton *live = nullptr, *close = nullptr;
    for (QPushButton *b : page3->findChildren<QPushButton *>()) {
        if (b->text() == w->textManager()->text("Live.Live"))
            live = b;
        if (pageframe::classOf(b) == "v2-scene-btn")
            close = b;
    }
    ASSERT_TRUE(preview && live && close);
    tap(live);
    auto colours = [&] {
        const QImage img = preview->pixmap(Qt::ReturnByValue).toImage();
        QSet<QRgb> seen;
        for (int y = 0; y < img.height(); y += 4)
            for (int x = 0; x < img.width(); x += 4)
                seen.insert(img.pixel(x, y));
        return preview->isVisible() ? seen.size() : 0;
    };
    EXPECT_TRUE(lcd_shell::waitUntil([&] { return colours() > 8; }, 30000)) << colours();
    ui::shot(w.get(), "page 3 showing vidcore's live preview");
    tap(close);

    // English through vidcore's API: the window follows the language of
    // vidcore's /dashboard answer.
    const QSet<QString> englishOnly = e2eEnglishOnly();
    ASSERT_FALSE(englishOnly.isEmpty());
    EXPECT_EQ(dev->setinfo("/system", e2eLanguage(1))["status"], "00000");
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w->appManager()->statusBarVm().languageId == 1; }, 30000));

    // The record page, one swipe right of home, under its English title.
    swipe({170, 15}, {450, 15});
    ASSERT_TRUE(waitPage(25));
    QLabel *context = w->statusBarWidget()->contextLabel;
    EXPECT_TRUE(lcd_shell::waitUntil([&] { return context->text() == QStringLiteral("RECORDING"); }))
        << context->text().toStdString();
    EXPECT_FALSE(e2eOf(ui::shown_texts(w->pageAt(25)), englishOnly).isEmpty())
        << ui::shown_texts(w->pageAt(25)).join(" | ").toStdString();
    ui::shot(w.get(), "the record page on the device, in English");

    // Its record button starts the SD card's task, which vidcore's task
    // list then shows recording and the status bar counts the time of; a
    // second tap stops it.
    Json task;
    ASSERT_TRUE(waitDevice([&] { return (task = sdTask()).value("status", -1) == 0; })) << task.dump();
    auto *recordPage = static_cast<EncoderShortcutPage1Widget *>(w->pageAt(25));
    ASSERT_TRUE(lcd_shell::waitUntil([&] {
        const EncoderShortcutPageVM vm = w->appManager()->encoderShortcutPageVm();
        return vm.recordIndex.toStdString() == task.value("index", "") && vm.recordStatus == 0;
    }));
    tap(recordPage->recordButton);
    EXPECT_TRUE(waitDevice([&] { return (task = sdTask()).value("status", -1) == 1; })) << task.dump();
    QLabel *recTime = w->statusBarWidget()->recDuration;
    const QRegularExpression clockText(QStringLiteral("^[0-9]{2}:[0-9]{2}:[0-9]{2}$"));
    EXPECT_TRUE(lcd_shell::waitUntil(
        [&] {
            return recTime->isVisible() && clockText.match(recTime->text()).hasMatch() &&
                   recTime->text() != QStringLiteral("00:00:00");
        },
        30000))
        << recTime->isVisible() << " " << recTime->text().toStdString() << " " << sdTask().dump();
    ui::shot(w.get(), "the record page recording");
    // vidcore refuses a stop within 3 s of the start ("operate too fast"):
    // a person stops a recording that has run a little while, once the
    // result card of the start is gone.
    EXPECT_TRUE(lcd_shell::waitUntil([&] { return recTime->text() >= QStringLiteral("00:00:04"); }, 30000))
        << recTime->text().toStdString();
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w->operationStateValue() == 0; }, 20000));
    tap(recordPage->recordButton);
    EXPECT_TRUE(waitDevice([&] { return (task = sdTask()).value("status", -1) == 0; })) << task.dump();
    EXPECT_TRUE(lcd_shell::waitUntil([&] { return !recTime->isVisible(); }, 20000));
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w->operationStateValue() == 0; }, 20000));
    swipe({470, 15}, {190, 15});
    ASSERT_TRUE(waitPage(3));

    // The LCD brightness: the camera settings through the menus, the
    // slider dialog, vidcore's LCD setting.
    swipe({200, 165}, {200, 40});
    ASSERT_TRUE(waitPage(6));
    swipe({470, 15}, {190, 15});
    ASSERT_TRUE(waitPage(7));
    tap(static_cast<MainMenuPage2Widget *>(w->pageAt(7))->cameraButton);
    ASSERT_TRUE(waitPage(16));
    const int before = api("/system", "lcd", "get_lcd_info")["data"].value("lcd_bright", -1);
    ASSERT_GE(before, 0);
    const int wanted = before == 60 ? 80 : 60;
    tap(static_cast<CameraSettingsPage1Widget *>(w->pageAt(16))->lcdBrightnessCard.button);
    ASSERT_TRUE(waitPage(32));
    auto *slider = static_cast<GeneralSliderPageWidget *>(w->pageAt(32));
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return slider->value == before; }));
    ui::shot(w.get(), "the LCD brightness slider at vidcore's value");
    slider->commitValue(wanted);
    EXPECT_TRUE(e2e::poll_until(
        [&] { return api("/system", "lcd", "get_lcd_info")["data"].value("lcd_bright", -1) == wanted; }, 30000, 50))
        << api("/system", "lcd", "get_lcd_info").dump();

    // Chinese through vidcore's API: every page is then drawn again in
    // Chinese, with no text missing (a missing one fails the test by its
    // warning) and none of its English ones left.
    EXPECT_EQ(dev->setinfo("/system", e2eLanguage(0))["status"], "00000");
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w->appManager()->statusBarVm().languageId == 0; }, 30000));
    int shown = 0;
    for (int page = 0; page < 44; ++page) {
        if (!w->pageAt(page) || page == 36 || page == 38)
            continue;
        SCOPED_TRACE(page);
        w->navigateTo(page);
        if (!waitPage(page, 5000))
            continue;
        lcd_shell::Rig::settle();
        QStringList left = e2eOf(ui::shown_texts(w->pageAt(page)) + ui::shown_texts(w->statusBarWidget()), englishOnly);
        // Two texts stay as they are by design: the edit page's back label,
        // written once when the page is made, and the Wi-Fi settings
        // page's fixed title.
        if (page == 31)
            left.removeAll(QStringLiteral("Back"));
        if (page == 42)
            left.removeAll(QStringLiteral("WLAN"));
        EXPECT_TRUE(left.isEmpty()) << left.join(" | ").toStdString();
        ++shown;
    }
    EXPECT_GE(shown, 36);
    w->navigateTo(25);
    ASSERT_TRUE(waitPage(25));
    EXPECT_TRUE(lcd_shell::waitUntil([&] {
        return w->statusBarWidget()->contextLabel->text() == QString::fromUtf8("\u5f55\u5236\u63a7\u5236");
    })) << w->statusBarWidget()->contextLabel->text().toStdString();
    ui::shot(w.get(), "the record page in Chinese");
}

// On factory settings, by touch: the storage speed test of the card the
// factory settings record on, the access point switched on from its tile,
// the LCD's sleep time and flip kept by vidcore and answered back to the
// dialogs, and the sleep time the screen then sleeps after.
TEST_F(LcdShellLive, TheSpeedTestHotspotSleepAndFlipOnFactorySettings) {
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return !w->bootCoverShown && w->currentPageIndex() == 3; }, 30000));
    // The current storage is the card recordings go to, with no choice
    // made, and the program has it from its first data.
    EXPECT_EQ(api("/storage", "get_present_storage", "")["data"].value("storage_id", -1), 0);
    ASSERT_TRUE(lcd_shell::waitUntil(
        [&] { return e2eVm(w->appManager(), &AppManager::buildMediaSettingsPageVm).storageId == 0; }, 30000));

    // Home, up to the first menu page, its streaming item: the media page
    // and its speed test of the current storage, which answers a speed.
    swipe({200, 165}, {200, 40});
    ASSERT_TRUE(waitPage(6));
    tap(static_cast<MainMenuPage1Widget *>(w->pageAt(6))->streamingButton);
    ASSERT_TRUE(waitPage(22));
    lcd_shell::Rig::settle();
    // The card is up once vidcore's first storage pass has seen it.
    ASSERT_TRUE(waitDevice([&] { return api_storage_status(0) == 1; }));
    tap(static_cast<MediaSettingsPage1Widget *>(w->pageAt(22))->diskSpeedCard.button);
    const QRegularExpression speed(QStringLiteral("^[0-9]+\\.[0-9]{2} MB/s$"));
    EXPECT_TRUE(lcd_shell::waitUntil(
        [&] { return w->operationTextLabel()->isVisible() && speed.match(w->operationTextLabel()->text()).hasMatch(); },
        60000))
        << w->operationTextLabel()->text().toStdString() << " "
        << dev->api("/storage?option=getinfo", R"({"group":"storage_status"})").body;
    ui::shot(w.get(), "the speed test of the factory storage");
    // The speed stays up until a touch closes it.
    tap(w->operationOverlayWidget());
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return !w->operationOverlayWidget()->isVisible(); }, 20000));
    w->navigateTo(6); // the way back a swipe down takes
    ASSERT_TRUE(waitPage(6));

    // The second menu page's network item, two swipes on: the hotspot tile,
    // off on factory settings, on after a tap, as the web service keeps it.
    swipe({470, 15}, {190, 15});
    ASSERT_TRUE(waitPage(7));
    tap(static_cast<MainMenuPage2Widget *>(w->pageAt(7))->networkButton);
    ASSERT_TRUE(waitPage(13));
    swipe({470, 80}, {190, 80});
    ASSERT_TRUE(waitPage(43)); // the Wi-Fi page between
    swipe({470, 80}, {190, 80});
    ASSERT_TRUE(waitPage(14));
    const QList<QPushButton *> tiles = w->pageAt(14)->findChildren<QPushButton *>();
    ASSERT_EQ(tiles.size(), 2);
    QPushButton *hotspot = tiles[0];
    auto ap = [&] {
        return dev->web("/network?option=getinfo", R"({"group":"ap","opt":"get_ap_info"})").json()["data"];
    };
    ASSERT_EQ(ap().value("switch", -1), 0);
    EXPECT_EQ(hotspot->property("btn-state").toString(), QStringLiteral("normal"));
    ui::shot(w.get(), "the hotspot tile off");
    tap(hotspot);
    EXPECT_TRUE(waitDevice([&] { return ap().value("switch", -1) == 1; })) << ap().dump();
    EXPECT_TRUE(lcd_shell::waitUntil([&] { return hotspot->property("btn-state").toString() == QStringLiteral("active"); },
                                     30000));
    ui::shot(w.get(), "the hotspot tile on");
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w->operationStateValue() == 0; }, 20000));
    // Its join code names the access point the device named on its first
    // start, with the pass phrase it made (the screen asks from loopback).
    const Json made = ap();
    ASSERT_FALSE(made.value("ssid", "").empty()) << made.dump();
    ASSERT_GE(made.value("psk", "").size(), 12u) << made.dump();
    const QString join =
        QString::fromStdString("WIFI:S:" + made.value("ssid", "") + ";T:WPA;P:" + made.value("psk", "") + ";H:false;;");
    EXPECT_TRUE(lcd_shell::waitUntil(
        [&] { return e2eVm(w->appManager(), &AppManager::buildNetworkSettingsPageVm).apQrText == join; }, 30000))
        << e2eVm(w->appManager(), &AppManager::buildNetworkSettingsPageVm).apQrText.toStdString();

    // The camera settings: the flip dialog to "Flipped", the sleep slider
    // to 1 minute; vidcore keeps both and the dialogs open on them again.
    w->navigateTo(7);
    ASSERT_TRUE(waitPage(7));
    tap(static_cast<MainMenuPage2Widget *>(w->pageAt(7))->cameraButton);
    ASSERT_TRUE(waitPage(16));
    auto lcd = [&] { return api("/system", "lcd", "get_lcd_info")["data"]; };
    ASSERT_EQ(lcd()["lcd_revolve_mode"].value("select_id", -1), 0);
    auto *camera1 = static_cast<CameraSettingsPage1Widget *>(w->pageAt(16));
    tap(camera1->lcdFilpCard.button);
    ASSERT_TRUE(waitPage(31));
    auto *edit = static_cast<GeneralEditPageWidget *>(w->pageAt(31));
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return edit->editType == 6 && edit->currentIndex == 0; }));
    while (edit->currentIndex < 2) {
        const int was = edit->currentIndex;
        swipe({470, 80}, {190, 80});
        ASSERT_TRUE(lcd_shell::waitUntil([&] { return edit->currentIndex != was; }));
    }
    ui::shot(w.get(), "the LCD flip dialog at Flipped");
    EXPECT_EQ(edit->currentOptionText(), QStringLiteral("Flipped"));
    tap(edit->optionButton);
    EXPECT_TRUE(waitDevice([&] { return lcd()["lcd_revolve_mode"].value("select_id", -1) == 2; })) << lcd().dump();
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w->operationStateValue() == 0; }, 20000));
    w->navigateTo(16);
    ASSERT_TRUE(waitPage(16));
    EXPECT_TRUE(lcd_shell::waitUntil(
        [&] { return e2eVm(w->appManager(), &AppManager::buildCameraSettingsPageVm).lcdRevolveMode == 2; }, 30000));
    tap(camera1->lcdFilpCard.button);
    ASSERT_TRUE(waitPage(31));
    EXPECT_TRUE(lcd_shell::waitUntil([&] { return edit->currentIndex == 2; })) << edit->currentIndex;
    w->navigateTo(16);
    ASSERT_TRUE(waitPage(16));

    swipe({470, 80}, {190, 80});
    ASSERT_TRUE(waitPage(17));
    ASSERT_EQ(lcd().value("LCD_sleep", -1), 5);
    tap(static_cast<CameraSettingsPage2Widget *>(w->pageAt(17))->lcdSleepCard.button);
    ASSERT_TRUE(waitPage(32));
    auto *slider = static_cast<GeneralSliderPageWidget *>(w->pageAt(32));
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return slider->value == 5; }));
    slider->commitValue(1);
    EXPECT_TRUE(waitDevice([&] { return lcd().value("LCD_sleep", -1) == 1; })) << lcd().dump();
    ui::shot(w.get(), "the LCD sleep slider at 1 minute");
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w->operationStateValue() == 0; }, 20000));
    w->navigateTo(3);
    ASSERT_TRUE(waitPage(3));
    // The sleep timer follows vidcore's answer; its minute is not waited
    // for but fired: the screen dims (vidcore keeps the user's brightness)
    // and the screensaver shows.
    EXPECT_TRUE(lcd_shell::waitUntil([&] { return w->lcdSleepMinutes == 1 && w->lcdSleepTimer()->interval() == 60000; },
                                     30000))
        << w->lcdSleepMinutes << " " << w->lcdSleepTimer()->interval();
    const int bright = lcd().value("lcd_bright", -1);
    ASSERT_TRUE(ui::fire(w->lcdSleepTimer()));
    EXPECT_TRUE(lcd_shell::waitUntil([&] { return w->screensaverActive && w->lcdAsleep == 1; }));
    ui::shot(w.get(), "asleep after the LCD sleep time: the screensaver");
    lcd_shell::Rig::settle();
    EXPECT_EQ(lcd().value("lcd_bright", -1), bright);
}

} // namespace
