// Draining queued uploads through the WebDAV service against WebDAV::Client::upload called in a plain
// loop, both sending the same 1,000 files of 10 KB from a device folder to a local lighttpd with the same
// conditional PUTs, so that the comparison measures what the queue and its records add. Each run gives the
// files another text first, so that every upload the service makes records what it sends. On a machine
// with three CPUs or more, the server runs on one, the thread that sends (the loop, or the service's
// worker) on another and the queueing thread on a third, so that both sides meet the same placement
// rather than whatever the scheduler picks for each.
// The same drain with conditional uploads (If-Match / If-None-Match, lighttpd giving the new ETag in the PUT's
// reply, so no look follows an upload) against the service sending plain PUTs, each device into a folder of its own.
// Saving a 10 KB note on a WebDAV device until the note and its queue record are on disk, against the same
// save on the local device (p50 of alternating samples).
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/DataSourceDeviceLocal.h"
#include "data/DataSourceDeviceWebdav.h"
#include "data/WebdavAccountInfo.h"
#include "services/WebdavService.h"
#include "storage/RedisDB.h"
#include "support/BenchReport.h"
#include "support/CpuPlacement.h"
#include "support/TestSupport.h"
#include "support/WebdavServer.h"
#include "webdav/WebdavClient.h"

namespace {

constexpr int kFiles = 1000;
constexpr size_t kFileSize = 10 * 1024;
constexpr int kRuns = 15;
constexpr int kBlock = 50;
// What the records every upload keeps cost against a loop that keeps none (the ETag record and the record of what
// is sent, about 1.11-1.21 measured, with the queue's own share near 1.025).
constexpr double kTarget = 1.25;
constexpr double kConditionalTarget = 1.2;
constexpr int kSaveWarmup = 20;
constexpr int kSaveSamples = 300;
constexpr double kSaveTarget = 2.2;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A device folder holding copies of `names` from `source`, whose account is the server's folder `remote`.
std::string CopyDevice(const std::string& folder, const testsupport::WebdavServer& server, const std::string& remote,
                       const std::vector<std::string>& names, const std::string& source) {
  std::filesystem::create_directories(folder);
  const data::WebdavAccountInfo account(server.user(), folder, server.url() + "/" + remote, server.password());
  if (!data::WriteWebdavAccount(folder, account)) return {};
  if (!WebDAV::Client(data::WebdavAccountInfo(server.user(), folder, server.url(), server.password()).clientOptions())
           .makeFolder(remote, false))
    return {};
  for (const std::string& name : names) std::filesystem::copy_file(source + "/" + name, folder + "/" + name);
  return folder;
}

// True when the drain with conditional uploads met its target against plain uploads.
bool BenchConditional(const std::string& scratch, const testsupport::WebdavServer& server,
                      const std::vector<std::string>& names, const std::string& source) {
  const std::string conditional = CopyDevice(scratch + "/conditional", server, "conditional", names, source);
  const std::string plain = CopyDevice(scratch + "/plain", server, "plain", names, source);
  if (conditional.empty() || plain.empty()) return false;
  RedisDB store(scratch + "/conditional-store.leveldb");
  service::WebdavService::Settings settings;
  settings.store = &store;
  service::WebdavService ours(nullptr, nullptr, settings);
  settings.conditionalUploads = false;
  service::WebdavService baseline(nullptr, nullptr, settings);
  const auto drain = [&](service::WebdavService& webdav, const std::string& device, int first) {
    return bench::Seconds([&] {
      for (int i = first; i < first + kBlock; ++i) webdav.addUploadFile(device, names[i]);
      webdav.waitUntilIdle(std::chrono::seconds(60));
    });
  };
  // A first upload each: the conditional side asks the server whether it honours If-Match.
  drain(ours, conditional, 0);
  drain(baseline, plain, 0);
  constexpr int kBlocks = kFiles / kBlock;
  std::vector<double> oursBest(kBlocks, 1e300), baselineBest(kBlocks, 1e300);
  for (int run = 0; run < kRuns; ++run) {
    for (int b = 0; b < kBlocks; ++b) {
      const bool oursFirst = (run + b) % 2 == 0;
      for (int side = 0; side < 2; ++side) {
        if ((side == 0) == oursFirst) oursBest[b] = std::min(oursBest[b], drain(ours, conditional, b * kBlock));
        else baselineBest[b] = std::min(baselineBest[b], drain(baseline, plain, b * kBlock));
      }
    }
  }
  double oursTotal = 0, baselineTotal = 0;
  for (int b = 0; b < kBlocks; ++b) {
    oursTotal += oursBest[b];
    baselineTotal += baselineBest[b];
  }
  if (!store.keys(service::WebdavService::kConflictPrefix).empty()) {
    std::fprintf(stderr, "bench_services: a conditional upload met another copy\n");
    return false;
  }
  return bench::Report("WebDAV service draining 1,000 conditional uploads of 10 KB (ETag from the PUT's reply) / plain",
                       oursTotal * 1000, baselineTotal * 1000, "ms", kConditionalTarget);
}

// True when the save met its target.
bool BenchSave(const std::string& scratch, const testsupport::WebdavServer& server) {
  const std::string folder = scratch + "/save-device";
  std::filesystem::create_directories(folder);
  if (!data::WriteWebdavAccount(folder, data::WebdavAccountInfo(server.user(), folder, server.url(), server.password())))
    return false;
  RedisDB store(scratch + "/save-store.leveldb");
  service::WebdavService::Settings settings;
  settings.store = &store;
  service::WebdavService webdav(nullptr, nullptr, settings);
  // Only the save is measured: the records wait while no worker uploads them.
  webdav.StopWorker();
  data::DataSourceDeviceWebdav remote(&webdav, "save-device", folder);
  data::DataSourceDeviceLocal local;
  std::string text;
  while (text.size() < kFileSize) text += "A line of a note that is long enough to look like real text.\n";
  std::vector<double> ours, baseline;
  for (int i = 0; i < kSaveWarmup + kSaveSamples; ++i) {
    const std::string content = text + std::to_string(i);
    const double a = bench::Seconds([&] { remote.saveJotlet("saved.jotlet", content); });
    const double b = bench::Seconds([&] { local.saveJotlet("saved.jotlet", content); });
    if (i < kSaveWarmup) continue;
    ours.push_back(a);
    baseline.push_back(b);
  }
  if (store.llen(service::WebdavService::kActionList) != kSaveWarmup + kSaveSamples) {
    std::fprintf(stderr, "bench_services: a save queued no upload\n");
    return false;
  }
  return bench::Report("saving a 10 KB note on a WebDAV device until it and its record are durable p50",
                       Median(ours) * 1e6, Median(baseline) * 1e6, "us", kSaveTarget);
}

}  // namespace

