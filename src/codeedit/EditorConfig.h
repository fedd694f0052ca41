#pragma once
// Reads ".editorconfig" files and gives the key-value pairs whose sections match a path.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "codeedit/FilePath.h"

class IEditorConfig {
 public:
  virtual ~IEditorConfig() = default;
  virtual void ReadFromDirectory(const FilePath& directory) = 0;
  virtual std::map<std::string, std::string> MapFromAbsolutePath(const FilePath& path) const = 0;
  virtual void Clear() = 0;
};

class EditorConfig : public IEditorConfig {
 public:
  // Reads the ".editorconfig" of `directory` and of its parents, up to a root one or the top.
  void ReadFromDirectory(const FilePath& directory) override;
  std::map<std::string, std::string> MapFromAbsolutePath(const FilePath& path) const override;
  void Clear() override { directories_.clear(); }

 private:
  struct DirectoryRecord {
    bool root = false;
    std::string directory;  // ends in "/"
    std::vector<std::string> lines;
  };
  static DirectoryRecord ReadDirectory(const FilePath& directory);

  std::vector<DirectoryRecord> directories_;  // outermost first
};

// The section-pattern matcher of .editorconfig files: "*" (not across "/"), "**", "?", "[set]", "[!set]",
// "{alt,alt}" compared literally, "\" escaping one character.
bool GlobMatch(std::u32string_view pattern, std::u32string_view text);
