// The touch handler on a window laid out as the pages lay theirs: the arrow
// buttons "Left" and "Right", a plain button, a key marked
// "forwardTouchAsMouse", a plain slider and a jog slider, empty space
// below. Touches only (the handler makes no mouse events but the
// forwarded ones); long presses wait for the real timers, which Qt may fire
// up to 5% late: a hold meant to outlast the 2000 ms one lasts 2300.
#include "myqslider.h"
#include "toucheventhandler.h"

#include "input.h"
#include "shot.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTouchEvent>
#include <QWidget>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace lcd_gestures {

// A key that writes down the mouse events it gets.
class Key : public QPushButton {
  public:
    using QPushButton::QPushButton;
    std::vector<std::string> mouse;

  protected:
    void mousePressEvent(QMouseEvent *e) override {
        mouse.push_back("press " + std::to_string(e->x()));
        QPushButton::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent *e) override {
        mouse.push_back("move");
        QPushButton::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override {
        mouse.push_back("release");
        QPushButton::mouseReleaseEvent(e);
    }
};

using Counts = std::map<std::string, int>;

class Gestures : public ::testing::Test {
  protected:
    void SetUp() override {
        host.resize(640, 172);
        left = button("Left", QRect(60, 0, 60, 40));
        right = button("Right", QRect(130, 0, 60, 40));
        ok = button("Ok", QRect(200, 0, 60, 40));
        key = new Key("k", &host);
        key->setObjectName("key");
        key->setGeometry(270, 0, 60, 40);
        key->setProperty("forwardTouchAsMouse", true);
        connect(key, "key clicked");
        plain = new QSlider(Qt::Horizontal, &host);
        plain->setRange(0, 100);
        plain->setGeometry(100, 50, 200, 30);
        jog = new MyQSlider(Qt::Horizontal, &host);
        jog->setRange(-100, 100);
        jog->setValue(0);
        jog->setGeometry(340, 50, 269, 30);
        QObject::connect(jog, &QSlider::valueChanged, [this](int v) { jogValues.push_back(v); });

        QObject::connect(&touch, &TouchEventHandler::swipeLeftDetected, [this] { ++seen["left"]; });
        QObject::connect(&touch, &TouchEventHandler::swipeRightDetected, [this] { ++seen["right"]; });
        QObject::connect(&touch, &TouchEventHandler::swipeUpDetected, [this] { ++seen["up"]; });
        QObject::connect(&touch, &TouchEventHandler::swipeDownDetected, [this] { ++seen["down"]; });
        QObject::connect(&touch, &TouchEventHandler::edgeSwipeToCenterDetected, [this] { ++seen["edge"]; });
        QObject::connect(&touch, &TouchEventHandler::buttonLongPressDetected, [this](QPushButton *b) {
            ++seen["long " + b->objectName().toStdString()];
        });
        QObject::connect(&touch, &TouchEventHandler::buttonLongPressDetected_ZF, [this](QPushButton *b) {
            ++seen["early " + b->objectName().toStdString()];
        });
        QObject::connect(&touch, &TouchEventHandler::longPressDetected, [this](const QPointF &p) {
            ++seen["long at " + std::to_string(qRound(p.x())) + "," + std::to_string(qRound(p.y()))];
        });
        QObject::connect(&touch, &TouchEventHandler::sliderTapDetected, [this](QSlider *s, int v) {
            EXPECT_EQ(s, plain);
            ++seen["slider tap " + std::to_string(v)];
        });
        QObject::connect(&touch, &TouchEventHandler::sliderReleaseDetected, [this](QSlider *s, int v) {
            EXPECT_EQ(s, plain);
            ++seen["slider release " + std::to_string(v)];
        });
        QObject::connect(&touch, &TouchEventHandler::locked_signals, [this] { ++seen["locked"]; });
        QObject::connect(&touch, &TouchEventHandler::touchBeginDetected, [this] { ++begins; });

        touch.attach(&host);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    QPushButton *button(const char *name, QRect at) {
        auto *b = new QPushButton(name, &host);
        b->setObjectName(name);
        b->setGeometry(at);
        connect(b, std::string(name) + " clicked");
        return b;
    }
    void connect(QPushButton *b, const std::string &what) {
        QObject::connect(b, &QPushButton::clicked, [this, what] { ++seen[what]; });
    }

    // What the touch gave, once the queued clicks and values have landed.
    Counts settled() {
        QTest::qWait(0);
        QCoreApplication::processEvents();
        Counts out;
        out.swap(seen);
        return out;
    }

    QWidget host;
    TouchEventHandler touch;
    QPushButton *left, *right, *ok;
    Key *key;
    QSlider *plain;
    MyQSlider *jog;
    std::vector<int> jogValues;
    Counts seen;
    int begins = 0;
};

TEST_F(Gestures, SwipesAndTaps) {
    ui::shot(&host, "gesture host: arrows, a button, a forwarded key, a plain and a jog slider");
    const struct {
        const char *what;
        QPoint from, to;
        Counts want;
    } rows[] = {
        {"edge swipe from x 20", {20, 110}, {320, 160}, {{"edge", 1}}},
        {"from x 600, 250 left", {600, 110}, {350, 110}, {{"left", 1}}},
        {"from x 57, 400 right", {57, 110}, {457, 110}, {{"right", 1}}},
        {"from the right edge, 300 left", {600, 110}, {300, 120}, {{"edge", 1}}},
        {"12 right 5 down", {300, 110}, {312, 115}, {{"right", 1}}},
        {"8 right 6 down", {300, 110}, {308, 116}, {}},
        {"40 right 32 down", {300, 110}, {340, 142}, {}},
        {"up", {300, 160}, {305, 100}, {{"up", 1}}},
        {"down", {300, 100}, {295, 160}, {{"down", 1}}},
        {"tap on a button", {220, 20}, {220, 20}, {{"Ok clicked", 1}}},
        {"tap on an arrow", {80, 20}, {80, 20}, {{"Left clicked", 1}}},
        {"tap moving 9", {220, 20}, {225, 24}, {{"Ok clicked", 1}}},
        {"tap moving 10", {220, 20}, {226, 24}, {}},
        {"tap on empty space", {300, 150}, {300, 150}, {}},
        {"tap on the plain slider at x 150", {150, 65}, {150, 65}, {{"slider tap 25", 1}}},
        {"swipe begun on a button", {220, 20}, {420, 30}, {{"right", 1}}},
        {"swipe begun on an arrow", {140, 20}, {20, 25}, {{"left", 1}}},
    };
    for (const auto &r : rows) {
        ui::swipe(&host, r.from, r.to);
        EXPECT_EQ(settled(), r.want) << r.what;
    }
    EXPECT_EQ(plain->value(), 25);

    // Slow: no swipe (the early timer finds no button there).
    ui::drag(&host, {300, 110}, {500, 110}, 900);
    EXPECT_EQ(settled(), Counts{}) << "a swipe of 900 ms";
}

TEST_F(Gestures, SlidersFollowTheFinger) {
    // A jog slider follows every update and springs back to 0 at the end.
    ui::swipe(&host, {474, 65}, {500, 65}, 4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return jog->value() == 0 && jogValues.size() >= 2; }));
    ASSERT_FALSE(jogValues.empty());
    // x 500 on a 269-wide slider from x 340: -100 + 200 * 160 / 269 = 18.
    EXPECT_EQ(*std::max_element(jogValues.begin(), jogValues.end()), 18);
    EXPECT_EQ(jogValues.back(), 0);
    EXPECT_EQ(settled(), Counts{});

