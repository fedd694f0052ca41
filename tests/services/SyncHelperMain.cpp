// Runs a WebDAV service in a process of its own for the crash test:
//   services_sync_helper <store> <device folder> <marker file>
// Says "sync helper running" once its service has taken up the queue, queues the scenario's actions
// unless the marker says an earlier run did, writes the marker, and ends once the queue is empty.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>

#include "CrashScenario.h"
#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/PathHelper.h"
#include "services/WebdavService.h"
#include "storage/RedisDB.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <store> <device folder> <marker file>\n", argv[0]);
    return 2;
  }
  const std::string device = argv[2], marker = argv[3];
  curl_global_init(CURL_GLOBAL_ALL);
  qlog::Init(device + "/../helper.log");
  int status = 0;
  {
    RedisDB store(argv[1]);
    service::WebdavService::Settings settings;
    settings.store = &store;
    settings.firstRetryDelay = std::chrono::milliseconds(5);
    settings.maxRetryDelay = std::chrono::milliseconds(100);
    // The proxy fails a fifth of the requests at random, and a rename makes two: enough tries that none is
    // parked by chance (six failed one rename in three runs).
    settings.maxAttempts = 20;
    service::WebdavService webdav(nullptr, nullptr, settings);
    std::printf("sync helper running\n");
    std::fflush(stdout);
    if (!PathHelper::Exist(marker)) {
      for (const service::WebdavAction& action : crashscenario::Actions(device)) {
        switch (action.actionType) {
          case service::WebdavAction::kUpload:
            webdav.addUploadFile(action.deviceRoot, action.relativePath);
            break;
          case service::WebdavAction::kDelete:
            webdav.deleteRemoteFile(action.deviceRoot, action.relativePath);
            break;
          case service::WebdavAction::kRename:
            webdav.renameRemoteFile(action.deviceRoot, action.relativePath, action.newRelativePath);
            break;
          case service::WebdavAction::kCreateFolder:
            webdav.createFolder(action.deviceRoot, action.relativePath);
            break;
        }
      }
      if (!WriteFileAtomic(marker, "queued")) status = 1;
    }
    if (!webdav.waitUntilIdle(std::chrono::minutes(5))) status = 3;
  }
  curl_global_cleanup();
  qlog::Shutdown();
  return status;
}
