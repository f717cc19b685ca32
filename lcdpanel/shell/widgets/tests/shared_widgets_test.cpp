// The widgets touchdeck shares with lcdpanel, linked from lcdpanel_widgets
// alone: the click-to-seek slider with its marks and bubble, the rolling
// label, the ring gauge.
#include "playhdmiqslider.h"
#include "rollinglabel.h"
#include "roundprogressbar.h"

#include "shot.h"
#include "time_scale.h"

#include <gtest/gtest.h>

#include <functional>

#include <QAbstractAnimation>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>

namespace {

// Events are processed while waiting, so timers and animations advance; false means the scaled
// time ran out first.
bool wait_for(const std::function<bool()> &done, int ms = 5000) {
    return QTest::qWaitFor(done, e2e::scaled_ms(ms));
}

// Each call renders the widget afresh, children included, so a sample shows the state at the time
// of the call.
QColor pixel(QWidget *w, int x, int y) { return QColor(w->grab().toImage().pixel(x, y)); }

// Must stay equal to the orange in PlayHdmiQSlider::paintEvent, as the samples are compared
// exactly.
const QColor kMark(255, 130, 71);

TEST(SharedSlider, MarksSitAtValueTimesWidthOverMaximum) {
    QWidget host;
    auto *s = new PlayHdmiQSlider(&host);
    s->setOrientation(Qt::Horizontal);
    s->setGeometry(0, 0, 300, 30);
    s->setRange(0, 100);
    s->marks = {0, 50, 100};
    host.resize(300, 30);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const int cy = 15;
    // 0 at x = 0, 50 at x = 150; 100 lands at x = 300, past the last column.
    EXPECT_EQ(pixel(s, 1, cy), kMark);
    // The mark for 50 covers columns 150 to 152 and rows 12 to 17. These two samples are its top
    // and bottom rows; the next two lie just below and to the right of it.
    EXPECT_EQ(pixel(s, 151, cy - 3), kMark);
    EXPECT_EQ(pixel(s, 151, cy + 2), kMark);
    EXPECT_NE(pixel(s, 151, cy + 4), kMark);
    EXPECT_NE(pixel(s, 154, cy), kMark);
    ui::shot(s, "playback slider with marks at 0, 50 and 100");
}

TEST(SharedSlider, APressJumpsThereShowsTheBubbleAndASecondPressDoesNotJump) {
    QWidget host;
    auto *s = new PlayHdmiQSlider(&host);
    s->setOrientation(Qt::Horizontal);
    s->setGeometry(0, 0, 400, 30);
    s->setRange(0, 200);
    host.resize(400, 30);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // Repeats the constructor's order, division before multiplication; multiplying first could
    // give another size.
    EXPECT_EQ(s->bubble()->size(), QSize(screen.width() / 120 * 2, screen.height() / 90 * 2));
    EXPECT_FALSE(s->bubble()->isVisible());

    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(100, 15));
    // 100 / 400 of the range 0 to 200 is 50.
    EXPECT_EQ(s->value(), 50);
    EXPECT_TRUE(s->bubble()->isVisible());
    // The travel is the width less the bubble's own: with a bubble 32 wide, 50 * 368 / 200 = 92.
    EXPECT_EQ(s->bubble()->pos(), QPoint(50 * (400 - s->bubble()->width()) / 200, 0));
    ui::shot(s, "playback slider pressed at a quarter");

    // No release in between: the base slider acts, the value does not jump.
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(300, 15));
    // A jump would give 300 / 400 * 200 = 150. Only that value is ruled out, since where QSlider
    // itself moves to depends on the style and the page step.
    EXPECT_NE(s->value(), 150);
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(300, 15));
    EXPECT_FALSE(s->bubble()->isVisible());
}

TEST(SharedSlider, AnEmptyRangeKeepsHandleAndBubbleAtTheLeftAndPaintsNoMarks) {
    QWidget host;
    auto *s = new PlayHdmiQSlider(&host);
    s->setOrientation(Qt::Horizontal);
    s->setGeometry(0, 0, 300, 30);
    s->setRange(0, 0);
    // With a maximum of 0, placing either mark would divide by zero, so paintEvent has to return
    // before its loop.
    s->marks = {0, 10};
    host.resize(300, 30);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_NE(pixel(s, 1, 15), kMark);
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(200, 15));
    // Any x maps to 0 here, because the share of the width is multiplied by an empty range.
    EXPECT_EQ(s->value(), 0);
    EXPECT_EQ(s->bubble()->pos(), QPoint(0, 0));
    QTest::mouseMove(s, QPoint(250, 15));
    EXPECT_EQ(s->bubble()->pos(), QPoint(0, 0));
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(250, 15));
    ui::shot(s, "playback slider with an empty range");
}

// Counts the timer events a label gets, whether or not it scrolls on them,
// and the offset each one finds.
struct TickCounter : QObject {
    // Must be set before the filter is installed: eventFilter uses it unchecked.
    RollingLabel *label = nullptr;
    int ticks = 0;
    std::vector<int> offsets;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Timer) {
            ++ticks;
            // A filter runs before the label's own timerEvent, so this is the offset before the
            // tick moves it.
            offsets.push_back(label->offset());
        }
        // False lets the event go on to the label; true would stop the scrolling being observed.
        return false;
    }
};

