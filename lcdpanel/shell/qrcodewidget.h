// A QR symbol of a text (libqrencode, level L, the smallest version that
// holds it), stretched over the whole widget without a quiet zone.
#pragma once

#include <QColor>
#include <QWidget>

#include <qrencode.h>

class QrcodeWidget : public QWidget {
    Q_OBJECT
public:
    explicit QrcodeWidget(QWidget *parent = nullptr);
    ~QrcodeWidget() override;

    // An empty text, or one the encoder refuses (too long for version 40),
    // leaves no code. No repaint is scheduled.
    void setText(const QString &text);
    // Releases the code.
    void clear();
    void setForegroundColor(const QColor &c);
    void setBackgroundColor(const QColor &c);
    bool hasCode() const;
    // Modules per side, 0 without a code.
    int moduleCount() const;
    bool saveImage(const QString &path, int size) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    void paintCode(QPainter &p, int w, int h) const;

    QRcode *code_ = nullptr;
    QColor foreground_ = Qt::black;
    QColor background_ = Qt::white;
};
