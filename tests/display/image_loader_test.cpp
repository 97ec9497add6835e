// Picture loading: JPEG and BMP recognised from the content, and damaged or oversized files
// refused with a null image instead of ending the process.

#include "display/image_loader.h"
#include "jpeg_fixture.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace quendar {
namespace {

using fixture::solidBmp;
using fixture::solidJpeg;

// Sets the width and height of the first start-of-frame segment.
QByteArray withDeclaredSize(QByteArray jpeg, int width, int height) {
    for (qsizetype i = 2; i + 8 < jpeg.size(); ++i) {
        const auto marker = static_cast<uchar>(jpeg[i + 1]);
        if (static_cast<uchar>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
    }
    return {};
}

QByteArray randomAfterMarker() {
    QByteArray bytes("\xFF\xD8\xFF", 3);
    std::uint32_t x = 12345;
    for (int i = 0; i < 4000; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes.append(static_cast<char>(x >> 24));
    }
    return bytes;
}

QByteArray bmpDeclaring(int width, int height) {
    QByteArray bmp = solidBmp(4, 4, Qt::red);
    const auto put32 = [&](int at, std::int32_t v) {
        for (int i = 0; i < 4; ++i) {
            bmp[at + i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
        }
    };
    put32(18, width);
    put32(22, height);
    return bmp;
}

// A 4 x 2 run-length BMP (8 bits, four colours); `cut` drops its end-of-bitmap mark and the
// last row's runs, as a file cut short would.
QByteArray rle8Bmp(bool cut) {
    QByteArray pixels("\x02\x01\x02\x00\x00\x00\x04\x01\x00\x01", 10);
    if (cut) {
        pixels.chop(4);
    }
    const QByteArray palette("\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00",
                             16);
    QByteArray bmp(54, '\0');
    const auto put = [&](int at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, static_cast<std::uint32_t>(54 + 16 + pixels.size()), 4); // file size
    put(10, 54 + 16, 4);                                            // pixel offset
    put(14, 40, 4);                                                 // header size
    put(18, 4, 4);                                                  // width
    put(22, 2, 4);                                                  // height
    put(26, 1, 2);                                                  // planes
    put(28, 8, 2);                                                  // bits per pixel
    put(30, 1, 4);                                                  // compression: RLE8
    put(34, static_cast<std::uint32_t>(pixels.size()), 4);
    put(46, 4, 4); // colours used
    return bmp + palette + pixels;
}

struct Case {
    const char* name;
    std::function<QByteArray()> bytes;
    QSize expected; // empty: refused
};

const QByteArray& goodJpeg() {
    static const QByteArray bytes = solidJpeg(37, 21, QColor(200, 40, 10));
    return bytes;
}

const Case kCases[] = {
    {"Jpeg", [] { return goodJpeg(); }, QSize(37, 21)},
    {"Bmp", [] { return solidBmp(25, 25, Qt::blue); }, QSize(25, 25)},
    {"TruncatedJpeg", [] { return goodJpeg().left(goodJpeg().size() / 2); }, QSize()},
    {"JpegCutAfterHeader", [] { return goodJpeg().left(200); }, QSize()},
    {"RandomBytesAfterMarker", randomAfterMarker, QSize()},
    {"JpegDeclaring65535Square", [] { return withDeclaredSize(goodJpeg(), 65535, 65535); },
     QSize()},
    {"JpegDeclaringOneSideTooWide",
     [] { return withDeclaredSize(goodJpeg(), kMaxImageSide + 1, 8); }, QSize()},
    {"BmpDeclaringHugeSize", [] { return bmpDeclaring(60000, -60000); }, QSize()},
    {"TruncatedBmp", [] { return solidBmp(25, 25, Qt::blue).left(60); }, QSize()},
    {"RleBmp", [] { return rle8Bmp(false); }, QSize(4, 2)},
    {"RleBmpWithoutEnd", [] { return rle8Bmp(true); }, QSize()},
    {"UnknownFormat", [] { return QByteArray("GIF89a\x01\x00\x01\x00", 10); }, QSize()},
    {"EmptyFile", [] { return QByteArray(); }, QSize()},
};

class ImageLoaderTest : public ::testing::TestWithParam<Case> {};

TEST_P(ImageLoaderTest, DecodesOrRefuses) {
    const Case& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Every file is named .bmp: the content alone decides the format.
    const QString path = dir.filePath(QStringLiteral("picture.bmp"));
    ASSERT_TRUE(fixture::writeFile(path, c.bytes()));
    const QImage image = loadImage(path);
    if (c.expected.isEmpty()) {
        EXPECT_TRUE(image.isNull());
        return;
    }
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Files, ImageLoaderTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A 1-bit BMP: the smallest valid file for a picture of many pixels.
QByteArray monoBmp(int width, int height) {
    QImage image(width, height, QImage::Format_Mono);
    image.fill(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// A valid JPEG followed by zeros up to `size` bytes; the decoder stops at the end-of-image mark.
QByteArray jpegPaddedTo(qsizetype size) {
    QByteArray bytes = goodJpeg();
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// Each limit with a valid picture exactly at it and one just over it, so dropping or loosening
// any limit fails a row. The pixel limit is 4096 x 4096.
struct LimitCase {
    const char* name;
    std::function<QByteArray()> bytes;
    QSize atLeast;  // what the caller needs; the limits hold for the declared size regardless
    QSize expected; // empty: refused
};

const LimitCase kLimitCases[] = {
    {"JpegSideAtLimit", [] { return solidJpeg(kMaxImageSide, 8, Qt::red); }, QSize(),
     QSize(kMaxImageSide, 8)},
    {"JpegSideOverLimit", [] { return solidJpeg(kMaxImageSide + 1, 8, Qt::red); }, QSize(),
     QSize()},
    {"JpegPixelsAtLimit", [] { return solidJpeg(4096, 4096, Qt::red); }, QSize(),
     QSize(4096, 4096)},
    {"JpegPixelsOverLimit", [] { return solidJpeg(4096, 4097, Qt::red); }, QSize(), QSize()},
    {"JpegPixelsOverLimitWantedSmall", [] { return solidJpeg(4096, 4097, Qt::red); }, QSize(16, 16),
     QSize()},
    {"BmpSideAtLimit", [] { return monoBmp(kMaxImageSide, 2); }, QSize(), QSize(kMaxImageSide, 2)},
    {"BmpSideOverLimit", [] { return monoBmp(kMaxImageSide + 1, 2); }, QSize(), QSize()},
    {"BmpPixelsAtLimit", [] { return monoBmp(4096, 4096); }, QSize(), QSize(4096, 4096)},
    {"BmpPixelsOverLimit", [] { return monoBmp(4096, 4097); }, QSize(), QSize()},
    {"FileAtLimit", [] { return jpegPaddedTo(kMaxImageFileBytes); }, QSize(), QSize(37, 21)},
    {"FileOverLimit", [] { return jpegPaddedTo(kMaxImageFileBytes + 1); }, QSize(), QSize()},
};

class ImageLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ImageLimitTest, AcceptsAtLimitRefusesOver) {
    static_assert(kMaxImagePixels == std::int64_t{4096} * 4096);
    const LimitCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("picture"));
    ASSERT_TRUE(fixture::writeFile(path, c.bytes()));
    const QImage image = loadImage(path, c.atLeast);
    if (c.expected.isEmpty()) {
        EXPECT_TRUE(image.isNull());
        return;
    }
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Limits, ImageLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The reduced decode: the smallest of libjpeg's eighths (from 2/8) that still covers the wanted
// size in both directions. libjpeg rounds 502 * n / 8 up.
TEST(ImageLoaderTest, DecodesJpegAtSmallestSufficientScale) {
    const QByteArray jpeg = solidJpeg(502, 660, QColor(30, 160, 90));
    const struct {
        QSize atLeast;
        QSize expected;
    } cases[] = {
        {QSize(), QSize(502, 660)},          // nothing asked: full size
        {QSize(10, 10), QSize(126, 165)},    // 2/8 is the smallest scale used
        {QSize(98, 129), QSize(126, 165)},   // the digits at the initial width
        {QSize(127, 20), QSize(189, 248)},   // one pixel over 2/8 in width alone
        {QSize(20, 166), QSize(189, 248)},   // and in height alone
        {QSize(251, 330), QSize(251, 330)},  // exactly 4/8
        {QSize(492, 646), QSize(502, 660)},  // nearly full size
        {QSize(984, 1292), QSize(502, 660)}, // larger than the picture: full size
    };
    for (const auto& c : cases) {
        const QImage image = decodeJpeg(jpeg, c.atLeast);
        EXPECT_EQ(image.size(), c.expected) << c.atLeast.width() << "x" << c.atLeast.height();
    }
    // The colour survives the reduced transform.
    const QColor centre = decodeJpeg(jpeg, QSize(98, 129)).pixelColor(60, 80);
    EXPECT_NEAR(centre.red(), 30, 4);
    EXPECT_NEAR(centre.green(), 160, 4);
    EXPECT_NEAR(centre.blue(), 90, 4);
}

// Bilinear above half size, area averaging below: either way a solid picture keeps its colour,
// the size is exact, and a picture already at the size is returned as it is.
TEST(ImageLoaderTest, SmoothScaledGivesExactSize) {
    QImage source(126, 165, QImage::Format_RGB32);
    source.fill(QColor(200, 40, 10));
    for (const QSize size : {QSize(98, 129), QSize(30, 40), QSize(300, 100), QSize(1, 1)}) {
        const QImage scaled = smoothScaled(source, size);
        ASSERT_EQ(scaled.size(), size);
        const QColor c = scaled.pixelColor(size.width() / 2, size.height() / 2);
        EXPECT_EQ(c, QColor(200, 40, 10)) << size.width() << "x" << size.height();
    }
    EXPECT_EQ(smoothScaled(source, source.size()).cacheKey(), source.cacheKey());
    EXPECT_TRUE(smoothScaled(source, QSize(0, 10)).isNull());
    EXPECT_TRUE(smoothScaled(QImage(), QSize(10, 10)).isNull());
}

// Above ratio 1 the "@2x" picture is taken and marked, so it keeps the plain one's logical size;
// a missing or broken one falls back to the plain picture.
TEST(ImageLoaderTest, LoadsTheVariantForTheScreensRatio) {
    QTemporaryDir dir;
    ASSERT_TRUE(
        fixture::writeFile(dir.filePath(QStringLiteral("a.bmp")), solidBmp(25, 25, Qt::red)));
    ASSERT_TRUE(
        fixture::writeFile(dir.filePath(QStringLiteral("a@2x.bmp")), solidBmp(50, 50, Qt::blue)));
    ASSERT_TRUE(
        fixture::writeFile(dir.filePath(QStringLiteral("b.bmp")), solidBmp(25, 25, Qt::red)));
    ASSERT_TRUE(fixture::writeFile(dir.filePath(QStringLiteral("b@2x.bmp")),
                                   solidBmp(50, 50, Qt::blue).left(100)));
    ASSERT_TRUE(
        fixture::writeFile(dir.filePath(QStringLiteral("c.bmp")), solidBmp(25, 25, Qt::red)));
    const struct {
        const char* file;
        qreal ratio;
        QSize pixels;
        qreal expectedRatio;
    } cases[] = {
        {"a.bmp", 1.0, QSize(25, 25), 1.0}, {"a.bmp", 2.0, QSize(50, 50), 2.0},
        {"a.bmp", 1.5, QSize(50, 50), 2.0}, {"b.bmp", 2.0, QSize(25, 25), 1.0}, // broken @2x
        {"c.bmp", 2.0, QSize(25, 25), 1.0},                                     // no @2x
    };
    for (const auto& c : cases) {
        const QImage image = loadImageForRatio(dir.filePath(QLatin1String(c.file)), c.ratio);
        EXPECT_EQ(image.size(), c.pixels) << c.file << " at " << c.ratio;
        EXPECT_EQ(image.devicePixelRatio(), c.expectedRatio) << c.file << " at " << c.ratio;
        EXPECT_EQ(image.deviceIndependentSize().toSize(), QSize(25, 25));
    }
}

TEST(ImageLoaderTest, JpegColoursArriveUnswapped) {
    const QImage image = decodeJpeg(solidJpeg(16, 16, QColor(200, 40, 10)));
    ASSERT_FALSE(image.isNull());
    const QColor c = image.pixelColor(8, 8);
    EXPECT_NEAR(c.red(), 200, 4);
    EXPECT_NEAR(c.green(), 40, 4);
    EXPECT_NEAR(c.blue(), 10, 4);
    EXPECT_EQ(c.alpha(), 255);
}

#if defined(Q_OS_UNIX)
// A pipe has no size to go by: it is read up to the cap, and an endless device is refused there.
TEST(ImageLoaderTest, ReadsPipesAndRefusesEndlessDevices) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    std::thread writer([&path] {
        QFile pipe(path);
        if (pipe.open(QIODevice::WriteOnly)) {
            pipe.write(goodJpeg());
        }
    });
    const QImage image = loadImage(path);
    writer.join();
    EXPECT_EQ(image.size(), QSize(37, 21));
    EXPECT_TRUE(loadImage(QStringLiteral("/dev/zero")).isNull());
}
#endif

TEST(ImageLoaderTest, MissingFileAndFolderGiveNullImage) {
    EXPECT_TRUE(loadImage(QStringLiteral("/nonexistent/17.jpg")).isNull());
    QTemporaryDir dir;
    EXPECT_TRUE(loadImage(dir.path()).isNull());
}

} // namespace
} // namespace quendar
