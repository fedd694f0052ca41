/*
 * Wraps Qt's system clipboard. Every function first fetches it through Clipboard(), which returns
 * null with a WARN unless the running Qt application is a QGuiApplication; in that case the
 * function does nothing or returns an empty result. Text and HTML are written from UTF-8, and text
 * is read back with its line breaks normalised. A picture is checked for presence, readability and
 * pixel count before it is converted.
 */
#include "desktop/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "common/Log.h"

namespace {

QClipboard* Clipboard() {
  // The cast is checked first: with only a QCoreApplication, or none at all, asking
  // QGuiApplication for its clipboard cannot succeed.
  QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                                        : nullptr;
  if (!clipboard) LOG_WARN("no clipboard: the GUI application does not exist");
  return clipboard;
}

}  // namespace

void SetClipboardText(const std::string& text) {
  if (QClipboard* clipboard = Clipboard()) clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

void SetClipboardHtml(const std::string& text) {
  QClipboard* clipboard = Clipboard();
  if (!clipboard) return;
  const QString converted = QString::fromStdString(text);
  auto* data = new QMimeData;
  // The HTML source string also becomes the plain-text form, so a plain-text paste receives the
  // markup as written.
  data->setHtml(converted);
  data->setText(converted);
  clipboard->setMimeData(data, QClipboard::Clipboard);  // the clipboard owns it
}

std::u16string NormalizeNewlines(const std::u16string& text, const std::u16string& separator) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c != u'\r' && c != u'\n') {
      out += c;
      continue;
    }
    // A "\r\n" pair skips its "\n" so it gives one separator; e.g. u"a\r\nb\rc" with u"\n" gives
    // u"a\nb\nc".
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    out += separator;
  }
  return out;
}

std::u16string GetClipboardText() {
  QClipboard* clipboard = Clipboard();
  if (!clipboard) return {};
  return NormalizeNewlines(clipboard->text(QClipboard::Clipboard).toStdU16String(), u"\n");
}

std::shared_ptr<QImage> GetClipboardImage(bool* refused) {
  if (refused) *refused = false;
  QClipboard* clipboard = Clipboard();
  if (!clipboard) return nullptr;
  const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
  if (!data || !data->hasImage()) return nullptr;
  // hasImage() only reports a picture format; the decoded image can still come back null.
  QImage image = clipboard->image(QClipboard::Clipboard);
  if (image.isNull()) {
    LOG_WARN("clipboard picture refused: it cannot be read as a picture (%s)",
             data->formats().join(QStringLiteral(", ")).left(200).toUtf8().constData());
    if (refused) *refused = true;
    return nullptr;
  }
  // The product is taken in 64 bits so it cannot overflow int; e.g. 10000x10000 is 100,000,000
  // pixels, above the limit, and is refused.
  if (int64_t(image.width()) * image.height() > kMaxClipboardImagePixels) {
    LOG_WARN("clipboard image of %dx%d pixels refused: more than %lld pixels", image.width(), image.height(),
             static_cast<long long>(kMaxClipboardImagePixels));
    if (refused) *refused = true;
    return nullptr;
  }
  if (image.format() != QImage::Format_RGBA8888_Premultiplied)
    image.convertTo(QImage::Format_RGBA8888_Premultiplied);
  // A failed conversion returns null without setting `refused`.
  if (image.isNull()) return nullptr;
  return std::make_shared<QImage>(std::move(image));
}
