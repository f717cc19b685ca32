// A QR code of a text, painted white on a transparent background (the
// screens put it on a dark one), encoded with libqrencode.
#pragma once

#include <QString>
#include <QWidget>

#include <qrencode.h>

namespace Ui {
class QrcodeGenerate;
}

class QrcodeGenerate : public QWidget {
    Q_OBJECT
public:
    explicit QrcodeGenerate(QWidget *parent = nullptr);
    ~QrcodeGenerate() override;

    // Replaces the code by one of text (UTF-8, smallest version, level L);
    // none when the text does not fit.
    void setString(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QRcode *qrcode = nullptr;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    Ui::QrcodeGenerate *ui;
};
