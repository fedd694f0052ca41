#include "gfx/FontSubstitution.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <array>
#include <utility>

namespace gfx {

namespace {

enum class Kind { monospace, sans, serif, icons };

constexpr std::array<std::pair<const char*, Kind>, 12> kTable{{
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
    {"Font Awesome 5 Pro", Kind::icons},
    {"Font Awesome 5 Free", Kind::icons},
}};

QString FirstInstalled(std::initializer_list<const char*> names, const QString& otherwise) {
  const QStringList families = QFontDatabase::families();
  for (const char* f : names)
    if (families.contains(QString::fromLatin1(f), Qt::CaseInsensitive)) return QString::fromLatin1(f);
  return otherwise;
}

QString Installed(Kind kind) {
  switch (kind) {
    case Kind::monospace: {
      static const QString monospace =
          FirstInstalled({"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", "Noto Mono"},
                         QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
      return monospace;
    }
    case Kind::serif: {
      static const QString serif = FirstInstalled({"DejaVu Serif", "Noto Serif", "Liberation Serif"},
                                                  QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
      return serif;
    }
    case Kind::icons:  // registered by the application at run time, so never cached
      return FirstInstalled({"FontAwesome"}, Installed(Kind::sans));
    case Kind::sans: break;
  }
  static const QString sans = FirstInstalled({"DejaVu Sans", "Noto Sans", "Liberation Sans"},
                                             QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  return sans;
}

}  // namespace

QStringList FallbackFaces() {
  QStringList faces;
  const QString cjk = FirstInstalled({"Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK JP", "Noto Serif CJK SC",
                                      "WenQuanYi Micro Hei", "Droid Sans Fallback"},
                                     QString());
  if (!cjk.isEmpty()) faces.append(cjk);
  const QString emoji = FirstInstalled({"Noto Color Emoji"}, QString());
  if (!emoji.isEmpty()) faces.append(emoji);
  return faces;
}

void EnsureFallbackFaces() {
  static const bool installed = [] {
    const QStringList faces = FallbackFaces();
    if (faces.isEmpty()) return false;
    QStringList families = QFontDatabase::families();
    for (const auto& [name, kind] : kTable) families.append(QLatin1String(name));
    for (const QString& family : families)
      if (!faces.contains(family, Qt::CaseInsensitive)) QFont::insertSubstitutions(family, faces);
    return true;
  }();
  (void)installed;
}

QString SubstituteFontFamily(const QString& family) {
  EnsureFallbackFaces();
  for (const auto& [name, kind] : kTable)
    if (family.compare(QLatin1String(name), Qt::CaseInsensitive) == 0 &&
        !QFontDatabase::families().contains(family, Qt::CaseInsensitive))
      return Installed(kind);
  if (family.isEmpty()) return Installed(Kind::monospace);
  return family;
}

}  // namespace gfx
