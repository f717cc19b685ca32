/*
 * Builds a fixed set of buttons once and then relabels them: pageIndex and shiftActive are the
 * state, and refreshKeys turns them into the keys' characters, cells and enabled flags. A click
 * sends the character stored in the key's "character" property out through textEntered. The erase
 * key takes another path: an application-wide event filter sees the raw press first and clears the
 * cancelled state, the button's pressed signal then starts the timer, and each timeout checks that
 * the key is still held before asking for another erase.
 */
#include "asciikeyboardwidget.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTouchEvent>

namespace {

constexpr int kCharacterKeys = 26;
constexpr int kColumns = 10;
constexpr int kRows = 3;
constexpr int kFirstRepeatMs = 500;
constexpr int kRepeatMs = 80;

const char kShiftIcon[] = ":/network_settings/keyboard-shift.svg";
const char kShiftActiveIcon[] = ":/network_settings/keyboard-shift-active.svg";

// A key's text shows "&" itself instead of taking it for a mnemonic.
QString literal(const QString &text) {
    QString shown = text;
    return shown.replace(QLatin1Char('&'), QLatin1String("&&"));
}

void makeKey(QPushButton *key, const QString &name) {
    key->setObjectName(name);
    // Tapping a key must not take the keyboard focus away from the widget that is being typed
    // into.
    key->setFocusPolicy(Qt::NoFocus);
    key->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Letters on page 0; digits and punctuation (printable ASCII that is no
// letter nor digit, in code order) on pages 1 and 2, 26 and 16 keys.
QStringList buildPages() {
    QString punctuation;
    // Codes 33 to 126 are 94 characters, 62 of them letters and digits, which leaves 32 for
    // punctuation. Page 1 takes the first 16, "!" to ":", after its ten digits, and page 2 starts
    // at ";". The space, code 32, is on no page.
    for (int c = 33; c <= 126; ++c) {
        const QChar ch(c);
        if (!ch.isLetterOrNumber())
            punctuation += ch;
    }
    const int digits = 10;
    return {QStringLiteral("qwertyuiopasdfghjklzxcvbnm"),
            QStringLiteral("0123456789") + punctuation.left(kCharacterKeys - digits),
            punctuation.mid(kCharacterKeys - digits)};
}

// The grid cell of character key i: ten in row 0, nine in row 1 (the
// erase key ends it), seven in row 2 between shift and the page key.
void cellOf(int i, int &row, int &column) {
    // Key 9 ends row 0, key 18 lands in row 1, column 8, and key 25 in row 2, column 7.
    // Subtracting 18 instead of 19 in the last row keeps its column 0 free for shift.
    if (i <= 9) {
        row = 0;
        column = i;
    } else if (i <= 18) {
        row = 1;
        column = i - 10;
    } else {
        row = 2;
        column = i - 18;
    }
}

} // namespace

KeyboardCharacterButton::KeyboardCharacterButton(QWidget *parent) : QPushButton(parent) {}

KeyboardCharacterButton::~KeyboardCharacterButton() = default;

void KeyboardCharacterButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // With the text cleared the style draws only the button itself; the glyph is drawn below, or
    // it would appear twice.
    option.text.clear();
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);

