// lcdpanel's own self-painting widgets on grabs where the geometry is
// fixed: the jog slider, the progress slider, the outlined label, the zoom
// scale, the QR code and the recoloured SVG icons with their shared cache.
#include "myqslider.h"
#include "outlinelabel.h"
#include "playqslider.h"
#include "qrcodewidget.h"
#include "svgiconlabel.h"
#include "zoomlogscale.h"

#include "shot.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

namespace lcd_painted {

// Sets the widgets' properties and compares the geometry they report with the pixels they paint. A
// slider or label test puts a child into a Shown host, fixes its geometry and only then shows the
// host; grab_of turns the result into an image whose pixels near and bluish judge. The scale tests
// rely mostly on the reported positions and boxes, which need no window. The QR tests decode the
// symbol back from a framed host, and the icon tests write their files into a temporary directory
// and count entries of a cache that outlives each test. The ui::shot calls carry no expectation of
// their own.
QImage grab_of(QWidget *w) { return w->grab().toImage(); }

// Antialiased edges blend: a colour counts when every channel is near.
bool near(QColor a, QColor b, int slack = 8) {
    // The default slack of 8 still tells the groove from the host's background: (31, 41, 55)
    // against (32, 32, 32) differs by 9 in green and 23 in blue.
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack;
}

// Tells a blue-lit tick from an unlit one without fixing its exact shade. The fill #2563eb gives
// 235 - 37 = 198 and passes; the groove #1f2937 gives 55 - 31 = 24 and does not.
bool bluish(QColor c) { return c.blue() - c.red() > 120; }

// The widget under test is created as a child of host, which deletes it, so a test holds only a
// plain pointer that is valid as long as its Shown.
struct Shown {
    QWidget host;
    explicit Shown(QSize size) {
        host.resize(size);
        host.setStyleSheet("background: #202020;");
    }
    // Call it after the child exists: a child added to a parent that is already visible stays
    // hidden until shown itself. False means the window was not exposed in time, and the tests
    // assert on it because later grabs and shots depend on the layout.
    bool show() {
        host.show();
        return QTest::qWaitForWindowExposed(&host);
    }
};

// Compared through near, since the painted edges are blended.
const QColor kFill("#2563eb");
const QColor kGroove("#1f2937");

// The groove runs from x = 26 over 216 px. The value -20 lies 30 of 100 steps along it, 26 + 64.8,
// cut to 90; zero lies at 26 + 108 = 134.
TEST(LcdJogSlider, AtMinusTwentyTheFillAndTheTicksUpToZeroAreBlue) {
    Shown s(QSize(269, 60));
    auto *sl = new MyQSlider(Qt::Horizontal, &s.host);
    sl->setGeometry(0, 0, 269, 60);
    sl->setRange(-50, 50);
    sl->setValue(-20);
    ASSERT_TRUE(s.show());
    EXPECT_EQ(sl->valueX(), 90);
    EXPECT_EQ(sl->zeroX(), 134);
    const QImage img = grab_of(sl);
    // The middle of the 60 px height, where the groove and the handle are sampled.
    const int cy = 30;
    EXPECT_TRUE(near(img.pixel(120, cy), kFill)) << "filled between the handle and zero";
    EXPECT_TRUE(near(img.pixel(150, cy), kGroove)) << "no fill past zero";
    EXPECT_TRUE(near(img.pixel(40, cy), kGroove)) << "no fill left of the value";
    // The handle reaches 16 px to the left of its centre, 90 - 16 = 74. That pixel is on a blended
    // edge, hence the wide slack of 40.
    EXPECT_TRUE(near(img.pixel(74, cy), QColor("#3b82f6"), 40)) << "the handle's rim starts at x = 74";
    // The fourth and fifth ticks (x = 90, under the handle, and 112) are lit;
    // zero's tick at 134 is not.
    const QVector<MyQSlider::Tick> ticks = sl->ticks();
    // Asserted rather than expected, because the loop below indexes eleven entries.
    ASSERT_EQ(ticks.size(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(ticks[i].lit, i == 3 || i == 4) << i;
        // The same float arithmetic and cut to int as the expected position: for i = 4 it is 26 +
        // 86.4, so 112. Rounding instead would move some ticks by a pixel.
        EXPECT_EQ(ticks[i].x, int(26 + 216 * (i / 10.0f))) << i;
    }
    EXPECT_EQ(ticks[3].x, 90);
    EXPECT_EQ(ticks[5].x, 134);
    EXPECT_EQ(ticks[5].value, 0);
    // The ticks are sampled 12 px above the middle, at y = 18, clear of the groove.
    const int tick_y = cy - 12;
    EXPECT_TRUE(near(img.pixel(112, tick_y), kFill));
    EXPECT_FALSE(bluish(img.pixel(134, tick_y)));
    // The neighbours of the lit stretch, the ticks for -30 at x = 69 and for 10 at x = 155, must
    // both stay unlit.
    EXPECT_FALSE(bluish(img.pixel(69, tick_y)));
    EXPECT_FALSE(bluish(img.pixel(155, tick_y)));
    ui::shot(sl, "jog slider at -20");

    // On the positive side the fill runs the other way, from zero up to the handle. The ticks for
    // 10, 20 and 30 light up, the value's own tick included and zero's left out.
    sl->setValue(30);
    const QImage right = grab_of(sl);
    EXPECT_TRUE(near(right.pixel(150, cy), kFill));
    EXPECT_TRUE(near(right.pixel(155, tick_y), kFill));
    EXPECT_FALSE(bluish(right.pixel(112, tick_y)));
    for (const MyQSlider::Tick &t : sl->ticks())
        EXPECT_EQ(t.lit, t.value > 0 && t.value <= 30) << t.x;
    ui::shot(sl, "jog slider at 30");
}

// The fill spans from zero to the value, so at zero it has no length and even the tick under the
// handle stays unlit.
TEST(LcdJogSlider, AtZeroAndWithAnEmptyRangeThereIsNoFill) {
    Shown s(QSize(269, 60));
    auto *sl = new MyQSlider(Qt::Horizontal, &s.host);
    sl->setGeometry(0, 0, 269, 60);
    sl->setRange(-50, 50);
    sl->setValue(0);
    ASSERT_TRUE(s.show());
    QImage img = grab_of(sl);
    for (const MyQSlider::Tick &t : sl->ticks()) {
        EXPECT_FALSE(t.lit) << t.x;
        EXPECT_FALSE(bluish(img.pixel(t.x, 18))) << "tick at " << t.x;
    }
    EXPECT_TRUE(near(img.pixel(60, 30), kGroove));
    EXPECT_TRUE(near(img.pixel(200, 30), kGroove));
    ui::shot(sl, "jog slider at 0");

    // An empty range: the handle at the left end, no fill, no ticks.
    sl->setRange(7, 7);
    // With minimum equal to maximum there is no span to divide by; the handle falls back to the
    // groove's left end at x = 26, which puts its rim at x = 10.
    EXPECT_EQ(sl->valueX(), 26);
    EXPECT_TRUE(sl->ticks().isEmpty());
    img = grab_of(sl);
    EXPECT_TRUE(near(img.pixel(10, 30), QColor("#3b82f6"), 40));
    EXPECT_TRUE(near(img.pixel(150, 30), kGroove));
    // This is where the fourth tick stood with the range -50 to 50, so a tick left over from that
    // range would show here.
    EXPECT_FALSE(bluish(img.pixel(90, 18)));
    ui::shot(sl, "jog slider with an empty range");
}

TEST(LcdSliders, KeysNeverMoveThemAndShortcutsStopThere) {
    MyQSlider jog(Qt::Horizontal);
    PlayQSlider play(Qt::Horizontal);
    for (QSlider *sl : {static_cast<QSlider *>(&jog), static_cast<QSlider *>(&play)}) {
        sl->setRange(-50, 50);
        sl->setValue(0);
        // A plain QSlider would move by a single step on Right and by a page step on PageUp.
        QTest::keyClick(sl, Qt::Key_Right);
        QTest::keyClick(sl, Qt::Key_PageUp);
        EXPECT_EQ(sl->value(), 0);
        // Qt offers a key as ShortcutOverride before it runs a matching shortcut; a widget that
        // takes it keeps the shortcut from firing. sendEvent returns the receiver's answer.
        QKeyEvent over(QEvent::ShortcutOverride, Qt::Key_Right, Qt::NoModifier);
        EXPECT_TRUE(QCoreApplication::sendEvent(sl, &over));
    }
}

TEST(LcdProgressSlider, TheHandleFollowsTheValueFromTheGroovesLeftEnd) {
    Shown s(QSize(300, 40));
    auto *sl = new PlayQSlider(Qt::Horizontal, &s.host);
    sl->setGeometry(0, 0, 300, 40);
    sl->setRange(0, 100);
    sl->setValue(0);
    ASSERT_TRUE(s.show());
    // The handle's centre stays 10 px from either side of the widget, so the 300 px width leaves
    // it a travel of 300 - 1 - 20 = 279 px.
    EXPECT_EQ(sl->posX(), 10);
    QImage img = grab_of(sl);
    EXPECT_TRUE(near(img.pixel(10, 20), Qt::white)) << "the handle centred on the left end";
    EXPECT_TRUE(near(img.pixel(100, 20), kGroove));
    ui::shot(sl, "progress slider at its minimum");
    sl->setValue(50);
    // Half of the travel: 10 + 139.5, cut to 149. The samples at x = 60 and x = 220 therefore lie
    // on either side of the handle.
    EXPECT_EQ(sl->posX(), int(10 + 0.5f * 279));
    img = grab_of(sl);
    EXPECT_TRUE(near(img.pixel(60, 20), QColor("#10b981")));
    EXPECT_TRUE(near(img.pixel(220, 20), kGroove));
    ui::shot(sl, "progress slider at half");
    sl->setRange(3, 3);
    // An empty range puts the handle where the minimum does, at the left end.
    EXPECT_EQ(sl->posX(), 10);
    ui::shot(sl, "progress slider with an empty range");
}

TEST(LcdOutlineLabel, TextSizedFromTheHeightAndPlacedByTheAlignment) {
    Shown s(QSize(300, 30));
    auto *l = new OutlineLabel(&s.host);
    l->setGeometry(0, 0, 300, 30);
    l->setText("12:34");
    ASSERT_TRUE(s.show());
    // No font size has been set yet, so the 30 px height decides it; setFontSize further down
    // overrides that.
    EXPECT_EQ(l->paintFont().pointSize(), 20);
    // Measured with the label's own font, so the expected positions hold whichever font the
    // machine supplies.
    const QFontMetrics fm(l->paintFont());
    const int advance = fm.horizontalAdvance("12:34");
    struct Case {
        int align;
        int x;
    };
    // Only the first case asks for vertical centring, yet all three expect the same baseline: the
    // alignment moves the text sideways only.
    for (const Case &c : {Case{Qt::AlignRight | Qt::AlignVCenter, 300 - advance}, Case{Qt::AlignLeft, 0},
                          Case{Qt::AlignHCenter, (300 - advance) / 2}}) {
        l->setTextAlign(c.align);
        // The origin is the baseline's left end, not the text's top left corner: the line box is
        // centred in the 30 px and the ascent added to its top.
        EXPECT_EQ(l->textOrigin(), QPoint(c.x, (30 - fm.height()) / 2 + fm.ascent())) << c.align;
        ui::shot(l, "outlined label aligned " + std::to_string(c.align));
    }
    l->setFontSize(12);
    EXPECT_EQ(l->paintFont().pointSize(), 12);
    l->setTextColor(Qt::yellow);
    l->setOutlineColor(Qt::blue);
    l->setOutlineWidth(5);
    ui::shot(l, "outlined label, 12 pt, yellow on a blue rim");
}

// The factor whose tick lies at pixel x of a left-start scale.
double factor_at(const ZoomLogScale &z, int x) {
    // Inverts the scale's mapping. The 12 px margins leave 220 - 24 = 196 px, along which the
    // factor's logarithm grows evenly: with the range 1 to 48, x = 12 gives 1, x = 208 gives 48
    // and the middle, x = 110, gives the square root of 48, about 6.93.
    const double t = double(x - 12) / (z.width() - 24);
    return std::pow(10.0, std::log10(z.minimum()) + t * (std::log10(z.maximum()) - std::log10(z.minimum())));
}

TEST(LcdZoomScale, FactorsMapLogarithmicallyAndMirrorWhenRightStart) {
    ZoomLogScale z;
    EXPECT_EQ(z.size(), QSize(220, 60));
    struct Case {
        double factor;
        int left, right;
    };
    // Factors outside the default range of 1 to 48 are clamped to its ends, so 0.5 lands where 1
    // does and mirrors with it. Zero and negative factors have no logarithm and give x = 12 in
    // both directions.
    for (const Case &c : {Case{1, 12, 208}, Case{48, 208, 12}, Case{0, 12, 12}, Case{-3, 12, 12},
                          Case{1000, 208, 12}, Case{0.5, 12, 208}}) {
        z.setDrawDirection(ZoomLogScale::DrawDir_LeftStart);
        EXPECT_EQ(z.valueToX(c.factor), c.left) << c.factor;
        z.setDrawDirection(ZoomLogScale::DrawDir_RightStart);
        EXPECT_EQ(z.valueToX(c.factor), c.right) << c.factor;
    }
    // Still right-start here, where the minimum would be at 208: a value that is not a number
    // takes the fixed x = 12 as well.
    EXPECT_EQ(z.valueToX(std::nan("")), 12);
    // The property takes 1 for right-start and any other number for left.
    z.setProperty("drawDirection", 0);
    EXPECT_EQ(z.drawDirection(), ZoomLogScale::DrawDir_LeftStart);
    z.setProperty("drawDirection", 1);
    EXPECT_EQ(z.drawDirection(), ZoomLogScale::DrawDir_RightStart);
    z.setProperty("drawDirection", 7);
    EXPECT_EQ(z.drawDirection(), ZoomLogScale::DrawDir_LeftStart);
    EXPECT_EQ(z.property("drawDirection").toInt(), 0);
}

TEST(LcdZoomScale, RangeKeepsAFloorAndValuesAreClampedAndAlwaysAnnounced) {
    struct Case {
        double min, max, lo, hi;
    };
    // The minimum is raised to at least 0.1, then the maximum to at least 0.1 above it. So 0.05 to
    // 0.1 becomes 0.1 to 0.2, 1 to 1.05 becomes 1 to 1.1, and the reversed -4 to -8 also ends as
    // 0.1 to 0.2.
    for (const Case &c : {Case{0.05, 0.1, 0.1, 0.2}, Case{1, 1.05, 1, 1.1}, Case{2, 30, 2, 30},
                          Case{-4, -8, 0.1, 0.2}}) {
        ZoomLogScale z;
        z.setRange(c.min, c.max);
        EXPECT_DOUBLE_EQ(z.minimum(), c.lo) << c.min << " " << c.max;
        EXPECT_DOUBLE_EQ(z.maximum(), c.hi) << c.min << " " << c.max;
        // The value is pulled into the new range too: the last case leaves no room for a value of
        // 1 or more.
        EXPECT_GE(z.value(), z.minimum());
        EXPECT_LE(z.value(), z.maximum());
    }
    ZoomLogScale z;
    QSignalSpy changed(&z, &ZoomLogScale::scaleChanged);
    z.setValue(100);
    EXPECT_DOUBLE_EQ(z.value(), 48);
    z.setValue(48);
    z.setValue(0);
    ASSERT_EQ(changed.size(), 3) << "announced also when nothing changed";
    // The signal carries the clamped value, 48 for the 100 that was asked for.
    EXPECT_DOUBLE_EQ(changed[0][0].toDouble(), 48);
    EXPECT_DOUBLE_EQ(changed[1][0].toDouble(), 48);
    EXPECT_DOUBLE_EQ(changed[2][0].toDouble(), 1);
    // The value was 1, below the new minimum, so it changes to 2 without a signal. Code that
    // follows scaleChanged has to read the value itself after a range change.
    z.setRange(2, 10);
    EXPECT_DOUBLE_EQ(z.value(), 2);
    EXPECT_EQ(changed.size(), 3) << "a range change announces nothing";
}

TEST(LcdZoomScale, MarkLabelsGiveWayToTheCursorAndTheValueLabelStaysInside) {
    ZoomLogScale z;
    z.setValue(4);
    const int cursor = z.valueToX(4);
    // Both sides of the limit: with the value 4 the cursor is at x = 82, so a mark at 111 loses
    // its label and one at 112 keeps it.
    for (int gap : {29, 30}) {
        ScaleMark m{factor_at(z, cursor + gap), "m", Qt::white, 6};
        // Confirms that the factor worked out for a pixel maps back to that pixel; otherwise the
        // next line would test some other gap.
        ASSERT_EQ(z.valueToX(m.value), cursor + gap);
        EXPECT_EQ(z.markLabelShown(m), gap >= 30) << gap;
    }
    EXPECT_EQ(z.valueText(), "4.0x");
    z.setValue(12);
    EXPECT_EQ(z.valueText(), "12.0x");
    // Near an end the value label's box is moved inside: "100.0x" is
    // wider than twice the margin.
    z.setValue(1);
    EXPECT_GE(z.valueLabelBox().left(), 0);
    z.setRange(1, 100);
    z.setValue(100);
    // QRect's right() is the last column inside the box, so 219 means flush with the edge of the
    // 220 px widget.
    EXPECT_EQ(z.valueLabelBox().right(), 219);
    z.setDrawDirection(ZoomLogScale::DrawDir_RightStart);
    // Right-start moves the cursor for 100 to the left end, and the box is now pushed against the
    // other edge.
    EXPECT_EQ(z.valueLabelBox().left(), 0);

    Shown s(QSize(240, 80));
    auto *shown = new ZoomLogScale(&s.host);
    shown->move(10, 10);
    ASSERT_TRUE(s.show());
    ui::shot(&s.host, "zoom scale, left start, 3.3x");
    shown->setValue(30);
    ui::shot(&s.host, "zoom scale, left start, 30x in the orange zone");
    shown->setDrawDirection(ZoomLogScale::DrawDir_RightStart);
    ui::shot(&s.host, "zoom scale, right start, 30x");
    shown->setValue(1);
    ui::shot(&s.host, "zoom scale, right start, 1x at the right end");
    QList<ScaleMark> marks = shown->marks();
    shown->setMarks(marks);  // its own list: kept as it is
    marks.append({10, "10x", Qt::green, 9});
    shown->setMarks(marks);
    // Seven default marks and the one appended.
    EXPECT_EQ(shown->marks().size(), 8);
    shown->setZones({{1, 4, Qt::red}});
    ui::shot(&s.host, "zoom scale with a green mark and a red zone");
}

// The control page's scale (240 x 76, 1x to 12x from the right, four
// marks): at every value its mark labels stand above their ticks inside
// the widget, clear of each other and of the value label's box, which
// stays inside too. The rule's 35 points drew them taller than the widget,
// cut at its top and over the value.
TEST(LcdZoomScale, TheControlPagesLabelsStandAboveTheirTicksApartFromTheValue) {
    Shown s(QSize(260, 96));
    auto *z = new ZoomLogScale(&s.host);
    z->setFixedSize(240, 76);
    z->move(10, 10);
    z->setRange(1, 12);
    z->setMarks({{1, "1x", Qt::white, 10}, {3, "3x", Qt::white, 10}, {6, "6x", Qt::white, 10}, {12, "12x", Qt::white, 10}});
    z->setDrawDirection(1);
    ASSERT_TRUE(s.show());
    // The checks below would be easy to meet with tiny text, so the font has to keep a readable
    // size.
    EXPECT_GE(z->labelFont().pixelSize(), 8);
    const QRect inside(0, 0, 240, 76);
    // The ticks of these marks are 10 px long and rise from the widget's middle line, so a label's
    // last row must lie above y = 28.
    const int tickTop = 76 / 2 - 10;
    int shownLabels = 0;
    // Covers the four marks themselves, where the cursor stands on a tick and that label gives
    // way, and values between them.
    for (double v : {1.0, 1.4, 2.0, 3.0, 4.5, 6.0, 8.5, 12.0}) {
        SCOPED_TRACE(v);
        z->setValue(v);
        const QRect box = z->valueLabelBox();
        EXPECT_TRUE(inside.contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
        std::vector<QRect> labels;
        for (int i = 0; i < z->marks().size(); ++i) {
            // An empty rectangle stands for a label that is not drawn at this value.
            const QRect r = z->markLabelRect(i);
            if (r.isEmpty())
                continue;
            EXPECT_TRUE(inside.contains(r)) << z->marks()[i].text.toStdString();
            EXPECT_LT(r.bottom(), tickTop) << z->marks()[i].text.toStdString();
            EXPECT_FALSE(r.intersects(box)) << z->marks()[i].text.toStdString();
            // Each label is compared with those collected before it, which covers every pair once.
            for (const QRect &o : labels)
                EXPECT_FALSE(r.intersects(o)) << z->marks()[i].text.toStdString();
            labels.push_back(r);
        }
        shownLabels += int(labels.size());
        if (v == 1.4 || v == 4.5 || v == 12.0)
            ui::shot(&s.host, "the control page's zoom scale at " + QString::number(v, 'f', 1).toStdString() + "x");
    }
    // Four marks at eight values allow 32 labels at most. Without this floor, a scale that hid
    // them all would pass every check in the loop.
    EXPECT_GE(shownLabels, 16) << "the labels give way to the cursor only";
}

// The QR code inside a white frame: the symbol has no quiet zone of its own.
struct QrHost {
    QWidget host;
    QrcodeWidget *qr;
    QrHost() {
        host.setStyleSheet("background: white;");
        auto *lay = new QVBoxLayout(&host);
        // The white margin gives the reader the light border it needs to find the symbol, which is
        // why read_qr gets the host and not the QR widget.
        lay->setContentsMargins(24, 24, 24, 24);
        qr = new QrcodeWidget(&host);
        qr->setFixedSize(250, 250);
        lay->addWidget(qr);
    }
};

TEST(LcdQrcode, TextsReadBackAndAnEmptyOrOverlongTextLeavesNoCode) {
    QrHost h;
    h.host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h.host));
    // Plain text, a Wi-Fi configuration with an escaped semicolon in its password, a web address
    // and digits only. Each must come back character for character.
    const std::string texts[] = {
        "hello",
        "WIFI:T:WPA;S:Studio 5G;P:pass\\;word 42;;",
        "http://192.168.1.20:8080/?app=lcd&token=none",
        "12345678901234567890",
    };
    for (const std::string &t : texts) {
        h.qr->setText(QString::fromStdString(t));
        ASSERT_TRUE(h.qr->hasCode()) << t;
        h.qr->update();
        EXPECT_EQ(ui::read_qr(&h.host), t);
        ui::shot(&h.host, "QR code of " + t);
    }
    h.qr->setText("hello");
    // Five bytes fit the smallest symbol, version 1 with 21 modules a side. The size hint gives
    // each module 4 px, 21 * 4 = 84, and the minimum gives it 1 px.
    EXPECT_EQ(h.qr->moduleCount(), 21);
    EXPECT_EQ(h.qr->sizeHint(), QSize(84, 84));
    EXPECT_EQ(h.qr->minimumSizeHint(), QSize(21, 21));

    QTemporaryDir dir;
    const QString png = dir.filePath("code.png");
    // A size of zero and an empty path are refused even though there is a code to save; only the
    // third call may write the file.
    EXPECT_FALSE(h.qr->saveImage(png, 0));
    EXPECT_FALSE(h.qr->saveImage("", 200));
    ASSERT_TRUE(h.qr->saveImage(png, 210));
    EXPECT_EQ(QImage(png).size(), QSize(210, 210));

    h.qr->setText(QString(3000, 'a'));  // past 2953 bytes: no version-40 symbol holds it
    EXPECT_FALSE(h.qr->hasCode());
    // Without a code there are no modules to count, so the hints fall back to fixed sizes.
    EXPECT_EQ(h.qr->sizeHint(), QSize(100, 100));
    EXPECT_EQ(h.qr->minimumSizeHint(), QSize(50, 50));
    EXPECT_FALSE(h.qr->saveImage(png, 210));
    h.qr->update();
    EXPECT_EQ(ui::read_qr(&h.host), "");
    ui::shot(&h.host, "QR code of an over-long text: background only");

    for (bool by_clear : {false, true}) {
        // Each round starts with a code again, so that both ways of emptying the widget are seen
        // to remove one.
        h.qr->setText("hello");
        ASSERT_TRUE(h.qr->hasCode());
        if (by_clear)
            h.qr->clear();
        else
            h.qr->setText("");
        EXPECT_FALSE(h.qr->hasCode());
        EXPECT_EQ(h.qr->sizeHint(), QSize(100, 100));
        h.qr->update();
        EXPECT_EQ(ui::read_qr(&h.host), "");
    }
    // Set while there is no code, so the colour has to hold for the text that follows. It is dark
    // enough against the white frame for the reader.
    h.qr->setForegroundColor(QColor(20, 40, 120));
    h.qr->setText("coloured");
    h.qr->update();
    EXPECT_EQ(ui::read_qr(&h.host), "coloured");
    ui::shot(&h.host, "QR code in dark blue");
}

// The fill matches none of the colours the tests ask for, so it would show if recolouring failed.
// The border of 2 units stays transparent, about 2.7 px at 32 px.
const char kSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>"
    "<rect x='2' y='2' width='20' height='20' fill='#123456'/></svg>";

// The directory and its files vanish with this object, so declare it before the widgets that load
// from it; they are then destroyed first.
struct Icons {
    QTemporaryDir dir;
    QString svg;
    Icons() {
        svg = dir.filePath("square.svg");
        QFile f(svg);
        if (f.open(QIODevice::WriteOnly))
            f.write(kSvg);
    }
};

TEST(LcdSvgIcon, OnePathSizeAndColourShareOneCachedIconAndAStyleRuleRecoloursOne) {
    Icons icons;
    QWidget host;
    host.resize(200, 60);
    host.setStyleSheet("QWidget { background: #303030; }"
                       "SvgIconLabel[class=\"tool\"] { qproperty-iconColor: #00ff00; }"
                       "SvgIconLabel[class=\"tool\"][icon-state=\"on\"] { qproperty-iconColor: #ff0000; }");
    // The cache is static and other tests may have filled it, so only the growth is compared. The
    // fresh directory gives the path keys of its own.
    const int before = SvgIconLabel::cachedIcons();
    SvgIconLabel *a = createSvgIconLabel(&host, icons.svg, QSize(32, 32), "tool");
    SvgIconLabel *b = createSvgIconLabel(&host, icons.svg, QSize(32, 32), "tool");
    b->move(40, 0);
    EXPECT_EQ(a->property("class").toString(), "tool");
    EXPECT_EQ(a->size(), QSize(32, 32));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Rendered white at creation, green once the style applied.
    EXPECT_EQ(a->iconColor(), QColor(0, 255, 0));
    // One entry for white and one for green, though two labels asked for each.
    EXPECT_EQ(SvgIconLabel::cachedIcons(), before + 2);
    EXPECT_EQ(a->cacheKey(), b->cacheKey());
    // Path, width, height and colour make up the key; a value left out of it would let differing
    // icons share one pixmap. The colour is written as a decimal number, 4278255360 for opaque
    // green.
    EXPECT_EQ(a->cacheKey(), icons.svg + "|32|32|" + QString::number(QColor(0, 255, 0).rgba()));
    // Equal keys of QPixmap mean shared pixel data, not merely the same picture.
    EXPECT_EQ(a->pixmap(Qt::ReturnByValue).cacheKey(), b->pixmap(Qt::ReturnByValue).cacheKey());
    ui::shot(&host, "two icons of one path, size and colour");

    b->setProperty("icon-state", "on");
    // Changing a dynamic property does not make Qt evaluate the style sheet again, so the label
    // has to be refreshed before the rule for "on" applies. That rule names two attributes and so
    // outranks the one with the class alone.
    refreshStyle(&host, b, nullptr);
    EXPECT_EQ(b->iconColor(), QColor(255, 0, 0));
    EXPECT_EQ(SvgIconLabel::cachedIcons(), before + 3);
    const QImage red = b->pixmap(Qt::ReturnByValue).toImage();
    // The middle of the 32 px icon lies inside the square, while the pixel at 0, 0 lies in its
    // transparent border.
    EXPECT_EQ(QColor(red.pixel(16, 16)), QColor(255, 0, 0));
    EXPECT_EQ(qAlpha(red.pixel(0, 0)), 0) << "unpainted pixels keep their alpha";
    EXPECT_EQ(QColor(a->pixmap(Qt::ReturnByValue).toImage().pixel(16, 16)), QColor(0, 255, 0));
    ui::shot(&host, "the second icon recoloured by its state");

    // Back to a colour already cached: no new entry.
    b->setProperty("icon-state", "off");
    // No rule names "off", so the class rule gives green again. The host is optional here.
    refreshStyle(nullptr, b, nullptr);
    EXPECT_EQ(SvgIconLabel::cachedIcons(), before + 3);
    EXPECT_EQ(a->pixmap(Qt::ReturnByValue).cacheKey(), b->pixmap(Qt::ReturnByValue).cacheKey());
}

TEST(LcdSvgIcon, APathThatDoesNotLoadKeepsThePixmapAndCachesNothing) {
    Icons icons;
    QWidget host;
    SvgIconLabel *a = createSvgIconLabel(&host, icons.svg, QSize(20, 20), "");
    // An empty class name leaves the property unset rather than set to an empty text.
    EXPECT_FALSE(a->property("class").isValid());
    const qint64 shown = a->pixmap(Qt::ReturnByValue).cacheKey();
    const int before = SvgIconLabel::cachedIcons();
    // A missing file and a missing resource; the junk file below does open but holds no valid SVG.
    for (const QString &bad : {icons.dir.filePath("missing.svg"), QString(":") + "/nowhere/none.svg"}) {
        a->setSvgPath(bad);
        EXPECT_EQ(a->pixmap(Qt::ReturnByValue).cacheKey(), shown);
    }
    QFile junk(icons.dir.filePath("junk.svg"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("<svg this is not");
    junk.close();
    a->setSvgPath(junk.fileName());
    // A failed load must leave the old picture standing, so the label does not go blank.
    EXPECT_EQ(a->pixmap(Qt::ReturnByValue).cacheKey(), shown);
    EXPECT_EQ(SvgIconLabel::cachedIcons(), before);

    // setLabelIcon: the SVG label takes the path, a plain label the image,
    // a null label nothing.
    setLabelIcon(a, icons.svg);
    EXPECT_EQ(a->svgPath(), icons.svg);
    QImage img(8, 8, QImage::Format_ARGB32);
    img.fill(Qt::red);
    const QString png = icons.dir.filePath("dot.png");
    ASSERT_TRUE(img.save(png));
    QLabel plain(&host);
    setLabelIcon(&plain, png);
    EXPECT_EQ(plain.pixmap(Qt::ReturnByValue).size(), QSize(8, 8));
    EXPECT_EQ(QColor(plain.pixmap(Qt::ReturnByValue).toImage().pixel(2, 2)), QColor(Qt::red)) << "not recoloured";
    // Nothing is asserted for these two calls: the test passes when they return, with null given
    // for the label, the host and the icon.
    setLabelIcon(nullptr, png);
    refreshStyle(nullptr, nullptr, &plain);
}

} // namespace lcd_painted
