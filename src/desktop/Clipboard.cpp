#include "desktop/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "common/Log.h"

namespace {

QClipboard* Clipboard() {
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
  data->setHtml(converted);
  data->setText(converted);
  clipboard->setMimeData(data, QClipboard::Clipboard);  // the clipboard owns it
}
