// Control pages 2 and 3: the preset pad and the image controls, two rows
// of four buttons each in a tally frame. They only emit signals; the main
// window sends the requests.
#include "controlpages.h"

#include "controlpages_common.h"

#include "uitextmanager.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A picture scaled to a square, its path kept as pageframe::iconPathOf
// reads it.
void setScaledIcon(QLabel *label, const QString &path, int side) {
    // applyLook comes through here on every update; the early return saves loading and scaling the
    // same picture again.
    if (pageframe::iconPathOf(label) == path)
        return;
    // Stored before loading, so a path that yields no picture is not tried again on every update.
    label->setProperty("iconPath", path);
    const QPixmap p(path);
    // A null pixmap goes in as it is, which empties the label; scaling one would only make Qt
    // print a warning.
    label->setPixmap(p.isNull() ? p : p.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Four columns, two rows. Button 5 is column 1, row 1: x = 6 + 158 = 164, y = 6 + 64 = 70. The
// last column ends at 480 + 153 = 633, inside the frame's 640.
QRect padButtonRect(int i) { return QRect(6 + 158 * (i % 4), 6 + 64 * (i / 4), 153, 54); }

// The button's content: a vertical layout of an upper and a lower area
// inside the button's own horizontal layout.
void buttonContent(QPushButton *button, const QMargins &margins, int spacing, QWidget **upper, int upperStretch,
                       QWidget **lower, int lowerStretch) {
    // Everything made here is parented below the button and is deleted with it. The two areas come
    // back bare; the caller gives each its own layout. Plain widgets and text labels ignore mouse
    // presses, so a tap on them still reaches the button.
    auto *outer = new QHBoxLayout(button);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(button);
    outer->addWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    *upper = new QWidget(content);
    *lower = new QWidget(content);
    column->addWidget(*upper, upperStretch);
    column->addWidget(*lower, lowerStretch);
}

} // namespace

// ---- control page 2: the preset pad ------------------------------------

ControlPage2Widget::ControlPage2Widget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    fonts = pageframe::makeFontTable(control_pages::kFontBase);
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");

    tallyFrame = new QFrame(this);
    tallyFrame->setGeometry(0, 0, 640, 142);
    tallyFrame->setProperty("class", "frame6");
    presetGroup = new QButtonGroup(this);

    // The index ties everything together: the group id, the slot in presetButtons, the place in
    // the three label lists and the number sent with ptz_ctrl. The lists are filled by append, so
    // the loop has to run in order.
    for (int i = 0; i < 8; ++i) {
        auto *button = new QPushButton(tallyFrame);
        button->setGeometry(padButtonRect(i));
        // onButtonLongPress finds the button by this name.
        button->setObjectName(QStringLiteral("btn%1").arg(i));
        button->setProperty("class", "ctr-btn");
        button->setFont(fonts[4]);
        presetGroup->addButton(button, i);
        presetButtons[i] = button;
        // The index is captured by value, as the loop variable is gone when the click comes.
        connect(button, &QPushButton::clicked, this, [this, i] { handleButtonAction(i, 0); });

        QWidget *upper, *lower;
        buttonContent(button, QMargins(10, 3, 10, 2), 1, &upper, 1, &lower, 2);

        auto *upperLayout = new QVBoxLayout(upper);
        upperLayout->setContentsMargins(0, 1, 0, 0);
        upperLayout->setSpacing(0);
        auto *icon = new QLabel(upper);
        icon->setAlignment(Qt::AlignCenter);
        // Button 0 has a picture where the others have the text P1 to P7, which is why applyLook
        // treats its icon apart.
        if (i == 0) {
            setScaledIcon(icon, QStringLiteral(":/control2/p0.svg"), 26);
        } else {
            icon->setProperty("class", "ctr-btn-label-icon");
            icon->setText(QStringLiteral("P%1").arg(i));
            icon->setFont(fonts[13]);
        }
        upperLayout->addStretch(1);
        upperLayout->addWidget(icon, 0, Qt::AlignCenter);
        upperLayout->addStretch(1);

        auto *lowerLayout = new QVBoxLayout(lower);
        lowerLayout->setContentsMargins(0, 0, 0, 0);
        lowerLayout->setSpacing(5);
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        auto *addr = new QLabel(lower);
        setScaledIcon(addr, QStringLiteral(":/control2/addr.svg"), 15);
        auto *name = new QLabel(lower);
        name->setAlignment(Qt::AlignCenter);
        name->setProperty("class", "ctr-btn-label");
        name->setFont(fonts[1]);
        // Stands until the first updateFromVm puts in the translated name; the other names are
        // empty until then.
        if (i == 0)
            name->setText(QStringLiteral("Home"));
        // The address icon stays at the left edge, while the equal stretches centre the name in
        // the rest of the row.
        row->addWidget(addr);
        row->addStretch(1);
        row->addWidget(name);
        row->addStretch(1);
        lowerLayout->addStretch(1);
        lowerLayout->addLayout(row);
        lowerLayout->addStretch(1);

        presetIconLabels.append(icon);
        presetAddrIcons.append(addr);
        presetNameLabels.append(name);
    }

    // Takes the pressed look back two seconds after a tap. It also runs once after construction,
    // and press_hide then stops it.
    pressHideTimer = new QTimer(this);
    pressHideTimer->setInterval(2000);
    // This form of connect is matched by name at run time: if press_hide were renamed or no longer
    // a slot, the build would still pass and only a warning would appear.
    connect(pressHideTimer, SIGNAL(timeout()), this, SLOT(press_hide()));
    pressHideTimer->start();

    installEventFilter(this);
}

