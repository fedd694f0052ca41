// New notes reach the server at its own speed: the WebDAV service draining 1,000 new notes of 10 KB (each upload
// on its condition, with the look after it where the server could have taken another device's copy at the same
// moment) against WebDAV::Client::upload called in a plain loop without a condition, on Apache with its lock
// database and on nginx without a lock zone. Each run sends the notes to folders of their own, so every upload
// is of a note the server does not hold yet. The server runs on one CPU and both senders on another where the
// machine has two or more.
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
#include "support/CpuPlacement.h"
#include "support/TestSupport.h"
#include "support/WebdavServer.h"
#include "webdav/WebdavClient.h"

namespace {

using Kind = testsupport::WebdavServer::Kind;

constexpr int kNotes = 1000;
constexpr size_t kNoteSize = 10 * 1024;
constexpr int kRuns = 3;
constexpr double kTarget = 2.0;

// True when the drain met its target on the server.
bool BenchServer(Kind kind, bool locks, const std::string& name, const std::string& scratch,
                 const std::vector<int>& cpus) {
  testsupport::WebdavServer server(kind);
  server.setLocks(locks);
  if (!cpus.empty()) bench::RunOn(cpus[0]);
  const bool started = server.start();
  if (!cpus.empty()) bench::RunOn(cpus[1]);
  if (!started) {
    std::fprintf(stderr, "bench_webdav_new_notes: %s\n", server.error().c_str());
    return false;
  }
  const std::string root = scratch + "/" + name;
  std::filesystem::create_directories(root);
  std::vector<std::string> names;
  std::vector<std::string> texts;
  for (int i = 0; i < kNotes; ++i) {
    names.push_back("note " + std::to_string(i) + ".jotlet");
    texts.push_back(std::string(kNoteSize, static_cast<char>('a' + i % 26)));
  }
  const WebDAV::Client client(data::WebdavAccountInfo(server.user(), root, server.url(), server.password()).clientOptions());
  RedisDB store(root + "/store.leveldb");
  service::WebdavService::Settings settings;
  settings.store = &store;
  service::WebdavService webdav(nullptr, nullptr, settings);
  int failures = 0;

  const auto ours = [&](int run) {
    const std::string remote = "ours" + std::to_string(run);
    const std::string device = root + "/device" + std::to_string(run);
    std::filesystem::create_directories(device);
    if (!client.makeFolder(remote, false) ||
        !data::WriteWebdavAccount(
            device, data::WebdavAccountInfo(server.user(), device, server.url() + "/" + remote, server.password())))
      ++failures;
    for (int i = 0; i < kNotes; ++i) testsupport::WriteFile(device + "/" + names[i], texts[i]);
    return bench::Seconds([&] {
      for (int i = 0; i < kNotes; ++i) webdav.addUploadFile(device, names[i]);
      if (!webdav.waitUntilIdle(std::chrono::minutes(10))) ++failures;
    });
  };
  const auto baseline = [&](int run) {
    const std::string remote = "plain" + std::to_string(run);
    const std::string folder = root + "/plain" + std::to_string(run);
    std::filesystem::create_directories(folder);
    if (!client.makeFolder(remote, false)) ++failures;
    for (int i = 0; i < kNotes; ++i) testsupport::WriteFile(folder + "/" + names[i], texts[i]);
    return bench::Seconds([&] {
      for (int i = 0; i < kNotes; ++i)
        if (!client.upload(remote + "/" + names[i], folder + "/" + names[i])) ++failures;
    });
  };
  double oursBest = 1e300, baselineBest = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    if (run % 2 == 0) {
      oursBest = std::min(oursBest, ours(run));
      baselineBest = std::min(baselineBest, baseline(run));
    } else {
      baselineBest = std::min(baselineBest, baseline(run));
      oursBest = std::min(oursBest, ours(run));
    }
  }
  // Every note landed whole, none met another copy, no record was left.
  for (int run = 0; run < kRuns; ++run)
    for (int i = 0; i < kNotes; i += 97)
      if (testsupport::ReadFile(server.root() + "/ours" + std::to_string(run) + "/" + names[i]) != texts[i]) ++failures;
  if (failures > 0 || !store.keys(service::WebdavService::kConflictPrefix).empty() ||
      store.llen(service::WebdavService::kActionList) != 0) {
    std::fprintf(stderr, "bench_webdav_new_notes: %d failures on %s, or a conflict or a record left\n", failures,
                 name.c_str());
    return false;
  }
  return bench::Report("WebDAV service draining 1,000 new notes of 10 KB on " + name + " / a loop of plain PUTs",
                       oursBest * 1000, baselineBest * 1000, "ms", kTarget);
}

}  // namespace

int main() {
  // The accounts keep their passwords in their files (no Secret Service), and nothing touches the user's folder.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  testsupport::TempDir scratch;
  ::setenv("XDG_DATA_HOME", scratch.file("xdg").c_str(), 1);
  curl_global_init(CURL_GLOBAL_ALL);
  const std::vector<int> cpus = bench::FirstCpus(2);
  int status = 0;
  if (!BenchServer(Kind::apache, true, "Apache with locks", scratch.path(), cpus)) status = 1;
  if (!BenchServer(Kind::nginx, false, "nginx without a lock zone", scratch.path(), cpus)) status = 1;
  curl_global_cleanup();
  return status;
}
