// The camera control pages on a zoom camera: vidcore with its web service
// and PTZ mechanics, the device link's poller building the pages' view
// models from it, the pages touched as on the LCD. Control page 1's slider
// zooms the lens and get_current_info follows; a long press on P5 stores
// the pose and a tap on P5 brings it back; the preview shows vidcore's own
// 192 x 108 picture after a "shared_memory_init" notification on /osd.
// The program runs in a private network namespace: /osd's port is fixed.
#include "controlpages.h"

#include "api_camera_ptz.h"
#include "api_transport.h"
#include "com_monitor.h"
#include "http_com.h"
#include "myqslider.h"
#include "zoomlogscale.h"

#include "fixture.h"
#include "kit.h"
#include "ptz_pose.h"
#include "time_scale.h"

#include "page_host.h"

#include "hostroot.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSet>

#include <memory>
#include <string>

namespace lcd_control_pages_e2e {

using e2e::Json;

ControlPage1VM page1VmOf(const DeviceState &s) {
    ControlPage1VM vm;
    vm.currentFocus = s.currentFocus;
    vm.currentZoom = s.currentZoom;
    vm.focusMode = s.focusMode;
    vm.zoomMax = s.zoomMax;
    vm.tallyColorId = s.tallyColorId;
    vm.afLockStatus = s.afLockStatus;
    vm.hybridZoomMode = s.hybridZoomMode;
    vm.opticalMin = s.opticalMin;
    vm.opticalMax = s.opticalMax;
    vm.opticalCur = s.opticalCur;
    vm.digitalMin = s.digitalMin;
    vm.digitalMax = s.digitalMax;
    vm.digitalCur = s.digitalCur;
    vm.hybridMin = s.hybridMin;
    vm.hybridOptical = s.hybridOptical;
    vm.hybridMax = s.hybridMax;
    vm.hybridLoseless = s.hybridLoseless;
    vm.hybridCur = s.hybridCur;
    vm.digitalZoomEnable = s.digitalZoomEnable;
    vm.lcdRevolveMode = s.lcdRevolveMode;
    return vm;
}

ControlPage2VM page2VmOf(const DeviceState &s) {
    ControlPage2VM vm;
    vm.presetValid = s.presetValid;
    for (int i = 0; i < 8; ++i)
        vm.presetName[i] = QString::fromStdString(s.presetName[i]);
    vm.presetAtCurrentZoom = s.presetAtCurrentZoom;
    vm.tallyColorId = s.tallyColorId;
    return vm;
}

class ControlPagesE2E : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!ui::private_network_why().empty())
            return;
        device_ = std::make_unique<e2e::Device>(e2e::ptz_camera(0, 4));
        started_ = device_->start();
    }
    static void TearDownTestSuite() {
        if (device_) {
            EXPECT_EQ(device_->stop(), 0);
        }
        device_.reset();
    }
    void SetUp() override {
        if (!ui::private_network_why().empty())
            GTEST_SKIP() << ui::private_network_why();
        ASSERT_TRUE(started_) << device_->log_tail(4000);
        ui::fail_on_message(pages_test::kMissingText);
        // The pages read the device's root and talk to its web service,
        // as lcdpanel does on the device; the host's own root gave the texts.
        fs_root_set(device_->root());
        ipc_tag_set(device_->ipc_tag());
        set_http_port(QString::number(device_->http_port()));
        link = std::make_unique<Http_com>(Http_com::kNoThread);
    }
    void TearDown() override {
        link.reset();
        set_http_port(QString());
    }

    // One cycle of the poller for the page on screen.
    DeviceState poll(int page) {
        link->setCurrentPage(page);
        link->pollOnce();
        return link->snapshot();
    }
    static QPoint centre(QWidget *w, QWidget *window) { return w->mapTo(window, w->rect().center()); }

    static std::unique_ptr<e2e::Device> device_;
    static bool started_;
    pages_test::PageHost host;
    std::unique_ptr<Http_com> link;
};

std::unique_ptr<e2e::Device> ControlPagesE2E::device_;
bool ControlPagesE2E::started_ = false;

TEST_F(ControlPagesE2E, TheZoomSliderZoomsAndTheScaleFollowsTheCamera) {
    auto *page = host.place(new ControlPage1Widget(&host.texts, &host.window));
    ASSERT_TRUE(host.show());
    page->updateFromVm(page1VmOf(poll(3)));
    auto *slider = page->findChild<MyQSlider *>("zoom");
    auto *scale = page->findChild<ZoomLogScale *>();
    ASSERT_NE(slider, nullptr);
    const e2e::PtzPose before = e2e::ptz_at_rest(*device_);
    ASSERT_TRUE(before.ok);

    // The tele side is the one the left button names "T" (the left on a
    // screen mounted the normal way).
    const bool teleLeft = page->findChild<QPushButton *>("Left")->text() == "T";
    slider->setValue(teleLeft ? -35 : 35);
    EXPECT_TRUE(e2e::poll_until([&] { return e2e::ptz_pose(*device_).zoom > before.zoom + 100; }, 60000, 50))
        << "zoom stayed at " << before.zoom;
    slider->setValue(0);
    const e2e::PtzPose after = e2e::ptz_at_rest(*device_);
    EXPECT_GT(after.zoom, before.zoom);

    // What get_current_info says is what the poller brings to the scale.
    const DeviceState s = poll(3);
    EXPECT_EQ(s.currentZoom, after.zoom);
    page->updateFromVm(page1VmOf(s));
    page->updateFromVm(page1VmOf(s));
    EXPECT_NEAR(scale->value(), std::min(after.zoom / 100.0, scale->maximum()), 0.01);
    ui::shot(&host.window, "control page 1 on a zoom camera, after zooming in");

    // vidcore's answer to the speed the drive sends for a pull of 1 to 9.
    const e2e::CurlReply zero = e2e::curl_post(
        device_->http_port(), "/ptz?option=setinfo&login_check_flag=1",
        Json{{"group", "ptz"}, {"opt", "set_ptz_speed"}, {"data", {{"zoom", 0}, {"save_flag", 0}}}}.dump());
    RecordProperty("zoom_speed_0_reply", zero.body);
    EXPECT_EQ(zero.status, 200);
}

