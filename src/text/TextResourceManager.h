#pragma once
// The pictures of an editor's images and formulas, by URL and by formula text. The document asks for them
// while it paints; elements handed over for loading get their pictures in tasks: images on the picture threads,
// formulas on the process-launcher thread. Each task carries copies of what it needs and hands its result
// to the UI thread, where it fills the cache, lays out the lines that show it again and repaints the
// editor; a result whose editor or element has gone is dropped. Pasted pictures are written into the
// device's image folder on the IO thread (and queued for the server on a WebDAV device).
// UI thread, except SaveDeviceImage.
#include <QImage>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "doc/EmbedElement.h"
#include "text/LatexRenderer.h"
#include "thread/NoteThread.h"

namespace data {
class IDataSourceDevice;
class DataSourceDeviceWebdav;
}

namespace text {

class TextEdit;

// The threads that load images, side by side; a URL always loads on the same one, so that a file missing
// locally is fetched once.
inline constexpr thread::NoteThread::ID kImageThreads[] = {thread::NoteThread::CACHE,
                                                           thread::NoteThread::FILE_USER_BLOCKING};

// The outcome of a formula load, applied on the UI thread.
struct LatexPicture {
  std::string svg;
  std::shared_ptr<QImage> image;
  int width = 0, height = 0;  // document units
};

class TextResourceManager : public std::enable_shared_from_this<TextResourceManager> {
 public:
  // `device` (may be null) holds the note's images; not owned, it outlives every task that saves into it.
  TextResourceManager(TextEdit* editor, data::IDataSourceDevice* device);

  std::shared_ptr<QImage> GetImage(const std::string& url) const;
  std::shared_ptr<QImage> GetLatexImage(const std::string& formula) const;
  // Starts a load for each image and formula element; they live as long as the editor's document.
  void LoadResources(const std::vector<ft::TextEmbedElement*>& elements);
  // A loaded picture: kept (a null image too: it paints nothing), given to the waiting images of that URL
  // (their intrinsic size) and shown.
  void SetImage(const std::string& url, std::shared_ptr<QImage> image);
  void SetLatexImage(const std::string& formula, std::shared_ptr<QImage> image);
  // A rendered formula: the element gets its SVG and size, the cache its picture.
  void OnLatexLoaded(ft::InlineEmbedLatex* element, const LatexPicture& picture);
  // A formula that could not be rendered: shown as its source, marked as failed.
  void OnLatexFailed(ft::InlineEmbedLatex* element);
  const std::vector<ft::TextEmbedElement*>& GetPending() const { return pending_; }
  // The formula renderer's settings for later loads.
  void SetLatexRenderer(const LatexRenderer& renderer) { renderer_ = renderer; }
  // The editor is going: results that arrive later are dropped.
  void Detach() { editor_ = nullptr; }

  // Writes the picture as PNG to `fileName` in the device's image folder (a temporary file renamed over it)
  // and, on a WebDAV device, queues its upload; `url` is the name the note gives it. Any thread: it reads
  // nothing but the device. False (logged) when there is no device or the file could not be written.
  bool SaveDeviceImage(const std::string& fileName, const std::string& url, const QImage& image) const;

 private:
  // Results on their way to the UI thread. Loads finish one by one on other threads; the UI thread takes
  // whatever has arrived in one task, so that a burst is laid out and repainted once, not once per picture.
  struct Inbox {
    std::mutex mutex;
    std::vector<std::function<void(TextResourceManager&)>> results;
    bool posted = false;  // a UI task that takes them is on its way
  };
  // Any thread: queues a result for the UI thread, where it runs while the editor is there.
  static void Deliver(const std::weak_ptr<TextResourceManager>& weak, const std::shared_ptr<Inbox>& inbox,
                      std::function<void(TextResourceManager&)> result);
  void TakeResults();
  void LoadImage(const std::string& url);
  void LoadLatex(ft::InlineEmbedLatex* element);
  // Lays out again the line that shows an element (every line when it is not known), soon after.
  void Relayout(int line);
  void ApplyRelayout();

  TextEdit* editor_;
  data::IDataSourceDevice* const device_;
  data::DataSourceDeviceWebdav* const webdavDevice_;  // the device when it is a WebDAV one
  LatexRenderer renderer_;
  std::map<std::string, std::shared_ptr<QImage>> images_;
  std::map<std::string, std::shared_ptr<QImage>> latexImages_;
  std::vector<ft::TextEmbedElement*> pending_;
  std::set<int> relayoutLines_;
  bool relayoutAll_ = false;
  bool relayoutPosted_ = false;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  bool takingResults_ = false;  // laying out and repainting wait for the end of the batch
};

// The picture of a formula on the calling thread: its SVG from `svg`, else the "latex_cache" hash, else
// rendered (and then cached); nothing when there is none (WARN). Before its first look into the hash with a
// template, the process drops the pictures of another template (DropPicturesOfOtherTemplates).
std::optional<LatexPicture> LoadLatexPicture(const std::string& formula, std::string svg, double fontSize,
                                             double scale, const LatexRenderer& renderer);

// Empties the "latex_cache" hash when the template at `templatePath` is not the one its pictures were made with
// (the key "latex_cache_template" holds the MD5 of that template's text), and records this template. Nothing
// when the template cannot be read.
void DropPicturesOfOtherTemplates(const std::string& templatePath);

}  // namespace text
