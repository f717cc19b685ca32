#include "pageframe.h"

#include "svgiconlabel.h"

#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QVariant>
#include <QVector>
#include <QWidget>

// The sheets and the pictures live in static libraries: their resources
// have to be named once from code that is linked, or the linker leaves
// them out.
static void initPageResources() {
    Q_INIT_RESOURCE(styles);
    Q_INIT_RESOURCE(art);
}
static void ensurePageResources() {
    static const bool done = (initPageResources(), true);
    (void)done;
}

namespace pageframe {

void ensureResources() { ensurePageResources(); }

bool consumesKeysAndTouches(QEvent *event) {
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
        case Qt::Key_Select:
            event->accept();
            return true;
        default:
            return false;
        }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        event->accept();
        return true;
    default:
        return false;
    }
}

FontTable makeFontTable(int basePixelSize) {
    FontTable fonts;
    for (int k = 1; k < int(fonts.size()); ++k)
        fonts[size_t(k)].setPixelSize(basePixelSize + k - 1);
    return fonts;
}

void setupPage(QWidget *page, const QSize &size, const char *className, bool styledBackground) {
    ensurePageResources();
    page->setFixedSize(size);
    if (className && *className)
        page->setProperty("class", QString::fromLatin1(className));
    if (styledBackground)
        page->setAttribute(Qt::WA_StyledBackground, true);
}

void setClass(QWidget *widget, const QString &className) {
    if (widget && widget->property("class").toString() != className) {
        widget->setProperty("class", className);
        refreshStyle(nullptr, widget, nullptr);
    }
}

QString classOf(const QWidget *widget) { return widget ? widget->property("class").toString() : QString(); }

bool setState(QWidget *widget, const char *property, const QString &value) {
    if (!widget || widget->property(property).toString() == value)
        return false;
    widget->setProperty(property, value);
    refreshStyle(nullptr, widget, nullptr);
    return true;
}

QLabel *makeLabel(QWidget *parent, const QString &className, const QString &text, const QRect &geometry) {
    auto *label = new QLabel(text, parent);
    label->setProperty("class", className);
    label->setGeometry(geometry);
    return label;
}

SvgIconLabel *makeIcon(QWidget *parent, const QString &svgPath, const QRect &geometry, const QString &className) {
    SvgIconLabel *icon = createSvgIconLabel(parent, svgPath, geometry.size(), className);
    icon->setProperty("icon-state", QStringLiteral("normal"));
    icon->move(geometry.topLeft());
    return icon;
}

void setIconPath(QLabel *label, const QString &path) {
    if (!label || label->property("iconPath").toString() == path)
        return;
    label->setProperty("iconPath", path);
    setLabelIcon(label, path);
}

QString iconPathOf(const QLabel *label) { return label ? label->property("iconPath").toString() : QString(); }

QString styleSheetPath(int theme) {
    return theme == 1 ? QStringLiteral(":/blue.qss") : QStringLiteral(":/black.qss");
}

QString loadStyleSheet(int theme) {
    ensurePageResources();
    QFile file(styleSheetPath(theme));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace pageframe

QString elideMiddleText(const QString &text, int slotType) {
    if (text.isEmpty())
        return text;
    int cjkCount = 4;
    int otherCount = 4;
    switch (slotType) {
    case 1:
    case 2:
        cjkCount = 10, otherCount = 14;
        break;
    case 3:
        cjkCount = 0, otherCount = 14;
        break;
    case 4:
        cjkCount = 20, otherCount = 23;
        break;
    case 5:
        cjkCount = 4, otherCount = 5;
        break;
    default:
        break;
    }
    // Lengths count UTF-16 code units; a cut never separates a surrogate
    // pair (the cut moves so that the pair is left out whole).
    bool cjk = false;
    for (QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF))
            cjk = true;
    }
    const int length = text.size();
    const auto head = [&text](int count) {
        if (count > 0 && text.at(count - 1).isHighSurrogate() && text.at(count).isLowSurrogate())
            --count;
        return text.left(count);
    };
    const auto tail = [&text, length](int count) {
        const int from = length - count;
        if (from > 0 && text.at(from).isLowSurrogate() && text.at(from - 1).isHighSurrogate())
            --count;
        return text.right(count);
    };
    if (cjk)
        return length > cjkCount + 1 ? head(cjkCount) + QStringLiteral("...") : text;
    if (length > otherCount + 5)
        return head(otherCount) + QStringLiteral("...") + tail(4);
    return text;
}
