// A flat progress slider: a thin groove filled in green from the left end
// to the value and a small round handle. Keys never move it.
#pragma once

#include <QSlider>

class PlayQSlider : public QSlider {
    Q_OBJECT
public:
    explicit PlayQSlider(QWidget *parent = nullptr);
    PlayQSlider(Qt::Orientation orientation, QWidget *parent = nullptr);

    // The x the handle is centred on.
    int posX() const;

protected:
    void paintEvent(QPaintEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    bool event(QEvent *e) override;
};
