// The on-screen keyboard: its pages and shift lock, what its keys type, the
// erase key's repeat and every way a press of it ends, on a host laid out
// as the Wi-Fi page places it; by mouse events and timer expiries fired at
// once, then by touches through the touch handler with real holds.
#include "asciikeyboardwidget.h"
#include "toucheventhandler.h"

#include "input.h"
#include "shot.h"
#include "test_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace keyboard_test {

// The Wi-Fi page's frame around the keyboard: 640 by 172, the keyboard at
// y 33 with 640 by 139, the program's 22 px character keys and 16 px
// action keys.
class Host : public QWidget {
  public:
    Host() {
        setObjectName("wifiSettings");
        setStyleSheet("QWidget#wifiSettings { background: #1b1b1b; }"
                      "QWidget#wifiSettings QPushButton { font-size: 16px; color: #eeeeee; background: #3a3a3a;"
                      " border: none; border-radius: 4px; }"
                      "QWidget#wifiSettings QPushButton:checked { background: #2f6fd0; }"
                      "QWidget#wifiSettings QPushButton:pressed { background: #5a5a5a; }"
                      "QWidget#wifiSettings QPushButton:disabled { color: #6a6a6a; background: #2a2a2a; }"
                      "QWidget#wifiSettings QPushButton[keyboard-character=\"true\"] { font-size: 22px; }");
        setAttribute(Qt::WA_StyledBackground);
        resize(640, 172);
        keyboard = new AsciiKeyboardWidget(this);
        keyboard->setGeometry(0, 33, 640, 139);
        show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
    }

    QPushButton *key(const QString &name) const { return keyboard->findChild<QPushButton *>(name); }
    QPushButton *charKey(int i) const { return key(QString("wifiKey%1").arg(i)); }
    QPushButton *erase() const { return key("wifiKeyboardErase"); }
    QPushButton *shift() const { return key("wifiKeyboardShift"); }
    QPushButton *mode() const { return key("wifiKeyboardMode"); }
    QPushButton *submit() const { return key("wifiKeyboardSubmit"); }
    QTimer *repeat() const { return keyboard->findChild<QTimer *>("wifiKeyboardBackspaceTimer"); }
    // The key's centre in the host's coordinates, where a finger lands.
    QPoint centreOf(QWidget *w) const { return w->mapTo(const_cast<Host *>(this), w->rect().center()); }

    // The characters shown, key by key ("" for a key out of use).
    std::vector<QString> characters() const {
        std::vector<QString> out;
        for (int i = 0; i < 26; ++i)
            out.push_back(charKey(i)->property("character").toString());
        return out;
    }
    // Row and column of a key in the grid; -1, -1 when it is out of it.
    std::pair<int, int> cell(QWidget *w) const {
        auto *grid = keyboard->findChild<QGridLayout *>();
        const int index = grid->indexOf(w);
        if (index < 0)
            return {-1, -1};
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        return {row, column};
    }

    AsciiKeyboardWidget *keyboard = nullptr;
};

