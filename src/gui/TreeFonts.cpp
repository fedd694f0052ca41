/*
 * Caches fonts in two process-wide maps, one keyed by file path and pixel size and one by family
 * name and pixel size, so each face is built once and later calls return copies of the cached
 * entry.
 */
#include "gui/TreeFonts.h"

#include <QGuiApplication>
#include <map>
#include <utility>

namespace gui {

namespace {

using Key = std::pair<std::string, double>;

// Kept for the whole process (reachable, never destroyed after the application object).
std::map<Key, gfx::Font>& FileFonts() {
  // Never deleted, so no destructor runs for the map at exit.
  static auto* fonts = new std::map<Key, gfx::Font>;
  return *fonts;
}

std::map<Key, gfx::Font>& FamilyFonts() {
  static auto* fonts = new std::map<Key, gfx::Font>;
  return *fonts;
}

}  // namespace

gfx::Font TreeFontFromFile(const std::string& path, double pixelSize) {
  auto& fonts = FileFonts();
  const Key key{path, pixelSize};
  auto it = fonts.find(key);
  if (it == fonts.end()) {
    gfx::Font font = gfx::Font::FromFile(QString::fromStdString(path), pixelSize);
    // A failed load is cached as the application's default family at that size, so an unreadable
    // file is not read again.
    if (!font.valid()) font = gfx::Font(QGuiApplication::font().family(), pixelSize);
    it = fonts.emplace(key, std::move(font)).first;
  }
  return it->second;
}

gfx::Font TreeFontOfFamily(const std::string& family, double pixelSize) {
  auto& fonts = FamilyFonts();
  const Key key{family, pixelSize};
  auto it = fonts.find(key);
  if (it == fonts.end()) it = fonts.emplace(key, gfx::Font(QString::fromStdString(family), pixelSize)).first;
  return it->second;
}

// Only the low UTF-16 unit is kept: 0x1F600 becomes 0xF600.
QString IconGlyphText(int icon) { return QString(QChar(char16_t(uint32_t(icon) & 0xFFFFu))); }

}  // namespace gui
