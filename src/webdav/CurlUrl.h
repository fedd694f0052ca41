#pragma once
// A parsed URL: libcurl's URL handle, owned and released with the object.
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace WebDAV {

class CurlUrl {
 public:
  // Parses `url`; valid() is false when it is not a URL libcurl reads.
  explicit CurlUrl(const std::string& url);

  bool valid() const { return valid_; }
  // One part (CURLUPART_*), with `flags` of curl_url_get; nothing when the URL lacks it.
  std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const;
  // "scheme://host:port" in lower case, the port filled in from the scheme when the URL has none;
  // nothing when invalid or without a host.
  std::optional<std::string> origin() const;
  // The whole URL without user name and password; nothing when invalid.
  std::optional<std::string> withoutCredentials() const;

 private:
  struct Release {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
  };
  std::unique_ptr<CURLU, Release> handle_;
  bool valid_ = false;
};

}  // namespace WebDAV
