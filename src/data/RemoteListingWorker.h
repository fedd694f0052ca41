#pragma once
// The thread that runs remote listings of WebDAV devices, apart from the IO thread where note saves
// queue, so a slow or stalled server never delays a save. Listings run one at a time with bounded
// time-outs; the orderly exit aborts the one in progress and drops those waiting.
#include <functional>

#include "webdav/WebdavClient.h"

namespace data {

class RemoteListingWorker {
 public:
  // `task` runs on the listing thread with limits whose abort flag the exit sets.
  using Task = std::function<void(const WebDAV::Limits& limits)>;
  // False when the exit has begun and the task was dropped.
  static bool Post(Task task);
  // Aborts the listing in progress, drops the waiting ones and ends the thread; a later Post
  // starts a new one. Run by the orderly exit.
  static void Stop();
};

}  // namespace data