    const QString character = property("character").toString();
    if (character.isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(option.palette.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const QRectF ink = QFontMetricsF(font()).tightBoundingRect(character);
    // QRect's width and height count both edge pixels.
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // drawText takes the start of the baseline, so the centre of the ink, measured from that
    // point, is subtracted from the centre of the contents. Ink from 10 above the baseline to 2
    // above it has its centre at -6, which puts the baseline 6 below the middle of the key.
    const qreal x = contents.left() + contents.width() / 2.0 - (ink.left() + ink.width() / 2.0);
    const qreal y = contents.top() + contents.height() / 2.0 - (ink.top() + ink.height() / 2.0);
    painter.drawText(QPointF(x, y), character);
}

AsciiKeyboardWidget::AsciiKeyboardWidget(QWidget *parent) : QWidget(parent), pages(buildPages()) {
    // The pictures live in a static library: nothing else would pull them
    // into the program (registering them twice is harmless).
    Q_INIT_RESOURCE(art);
    layout = new QGridLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setHorizontalSpacing(5);
    layout->setVerticalSpacing(4);
    for (int r = 0; r < kRows; ++r)
        layout->setRowStretch(r, 1);
    for (int c = 0; c < kColumns; ++c)
        layout->setColumnStretch(c, 1);

    characterButtons.reserve(kCharacterKeys);
    for (int i = 0; i < kCharacterKeys; ++i) {
        auto *key = new KeyboardCharacterButton(this);
        makeKey(key, QStringLiteral("wifiKey%1").arg(i));
        key->setProperty("keyboard-character", true);
        // The character is read at click time, so this one connection serves every page and both
        // shift states.
        connect(key, &QPushButton::clicked, this, [this, key] {
            const QString character = key->property("character").toString();
            if (!character.isEmpty())
                emit textEntered(character);
        });
        characterButtons.push_back(key);
    }

    shiftButton = new QPushButton(this);
    makeKey(shiftButton, QStringLiteral("wifiKeyboardShift"));
    shiftButton->setCheckable(true);
    shiftButton->setIconSize(QSize(26, 26));
    shiftButton->setAccessibleName(QStringLiteral("Shift"));
    connect(shiftButton, &QPushButton::clicked, this, [this] {
        // shiftActive is the state that counts; refreshKeys sets the button's checked look from
        // it.
        shiftActive = !shiftActive;
        refreshKeys();
    });

    modeButton = new QPushButton(this);
    makeKey(modeButton, QStringLiteral("wifiKeyboardMode"));
    connect(modeButton, &QPushButton::clicked, this, [this] {
        // Goes 0, 1, 2 and back to 0. Shift is left as it is, so capitals return with the letters.
        pageIndex = (pageIndex + 1) % pages.size();
        refreshKeys();
    });

    eraseButton = new QPushButton(this);
    makeKey(eraseButton, QStringLiteral("wifiKeyboardErase"));
    // A finger on the erase key reaches it as mouse events, so that it can
    // be held; the repeat is the keyboard's own, not the button's.
    eraseButton->setProperty("forwardTouchAsMouse", true);
    eraseButton->setAutoRepeat(false);
    connect(eraseButton, &QPushButton::pressed, this, &AsciiKeyboardWidget::startBackspaceRepeat);
    connect(eraseButton, &QPushButton::released, this, &AsciiKeyboardWidget::stopBackspaceRepeat);

    submitButton = new QPushButton(this);
    makeKey(submitButton, QStringLiteral("wifiKeyboardSubmit"));
    connect(submitButton, &QPushButton::clicked, this, &AsciiKeyboardWidget::submitRequested);

    layout->addWidget(eraseButton, 1, 9);
    layout->addWidget(shiftButton, 2, 0);
    layout->addWidget(modeButton, 2, 8);
    layout->addWidget(submitButton, 2, 9);

    backspaceTimer = new QTimer(this);
    backspaceTimer->setObjectName(QStringLiteral("wifiKeyboardBackspaceTimer"));
    // The repeat keeps its 500 and 80 ms: a coarse timer may come up to 5 %
    // early.
    backspaceTimer->setTimerType(Qt::PreciseTimer);
    connect(backspaceTimer, &QTimer::timeout, this, &AsciiKeyboardWidget::repeatBackspace);

    setActionTexts(QStringLiteral("空格"), QStringLiteral("删除"), QStringLiteral("连接"));

    // The press of the erase key is followed from the raw events, before
    // the key sees them, and the application's deactivation is seen here.
    qApp->installEventFilter(this);
    refreshKeys();
}

AsciiKeyboardWidget::~AsciiKeyboardWidget() {
    // At exit the application object may be gone before this widget. The timer is a child and
    // still exists here, since the base destructor deletes children later.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    stopBackspaceRepeat();
}

void AsciiKeyboardWidget::setActionTexts(const QString &space, const QString &erase, const QString &submit) {
    Q_UNUSED(space);
    eraseButton->setText(literal(erase));
    submitButton->setText(literal(submit));
}

void AsciiKeyboardWidget::resetKeyboard() {
    releaseBackspace();
    pageIndex = 0;
    shiftActive = false;
    refreshKeys();
}

void AsciiKeyboardWidget::refreshKeys() {
    // pageIndex stays within 0 to 2, through the modulo in the page key's handler and the 0 in
    // resetKeyboard. The label table below is indexed by it directly, so a new page needs a new
    // label there.
    QString chars = pages.value(pageIndex);
    if (pageIndex == 0 && shiftActive)
        chars = chars.toUpper();

    static const char *const kPageKeyTexts[] = {"123", "#+=", "ABC"};
    // The label names the page the next tap leads to, not the current one: page 0 shows "123".
    modeButton->setText(QString::fromLatin1(kPageKeyTexts[pageIndex]));

    shiftButton->setEnabled(pageIndex == 0);
    shiftButton->setChecked(shiftActive);
    shiftButton->setIcon(QIcon(QString::fromLatin1(shiftActive ? kShiftActiveIcon : kShiftIcon)));

    for (int i = 0; i < kCharacterKeys; ++i) {
        KeyboardCharacterButton *key = characterButtons[i];
        // Each key leaves the grid first and goes back only if it has a character. On page 2 keys
        // 16 to 25 therefore stay out of the layout, hidden and disabled.
        layout->removeWidget(key);
        const QString character = i < chars.size() ? QString(chars.at(i)) : QString();
        key->setProperty("character", character);
        key->setText(literal(character));
        if (!character.isEmpty()) {
            int row = 0;
            int column = 0;
            cellOf(i, row, column);
            key->setEnabled(true);
            key->setVisible(true);
            layout->addWidget(key, row, column);
        } else {
            key->setEnabled(false);
            key->setVisible(false);
        }
    }
}

void AsciiKeyboardWidget::startBackspaceRepeat() {
    // Without a recorded mouse or touch press, as when the signal has another source, the call
    // counts as a new press. With one, the filter has already cleared backspaceStopped, so finding
    // it set means that this same press was cancelled.
    if (!backspacePressed)
        backspaceStopped = false;
    else if (backspaceStopped)
        return; // this press was cancelled: sliding back onto the key does not resume it
    if (!isVisible() || !isEnabled())
        return;
    // The first erase is immediate, the second comes after 500 ms and the others 80 ms apart: a
    // hold of 700 ms erases at 0, 500, 580 and 660. The signal goes out after the timer starts, so
    // a slot that resets or hides the keyboard still stops it.
    backspaceTimer->setSingleShot(true);
    backspaceTimer->start(kFirstRepeatMs);
    emit backspaceRequested();
}

void AsciiKeyboardWidget::repeatBackspace() {
    // The state is checked again at each timeout because a key can be raised by setDown(false),
    // which emits no released signal.
    if (backspaceStopped || !isVisible() || !isEnabled() || !eraseButton->isDown()) {
        stopBackspaceRepeat();
        return;
    }
    // Single shot doubles as the mark of the first wait; from here on the timer repeats by itself
    // at the short interval.
    if (backspaceTimer->isSingleShot()) {
        backspaceTimer->setSingleShot(false);
        backspaceTimer->start(kRepeatMs);
    }
    emit backspaceRequested();
}

void AsciiKeyboardWidget::stopBackspaceRepeat() {
    // Leaves backspacePressed alone: with the finger still down, the pair of flags is what makes
    // startBackspaceRepeat refuse to resume.
    backspaceStopped = true;
    if (backspaceTimer)
        backspaceTimer->stop();
}

void AsciiKeyboardWidget::releaseBackspace() {
    stopBackspaceRepeat();
    eraseButton->setDown(false);
}

bool AsciiKeyboardWidget::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::WindowDeactivate:
    case QEvent::Hide:
        releaseBackspace();
        break;
    // The event arrives after the change, so isEnabled() already gives the new state, also when a
    // parent was disabled.
    case QEvent::EnabledChange:
        if (!isEnabled())
            releaseBackspace();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool AsciiKeyboardWidget::eventFilter(QObject *watched, QEvent *event) {
    // Being installed on the application, the filter sees these events for any object, so the
    // deactivation of another window releases the key too. No event is consumed here: the base
    // filter's false lets each one continue to its target.
    switch (event->type()) {
    case QEvent::ApplicationStateChange:
    case QEvent::ApplicationDeactivate:
    case QEvent::WindowDeactivate:
        releaseBackspace();
        break;
    default:
        break;
    }
    if (watched != eraseButton)
        return QWidget::eventFilter(watched, event);

    const QRect keyRect(0, 0, eraseButton->width(), eraseButton->height());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // A second quick tap arrives as a double click in place of a press; without this case it would
    // be taken for the cancelled press before it.
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            backspacePressed = true;
            backspaceStopped = false;
        }
        break;
    case QEvent::TouchBegin:
        backspaceStopped = false;
        backspacePressed = true;
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // Only the end of the press clears backspacePressed. The cases below stop the repeat but
        // keep it set, so leaving the key and coming back does not start erasing again.
        backspacePressed = false;
        stopBackspaceRepeat();
        break;
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::UngrabMouse:
        stopBackspaceRepeat();
        break;
    case QEvent::MouseMove:
        // Positions are relative to the key: on a key 80 wide, x = 79 is inside and x = 80 is
        // outside.
        if (!keyRect.contains(static_cast<QMouseEvent *>(event)->localPos().toPoint()))
            stopBackspaceRepeat();
        break;
    case QEvent::TouchUpdate: {
        const auto &points = static_cast<QTouchEvent *>(event)->touchPoints();
        // Only the first touch point is followed; further fingers neither keep the repeat going
        // nor stop it.
        if (!points.isEmpty() && !keyRect.contains(points.first().pos().toPoint()))
            stopBackspaceRepeat();
        break;
    }
    case QEvent::EnabledChange:
        if (!eraseButton->isEnabled())
            stopBackspaceRepeat();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
