// The slider page: the range and value text of each slider type, the scale
// painted under the transparent QSlider, the swipes that step it and the
// commit the main window's touch handling asks for.
#include "settingsdialogs.h"

#include "uitextmanager.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>

#include <algorithm>

namespace sliderpage_detail {

// A row's first three fields are copied into the page by applySliderType; step stays here and is
// looked up again by the two horizontal swipes. valueFormat picks the text in refreshValueLabel: 0
// doubles the value, 3 appends the minutes text, and 1 and 2 both end in the plain percentage.
struct SliderType {
    int minimum, maximum, valueFormat, step;
};

// Slider types 0 to 3; any other behaves as type 1.
SliderType sliderTypeOf(int type) {
    // The row's position is the type number, so rows cannot be reordered, and a new one at the end
    // also needs the upper bound in the return line raised.
    static const SliderType types[] = {
        {10, 100, 2, 5}, // LCD brightness
        {0, 100, 0, 5},  // encoder audio volume, shown doubled
        {0, 100, 1, 5},  // audio output volume
        {1, 30, 3, 1},   // LCD sleep time in minutes
    };
    // The range is tested before indexing, so type -1 or 4 reads row 1: 0 to 100 in steps of 5.
    return type >= 0 && type <= 3 ? types[type] : types[1];
}

// The palette roles the seven colour properties fall back to, in order.
const QPalette::ColorRole kFallbackRoles[7] = {QPalette::Base,  QPalette::Mid,   QPalette::Highlight, QPalette::Dark,
                                               QPalette::Link,  QPalette::Light, QPalette::Button};

// A square cap lengthens a line by half the pen width at each end, so a tick drawn 10 long with
// width 2 covers 12 pixels.
QPen pen(const QColor &color, qreal width) { return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); }

} // namespace sliderpage_detail

GeneralSliderPageWidget::GeneralSliderPageWidget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "v2-slider-page", true);

    valueLabel = new QLabel(this);
    pageframe::setClass(valueLabel, "v2-slider-value");
    valueLabel->setAlignment(Qt::AlignCenter);
    sliderControl = new QSlider(Qt::Horizontal, this);
    pageframe::setClass(sliderControl, "v2-slider-control");
    // Range and starting value go in before the connect below, so they do not reach
    // onSliderValueChanged while the page is still being built.
    sliderControl->setRange(0, 100);
    sliderControl->setValue(50);
    connect(sliderControl, &QSlider::valueChanged, this, &GeneralSliderPageWidget::onSliderValueChanged);
    // The same filter sits on the slider and, further down, on the page itself, so keys and
    // touches are held back whichever of the two receives them.
    sliderControl->installEventFilter(this);

    valueLabel->setGeometry(240, 16, 160, 26);
    sliderControl->setGeometry(64, 52, 512, 36);
    sliderControl->raise();
    valueLabel->raise();
    // The scale reaches 18 pixels left of the slider and 17 right of it, so
    // that the 32-pixel handle fits at both ends.
    trackArea = QRect(QPoint(46, 44), QPoint(593, 97));
    installEventFilter(this);
}

// Without a text manager nothing changes: the old limits and format stay, and callers go on to
// clamp against those.
void GeneralSliderPageWidget::applySliderType(int type) {
    if (!textManager)
        return;
    const sliderpage_detail::SliderType t = sliderpage_detail::sliderTypeOf(type);
    minimum = t.minimum;
    maximum = t.maximum;
    valueFormat = t.valueFormat;
    // Set last because it can re-enter the page: QSlider pulls its value into the new range and
    // emits valueChanged. Going from type 2 at 5 to type 0 moves the slider to 10, and
    // onSliderValueChanged stores 10 and redraws the text with the valueFormat assigned just
    // above.
    sliderControl->setRange(minimum, maximum);
}

