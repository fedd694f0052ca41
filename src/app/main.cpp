#include <curl/curl.h>
#include <malloc.h>

#include <cstdio>

#include "app/MainThread.h"
#include "common/Log.h"
#include "editor/EditorSandbox.h"

int main(int argc, char** argv) {
  // Blocks below 128 MB come from the heap, and up to 256 MB freed at its top stay for reuse. Laying out a code
  // line of megabytes allocates and frees buffers of tens of megabytes each time; as fresh mappings each of their
  // pages is faulted in again, which made every key on a 5 MB line cost seconds instead of a tenth of one.
  mallopt(M_MMAP_THRESHOLD, 128 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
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
