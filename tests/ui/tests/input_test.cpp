// Touch, keys and timers as the Qt programs' tests give them, and the
// screen they run on.
#include "input.h"
#include "kit.h"
#include "shot.h"
#include "test_main.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Counts what reaches it, as a program's main window would see it.
class Recorder : public QWidget {
  public:
    // Qt sends touch events to a widget only when it has this attribute; without it a touch can
    // arrive as mouse events made from it. The size matters too: the gestures below start and end
    // inside 640x172.
    Recorder() {
        setAttribute(Qt::WA_AcceptTouchEvents);
        resize(640, 172);
        show();
    }
    std::vector<QEvent::Type> events;
    QPointF last_touch;

  protected:
    // Touch events are recorded, accepted and kept from QWidget. Accepting TouchBegin is what
    // makes Qt deliver the updates and the end that follow it, and keeps it from making mouse
    // events out of the touch. Mouse and key events are recorded and then go on to QWidget as
    // usual.
    bool event(QEvent *e) override {
        switch (e->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: {
            auto *t = static_cast<QTouchEvent *>(e);
            // first() must not be called on an empty list; an event without points leaves
            // last_touch at the position before.
            if (!t->touchPoints().isEmpty())
                last_touch = t->touchPoints().first().pos();
            events.push_back(e->type());
            e->accept();
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
            events.push_back(e->type());
            break;
        default:
            break;
        }
        return QWidget::event(e);
    }

  public:
    // The list is never emptied, so a count covers the recorder's whole life, not just the last
    // gesture.
    int count(QEvent::Type t) const { return static_cast<int>(std::count(events.begin(), events.end(), t)); }
    int touches() const { return count(QEvent::TouchBegin) + count(QEvent::TouchUpdate) + count(QEvent::TouchEnd); }
    int mice() const {
        return count(QEvent::MouseButtonPress) + count(QEvent::MouseButtonRelease) + count(QEvent::MouseMove);
    }
};

TEST(UiInput, TheOffscreenScreenIs800By600) {
    // The size below belongs to the offscreen platform, so on another one the test stops here
    // rather than measure a real monitor.
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 800, 600));
}

TEST(UiInput, GesturesAreTouchOnly) {
    Recorder w;
    ui::swipe(&w, {500, 80}, {100, 80}, 5);
    // Five steps give five updates between one begin and one end, and the last touch is at the end
    // point itself.
    EXPECT_EQ(w.count(QEvent::TouchBegin), 1);
    EXPECT_EQ(w.count(QEvent::TouchUpdate), 5);
    EXPECT_EQ(w.count(QEvent::TouchEnd), 1);
    EXPECT_EQ(w.last_touch, QPointF(100, 80));
    ui::tap(&w, {20, 30});
    ui::hold(&w, {20, 30}, 10);
    ui::drag(&w, {10, 10}, {300, 10}, 0, 3);
    // One begin and one end each from the swipe, the tap, the hold and the drag make four.
    EXPECT_EQ(w.count(QEvent::TouchBegin), 4);
    EXPECT_EQ(w.count(QEvent::TouchEnd), 4);
    EXPECT_EQ(w.mice(), 0);
    // The key press comes from QTest and is the only key event recorded, as event() has no case
    // for the release.
    QTest::keyClick(&w, Qt::Key_Left);
    EXPECT_EQ(w.count(QEvent::KeyPress), 1);
}

TEST(UiInput, AFiredLongTimerActsAtOnce) {
    QObject owner;
    auto *screensaver = new QTimer(&owner);
    // One minute and five: the test can't wait for them, so it finds a timer by its interval and
    // fires it by hand.
    screensaver->setInterval(60000);
    auto *standby = new QTimer(&owner);
    standby->setInterval(300000);
    int saved = 0, slept = 0;
    QObject::connect(screensaver, &QTimer::timeout, [&] { ++saved; });
    QObject::connect(standby, &QTimer::timeout, [&] { ++slept; });
    screensaver->start();
    // The lookup has to give back the very timer that was started. No child of owner has an
    // interval of 1000, so that lookup gives null.
    ASSERT_EQ(ui::timer(&owner, 60000), screensaver);
    EXPECT_EQ(ui::timer(&owner, 1000), nullptr);
    EXPECT_TRUE(ui::fire(ui::timer(&owner, 60000)));
    // The slot has run by the time fire() returns; the test turns no event loop in between. The
    // standby timer is untouched.
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(slept, 0);
    // A lookup that found nothing can be passed straight on, and shows as false.
    EXPECT_FALSE(ui::fire(nullptr));
}

TEST(UiShot, AShotHasItsThumbnailAndCaptionInTheTestsFolder) {
    Recorder w;
    // Wider than the 800 pixels of the offscreen screen, yet the picture must have the widget's
    // full size.
    w.resize(1280, 344);
    const std::string png = ui::shot(&w, "Recorder at 1280 x 344");
    ASSERT_FALSE(png.empty());
    EXPECT_NE(png.find("/ui-shots/ui_harness_tests/UiShot.AShotHasItsThumbnailAndCaptionInTheTestsFolder/"),
              std::string::npos)
        << png;
    EXPECT_EQ(QImage(QString::fromStdString(png)).size(), QSize(1280, 344));
    // Drops the four characters of ".png", so that the thumbnail and the caption are found beside
    // the picture under the same stem.
    const std::string base = png.substr(0, png.size() - 4);
    EXPECT_EQ(QImage(QString::fromStdString(base + ".thumb.png")).width(), 320);
    struct stat st;
    EXPECT_EQ(stat((base + ".txt").c_str(), &st), 0);
}

} // namespace

