#pragma once
// Small rules the parts of the WebDAV service share: which failures may pass, and which path lies in which.
#include <string>

namespace service {

// Statuses of a failure that may pass when the request is sent again.
inline bool Repeatable(long status) {
  switch (status) {
    case 408:
    case 409:
    case 423:
    case 424:  // a move or delete of a folder meets a member locked for a moment (one upload's lock)
    case 429:
      return true;
    default:
      return status >= 500 && status <= 599;
  }
}

// `path` is `folder` itself or lies inside it (both normalised relative paths).
inline bool Covers(const std::string& folder, const std::string& path) {
  return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace service
