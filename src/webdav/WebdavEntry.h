#pragma once
// One resource of a WebDAV folder listing.
#include <cstdint>
#include <string>

struct WebdavEntry {
  int64_t modified = 0;  // last modification, seconds since 1970-01-01T00:00:00Z; 0 when unknown
  int64_t created = 0;   // always 0
  uint64_t size = 0;     // bytes; 0 when unknown
  std::string href;      // the server path, percent-decoded ("/dav/Notes/Trip plan.jotlet")
  std::string displayName;
  std::string etag;      // "getetag" as the server gives it (W/"..." when weak); "" when none or no entity-tag
  bool isDir = false;
};
