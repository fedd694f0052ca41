#pragma once
// The pictures of an editor's images and formulas, by URL and by formula text. The document asks for them
// while it paints; a picture that arrives lays out the lines that show it again and repaints the editor.
#include <QImage>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "doc/EmbedElement.h"

namespace text {

class TextEdit;

class TextResourceManager {
 public:
  explicit TextResourceManager(TextEdit* editor) : editor_(editor) {}

  std::shared_ptr<QImage> GetImage(const std::string& url) const;
  std::shared_ptr<QImage> GetLatexImage(const std::string& formula) const;
  // Elements that wait for their pictures; they live as long as the editor's document.
  void LoadResources(const std::vector<ft::TextEmbedElement*>& elements);
  // A loaded picture: kept, given to the waiting images of that URL (their intrinsic size) and shown.
  void SetImage(const std::string& url, std::shared_ptr<QImage> image);
  void SetLatexImage(const std::string& formula, std::shared_ptr<QImage> image);
  const std::vector<ft::TextEmbedElement*>& GetPending() const { return pending_; }

 private:
  TextEdit* editor_;
  std::map<std::string, std::shared_ptr<QImage>> images_;
  std::map<std::string, std::shared_ptr<QImage>> latexImages_;
  std::vector<ft::TextEmbedElement*> pending_;
};

}  // namespace text
