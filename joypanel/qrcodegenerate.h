// A text as a QR code, painted white on a transparent background: encoded
// with libqrencode (UTF-8 bytes, the smallest version, level L, 8-bit).
#pragma once

#include <QSize>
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

    // Replaces the code by the encoding of text; none (null) when the text
    // is empty or fits no version.
    void setString(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The current code: width modules a side, bit 0 of data[i * width + j]
    // set for a dark module; null when there is none.
    QRcode *qrcode = nullptr;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    Ui::QrcodeGenerate *ui;
};
