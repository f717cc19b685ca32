// The form's own widgets: RollingLabel's scrolling (driven tick by tick
// through its timer slot), the outlined labels' drawing, and QrcodeGenerate's
// form, modules and size hints, its codes read back by a QR reader.
#include "customwidgets.h"
#include "qrcodegenerate.h"
#include "shot.h"

#include <gtest/gtest.h>

#include <qrencode.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimerEvent>

#include <algorithm>
#include <string>

namespace {

// A shown label of a fixed font on its own window.
struct Rolling {
    QWidget host;
    RollingLabel *label = new RollingLabel(&host);
    explicit Rolling(int width) {
        QFont font = label->font();
        font.setPixelSize(16);
        label->setFont(font);
        label->resize(width, 24);
        host.resize(width, 24);
        host.show();
    }
    int advance(const QString &text) const {
        return static_cast<int>(QFontMetricsF(label->font()).horizontalAdvance(text));
    }
    void tick() {
        QTimerEvent e(label->timer_id);
        label->timerEvent(&e);
    }
};

// A plain text at least `width` pixels wide in the label's font.
QString text_of_width(const Rolling &r, int width) {
    QString t = "Camera";
    while (r.advance(t) < width)
        t += " PTZ-" + QString::number(t.size());
    return t;
}

TEST(RollingLabel, WideTextScrollsByStepAndWrapsAfterTextAndGap) {
    Rolling r(100);
    EXPECT_EQ(r.label->interval, 50);
    EXPECT_EQ(r.label->step, 2);
    const QString text = text_of_width(r, 250);
    r.label->setText(text);
    ASSERT_TRUE(r.label->scrolling);
    ASSERT_NE(r.label->timer_id, -1);
    EXPECT_EQ(r.label->text_width, r.advance(text));
    EXPECT_EQ(r.label->gap, QString(15, ' '));
    EXPECT_EQ(r.label->gap_width, r.advance(QString(15, ' ')));
    const int loop = r.label->text_width + r.label->gap_width;
    int ticks = 0;
    for (int last = 0;; last = r.label->offset) {
        r.tick();
        ++ticks;
        if (r.label->offset == 0) {
            EXPECT_GT(last + 2, loop);  // wrapped only after passing text and gap
            break;
        }
        ASSERT_EQ(r.label->offset, last + 2);
        ASSERT_LT(ticks, 1000);
    }
    EXPECT_EQ(ticks, loop / 2 + 1);

    // Another timer's event moves nothing; a hidden label neither.
    r.tick();
    QTimerEvent other(r.label->timer_id + 1000);
    r.label->timerEvent(&other);
    EXPECT_EQ(r.label->offset, 2);
    r.host.hide();
    r.tick();
    EXPECT_EQ(r.label->offset, 2);
    EXPECT_NE(r.label->timer_id, -1);  // its timer runs on
}

TEST(RollingLabel, WhatDoesNotScroll) {
    Rolling r(100);
    struct Case {
        const char *what;
        QString text;
        bool scrolls;
    };
    const QString wide = text_of_width(r, 250);
    const Case cases[] = {
        {"fits", "CAM 1", false},
        {"wider", wide, true},
        {"rich text", "<b>" + wide + "</b>", false},
        {"empty", QString(), false},
    };
    for (const Case &c : cases) {
        r.label->setText(c.text);
        EXPECT_EQ(r.label->scrolling, c.scrolls) << c.what;
        EXPECT_EQ(r.label->timer_id != -1, c.scrolls) << c.what;
    }
    // Exactly the label's width: the test is "wider than".
    const QString exact = text_of_width(r, 120);
    r.label->resize(r.advance(exact), 24);
    r.label->setText(exact);
    EXPECT_FALSE(r.label->scrolling);
    r.label->resize(r.advance(exact) - 1, 24);  // a resize alone does not start it
    EXPECT_FALSE(r.label->scrolling);
    r.label->setText(exact);
    EXPECT_TRUE(r.label->scrolling);
    r.label->resize(r.advance(exact) + 40, 24);  // the text fits again: off until the next setText
    EXPECT_FALSE(r.label->scrolling);
    EXPECT_EQ(r.label->timer_id, -1);
    r.label->resize(r.advance(exact) - 1, 24);
    EXPECT_FALSE(r.label->scrolling);

    // A pixmap: shown as QLabel shows it, nothing scrolls.
    r.label->setText(wide);
    ASSERT_TRUE(r.label->scrolling);
    QPixmap pix(8, 8);
    pix.fill(Qt::red);
    r.label->setPixmap(pix);
    EXPECT_FALSE(r.label->scrolling);
    EXPECT_EQ(r.label->pixmap(Qt::ReturnByValue).size(), QSize(8, 8));
}

TEST(RollingLabel, SpeedAndARepeatedTextKeepTheOffset) {
    Rolling r(100);
    const QString wide = text_of_width(r, 250);
    r.label->setText(wide);
    for (int i = 0; i < 5; ++i)
        r.tick();
    ASSERT_EQ(r.label->offset, 10);
    r.label->setText(wide);  // the scroll goes on from where it was
    EXPECT_EQ(r.label->offset, 10);
    EXPECT_NE(r.label->timer_id, -1);
    r.label->setText(wide + " 2");  // so does a changed text
    EXPECT_EQ(r.label->offset, 10);

    r.label->setspeed();
    EXPECT_EQ(r.label->step, 10);
    EXPECT_EQ(r.label->interval, 300);
    r.tick();
    EXPECT_EQ(r.label->offset, 20);
    r.label->setspeed(5);
    EXPECT_EQ(r.label->step, 5);
    EXPECT_EQ(r.label->interval, 300);
    r.label->setspeed(3, 40);
    EXPECT_EQ(r.label->interval, 40);
    EXPECT_TRUE(r.label->scrolling);
}

// The scrolling form draws the text at −offset: the picture moves left by
// exactly the offset.
TEST(RollingLabel, PaintsTheTextShiftedByTheOffset) {
    Rolling r(100);
    r.label->setText(text_of_width(r, 250));
    const QImage at0 = r.label->grab().toImage();
    for (int i = 0; i < 6; ++i)
        r.tick();
    ASSERT_EQ(r.label->offset, 12);
    const QImage at12 = r.label->grab().toImage();
    EXPECT_NE(at0, at12);
    EXPECT_EQ(at12.copy(0, 0, 88, 24), at0.copy(12, 0, 88, 24));
}

TEST(OutlinedLabels, PathOrigin) {
    struct Case {
        bool right;
        int w, h, tw, fh, asc;
        QPoint want;
    };
    const Case cases[] = {
        {false, 100, 30, 40, 16, 12, {0, 19}},
        {false, 100, 2, 40, 31, 10, {0, 4}},  // (2 − 31) / 2 + 10 = −4, its absolute value
        {true, 100, 2, 40, 31, 10, {60, -4}},
        {true, 30, 20, 45, 16, 12, {-15, 14}},  // wider than the label: starts left of it
        {true, 100, 21, 40, 16, 12, {60, 14}},  // 5 / 2 truncates
    };
    for (const Case &c : cases)
        EXPECT_EQ(outline_origin(c.right, c.w, c.h, c.tw, c.fh, c.asc), c.want) << c.w << "x" << c.h;
}

// Counts of the white and the black pixels a label draws on green.
struct Ink {
    int white = 0, black = 0;
};

Ink ink_of(QLabel *label, const QString &text) {
    label->setText(text);
    const QImage img = label->grab().toImage();
    Ink ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor px(img.pixel(x, y));
            ink.white += px == QColor(Qt::white);
            ink.black += px == QColor(Qt::black);
        }
    return ink;
}