void press(QWidget *w, QPoint at) { QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at); }
void release(QWidget *w, QPoint at) { QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at); }
void moveTo(QWidget *w, QPoint at) {
    // QTest::mouseMove moves the cursor; a held button's move is an event.
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

std::string join(const std::vector<QString> &chars) {
    std::string s;
    for (const QString &c : chars)
        s += c.isEmpty() ? std::string("_") : c.toStdString();
    return s;
}

TEST(Keyboard, PagesShiftAndTheGrid) {
    Host host;
    const std::string punctuation1 = "!\"#$%&'()*+,-./:";
    const std::string punctuation2 = ";<=>?@[\\]^_`{|}~";
    EXPECT_EQ(join(host.characters()), "qwertyuiopasdfghjklzxcvbnm");
    EXPECT_EQ(host.mode()->text(), "123");
    EXPECT_TRUE(host.shift()->isEnabled());
    EXPECT_FALSE(host.shift()->isChecked());
    EXPECT_EQ(host.shift()->accessibleName(), "Shift");
    EXPECT_EQ(host.erase()->text(), "删除");
    EXPECT_EQ(host.submit()->text(), "连接");
    ui::shot(&host, "page 0, shift off");
    // The typewriter rows: ten, nine and the erase key, shift and seven.
    EXPECT_EQ(host.cell(host.charKey(9)), std::make_pair(0, 9));
    EXPECT_EQ(host.cell(host.charKey(10)), std::make_pair(1, 0));
    EXPECT_EQ(host.cell(host.charKey(18)), std::make_pair(1, 8));
    EXPECT_EQ(host.cell(host.erase()), std::make_pair(1, 9));
    EXPECT_EQ(host.cell(host.shift()), std::make_pair(2, 0));
    EXPECT_EQ(host.cell(host.charKey(19)), std::make_pair(2, 1));
    EXPECT_EQ(host.cell(host.charKey(25)), std::make_pair(2, 7));
    EXPECT_EQ(host.cell(host.mode()), std::make_pair(2, 8));
    EXPECT_EQ(host.cell(host.submit()), std::make_pair(2, 9));
    // Equal cells: the 640-pixel keyboard's keys are 58 or 59 wide.
    EXPECT_NEAR(host.charKey(0)->width(), host.submit()->width(), 1);
    EXPECT_NEAR(host.charKey(0)->height(), host.submit()->height(), 1);
    for (QWidget *w : std::vector<QWidget *>{host.charKey(0), host.shift(), host.erase()})
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);

    host.shift()->click();
    EXPECT_EQ(join(host.characters()), "QWERTYUIOPASDFGHJKLZXCVBNM");
    EXPECT_TRUE(host.shift()->isChecked());
    ui::shot(&host, "page 0, shift on");

    host.mode()->click();
    EXPECT_EQ(join(host.characters()), "0123456789" + punctuation1);
    EXPECT_EQ(host.mode()->text(), "#+=");
    EXPECT_FALSE(host.shift()->isEnabled());
    // The "&" key shows one ampersand and types it.
    QPushButton *ampersand = host.charKey(15);
    EXPECT_EQ(ampersand->property("character").toString(), "&");
    EXPECT_EQ(ampersand->text(), "&&");
    ui::shot(&host, "page 1, digits and punctuation");

    host.mode()->click();
    EXPECT_EQ(join(host.characters()), punctuation2 + std::string(10, '_'));
    EXPECT_EQ(host.mode()->text(), "ABC");
    EXPECT_FALSE(host.shift()->isEnabled());
    // Row 1 holds keys in columns 0 to 5 only, row 2 shift, page and submit.
    EXPECT_EQ(host.cell(host.charKey(15)), std::make_pair(1, 5));
    for (int i = 16; i < 26; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(host.charKey(i)->isVisible());
        EXPECT_FALSE(host.charKey(i)->isEnabled());
        EXPECT_EQ(host.cell(host.charKey(i)), std::make_pair(-1, -1));
    }
    ui::shot(&host, "page 2, the other punctuation");

    // Shift is a lock and changing pages keeps it.
    host.mode()->click();
    EXPECT_EQ(join(host.characters()), "QWERTYUIOPASDFGHJKLZXCVBNM");
    EXPECT_TRUE(host.shift()->isEnabled());
    EXPECT_TRUE(host.shift()->isChecked());
    for (int i = 16; i < 26; ++i)
        EXPECT_TRUE(host.charKey(i)->isVisible());

    host.mode()->click();
    host.keyboard->resetKeyboard();
    EXPECT_EQ(join(host.characters()), "qwertyuiopasdfghjklzxcvbnm");
    EXPECT_FALSE(host.shift()->isChecked());
    EXPECT_EQ(host.mode()->text(), "123");
}

TEST(Keyboard, KeysTypeTheirCharacters) {
    Host host;
    QSignalSpy typed(host.keyboard, &AsciiKeyboardWidget::textEntered);
    QSignalSpy submitted(host.keyboard, &AsciiKeyboardWidget::submitRequested);
    host.shift()->click();
    QTest::mouseClick(host.charKey(10), Qt::LeftButton);  // A
    QTest::mouseClick(host.charKey(10), Qt::LeftButton);  // A again: shift stays on
    EXPECT_TRUE(host.shift()->isChecked());
    host.mode()->click();
    QTest::mouseClick(host.charKey(15), Qt::LeftButton);  // &
    host.mode()->click();
    QTest::mouseClick(host.charKey(20), Qt::LeftButton);  // out of use on page 2
    QTest::mouseClick(host.submit(), Qt::LeftButton);
    std::vector<QString> got;
    for (const auto &args : typed)
        got.push_back(args.at(0).toString());
    EXPECT_EQ(got, (std::vector<QString>{"A", "A", "&"}));
    EXPECT_EQ(submitted.count(), 1);

    host.keyboard->setActionTexts("Space", "Del & back", "Join & go");
    EXPECT_EQ(host.erase()->text(), "Del && back");
    EXPECT_EQ(host.submit()->text(), "Join && go");
}

