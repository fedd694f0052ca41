#include <curl/curl.h>

#include <cstdio>

#include "app/MainThread.h"
#include "common/Log.h"

int main(int argc, char** argv) {
  if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) std::printf("Could not init cURL\n");
  int status;
  {
    MainThread mainThread;
    status = mainThread.Start(argc, argv);
  }
  curl_global_cleanup();
  qlog::Flush();
  qlog::Shutdown();
  return status;
}
