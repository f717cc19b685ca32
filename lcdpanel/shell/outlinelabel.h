// A label whose text is a filled outline: light glyphs with a dark rim,
// sized from the label's height unless a point size is given.
#pragma once

#include <QColor>
#include <QLabel>

class OutlineLabel : public QLabel {
    Q_OBJECT
public:
    explicit OutlineLabel(QWidget *parent = nullptr);

    void setTextColor(const QColor &c);
    void setOutlineColor(const QColor &c);
    void setOutlineWidth(int w);
    void setFontSize(int size);
    void setTextAlign(int align);

    // The font the text is painted in and the start of its baseline.
    QFont paintFont() const;
    QPoint textOrigin() const;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QColor text_color_ = Qt::white;
    QColor outline_color_ = Qt::black;
    int outline_width_ = 3;
    int font_size_ = -1;
    int text_align_ = Qt::AlignRight | Qt::AlignVCenter;
};
