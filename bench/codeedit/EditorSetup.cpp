#include "EditorSetup.h"

#include <QDir>
#include <QFile>

namespace benchsetup {

std::string LoadDocument() {
  std::string text;
  const QDir dir(QString::fromUtf8(SCINTILLA_SOURCE_DIR) + "/src");
  const QStringList files = dir.entryList({"*.cxx"}, QDir::Files, QDir::Name);
  while (text.size() < 1000000 && !files.isEmpty())
    for (const QString& name : files) {
      QFile file(dir.filePath(name));
      if (file.open(QIODevice::ReadOnly)) text += file.readAll().toStdString();
      // Stops mid-pass, so the last file read may overshoot the mark.
      if (text.size() >= 1000000) break;
    }
  return text;
}

}  // namespace benchsetup