namespace {

TEST(UiShot, TheContactSheetListsEveryShotOfBothTrees) {
    // mkdtemp writes the name it chose over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vcsheetXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string top = tmpl;
    std::vector<std::string> pngs;
    // Both shots have the same program folder and file name, so only the full path tells them
    // apart.
    for (const char *tree : {"/build/ui-shots/p_tests/A.b", "/build-asan/ui-shots/p_tests/A.c"}) {
        std::string out;
        ASSERT_EQ(e2e::run_program({"mkdir", "-p", top + tree}, &out), 0);
        QImage img(400, 100, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        pngs.push_back(top + tree + "/00-shot.png");
        ASSERT_TRUE(img.save(QString::fromStdString(pngs.back())));
        ASSERT_TRUE(ui::add_thumbnail(pngs.back(), std::string("caption of ") + tree));
    }
    // A shot whose texts do not fit is marked, its faults listed under it.
    std::ofstream(top + "/build-asan/ui-shots/p_tests/A.c/00-shot.text.txt") << "Window/label (QLabel) \"Stop\": wider\n";
    std::string out;
    // The first argument is the output folder, the others are the trees. The last tree does not
    // exist, and the exit status must still be 0.
    ASSERT_EQ(e2e::run_program({UI_CONTACT_SHEET, top + "/sheet", top + "/build/ui-shots", top + "/build-asan/ui-shots",
                                top + "/no-such-tree"},
                               &out),
              0)
        << out;
    const std::string index = e2e::slurp(top + "/sheet/index.html");
    for (const auto &p : pngs)
        EXPECT_NE(index.find("file://" + p + "\""), std::string::npos) << index;
    // The single line in the .text.txt file gives the count of 1 before the caption.
    EXPECT_NE(index.find("[1 text cut] caption of /build-asan/ui-shots/p_tests/A.c"), std::string::npos) << index;
    EXPECT_NE(index.find("<figure class=\"cut\">"), std::string::npos);
    // The quotes around Stop have to be escaped in the page.
    EXPECT_NE(index.find("Window/label (QLabel) &quot;Stop&quot;: wider"), std::string::npos) << index;
    size_t figures = 0;
    // Searching on from at + 1 steps past the match just counted. "<figure" also matches the
    // marked "<figure class", but neither "</figure>" nor "<figcaption".
    for (size_t at = index.find("<figure"); at != std::string::npos; at = index.find("<figure", at + 1))
        ++figures;
    EXPECT_EQ(figures, 2u);
    EXPECT_FALSE(QImage(QString::fromStdString(top + "/sheet/contact-1.png")).isNull());
    EXPECT_NE(index.find("file://" + top + "/sheet/contact-1.png\""), std::string::npos) << index;
    // Its paths come last, for scripts/test to print.
    EXPECT_EQ(out, top + "/sheet/index.html\n" + top + "/sheet/contact-1.png\n");

    // More shots than a sheet holds go on further sheets, each within
    // montage's picture limits; a sheet of an earlier, longer run is gone.
    {
        // 61 shots need two sheets, so the run below never writes a ninth and this file can only
        // go by being removed.
        std::ofstream(top + "/sheet/contact-9.png") << "stale";
    }
    const std::string many = top + "/many/ui-shots/p_tests/A.d";
    ASSERT_EQ(e2e::run_program({"mkdir", "-p", many}, &out), 0);
    // One more than the sixty that a sheet holds, the smallest number that needs a second.
    for (int i = 0; i < 61; ++i) {
        QImage img(400, 100, QImage::Format_RGB32);
        img.fill(Qt::darkBlue);
        // Counting from 100 gives names 100 to 160, all three digits long, so sorting by name
        // keeps the shots in order.
        const std::string png = many + "/" + std::to_string(100 + i) + "-shot.png";
        ASSERT_TRUE(img.save(QString::fromStdString(png)));
        ASSERT_TRUE(ui::add_thumbnail(png, "shot " + std::to_string(i)));
    }
    ASSERT_EQ(e2e::run_program({UI_CONTACT_SHEET, top + "/sheet", top + "/many/ui-shots"}, &out), 0) << out;
    // An exact match: out holds the lines of this run alone, with both sheets in order.
    EXPECT_EQ(out, top + "/sheet/index.html\n" + top + "/sheet/contact-1.png\n" + top + "/sheet/contact-2.png\n");
    const QImage first(QString::fromStdString(top + "/sheet/contact-1.png"));
    const QImage second(QString::fromStdString(top + "/sheet/contact-2.png"));
    EXPECT_GT(first.height(), second.height()) << "sixty on the first, one on the second";
    // A picture that failed to load has height 0 and would pass the comparison above, so this has
    // to be checked as well.
    EXPECT_FALSE(second.isNull());
    EXPECT_FALSE(std::filesystem::exists(top + "/sheet/contact-9.png"));
    e2e::run_program({"rm", "-rf", top}, &out);
}

} // namespace

namespace {

// A program's own fault report (a text its language file lacks) fails the
// test it comes in; other messages pass.
TEST(UiMain, ARegisteredMessageFailsTheTest) {
    // The macro passes only if its block gives exactly one non-fatal failure with this text in it.
    // The registered words stand in the middle of the warning, so a message is matched by a part
    // of it. Clearing inside the block ends the effect before the next warning.
    EXPECT_NONFATAL_FAILURE(
        {
            ui::fail_on_message("Translation key not found or invalid");
            qWarning("UITextManager: Translation key not found or invalid: page.title");
            ui::clear_failing_messages();
        },
        "the program reported: UITextManager: Translation key not found or invalid: page.title");
    // This stands outside the macro, so a failure raised here would fail the test itself.
    qWarning("Translation key not found or invalid: once it is cleared, only a line of the log");
}

} // namespace
