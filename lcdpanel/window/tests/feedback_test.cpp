// The operation overlay: what each status text and result code shows, what
// each request result does, the storage speed test's poll, the end of a
// loading state whose result never comes, and result texts of every shape.
#include "widget_rig.h"

#include "api_transport.h"
#include "http_com.h"
#include "svgiconlabel.h"
#include "uitextmanager.h"

#include <QFile>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

namespace {

using lcd_shell::Rig;
using lcd_shell::waitUntil;

// The expected wording comes from the window's own text manager, so it follows whatever language
// is set there. Comparisons made with it check which key was chosen, not how a text reads.
QString tr(Widget *w, const QString &key) { return w->textManager()->text(key); }

QString iconPath(Widget *w) { return w->operationIconLabel()->svgPath(); }

// The overlay as a person sees it: state, icon, its colour word, the text.
void expectShown(Widget *w, int state, const char *icon, const char *word, const QString &text,
                 const std::string &what) {
    // The trace puts the row's name into every failure below. Without it a failed expectation
    // would point only into this helper and not tell which table row was being checked.
    SCOPED_TRACE(what);
    EXPECT_TRUE(w->operationOverlayWidget()->isVisible());
    EXPECT_EQ(w->operationStateValue(), state);
    EXPECT_EQ(iconPath(w), QString::fromLatin1(icon));
    // The colour word is a dynamic property named "state" on both labels. Icon and text have to
    // carry the same word, so both are compared with the one argument.
    EXPECT_EQ(w->operationIconLabel()->property("state").toString(), QString::fromLatin1(word));
    EXPECT_EQ(w->operationTextLabel()->property("state").toString(), QString::fromLatin1(word));
    EXPECT_EQ(w->operationTextLabel()->text(), text);
}

// GoogleTest builds a new fixture for each test, so every test here begins with its own rig and
// window and inherits no overlay state from another test.
class Feedback : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the rig starts, so that a matching message during start-up counts as well.
        ui::fail_on_message(lcd_shell::kMissingText);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with w
        // still null.
        ASSERT_TRUE(rig.start());
        w = rig.window();
    }
    // Back to idle between rows.
    void reset() { w->finishOperationOverlay(); }

    Rig rig;
    Widget *w = nullptr;
};

TEST_F(Feedback, StatusTextsAndResultCodesChooseIconAndText) {
    // The long codes take their text from "status code list", while the short words "2" to "5"
    // have texts under "point_info". Codes made only of zeros exist with five and with six digits,
    // and both must count as success. Only the lock and unlock words ask for the guide afterwards.
    const struct {
        const char *status;
        bool ok;
        const char *key;
        bool guide;
    } statuses[] = {
        {"00000", true, "status code list.00000", false},  {"000000", true, "status code list.000000", false},
        {"00010", true, "status code list.00010", false},  {"00001", false, "status code list.00001", false},
        {"100006", false, "status code list.100006", false}, {"2", true, "point_info.restart", false},
        {"3", true, "point_info.executing", false},         {"4", true, "point_info.lock", true},
        {"5", true, "point_info.unlock", true},
    };
    for (const auto &r : statuses) {
        reset();
        // Cleared by hand for each row, because the "4" row leaves it true. The "5" row has to set
        // it again itself to pass.
        w->guideAfterOverlay = false;
        w->showOperationStatus(QString::fromLatin1(r.status));
        expectShown(w, r.ok ? 2 : 3, r.ok ? ":/general/succeed.svg" : ":/general/failed.svg",
                    r.ok ? "success" : "failed", tr(w, r.key), r.status);
        EXPECT_EQ(w->guideAfterOverlay, r.guide) << r.status;
        // A finished result closes by itself: the hide timer must already be running with 1.5 s
        // when the call returns.
        EXPECT_TRUE(w->operationHideTimer()->isActive());
        EXPECT_EQ(w->operationHideTimer()->interval(), 1500);
    }
    ui::shot(w, "a failed status");

    // Zero and every positive code tried here count as success, so 7 gives the same text as 0. A
    // negative code outside the known ones falls back to the general failure: -99 shows what -3
    // shows.
    const struct {
        int code;
        const char *key;
    } codes[] = {{0, "point_info.succeed"},       {7, "point_info.succeed"},       {-2, "point_info.invalid_param"},
                 {-3, "point_info.failed"},        {-4, "point_info.no_signal"},    {-5, "point_info.disk_full"},
                 {-6, "point_info.disk_invalid"},  {-9, "point_info.ndi open"},     {-13, "point_info.stream open"},
                 {-99, "point_info.failed"}};
    for (const auto &r : codes) {
        reset();
        w->showOperationResult(r.code);
        // The sign alone decides icon, colour word and state; the key only selects the text. For
        // -5 this gives state 3, the failed icon and the disk_full text.
        const bool ok = r.code >= 0;
        expectShown(w, ok ? 2 : 3, ok ? ":/general/succeed.svg" : ":/general/failed.svg", ok ? "success" : "failed",
                    tr(w, r.key), std::to_string(r.code));
    }

    reset();
    w->showOperationWarning(QStringLiteral("careful"));
    expectShown(w, 4, ":/general/warning.svg", "warning", QStringLiteral("careful"), "warning");
    ui::shot(w, "a warning");
    // Firing the timer by hand replaces the 1.5 s wait. Its handler must both hide the overlay and
    // bring the state back to 0.
    ui::fire(w->operationHideTimer());
    EXPECT_FALSE(w->operationOverlayWidget()->isVisible());
    EXPECT_EQ(w->operationStateValue(), 0);
}

