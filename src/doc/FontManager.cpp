/*
 * Registers font files with Qt's application font database and keeps a shared collection that maps
 * each registered family, lower-cased, to its spelled name and file. Names resolve file-first and
 * then through gfx substitution. AddFontPath feeds every matching file to AddFont. AddFont records
 * each path's Qt font id in files_ once and adds the path's families to the collection, so a
 * repeated call only builds a new font object. GetFont resolves a name through the collection and
 * loads from the file when one carries the resolved family.
 */
#include "doc/FontManager.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <algorithm>
#include <set>

#include "gfx/FontSubstitution.h"

namespace doc {

namespace {

// The length is passed explicitly, so embedded NUL bytes are kept and no terminator is needed.
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

const FontCollection::FileFamily* FontCollection::FindFile(const std::string& family) const {
  // Keys are stored lower case, so the lookup ignores case: "Noto Sans" and "noto sans" find the
  // same entry.
  auto it = fileFamilies_.find(FromUtf8(family).toLower());
  return it == fileFamilies_.end() ? nullptr : &it->second;
}

QString FontCollection::Resolve(const std::string& family) const {
  if (family.empty()) return {};
  // A registered file's family wins over substitution, and the stored spelling is returned rather
  // than the caller's.
  if (const FileFamily* f = FindFile(family)) return f->family;
  return gfx::SubstituteFontFamily(FromUtf8(family));
}

QStringList FontCollection::ResolveAll(const std::vector<std::string>& families) const {
  QStringList out;
  for (const std::string& family : families) {
    QString resolved = Resolve(family);
    // Duplicates are compared without case, so {"Arial", "arial"} gives one entry. The first
    // spelling seen is kept, and the input order is preserved.
    if (!resolved.isEmpty() && !out.contains(resolved, Qt::CaseInsensitive)) out.append(resolved);
  }
  return out;
}

FontManager* FontManager::GetInstance() {
  // The object is never deleted, so it stays usable until the process ends.
  static FontManager* instance = new FontManager;  // process lifetime
  return instance;
}

FontManager::FontManager() : collection_(std::make_shared<FontCollection>()) {}

void FontManager::AddFontPath(const std::string& folder) {
  const QDir dir(FromUtf8(folder));
  if (!dir.exists()) return;
  const QStringList names =
      dir.entryList({"*.ttf", "*.otf", "*.ttc", "*.TTF", "*.OTF", "*.TTC"}, QDir::Files | QDir::Readable, QDir::Name);
  for (const QString& name : names) AddFont(dir.filePath(name).toStdString());
}

std::shared_ptr<gfx::Font> FontManager::AddFont(const std::string& path) {
  const QString file = FromUtf8(path);
  // A path is loaded into Qt at most once; later calls reuse that registration.
  if (!files_.count(file)) {
    const QByteArray data = gfx::ReadFontFile(file);
    // An empty read counts as a failed registration (id -1) without calling Qt.
    const int id = data.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(data);
    if (id < 0) return nullptr;  // tried again next time: the file may appear later
    files_.emplace(file, id);
    // One file, such as a .ttc collection, can carry several families, and each gets its own key.
    // emplace keeps the first file registered for a family, so a later file with the same family
    // does not replace it.
    for (const QString& family : QFontDatabase::applicationFontFamilies(id))
      collection_->fileFamilies_.emplace(family.toLower(), FontCollection::FileFamily{family, file});
  }
  // The font is built even when the path was registered before. A font that does not come out
  // valid answers null, yet the path stays registered.
  auto font = std::make_shared<gfx::Font>(gfx::Font::FromFile(file, kDefaultSize));
  return font->valid() ? font : nullptr;
}

std::shared_ptr<gfx::Font> FontManager::AddSystemFont(const std::string& family) { return GetFont(family); }

std::shared_ptr<gfx::Font> FontManager::GetFont(const std::string& family) {
  const QString resolved = collection_->Resolve(family);  // a substitute may itself come from a registered file
  // The resolved name is looked up, not the requested one. If the file's font is invalid, the code
  // falls through to a font built by family name.
  if (const FontCollection::FileFamily* f = collection_->FindFile(resolved.toStdString())) {
    auto font = std::make_shared<gfx::Font>(gfx::Font::FromFile(f->path, kDefaultSize));
    if (font->valid()) return font;
  }
  return std::make_shared<gfx::Font>(resolved, kDefaultSize);
}

QRectF FontManager::GetBound(const std::string& text, const gfx::Font& font) {
  return font.measureBounds(FromUtf8(text));
}

std::vector<std::string> FontManager::GetFontFamiliesA(bool withSystem) const {
  std::set<QString> families;
  // std::set orders by QString's case-sensitive comparison, so "arial" and "Arial" both appear
  // when both exist.
  for (const auto& [key, file] : collection_->fileFamilies_) families.insert(file.family);
  if (withSystem)
    for (const QString& family : QFontDatabase::families()) families.insert(family);
  std::vector<std::string> out;
  out.reserve(families.size());
  for (const QString& family : families) out.push_back(family.toStdString());
  return out;
}

}  // namespace doc