    // A plain slider keeps its value and reports it at the release; a
    // small move is no tap once it started moving the slider.
    ui::swipe(&host, {150, 65}, {250, 65});
    EXPECT_EQ(settled(), (Counts{{"slider release 75", 1}}));
    EXPECT_EQ(plain->value(), 75);
    ui::swipe(&host, {110, 65}, {90, 65});
    EXPECT_EQ(settled(), (Counts{{"slider release 0", 1}}));
}

// The holds on buttons in a suite of their own: CTest runs it beside the
// others.
class GestureHolds : public Gestures {};

TEST_F(GestureHolds, OnArrowsAndButtons) {
    // An arrow: the early press, nothing at 2000 ms, the click at the release.
    ui::hold(left, {20, 20}, 2300);
    EXPECT_EQ(settled(), (Counts{{"early Left", 1}, {"Left clicked", 1}}));
    // A button: both presses, no click after 2000 ms.
    ui::hold(&host, {220, 20}, 2300);
    EXPECT_EQ(settled(), (Counts{{"early Ok", 1}, {"long Ok", 1}}));
    // Released between them: the early press and the click.
    ui::hold(&host, {220, 20}, 1000);
    EXPECT_EQ(settled(), (Counts{{"early Ok", 1}, {"Ok clicked", 1}}));
}

TEST_F(Gestures, LongPressOnEmptySpace) {
    // The long press at its place; the release does nothing.
    ui::hold(&host, {300, 150}, 2300);
    EXPECT_EQ(settled(), (Counts{{"long at 300,150", 1}}));
}