int ControlPage2Widget::onSwipeLeft(int) { return 5; }
int ControlPage2Widget::onSwipeRight(int) { return 3; }
int ControlPage2Widget::onEdgeSwipeToCenter(int) { return 3; }
int ControlPage2Widget::onSwipeUp(int) { return 6; }
int ControlPage2Widget::onSwipeDown(int) { return 34; }

// Holding "btn3" emits ptz_ctrl(3, 26). All eight buttons take part, the home button included, and
// an unknown name emits nothing.
int ControlPage2Widget::onButtonLongPress(int, const QString &objectName) {
    for (int i = 0; i < 8; ++i)
        if (presetButtons[i]->objectName() == objectName) {
            emit ptz_ctrl(i, 26);
            break;
        }
    return -1;
}

void ControlPage2Widget::setRetranslatePending(bool pending) { retranslatePending = pending; }

// Draws button i from presetCurrent alone, so it also wipes the pressed look that
// handleButtonAction put on. Without withHomeIcon, button 0 keeps the picture the last update gave
// it and only its label's class is set.
void ControlPage2Widget::applyLook(int i, bool withHomeIcon) {
    const bool current = presetCurrent[i] == 1;
    pageframe::setClass(presetButtons[i], current ? "ctr-btn_exist" : "ctr-btn");
    setScaledIcon(presetAddrIcons[i], current ? QStringLiteral(":/control2/addr_y.svg") : QStringLiteral(":/control2/addr.svg"),
                  15);
    pageframe::setClass(presetNameLabels[i], current ? "ctr-btn-label-y" : "ctr-btn-label");
    if (i == 0 && withHomeIcon)
        setScaledIcon(presetIconLabels[0], current ? QStringLiteral(":/control2/p0_y.svg") : QStringLiteral(":/control2/p0.svg"),
                      26);
    else
        pageframe::setClass(presetIconLabels[i], current ? "ctr-btn-label-y" : "ctr-btn-label-icon");
}