// Has to be wider than the 120 pixel labels below, yet fit in the 1100 pixels one test widens its
// label to.
const QString kLong = "A plain text far wider than the label that shows it";

TEST(SharedRollingLabel, OnlyPlainTextWiderThanTheLabelScrolls) {
    QWidget host;
    host.resize(400, 40);
    auto *l = new RollingLabel(&host);
    l->setGeometry(0, 0, 120, 30);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    struct Case {
        QString text;
        bool scrolls;
    };
    // The empty text comes after the scrolling one, so the last case also shows that a running
    // timer is stopped.
    for (const Case &c : {Case{"short", false}, Case{"<b>" + kLong + "</b>", false}, Case{kLong, true},
                          Case{"", false}}) {
        SCOPED_TRACE(c.text.toStdString());
        l->setText(c.text);
        EXPECT_EQ(l->scrolling(), c.scrolls);
        // "short" is plain, so setText first turns rolling on; measure then finds that it fits and
        // turns it off, which keeps the two flags equal.
        EXPECT_EQ(l->rolling(), c.scrolls);
        EXPECT_EQ(l->text(), c.text);
    }
    l->setText("<b>" + kLong + "</b>");
    ui::shot(l, "rolling label with rich text: static");
    l->setText("short");
    ui::shot(l, "rolling label with text that fits: static");
}

TEST(SharedRollingLabel, ScrollsByTheStepPerTickWrapsAndHoldsStillWhileHidden) {
    QWidget host;
    host.resize(400, 40);
    auto *l = new RollingLabel(&host);
    l->setGeometry(0, 0, 120, 30);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    l->setText(kLong);
    EXPECT_EQ(l->step(), 2);
    EXPECT_EQ(l->interval(), 50);
    TickCounter ticks;
    ticks.label = l;
    l->installEventFilter(&ticks);
    ASSERT_TRUE(wait_for([&] { return ticks.ticks >= 3; }));
    // Holds because no events run between setText and the filter's installation, so no tick goes
    // uncounted, and three or so steps of 2 are far from the wrap.
    EXPECT_EQ(l->offset(), 2 * ticks.ticks);
    ui::shot(l, "rolling label scrolling");

    // Ticks while hidden move nothing.
    l->hide();
    const int held = l->offset();
    const int seen = ticks.ticks;
    // The timer keeps running while the label is hidden; timerEvent skips the step when
    // isVisible() is false. Waiting for two more ticks proves that the offset was held, not merely
    // unticked.
    ASSERT_TRUE(wait_for([&] { return ticks.ticks >= seen + 2; }));
    EXPECT_EQ(l->offset(), held);
    l->show();

    // Without arguments: 10 pixels every 300 ms; the offset wraps to 0 past
    // one text-plus-gap width.
    l->setspeed();
    EXPECT_EQ(l->step(), 10);
    EXPECT_EQ(l->interval(), 300);
    EXPECT_TRUE(l->scrolling());
    l->setspeed(40, 20);
    const QFontMetricsF fm(l->font());
    // Truncates the two widths separately, as measure does; truncating their sum could come out
    // one pixel larger.
    const int loop = int(fm.horizontalAdvance(kLong)) + int(fm.horizontalAdvance(QString(15, ' ')));
    // Only offsets recorded after the speed change are compared, so each pair is one step of 40
    // apart or a wrap.
    const size_t from = ticks.offsets.size();
    // Gives the index of the first offset smaller than the one before it. 0 can stand for "none
    // yet" because the search starts at 1 or later.
    auto wrapped = [&] {
        for (size_t i = from + 1; i < ticks.offsets.size(); ++i)
            if (ticks.offsets[i] < ticks.offsets[i - 1])
                return i;
        return size_t(0);
    };
    ASSERT_TRUE(wait_for([&] { return wrapped() != 0; }, 20000));
    const size_t i = wrapped();
    EXPECT_EQ(ticks.offsets[i], 0);
    // The last offset before the wrap is still within the loop and one more step would leave it:
    // with a loop of 350, 320 is kept, while 360 becomes 0.
    EXPECT_LE(ticks.offsets[i - 1], loop);
    EXPECT_GT(ticks.offsets[i - 1] + 40, loop);
    // ticks is declared after host and so is destroyed before the label; the filter comes off
    // while both exist.
    l->removeEventFilter(&ticks);
}

