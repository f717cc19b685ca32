// Xvfb displays of the products' screens, as a Qt program sees them.
#include "display.h"
#include "kit.h"

#include <gtest/gtest.h>

#include <QImage>

#include <csignal>
#include <regex>

namespace {

TEST(UiDisplay, AProbeSeesEachProductScreenAndTheShotHasItsSize) {
    for (auto [w, h] : {std::pair{640, 172}, {1920, 1080}, {1920, 1152}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // Each size gets a display of its own, stopped before the next begins.
        ui::Display d;
        std::string why;
        ASSERT_TRUE(d.start(w, h, &why)) << why;
        e2e::Child probe;
        e2e::ChildOptions opt;
        opt.env = d.env();
        ASSERT_TRUE(probe.start({UI_PROBE_BIN}, opt));
        std::smatch m;
        ASSERT_TRUE(probe.read_until(std::regex("\"screen\": \"([0-9x]+)\", \"platform\": \"([a-z]+)\""), &m, 20000))
            << probe.text();
        EXPECT_EQ(m[1], std::to_string(w) + "x" + std::to_string(h));
        EXPECT_EQ(m[2], "xcb");
        // The process id keeps test programs that run at the same time from writing one file.
        const std::string png = "/tmp/vcuishot-" + std::to_string(getpid()) + ".png";
        ASSERT_TRUE(d.shot(png, &why)) << why;
        EXPECT_EQ(QImage(QString::fromStdString(png)).size(), QSize(w, h));
        unlink(png.c_str());
        probe.stop();
        // Taken before stop(), while the display still has a process to name.
        const pid_t xvfb = d.pid();
        d.stop();
        // Signal 0 is never delivered, it only asks whether the process exists. An exited child
        // nobody has waited for still counts, so this also demands that stop() reaped it.
        EXPECT_NE(kill(xvfb, 0), 0) << "Xvfb outlived its display";
    }
}

} // namespace
