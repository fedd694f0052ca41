/*
 * Shows a path in the desktop file manager. openExplorer makes the path absolute and first calls
 * the FileManager1 D-Bus service on the session bus. Only when there is no bus, or the call
 * returns an error, does it fall back to QDesktopServices on the folder.
 */
#include "desktop/Explorer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "common/Log.h"

namespace {

constexpr int kDbusTimeoutMs = 5000;

bool ShowInFileManager(const QFileInfo& info, const QString& absolute) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"),
      info.isDir() ? QStringLiteral("ShowFolders") : QStringLiteral("ShowItems"));
  // Both methods take a list of file URIs plus a startup id; an empty string is sent as the id.
  call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
  // The call blocks the calling thread for up to kDbusTimeoutMs (5 s) waiting for the reply.
  const QDBusMessage reply = bus.call(call, QDBus::Block, kDbusTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return true;
  LOG_DEBUG("file manager not reachable: %s", reply.errorMessage().toUtf8().constData());
  return false;
}

}  // namespace

void openExplorer(const std::string& path) {
  const QFileInfo info(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  const QString absolute = info.absoluteFilePath();
  if (ShowInFileManager(info, absolute)) return;
  // No file manager service: open the folder itself, never the file.
  const QString folder = info.isDir() ? absolute : info.absolutePath();
  LOG_DEBUG("opening folder %s", folder.toUtf8().constData());
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
