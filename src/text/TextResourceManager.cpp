/*
 * Fetches the pictures that embedded images and formulas need on worker threads, then hands them
 * back to the UI thread. There they are kept by URL or by formula text, and their lines are laid
 * out again. Worker results go into a shared inbox under a mutex, and only one UI task is posted
 * per batch. TakeResults runs the batch with takingResults_ set, so relayout and repaint happen
 * once at the end. Formula pictures are cached as SVG in a Redis hash keyed by formula, and the
 * whole cache is dropped when the template's MD5 digest changes. Pasted pictures are written to
 * the device as PNG and, on WebDAV, queued for upload.
 */
#include "text/TextResourceManager.h"

#include <QBuffer>
#include <algorithm>
#include <functional>
#include <iterator>

#include "common/ExitHooks.h"
#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/TextCodec.h"
#include "data/DataSourceDeviceWebdav.h"
#include "data/IDataSourceDevice.h"
#include "storage/RedisDB.h"
#include "text/ImageSources.h"
#include "text/PictureDecode.h"
#include "text/TextEdit.h"
#include "thread/NoteThread.h"
#include "ui/DpiManager.h"

namespace text {
namespace {

constexpr char kLatexCache[] = "latex_cache";
// The digest of the template the cached formula pictures were made with.
constexpr char kLatexTemplateDigest[] = "latex_cache_template";
constexpr char kLocalScheme[] = "local://";
constexpr size_t kLoggedFormulaCharacters = 200;

// Once per process and template: the pictures of another template go before the first look into the cache.
void CheckTemplateOnce(const std::string& templatePath) {
  // The set and mutex are static because checks may run on several worker threads, and each
  // template path is checked once per process.
  static std::mutex mutex;
  static std::set<std::string> checked;
  std::lock_guard<std::mutex> lock(mutex);
  if (checked.insert(templatePath).second) DropPicturesOfOtherTemplates(templatePath);
}

}  // namespace

void DropPicturesOfOtherTemplates(const std::string& templatePath) {
  const std::optional<std::string> text = ReadFileBytes(templatePath);
  if (!text) return;  // nothing is rendered without it, so nothing is cached
  const std::string digest = Md5Hex(*text);
  RedisDB* store = RedisDB::GetInstance();
  // If the digest matches the stored one, the cached pictures were made with this template and
  // they stay.
  if (store->get(kLatexTemplateDigest) == digest) return;
  const std::vector<std::string> formulas = store->hkeys(kLatexCache);
  for (const std::string& formula : formulas) store->hdel(kLatexCache, formula);
  // Only once they are gone: an exit in between drops them again at the next start.
  store->set(kLatexTemplateDigest, digest);
  if (!formulas.empty())
    LOG_INFO("the formula template changed: %zu cached formula pictures dropped", formulas.size());
}

std::optional<LatexPicture> LoadLatexPicture(const std::string& formula, std::string svg, double fontSize,
                                             double scale, const LatexRenderer& renderer) {
  // A scale of 0 or less is taken as 1, so the divisions below never divide by zero.
  if (scale <= 0) scale = 1;
  // An element that already carries its SVG skips both the cache and the renderer.
  if (svg.empty()) {
    CheckTemplateOnce(renderer.templatePath);
    RedisDB::GetInstance()->hget(kLatexCache, formula, svg);
    if (svg.empty()) {
      // Rendering happens only on a cache miss, and the result is stored under the formula so the
      // next load finds it.
      svg = renderer.Render(TexPointSize(fontSize, scale), formula);
      if (svg.empty()) {
        LOG_WARN("formula not rendered: %s", Utf8Head(formula, kLoggedFormulaCharacters).c_str());
        return std::nullopt;
      }
      RedisDB::GetInstance()->hset(kLatexCache, formula, svg);
    }
  }
  QImage image = RasterizeSvg(svg);
  if (image.isNull()) return std::nullopt;
  LatexPicture picture;
  // The image is rasterized at scale but reported in unscaled units: a 300 by 90 image at scale
  // 1.5 gives 200 by 60, truncated to whole units.
  picture.width = int(image.width() / scale);
  picture.height = int(image.height() / scale);
  picture.svg = std::move(svg);
  picture.image = std::make_shared<QImage>(std::move(image));
  return picture;
}

TextResourceManager::TextResourceManager(TextEdit* editor, data::IDataSourceDevice* device)
    : editor_(editor), device_(device), webdavDevice_(dynamic_cast<data::DataSourceDeviceWebdav*>(device)) {}

std::shared_ptr<QImage> TextResourceManager::GetImage(const std::string& url) const {
  auto found = images_.find(url);
  return found == images_.end() ? nullptr : found->second;
}

std::shared_ptr<QImage> TextResourceManager::GetLatexImage(const std::string& formula) const {
  auto found = latexImages_.find(formula);
  return found == latexImages_.end() ? nullptr : found->second;
}

void TextResourceManager::LoadResources(const std::vector<ft::TextEmbedElement*>& elements) {
  for (ft::TextEmbedElement* element : elements) {
    if (!element) continue;
    // Each element enters pending_ once, however often it is loaded; SetImage looks there for the
    // elements a URL belongs to.
    if (std::find(pending_.begin(), pending_.end(), element) == pending_.end()) pending_.push_back(element);
    if (ft::InlineEmbedImage* image = element->GetEmbedImage())
      LoadImage(image->url);
    else if (ft::InlineEmbedLatex* latex = element->GetEmbedLatex())
      LoadLatex(latex);
  }
}

void TextResourceManager::LoadImage(const std::string& url) {
  ImageRequest request;
  request.url = url;
  // Only the exact lower-case prefix names a device image; the rest are remote.
  const bool local = url.size() >= 8 && url.compare(0, 8, kLocalScheme) == 0;
  if (local) {
    if (!device_) return;
    request.deviceRoot = device_->getLocalPath();
    request.deviceLocal = device_->isLocal();
  }
  std::weak_ptr<TextResourceManager> weak = weak_from_this();
  // The thread is picked by a hash of the URL, so every request for one URL queues on the same
  // thread.
  const thread::NoteThread::ID worker = kImageThreads[std::hash<std::string>{}(url) % std::size(kImageThreads)];
  thread::NoteThread::PostTask(
      worker, thread::Location("text::TextResourceManager::LoadResources", __FILE__, __LINE__),
      [weak, inbox = inbox_, request, local] {
        // Loads still queued when the program ends are not worth holding the exit up for.
        if (OrderlyExitBegun()) return;
        std::optional<QImage> image = local ? LoadDeviceImage(request) : LoadRemoteImage(request);
        if (!image) return;
        auto picture = std::make_shared<QImage>(std::move(*image));
        // Because a weak pointer is used, a manager destroyed before the result arrives is simply
        // skipped on the UI thread.
        Deliver(weak, inbox, [url = request.url, picture](TextResourceManager& self) { self.SetImage(url, picture); });
      });
}

void TextResourceManager::LoadLatex(ft::InlineEmbedLatex* element) {
  std::weak_ptr<TextResourceManager> weak = weak_from_this();
  std::weak_ptr<ft::TextEmbedElement> weakElement = element->weak_from_this();
  // The scale is read on the UI thread when the request is made and travels with the task.
  const double scale = ui::DpiManager::GetInstance()->GetScalef();
  thread::NoteThread::PostTask(
      thread::NoteThread::PROCESS_LAUNCHER,
      thread::Location("text::TextResourceManager::LoadResources", __FILE__, __LINE__),
      [weak, inbox = inbox_, weakElement, formula = element->formula, svg = element->svg,
       fontSize = element->font_size, scale, renderer = renderer_] {
        if (OrderlyExitBegun()) return;
        std::optional<LatexPicture> picture = LoadLatexPicture(formula, svg, fontSize, scale, renderer);
        // A render cut short by the exit is no failure of the formula.
        if (!picture && OrderlyExitBegun()) return;
        Deliver(weak, inbox, [weakElement, picture = std::move(picture)](TextResourceManager& self) {
          std::shared_ptr<ft::TextEmbedElement> element = weakElement.lock();
          // The element may be gone by now, or may no longer be a formula; then the result is
          // dropped.
          if (!element || !element->GetEmbedLatex()) return;
          if (picture) self.OnLatexLoaded(element->GetEmbedLatex(), *picture);
          else self.OnLatexFailed(element->GetEmbedLatex());
        });
      });
}

void TextResourceManager::Deliver(const std::weak_ptr<TextResourceManager>& weak, const std::shared_ptr<Inbox>& inbox,
                                  std::function<void(TextResourceManager&)> result) {
  // Results pile up under the lock. Only the first one since the last TakeResults posts a UI task,
  // which then takes the whole pile.
  std::lock_guard<std::mutex> lock(inbox->mutex);
  inbox->results.push_back(std::move(result));
  if (inbox->posted) return;
  inbox->posted = thread::NoteThread::PostTask(
      thread::NoteThread::UI, thread::Location("text::TextResourceManager::TakeResults", __FILE__, __LINE__), [weak] {
        if (std::shared_ptr<TextResourceManager> self = weak.lock()) self->TakeResults();
      });
  if (!inbox->posted) inbox->results.clear();  // the UI loop has ended: nobody will show them
}

void TextResourceManager::TakeResults() {
  std::vector<std::function<void(TextResourceManager&)>> results;
  {
    std::lock_guard<std::mutex> lock(inbox_->mutex);
    // The results are swapped out under the lock and run outside it, so workers can keep
    // delivering while the batch runs. posted is reset here so the next result posts again.
    results.swap(inbox_->results);
    inbox_->posted = false;
  }
  if (!editor_) return;
  // While this is set, SetImage, OnLatexLoaded and Relayout neither repaint nor post; the code
  // after the loop does both once.
  takingResults_ = true;
  for (const auto& result : results) result(*this);
  takingResults_ = false;
  // One layout and one repaint for the whole batch.
  if (relayoutAll_ || !relayoutLines_.empty()) ApplyRelayout();
  else if (editor_) editor_->InvalidateDocument();
}

void TextResourceManager::SetImage(const std::string& url, std::shared_ptr<QImage> image) {
  if (!image || !editor_) return;
  images_[url] = image;
  // Every pending image with this URL gets the picture's pixel size and has its line laid out
  // again.
  for (ft::TextEmbedElement* element : pending_) {
    ft::InlineEmbedImage* embed = element->GetEmbedImage();
    if (!embed || embed->url != url) continue;
    embed->intrinsic_width = image->width();
    embed->intrinsic_height = image->height();
    Relayout(element->node_index);
  }
  if (!takingResults_) editor_->InvalidateDocument();
}

// A line of 0 or less stands for an unknown line and makes the whole document lay out again.
void TextResourceManager::Relayout(int line) {
  // Results come in bursts: their lines are laid out again once, in one UI task after the burst.
  if (line > 0)
    relayoutLines_.insert(line);
  else
    relayoutAll_ = true;
  if (relayoutPosted_ || takingResults_) return;
  std::weak_ptr<TextResourceManager> weak = weak_from_this();
  relayoutPosted_ = thread::NoteThread::PostTask(
      thread::NoteThread::UI, thread::Location("text::TextResourceManager::Relayout", __FILE__, __LINE__), [weak] {
        if (std::shared_ptr<TextResourceManager> self = weak.lock()) self->ApplyRelayout();
      });
  // If the UI thread takes no more tasks, the relayout runs here at once.
  if (!relayoutPosted_) ApplyRelayout();
}

void TextResourceManager::ApplyRelayout() {
  // The pending state is cleared before use, so a Relayout call made meanwhile starts a new batch.
  relayoutPosted_ = false;
  std::set<int> lines;
  lines.swap(relayoutLines_);
  const bool all = relayoutAll_;
  relayoutAll_ = false;
  if (!editor_) return;
  doc::TextDocument* document = editor_->GetTextDocument();
  // An element that was never drawn does not know its line yet.
  if (all)
    document->MarkAllDirty();
  else
    for (int line : lines) document->UpdateNode(line);
  editor_->InvalidateDocument();
}

void TextResourceManager::SetLatexImage(const std::string& formula, std::shared_ptr<QImage> image) {
  if (!image || !editor_) return;
  latexImages_[formula] = image;
  if (!takingResults_) editor_->InvalidateDocument();
}

void TextResourceManager::OnLatexLoaded(ft::InlineEmbedLatex* element, const LatexPicture& picture) {
  if (!editor_ || !picture.image) return;
  // The SVG is kept on the element, so a later load rasterizes it without going to the cache or
  // the renderer.
  element->failed = false;
  element->svg = picture.svg;
  element->width = picture.width;
  element->height = picture.height;
  latexImages_[element->formula] = picture.image;
  Relayout(element->node_index);
  if (!takingResults_) editor_->InvalidateDocument();
}

void TextResourceManager::OnLatexFailed(ft::InlineEmbedLatex* element) {
  if (!editor_) return;
  element->failed = true;
  Relayout(element->node_index);
  if (!takingResults_) editor_->InvalidateDocument();
}

bool TextResourceManager::SaveDeviceImage(const std::string& fileName, const std::string& /*url*/,
                                          const QImage& image) const {
  if (!device_) return false;
  // The device checks the name (one plain component) and makes the folder.
  const std::string path = device_->getImagePath(fileName);
  // An empty path means the device refused the name.
  if (path.empty()) return false;
  const std::string root = device_->getLocalPath();
  QByteArray png;
  QBuffer buffer(&png);
  // The image is encoded to PNG in memory first, so a failed encode leaves no file behind.
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, "PNG")) {
    LOG_WARN("cannot encode image %s as PNG", fileName.c_str());
    return false;
  }
  if (!WriteFileAtomic(path, std::string_view(png.constData(), size_t(png.size())))) {
    LOG_WARN("cannot save image %s", path.c_str());
    return false;
  }
  // Once the file exists, any record of it as a missing device image is dropped.
  ForgetMissingDeviceImage(root, fileName);
  // On a WebDAV device the upload waits in the service's queue, which keeps it across restarts and retries.
  if (webdavDevice_) webdavDevice_->queueImageUpload(fileName);
  return true;
}

}  // namespace text
