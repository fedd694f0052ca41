#include "text/ImageSources.h"

#include <sys/stat.h>

#include <QBuffer>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "common/AppConstants.h"
#include "common/ExitHooks.h"
#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/PathGuard.h"
#include "common/PathHelper.h"
#include "data/DataSourceDeviceWebdav.h"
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

std::optional<QImage> DecodeFile(const std::string& path) {
  std::optional<std::string> bytes = ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  return DecodePicture(QByteArray::fromStdString(*bytes), path);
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
  if (!PathHelper::Exist(folder) && ::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
    LOG_WARN("cannot make the image folder %s: %s", folder.c_str(), std::strerror(errno));
  return folder + "/" + fileName;
}

std::string CachedImagePath(const std::string& fileName) {
  if (!pathguard::CheckName(fileName, "image name")) return {};
  return PathHelper::getWriteRelative(std::string(kCacheFolder) + "/" + fileName);
}

std::optional<QImage> LoadDeviceImage(const ImageRequest& request) {
  const std::string name = ImageFileName(request.url);
  const std::string path = DeviceImagePath(request.deviceRoot, name);
  if (path.empty()) return std::nullopt;
  if (IsFile(path)) return DecodeFile(path);
  if (request.deviceLocal) return std::nullopt;
  std::shared_ptr<const WebDAV::Client> client = Clients().Get(request.deviceRoot);
  if (!client) return std::nullopt;
  const std::string remote = std::string(AppConstants::kImageFolder) + "/" + name;
  const WebDAV::Result result = client->download(remote, path);
  if (!result || !IsFile(path)) {
    LOG_WARN("image %s not on the server (status %ld)", remote.c_str(), result.status);
    return std::nullopt;
  }
  return DecodeFile(path);
}

std::optional<QImage> LoadRemoteImage(const ImageRequest& request) {
  const std::string name = ImageFileName(request.url);
  const std::string path = CachedImagePath(name);
  if (path.empty()) return std::nullopt;
  if (IsFile(path)) return DecodeFile(path);
  std::optional<std::string> body = DownloadMarkdownImage(ImageEndpoint::FromSettings(), name);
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
