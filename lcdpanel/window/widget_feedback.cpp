// The operation overlay: a small card under the status bar that shows
// "loading" while a request runs, then its success, failure or a warning
// for 1.5 s, and the handling of every result text of the request queue
// (LCD lock, theme, standby, the list dialog's row, the storage speed test,
// the Wi-Fi hand-off).
//
// Touches are swallowed from the loading state until the overlay hides. A
// loading state whose result never comes (a message the queue drops, a
// result that shows nothing, a speed test abandoned by a page change) ends
// as a failure after the request layer's worker time-out plus
// kLoadingGraceMs, so the touch block always ends.
#include "widget.h"

#include "api_storage.h"
#include "api_transport.h"
#include "appmanager.h"
#include "http_com.h"
#include "json_parse.h"
#include "svgiconlabel.h"
#include "toucheventhandler.h"
#include "uitextmanager.h"

#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFbHideMs = 1500;
// The wait before each question about the speed test. The timer is single-shot and started again
// after an answer without a speed, so questions never overlap.
constexpr int kFbSpeedPollMs = 3000;

const QString kFbLoadingIcon = QStringLiteral(":/general/loading.svg");
const QString kFbSucceedIcon = QStringLiteral(":/general/succeed.svg");
const QString kFbFailedIcon = QStringLiteral(":/general/failed.svg");
const QString kFbWarningIcon = QStringLiteral(":/general/warning.svg");

