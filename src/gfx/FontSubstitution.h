#pragma once
// Faces named by settings and skins that this machine may lack are mapped to installed ones.
#include <QString>
#include <QTextLayout>

namespace gfx {

// The installed family to use for `family` ("Consolas" becomes a monospace face, "Microsoft Yahei" a sans
// face, "Font Awesome 5 Pro" the registered Font Awesome face, and so on). Needs a QGuiApplication.
QString SubstituteFontFamily(const QString& family);

// Makes the Chinese and the colour emoji faces (Noto Sans CJK, Noto Color Emoji; whichever are installed) the
// first fallbacks of every installed family and of the faces named in the table above, so that text in any
// face shows those characters as glyphs, not as empty boxes. The generic families ("Sans Serif", "Serif",
// "Monospace") keep the face the locale resolves them to in front, and a face of the table this machine lacks
// the face it maps to. Called by every font this layer makes; runs once per process. Needs a QGuiApplication.
void EnsureFallbackFaces();
// The fallback faces in the order they are tried; empty when none is installed.
QStringList FallbackFaces();
// The colour emoji face; empty when it is not installed.
QString EmojiFace();
// The spans of `text` that show as emoji pictures (a character shown so by default or followed by U+FE0F,
// with what joins it: skin tone, keycap, tags, U+200D and the next picture), each formatted to be drawn from
// the colour emoji face. A text's own face may have plain glyphs for some of them (DejaVu Sans has 😀), and it
// is tried first. Empty when the emoji face is not installed.
QList<QTextLayout::FormatRange> EmojiRuns(const QString& text);
// Lays out `layout` (holding its text and font) as one line with `formats` (its text's emoji spans); the line.
QTextLine LayOutOneLine(QTextLayout& layout, const QList<QTextLayout::FormatRange>& formats);

}  // namespace gfx