// The incoming value is compared with the page's current one, so a slider moved by hand but not
// yet stored in the view model is put back by the next update.
void GeneralSliderPageWidget::updateFromVm(const SliderModePageVM &vm) {
    if (!retranslatePending && vm.type == sliderType && vm.returnPage == returnPage && vm.value == value)
        return;
    sliderType = vm.type;
    returnPage = vm.returnPage;
    applySliderType(sliderType);
    // Needs the limits applySliderType has just set. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp requires. Storing the value before moving the
    // slider makes onSliderValueChanged see no difference and return, leaving one label refresh at
    // the end.
    value = std::clamp(vm.value, minimum, std::max(minimum, maximum));
    if (sliderControl->value() != value)
        sliderControl->setValue(value);
    refreshValueLabel();
}

// Sets no text itself; refreshValueLabel calls it and then writes the label in the new language.
void GeneralSliderPageWidget::onLanguageChanged() { applySliderType(sliderType); }

// Reached by drags, by swipes and by range changes. It updates the display but does not emit
// confirmed; that is left to commitValue.
void GeneralSliderPageWidget::onSliderValueChanged(int newValue) {
    if (newValue == value)
        return;
    value = newValue;
    refreshValueLabel();
}

// Works off a pending language change first, then formats the value. With value 40, format 0 shows
// 80% and the default branch 40%; with value 5, format 3 shows 5 followed by the translated unit.
void GeneralSliderPageWidget::refreshValueLabel() {
    if (retranslatePending) {
        onLanguageChanged();
        retranslatePending = false;
    }
    ++labelRefreshes;
    switch (valueFormat) {
    case 0: valueLabel->setText(QStringLiteral("%1%").arg(2 * value)); break;
    case 3:
        valueLabel->setText(
            QStringLiteral("%1%2").arg(value).arg(textManager ? textManager->text("camera_settings.min") : QString()));
        break;
    default: valueLabel->setText(QStringLiteral("%1%").arg(value)); break;
    }
    // The label repaints itself, but the scale is drawn by this page from the same value, so its
    // area has to be invalidated here.
    update(trackArea);
}

// Clamps, shows and reports the value. The signal goes out even when nothing changed, and it
// carries the stored number, not the displayed one: type 1 at 40 shows 80% and emits 40. For type
// 0, commitValue(3) emits 10.
void GeneralSliderPageWidget::commitValue(int v) {
    v = std::clamp(v, minimum, std::max(minimum, maximum));
    if (v != value) {
        value = v;
        if (sliderControl->value() != v)
            sliderControl->setValue(v);
        refreshValueLabel();
    }
    emit confirmed(sliderType, v);
}

// Returning true ends delivery, so the listed keys and the touch events do not move the slider
// through Qt's own handling. Other keys and events go on to the base class.
bool GeneralSliderPageWidget::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down:
        case Qt::Key_Select: event->accept(); return true;
        default: break;
        }
        break;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: event->accept(); return true;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

// index must lie in 0 to 6. As paintEvent uses them: 0 groove, 1 groove outline, 2 filled part, 3
// ticks ahead, 4 ticks passed, 5 handle, 6 handle outline.
void GeneralSliderPageWidget::setColor(int index, const QColor &color) {
    colors[index] = color;
    if (trackArea.isValid())
        update(trackArea);
    else
        update();
}

QColor GeneralSliderPageWidget::resolved(int index) const {
    // An invalid QColor counts as unset, so passing one to setColor brings the palette role back.
    return colors[index].isValid() ? colors[index] : palette().color(sliderpage_detail::kFallbackRoles[index]);
}

