#include "qrcodegenerate.h"

#include "ui_qrcodegenerate.h"

#include <QPainter>

QrcodeGenerate::QrcodeGenerate(QWidget *parent) : QWidget(parent), ui(new Ui::QrcodeGenerate) {
    ui->setupUi(this);
}

QrcodeGenerate::~QrcodeGenerate() {
    if (qrcode)
        QRcode_free(qrcode);
    delete ui;
}

void QrcodeGenerate::setString(const QString &text) {
    if (qrcode)
        QRcode_free(qrcode);
    const QByteArray utf8 = text.toUtf8();
    qrcode = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    update();
}

QSize QrcodeGenerate::sizeHint() const {
    if (!qrcode)
        return QSize(50, 50);
    const int n = qrcode->width > 0 ? qrcode->width : 1;
    return QSize(4 * n, 4 * n);
}

QSize QrcodeGenerate::minimumSizeHint() const {
    if (!qrcode)
        return QSize(50, 50);
    const int n = qrcode->width > 0 ? qrcode->width : 1;
    return QSize(n, n);
}

void QrcodeGenerate::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 0));
    painter.drawRect(rect());
    if (!qrcode)
        return;
    const int n = qrcode->width > 0 ? qrcode->width : 1;
    const int mw = width() / n;
    const int mh = height() / n;
    painter.setBrush(Qt::white);
    for (int i = 0; i < qrcode->width; ++i)
        for (int j = 0; j < qrcode->width; ++j)
            if (qrcode->data[i * qrcode->width + j] & 1)
                painter.drawRect(j * mw, i * mh, mw, mh);
}
