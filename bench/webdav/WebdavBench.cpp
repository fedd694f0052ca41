// WebDAV::Client::upload against a plain libcurl loop doing the same PUTs with a new handle each, both
// sending 1,000 files of 10 KB to a local lighttpd.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/BenchReport.h"
#include "support/TestSupport.h"
#include "support/WebdavServer.h"
#include "webdav/RemotePath.h"
#include "webdav/WebdavClient.h"

namespace {

// Each run uploads 1,000 files per side.
constexpr int kFiles = 1000;
constexpr size_t kFileSize = 10 * 1024;
constexpr int kRuns = 3;
// 1000 / 50 gives 20 blocks per run, each timed separately for each side.
constexpr int kBlock = 50;
constexpr double kTarget = 1.2;

// The descriptor travels in the user pointer as an integer. A return of 0 at end of file ends the
// body, and a read error aborts the transfer.
size_t ReadFromFd(char* data, size_t size, size_t count, void* fd) {
  const ssize_t n = ::read(static_cast<int>(reinterpret_cast<intptr_t>(fd)), data, size * count);
  return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
}

// Accepts and drops every response byte, so nothing reaches standard output, where libcurl's
// default writer would put it.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// One PUT the plain way: a fresh handle, Basic authentication, the file streamed from its descriptor.
bool PlainPut(const std::string& url, const testsupport::WebdavServer& server, const std::string& local) {
  const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  curl_easy_setopt(curl, CURLOPT_USERNAME, server.user().c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, server.password().c_str());
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadFromFd);
  curl_easy_setopt(curl, CURLOPT_READDATA, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  // The size is known in advance, so the PUT carries a Content-Length and is not sent chunked.
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
  long status = 0;
  // Success needs both a completed transfer and a 2xx status: 201 / 100 = 2.
  const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status / 100 == 2;
  curl_easy_cleanup(curl);
  ::close(fd);
  return ok;
}

}  // namespace

int main() {
  // Runs before any handle is made. The matching cleanup comes last.
  curl_global_init(CURL_GLOBAL_ALL);
  testsupport::WebdavServer server;
  if (!server.start()) {
    std::fprintf(stderr, "bench_webdav: %s\n", server.error().c_str());
    return 1;
  }
  testsupport::TempDir local;
  std::vector<std::string> files;
  for (int i = 0; i < kFiles; ++i) {
    // The local names contain spaces. The plain side escapes its remote path itself; the client
    // gets the raw name.
    files.push_back(local.file("note " + std::to_string(i) + ".jotlet"));
    testsupport::WriteFile(files.back(), std::string(kFileSize, static_cast<char>('a' + i % 26)));
  }
  const WebDAV::Client client(
      {{"webdav_hostname", server.url()}, {"webdav_username", server.user()}, {"webdav_password", server.password()}});

  // The two sides take turns in blocks, so that both meet the same load on the machine and the server.
  int failures = 0;
  // Per-run totals are summed over the blocks, and the best run of each side is kept.
  double ours = 1e300, baseline = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    double oursRun = 0, baselineRun = 0;
    // In each block the plain side goes first, then the client on the same files.
    for (int block = 0; block < kFiles; block += kBlock) {
      baselineRun += bench::Seconds([&] {
        for (int i = block; i < block + kBlock; ++i) {
          // The "plain" and "ours" prefixes keep the two sides' remote files apart.
          const std::string remote = "/plain " + std::to_string(i) + ".jotlet";
          // A failed upload is counted and the run goes on.
          failures += PlainPut(server.url() + RemotePath::escape(remote), server, files[i]) ? 0 : 1;
        }
      });
      oursRun += bench::Seconds([&] {
        for (int i = block; i < block + kBlock; ++i) {
          failures += client.upload("ours " + std::to_string(i) + ".jotlet", files[i]) ? 0 : 1;
        }
      });
    }
    ours = std::min(ours, oursRun);
    baseline = std::min(baseline, baselineRun);
  }
  if (failures > 0) std::fprintf(stderr, "bench_webdav: %d uploads failed\n", failures);
  const bool met = bench::Report("webdav upload of 1000 files of 10 KB", ours, baseline, "s", kTarget);
  server.stop();
  curl_global_cleanup();
  // Succeeds only when the target is met and no upload failed.
  return met && failures == 0 ? 0 : 1;
}
