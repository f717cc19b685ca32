// A label that scrolls plain text wider than itself from right to left in
// an endless loop; rich text, pixmaps and text that fits show as QLabel
// shows them. touchdeck uses the same class.
#pragma once

#include <QLabel>

class RollingLabel : public QLabel {
    Q_OBJECT
public:
    explicit RollingLabel(QWidget *parent = nullptr);
    ~RollingLabel() override;

    bool rolling() const { return rolling_; }
    bool scrolling() const { return timer_id_ != -1; }
    int offset() const { return offset_; }
    int step() const { return step_; }
    int interval() const { return interval_; }

public slots:
    // Hide QLabel's functions of the same names: callers go through a
    // RollingLabel pointer or the slot.
    void setText(QString txt);
    void setPixmap(QPixmap pix);
    void setspeed(int sp = 10, int st = 300);

    void timerEvent(QTimerEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void measure();
    void stopTimer();

    int timer_id_ = -1;
    int text_width_ = 0;
    int interval_ = 50;
    int step_ = 2;
    int offset_ = 0;
    QString spacer_;
    int spacer_width_ = 0;
    bool rolling_ = false;
};
