/*
 * Keeps a process-wide table of font ids with a cache of fonts made from them, and lays out,
 * measures and draws text inside rectangles. Get resolves an id to a family, size and weight,
 * fills in the default family, and caches the Font by id and scale; every change to the table
 * empties that cache. Lay splits text into lines, wrapping through QTextLayout with emoji spans
 * when a width is given. LayOutTextInRect then elides, drops lines that do not fit in height,
 * aligns the rest and decides on clipping, and DrawLaidOutText draws the result.
 */
#include "gfx/TextLayout.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextLayout>
#include <cmath>
#include <map>

#include "gfx/FontSubstitution.h"

namespace gfx {
namespace {

// An empty family is filled in at Get time, so a later SetDefaultFamily reaches entries added
// without one.
struct FontEntry {
  QString family;  // empty: the default family
  double pixelSize = 12;
  bool bold = false;
};

struct Table {
  std::map<std::string, FontEntry> entries;
  QString defaultFamily;
  // Example: "system_12" at scale 1.25 is stored under ("system_12", 1250), so scales differing by
  // less than 0.0005 share one font.
  std::map<std::pair<std::string, int>, Font> made;  // by id and scale in 1/1000
};

Table& table() {
  static Table* t = new Table;  // process lifetime, reachable
  return *t;
}

// Example: "system_bold_14" loses its 12-character prefix, leaving "14", and yields a bold 14 px
// entry. The bold prefix is tested first because "system_" also matches it. Only one to three
// digits and 1 to 200 px are accepted, so "system_0", "system_1000" and "system_12a" are rejected.
bool ParseSystemId(const std::string& id, FontEntry* out) {
  std::string rest;
  bool bold = false;
  if (id.rfind("system_bold_", 0) == 0) {
    rest = id.substr(12);
    bold = true;
  } else if (id.rfind("system_", 0) == 0) {
    rest = id.substr(7);
  } else {
    return false;
  }
  if (rest.empty() || rest.size() > 3 || rest.find_first_not_of("0123456789") != std::string::npos) return false;
  int px = std::stoi(rest);
  if (px < 1 || px > 200) return false;
  *out = FontEntry{QString(), double(px), bold};
  return true;
}

// A parsed system id is stored in the table on first use. Any other unknown id resolves to
// "system_12", which is created as a 12 px default-family entry if it was never added; std::map
// keeps the returned reference valid across later inserts.
const FontEntry& Lookup(const std::string& id) {
  Table& t = table();
  auto it = t.entries.find(id);
  if (it != t.entries.end()) return it->second;
  FontEntry e;
  if (ParseSystemId(id, &e)) return t.entries.emplace(id, e).first->second;
  it = t.entries.find("system_12");
  if (it != t.entries.end()) return it->second;
  return t.entries.emplace("system_12", FontEntry{QString(), 12, false}).first->second;
}

}  // namespace

// Replaces an existing id and empties the font cache, so fonts made from the old entry are not
// handed out again.
void FontTable::Add(const std::string& id, const QString& family, double pixelSize, bool bold) {
  table().entries[id] = FontEntry{family, pixelSize, bold};
  table().made.clear();
}

// Parsing here inserts nothing, so a well-formed system id reports true even before its first use.
bool FontTable::Has(const std::string& id) {
  FontEntry e;
  return table().entries.count(id) || ParseSystemId(id, &e);
}

Font FontTable::Get(const std::string& id, double scale) {
  // A scale of zero or below counts as 1, both in the key and in the size.
  auto key = std::make_pair(id, int(std::lround((scale > 0 ? scale : 1.0) * 1000)));
  auto made = table().made.find(key);
  if (made != table().made.end()) return made->second;
  const FontEntry& e = Lookup(id);
  QString family = e.family;
  if (family.isEmpty()) family = table().defaultFamily;
  // The family falls back from the entry to the table default, then to the application font.
  if (family.isEmpty()) family = QGuiApplication::font().family();
  Font font(family, e.pixelSize * (scale > 0 ? scale : 1.0), e.bold);
  // Once the cache holds more than 256 fonts it is emptied as a whole, not trimmed entry by entry.
  if (table().made.size() > 256) table().made.clear();
  table().made.emplace(key, font);
  return font;
}

void FontTable::SetDefaultFamily(const QString& family) {
  table().defaultFamily = family;
  table().made.clear();
}

void FontTable::Clear() {
  table().entries.clear();
  table().defaultFamily.clear();
  table().made.clear();
}

namespace {

// Lays the text out in lines of at most `width` (unbounded when <= 0 or single-line).
struct LaidOut {
  std::vector<std::pair<QString, double>> lines;  // text, width
  double lineHeight = 0;
  double ascent = 0;
};

LaidOut Lay(const QString& text, const Font& font, unsigned flags, double width) {
  LaidOut out;
  QFontMetricsF fm(font.qfont());
  out.lineHeight = fm.height();
  out.ascent = fm.ascent();
  bool single = flags & kTextSingleLine;
  QString body = text;
  if (single) {
    body.replace(QLatin1Char('\n'), QLatin1Char(' '));
    body.replace(QLatin1Char('\r'), QLatin1Char(' '));
  }
  const QStringList paragraphs = single ? QStringList{body} : body.split(QLatin1Char('\n'));
  for (const QString& para : paragraphs) {
    // Without wrapping, each paragraph becomes one line measured by the font, so it may be wider
    // than `width`.
    if (single || width <= 0) {
      out.lines.emplace_back(para, font.measureText(para));
      continue;
    }
    QTextLayout layout(para, font.qfont());
    // The emoji spans are set as formats so that line breaking measures emoji in the colour face.
    layout.setFormats(EmojiRuns(para));
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // Giving each new line the width is what makes QTextLayout break there; each line's text and
      // natural width are kept.
      line.setLineWidth(width);
      QString part = para.mid(line.textStart(), line.textLength());
      out.lines.emplace_back(part, line.naturalTextWidth());
    }
    layout.endLayout();
    // An empty paragraph still gets an entry, so a blank line in the text takes up a line of
    // height.
    if (para.isEmpty()) out.lines.emplace_back(QString(), 0.0);
  }
  return out;
}

}  // namespace

