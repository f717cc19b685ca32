// lcdpanel while vidcore does not answer, end to end: the whole window in
// this process on a zoom camera's root, against its real vidcore behind the
// web service, touched as a person does. The window is made before vidcore
// starts, as vidcore starts the program before its API is up; vidcore is
// then stopped (SIGSTOP) and resumed, killed and started again. While it is
// silent the web service still answers its own network summary, and
// answers everything else as a vidcore it cannot reach.
//
// The program runs in a private network namespace: /osd's port is fixed.
#include "widget_rig.h"

#include "pageframe.h"
#include "statusbarwidget.h"
#include "uitextmanager.h"

#include "api_transport.h"
#include "hostroot.h"
#include "http_com.h"

#include "fixture.h"
#include "kit.h"
#include "shot.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

using e2e::Json;

Json silent_language(int id) {
    return Json{{"group", "sys_attr"}, {"opt", "set_sys_attr_info"}, {"data", {{"language_id", id}}}};
}

class LcdSilentVidcore : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        ui::fail_on_message(lcd_shell::kMissingText);
        e2e::Options o;
        o.small_picture = true;
        // A Portuguese device (a language the API does not set).
        o.edits.push_back({"system_setup", [](Json &d) { d["sys_attr"]["language_id"] = 2; }});
        dev = std::make_unique<e2e::Device>(o);
        std::ofstream(dev->root() + "/proc/mounts", std::ios::app) << "/dev/sdcard /mnt/sdcard ext4 rw,relatime 0 0\n";
        // A read that gets no answer gives up after 1 s (the poll's own
        // wait is 20 s): a cycle of a silent vidcore takes seconds, not
        // minutes.
        saved = api_timeouts();
        ApiTimeouts t = saved;
        t.gui_io_ms = 1000;
        t.worker_io_ms = 1000;
        api_set_timeouts(t);
        fs_root_set(dev->root());
        ipc_tag_set(dev->ipc_tag());
        set_http_port(QString::number(dev->http_port()));
    }
    void TearDown() override {
        if (dev && dev->pid() > 0)
            kill(dev->pid(), SIGCONT);
        if (w) {
            Http_com_set *queue = w->requestQueue();
            Com_Monitor *server = w->notificationServer();
            w.reset();
            delete queue;
            delete server;
        }
        api_set_timeouts(saved);
        set_http_port(QString());
        if (dev)
            EXPECT_EQ(dev->stop(), 0);
        dev.reset();
        fs_root_set("");
    }

    // Two more cycles of the poll finished: one at least began and ended
    // while vidcore was as it is now. `look` runs on every pass meanwhile.
    bool twoCycles(const std::function<void()> &look = nullptr) {
        Http_com *poll = w->appManager()->poller();
        const unsigned long from = poll->cyclesDone();
        return lcd_shell::waitUntil(
            [&] {
                if (look)
                    look();
                return poll->cyclesDone() >= from + 2;
            },
            60000);
    }
    // The language the window shows its texts in.
    int shownLanguage() const { return w->textManager()->currentLanguageId(); }
    // A shot of the page, without the gesture guide over it.
    void shoot(const std::string &caption) {
        if (w->gestureGuideOverlayWidget() && w->gestureGuideOverlayWidget()->isVisible())
            w->hideGestureGuideOverlay();
        lcd_shell::Rig::settle();
        ui::shot(w.get(), caption);
    }

    std::unique_ptr<e2e::Device> dev;
    std::unique_ptr<Widget> w;
    ApiTimeouts saved;
};

