#include "text/ImageSources.h"

#include <sys/stat.h>

#include <QBuffer>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "common/AppConstants.h"
#include "common/ExitHooks.h"
#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/PathGuard.h"
#include "common/PathHelper.h"
#include "common/TextCodec.h"
#include "data/DataSourceDeviceWebdav.h"
#include "data/DeviceFiles.h"
#include "text/ImageEndpoint.h"
#include "text/PictureDecode.h"
#include "webdav/WebdavClient.h"

namespace text {
namespace {

constexpr char kCacheFolder[] = "cache_image";

// The WebDAV clients of device folders, each made again when the account file changes.
class DeviceClients {
 public:
  std::shared_ptr<const WebDAV::Client> Get(const std::string& root) {
    const std::string stamp = FileVersionStamp(root + "/" + AppConstants::kDeviceConfigFile);
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = clients_.find(root);
    if (!stamp.empty() && found != clients_.end() && found->second.stamp == stamp) return found->second.client;
    // The account may come from the Secret Service: a D-Bus call, made here on the worker.
    std::optional<data::WebdavAccountInfo> account = data::ReadDeviceAccount(root);
    if (!account || stamp.empty()) {
      clients_.erase(root);
      return nullptr;
    }
    auto client = std::make_shared<const WebDAV::Client>(account->clientOptions(),
                                                         WebDAV::boundedLimits(OrderlyExitFlag()));
    clients_[root] = {stamp, client};
    return client;
  }

 private:
  struct Entry {
    std::string stamp;
    std::shared_ptr<const WebDAV::Client> client;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> clients_;
};

DeviceClients& Clients() {
  static auto* clients = new DeviceClients();
  return *clients;
}

// The picture of the file at `path`; nothing when it cannot be read (`failure` tells why).
std::optional<QImage> DecodeFile(const std::string& path, ReadFailure* failure = nullptr) {
  const std::optional<std::string> bytes = ReadFileBytes(path, kMaxFileRead, failure);
  if (!bytes) return std::nullopt;
  // The decoder reads the bytes where they are: no copy.
  return DecodePicture(QByteArray::fromRawData(bytes->data(), qsizetype(bytes->size())), path);
}

// No picture file at the path (nothing there, or no regular file): worth fetching.
bool IsAbsent(ReadFailure failure) { return failure == ReadFailure::kMissing || failure == ReadFailure::kNotRegular; }

// Device images that the server said it does not have, for the rest of the session.
class MissingImages {
 public:
  bool Has(const std::string& root, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return misses_.count({root, name}) != 0;
  }
  void Add(const std::string& root, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    misses_.insert({root, name});
  }
  void Remove(const std::string& root, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    misses_.erase({root, name});
  }

 private:
  std::mutex mutex_;
  std::set<std::pair<std::string, std::string>> misses_;
};

MissingImages& Misses() {
  static auto* misses = new MissingImages();
  return *misses;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string DeviceImagePath(const std::string& deviceRoot, const std::string& fileName) {
  if (deviceRoot.empty() || !pathguard::CheckName(fileName, "image name")) return {};
  const std::string folder = pathguard::JoinInside(deviceRoot, AppConstants::kImageFolder);
  if (folder.empty()) return {};
  const std::string path = folder + "/" + fileName;
  // As for notes: a link that leads out of the device is not followed.
  if (!data::StaysInside(deviceRoot, path, true)) {
    LOG_WARN("refused image \"%s\": it leads outside the device", SanitizeUtf8(fileName).c_str());
    return {};
  }
  return path;
}

std::string CachedImagePath(const std::string& fileName) {
  if (!pathguard::CheckName(fileName, "image name")) return {};
  return PathHelper::getWriteRelative(std::string(kCacheFolder) + "/" + fileName);
}

std::optional<QImage> LoadDeviceImage(const ImageRequest& request) {
  const std::string name = ImageFileName(request.url);
  const std::string path = DeviceImagePath(request.deviceRoot, name);
  if (path.empty()) return std::nullopt;
  ReadFailure failure = ReadFailure::kNone;
  if (std::optional<QImage> image = DecodeFile(path, &failure)) return image;
  if (!IsAbsent(failure) || request.deviceLocal || Misses().Has(request.deviceRoot, name)) return std::nullopt;
  std::shared_ptr<const WebDAV::Client> client = Clients().Get(request.deviceRoot);
  if (!client) return std::nullopt;
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!PathHelper::Exist(folder) && ::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
    LOG_WARN("cannot make the image folder %s: %s", folder.c_str(), std::strerror(errno));
  const std::string remote = std::string(AppConstants::kImageFolder) + "/" + name;
  const WebDAV::Result result = client->download(remote, path);
  if (!result || !IsFile(path)) {
    LOG_WARN("image %s not on the server (status %ld)", remote.c_str(), result.status);
    // The server's word that it has no such file holds for the session; a failure on the way may pass.
    if (result.status == 404 || result.status == 410) Misses().Add(request.deviceRoot, name);
    return std::nullopt;
  }
  return DecodeFile(path);
}

void ForgetMissingDeviceImage(const std::string& deviceRoot, const std::string& fileName) {
  Misses().Remove(deviceRoot, fileName);
}

std::optional<QImage> LoadRemoteImage(const ImageRequest& request, const ImageEndpoint& endpoint) {
  const std::string name = ImageFileName(request.url);
  const std::string path = CachedImagePath(name);
  if (path.empty()) return std::nullopt;
  ReadFailure failure = ReadFailure::kNone;
  if (std::optional<QImage> image = DecodeFile(path, &failure)) return image;
  if (!IsAbsent(failure)) return std::nullopt;
  std::optional<std::string> body = DownloadMarkdownImage(endpoint, name);
  if (!body) return std::nullopt;
  QImage image = DecodePicture(QByteArray::fromStdString(*body), request.url);
  if (image.isNull()) {
    LOG_ERROR("load image failed %s", request.url.c_str());
    return std::nullopt;
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  PathHelper::createWriteDirectory(kCacheFolder);
  if (!image.save(&buffer, "PNG") || !WriteFileAtomic(path, std::string_view(png.constData(), size_t(png.size()))))
    LOG_WARN("cannot cache image %s", path.c_str());
  return image;
}

}  // namespace text