LaidOutText LayOutTextInRect(const QString& text, QSizeF size, const std::string& fontId, unsigned flags,
                             double scale) {
  LaidOutText out;
  out.font = FontTable::Get(fontId, scale);
  out.size = size;
  // An empty text or rectangle leaves `lines` empty, which DrawLaidOutText treats as nothing to
  // draw.
  if (text.isEmpty() || size.isEmpty()) return out;
  const QRectF rect(QPointF(0, 0), size);
  LaidOut lay = Lay(text, out.font, flags, rect.width());
  QFontMetricsF fm(out.font.qfont());
  if (flags & kTextEndEllipsis) {
    for (auto& [line, w] : lay.lines) {
      if (w > rect.width()) {
        line = fm.elidedText(line, Qt::ElideRight, rect.width());
        w = out.font.measureText(line);
      }
    }
    // Lines that do not fit in height are dropped; the last visible one gets the ellipsis.
    if (!(flags & kTextSingleLine) && lay.lineHeight > 0) {
      // Example: a height of 40 with a line height of 15 fits 2 lines. At least one line is kept
      // even when the rectangle is lower than a line.
      size_t fit = std::max<size_t>(1, size_t(rect.height() / lay.lineHeight));
      if (lay.lines.size() > fit) {
        lay.lines.resize(fit);
        auto& [line, w] = lay.lines.back();
        // U+2026 is appended before eliding, so the last kept line shows an ellipsis even when it
        // fits. Eliding to the width then trims the text in front of it if needed.
        line = fm.elidedText(line + QString(QChar(0x2026)), Qt::ElideRight, rect.width());
        w = out.font.measureText(line);
      }
    }
  }
  double total = lay.lineHeight * double(lay.lines.size());
  double y = 0;
  // Example: a height of 50 with three lines of 20 gives a total of 60, and centring puts y at -5,
  // which marks the text as outside.
  if (flags & kTextVCenter) y = (rect.height() - total) / 2;
  else if (flags & kTextBottom) y = rect.bottom() - total;
  bool outside = y < 0 || y + total > rect.height();
  for (const auto& [line, w] : lay.lines) {
    double x = 0;
    if (flags & kTextCenter) x = (rect.width() - w) / 2;
    else if (flags & kTextRight) x = rect.right() - w;
    outside |= x < 0 || x + w > rect.width();
    // Origins are baselines: the line's top plus the font ascent.
    out.lines.emplace_back(line, QPointF(x, y + lay.ascent));
    y += lay.lineHeight;
  }
  // Clipping is asked for only when some line leaves the rectangle and the caller did not pass
  // kTextNoClip.
  out.needsClip = outside && !(flags & kTextNoClip);
  return out;
}

void DrawLaidOutText(Canvas* canvas, const LaidOutText& text, QPointF topLeft, Color color) {
  if (!canvas || text.lines.empty()) return;
  if (text.needsClip) {
    // The save here is matched by the restore below, so the clip does not carry over into the
    // caller's later drawing.
    canvas->save();
    canvas->clipRect(QRectF(topLeft, text.size));
  }
  Paint paint(color);
  for (const auto& [line, origin] : text.lines)
    canvas->drawText(line, topLeft.x() + origin.x(), topLeft.y() + origin.y(), text.font, paint);
  if (text.needsClip) canvas->restore();
}

void DrawTextInRect(Canvas* canvas, const QString& text, const QRectF& rect, const std::string& fontId, Color color,
                    unsigned flags, double scale) {
  if (!canvas || text.isEmpty() || rect.isEmpty()) return;
  DrawLaidOutText(canvas, LayOutTextInRect(text, rect.size(), fontId, flags, scale), rect.topLeft(), color);
}

QSizeF MeasureTextInRect(const QString& text, const std::string& fontId, unsigned flags, double maxWidth, double scale,
                         int maxLines) {
  if (text.isEmpty()) return QSizeF(0, 0);
  Font font = FontTable::Get(fontId, scale);
  LaidOut lay = Lay(text, font, flags, maxWidth);
  // Lines beyond `maxLines` are dropped before the widest line is found, so they widen nothing.
  if (maxLines > 0 && lay.lines.size() > size_t(maxLines)) lay.lines.resize(size_t(maxLines));
  double w = 0;
  for (const auto& l : lay.lines) w = std::max(w, l.second);
  // Both sides are rounded up to whole pixels so that the measured text is not cut by truncation.
  return QSizeF(std::ceil(w), std::ceil(lay.lineHeight * double(lay.lines.size())));
}

}  // namespace gfx
