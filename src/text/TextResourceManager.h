#pragma once
// The pictures of an editor's images and formulas, by URL and by formula text. The document asks for them
// while it paints; a picture that arrives lays out the lines that show it again and repaints the editor.
// Pasted pictures are written into the device's image folder on the IO thread.
#include <QImage>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "doc/EmbedElement.h"

namespace data {
class IDataSourceDevice;
}

namespace text {

class TextEdit;

class TextResourceManager : public std::enable_shared_from_this<TextResourceManager> {
 public:
  // `device` (may be null) holds the note's images; not owned, it outlives every task that saves into it.
  TextResourceManager(TextEdit* editor, data::IDataSourceDevice* device) : editor_(editor), device_(device) {}

  std::shared_ptr<QImage> GetImage(const std::string& url) const;
  std::shared_ptr<QImage> GetLatexImage(const std::string& formula) const;
  // Elements that wait for their pictures; they live as long as the editor's document.
  void LoadResources(const std::vector<ft::TextEmbedElement*>& elements);
  // A loaded picture: kept, given to the waiting images of that URL (their intrinsic size) and shown.
  void SetImage(const std::string& url, std::shared_ptr<QImage> image);
  void SetLatexImage(const std::string& formula, std::shared_ptr<QImage> image);
  const std::vector<ft::TextEmbedElement*>& GetPending() const { return pending_; }

  // Writes the picture as PNG to `fileName` in the device's image folder (a temporary file renamed over it);
  // `url` is the name the note gives it. Any thread: it reads nothing but the device. False (logged) when there is
  // no device or the file could not be written.
  bool SaveDeviceImage(const std::string& fileName, const std::string& url, const QImage& image) const;

 private:
  TextEdit* editor_;
  data::IDataSourceDevice* const device_;
  std::map<std::string, std::shared_ptr<QImage>> images_;
  std::map<std::string, std::shared_ptr<QImage>> latexImages_;
  std::vector<ft::TextEmbedElement*> pending_;
};

}  // namespace text
