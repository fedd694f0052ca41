#include <curl/curl.h>
#include <gtest/gtest.h>

// libcurl's process-wide set-up, as the application's main does it.
int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_ALL);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  curl_global_cleanup();
  return result;
}