// An integer member of a result: false when it is there but not a whole
// number in int range (the result is then ignored); *present tells whether
// it is there.
bool fb_intMember(const QJsonObject &o, const char *key, bool *present, int *value) {
    // A missing key reads as undefined, while a JSON null counts as present and then fails the
    // number test.
    const QJsonValue v = o.value(QLatin1String(key));
    *present = !v.isUndefined();
    // Absence is no error, and *value keeps what the caller put there.
    if (!*present)
        return true;
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // 4.0 passes as 4, while 4.5 is refused. The range test has to come before the cast, because
    // converting a double outside the int range is undefined.
    if (!std::isfinite(d) || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
        return false;
    *value = static_cast<int>(d);
    return true;
}

// Decides the look of the card only. "4" and "5" are the codes showOperation puts in for a locked
// and an unlocked LCD.
bool fb_successStatus(const QString &status) {
    static const QStringList ok{QStringLiteral("00000"), QStringLiteral("000000"), QStringLiteral("00010"),
                                QStringLiteral("2"),     QStringLiteral("3"),      QStringLiteral("4"),
                                QStringLiteral("5")};
    return ok.contains(status);
}

// A style sheet rule that selects on a dynamic property is not applied anew when the property
// changes; taking the style off and putting it on again makes Qt match the rules afresh.
void fb_repolish(QWidget *w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

} // namespace

// Creates the widgets and the three timers together. showState relies on this: it tests the
// widgets for null and then uses the timers without a test.
void Widget::buildOperationOverlay() {
    operationOverlay = new QWidget(pageContainer);
    operationOverlay->setGeometry(0, 30, 640, 40);
    operationOverlay->setProperty("class", QStringLiteral("v2-operation-overlay"));
    // The strip takes the touches on itself instead of letting them through to the page below.
    operationOverlay->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // A plain QWidget needs this attribute to paint the background its style sheet gives it.
    operationOverlay->setAttribute(Qt::WA_StyledBackground, true);
    operationOverlay->hide();

    operationCard = new QWidget(operationOverlay);
    // Centred for the start, (640 - 160) / 2 = 240; layoutCard sets a new geometry for each text.
    operationCard->setGeometry(240, 0, 160, 40);
    operationCard->setProperty("class", QStringLiteral("v2-operation-card"));
    operationCard->setAttribute(Qt::WA_StyledBackground, true);

    operationIcon = createSvgIconLabel(operationCard, kFbLoadingIcon, QSize(24, 24), QStringLiteral("v2-operation-icon"));
    operationIcon->move(18, 8);
    operationIcon->setProperty("state", QStringLiteral("loading"));
    refreshStyle(nullptr, operationIcon, nullptr);

    operationText = new QLabel(operationCard);
    operationText->setGeometry(52, 6, 90, 28);
    operationText->setProperty("class", QStringLiteral("v2-operation-text"));
    operationText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    operationText->setFixedHeight(28);

    operationHideTimer_ = new QTimer(this);
    operationHideTimer_->setSingleShot(true);
    connect(operationHideTimer_, &QTimer::timeout, this, &Widget::onOperationHideTimeout);

    operationLoadingTimer_ = new QTimer(this);
    operationLoadingTimer_->setSingleShot(true);
    connect(operationLoadingTimer_, &QTimer::timeout, this, &Widget::onOperationLoadingTimeout);

    speedTestTimer_ = new QTimer(this);
    speedTestTimer_->setSingleShot(true);
    speedTestTimer_->setTimerType(Qt::CoarseTimer);
    speedTestTimer_->setInterval(kFbSpeedPollMs);
    connect(speedTestTimer_, &QTimer::timeout, this, &Widget::onSpeedTestPollTimeout);
}

// ---- card layout -------------------------------------------------------------

void Widget::layoutCard(QWidget *overlay, QWidget *card, QWidget *icon, QLabel *label, const QFont &font,
                        const QString &text) {
    if (!overlay || !card || !icon || !label)
        return;
    // A geometry without width has its right edge left of its left edge. The fixed numbers of a
    // 640 by 40 strip are used then, and they equal what the formulas give for that size.
    const QRect r = overlay->geometry();
    const bool valid = r.right() >= r.left();
    const int W = valid ? r.width() : 640;
    // The widest text allowed, 640 - 102 = 538. With the 70 for icon and margins it makes 608, the
    // widest card M.
    const int E = valid ? std::max(1, W - 102) : 538;
    const int M = valid ? W - 32 : 608;
    const int H = valid ? r.height() : 40;
    const int iconTop = valid ? (H - 24) / 2 : 8;
    const int textTop = valid ? (H - 28) / 2 : 6;

    const QFontMetrics fm(font);
    // Shortened first and measured afterwards, so the card fits the text really shown, ellipsis
    // included.
    const QString shown = fm.elidedText(text, Qt::ElideRight, E);
    const int T = std::max(1, fm.horizontalAdvance(shown));
    // The 70 is 18 on either side plus 34 for the icon and its gap. A text of 100 gives a card of
    // 170 at x 235; a text of 30 would give 100 and is raised to the minimum of 120.
    const int C = std::max(std::min(T + 70, M), 120);
    card->setGeometry((W - C) / 2, 0, C, H);
    // Centres icon and text together when the minimum width leaves room: with a text of 30 in a
    // card of 120 the icon starts at (120 - 30 - 34) / 2 = 28. Otherwise it is the margin of 18.
    const int iconX = std::max(18, (C - T - 34) / 2);
    icon->setGeometry(iconX, iconTop, 24, 24);
    label->setGeometry(iconX + 34, textTop, T, 28);
    label->setText(shown);
}

// The font must be settled before the text is measured, or the card would be sized and the text
// cut for another font. The other widgets are tested in layoutCard.
void Widget::layoutOperationCard(const QString &text) {
    if (!operationText)
        return;
    operationText->ensurePolished(); // the theme's font
    layoutCard(operationOverlay, operationCard, operationIcon, operationText, operationText->font(), text);
}

// ---- the show operations -------------------------------------------------------

void Widget::showState(int state, const QString &icon, const QString &word, const QString &text, bool keepOpenRule) {
    // With no overlay there is no hide timer to end the touch block, so it has to end here.
    if (!operationOverlay || !operationIcon || !operationText) {
        keepOpen = false;
        if (touch)
            touch->clearBusy();
        return;
    }
    // Read before keepOpen is cleared below. Only showOperationText passes keepOpenRule, so any
    // other message ends the stay of an open card.
    const bool keep = keepOpenRule && keepOpen;
    if (!keepOpenRule)
        keepOpen = false;
    // A hide still pending from the previous message would otherwise cut this one short.
    operationHideTimer_->stop();
    if (state == 1) {
        if (touch)
            touch->setBusy();
        // Gives each loading state its own number, by which a speed test later tells whether the
        // one on display is still its own.
        ++loadingSerial;
        operationLoadingTimer_->start(api_timeouts().worker_io_ms + kLoadingGraceMs);
    } else {
        operationLoadingTimer_->stop();
    }
    // 1 is loading, 2 success, 3 failure, 4 warning, and 0 means hidden.
    operationState = state;

    setLabelIcon(operationIcon, icon);
    operationIcon->setProperty("state", word);
    refreshStyle(nullptr, operationIcon, nullptr);
    layoutOperationCard(text);
    // The property must be set before the repolish, which matches the style rules against it.
    operationText->setProperty("state", word);
    fb_repolish(operationText);

    operationOverlay->raise();
    operationOverlay->show();
    // No hide timer for loading: a result replaces it, or operationLoadingTimer_ ends it.
    if (state == 1)
        return;
    // The card stays without a time limit but the touches come back. operationState stays set too,
    // so counted gesture guides hold off meanwhile.
    if (keep) {
        if (touch)
            touch->clearBusy();
        return;
    }
    // A touch block begun by loading lasts through this time as well and ends in
    // finishOperationOverlay.
    operationHideTimer_->start(kFbHideMs);
}

void Widget::showOperationLoading() {
    if (!operationOverlay || !operationIcon || !operationText || !texts)
        return;
    showState(1, kFbLoadingIcon, QStringLiteral("loading"), texts->text(QStringLiteral("point_info.loading")), false);
}

// Without the text manager nothing is shown and the touch block ends.
void Widget::showOperationStatus(const QString &status) {
    if (!texts) {
        keepOpen = false;
        if (touch)
            touch->clearBusy();
        return;
    }
    // The status forms the key, so "00000" looks up "status code list.00000"; the four short codes
    // below have texts of their own.
    QString key = QStringLiteral("status code list.") + status;
    if (status == QLatin1String("4")) {
        key = QStringLiteral("point_info.lock");
        // The guide cannot show while the card is up, so this only notes the wish;
        // finishOperationOverlay asks for the guide of the page shown by then.
        guideAfterOverlay = true;
    } else if (status == QLatin1String("5")) {
        key = QStringLiteral("point_info.unlock");
        guideAfterOverlay = true;
    } else if (status == QLatin1String("2")) {
        key = QStringLiteral("point_info.restart");
    } else if (status == QLatin1String("3")) {
        key = QStringLiteral("point_info.executing");
    }
    const bool ok = fb_successStatus(status);
    showState(ok ? 2 : 3, ok ? kFbSucceedIcon : kFbFailedIcon, ok ? QStringLiteral("success") : QStringLiteral("failed"),
              texts->text(key), false);
}

void Widget::showOperationResult(int code) {
    if (!texts) {
        keepOpen = false;
        if (touch)
            touch->clearBusy();
        return;
    }
    // Stays for negative codes without a text of their own, such as the -3 of showOperationDone.
    const char *key = "point_info.failed";
    switch (code) {
    case -2: key = "point_info.invalid_param"; break;
    case -4: key = "point_info.no_signal"; break;
    case -5: key = "point_info.disk_full"; break;
    case -6: key = "point_info.disk_invalid"; break;
    case -9: key = "point_info.ndi open"; break;
    case -13: key = "point_info.stream open"; break;
    default:
        // Zero and any positive code count as success.
        if (code >= 0)
            key = "point_info.succeed";
        break;
    }
    const bool ok = code >= 0;
    showState(ok ? 2 : 3, ok ? kFbSucceedIcon : kFbFailedIcon, ok ? QStringLiteral("success") : QStringLiteral("failed"),
              texts->text(QLatin1String(key)), false);
}

void Widget::showOperationDone(bool ok) { showOperationResult(ok ? 0 : -3); }

// Takes a finished text instead of a key, and is the one message that can stay open, when keepOpen
// was set just before the call.
void Widget::showOperationText(bool ok, const QString &text) {
    showState(ok ? 2 : 3, ok ? kFbSucceedIcon : kFbFailedIcon, ok ? QStringLiteral("success") : QStringLiteral("failed"),
              text, true);
}

void Widget::showOperationWarning(const QString &text) {
    showState(4, kFbWarningIcon, QStringLiteral("warning"), text, false);
}

// ---- hiding ------------------------------------------------------------------------

void Widget::finishOperationOverlay() {
    // Both timers are stopped, so that neither fires later into a hidden overlay or a newer
    // message.
    if (operationHideTimer_)
        operationHideTimer_->stop();
    if (operationLoadingTimer_)
        operationLoadingTimer_->stop();
    keepOpen = false;
    if (operationOverlay)
        operationOverlay->hide();
    if (touch)
        touch->clearBusy();
    // Has to be 0 before the guide is asked for: showGestureGuide turns a counted request down in
    // any other state.
    operationState = 0;
    if (guideAfterOverlay) {
        // Cleared before the call, so one lock change asks for the guide once.
        guideAfterOverlay = false;
        showGestureGuide(currentPageIndex(), true);
    }
}

void Widget::onOperationHideTimeout() { finishOperationOverlay(); }

// No result came for the loading state in time: it ends as a failure, and a
// speed test it waited for is abandoned.
void Widget::onOperationLoadingTimeout() {
    operationLoadingTimer_->stop();
    // A result may have replaced the loading state already; its card must not turn into a failure.
    if (operationState != 1)
        return;
    // Stops the polling as well, or a late speed would bring up a card after the failure was
    // shown.
    if (speedTestTimer_)
        speedTestTimer_->stop();
    speedTestSerial = -1;
    showOperationDone(false);
}

// ---- results -----------------------------------------------------------------------

void Widget::updateEditIndex(int index) {
    // The model is kept in step with the page, so a later update from it marks the same row.
    editModeVm.value = index;
    emit requestEditModePageUpdate(editModeVm);
}

void Widget::showOperation(QString const &result) {
    const QJsonDocument doc = json_document_parse<QJsonDocument>(result.toUtf8());
    // Text that is no JSON object is dropped without a message; a loading state then runs on to
    // its time-out.
    if (!doc.isObject())
        return;
    const QJsonObject o = doc.object();
    const QJsonValue origin = o.value(QLatin1String("origin"));
    if (!origin.isUndefined() && !origin.isString())
        return;
    // A missing origin reads as an empty string and goes on below. Wi-Fi results are handed on as
    // the whole text, before any member is checked.
    if (origin.toString() == QLatin1String("wifi_ui")) {
        if (appMgr)
            appMgr->handleWifiResult(result);
        return;
    }
    const QJsonValue resultValue = o.value(QLatin1String("result"));
    bool hasCode = false;
    int code = 0;
    // A result needs a whole-number http_type and a result member; without them it cannot be
    // matched to a request.
    if (!fb_intMember(o, "http_type", &hasCode, &code) || resultValue.isUndefined() || !hasCode)
        return;
    if (!resultValue.isString())
        return;
    QString status = resultValue.toString();

    bool hasEdit = false, hasLock = false, hasBright = false, hasStorage = false, hasIndex = false;
    int editIndex = 0, lock = 0, bright = 0, storageId = 0, index = 0;
    // One malformed member drops the whole result. All of them are read before the switch, so
    // nothing has been changed halfway by then.
    if (!fb_intMember(o, "new_index_edit", &hasEdit, &editIndex) || !fb_intMember(o, "lock_stat", &hasLock, &lock) ||
        !fb_intMember(o, "sleep_bright", &hasBright, &bright) || !fb_intMember(o, "storageId", &hasStorage, &storageId) ||
        !fb_intMember(o, "index", &hasIndex, &index))
        return;
    // Narrower than fb_successStatus: "000000" gets a success card but is not ok here, so the
    // branches for theme, standby and speed test do not act on it.
    const bool ok = status == QLatin1String("00000");
    // A result that shows nothing ends the loading state it answers.
    const auto unshown = [this] {
        // Tested first, because a result may come with no loading state on display, and a failure
        // card would then appear out of nowhere.
        if (operationState == 1)
            showOperationDone(false);
    };

    switch (code) {
    case 4:
        if (hasBright)
            return;
        // With lock_stat present the lock state decides what is shown: the status is replaced by
        // "4" or "5", which pick the lock texts and ask for the guide afterwards.
        if (hasLock) {
            lcdLockState = lock;
            if (touch)
                touch->setLocked(lock != 0);
            if (lock == 1) {
                // A lock taken on page 16 or 37 leaves that page for page 3; other pages stay in
                // view.
                const int page = currentPageIndex();
                if (page == 16 || page == 37)
                    navigateTo(3);
                status = QStringLiteral("4");
            } else {
                status = QStringLiteral("5");
            }
        } else if (ok && hasEdit) {
            updateEditIndex(editIndex);
        }
        showOperationStatus(status);
        return;
    case 10:
        if (!hasStorage) {
            unshown();
            return;
        }
        // Makes a poll still waiting from an earlier test stale, since it compares its own number
        // with this count. The new test gets the raised number.
        ++pageChangeCount;
        if (ok) {
            // The answer came: the loading state now waits for the test.
            if (operationState == 1)
                operationLoadingTimer_->start(api_timeouts().worker_io_ms + kLoadingGraceMs);
            // Ties the test to the loading state now on display, so that giving up the test cannot
            // end a later one.
            speedTestSerial = loadingSerial;
            startSpeedTestPoll(storageId, pageChangeCount);
        } else {
            showOperationStatus(status);
        }
        return;
    case 24:
        // A success must name theme 0 or 1 to be applied. Any result without an index ends the
        // loading state as a failure.
        if (!hasIndex || (ok && index != 0 && index != 1)) {
            unshown();
            return;
        }
        if (ok) {
            // Applied before the status is shown, so the card is measured and styled with the new
            // theme.
            applyTheme(index == 1 ? QStringLiteral("blue") : QStringLiteral("black"));
            themeIndex = index;
            if (hasEdit)
                updateEditIndex(editIndex);
        }
        showOperationStatus(status);
        return;
    case 37:
        if (!ok) {
            unshown();
            return;
        }
        {
            StandbyPageVM vm;
            // The address comes from the poller's latest snapshot, so no request is made; without
            // the manager the page gets the model's default.
            if (appMgr)
                vm.ipAddress = QString::fromStdString(appMgr->poller()->snapshot().lanIp);
            // Closes the confirmation that onConfirmDialogConfirmed left open for type 4.
            openDialog = -1;
            dialogOpen = false;
            emit requestStandbyEnter(vm);
        }
        showOperationStatus(status);
        return;
    case 38:
        if (!ok) {
            unshown();
            return;
        }
        emit requestStandbyExit();
        navigateTo(3);
        showOperationStatus(status);
        return;
    case 23:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
    case 32:
    case 33:
    case 34:
    case 35:
    case 90:
        // The row moves on success alone, so after a refusal the dialog still marks the old
        // choice.
        showOperationStatus(status);
        if ((ok || status == QLatin1String("000000")) && hasEdit)
            updateEditIndex(editIndex);
        return;
    case 41:
        // The count-down page already says the device shuts down: only a
        // refusal has something to tell.
        if (ok)
            unshown();
        else
            showOperationStatus(status);
        return;
    // Only sets the counter; neither the card nor a loading state is touched.
    case 55:
        discoverCheckCounter = 1;
        return;
    // Codes without a case, such as 36, 39 and 40, show their status and change nothing else.
    default:
        showOperationStatus(status);
        return;
    }
}

// ---- the storage speed test --------------------------------------------------------

void Widget::startSpeedTestPoll(int storageId, int generation) {
    // A caller without a number gets a fresh one, which also makes earlier polls stale.
    if (generation < 0)
        generation = ++pageChangeCount;
    speedTestStorage = storageId;
    speedTestGeneration = generation;
    // There is one timer, so a new test takes the place of a poll still waiting, just as its
    // storage and number replace the old ones.
    if (speedTestTimer_)
        speedTestTimer_->start(kFbSpeedPollMs);
}

void Widget::onSpeedTestPollTimeout() {
    speedTestTimer_->stop();
    // Copied, because the member is overwritten when another test starts, while this poll must be
    // judged by its own number.
    const int g = speedTestGeneration;
    // Stopped by a page change or a newer test: the loading state it held
    // up (when still shown) ends as a failure.
    const auto abandon = [this] {
        // If the test belonged to loading state 7 and state 8 is on display, that one waits for
        // another request and is left alone.
        if (operationState == 1 && speedTestSerial == loadingSerial)
            showOperationDone(false);
        speedTestSerial = -1;
    };
    if (g != pageChangeCount) {
        abandon();
        return;
    }
    if (!appMgr) {
        speedTestSerial = -1;
        showOperationDone(false);
        return;
    }
    const float speed = api_storage_status_2(speedTestStorage);
    // Checked again after the request: the count may have moved while it ran, and the speed would
    // then appear on a page that did not ask for it.
    if (g != pageChangeCount) {
        abandon();
        return;
    }
    if (speed > 0) {
        speedTestSerial = -1;
        // Set directly before showOperationText, the one message that honours it. The speed then
        // stays readable while touches work again.
        keepOpen = true;
        // Two decimals, so 23.456 is shown as "23.46 MB/s".
        showOperationText(true, QStringLiteral("%1 MB/s").arg(static_cast<double>(speed), 0, 'f', 2));
        return;
    }
    // No speed yet, so it asks again under the same number. The loading timer is not restarted
    // here, and its time-out ends a test that never gives a speed.
    startSpeedTestPoll(speedTestStorage, g);
}
