#pragma once
// Loads the BMP and JPEG pictures of the assets folder. The format is recognised from the file's
// content; JPEG goes through libjpeg directly, BMP through Qt. Never ends the process, never
// shows a message.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

namespace quendar {

/// Largest width or height a picture may declare; larger ones are refused before decoding.
inline constexpr int kMaxImageSide = 8192;
/// Largest number of pixels a picture may declare (64 MiB at four bytes a pixel).
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{16} * 1024 * 1024;
/// Largest file that is read at all.
inline constexpr std::int64_t kMaxImageFileBytes = std::int64_t{32} * 1024 * 1024;

/// Decodes the picture at `path`; a null image when the file is missing, unreadable, too large,
/// of an unknown format, corrupt, truncated or declares an absurd size. A JPEG is decoded at the
/// smallest of libjpeg's scales 2/8 to 8/8 that still gives at least `atLeast` pixels in both
/// directions (full size for an empty `atLeast` or a picture smaller than it); a BMP always at
/// full size. The size limits apply to the size the file declares, whatever the scale.
[[nodiscard]] QImage loadImage(const QString& path, QSize atLeast = {});

/// The picture at `path` for a screen of device pixel ratio `ratio`: above 1, the variant drawn
/// at twice the pixels ("logo@2x.bmp" beside "logo.bmp"), marked with ratio 2 so it keeps the
/// same logical size; else, or when that variant is missing or broken, the picture itself.
[[nodiscard]] QImage loadImageForRatio(const QString& path, qreal ratio);

/// Decodes a picture held in memory, as loadImage does for a file's content.
[[nodiscard]] QImage decodeImage(const QByteArray& data, QSize atLeast = {});

/// Decodes JPEG bytes with libjpeg into Format_RGB32, reduced as loadImage describes for
/// `atLeast`; a null image on any error or warning (corrupt or truncated data) and for a
/// declared size beyond the limits above.
[[nodiscard]] QImage decodeJpeg(const QByteArray& data, QSize atLeast = {});

/// `image` resampled smoothly to exactly `size`: bilinear while neither side shrinks below half,
/// else area averaging, so every source pixel still counts. Unchanged when it has that size
/// already; a null image for an empty size or a null `image`.
[[nodiscard]] QImage smoothScaled(QImage image, QSize size);

} // namespace quendar
