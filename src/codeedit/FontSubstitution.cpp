/*
 * Maps font family names taken from settings to families the font database holds. A family listed
 * in the table that is not installed is replaced by an installed face of the same kind (monospace,
 * sans or serif), and an empty name becomes the monospace pick. Any other name is returned
 * unchanged. The pick for each kind is made once, by trying a short preference list against the
 * installed families and falling back to Qt's system fixed or general font. HasFamily also takes
 * one snapshot of the installed family list, so fonts added afterwards are not seen.
 */
#include "codeedit/FontSubstitution.h"

#include <QFontDatabase>
#include <QStringList>
#include <array>
#include <utility>

namespace gui {

namespace {

enum class Kind { monospace, sans, serif };

constexpr std::array<std::pair<const char*, Kind>, 10> kTable{{
    {"Consolas", Kind::monospace},
    {"Courier New", Kind::monospace},
    {"Courier", Kind::monospace},
    {"Lucida Console", Kind::monospace},
    {"Cascadia Code", Kind::monospace},
    {"Cascadia Mono", Kind::monospace},
    {"Verdana", Kind::sans},
    {"Segoe UI", Kind::sans},
    {"Microsoft Yahei", Kind::sans},
    {"Times New Roman", Kind::serif},
}};

// The three static lambdas all run on the first call, whatever kind is asked for, so all three
// picks are fixed together; later calls only return the cached strings.
QString Installed(Kind kind) {
  static const QString monospace = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* f : {"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", "Noto Mono"})
      if (families.contains(QString::fromLatin1(f))) return QString::fromLatin1(f);
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  }();
  static const QString sans = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* f : {"DejaVu Sans", "Noto Sans", "Liberation Sans"})
      if (families.contains(QString::fromLatin1(f))) return QString::fromLatin1(f);
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  static const QString serif = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* f : {"DejaVu Serif", "Noto Serif", "Liberation Serif"})
      if (families.contains(QString::fromLatin1(f))) return QString::fromLatin1(f);
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  switch (kind) {
    case Kind::monospace: return monospace;
    case Kind::serif: return serif;
    case Kind::sans: break;
  }
  return sans;
}

bool HasFamily(const QString& family) {
  static const QStringList families = QFontDatabase::families();
  return families.contains(family, Qt::CaseInsensitive);
}

}  // namespace

QString SubstituteFontFamily(const QString& family) {
  // Only a table name whose family is missing gets replaced, and both the table match and the
  // installed check ignore case, so a lower-case spelling of a listed name is handled the same
  // way.
  for (const auto& [name, kind] : kTable)
    if (family.compare(QLatin1String(name), Qt::CaseInsensitive) == 0 && !HasFamily(family))
      return Installed(kind);
  if (family.isEmpty()) return Installed(Kind::monospace);
  return family;
}

}  // namespace gui