TEST_F(Feedback, TheCardFitsItsTextBetween120PixelsAndTheOverlayWidth) {
    // The first card is measured with the theme's font already.
    const QString mid = QStringLiteral("Storage speed test done");
    // This has to be the first text shown in the test: a card measured before the theme's font is
    // applied would get a width that belongs to another font.
    w->showOperationText(true, mid);
    QLabel *label = w->operationTextLabel();
    EXPECT_EQ(label->font().pixelSize(), 18);
    // The 70 pixels around the text are 18 at the left, 34 from the icon's left edge to the text
    // (24 for the icon, 10 for the gap) and 18 at the right.
    EXPECT_EQ(label->parentWidget()->width(), QFontMetrics(label->font()).horizontalAdvance(mid) + 70);

    // One letter plus 70 pixels stays below the minimum, so the card takes its least width of 120
    // and is centred at x = 260.
    w->showOperationText(true, QStringLiteral("x"));
    QWidget *card = w->operationTextLabel()->parentWidget();
    EXPECT_EQ(card->width(), 120);
    EXPECT_EQ(card->x(), (640 - 120) / 2);
    // In a card of minimum width, icon and text are centred together. A text label 10 wide would
    // put the icon at (120 - 10 - 34) / 2 = 38. From a label width of 50 upwards the formula gives
    // 18 or less, and the left margin of 18 holds.
    EXPECT_EQ(w->operationIconLabel()->geometry(), QRect(std::max(18, (120 - w->operationTextLabel()->width() - 34) / 2), 8, 24, 24));
    EXPECT_EQ(w->operationTextLabel()->x(), w->operationIconLabel()->x() + 34);

    // 200 wide letters cannot fit on a 640 pixel screen, so this text reaches the upper limit. The
    // card may be 608 wide, and less the 70 pixels around the text that leaves 538 for the label.
    const QString longText(200, QLatin1Char('W'));
    w->showOperationText(false, longText);
    // These are upper bounds and not equalities, since an elided text ends at a whole character
    // and may come out a little narrower. The centring below therefore uses the card's real width.
    EXPECT_LE(card->width(), 608);
    EXPECT_LE(w->operationTextLabel()->width(), 538);
    // The cut is marked with the single ellipsis character U+2026, not with three full stops.
    EXPECT_TRUE(w->operationTextLabel()->text().endsWith(QChar(0x2026))) << "elided at its right end";
    EXPECT_EQ(card->x(), (640 - card->width()) / 2);
    ui::shot(w, "an elided text");

    // Two results: the second replaces the first and restarts the 1.5 s.
    w->showOperationDone(true);
    w->showOperationDone(false);
    EXPECT_EQ(w->operationStateValue(), 3);
    // remainingTime() is -1 for a timer that is not running, so this also fails if the second
    // result left the hide timer stopped.
    EXPECT_EQ(w->operationHideTimer()->remainingTime() > 1000, true);
}

