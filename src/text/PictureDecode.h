#pragma once
// Turning file bytes and SVG text into pictures, off the UI thread.
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <optional>
#include <string>

namespace text {

// Pictures larger than this are refused before any pixel is allocated.
inline constexpr int64_t kMaxPicturePixels = 64'000'000;

// The picture in premultiplied ARGB; a null image when the bytes are no picture or their header claims more
// than kMaxPicturePixels (WARN naming `what`).
QImage DecodePicture(const QByteArray& bytes, const std::string& what);

// The SVG drawn at its own size (its width and height in CSS pixels, 96 per inch) on a transparent background;
// null when it does not parse or is too large. Nothing outside the text is read (SelfContainedSvg).
// DecodePicture hands SVG bytes here.
QImage RasterizeSvg(const std::string& svg);

// The SVG rewritten without what could make a renderer read anything else: every "href" (in any namespace)
// but fragments ("#id") and base64 "data:" pictures of raster formats is dropped (WARN), as are DTDs,
// processing instructions, comments and entity references. Nothing when it is no well-formed XML.
std::optional<QByteArray> SelfContainedSvg(const QByteArray& svg);

// The last component of an image URL: the text after its last "/" or "\".
std::string ImageFileName(const std::string& url);

}  // namespace text