// A glyph's ink, not its line of text, sits in the key's middle: the low
// "_", "." and "g" as much as "x" (a line-centred text puts them several
// pixels off). The toolkit's tight rectangle of a glyph that floats high,
// such as "'" or "~", reaches down to the baseline with this font, so
// those sit where that rectangle puts them and are not asked here.
TEST(Keyboard, GlyphInkSitsInTheMiddleOfTheKey) {
    Host host;
    struct Case {
        int page;
        int key;
        const char *character;
    };
    const Case cases[] = {{0, 20, "x"}, {0, 14, "g"}, {0, 16, "j"}, {1, 23, "."}, {2, 10, "_"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.character);
        host.keyboard->resetKeyboard();
        for (int p = 0; p < c.page; ++p)
            host.mode()->click();
        QPushButton *key = host.charKey(c.key);
        ASSERT_EQ(key->property("character").toString(), c.character);
        const QImage image = key->grab().toImage();
        // The light ink on the dark key.
        int left = image.width(), right = -1, top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 140) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, left) << "no ink";
        EXPECT_NEAR((left + right) / 2.0, (key->width() - 1) / 2.0, 1.5);
        EXPECT_NEAR((top + bottom) / 2.0, (key->height() - 1) / 2.0, 1.5);
    }
}

// A press of the erase key: once at the press, again when the single-shot
// 500 ms expires, then at each 80 ms; the timer's expiries are fired here.
TEST(Keyboard, EraseRepeatsWhileHeld) {
    Host host;
    QSignalSpy erased(host.keyboard, &AsciiKeyboardWidget::backspaceRequested);
    QTimer *repeat = host.repeat();
    ASSERT_NE(repeat, nullptr);
    const QPoint in = host.erase()->rect().center();

    press(host.erase(), in);
    EXPECT_EQ(erased.count(), 1);
    EXPECT_TRUE(repeat->isActive());
    EXPECT_TRUE(repeat->isSingleShot());
    EXPECT_EQ(repeat->interval(), 500);
    ui::shot(&host, "erase key held");
    ASSERT_TRUE(ui::fire(repeat));
    EXPECT_EQ(erased.count(), 2);
    EXPECT_FALSE(repeat->isSingleShot());
    EXPECT_EQ(repeat->interval(), 80);
    ASSERT_TRUE(ui::fire(repeat));
    EXPECT_EQ(erased.count(), 3);
    release(host.erase(), in);
    EXPECT_FALSE(repeat->isActive());
    ASSERT_TRUE(ui::fire(repeat));
    EXPECT_EQ(erased.count(), 3);

    // A press shorter than 500 ms erases once, and the next press starts anew.
    press(host.erase(), in);
    release(host.erase(), in);
    EXPECT_EQ(erased.count(), 4);
    press(host.erase(), in);
    ASSERT_TRUE(ui::fire(repeat));
    EXPECT_EQ(erased.count(), 6);
    release(host.erase(), in);
}

