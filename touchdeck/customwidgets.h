// The form's own widget classes: four labels that draw their text with a
// black outline, so that it stays readable over live video, and MyQSlider,
// the click-to-seek slider shared with lcdpanel under touchdeck's name.
#pragma once

#include <QLabel>
#include <QPoint>

#include "playhdmiqslider.h"

// Where an outlined label of each kind puts the baseline of a text tw wide
// in a font fh high with ascent asc, in a label w × h.
enum class OutlineAlign { Left, Right, Centre };
QPoint outline_baseline(OutlineAlign align, bool abs_y, int w, int h, int tw, int fh, int asc);

// White text, left and vertically centred.
class OutlinedLabel : public QLabel {
public:
    using QLabel::QLabel;
    ~OutlinedLabel() override = default;

protected:
    void paintEvent(QPaintEvent *e) override;
};

// White text, right and vertically centred.
class RightlinedLabel : public QLabel {
public:
    using QLabel::QLabel;
    ~RightlinedLabel() override = default;

protected:
    void paintEvent(QPaintEvent *e) override;
};

// Red text, centred.
class CenterlinedLabel : public QLabel {
public:
    using QLabel::QLabel;
    ~CenterlinedLabel() override = default;

protected:
    void paintEvent(QPaintEvent *e) override;
};

// White text, centred.
class WCenterlineLabel : public QLabel {
public:
    using QLabel::QLabel;
    ~WCenterlineLabel() override = default;

protected:
    void paintEvent(QPaintEvent *e) override;
};

// The form's sliders: the shared click-to-seek slider, nothing added.
class MyQSlider : public PlayHdmiQSlider {
    Q_OBJECT
public:
    explicit MyQSlider(QWidget *parent = nullptr) : PlayHdmiQSlider(parent) {}
};
