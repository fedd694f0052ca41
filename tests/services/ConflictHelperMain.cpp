// Runs a WebDAV service in a process of its own for the conflict fault-point test:
//   services_conflict_helper <store> <device folder> <stop at>
// Does what the window does at a start: a note whose text is newer than the copy it comes from is sent, and a note
// left conflicted keeps both texts, in the order of the window's sync script: the server's copy is held and
// downloaded, kept as a note beside it (unless a note holds that text already), taken as the note's base, and the
// note goes up again. At the step <stop at> (1: the copy is downloaded, 2: the copy is kept, 3: the base moved) it
// says "stopped at <step>" and waits to be killed; 0 runs to the end and ends once the queue is empty.
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/FileUtil.h"
#include "common/Log.h"
#include "services/WebdavService.h"
#include "storage/RedisDB.h"

namespace {

namespace fs = std::filesystem;

// The name the kept copy of `note` takes.
constexpr char kCopy[] = "n (from the server).jotlet";

void StopAt(int step, int stopAt) {
  if (step != stopAt) return;
  std::printf("stopped at %d\n", step);
  std::fflush(stdout);
  for (;;) ::pause();
}

std::string Read(const std::string& path) {
  const std::optional<std::string> bytes = ReadFileBytes(path);
  return bytes ? *bytes : std::string();
}

// A note of the device other than `note` holds `text`.
bool KeptAlready(const std::string& device, const std::string& note, const std::string& text) {
  for (const auto& entry : fs::directory_iterator(device)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name != note && name.ends_with(".jotlet") && Read(entry.path().string()) == text)
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <store> <device folder> <stop at>\n", argv[0]);
    return 2;
  }
  const std::string device = argv[2];
  const int stopAt = std::atoi(argv[3]);
  curl_global_init(CURL_GLOBAL_ALL);
  qlog::Init(device + "/../helper.log");
  int status = 0;
  {
    RedisDB store(argv[1]);
    service::WebdavService::Settings settings;
    settings.store = &store;
    settings.firstRetryDelay = std::chrono::milliseconds(5);
    service::WebdavService webdav(nullptr, nullptr, settings);
    const auto idle = [&] {
      if (!webdav.waitUntilIdle(std::chrono::minutes(2))) status = 3;
    };
    // The start compares the mirror with the server: a note changed since its copy goes up.
    for (const auto& entry : fs::directory_iterator(device)) {
      const std::string name = entry.path().filename().string();
      const std::string state = webdav.remoteState(device, name);
      if (name.ends_with(".jotlet") && (state == "local" || state == "both")) webdav.addUploadFile(device, name);
    }
    idle();
    for (const std::string& note : webdav.conflictedNotes(device)) {
      webdav.holdServerCopy(device, note);
      webdav.downloadFile(device, note, true);
      idle();
      StopAt(1, stopAt);
      const std::string mine = Read(device + "/" + note), theirs = webdav.heldCopyText(device, note);
      if (theirs.empty()) continue;  // the copy did not come: the note stays conflicted
      if (theirs != mine && !KeptAlready(device, note, theirs)) {
        if (!WriteFileAtomic(device + "/" + kCopy, theirs)) status = 1;
        webdav.addUploadFile(device, kCopy);
        idle();
      }
      StopAt(2, stopAt);
      webdav.takeServerCopy(device, note);
      StopAt(3, stopAt);
      if (theirs != mine) webdav.addUploadFile(device, note);
      idle();
    }
  }
  curl_global_cleanup();
  qlog::Shutdown();
  return status;
}