// Every way a held erase key's press can end stops the repeat for that
// press; those that end it from outside the key also raise the key.
TEST(Keyboard, EveryEndOfThePressStopsTheRepeat) {
    struct Case {
        const char *name;
        std::function<void(Host &)> end;
        bool raises;
    };
    const QPoint off(-3, 5);
    const std::vector<Case> cases = {
        {"slid off the key", [&](Host &h) { moveTo(h.erase(), off); }, false},
        {"pointer left", [](Host &h) { QEvent e(QEvent::Leave); QApplication::sendEvent(h.erase(), &e); }, false},
        {"mouse grab lost", [](Host &h) { QEvent e(QEvent::UngrabMouse); QApplication::sendEvent(h.erase(), &e); }, false},
        {"erase key disabled", [](Host &h) { h.erase()->setEnabled(false); }, false},
        {"erase key hidden", [](Host &h) { h.erase()->hide(); }, false},
        {"keyboard hidden", [](Host &h) { h.keyboard->hide(); }, true},
        {"keyboard disabled", [](Host &h) { h.keyboard->setEnabled(false); }, true},
        {"host disabled", [](Host &h) { h.setEnabled(false); }, true},
        {"window deactivated", [](Host &h) { QEvent e(QEvent::WindowDeactivate); QApplication::sendEvent(&h, &e); }, true},
        {"application deactivated", [](Host &) { QEvent e(QEvent::ApplicationDeactivate); QApplication::sendEvent(qApp, &e); }, true},
        {"keyboard reset", [](Host &h) { h.keyboard->resetKeyboard(); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        QSignalSpy erased(host.keyboard, &AsciiKeyboardWidget::backspaceRequested);
        QTimer *repeat = host.repeat();
        const QPoint in = host.erase()->rect().center();
        press(host.erase(), in);
        ASSERT_TRUE(ui::fire(repeat));
        ASSERT_EQ(erased.count(), 2);
        c.end(host);
        EXPECT_FALSE(repeat->isActive());
        if (c.raises) {
            EXPECT_FALSE(host.erase()->isDown());
        }
        ASSERT_TRUE(ui::fire(repeat));
        EXPECT_EQ(erased.count(), 2);
    }
}

// Sliding back onto the key presses the button again (it emits pressed),
// but not the keyboard: a stopped press stays stopped until it ends.
TEST(Keyboard, SlidingBackDoesNotResume) {
    Host host;
    QSignalSpy erased(host.keyboard, &AsciiKeyboardWidget::backspaceRequested);
    QSignalSpy pressed(host.erase(), &QPushButton::pressed);
    QTimer *repeat = host.repeat();
    const QPoint in = host.erase()->rect().center();
    press(host.erase(), in);
    moveTo(host.erase(), QPoint(in.x(), host.erase()->height() + 4));
    EXPECT_FALSE(host.erase()->isDown());
    moveTo(host.erase(), in);
    EXPECT_TRUE(host.erase()->isDown());
    EXPECT_EQ(pressed.count(), 2);
    EXPECT_EQ(erased.count(), 1);
    EXPECT_FALSE(repeat->isActive());
    ASSERT_TRUE(ui::fire(repeat));
    EXPECT_EQ(erased.count(), 1);
    release(host.erase(), in);

    // The next press repeats again.
    press(host.erase(), in);
    ASSERT_TRUE(ui::fire(repeat));
    EXPECT_EQ(erased.count(), 3);
    release(host.erase(), in);
}

// An erase key pressed while the keyboard is hidden or disabled erases
// nothing: a hidden key still takes a mouse event sent to it, and the
// keyboard refuses the press itself.
TEST(Keyboard, EraseOfAHiddenOrDisabledKeyboardEmitsNothing) {
    for (const bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden" : "disabled");
        Host host;
        QSignalSpy erased(host.keyboard, &AsciiKeyboardWidget::backspaceRequested);
        if (hidden)
            host.keyboard->hide();
        else
            host.keyboard->setEnabled(false);
        const QPoint in = host.erase()->rect().center();
        press(host.erase(), in);
        ui::fire(host.repeat());
        release(host.erase(), in);
        host.keyboard->startBackspaceRepeat();
        EXPECT_EQ(erased.count(), 0);
        EXPECT_FALSE(host.repeat()->isActive());
    }
}

// The keyboard on a window that a touch handler watches, as the main
// window does: character keys are tapped (the handler clicks them), the
// erase key gets the finger as mouse events.
class TouchHost : public Host {
  public:
    TouchHost() { touches.attach(this); }
    TouchEventHandler touches;
};

// Waits until `spy` holds `n` signals (taps click with a queued call).
bool waitCount(const QSignalSpy &spy, int n) {
    return QTest::qWaitFor([&] { return spy.count() >= n; }, 5000) && spy.count() == n;
}

TEST(Keyboard, TouchesType) {
    TouchHost host;
    QSignalSpy typed(host.keyboard, &AsciiKeyboardWidget::textEntered);
    QSignalSpy submitted(host.keyboard, &AsciiKeyboardWidget::submitRequested);
    auto tap = [&](QWidget *key) { ui::tap(&host, host.centreOf(key)); };

    tap(host.shift());
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.shift()->isChecked(); }, 5000));
    tap(host.charKey(10)); // a, shifted
    ASSERT_TRUE(waitCount(typed, 1));
    tap(host.shift());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.shift()->isChecked(); }, 5000));
    tap(host.charKey(23)); // b
    ASSERT_TRUE(waitCount(typed, 2));
    tap(host.mode());
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.mode()->text() == "#+="; }, 5000));
    tap(host.charKey(15)); // &
    ASSERT_TRUE(waitCount(typed, 3));
    tap(host.charKey(9)); // 9
    ASSERT_TRUE(waitCount(typed, 4));
    std::vector<QString> got;
    for (const auto &args : typed)
        got.push_back(args.at(0).toString());
    EXPECT_EQ(got, (std::vector<QString>{"A", "b", "&", "9"}));

    tap(host.submit());
    EXPECT_TRUE(waitCount(submitted, 1));
}