void ControlPage2Widget::updateFromVm(const ControlPage2VM &vm) {
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    // Copies are kept because press_hide redraws the buttons later, when no record is at hand.
    presetExists = vm.presetValid;
    presetName = vm.presetName;
    presetCurrent = vm.presetAtCurrentZoom;
    tallyLight = vm.tallyColorId;

    // Home takes its name from the text manager, whatever presetName[0] holds. The others show
    // their own name, or their number if it is empty: preset 3 then reads "P3". As each button is
    // redrawn, an update that comes within the two seconds ends a pressed look early.
    for (int i = 0; i < 8; ++i) {
        applyLook(i, true);
        if (i == 0)
            presetNameLabels[0]->setText(textManager->text("gesture_guide.item_home"));
        else
            presetNameLabels[i]->setText(presetName[i].isEmpty() ? QStringLiteral("P%1").arg(i) : presetName[i]);
    }
    control_pages::applyTally(tallyFrame, tallyLight);
}

// The home name is the one translated text here, and updateFromVm fetches it on every call.
void ControlPage2Widget::onLanguageChanged() {}

void ControlPage2Widget::handleButtonAction(int id, int) {
    // The id indexes presetButtons below, so anything outside 0 to 7 is dropped before the signal
    // goes out.
    if (id < 0 || id > 7)
        return;
    // Home uses another operation than the presets: button 0 emits (0, 38), button 3 emits (3,
    // 29).
    emit ptz_ctrl(id, id == 0 ? 38 : 29);
    // Marks the tap at once, without waiting for the next record. Only the button's frame changes;
    // its labels keep their look.
    pageframe::setClass(presetButtons[id], "ctr-btn_exist");
    // Starting a running timer restarts it. After taps at 0 and 1.5 seconds, both pressed looks
    // end together at 3.5 seconds, unless an update redraws the buttons sooner.
    pressHideTimer->start(2000);
}

void ControlPage2Widget::press_hide() {
    for (int i = 0; i < 8; ++i)
        applyLook(i, false);
    // The timer repeats by itself; stopping it here makes it fire once per tap.
    pressHideTimer->stop();
}

// Installed on the page alone, so events sent to the buttons do not pass through here.
bool ControlPage2Widget::eventFilter(QObject *watched, QEvent *event) {
    if (control_pages::consumedByControlPage(event))
        return true;
    return QWidget::eventFilter(watched, event);
}

// ---- control page 3: the image controls ---------------------------------

ControlPage3Widget::ControlPage3Widget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    fonts = pageframe::makeFontTable(control_pages::kFontBase);
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");

    tallyFrame = new QFrame(this);
    tallyFrame->setGeometry(0, 0, 640, 142);
    tallyFrame->setProperty("class", "frame6");
    imageGroup = new QButtonGroup(this);

    // As on the preset pad, the index links the button, its group id, both label lists and the
    // signal's argument. Updates address the buttons by fixed numbers, so reordering them means
    // changing updateFromVm and handleButtonAction too.
    for (int i = 0; i < 8; ++i) {
        auto *button = new QPushButton(tallyFrame);
        button->setGeometry(padButtonRect(i));
        // The same names as on page 2. A name identifies a button only within its page, and each
        // page compares it with its own buttons.
        button->setObjectName(QStringLiteral("btn%1").arg(i));
        button->setProperty("class", "ctr-btn");
        button->setFont(fonts[7]);
        imageGroup->addButton(button, i);
        imageButtons[i] = button;
        connect(button, &QPushButton::clicked, this, [this, i] { handleButtonAction(i); });

        QWidget *upper, *lower;
        buttonContent(button, QMargins(5, 5, 5, 2), 0, &upper, 7, &lower, 1);

        auto *upperLayout = new QVBoxLayout(upper);
        upperLayout->setContentsMargins(0, 0, 0, 0);
        upperLayout->setSpacing(0);
        auto *top = new QLabel(upper);
        top->setAlignment(Qt::Alignment(0xC4));
        top->setProperty("class", "ctr-btn-label-icon");
        top->setFont(fonts[7]);
        top->setProperty("row", i);
        top->setProperty("type", "top");
        // The stretch above this label and the one below the bottom label push the two lines of
        // text towards each other.
        upperLayout->addStretch();
        upperLayout->addWidget(top);

        auto *lowerLayout = new QVBoxLayout(lower);
        lowerLayout->setContentsMargins(0, 0, 0, 0);
        lowerLayout->setSpacing(0);
        auto *bottom = new QLabel(lower);
        bottom->setAlignment(Qt::Alignment(0xA4));
        bottom->setProperty("class", "ctr-btn-label");
        bottom->setFont(fonts[1]);
        bottom->setProperty("row", i);
        bottom->setProperty("type", "bottom");
        lowerLayout->addWidget(bottom);
        lowerLayout->addStretch();

        topLabels.append(top);
        bottomLabels.append(bottom);
    }

    installEventFilter(this);
}

