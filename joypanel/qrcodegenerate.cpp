/*
 * Turns a text into a QR symbol and paints it as white squares scaled to the widget. setString
 * encodes the text, swaps the symbol held in qrcode and asks for a repaint; the size hints and
 * paintEvent read the same pointer and take null as no code. The widget owns the symbol, so it is
 * freed at each replacement and in the destructor.
 */
#include "qrcodegenerate.h"

#include "ui_qrcodegenerate.h"

#include <QPainter>
#include <QRectF>

#include <algorithm>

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
    const int n = std::max(qrcode->width, 1);
    return QSize(4 * n, 4 * n);
}

QSize QrcodeGenerate::minimumSizeHint() const {
    if (!qrcode)
        return QSize(50, 50);
    const int n = std::max(qrcode->width, 1);
    return QSize(n, n);
}

// Modules of (width / n) by (height / n) pixels from the top-left corner,
// no quiet zone; what the divisions leave over stays empty.
void QrcodeGenerate::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setBrush(QBrush(QColor(255, 255, 255, 0)));
    painter.setPen(Qt::NoPen);
    painter.drawRect(0, 0, width(), height());
    if (!qrcode)
        return;
    painter.setBrush(QBrush(Qt::white));
    const int n = std::max(qrcode->width, 1);
    // The division is done in integers before it becomes a qreal: 100 pixels over 21 modules give
    // 4, so 84 are used. Fewer pixels than modules give 0.
    const qreal sx = width() / n;
    const qreal sy = height() / n;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (qrcode->data[i * n + j] & 1)
                painter.drawRect(QRectF(j * sx, i * sy, sx, sy));
}