// Every text the operation card and the warning card show, in the five
// languages, is shown whole: the cards elide what is wider than the screen
// gives them, and a notice cut short is one a person cannot read. The
// widest of each card is shot in each language.
TEST_F(Feedback, EveryNoticeIsShownWholeInEachLanguage) {
    // The keys are read from the language file itself, so a text added to one of the sections
    // below is tested without a change here.
    QFile file(QString::fromUtf8(lcdLanguageFilePath()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject english = QJsonDocument::fromJson(file.readAll()).object().value("English").toObject();
    // Qt returns an empty object for a document that does not parse or a missing member. Without
    // this check the loops could run over nothing and still pass.
    ASSERT_FALSE(english.isEmpty());
    const struct {
        const char *section;
        // The flag also serves as the index into widest: 0 for the operation card, 1 for the
        // warning card.
        bool warning; // the warning card, else the operation card
    } sections[] = {{"status code list", false}, {"point_info", false}, {"disk_status", false},
                    {"electric", true},          {"temp_warning", true}};
    int shown = 0;
    for (int language = 0; language <= 4; ++language) {
        SCOPED_TRACE(language);
        w->textManager()->onSystemLanguageChanged(language);
        // Started afresh for each language. An empty string has no width, so the first text with
        // any width takes its place.
        QString widest[2];
        for (const auto &sec : sections) {
            const QJsonObject keys = english.value(sec.section).toObject();
            ASSERT_FALSE(keys.isEmpty()) << sec.section;
            for (auto it = keys.begin(); it != keys.end(); ++it) {
                // A member that is not a string has no text of its own to look up, so it is passed
                // over and not counted.
                if (!it.value().isString())
                    continue;
                // The English section only supplies the key names. The text itself is looked up in
                // the current language by section and key joined with a dot, as in "point_info.ndi
                // open".
                const QString text = tr(w, QString::fromLatin1(sec.section) + "." + it.key());
                QLabel *label = sec.warning ? w->warningTextLabel() : w->operationTextLabel();
                if (sec.warning)
                    w->showWarningCard(text);
                else
                    w->showOperationText(true, text);
                // An elided label holds a shortened string, so plain equality with the full text
                // proves that nothing was cut.
                EXPECT_EQ(label->text(), text) << sec.section << "." << it.key().toStdString();
                // Measured with the font of the card that shows the text, because the two cards
                // are compared separately and need not share a font.
                const QFontMetrics fm(label->font());
                if (fm.horizontalAdvance(text) > fm.horizontalAdvance(widest[sec.warning]))
                    widest[sec.warning] = text;
                ++shown;
            }
            if (sec.warning)
                w->hideWarningCard();
        }
        // The last text shown is not necessarily the widest, so the widest is put up again for the
        // picture.
        w->showOperationText(true, widest[0]);
        ui::shot(w, "the widest notice in language " + std::to_string(language));
        reset();
        w->showWarningCard(widest[1]);
        ui::shot(w, "the widest warning in language " + std::to_string(language));
        w->hideWarningCard();
    }
    // At least 80 texts are expected in each of the five languages. The count guards against a
    // language file that has lost most of its entries, with which the loops would pass almost
    // unused.
    EXPECT_GE(shown, 5 * 80);
}

TEST_F(Feedback, ResultsByRequestCode) {
    // A row gives the result text, whether a loading state precedes it, and what must be seen
    // after it. The pair of rows with type 38 and "00003" shows why the loading flag matters:
    // after loading the result appears as a failure, without it nothing appears.
    const struct {
        const char *text;
        bool loadingFirst;
        int state; // 0: nothing shown (the overlay as it was)
        const char *key;
        // A new edit index is taken over only from a successful result: the row with "00001"
        // carries new_index_edit 1 and still expects -1.
        int editValue; // -1: unchanged
    } rows[] = {
        {R"({"http_type":23,"result":"00000","new_index_edit":2})", true, 2, "status code list.00000", 2},
        {R"({"http_type":90,"result":"000000","new_index_edit":3})", true, 2, "status code list.000000", 3},
        {R"({"http_type":33,"result":"00001","new_index_edit":1})", true, 3, "status code list.00001", -1},
        {R"({"http_type":4,"result":"00000","new_index_edit":4})", true, 2, "status code list.00000", 4},
        {R"({"http_type":16,"result":"00003"})", true, 3, "status code list.00003", -1},
        {R"({"http_type":4,"result":"00000","sleep_bright":25})", false, 0, nullptr, -1},
        {R"({"http_type":55,"result":"00000"})", false, 0, nullptr, -1},
        // Results that show nothing end the loading state as a failure.
        {R"({"http_type":10,"result":"00000"})", true, 3, "point_info.failed", -1},
        {R"({"http_type":24,"result":"00000"})", true, 3, "point_info.failed", -1},
        {R"({"http_type":24,"result":"00000","index":7})", true, 3, "point_info.failed", -1},
        {R"({"http_type":37,"result":"00001"})", true, 3, "point_info.failed", -1},
        {R"({"http_type":38,"result":"00003"})", true, 3, "point_info.failed", -1},
        {R"({"http_type":38,"result":"00003"})", false, 0, nullptr, -1},
        {R"({"http_type":10,"result":"100016","storageId":0})", true, 3, "status code list.100016", -1},
    };
    for (const auto &r : rows) {
        reset();
        // -1 is not used as an index in any row, so a value still at -1 afterwards proves that the
        // result did not write it.
        w->editModeVm.value = -1;
        if (r.loadingFirst)
            w->showOperationLoading();
        // Read after the optional loading call. The rows that show nothing start without loading,
        // so for them this is the idle state.
        const int before = w->operationStateValue();
        w->discoverCheckCounter = 0;
        w->showOperation(QString::fromLatin1(r.text));
        // Rows with state 0 have a null key, so the text may be looked up only in the other
        // branch.
        if (r.state == 0) {
            EXPECT_EQ(w->operationStateValue(), before) << r.text;
        } else {
            EXPECT_EQ(w->operationStateValue(), r.state) << r.text;
            EXPECT_EQ(w->operationTextLabel()->text(), tr(w, r.key)) << r.text;
        }
        EXPECT_EQ(w->editModeVm.value, r.editValue) << r.text;
        // The row of type 55 shows nothing, and its effect is seen in this counter alone. The
        // counter is zeroed before each row, so exactly one step must come from this result.
        if (QString::fromLatin1(r.text).contains(QLatin1String(":55,"))) {
            EXPECT_EQ(w->discoverCheckCounter, 1);
        }
    }

    // The theme: index 1 is blue, with the list dialog's row.
    reset();
    // A known theme index is applied and shown as success, unlike index 7 in the table above,
    // which ends the loading state as a failure.
    w->showOperation(QStringLiteral(R"({"http_type":24,"result":"00000","index":1,"new_index_edit":1})"));
    EXPECT_EQ(w->themeIndex, 1);
    EXPECT_EQ(w->editModeVm.value, 1);
    EXPECT_EQ(w->operationStateValue(), 2);
    // The blue sheet is kept so that the return to index 0 can be shown to change the styles too,
    // and not just the stored index.
    const QString blue = w->styleSheet();
    ui::shot(w, "the blue theme's success");
    w->showOperation(QStringLiteral(R"({"http_type":24,"result":"00000","index":0})"));
    EXPECT_EQ(w->themeIndex, 0);
    EXPECT_NE(w->styleSheet(), blue);
}

// The device's LCD record as the poller reads it after the change.
ui::FakeApi::Row lcdRecord(int lock) {
    // The lock value is spliced in between two raw strings, so lcdRecord(1) yields "lock_stat":1.
    // The other members keep the same values in both records.
    return {"/system", "getinfo", "lcd", "get_lcd_info",
            R"({"rsp":"succeed","status":"00000","data":{"lock_stat":)" + std::to_string(lock) +
                R"(,"lcd_bright":80,"lcd_revolve_mode":{"select_id":0},"LCD_sleep":0}})"};
}

TEST_F(Feedback, LockAndUnlockResultsShowTheirOwnTextsAndLockTheTouches) {
    // Started away from the home page, so that the jump to page 3 caused by the lock can be seen.
    w->navigateTo(16);
    ASSERT_TRUE(rig.waitPage(16));
    // The device holds the new state by the time its answer comes.
    rig.api.set_rows({lcdRecord(1)});
    // The result is handed over only after the poller has read the same lock state. Otherwise the
    // poller's snapshot and the result would disagree while the expectations run.
    ASSERT_TRUE(waitUntil([&] { return w->appManager()->poller()->snapshot().lcdLockStat == 1; }));
    w->showOperationLoading();
    // The lock answer shows the lock text whatever its status.
    w->showOperation(QStringLiteral(R"({"http_type":4,"result":"00001","lock_stat":1})"));
    expectShown(w, 2, ":/general/succeed.svg", "success", tr(w, "point_info.lock"), "lock");
    EXPECT_EQ(w->lcdLockState, 1);
    EXPECT_TRUE(w->touchHandler()->isLocked());
    // The guide is only marked as due while the lock text is up. Firing the hide timer below must
    // use up that mark and return the overlay to idle.
    EXPECT_TRUE(w->guideAfterOverlay);
    EXPECT_TRUE(rig.waitPage(3)) << "locked from page 16: home first";
    ui::shot(w, "locked");
    ui::fire(w->operationHideTimer());
    EXPECT_FALSE(w->guideAfterOverlay);
    EXPECT_EQ(w->operationStateValue(), 0);

    // Same order as for the lock: first the device's record, then the poller's reading, then the
    // result.
    rig.api.set_rows({lcdRecord(0)});
    ASSERT_TRUE(waitUntil([&] { return w->appManager()->poller()->snapshot().lcdLockStat == 0; }));
    w->showOperation(QStringLiteral(R"({"http_type":4,"result":"00000","lock_stat":0})"));
    expectShown(w, 2, ":/general/succeed.svg", "success", tr(w, "point_info.unlock"), "unlock");
    EXPECT_EQ(w->lcdLockState, 0);
    EXPECT_FALSE(w->touchHandler()->isLocked());
}

TEST_F(Feedback, StandbyResultsEnterAndLeaveTheStandbyPage) {
    // Loading comes first, so state 2 afterwards has to come from the standby result itself.
    w->showOperationLoading();
    w->showOperation(QStringLiteral(R"({"http_type":37,"result":"00000"})"));
    EXPECT_EQ(w->operationStateValue(), 2);
    // The page change is waited for, since it need not be finished when showOperation returns.
    ASSERT_TRUE(waitUntil([&] { return w->standbyShown(); }));
    ui::shot(w, "standby entered");
    w->showOperation(QStringLiteral(R"({"http_type":38,"result":"00000"})"));
    ASSERT_TRUE(waitUntil([&] { return !w->standbyShown(); }));
    EXPECT_TRUE(rig.waitPage(3));
}

// The speed test from its button on media settings page 1: loading, a
// poll every 3 s while the storage reports no speed, then the speed kept
// on screen until the next touch, which does nothing else.
TEST_F(Feedback, TheSpeedTestPollsUntilASpeedComesAndKeepsItUntilTheNextTouch) {
    // Every storage answers alike, whichever the device presents.
    const auto storages = [](int test, double speed) {
        // Builds an array of four storages with index 0 to 3, with a comma before each but the
        // first. std::to_string writes 25.5 as 25.500000, which is still a valid JSON number.
        std::string list;
        for (int i = 0; i < 4; ++i)
            list += (i ? "," : "") + std::string(R"({"index":)") + std::to_string(i) +
                    R"(,"status":1,"speed_test_status":)" + std::to_string(test) +
                    R"(,"write_speed":)" + std::to_string(speed) + "}";
        return R"({"rsp":"succeed","status":"00000","data":[)" + list + "]}";
    };
    const std::string running = storages(1, 0);
    const std::string done = storages(2, 25.5);
    // Kept in a variable because both set_rows calls pass it along with the storage reading.
    const ui::FakeApi::Row start{"/storage", "setinfo", "test_storage_speed", "", R"({"rsp":"succeed","status":"00000"})"};
    rig.api.set_rows({start, {"/storage", "getinfo", "storage_status", "", running}});
    w->navigateTo(22);
    ASSERT_TRUE(rig.waitPage(22));
    w->onDiskSpeedClicked();
    // The loading state must be up as soon as the click returns, before the device has answered.
    EXPECT_EQ(w->operationStateValue(), 1);
    ASSERT_TRUE(rig.api.wait_for("/storage", "", 5000).has_value());
    QTimer *poll = w->speedTestPollTimer();
    ASSERT_TRUE(waitUntil([&] { return poll->isActive(); }));
    EXPECT_EQ(poll->interval(), 3000);
    ui::shot(w, "speed test running");

    for (int round = 0; round < 2; ++round) {
        // The number of requests so far serves as the starting point for wait_for, so an earlier
        // storage request cannot pass for the one this round's poll sends.
        const int seq = static_cast<int>(rig.api.requests().size());
        ui::fire(poll);
        ASSERT_TRUE(rig.api.wait_for("/storage", "", 5000, seq).has_value());
        EXPECT_TRUE(poll->isActive()) << "polled again 3 s later";
        EXPECT_EQ(w->operationStateValue(), 1) << "still loading";
    }

    // The device now reports the end of the test with a speed. The next poll must stop the timer
    // and replace the loading state with the speed, given to two decimals.
    rig.api.set_rows({start, {"/storage", "getinfo", "storage_status", "", done}});
    ui::fire(poll);
    EXPECT_FALSE(poll->isActive());
    expectShown(w, 2, ":/general/succeed.svg", "success", QStringLiteral("25.50 MB/s"), "speed");
    EXPECT_FALSE(w->operationHideTimer()->isActive()) << "kept open";
    EXPECT_TRUE(w->keepOpen);
    ui::shot(w, "speed kept open");

    // The tap that closes the overlay must be used up by it, so page 22 is still expected after
    // things have settled.
    ui::tap(w, {320, 100});
    ASSERT_TRUE(waitUntil([&] { return !w->operationOverlayWidget()->isVisible(); }));
    Rig::settle();
    EXPECT_EQ(w->currentPageIndex(), 22);
    EXPECT_EQ(w->operationStateValue(), 0);
}

TEST_F(Feedback, APollStoppedByAPageChangeEndsTheLoadingState) {
    w->showOperationLoading();
    // Here the result names a storage, so polling begins. The same type without a storageId ends
    // the loading state at once, as a row of ResultsByRequestCode shows.
    w->showOperation(QStringLiteral(R"({"http_type":10,"result":"00000","storageId":0})"));
    ASSERT_TRUE(w->speedTestPollTimer()->isActive());
    ++w->pageChangeCount; // a page change meanwhile
    // The count no longer matches the one from the start of the poll, so this shot must give up
    // with a failure instead of asking again.
    ui::fire(w->speedTestPollTimer());
    EXPECT_EQ(w->operationStateValue(), 3);
    EXPECT_EQ(w->operationTextLabel()->text(), tr(w, "point_info.failed"));
    EXPECT_FALSE(w->speedTestPollTimer()->isActive());
}

// A request the daemon never answers: the touches come back after the
// worker time-out plus the grace time, with the failure.
TEST_F(Feedback, ALoadingStateWithoutAResultEndsAfterTheWorkerTimeOut) {
    struct Restore {
        // The saved values are read when the object is created, before the change below. The
        // destructor puts them back on every way out, including the early return of a failed
        // ASSERT, so later tests get the usual time-outs.
        ApiTimeouts saved = api_timeouts();
        ~Restore() { api_set_timeouts(saved); }
    } restore;
    ApiTimeouts t = restore.saved;
    // Set before the loading state begins, because the loading timer's interval is expected to be
    // this value plus the grace time.
    t.worker_io_ms = 3000;
    api_set_timeouts(t);
    rig.api.set_rows({{"/system", "setinfo", "syscontrol", "power_off", "", ui::FakeApi::kSilence}});
    w->navigateTo(16);
    ASSERT_TRUE(rig.waitPage(16));
    w->showOperationLoading();
    w->requestQueue()->enqueue(ApiJson::parse(R"({"http_type":37})"));
    // Makes sure the request has reached the device and is really left without an answer before
    // the timer is examined.
    ASSERT_TRUE(rig.api.wait_for("/system", "power_off", 5000).has_value());
    ASSERT_TRUE(w->operationLoadingTimer()->isActive());
    EXPECT_EQ(w->operationLoadingTimer()->interval(), 3000 + Widget::kLoadingGraceMs);

    // Touches are swallowed meanwhile.
    ui::swipe(w, {500, 100}, {100, 100});
    // Gives a wrongly accepted swipe time to change the page. Checked at once, the page would
    // still be 16 either way.
    Rig::settle();
    EXPECT_EQ(w->currentPageIndex(), 16);

    ui::fire(w->operationLoadingTimer());
    expectShown(w, 3, ":/general/failed.svg", "failed", tr(w, "point_info.failed"), "timed out");
    ui::fire(w->operationHideTimer());
    EXPECT_EQ(w->operationStateValue(), 0);
    // The same swipe that did nothing during loading now has to lead to page 17, which shows that
    // it was the loading state that held it back.
    ui::swipe(w, {500, 100}, {100, 100});
    EXPECT_TRUE(rig.waitPage(17)) << "the touches are back";
    // The request's own failure, once its time-out ends, shows nothing more.
    EXPECT_TRUE(waitUntil([&] { return w->requestQueue()->msg_queue.empty(); }));
}

TEST_F(Feedback, MalformedResultTextsAreIgnored) {
    // The texts fail at different depths: no JSON object at all, a required member missing, a
    // member of the wrong type, a number that is not an int (4.5, 1e300), a wrong type in an
    // optional member, and a text that breaks off before its closing brace.
    const char *texts[] = {
        "",
        "not json",
        "[1,2]",
        "42",
        R"("a string")",
        R"({"result":"00000"})",
        R"({"http_type":4})",
        R"({"http_type":"4","result":"00000"})",
        R"({"http_type":4.5,"result":"00000"})",
        R"({"http_type":1e300,"result":"00000"})",
        R"({"http_type":4,"result":0})",
        R"({"http_type":4,"result":null})",
        R"({"origin":5,"http_type":4,"result":"00000"})",
        R"({"http_type":4,"result":"00000","lock_stat":"1"})",
        R"({"http_type":10,"result":"00000","storageId":[0]})",
        R"({"http_type":24,"result":"00000","index":true})",
        R"({"http_type":23,"result":"00000","new_index_edit":{}})",
        "{\"http_type\":4,\"result\":\"\xff\xfe\"",
    };
    // Loading is shown once and not renewed between the texts. Any text taken for a result would
    // end it, and the following rounds would fail as well.
    w->showOperationLoading();
    // One text carries lock_stat as the string "1". The saved value shows at the end that it was
    // not taken for a lock.
    const int lock = w->lcdLockState;
    for (const char *t : texts) {
        w->showOperation(QString::fromLatin1(t));
        EXPECT_EQ(w->operationStateValue(), 1) << t;
        EXPECT_EQ(w->operationTextLabel()->text(), tr(w, "point_info.loading")) << t;
    }
    EXPECT_EQ(w->lcdLockState, lock);
    // A Wi-Fi result belongs to the Wi-Fi control: nothing shown here.
    w->showOperation(QStringLiteral(R"({"origin":"wifi_ui","http_type":93,"result":"00000","opt":"x"})"));
    EXPECT_EQ(w->operationStateValue(), 1);
    ui::shot(w, "loading");
}

} // namespace
