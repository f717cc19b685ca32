// lcdpanel's jog slider: a rounded groove with a blue fill from the zero
// position to the value, eleven ticks above it and a large round handle.
// The touch handler drags it and springs it back to 0 on release; keys
// never move it. (touchdeck's MyQSlider is another class: the shared
// PlayHdmiQSlider.)
#pragma once

#include <QSlider>
#include <QVector>

class MyQSlider : public QSlider {
    Q_OBJECT
public:
    explicit MyQSlider(QWidget *parent = nullptr);
    MyQSlider(Qt::Orientation orientation, QWidget *parent = nullptr);

    // Where the value and the zero position are painted (x in pixels).
    int valueX() const;
    int zeroX() const;

    // The eleven ticks above the groove (none with an empty range): lit
    // ticks lie between zero and the value.
    struct Tick {
        int x;
        int value;
        bool lit;
    };
    QVector<Tick> ticks() const;

protected:
    void paintEvent(QPaintEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    bool event(QEvent *e) override;
};