TEST_F(ControlPagesE2E, ALongPressOnAPresetStoresThePoseAndATapRecallsIt) {
    auto *page = host.place(new ControlPage2Widget(&host.texts, &host.window));
    ASSERT_TRUE(host.show());
    // The main window's part: each signal becomes the PTZ request.
    QObject::connect(page, &ControlPage2Widget::ptz_ctrl,
                     [](int id, int type) { api_ptz_control(ApiJson{{"id", id}}, type); });
    page->updateFromVm(page2VmOf(poll(4)));

    // Somewhere off the home pose: zoomed in a little.
    api_ptz_control(ApiJson(), 14);
    ASSERT_TRUE(e2e::poll_until([&] { return e2e::ptz_pose(*device_).zoom > 300; }, 60000, 50));
    api_ptz_control(ApiJson(), 18);
    const e2e::PtzPose stored = e2e::ptz_at_rest(*device_);

    QPushButton *p5 = page->findChild<QPushButton *>("btn5");
    ASSERT_NE(p5, nullptr);
    EXPECT_EQ(host.hold(centre(p5, &host.window), 2300), -1);
    // The preset is listed once vidcore has stored it.
    ASSERT_TRUE(e2e::poll_until([&] { return poll(4).presetValid[5] == 1; }, 30000, 100));

    // Away to the home pose, then back by a tap on P5.
    api_ptz_control(ApiJson(), 38);
    const e2e::PtzPose away = e2e::ptz_at_rest(*device_);
    ASSERT_TRUE(away.pan != stored.pan || away.tilt != stored.tilt || away.zoom != stored.zoom);
    ui::tap(&host.window, centre(p5, &host.window));
    QTest::qWait(0);
    e2e::PtzPose back;
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            back = e2e::ptz_pose(*device_);
            return back.pan == stored.pan && back.tilt == stored.tilt && back.zoom == stored.zoom;
        },
        60000, 100))
        << "stored " << stored.pan << "/" << stored.tilt << "/" << stored.zoom << ", now " << back.pan << "/"
        << back.tilt << "/" << back.zoom;

    // Back at the preset's zoom, the pad draws P5 in its current look.
    page->updateFromVm(page2VmOf(poll(4)));
    EXPECT_EQ(pageframe::classOf(p5), "ctr-btn_exist");
    ui::shot(&host.window, "preset pad on a zoom camera, P5 recalled");
}

TEST_F(ControlPagesE2E, ThePreviewShowsVidcoresPictureAfterTheNotification) {
    auto *page = host.place(new ControlPage1Widget(&host.texts, &host.window));
    ASSERT_TRUE(host.show());
    page->updateFromVm(page1VmOf(poll(3)));
    Com_Monitor monitor;
    QObject::connect(&monitor, &Com_Monitor::shard_memory_signal, page, &ControlPage1Widget::shared_memory_init,
                     Qt::QueuedConnection);
    ASSERT_TRUE(e2e::poll_until([&] { return monitor.listening(); }, 10000, 20));

    QLabel *label = nullptr;
    for (QLabel *l : page->findChildren<QLabel *>())
        if (pageframe::classOf(l) == "playback")
            label = l;
    ASSERT_NE(label, nullptr);
    QPushButton *live = nullptr;
    for (QPushButton *b : page->findChildren<QPushButton *>())
        if (b->text() == "Live")
            live = b;
    ASSERT_NE(live, nullptr);
    ui::tap(&host.window, centre(live, &host.window));

    const e2e::CurlReply r = e2e::curl_post(Com_Monitor::kPort, "/osd?option=setinfo",
                                            R"({"group":"osd","opt":"shared_memory_init"})");
    EXPECT_EQ(r.status, 200) << r.body;
    // A picture of the scene, not one colour: vidcore's test pattern.
    auto colours = [&] {
        const QImage img = label->pixmap(Qt::ReturnByValue).toImage();
        QSet<QRgb> seen;
        for (int y = 0; y < img.height(); y += 4)
            for (int x = 0; x < img.width(); x += 4)
                seen.insert(img.pixel(x, y));
        return img.size() == QSize(192, 108) ? seen.size() : 0;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return colours() > 8; }, e2e::scaled_ms(30000))) << colours();
    ui::shot(&host.window, "control page 1 showing vidcore's preview");
}

} // namespace lcd_control_pages_e2e
