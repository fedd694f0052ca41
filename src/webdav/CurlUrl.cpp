/*
 * Wraps a CURLU handle parsed once by the constructor; each accessor reads a part with
 * curl_url_get, copies it into a std::string and frees libcurl's buffer.
 */
#include "webdav/CurlUrl.h"

#include <algorithm>
#include <cctype>

namespace WebDAV {

CurlUrl::CurlUrl(const std::string& url) : handle_(curl_url()) {
  // False when the handle cannot be made or libcurl rejects the text.
  valid_ = handle_ && curl_url_set(handle_.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
}

std::optional<std::string> CurlUrl::part(CURLUPart which, unsigned flags) const {
  if (!valid_) return std::nullopt;
  char* text = nullptr;
  if (curl_url_get(handle_.get(), which, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string out = text ? text : "";
  curl_free(text);
  return out;
}

std::optional<std::string> CurlUrl::origin() const {
  const std::optional<std::string> scheme = part(CURLUPART_SCHEME), host = part(CURLUPART_HOST),
                                   port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || host->empty() || !port) return std::nullopt;
  std::string out = *scheme + "://" + *host + ":" + *port;
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<std::string> CurlUrl::withoutCredentials() const {
  if (!valid_) return std::nullopt;
  // Starts from an unparsed object whose handle is replaced by a duplicate; setting user and
  // password to null clears them.
  CurlUrl copy("");
  copy.handle_.reset(curl_url_dup(handle_.get()));
  if (!copy.handle_) return std::nullopt;
  copy.valid_ = true;
  curl_url_set(copy.handle_.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(copy.handle_.get(), CURLUPART_PASSWORD, nullptr, 0);
  return copy.part(CURLUPART_URL);
}

}  // namespace WebDAV