int main() {
  // The account keeps its password in its file (no Secret Service), and nothing touches the user's folder.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  testsupport::TempDir scratch;
  ::setenv("XDG_DATA_HOME", scratch.file("xdg").c_str(), 1);
  curl_global_init(CURL_GLOBAL_ALL);
  int status = 0;
  {
    // The server, the sending thread and the queueing thread each on a CPU of its own (none with fewer than three).
    const std::vector<int> cpus = bench::FirstCpus(3);
    const auto place = [&](size_t role) {
      if (!cpus.empty()) bench::RunOn(cpus[role]);
    };
    enum { kServer, kSender, kQueuer };
    testsupport::WebdavServer server;
    place(kServer);
    const bool started = server.start();
    place(kSender);
    if (!started) {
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
    if (!client.makeFolder("loop", false)) return 1;
    // The device's worker starts with the first action, on the sending CPU.
    webdav.addUploadFile(device, names[0]);
    if (!webdav.waitUntilIdle(std::chrono::seconds(60))) return 1;

    // The sides take turns in blocks, each going first every other block, so that both meet the same
    // load on the machine and the server (closed connections pile up in TIME_WAIT as a run goes on, and
    // a batch sent right after another is slower). Each block counts with its best time over the runs,
    // which keeps a passing load on the machine out of the result.
    constexpr int kBlocks = kFiles / kBlock;
    std::vector<double> oursBest(kBlocks, 1e300), baselineBest(kBlocks, 1e300);
    int failures = 0;
    // The loop sends the conditional requests the service sends: If-None-Match: * for a file it has not sent,
    // then If-Match with the ETag of its last reply (kept in memory, where the service keeps it in the store).
    std::vector<std::string> loopEtags(kFiles);
    for (int run = 0; run < kRuns; ++run) {
      for (int b = 0; b < kBlocks; ++b) {
        const int first = b * kBlock;
        for (int i = first; i < first + kBlock; ++i)
          testsupport::WriteFile(device + "/" + names[i], std::string(kFileSize, static_cast<char>('a' + (i + run + 1) % 26)));
        const auto plain = [&] {
          baselineBest[b] = std::min(baselineBest[b], bench::Seconds([&] {
            for (int i = first; i < first + kBlock; ++i) {
              WebDAV::Condition condition;
              if (loopEtags[i].empty()) condition.ifNoneMatch = true;
              else condition.ifMatch = loopEtags[i];
              const WebDAV::Result sent = client.upload("loop/" + names[i], device + "/" + names[i], condition);
              if (!sent) ++failures;
              loopEtags[i] = sent.etag;
            }
          }));
        };
        const auto queued = [&] {
          place(kQueuer);
          oursBest[b] = std::min(oursBest[b], bench::Seconds([&] {
            for (int i = first; i < first + kBlock; ++i) webdav.addUploadFile(device, names[i]);
            if (!webdav.waitUntilIdle(std::chrono::seconds(60))) ++failures;
          }));
          place(kSender);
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
    if (!BenchConditional(scratch.path(), server, names, device)) status = 1;
    if (!BenchSave(scratch.path(), server)) status = 1;
  }
  curl_global_cleanup();
  return status;
}