// Turns trackArea and value into paint coordinates. For the area 46 to 593 wide with its top at
// 44, x0 is 64, span 512 and y0 68, the same horizontal extent as the slider control. valid is set
// after everything else is worked out; an empty range returns early, which also avoids a division
// by zero.
GeneralSliderPageWidget::Scale GeneralSliderPageWidget::scale() const {
    Scale s;
    if (!trackArea.isValid() || maximum <= minimum)
        return s;
    const qreal L = trackArea.left(), T = trackArea.top(), R = trackArea.right();
    s.x0 = L + 18;
    s.span = std::max<qreal>(R - L - 35, 0);
    s.y0 = T + 24;
    if (s.span == 0)
        return s;
    // The cast keeps the division from being done in integers. Type 0 at 55 gives 45 / 90 = 0.5,
    // so handleX is 320, fillWidth 256 and ticks 0 to 5 count as passed, six in all. At the
    // minimum the fill is 0 but tick 0 still counts.
    const qreal ratio = std::clamp(qreal(value - minimum) / (maximum - minimum), qreal(0), qreal(1));
    s.handleX = s.x0 + s.span * ratio;
    s.fillWidth = s.handleX > s.x0 ? s.handleX - s.x0 : 0;
    for (int i = 0; i <= 10; ++i) {
        const qreal tx = s.x0 + s.span * i / 10;
        if (tx >= s.x0 && tx <= s.handleX)
            ++s.passedTicks;
    }
    s.valid = true;
    return s;
}

void GeneralSliderPageWidget::paintEvent(QPaintEvent *event) {
    // The style-sheet background is the styled widget's own (set up with
    // Qt::WA_StyledBackground); the scale goes on top of it.
    QWidget::paintEvent(event);
    const Scale s = scale();
    if (!s.valid)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal x0 = s.x0, span = s.span, y0 = s.y0, handleX = s.handleX;

    // Eleven ticks ending 6 pixels above the groove; 0, 5 and 10 are the long ones. Passed ticks
    // run without a gap from the left, so comparing the index with their count is enough.
    for (int i = 0; i <= 10; ++i) {
        const qreal tx = x0 + span * i / 10;
        const bool major = i % 5 == 0;
        const qreal length = major ? 10 : 6;
        painter.setPen(sliderpage_detail::pen(i < s.passedTicks ? resolved(4) : resolved(3), major ? 2 : 1));
        painter.drawLine(QPointF(tx, y0 - 6 - length), QPointF(tx, y0 - 6));
    }

    painter.setPen(sliderpage_detail::pen(resolved(1), 1));
    painter.setBrush(resolved(0));
    painter.drawRoundedRect(QRectF(x0, y0, span, 12), 6, 6, Qt::AbsoluteSize);

    if (s.fillWidth > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(resolved(2));
        const QRectF fill(x0, y0, s.fillWidth, 12);
        // Two corners of radius 6 need 12 pixels, so a shorter fill is drawn square. For type 1,
        // value 2 is about 10 pixels and square, value 3 about 15 and rounded.
        if (fill.width() < 12)
            painter.drawRect(fill);
        else
            painter.drawRoundedRect(fill, 6, 6, Qt::AbsoluteSize);
    }

    // The handle comes last to cover the groove and the end of the fill. Its centre is y0 + 6, the
    // middle of the 12-pixel groove, and save and restore confine the clip to it.
    painter.save();
    painter.setClipRect(QRect(trackArea.left(), trackArea.top(), trackArea.width(), trackArea.height()));
    painter.setBrush(resolved(5));
    painter.setPen(sliderpage_detail::pen(resolved(6), 3));
    painter.drawEllipse(QRectF(handleX - 16, y0 + 6 - 16, 32, 32));
    painter.restore();
}

// Moves the slider, and the valueChanged slot then stores the value and redraws. The step stops at
// the limit: type 0 at 12 goes to 10, not 7. Nothing is confirmed here, and -1 is returned in
// place of a page index.
int GeneralSliderPageWidget::onSwipeLeft(int) {
    sliderControl->setValue(std::max(value - sliderpage_detail::sliderTypeOf(sliderType).step, minimum));
    return -1;
}
int GeneralSliderPageWidget::onSwipeRight(int) {
    sliderControl->setValue(std::min(value + sliderpage_detail::sliderTypeOf(sliderType).step, maximum));
    return -1;
}
int GeneralSliderPageWidget::onEdgeSwipeToCenter(int) { return 3; }
int GeneralSliderPageWidget::onSwipeUp(int) { return -1; }
// Leads back to the page the last view model named.
int GeneralSliderPageWidget::onSwipeDown(int) { return returnPage; }
