// A ring gauge: a track, an arc from the start angle that grows with the
// value (animated when asked), a white dot at twelve o'clock and, for the
// ranges up to 100 and 200, the value with a "%". touchdeck's volume gauge
// is the same class.
#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

class RoundProgressBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(float _value READ value WRITE setValue)
public:
    explicit RoundProgressBar(QWidget *parent = nullptr);

    float value() const { return value_; }
    float minimum() const { return minimum_; }
    float maximum() const { return maximum_; }
    // The text painted at this value, "" when the range shows none.
    QString text() const;
    // The arc's span in sixteenths of a degree at this value.
    int spanAngle() const;
    float ringOrigin() const { return ring_origin_; }
    float ringDiameter() const { return ring_diameter_; }
    // The fonts of the text's dark rim and of the text itself.
    static QFont rimFont();
    static QFont textFont();

    void setValue(float v);
    void animateTo(float target);
    void setRange(float min, float max);
    void setStartAngle(int degrees, bool clockwise);
    void setTrackWidth(float w) { track_width_ = w; }
    void setArcWidth(float w) { arc_width_ = w; }
    void setTrackColor(const QColor &c) { track_color_ = c; }
    void setArcColor(const QColor &c) { arc_start_color_ = c; }
    void setArcGradient(const QColor &start, const QColor &end);
    void setTextColor(const QColor &c) { text_color_ = c; }
    void setDecimals(int d) { decimals_ = d; }

protected:
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    int start_angle_ = 90;
    bool clockwise_ = true;
    float track_width_ = 26;
    float arc_width_ = 24;
    float centre_ = 0;
    float ring_origin_ = 0;
    float minimum_ = 0;
    float maximum_ = 200;
    float value_ = 0;
    QColor track_color_{255, 255, 255, 100};
    QColor arc_start_color_{78, 86, 255};
    QColor arc_end_color_{78, 86, 255};
    QColor text_color_{78, 86, 255};
    int decimals_ = 0;
    float ring_diameter_ = 0;
};
