#pragma once
// The download of a remote image from the notes service's object storage: GET "/markdown/" + file name
// over HTTPS. The origin is a setting of the per-user key-value store and empty by default: then no
// request leaves the machine.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace text {

// Key-value store keys: the origin ("https://host[:port]") and a CA file trusted besides the system store.
inline constexpr char kImageEndpointKey[] = "image_endpoint";
inline constexpr char kImageEndpointCaKey[] = "image_endpoint_ca_path";

struct ImageEndpoint {
  std::string origin;
  std::string caPath;
  std::chrono::seconds connectTimeout{10};
  std::chrono::seconds readTimeout{30};
  uint64_t maxBody = 64u << 20;

  // The settings as stored now (any thread).
  static ImageEndpoint FromSettings();
};

// The body of a complete 2xx reply to GET origin + "/markdown/" + the escaped name; nothing when no origin
// is set, the origin is not HTTPS, the certificate is not trusted, a time-out passes or the body is larger
// than the cap (each but the first logged).
std::optional<std::string> DownloadMarkdownImage(const ImageEndpoint& endpoint, const std::string& fileName);

}  // namespace text
