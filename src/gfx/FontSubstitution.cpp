/*
 * Maps font family names that settings and skins use onto faces installed here, and sets up Qt
 * font substitution so that Chinese and emoji characters fall back to installed faces. A fixed
 * table sorts known names into monospace, sans, serif and icon kinds. Installed picks the first
 * present face from a kind's preference list, else the platform's system font family.
 * EnsureFallbackFaces registers the substitutions once per process, and SubstituteFontFamily calls
 * it before answering. EmojiRuns scans text by code point with ICU emoji properties and returns
 * the spans to draw from the colour emoji face; LayOutOneLine applies such spans to a layout
 * before laying out its single line.
 */
#include "gfx/FontSubstitution.h"

#include <unicode/uchar.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <QTextCharFormat>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace gfx {

namespace {

// The kind decides which preference list Installed takes a replacement face from.
enum class Kind { monospace, sans, serif, icons };

// Names are compared case-insensitively. A listed name this machine lacks is replaced by the
// installed face of its kind; names of kind icons get no such substitution in EnsureFallbackFaces.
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

// The generic families the platform resolves by the locale (a Chinese one puts a Chinese face first).
constexpr std::array<const char*, 3> kGenericFamilies{"Sans Serif", "Serif", "Monospace"};

// The comparison ignores case, so "sans serif" counts as generic too.
bool IsGeneric(const QString& family) {
  for (const char* name : kGenericFamilies)
    if (family.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Returns the first of `names`, in the order given, that the font database lists, else
// `otherwise`. The database is queried anew on each call.
QString FirstInstalled(std::initializer_list<const char*> names, const QString& otherwise) {
  const QStringList families = QFontDatabase::families();
  for (const char* f : names)
    if (families.contains(QString::fromLatin1(f), Qt::CaseInsensitive)) return QString::fromLatin1(f);
  return otherwise;
}

// Every kind but icons keeps its answer in a function-local static, so the face is chosen at the
// first call and fonts installed later do not change it.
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
      // Falls back to the sans face when no FontAwesome family is registered.
      return FirstInstalled({"FontAwesome"}, Installed(Kind::sans));
    case Kind::sans: break;
  }
  static const QString sans = FirstInstalled({"DejaVu Sans", "Noto Sans", "Liberation Sans"},
                                             QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  return sans;
}

}  // namespace

// The CJK face comes first, then the emoji face; each is left out when not installed, so the list
// has zero to two entries.
QStringList FallbackFaces() {
  QStringList faces;
  const QString cjk = FirstInstalled({"Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK JP", "Noto Serif CJK SC",
                                      "WenQuanYi Micro Hei", "Droid Sans Fallback"},
                                     QString());
  if (!cjk.isEmpty()) faces.append(cjk);
  if (!EmojiFace().isEmpty()) faces.append(EmojiFace());
  return faces;
}

QString EmojiFace() {
  // Chosen once per process; an emoji face installed later is not seen.
  static const QString emoji = FirstInstalled({"Noto Color Emoji"}, QString());
  return emoji;
}

namespace {

bool Has(char32_t c, UProperty property) { return u_hasBinaryProperty(UChar32(c), property) != 0; }

// What stays with the emoji before it: presentation selector, keycap, skin tone, tag, a second flag half.
bool Continues(char32_t c) {
  return c == 0xFE0F || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F) || Has(c, UCHAR_EMOJI_MODIFIER) ||
         Has(c, UCHAR_REGIONAL_INDICATOR);
}

}  // namespace

