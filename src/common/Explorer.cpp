/*
 * Shows a path in the desktop's file manager through the FileManager1 D-Bus interface. Without
 * that service, it opens the containing folder with the default handler.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "common/FileUtil.h"
#include "common/Log.h"

void openExplorer(const std::string& path) {
  const QFileInfo info(QString::fromStdString(path));
  const QString absolute = info.absoluteFilePath();
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1",
                                                     info.isDir() ? "ShowFolders" : "ShowItems");
  // The arguments are a list of file URIs and an empty startup id.
  call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
  // Waits up to 5000 ms. A timeout, an error or any other non-reply falls through to the fallback.
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
  if (reply.type() == QDBusMessage::ReplyMessage) return;
  // No file manager service: open the folder itself, never the file.
  const QString folder = info.isDir() ? absolute : info.absolutePath();
  LOG_DEBUG("file manager not reachable, opening %s", folder.toUtf8().constData());
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