// The erase key held 1.2 s by a finger: one erase at the press, the next
// 500 ms later, then one every 80 ms until the release. The emissions
// are checked by their own order and stamps against the hold as it came
// (a busy machine may run the timer late, never early), not by a count
// within a window.
TEST(Keyboard, EraseHeldByAFingerRepeats) {
    TouchHost host;
    QTimer *repeat = host.repeat();
    struct Erase {
        double ms;       // since the press
        bool singleShot; // the timer as it stood at the emission
        int interval;
    };
    std::vector<Erase> erases;
    QElapsedTimer clock;
    QObject::connect(host.keyboard, &AsciiKeyboardWidget::backspaceRequested, [&] {
        erases.push_back({clock.nsecsElapsed() / 1e6, repeat->isSingleShot(), repeat->interval()});
    });
    clock.start();
    ui::hold(&host, host.centreOf(host.erase()), 1200);
    const double held = clock.nsecsElapsed() / 1e6;

    EXPECT_FALSE(repeat->isActive());
    EXPECT_FALSE(host.erase()->isDown());
    ASSERT_GE(erases.size(), 2u) << "no repeat in a " << held << " ms hold";
    // The first at the press (it started the single shot), the second when
    // that expired (it started the 80 ms repeat), the rest on that repeat.
    const double slack = 1;
    EXPECT_TRUE(erases[0].singleShot);
    EXPECT_EQ(erases[0].interval, 500);
    EXPECT_GE(erases[1].ms - erases[0].ms, 500 - slack);
    for (size_t k = 1; k < erases.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(erases[k].singleShot);
        EXPECT_EQ(erases[k].interval, 80);
        EXPECT_GE(erases[k].ms, erases[1].ms + 80 * (k - 1) - slack);
        EXPECT_LE(erases[k].ms, held);
    }
    // Never more than the hold gives room for: 1 + 1 + (held - 500) / 80.
    EXPECT_LE(erases.size(), 2 + static_cast<size_t>((held - 500 + slack) / 80));

    // A tap erases once.
    const size_t before = erases.size();
    ui::tap(&host, host.centreOf(host.erase()));
    EXPECT_EQ(erases.size(), before + 1);
    EXPECT_FALSE(repeat->isActive());
}

// A finger that slides off the erase key stops the repeat for good: held
// off the key past the first repeat's time, nothing more comes.
TEST(Keyboard, FingerSlidingOffTheEraseKeyStopsIt) {
    TouchHost host;
    QSignalSpy erased(host.keyboard, &AsciiKeyboardWidget::backspaceRequested);
    QTimer *repeat = host.repeat();
    int atSlideOff = -1;
    bool stoppedAtSlideOff = false;
    QObject::connect(host.erase(), &QPushButton::released, [&] {
        if (atSlideOff >= 0)
            return;
        atSlideOff = erased.count();
        stoppedAtSlideOff = !repeat->isActive();
        QTest::qWait(700); // the finger stays down, off the key
    });
    const QPoint from = host.centreOf(host.erase());
    ui::drag(&host, from, from + QPoint(0, host.erase()->height()), 0, 8);
    ASSERT_GE(atSlideOff, 1);
    EXPECT_TRUE(stoppedAtSlideOff);
    EXPECT_EQ(erased.count(), atSlideOff);
    EXPECT_FALSE(repeat->isActive());
}

// Hidden or disabled, no touch makes the keyboard emit anything.
TEST(Keyboard, HiddenOrDisabledIgnoresTouches) {
    for (const bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden" : "disabled");
        TouchHost host;
        QSignalSpy typed(host.keyboard, &AsciiKeyboardWidget::textEntered);
        QSignalSpy erased(host.keyboard, &AsciiKeyboardWidget::backspaceRequested);
        QSignalSpy submitted(host.keyboard, &AsciiKeyboardWidget::submitRequested);
        const QPoint keys[] = {host.centreOf(host.charKey(0)), host.centreOf(host.erase()),
                               host.centreOf(host.submit()), host.centreOf(host.shift())};
        if (hidden) {
            host.keyboard->hide();
        } else {
            host.keyboard->setEnabled(false);
            ui::shot(&host, "disabled");
        }
        for (const QPoint &at : keys)
            ui::tap(&host, at);
        QCoreApplication::processEvents(); // the clicks are queued calls
        EXPECT_EQ(typed.count() + erased.count() + submitted.count(), 0);
        EXPECT_FALSE(host.shift()->isChecked());
    }
}

} // namespace keyboard_test