TEST_F(LcdSilentVidcore, TheScreenKeepsWhatItShowedWhileVidcoreIsStoppedOrGoneAndFollowsItAgain) {
    // Made before vidcore is up: the window has its language from the
    // device's settings and never shows another, however its first reads
    // fare.
    w = std::make_unique<Widget>();
    w->show();
    ASSERT_EQ(shownLanguage(), 2);
    ASSERT_TRUE(dev->start()) << dev->log_tail(4000);
    int other = -1;
    auto look = [&] {
        if (shownLanguage() != 2)
            other = shownLanguage();
    };
    ASSERT_TRUE(lcd_shell::waitUntil(
        [&] {
            look();
            return !w->bootCoverShown && w->currentPageIndex() == 3;
        },
        60000));
    ASSERT_TRUE(twoCycles(look));
    EXPECT_EQ(other, -1) << "the window showed language " << other << " while vidcore started";

    // The SD card the factory settings record on.
    QLabel *sd = w->statusBarWidget()->sdIcon;
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return sd->isVisible(); }, 30000));
    ASSERT_TRUE(twoCycles());
    shoot("page 3 in Portuguese, vidcore answering");
    const QStringList before = ui::shown_texts(w.get());
    const QString sdPicture = pageframe::iconPathOf(sd);
    ASSERT_FALSE(sdPicture.isEmpty());

    // vidcore stopped: cycle after cycle the reads go unanswered, the page
    // keeps its texts in Portuguese and the card its picture.
    ASSERT_EQ(kill(dev->pid(), SIGSTOP), 0);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(twoCycles()) << round;
        lcd_shell::Rig::settle();
        EXPECT_EQ(shownLanguage(), 2) << round;
        EXPECT_EQ(ui::shown_texts(w.get()), before) << round;
        EXPECT_EQ(pageframe::iconPathOf(sd), sdPicture) << round;
    }
    shoot("page 3 with vidcore stopped: as it was");

    // A touch meanwhile: the loading card, then the failure notice once the
    // request's time has run out, and the card goes.
    QPushButton *focusMode = w->pageAt(3)->findChild<QPushButton *>("Focus_mode");
    ASSERT_NE(focusMode, nullptr);
    const int wasMode = w->appManager()->controlPage1Vm().focusMode;
    const int asked = wasMode == 2 ? 0 : wasMode + 1;
    if (w->gestureGuideOverlayWidget() && w->gestureGuideOverlayWidget()->isVisible())
        w->hideGestureGuideOverlay();
    ui::tap(w.get(), focusMode->mapTo(w.get(), focusMode->rect().center()));
    EXPECT_EQ(w->operationStateValue(), 1);
    ui::shot(w->operationOverlayWidget(), "a touch with vidcore stopped: the loading card");
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w->operationStateValue() == 3; }, 30000));
    EXPECT_EQ(w->operationTextLabel()->text(), w->textManager()->text("status code list.00001"));
    ui::shot(w->operationOverlayWidget(), "the failure notice of the unanswered request");
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return w->operationStateValue() == 0; }, 20000));

    // Resumed: vidcore answers again and the window follows it. The touch's
    // request, which the web service still held for vidcore, is taken late:
    // the page then shows the mode vidcore has.
    ASSERT_EQ(kill(dev->pid(), SIGCONT), 0);
    ASSERT_TRUE(twoCycles());
    EXPECT_EQ(shownLanguage(), 2);
    const Json mode = dev->api("/ptz?option=getinfo", R"({"group":"ptz","opt":"get_focusmode"})").json();
    EXPECT_EQ(mode["data"].value("selected_id", -1), asked) << mode.dump() << " was " << wasMode;
    EXPECT_TRUE(lcd_shell::waitUntil([&] { return w->appManager()->controlPage1Vm().focusMode == asked; }, 30000));
    EXPECT_EQ(dev->setinfo("/system", silent_language(1))["status"], "00000");
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return shownLanguage() == 1; }, 30000));
    ASSERT_TRUE(twoCycles());
    shoot("page 3 resumed, in the English it was set to");
    const QStringList resumed = ui::shown_texts(w.get());

    // Killed: the web service answers for it that it cannot reach it; the
    // window keeps everything. Started again, it follows vidcore once more.
    dev->kill9();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(twoCycles()) << round;
        lcd_shell::Rig::settle();
        EXPECT_EQ(shownLanguage(), 1) << round;
        EXPECT_EQ(ui::shown_texts(w.get()), resumed) << round;
        EXPECT_EQ(pageframe::iconPathOf(sd), sdPicture) << round;
    }
    shoot("page 3 with vidcore killed: as it was, in English");
    ASSERT_TRUE(dev->start()) << dev->log_tail(4000);
    ASSERT_TRUE(twoCycles());
    EXPECT_EQ(shownLanguage(), 1);
    EXPECT_EQ(dev->setinfo("/system", silent_language(0))["status"], "00000");
    ASSERT_TRUE(lcd_shell::waitUntil([&] { return shownLanguage() == 0; }, 30000));
    shoot("page 3 after vidcore started again, in the Chinese it was set to");
}

} // namespace
