// A 220 x 60 scale of zoom factors on a logarithmic axis: integer ticks
// coloured by zone, labelled marks, and a cursor with the current value.
#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QVector>
#include <QWidget>

struct ScaleMark {
    double value;
    QString text;
    QColor color;
    int halfLength;
};

struct ScaleZone {
    double from;
    double to;
    QColor color;
};

class ZoomLogScale : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int drawDirection READ drawDirection WRITE setDrawDirection)
public:
    enum DrawDirection { DrawDir_LeftStart = 0, DrawDir_RightStart = 1 };
    Q_ENUM(DrawDirection)

    explicit ZoomLogScale(QWidget *parent = nullptr);

    void setRange(double min, double max);
    void setValue(double v);
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    double value() const { return value_; }
    void setMarks(const QList<ScaleMark> &marks);
    void setZones(const QList<ScaleZone> &zones);
    QList<ScaleMark> marks() const { return marks_; }
    void setDrawDirection(DrawDirection d);
    // The property's writer: 1 is right-start, anything else left-start.
    void setDrawDirection(int d);
    DrawDirection drawDirection() const { return direction_; }

    // The x of a factor on the axis.
    int valueToX(double x) const;
    // Whether a mark's label is painted (its tick is not too near the
    // cursor and the label's baseline is inside the widget).
    bool markLabelShown(const ScaleMark &mark) const;
    // The box of the value label after it is kept inside the widget, and
    // the label's text.
    QRect valueLabelBox() const;
    QString valueText() const;
    // Where the label of mark `index` is painted (its text's bounds at the
    // mark's tick); an empty rectangle when it is not painted.
    QRect markLabelRect(int index) const;
    // The labels' font: the rule's "sans-serif" at the largest pixel size
    // at which the rule's places hold for this widget (see scaleFont).
    QFont labelFont() const { return scaleFont(); }

signals:
    void scaleChanged(double value);

protected:
    void paintEvent(QPaintEvent *e) override;
    // Another size takes another font (scaleFont) and axis.
    void resizeEvent(QResizeEvent *e) override;

private:
    const QFont &scaleFont() const;
    // Whether labels in the font of these metrics keep the rule's places.
    bool placesHold(const QFontMetrics &fm) const;
    int usable() const { return width() - left_margin_ - right_margin_; }
    // The value label's box and its text's start, before painting.
    void placeValueLabel(QRect *box, QPoint *text_at) const;
    // The integer ticks and the marks' ticks, painted again only when the
    // axis, the marks or the zones change: a frame copies them and draws
    // the labels and the cursor.
    void makeAxis();
    void axisChanged();

    double minimum_ = 1.0;
    double maximum_ = 48.0;
    double value_ = 3.3;
    QList<ScaleMark> marks_;
    QList<ScaleZone> zones_;
    DrawDirection direction_ = DrawDir_LeftStart;
    int left_margin_ = 12;
    int right_margin_ = 12;
    int cursor_width_ = 2;
    int cursor_height_ = 24;
    int minor_half_length_ = 6;
    int label_gap_ = 4;
    int value_label_gap_ = 6;
    int near_distance_ = 30;
    // The labels' font for the widget's size, the marks and the range.
    mutable QFont font_;
    mutable QSize font_size_;
    mutable bool font_valid_ = false;
    QPixmap axis_;
    QSize axis_size_;
    qreal axis_dpr_ = 0;
    // Painted once and copied: the marks' labels (made with the axis), the
    // cursor, and the value labels seen lately (boxes included).
    struct Piece {
        QPixmap pix;
        QRect bounds; // of the text, from the baseline's start
    };
    Piece textPiece(const QString &text, const QColor &colour, bool boxed) const;
    const Piece &valuePiece() const;
    QVector<Piece> mark_texts_;
    QPixmap cursor_;
    mutable QHash<QString, Piece> value_texts_;
};
