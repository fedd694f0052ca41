#include "text/TextResourceManager.h"

#include <QBuffer>
#include <algorithm>

#include "common/FileUtil.h"
#include "common/Log.h"
#include "data/IDataSourceDevice.h"
#include "text/TextEdit.h"

namespace text {

std::shared_ptr<QImage> TextResourceManager::GetImage(const std::string& url) const {
  auto found = images_.find(url);
  return found == images_.end() ? nullptr : found->second;
}

std::shared_ptr<QImage> TextResourceManager::GetLatexImage(const std::string& formula) const {
  auto found = latexImages_.find(formula);
  return found == latexImages_.end() ? nullptr : found->second;
}

void TextResourceManager::LoadResources(const std::vector<ft::TextEmbedElement*>& elements) {
  for (ft::TextEmbedElement* element : elements)
    if (element && std::find(pending_.begin(), pending_.end(), element) == pending_.end()) pending_.push_back(element);
}

void TextResourceManager::SetImage(const std::string& url, std::shared_ptr<QImage> image) {
  if (!image) return;
  images_[url] = image;
  doc::TextDocument* document = editor_->GetTextDocument();
  for (ft::TextEmbedElement* element : pending_) {
    ft::InlineEmbedImage* embed = element->GetEmbedImage();
    if (!embed || embed->url != url) continue;
    embed->intrinsic_width = image->width();
    embed->intrinsic_height = image->height();
    if (element->node_index > 0) document->UpdateNode(element->node_index);
  }
  editor_->Invalidate();
}

void TextResourceManager::SetLatexImage(const std::string& formula, std::shared_ptr<QImage> image) {
  if (!image) return;
  latexImages_[formula] = image;
  editor_->Invalidate();
}

bool TextResourceManager::SaveDeviceImage(const std::string& fileName, const std::string& /*url*/,
                                          const QImage& image) const {
  if (!device_) return false;
  // The device checks the name (one plain component) and makes the folder.
  const std::string path = device_->getImagePath(fileName);
  if (path.empty()) return false;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, "PNG", 100)) {
    LOG_WARN("cannot encode image %s as PNG", fileName.c_str());
    return false;
  }
  if (!WriteFileAtomic(path, std::string_view(png.constData(), size_t(png.size())))) {
    LOG_WARN("cannot save image %s", path.c_str());
    return false;
  }
  return true;
}

}  // namespace text