QList<QTextLayout::FormatRange> EmojiRuns(const QString& text) {
  QList<QTextLayout::FormatRange> runs;
  // A U+FE0F unit is itself above the bound, so text carrying one is always scanned.
  if (EmojiFace().isEmpty() || std::all_of(text.begin(), text.end(), [](QChar u) { return u.unicode() < 0xA9; }))
    return runs;  // plain ASCII: nothing shows as a picture without U+FE0F
  // The scan works on code points but reports UTF-16 offsets, because QTextLayout format ranges
  // count UTF-16 units; `offset` advances by 2 for a code point above U+FFFF.
  const std::u32string cps = text.toStdU32String();
  auto units = [](char32_t c) { return c > 0xFFFF ? 2 : 1; };
  // `at` returns 0 past the end, so lookahead needs no bounds check; 0 is neither a selector, a
  // joiner nor an emoji.
  auto at = [&](size_t i) { return i < cps.size() ? cps[i] : char32_t(0); };
  int offset = 0;  // UTF-16 offset of cps[i]
  for (size_t i = 0; i < cps.size();) {
    const char32_t c = cps[i];
    // A character followed by U+FE0F is a picture if it is an emoji at all. Otherwise it needs
    // default emoji presentation or must be a regional indicator, and a following U+FE0E rules it
    // out. Example: U+2764 alone is not taken, but U+2764 U+FE0F is.
    const bool picture = at(i + 1) == 0xFE0F ? Has(c, UCHAR_EMOJI)
                                             : at(i + 1) != 0xFE0E && (Has(c, UCHAR_EMOJI_PRESENTATION) ||
                                                                       Has(c, UCHAR_REGIONAL_INDICATOR));
    if (!picture) {
      offset += units(cps[i++]);
      continue;
    }
    QTextLayout::FormatRange run;
    run.start = offset;
    offset += units(cps[i++]);
    // Extends the run over continuing characters and over each U+200D joiner followed by a
    // pictographic character. A joiner with nothing pictographic after it ends the run and is left
    // outside it.
    for (;;) {
      if (i < cps.size() && Continues(cps[i])) {
        offset += units(cps[i++]);
      } else if (at(i) == 0x200D && Has(at(i + 1), UCHAR_EXTENDED_PICTOGRAPHIC)) {
        // The joiner is one UTF-16 unit; the pictograph after it is one or two.
        offset += 1 + units(cps[i + 1]);
        i += 2;
      } else {
        break;
      }
    }
    run.length = offset - run.start;
    run.format.setFontFamilies(QStringList{EmojiFace()});
    runs.append(run);
  }
  return runs;
}

// Formats must be in place before beginLayout. Only one line is created, and the returned
// QTextLine refers into `layout`, so `layout` must outlive it.
QTextLine LayOutOneLine(QTextLayout& layout, const QList<QTextLayout::FormatRange>& formats) {
  layout.setFormats(formats);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  return line;
}

void EnsureFallbackFaces() {
  // A static initialised by a lambda runs the registration once, on the first call. When no
  // fallback face is installed, nothing is registered and later calls do nothing.
  static const bool installed = [] {
    const QStringList faces = FallbackFaces();
    if (faces.isEmpty()) return false;
    // A generic family keeps the face the locale gives it (asked before any substitution) in front of the
    // fallback faces; otherwise the first of those would draw all of its text, an English text's quotation
    // marks as wide Chinese ones included.
    std::vector<std::pair<QString, QStringList>> generic;
    for (const char* name : kGenericFamilies) {
      // QFontInfo reports the face the generic name resolves to now. That is before any
      // substitution below can change it, which is why this loop runs first.
      QStringList order{QFontInfo(QFont(QLatin1String(name))).family()};
      for (const QString& face : faces)
        if (!order.contains(face, Qt::CaseInsensitive)) order.append(face);
      generic.emplace_back(QLatin1String(name), order);
    }
    // Substitutions for missing table faces are inserted before the fallback lists, so the mapped
    // face comes first for those names.
    QStringList families = QFontDatabase::families();
    // A face of the table this machine lacks starts with the face it maps to, for the same reason.
    for (const auto& [name, kind] : kTable)
      if (kind != Kind::icons && !families.contains(QLatin1String(name), Qt::CaseInsensitive))
        QFont::insertSubstitution(QLatin1String(name), Installed(kind));
    // Table names are added even when not installed, so a missing name also gets the fallback
    // faces after its mapped face. An installed table name is visited twice.
    for (const auto& [name, kind] : kTable) families.append(QLatin1String(name));
    for (const QString& family : families)
      if (!faces.contains(family, Qt::CaseInsensitive) && !IsGeneric(family)) QFont::insertSubstitutions(family, faces);
    for (const auto& [family, order] : generic) QFont::insertSubstitutions(family, order);
    return true;
  }();
  (void)installed;
}

// The database check makes an installed table face such as Consolas keep its name. An empty family
// becomes the monospace face. Any other name comes back unchanged, and missing glyphs are left to
// the registered substitutions.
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
