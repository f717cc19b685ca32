// The icon store: one icon per picture, whose renderings Qt's picture cache
// keeps once, where a fresh icon of the same picture renders it anew.
#include "shared_icon.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>

namespace {

QString write_svg(const QTemporaryDir &dir, const char *name, const char *colour) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16' "
                       "fill='") +
            colour + "'/></svg>");
    return path;
}

TEST(SharedIcon, OnePictureIsOneIconAndOneRenderingPerSize) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = write_svg(dir, "a.svg", "red"), b = write_svg(dir, "b.svg", "blue");

    EXPECT_EQ(&shared_icon(a), &shared_icon(a));
    EXPECT_NE(&shared_icon(a), &shared_icon(b));
    EXPECT_NE(shared_icon(a).cacheKey(), shared_icon(b).cacheKey());

    const QPixmap first = shared_icon(a).pixmap(24, 24);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.toImage().pixelColor(12, 12), QColor(Qt::red));
    // Painted again on the next refresh: the same cached picture.
    EXPECT_EQ(shared_icon(a).pixmap(24, 24).cacheKey(), first.cacheKey());
    // What a refresh that made its icon afresh did: a new rendering each
    // time, each one another entry of the cache.
    EXPECT_NE(QIcon(a).pixmap(24, 24).cacheKey(), QIcon(a).pixmap(24, 24).cacheKey());
}

} // namespace
