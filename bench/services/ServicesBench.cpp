// Draining queued uploads through the WebDAV service against WebDAV::Client::upload called in a plain
// loop, both sending the same 1,000 files of 10 KB from a device folder to a local lighttpd.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/WebdavAccountInfo.h"
#include "services/WebdavService.h"
#include "storage/RedisDB.h"
#include "support/BenchReport.h"
#include "support/TestSupport.h"
#include "support/WebdavServer.h"
#include "webdav/WebdavClient.h"

namespace {

constexpr int kFiles = 1000;
constexpr size_t kFileSize = 10 * 1024;
constexpr int kRuns = 9;
constexpr int kBlock = 50;
constexpr double kTarget = 1.1;

}  // namespace

int main() {
  // The account keeps its password in its file (no Secret Service), and nothing touches the user's folder.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  testsupport::TempDir scratch;
  ::setenv("XDG_DATA_HOME", scratch.file("xdg").c_str(), 1);
  curl_global_init(CURL_GLOBAL_ALL);
  int status = 0;
  {
    testsupport::WebdavServer server;
    if (!server.start()) {
      std::fprintf(stderr, "bench_services: %s\n", server.error().c_str());
      return 1;
    }
    const std::string device = scratch.file("device");
    std::filesystem::create_directories(device);
    const data::WebdavAccountInfo account(server.user(), device, server.url(), server.password());
    if (!data::WriteWebdavAccount(device, account)) return 1;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) {
      names.push_back(std::string("note ").append(std::to_string(i)).append(".jotlet"));
      testsupport::WriteFile(device + "/" + names.back(), std::string(kFileSize, static_cast<char>('a' + i % 26)));
    }
    RedisDB store(scratch.file("store.leveldb"));
    service::WebdavService::Settings settings;
    settings.store = &store;
    service::WebdavService webdav(nullptr, nullptr, settings);
    const WebDAV::Client client(account.clientOptions());

    // The sides take turns in blocks, each going first every other block, so that both meet the same
    // load on the machine and the server (closed connections pile up in TIME_WAIT as a run goes on, and
    // a batch sent right after another is slower). Each block counts with its best time over the runs,
    // which keeps a passing load on the machine out of the result.
    constexpr int kBlocks = kFiles / kBlock;
    std::vector<double> oursBest(kBlocks, 1e300), baselineBest(kBlocks, 1e300);
    int failures = 0;
    for (int run = 0; run < kRuns; ++run) {
      for (int b = 0; b < kBlocks; ++b) {
        const int first = b * kBlock;
        const auto plain = [&] {
          baselineBest[b] = std::min(baselineBest[b], bench::Seconds([&] {
            for (int i = first; i < first + kBlock; ++i)
              if (!client.upload(names[i], device + "/" + names[i])) ++failures;
          }));
        };
        const auto queued = [&] {
          oursBest[b] = std::min(oursBest[b], bench::Seconds([&] {
            for (int i = first; i < first + kBlock; ++i) webdav.addUploadFile(device, names[i]);
            if (!webdav.waitUntilIdle(std::chrono::seconds(60))) ++failures;
          }));
        };
        if ((run + b) % 2 == 0) {
          plain();
          queued();
        } else {
          queued();
          plain();
        }
      }
    }
    double ours = 0, baseline = 0;
    for (int b = 0; b < kBlocks; ++b) {
      ours += oursBest[b];
      baseline += baselineBest[b];
    }
    if (failures > 0 || store.llen(service::WebdavService::kActionList) != 0) {
      std::fprintf(stderr, "bench_services: %d uploads failed or records were left\n", failures);
      status = 1;
    }
    if (!bench::Report("WebDAV service draining 1,000 queued uploads of 10 KB", ours * 1000, baseline * 1000, "ms",
                       kTarget))
      status = 1;
  }
  curl_global_cleanup();
  return status;
}
