/*
 * Keeps one encoded symbol, owned through code_, and scales it to whatever area it is painted on.
 * setText replaces the symbol, and paintCode draws it for both the widget and saveImage, so screen
 * and file look alike.
 */
#include "qrcodewidget.h"

#include <QImage>
#include <QPainter>

QrcodeWidget::QrcodeWidget(QWidget *parent) : QWidget(parent) {}

QrcodeWidget::~QrcodeWidget() { clear(); }

void QrcodeWidget::clear() {
    if (code_)
        QRcode_free(code_);
    // Reset so that a second clear, such as the destructor's, frees nothing twice.
    code_ = nullptr;
}

void QrcodeWidget::setText(const QString &text) {
    clear();
    if (text.isEmpty())
        return;
    const QByteArray utf8 = text.toUtf8();
    code_ = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
}

void QrcodeWidget::setForegroundColor(const QColor &c) {
    // Takes effect at the next paint; no repaint is requested.
    if (c != foreground_)
        foreground_ = c;
}

void QrcodeWidget::setBackgroundColor(const QColor &c) {
    if (c != background_)
        background_ = c;
}

bool QrcodeWidget::hasCode() const { return code_ && code_->width > 0; }

int QrcodeWidget::moduleCount() const { return hasCode() ? code_->width : 0; }

QSize QrcodeWidget::sizeHint() const {
    const int n = moduleCount();
    // Four pixels per module: 21 modules ask for 84 by 84.
    return n > 0 ? QSize(4 * n, 4 * n) : QSize(100, 100);
}

QSize QrcodeWidget::minimumSizeHint() const {
    const int n = moduleCount();
    return n > 0 ? QSize(n, n) : QSize(50, 50);
}

void QrcodeWidget::paintCode(QPainter &p, int w, int h) const {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.fillRect(QRect(QPoint(0, 0), QPoint(w - 1, h - 1)), background_);
    const int n = moduleCount();
    if (n <= 0)
        return;
    // Cells may be fractional, 100 / 21 being about 4.76, so the symbol fills the area exactly.
    // Antialiasing is off to avoid pale seams between neighbouring modules.
    const qreal cw = qreal(w) / n;
    const qreal ch = qreal(h) / n;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (code_->data[r * n + c] & 1)
                p.fillRect(QRectF(c * cw, r * ch, cw, ch), foreground_);
}

void QrcodeWidget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintCode(p, width(), height());
}

bool QrcodeWidget::saveImage(const QString &path, int size) const {
    if (size <= 0 || path.isEmpty() || !hasCode())
        return false;
    // The image starts uninitialised; paintCode's background fill covers all of it.
    QImage img(size, size, QImage::Format_RGB32);
    {
        QPainter p(&img);
        paintCode(p, size, size);
    }
    return img.save(path);
}
