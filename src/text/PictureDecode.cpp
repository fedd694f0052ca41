#include "text/PictureDecode.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include "common/Log.h"

namespace text {

QImage DecodePicture(const QByteArray& bytes, const std::string& what) {
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The header's size is read first; a picture that claims too many pixels is not decoded at all.
  const QSize size = reader.size();
  if (size.isValid() && int64_t(size.width()) * size.height() > kMaxPicturePixels) {
    LOG_WARN("image %s refused: %dx%d pixels", what.c_str(), size.width(), size.height());
    return {};
  }
  // Formats that do not tell their size up front are held to the same bound by Qt's allocation limit.
  reader.setAllocationLimit(int(kMaxPicturePixels * 4 / (1024 * 1024)) + 1);
  QImage image = reader.read();
  if (image.isNull()) return {};
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage RasterizeSvg(const std::string& svg) {
  QSvgRenderer renderer(QByteArray::fromStdString(svg));
  if (!renderer.isValid()) return {};
  const QSize size = renderer.defaultSize();
  if (size.isEmpty() || int64_t(size.width()) * size.height() > kMaxPicturePixels) return {};
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  renderer.render(&painter);
  painter.end();
  return image;
}

std::string ImageFileName(const std::string& url) {
  const size_t slash = url.find_last_of("/\\");
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

}  // namespace text