int ControlPage3Widget::onSwipeLeft(int) { return 0; }
int ControlPage3Widget::onSwipeRight(int) { return 4; }
int ControlPage3Widget::onEdgeSwipeToCenter(int) { return 3; }
int ControlPage3Widget::onSwipeUp(int) { return 6; }
int ControlPage3Widget::onSwipeDown(int) { return 34; }

int ControlPage3Widget::onButtonLongPress(int, const QString &objectName) {
    // Only the first button has a long press; the others give -1 without a signal.
    if (objectName == imageButtons[0]->objectName())
        emit image_ctr_long_press(0);
    return -1;
}

void ControlPage3Widget::setRetranslatePending(bool pending) { retranslatePending = pending; }

// Each look sets the classes of all three parts, so nothing of the previous look remains,
// whichever came before.
void ControlPage3Widget::setLook(int i, Look look) {
    const char *button = "ctr-btn";
    const char *top = "ctr-btn-label-icon";
    const char *bottom = "ctr-btn-label";
    if (look == Look::Greyed) {
        // The bottom label keeps its normal class; only the frame and the top label change for a
        // greyed button.
        button = "ctr-btn_exist_none";
        top = "ctr-btn-label";
    } else if (look == Look::Pressed) {
        button = "ctr-btn_exist";
        top = bottom = "ctr-btn-label-y";
    }
    pageframe::setClass(imageButtons[i], button);
    pageframe::setClass(topLabels[i], top);
    pageframe::setClass(bottomLabels[i], bottom);
}