TEST(OutlinedLabels, WhiteTextWithABlackRimOnWhatQLabelPainted) {
    QWidget host;
    host.setStyleSheet("background: rgb(0, 128, 0);");
    QLabel *labels[] = {new OutlinedLabel(&host), new RightlinedLabel(&host)};
    for (QLabel *label : labels) {
        QFont font = label->font();
        font.setPixelSize(24);
        label->setFont(font);
        label->resize(160, 40);
        const Ink ink = ink_of(label, "HHHH");
        EXPECT_GT(ink.white, 0);
        EXPECT_GT(ink.black, 0);
        const QImage img = label->grab().toImage();
        EXPECT_EQ(QColor(img.pixel(80, 1)), QColor(0, 128, 0));  // the style sheet's background stays
        // Left- or right-aligned: the ink lies on its side of the label.
        int first = img.width(), last = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (QColor(img.pixel(x, y)) == QColor(Qt::white))
                    first = std::min(first, x), last = std::max(last, x);
        if (dynamic_cast<RightlinedLabel *>(label))
            EXPECT_GT(first, 80);
        else
            EXPECT_LT(last, 80);
        EXPECT_EQ(ink_of(label, QString()).white, 0);
    }
}

// The focus marker alone is drawn bold: more ink than the same marker
// followed by a space, which keeps the label's weight.
TEST(OutlinedLabels, TheFocusMarkerAloneIsBold) {
    QWidget host;
    host.setStyleSheet("background: rgb(0, 128, 0);");
    auto *left = new OutlinedLabel(&host);
    auto *right = new RightlinedLabel(&host);
    for (QLabel *label : {static_cast<QLabel *>(left), static_cast<QLabel *>(right)}) {
        QFont font = label->font();
        font.setPixelSize(28);
        label->setFont(font);
        label->resize(80, 40);
    }
    const Ink bold = ink_of(left, "▷");
    const Ink plain = ink_of(left, "▷ ");
    EXPECT_GT(bold.white + bold.black, plain.white + plain.black);
    // The right-aligned kind keeps the label's weight: as much ink as the
    // outlined kind's normal marker.
    const Ink right_ink = ink_of(right, "▷");
    EXPECT_LT(right_ink.white + right_ink.black, bold.white + bold.black);
}

