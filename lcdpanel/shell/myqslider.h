// lcdpanel's jog slider: a rounded groove with a blue fill from the zero
// position to the value, eleven ticks above it and a large round handle.
// The touch handler drags it and springs it back to 0 on release; keys
// never move it. (touchdeck's MyQSlider is another class: the shared
// PlayHdmiQSlider.)
#pragma once

#include <QPixmap>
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

private:
    // What stays the same while only the value moves, painted once per size
    // and range: the groove with every tick unlit, the groove filled, the
    // handle. A frame copies them and draws the lit ticks and the zero line.
    void makeLayers();

    struct Layers {
        QSize size;
        int minimum = 0;
        int maximum = 0;
        qreal dpr = 0;
        QPixmap base;
        QPixmap fill;
        QPixmap handle;
    } layers_;
};
