#pragma once
// A note entry made from a remote listing entry. It answers like a local entry, from the disk at its
// absolute path; the listing entry is kept alongside.
#include <string>
#include <utility>

#include "data/JotletFile.h"
#include "webdav/WebdavEntry.h"

namespace data {

class JotletFileWebdav : public JotletFileLocal {
 public:
  JotletFileWebdav(std::string absolutePath, std::string relativePath, WebdavEntry entry)
      : JotletFileLocal(std::move(absolutePath), std::move(relativePath)), entry_(std::move(entry)) {}

  const WebdavEntry& entry() const { return entry_; }

 private:
  WebdavEntry entry_;
};

}  // namespace data
