#include <curl/curl.h>
#include <gtest/gtest.h>

// The sync tests make transfers on several threads: libcurl is set up once, first, as main does it.
int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_ALL);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  curl_global_cleanup();
  return result;
}
