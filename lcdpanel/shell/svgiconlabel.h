// A label showing an SVG icon recoloured to one colour, the colour coming
// from the style sheet ("qproperty-iconColor" rules selected by "class" and
// state properties). Every label shares one icon cache keyed by path, size
// and colour; it is never pruned.
#pragma once

#include <QColor>
#include <QLabel>

class SvgIconLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString svgPath READ svgPath WRITE setSvgPath)
    Q_PROPERTY(QColor iconColor READ iconColor WRITE setIconColor)
public:
    explicit SvgIconLabel(QWidget *parent = nullptr);

    QString svgPath() const { return svg_path_; }
    void setSvgPath(const QString &path);
    QColor iconColor() const { return icon_color_; }
    void setIconColor(const QColor &c);

    void refreshIcon();

    // The cache key of the icon at the label's size and colour, and how many
    // icons the shared cache holds.
    QString cacheKey() const;
    static int cachedIcons();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    QString svg_path_;
    QColor icon_color_ = Qt::white;
};

// A child of parent with the "class" property (when className is not
// empty), fixed to size, showing svgPath.
SvgIconLabel *createSvgIconLabel(QWidget *parent, const QString &svgPath, const QSize &size,
                                 const QString &className);
// An SvgIconLabel takes path as its svgPath; another label shows the image
// as it is; a null label is left alone.
void setLabelIcon(QLabel *label, const QString &path);
// Re-applies the style rules that dynamic properties select, for each of
// the widgets given (a container, its icon, its text).
void refreshStyle(QWidget *container, QWidget *icon, QWidget *text);
