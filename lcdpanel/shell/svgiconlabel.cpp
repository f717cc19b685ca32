/*
 * Tints an SVG to one colour and shows it through QLabel's pixmap. A new path, a new colour, a
 * resize or a restyle leads to refreshIcon, which looks the icon up in a process-wide hash and
 * renders on a miss. The setters return early on an unchanged value, so setting the same property
 * again costs nothing. The hash holds QPixmaps without a lock, so it belongs to the GUI thread.
 */
#include "svgiconlabel.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QSvgRenderer>

namespace svg_icons {

QHash<QString, QPixmap> cache_store;
bool release_pending = false;

void release_cache() {
    cache_store.clear();
    release_pending = false;
}

// Made on first use and released with the application, while pixmaps can
// still be freed.
QHash<QString, QPixmap> &icon_cache() {
    // The flag keeps it to one post routine per application object; release_cache clears it, so a
    // later application registers again.
    if (!release_pending) {
        qAddPostRoutine(release_cache);
        release_pending = true;
    }
    return cache_store;
}

} // namespace svg_icons

SvgIconLabel::SvgIconLabel(QWidget *parent) : QLabel(parent) { setAttribute(Qt::WA_StyledBackground); }

void SvgIconLabel::setSvgPath(const QString &path) {
    if (path == svg_path_)
        return;
    svg_path_ = path;
    refreshIcon();
}

void SvgIconLabel::setIconColor(const QColor &c) {
    if (c == icon_color_)
        return;
    icon_color_ = c;
    refreshIcon();
}

QString SvgIconLabel::cacheKey() const {
    // A white 24 by 24 icon gives "path|24|24|4294967295", the colour being its ARGB value in
    // decimal.
    return QStringLiteral("%1|%2|%3|%4").arg(svg_path_).arg(width()).arg(height()).arg(icon_color_.rgba());
}

int SvgIconLabel::cachedIcons() { return svg_icons::icon_cache().size(); }

void SvgIconLabel::refreshIcon() {
    if (svg_path_.isEmpty() || width() < 1 || height() < 1)
        return;
    const QString key = cacheKey();
    auto &cache = svg_icons::icon_cache();
    const auto hit = cache.constFind(key);
    if (hit != cache.constEnd()) {
        setPixmap(hit.value());
        return;
    }
    QSvgRenderer renderer(svg_path_);
    // A failed load is not cached, so the next refresh tries the file again.
    if (!renderer.isValid())
        return;
    QPixmap pix(size());
    pix.fill(Qt::transparent);
    {
        // The inner scope ends the painter before pix is shared with the cache.
        QPainter p(&pix);
        renderer.render(&p);
        // SourceIn keeps the alpha already drawn and replaces the colour: an edge pixel of alpha
        // 128 stays at 128 under an opaque colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pix.rect(), icon_color_);
    }
    cache.insert(key, pix);
    setPixmap(pix);
}

void SvgIconLabel::resizeEvent(QResizeEvent *e) {
    QLabel::resizeEvent(e);
    refreshIcon();
}

SvgIconLabel *createSvgIconLabel(QWidget *parent, const QString &svgPath, const QSize &size,
                                 const QString &className) {
    auto *label = new SvgIconLabel(parent);
    if (!className.isEmpty())
        label->setProperty("class", className);
    // The size comes first, so setSvgPath renders once at the final size.
    label->setFixedSize(size);
    label->setSvgPath(svgPath);
    return label;
}

void setLabelIcon(QLabel *label, const QString &path) {
    if (auto *icon = qobject_cast<SvgIconLabel *>(label))
        icon->setSvgPath(path);
    else if (label)
        label->setPixmap(QPixmap(path));
}

void refreshStyle(QWidget *container, QWidget *icon, QWidget *text) {
    if (container) {
        container->style()->unpolish(container);
        container->style()->polish(container);
    }
    if (icon) {
        icon->style()->unpolish(icon);
        icon->style()->polish(icon);
        if (auto *svg = qobject_cast<SvgIconLabel *>(icon))
            svg->refreshIcon();
        icon->update();
    }
    if (text) {
        text->style()->unpolish(text);
        text->style()->polish(text);
        text->update();
    }
}
