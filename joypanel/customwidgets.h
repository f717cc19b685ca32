// The form's own label classes: RollingLabel scrolls a plain text wider
// than itself in an endless loop; OutlinedLabel and RightlinedLabel draw
// their text white with a black rim, so that it stays readable over the
// translucent window, left- and right-aligned.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QString>

class QPaintEvent;
class QResizeEvent;
class QTimerEvent;

class RollingLabel : public QLabel {
    Q_OBJECT
public:
    explicit RollingLabel(QWidget *parent = nullptr);
    ~RollingLabel() override;

public slots:
    void timerEvent(QTimerEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    // Hide QLabel's functions of the same names: callers go through a
    // RollingLabel pointer.
    void setText(QString txt);
    void setPixmap(QPixmap pix);
    void resizeEvent(QResizeEvent *e) override;
    void setspeed(int sp = 10, int st = 300);

public:
    int timer_id = -1;    // the running scroll timer, -1 when none
    int text_width = 0;   // pixel width of the text in the label's font
    int interval = 50;    // scroll timer interval, ms
    int step = 2;         // pixels moved per tick
    int offset = 0;       // current scroll position, pixels
    QString gap;          // drawn between the two copies of the text
    int gap_width = 0;    // pixel width of gap
    bool scrolling = false;  // the label draws the scrolling form

private:
    void scroll_update();
};

// Where an outlined label puts the start of its text's path: x 0 (left) or
// w − tw (right, the text ends at the right edge), baseline
// (h − fh) / 2 + asc in integers, its absolute value for the left kind.
QPoint outline_origin(bool right, int w, int h, int tw, int fh, int asc);

// White text with a black rim, left and vertically centred; the focus
// marker "▷" alone is drawn bold.
class OutlinedLabel : public QLabel {
public:
    explicit OutlinedLabel(QWidget *parent = nullptr) : QLabel(parent) {}
    ~OutlinedLabel() override = default;

protected:
    void paintEvent(QPaintEvent *e) override;
};

// The same outlined drawing, right and vertically centred.
class RightlinedLabel : public QLabel {
public:
    explicit RightlinedLabel(QWidget *parent = nullptr) : QLabel(parent) {}
    ~RightlinedLabel() override = default;

protected:
    void paintEvent(QPaintEvent *e) override;
};