// The code drawn white over black with a quiet zone, inverted for the
// reader.
std::string read_code(QrcodeGenerate *qr) {
    QImage img(qr->width() + 48, qr->height() + 48, QImage::Format_RGB32);
    img.fill(Qt::black);
    qr->render(&img, QPoint(24, 24), QRegion(), QWidget::DrawChildren);
    img.invertPixels();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    return img.save(path) ? ui::read_qr(path.toStdString()) : std::string();
}

// An image of the widget alone, over nothing.
QImage render(QrcodeGenerate *qr) {
    QImage img(qr->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    qr->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

TEST(QrcodeGenerate, FormAndNoCode) {
    QrcodeGenerate qr;
    EXPECT_EQ(qr.objectName(), "QrcodeGenerate");
    EXPECT_EQ(qr.size(), QSize(197, 156));
    EXPECT_EQ(qr.windowTitle(), "Form");
    EXPECT_TRUE(qr.children().isEmpty());
    EXPECT_EQ(qr.qrcode, nullptr);
    EXPECT_EQ(qr.sizeHint(), QSize(50, 50));
    EXPECT_EQ(qr.minimumSizeHint(), QSize(50, 50));
    QImage blank(qr.size(), QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    EXPECT_EQ(render(&qr), blank);

    QWidget holder;
    auto *named = new QrcodeGenerate(&holder);
    named->setObjectName("QR_AP_widget");
    EXPECT_EQ(named->objectName(), "QR_AP_widget");
}

// Version 1 (21 modules) in 197 × 156: 9 × 7-pixel modules over 189 × 147
// from the top-left corner, white where a module is dark, nothing else.
TEST(QrcodeGenerate, ModulesFromTheTopLeftCorner) {
    QrcodeGenerate qr;
    qr.setString("keyboard");
    ASSERT_TRUE(qr.qrcode);
    ASSERT_EQ(qr.qrcode->width, 21);
    EXPECT_EQ(qr.sizeHint(), QSize(84, 84));
    EXPECT_EQ(qr.minimumSizeHint(), QSize(21, 21));
    const QImage img = render(&qr);
    for (int y = 0; y < 156; ++y)
        for (int x = 0; x < 197; ++x) {
            const bool dark = x < 189 && y < 147 && (qr.qrcode->data[(y / 7) * 21 + x / 9] & 1);
            const QRgb px = img.pixel(x, y);
            ASSERT_EQ(px, dark ? qRgba(255, 255, 255, 255) : qRgba(0, 0, 0, 0)) << x << "," << y;
        }

    // Narrower than the module count: modules 0 wide, nothing drawn.
    qr.resize(20, 156);
    const QImage narrow = render(&qr);
    for (int y = 0; y < narrow.height(); ++y)
        for (int x = 0; x < narrow.width(); ++x)
            ASSERT_EQ(qAlpha(narrow.pixel(x, y)), 0) << x << "," << y;
}

TEST(QrcodeGenerate, TextsReadBackAndFailuresLeaveNoCode) {
    QrcodeGenerate qr;
    qr.resize(210, 210);
    for (const char *text : {"http://192.168.1.20/", "键盘 café ▷", "https://help.example/kb?model=13&lang=en"}) {
        qr.setString(QString::fromUtf8(text));
        ASSERT_TRUE(qr.qrcode) << text;
        EXPECT_EQ(read_code(&qr), text);
    }
    // Non-ASCII goes as its UTF-8 bytes: the same code as those bytes.
    qr.setString(QString::fromUtf8("é"));
    QRcode *bytes = QRcode_encodeString("\xc3\xa9", 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(qr.qrcode->width, bytes->width);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(qr.qrcode->data), bytes->width * bytes->width),
              QByteArray(reinterpret_cast<char *>(bytes->data), bytes->width * bytes->width));
    QRcode_free(bytes);

    qr.setString(QString());  // an empty text removes the code shown before
    EXPECT_EQ(qr.qrcode, nullptr);
    EXPECT_EQ(qr.sizeHint(), QSize(50, 50));
    EXPECT_EQ(read_code(&qr), "");
    qr.setString("again");
    ASSERT_TRUE(qr.qrcode);
    qr.setString(QString(3000, 'a'));  // past what version 40 holds at level L
    EXPECT_EQ(qr.qrcode, nullptr);
    EXPECT_EQ(qr.minimumSizeHint(), QSize(50, 50));
}

}  // namespace
