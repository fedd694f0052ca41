#pragma once
// The fonts of the rich-text layer: font files registered by path or folder, system families, the shared
// family collection paragraphs resolve their font families through, and glyph measurement. UI thread only;
// needs a QGuiApplication.
#include <QRectF>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Font.h"

namespace doc {

// Resolves font family names to families Qt can use: families of registered files first, then installed ones,
// then the substitution table.
class FontCollection {
 public:
  // The family to use for `family`; empty when the name is empty.
  QString Resolve(const std::string& family) const;
  // The resolved families of a fallback list, without empties and duplicates.
  QStringList ResolveAll(const std::vector<std::string>& families) const;

 private:
  friend class FontManager;
  struct FileFamily {
    QString family;
    QString path;
  };
  const FileFamily* FindFile(const std::string& family) const;
  std::map<QString, FileFamily> fileFamilies_;  // by family in lower case
};

class FontManager {
 public:
  static FontManager* GetInstance();

  // Registers every font file (.ttf, .otf, .ttc) directly in the folder; a missing folder adds nothing.
  void AddFontPath(const std::string& folder);
  // Registers a font file; answers its first face at the default size, or null when the file is unreadable.
  std::shared_ptr<gfx::Font> AddFont(const std::string& path);
  // Answers the installed family (substituted when this machine lacks it) at the default size.
  std::shared_ptr<gfx::Font> AddSystemFont(const std::string& family);

  std::shared_ptr<FontCollection> GetFontCollection() const { return collection_; }
  // A new font of the family at the default size (12 px): the registered file that carries the family, else the
  // installed or substituted family. Each call answers its own object, so resizing it affects no other caller.
  std::shared_ptr<gfx::Font> GetFont(const std::string& family);
  // Ink bounds of a UTF-8 text in the font, relative to the start of its baseline.
  static QRectF GetBound(const std::string& text, const gfx::Font& font);
  // Family names (UTF-8, sorted, unique) of the registered files, and with `withSystem` of all installed ones.
  std::vector<std::string> GetFontFamiliesA(bool withSystem) const;

  static constexpr double kDefaultSize = 12;

 private:
  FontManager();

  std::shared_ptr<FontCollection> collection_;
  std::map<QString, int> files_;  // registered path -> application font id
};

}  // namespace doc
