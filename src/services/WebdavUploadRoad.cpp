#include <unistd.h>

#include <filesystem>

#include "common/Log.h"
#include "services/WebdavRules.h"
#include "services/WebdavService.h"
#include "storage/RedisDB.h"

// How a device's server is sent uploads: on If-Match where it honours it, else after a look at its copy (by ETag,
// or by time and length where the ETag changes at every answer). Kept in the store per account URL; the question
// is one upload of an empty file, asked again only while the server gives no answer to it.
// Invariant: the road kept for an account comes from its server's answers (to the question, or a refusal of the very
// copy an upload was based on, or ETags that change at every answer), and it only ever leaves If-Match. No loop.

namespace service {
namespace {

// The name of the empty file that tells whether a server honours If-Match.
constexpr char kProbeName[] = ".quorvel-if-match-probe";

}  // namespace

std::optional<WebdavService::Road> WebdavService::uploadRoad(Device& device, Account& account,
                                                             WebDAV::Result& failure) {
  if (account.road) return account.road;
  const std::string key = kConditionalPrefix + device.root;
  const std::string known = store_->get(key);
  const std::string url = account.info.url;
  if (known.size() == url.size() + 2 && known.compare(0, url.size(), url) == 0 && known[url.size()] == '\n') {
    switch (known.back()) {
      case '1':
        return account.road = Road::ifMatch;
      case '2':
        return account.road = Road::lookByTime;
      default:
        return account.road = Road::lookByEtag;
    }
  }
  // An empty file sent on a condition no copy meets: a server that honours it answers 412 and writes nothing;
  // one that ignores it writes the file, which goes again at once.
  std::string empty = (std::filesystem::temp_directory_path() / "quorvel-probe-XXXXXX").string();
  const int fd = ::mkstemp(empty.data());
  if (fd < 0) return Road::lookByEtag;
  ::close(fd);
  WebDAV::Condition never;
  never.ifMatch = "\"quorvel-no-such-copy\"";
  const WebDAV::Result result = account.client->upload(kProbeName, empty, never);
  ::unlink(empty.c_str());
  if (result.status == 412) {
    store_->set(key, url + "\n1");
    LOG_INFO("the server of %s honours If-Match", device.root.c_str());
    return account.road = Road::ifMatch;
  }
  if (result) {
    if (!account.client->remove(kProbeName))
      LOG_WARN("the server of %s did not let the file %s be deleted: it stays on the server (empty)",
               device.root.c_str(), kProbeName);
    keepRoad(device, account, Road::lookByEtag);
    return account.road;
  }
  // No answer (offline, cut off, a failure that may pass): asked again with the next upload. Any other refusal
  // tells nothing of If-Match; the upload looks at the server's copy first meanwhile.
  if (result.unreachable || result.interrupted || result.status == 0 || Repeatable(result.status)) {
    failure = result;
    return std::nullopt;
  }
  return Road::lookByEtag;
}

void WebdavService::keepRoad(Device& device, Account& account, Road road) {
  account.road = road;
  store_->set(kConditionalPrefix + device.root, account.info.url + (road == Road::lookByTime ? "\n2" : "\n0"));
  if (road == Road::lookByTime)
    LOG_WARN("the server of %s gives another ETag at every answer: each upload compares the time and length of "
             "the server's copy first", device.root.c_str());
  else
    LOG_WARN("the server of %s does not honour If-Match: each upload looks at the server's copy first",
             device.root.c_str());
}

}  // namespace service
