#include "text/PictureDecode.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "common/Log.h"

namespace text {

namespace {

bool IsSvgFormat(const QByteArray& format) { return format == "svg" || format == "svgz"; }

// The format of a picture's bytes as the image readers see it; empty when none reads it.
QByteArray FormatOf(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader(&buffer).format();
}

// An "href" that stays inside the picture: a fragment ("#id") or a base64 "data:" picture of a raster
// format (an SVG inside would bring references of its own).
bool IsInnerReference(QStringView value) {
  const QStringView text = value.trimmed();
  if (text.startsWith(u'#')) return true;
  if (!text.startsWith(u"data:", Qt::CaseInsensitive)) return false;
  const qsizetype comma = text.indexOf(u"base64,");
  if (comma < 0) return false;
  const QByteArray bytes = QByteArray::fromBase64(text.mid(comma + 7).toLatin1());
  const QByteArray format = FormatOf(bytes);
  return !format.isEmpty() && !IsSvgFormat(format);
}

bool IsHref(QStringView qualifiedName) { return qualifiedName == u"href" || qualifiedName.endsWith(u":href"); }

}  // namespace

std::optional<QByteArray> SelfContainedSvg(const QByteArray& svg) {
  // Names are kept as written (no namespace processing), so that "xlink:href" under any prefix is seen.
  QXmlStreamReader reader(svg);
  reader.setNamespaceProcessing(false);
  QByteArray out;
  QXmlStreamWriter writer(&out);
  writer.writeStartDocument();
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        writer.writeStartElement(reader.qualifiedName().toString());
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
          if (IsHref(attribute.qualifiedName()) && !IsInnerReference(attribute.value())) {
            LOG_WARN("SVG picture: reference to \"%s\" not followed",
                     attribute.value().left(200).toUtf8().constData());
            continue;
          }
          writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
        }
        break;
      }
      case QXmlStreamReader::EndElement:
      case QXmlStreamReader::Characters:
        writer.writeCurrentToken(reader);
        break;
      default:  // the declaration, DTDs, processing instructions, comments, entity references
        break;
    }
  }
  if (reader.hasError()) return std::nullopt;
  writer.writeEndDocument();
  return out;
}

QImage DecodePicture(const QByteArray& bytes, const std::string& what) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Qt's SVG reader follows the picture's references to other files: SVG goes through the rasteriser.
  if (IsSvgFormat(reader.format())) return RasterizeSvg(bytes.toStdString());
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
  // In place where the formats allow it (ARGB32 is premultiplied over its own pixels): no second buffer.
  image.convertTo(QImage::Format_ARGB32_Premultiplied);
  return image;
}

namespace {

// CSS pixels (96 per inch) per unit of an SVG length; 0 for a unit not known here.
double PixelsPerUnit(QStringView unit) {
  if (unit.isEmpty() || unit == u"px") return 1;
  if (unit == u"pt") return 96.0 / 72.0;
  if (unit == u"pc") return 16;
  if (unit == u"in") return 96;
  if (unit == u"cm") return 96 / 2.54;
  if (unit == u"mm") return 96 / 25.4;
  return 0;
}

// The root's width and height in CSS pixels (the renderer reads "pt" as pixels); empty when not given.
QSizeF SvgPixelSize(const std::string& svg) {
  QXmlStreamReader reader(QByteArray::fromStdString(svg));
  while (!reader.atEnd() && !reader.isStartElement()) reader.readNext();
  if (!reader.isStartElement()) return {};
  double size[2] = {0, 0};
  const char* names[2] = {"width", "height"};
  for (int i = 0; i < 2; ++i) {
    const QStringView text = reader.attributes().value(QLatin1String(names[i]));
    qsizetype digits = 0;
    while (digits < text.size() && (text[digits].isDigit() || text[digits] == u'.')) ++digits;
    bool ok = false;
    const double value = text.left(digits).toDouble(&ok);
    const double factor = PixelsPerUnit(text.mid(digits).trimmed());
    if (!ok || factor <= 0) return {};
    size[i] = value * factor;
  }
  return QSizeF(size[0], size[1]);
}

}  // namespace

QImage RasterizeSvg(const std::string& text) {
  const std::optional<QByteArray> svg = SelfContainedSvg(QByteArray::fromStdString(text));
  if (!svg) return {};
  QSvgRenderer renderer(*svg);
  if (!renderer.isValid()) return {};
  const QSizeF natural = SvgPixelSize(svg->toStdString());
  const QSize size = natural.isEmpty() ? renderer.defaultSize() : natural.toSize().expandedTo(QSize(1, 1));
  if (size.isEmpty() || int64_t(size.width()) * size.height() > kMaxPicturePixels) return {};
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  painter.end();
  return image;
}

std::string ImageFileName(const std::string& url) {
  const size_t slash = url.find_last_of("/\\");
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

}  // namespace text