void ControlPage3Widget::updateFromVm(const ControlPage3VM &vm) {
    // handleButtonAction needs the lock and the white balance mode later to know which buttons
    // must stay grey.
    last = vm;
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    UITextManager *t = textManager;

    // While the lock is on, button 1 is greyed and keeps the texts it had. A status other than 0
    // or 1 leaves the texts of buttons 0 and 1 and the look of button 1 alone.
    if (vm.aeLockStatus == 1) {
        topLabels[0]->setText(t->text("Exposure.AE Lock"));
        setLook(1, Look::Greyed);
    } else if (vm.aeLockStatus == 0) {
        topLabels[0]->setText(t->textAt("Exposure.mode_list", vm.exposureModeId));
        // Button 1 changes its meaning with the exposure mode: bias, gain, shutter or iris for 0
        // to 3. An unknown mode leaves its texts as they were.
        switch (vm.exposureModeId) {
        case 0:
            topLabels[1]->setText(t->text("Exposure.EV Level"));
            // Negative numbers bring their own sign, so only the others get one: 3 reads "+3", 0
            // reads "+0", -2 reads "-2".
            bottomLabels[1]->setText((vm.exposureBias >= 0 ? QStringLiteral("+") : QString()) +
                                     QString::number(vm.exposureBias));
            break;
        case 1:
            topLabels[1]->setText(t->text("Exposure.Gain"));
            bottomLabels[1]->setText(t->text("Exposure.Gain") + QLatin1Char(' ') + QString::number(vm.exposureGain));
            break;
        case 2:
            topLabels[1]->setText(t->text("Exposure.Shutter"));
            bottomLabels[1]->setText(t->textAt("Exposure.shutter_list", vm.shutterId));
            break;
        case 3:
            topLabels[1]->setText(t->text("Exposure.Iris"));
            bottomLabels[1]->setText(t->textAt("Exposure.iris_list", vm.apertureId));
            break;
        default:
            break;
        }
        // Also takes back the grey look left from a lock that has ended.
        setLook(1, Look::Normal);
    }

    topLabels[2]->setText(t->textAt("Color.mode_list", vm.wbModeId));
    // Button 3 is the one-push action in mode 3. Its lower text is cleared, or the value from
    // another mode would remain.
    if (vm.wbModeId == 3) {
        topLabels[3]->setText(t->text("Color.One Push"));
        bottomLabels[3]->setText(QString());
        setLook(3, Look::Normal);
    } else {
        topLabels[3]->setText(t->text("Color.VAR"));
        bottomLabels[3]->setText(t->textAt("Color.var_list", vm.wbVarId));
        // The value is shown in every mode but 3, yet looks adjustable only in mode 2.
        setLook(3, vm.wbModeId == 2 ? Look::Normal : Look::Greyed);
    }

    // Buttons 1 and 3 are missing because their look was decided above; resetting them here would
    // undo the grey. For the others this also ends a pressed look.
    for (int i : {0, 2, 4, 5, 6, 7})
        setLook(i, Look::Normal);

    topLabels[4]->setText(t->text("PTZ.Zoom Speed"));
    bottomLabels[4]->setText(QString::number(vm.zoomSpeed));
    topLabels[5]->setText(t->text("PTZ.Focus Speed"));
    bottomLabels[5]->setText(QString::number(vm.focusSpeed));
    topLabels[6]->setText(t->text("NR.NR-2D"));
    // Zero is shown as a word from the text manager, other levels as the number.
    bottomLabels[6]->setText(vm.nr2dId == 0 ? t->text("statusp3.status.close") : QString::number(vm.nr2dId));
    topLabels[7]->setText(t->textAt("Camera.style_list", vm.styleId));

    control_pages::applyTally(tallyFrame, vm.tallyColorId);
}

// Nothing to set here: the labels get their texts from the text manager in updateFromVm.
void ControlPage3Widget::onLanguageChanged() {}

// The signal goes out for every tap, greyed button or not; the exceptions in the loop concern only
// the looks. With wbModeId 0, a tap on button 3 emits image_ctr(3) and the button stays grey.
void ControlPage3Widget::handleButtonAction(int id) {
    emit image_ctr(id);
    for (int i = 0; i < 8; ++i) {
        // These two tests mirror the grey cases of updateFromVm. If a condition changes there, it
        // has to change here, or a tap on any button would wipe the grey look.
        if (i == 1 && last.aeLockStatus == 1)
            continue;
        if (i == 3 && last.wbModeId != 2 && last.wbModeId != 3)
            continue;
        if (i == id) {
            // No timer takes this look back as on the preset pad; it lasts until the next
            // updateFromVm or a tap on another button.
            setLook(i, Look::Pressed);
            continue;
        }
        // Takes the pressed frame off a button tapped earlier, since no update need have come
        // between the two taps.
        pageframe::setClass(imageButtons[i], "ctr-btn");
        if (i != 3) {
            pageframe::setClass(topLabels[i], "ctr-btn-label-icon");
            pageframe::setClass(bottomLabels[i], "ctr-btn-label");
        }
    }
}

bool ControlPage3Widget::eventFilter(QObject *watched, QEvent *event) {
    // The same test as on the other control pages, applied here to events of the page itself and
    // not to those of its buttons.
    if (control_pages::consumedByControlPage(event))
        return true;
    return QWidget::eventFilter(watched, event);
}
