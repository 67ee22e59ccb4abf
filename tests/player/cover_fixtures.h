// Album art fixtures made at test time: pictures drawn in one colour, audio files with them in
// their tags (picture_tagger.h), and a look at a cover file's size and colour.
#pragma once

#include "tests/support/picture_tagger.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vorn::test {

inline QString mediaFixture(const char* name)
{
    return QStringLiteral(VORN_FIXTURE_DIR "/") + QString::fromLatin1(name);
}

// A picture of width x height in one colour, encoded as format ("JPEG", "PNG", "WEBP").
inline QByteArray solidPicture(int width, int height, const QColor& colour, const char* format = "JPEG")
{
    QImage image(width, height, colour.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// Copies the generated media file base to dest with the pictures in its tags.
inline QString withPictures(const char* base, const QString& dest, const std::vector<picturetagger::Picture>& pictures)
{
    EXPECT_TRUE(QFile::exists(mediaFixture(base))) << base;
    EXPECT_TRUE(picturetagger::copyWithPictures(
        QFile::encodeName(mediaFixture(base)).toStdString(), QFile::encodeName(dest).toStdString(), pictures))
        << dest.toStdString();
    return dest;
}

inline picturetagger::Picture frontCover(const QByteArray& data, const char* mime = "image/jpeg")
{
    return { data.toStdString(), mime, 3 };
}

// The colour is the one asked for, give or take what JPEG makes of it.
inline bool sameColour(const QColor& a, const QColor& b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The cover file behind a file:// URL (or a path) as it was written.
inline QImage coverImage(const QString& urlOrPath)
{
    const QUrl url(urlOrPath);
    return QImage(url.isLocalFile() ? url.toLocalFile() : urlOrPath);
}

} // namespace vorn::test