TEST(SharedRollingLabel, AFitOrAPixmapStopsScrollingUntilTheNextText) {
    QWidget host;
    host.resize(1200, 40);
    auto *l = new RollingLabel(&host);
    l->setGeometry(0, 0, 120, 30);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    l->setText(kLong);
    ASSERT_TRUE(l->scrolling());
    // The label is visible, so resize delivers its resizeEvent at once, and measure clears the
    // rolling flag along with the timer.
    l->resize(1100, 30);
    EXPECT_FALSE(l->scrolling());
    // Too narrow again, but measure never turns rolling back on; only setText does.
    l->resize(120, 30);
    EXPECT_FALSE(l->scrolling()) << "stays static after a fit";
    // The same text is enough, since setText decides afresh each time.
    l->setText(kLong);
    EXPECT_TRUE(l->scrolling());
    QPixmap pix(16, 16);
    pix.fill(Qt::red);
    l->setPixmap(pix);
    // With this flag off, paintEvent hands over to QLabel, which draws the pixmap.
    EXPECT_FALSE(l->rolling());
    ui::shot(l, "rolling label showing a pixmap");
}

TEST(SharedRoundProgressBar, ArcAndTextFollowValueAndRange) {
    struct Case {
        float min, max, value;
        int span;  // sixteenths of a degree, clockwise negative
        const char *text;
    };
    // A full turn is 360 * 16 = 5760, so 100 of 200 gives 2880. For 400 of 200 the share of 2 is
    // held to 1, while the text still shows the value as set.
    const Case cases[] = {
        {0, 200, 100, -2880, "100%"},
        {0, 100, 100, -5760, "100%"},
        {0, 150, 75, -2880, ""},
        {0, 200, 400, -5760, "400%"},  // past the maximum: the full ring
        {0, 200, 0, 0, "0%"},
        {50, 50, 50, 0, ""},           // an empty range: no arc
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.max) + " " + std::to_string(c.value));
        // The constructor starts an animation, but no event loop runs in this test to advance it,
        // so the values set here stay.
        RoundProgressBar g;
        g.setRange(c.min, c.max);
        g.setValue(c.value);
        EXPECT_EQ(g.spanAngle(), c.span);
        EXPECT_EQ(g.text(), QString(c.text));
    }
    RoundProgressBar g;
    g.setRange(0, 300);
    g.setRange(10, 5);  // ignored
    EXPECT_EQ(g.minimum(), 0);
    EXPECT_EQ(g.maximum(), 300);
    g.setStartAngle(90, false);
    g.setRange(0, 200);
    g.setValue(50);
    // A quarter of 5760, positive because the arc now runs counter-clockwise.
    EXPECT_EQ(g.spanAngle(), 1440);
}

TEST(SharedRoundProgressBar, AHalfRingAtHalfTheRangeWithTheTextOverARim) {
    RoundProgressBar g;
    g.resize(240, 240);
    g.setValue(100);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    // Animated from 0 to 75 at construction, then set: wait for the animation
    // to end so that it does not write over the value.
    ASSERT_TRUE(wait_for([&] { return g.findChildren<QAbstractAnimation *>().isEmpty(); }));
    g.setValue(100);
    // Eight times the wider stroke, 26 * 8.
    EXPECT_EQ(g.minimumSize(), QSize(208, 208));
    EXPECT_FLOAT_EQ(g.ringOrigin(), 14);
    EXPECT_FLOAT_EQ(g.ringDiameter(), 240 - 26 - 2);
    const QImage img = g.grab().toImage();
    // The samples lie on the middle of the stroke: row 120, columns 226 and 14. From twelve
    // o'clock, half a turn clockwise passes three and ends at six, so nine shows only the track.
    const int c = int(g.ringOrigin() + g.ringDiameter() / 2);
    const int right = int(g.ringOrigin() + g.ringDiameter());
    const int left = int(g.ringOrigin());
    // Both gradient ends default to this colour, so the arc is uniform and can be compared
    // exactly.
    const QColor arc(78, 86, 255);
    EXPECT_EQ(QColor(img.pixel(right, c)), arc) << "three o'clock is inside the arc";
    EXPECT_NE(QColor(img.pixel(left, c)), arc) << "nine o'clock is outside it";
    EXPECT_EQ(g.text(), "100%");
    EXPECT_EQ(RoundProgressBar::rimFont().weight(), QFont::Medium);
    EXPECT_EQ(RoundProgressBar::textFont().weight(), QFont::Light);
    ui::shot(&g, "ring gauge at 100 of 200");
    g.setRange(0, 100);
    g.setValue(100);
    ui::shot(&g, "ring gauge at 100 of 100");
    g.setRange(0, 150);
    g.setValue(40);
    ui::shot(&g, "ring gauge of 0 to 150: no text");
}

TEST(SharedRoundProgressBar, ANewGaugeAnimatesToSeventyFive) {
    RoundProgressBar g;
    g.resize(208, 208);
    // The animation has had no event loop to run in yet, so the value is still short of its
    // target.
    EXPECT_LT(g.value(), 75);
    // Exact comparison works because the animation finishes by writing its end value, and 75 is
    // exact in a float.
    ASSERT_TRUE(wait_for([&] { return g.value() == 75; }));
    g.animateTo(20);
    ASSERT_TRUE(wait_for([&] { return g.value() == 20; }));
    // animateTo makes the gauge the parent of each animation, so findChildren would list any left
    // over, the constructor's included.
    EXPECT_TRUE(g.findChildren<QAbstractAnimation *>().isEmpty()) << "a stopped animation is released";
}

} // namespace
