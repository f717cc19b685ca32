#include "pageframe.h"

#include "svgiconlabel.h"

#include <QFile>
#include <QLabel>
#include <QVariant>
#include <QWidget>

// The sheets live in this static library: their resource has to be named
// once from code that is linked, or the linker leaves it out.
static void initStyleResources() { Q_INIT_RESOURCE(styles); }

namespace pageframe {

FontTable makeFontTable(int basePixelSize) {
    FontTable fonts;
    for (int k = 1; k < int(fonts.size()); ++k)
        fonts[size_t(k)].setPixelSize(basePixelSize + k - 1);
    return fonts;
}

void setupPage(QWidget *page, const QSize &size, const char *className, bool styledBackground) {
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

QString styleSheetPath(int theme) {
    return theme == 1 ? QStringLiteral(":/blue.qss") : QStringLiteral(":/black.qss");
}

QString loadStyleSheet(int theme) {
    initStyleResources();
    QFile file(styleSheetPath(theme));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace pageframe
