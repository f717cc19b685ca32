// A Qt program as vidcore starts it on a device: behind its launcher in
// <root>/mnt/apps, on the display the test gives vidcore, and ended with it.
// ui-probe stands in for touchdeck.
#include "display.h"
#include "fixture.h"
#include "shot.h"

#include <gtest/gtest.h>

#include <QImage>

#include <csignal>

namespace {

TEST(UiProgramE2E, StartedByVidcoreOnItsDisplayAndEndedWithIt) {
    ui::Display display;
    std::string why;
    ASSERT_TRUE(display.start(1920, 1080, &why)) << why;
    e2e::Options opt;
    opt.small_picture = true;
    opt.env = display.env();
    opt.ui_launchers = {{"touchdeck", UI_PROBE_BIN}};
    opt.edits.push_back({"product_setup", [](e2e::Json &d) { d["ui_program"] = "touchdeck"; }});
    e2e::Device dev(opt);
    ASSERT_TRUE(dev.start());

    const std::string said = dev.root() + "/tmp/ui-probe.json";
    ASSERT_TRUE(e2e::poll_until([&] { return !e2e::slurp(said).empty(); }, 30000, 50)) << dev.log_tail(4000);
    const e2e::Json probe = e2e::Json::parse(e2e::slurp(said), nullptr, false);
    ASSERT_TRUE(probe.is_object()) << e2e::slurp(said);
    EXPECT_EQ(probe["display"], display.name());
    EXPECT_EQ(probe["platform"], "xcb");
    EXPECT_EQ(probe["screen"], "1920x1080");
    const pid_t pid = probe["pid"].get<int>();
    EXPECT_EQ(kill(pid, 0), 0);

    // The probe fills the screen with its own colour once it has painted.
    const std::string png = ui::shot_dir() + "/00-ui-probe-started-by-vidcore.png";
    QImage shot;
    EXPECT_TRUE(e2e::poll_until(
        [&] {
            shot = display.shot(png, &why) ? QImage(QString::fromStdString(png)) : QImage();
            return !shot.isNull() && shot.pixelColor(10, 10) == QColor(0x20, 0xa0, 0x60);
        },
        20000, 100))
        << why;
    EXPECT_EQ(shot.size(), QSize(1920, 1080));
    ui::add_thumbnail(png, "ui-probe as touchdeck, started by vidcore on a 1920x1080 display");

    EXPECT_EQ(dev.stop(), 0);
    EXPECT_NE(kill(pid, 0), 0) << "the program outlived vidcore";
}

} // namespace