TEST_F(Gestures, LockedTellsReleasesAndLongPressesOnly) {
    touch.setLocked(true);
    EXPECT_TRUE(touch.isLocked());
    ui::swipe(&host, {57, 110}, {457, 110});
    ui::tap(&host, {220, 20});
    ui::swipe(&host, {150, 65}, {250, 65});
    EXPECT_EQ(settled(), (Counts{{"locked", 3}}));
    EXPECT_EQ(plain->value(), 0);
    // No forwarding either.
    ui::tap(&host, {280, 20});
    EXPECT_EQ(settled(), (Counts{{"locked", 1}}));
    EXPECT_TRUE(key->mouse.empty());
    // A second on a button tells nothing but the release; the long press
    // of 2000 ms is told once, on a button or not.
    ui::hold(&host, {220, 20}, 1000);
    EXPECT_EQ(settled(), (Counts{{"locked", 1}}));
    ui::hold(&host, {220, 20}, 2300);
    EXPECT_EQ(settled(), (Counts{{"long at 220,20", 1}, {"locked", 1}}));
    ui::hold(&host, {300, 150}, 2300);
    EXPECT_EQ(settled(), (Counts{{"long at 300,150", 1}, {"locked", 1}}));
    // The lock reported again during the press (each refresh does) leaves
    // the press to its long press.
    QTimer::singleShot(1000, &touch, [this] { touch.setLocked(true); });
    ui::hold(&host, {220, 20}, 2300);
    EXPECT_EQ(settled(), (Counts{{"long at 220,20", 1}, {"locked", 1}}));

    touch.setLocked(false);
    ui::swipe(&host, {57, 110}, {457, 110});
    EXPECT_EQ(settled(), (Counts{{"right", 1}}));
}

TEST_F(Gestures, BusySwallowsEverything) {
    touch.setBusy();
    ui::swipe(&host, {57, 110}, {457, 110});
    ui::tap(&host, {220, 20});
    ui::tap(&host, {280, 20});
    EXPECT_EQ(settled(), Counts{});
    EXPECT_EQ(begins, 0);
    EXPECT_TRUE(key->mouse.empty());
    touch.clearBusy();
    ui::tap(&host, {220, 20});
    EXPECT_EQ(settled(), (Counts{{"Ok clicked", 1}}));
    EXPECT_EQ(begins, 1);
}

TEST_F(Gestures, TheTouchBeginReceiverCanIgnoreTheRest) {
    auto once = QObject::connect(&touch, &TouchEventHandler::touchBeginDetected, [this] {
        touch.ignoreCurrentTouch();
    });
    ui::swipe(&host, {57, 110}, {457, 110});
    ui::tap(&host, {220, 20});
    EXPECT_EQ(settled(), Counts{});
    QObject::disconnect(once);
    ui::swipe(&host, {57, 110}, {457, 110});
    EXPECT_EQ(settled(), (Counts{{"right", 1}}));
    EXPECT_EQ(begins, 3);
}

TEST_F(Gestures, ForwardedKeysGetMouseEventsAndSwipesStillCount) {
    ui::swipe(&host, {290, 20}, {300, 24}, 2);
    EXPECT_EQ(key->mouse, (std::vector<std::string>{"press 20", "move", "move", "release"}));
    EXPECT_EQ(settled(), (Counts{{"key clicked", 1}}));
    EXPECT_FALSE(key->isDown());

    // A quick swipe begun on the key: the key sees it all (released off
    // itself: no click) and the swipe still navigates.
    key->mouse.clear();
    ui::swipe(&host, {290, 20}, {500, 30}, 3);
    EXPECT_EQ(key->mouse, (std::vector<std::string>{"press 20", "move", "move", "move", "release"}));
    EXPECT_EQ(settled(), (Counts{{"right", 1}}));

    // Hidden while pressed: forwarding ends, nothing more reaches the key.
    key->mouse.clear();
    auto hide = QObject::connect(key, &QPushButton::pressed, key, &QWidget::hide);
    ui::swipe(&host, {290, 20}, {300, 20}, 2);
    EXPECT_EQ(key->mouse, (std::vector<std::string>{"press 20"}));
    EXPECT_FALSE(key->isDown());
    EXPECT_EQ(settled(), Counts{});
    QObject::disconnect(hide);
}

TEST_F(Gestures, WidgetsDeletedMidTouchAndEmptyTouchesAreHarmless) {
    // The forwarded key deleted at its press.
    QObject::connect(key, &QPushButton::pressed, key, &QObject::deleteLater);
    ui::swipe(&host, {290, 20}, {300, 20}, 2);
    EXPECT_EQ(settled(), Counts{});
    // A button deleted between the press and the release.
    bool deleted = false;
    QObject::connect(&touch, &TouchEventHandler::touchBeginDetected, &host, [&] {
        if (!deleted)
            ok->deleteLater();
        deleted = true;
    });
    ui::tap(&host, {220, 20});
    EXPECT_EQ(settled(), Counts{});
    // Touch events without points.
    QTouchDevice device;
    for (QEvent::Type t : {QEvent::TouchBegin, QEvent::TouchUpdate, QEvent::TouchEnd, QEvent::TouchCancel}) {
        QTouchEvent e(t, &device, Qt::NoModifier, Qt::TouchPointPressed, {});
        QCoreApplication::sendEvent(&host, &e);
    }
    EXPECT_EQ(settled(), Counts{});
    ui::swipe(&host, {57, 110}, {457, 110});
    EXPECT_EQ(settled(), (Counts{{"right", 1}}));
}

} // namespace lcd_gestures
