#include <curl/curl.h>

#include <cstdio>

#include "app/MainThread.h"
#include "common/Log.h"
#include "editor/EditorSandbox.h"

int main(int argc, char** argv) {
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) std::printf("Could not init cURL\n");
  int status;
  {
    // The one sandbox lives until the process ends.
    MainThread mainThread([](interf::SandboxObserver* observer) { return new editor::EditorSandbox(observer); });
    status = mainThread.Start(argc, argv);
  }
  curl_global_cleanup();
  qlog::Flush();
  qlog::Shutdown();
  return status;
}
