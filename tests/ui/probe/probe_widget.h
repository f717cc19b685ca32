// The probe's window: fills its screen with a colour no desktop has (so a
// screenshot shows it at once) and its size, and counts the touches, keys
// and paints it sees. ui-probe shows it; ui_bench times it.
#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace ui {

class ProbeWidget : public QWidget {
  public:
    ProbeWidget() { setAttribute(Qt::WA_AcceptTouchEvents); }
    int touches = 0;
    int keys = 0;
    int paints = 0;
    // Called at the end of each paint (the benchmark's clock).
    std::function<void()> on_paint;

  protected:
    bool event(QEvent *e) override {
        switch (e->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            ++touches;
            update();
            e->accept();
            return true;
        default:
            return QWidget::event(e);
        }
    }
    void keyPressEvent(QKeyEvent *) override {
        ++keys;
        update();
    }
    void paintEvent(QPaintEvent *) override {
        ++paints;
        QPainter p(this);
        p.fillRect(rect(), QColor(0x20, 0xa0, 0x60));
        p.setPen(Qt::white);
        QFont f = font();
        f.setPixelSize(std::max(12, height() / 8));
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, QString("ui-probe %1x%2").arg(width()).arg(height()));
        if (on_paint)
            on_paint();
    }
};

} // namespace ui
