#pragma once
// One queued remote action and its persisted record in the key-value list "webdav_actions".
#include <optional>
#include <string>
#include <string_view>

namespace service {

struct WebdavAction {
  enum Type : int { kUpload = 1, kDelete = 2, kRename = 3, kDownload = 4, kCreateFolder = 5 };

  int actionType = 0;  // a Type; 0 marks a record that could not be read back
  std::string deviceRoot;
  std::string relativePath;
  std::string newRelativePath;  // rename only
  bool notify = false;          // download only; kept, never consulted
  // False while the local change the action carries to the server is still being made: the worker waits.
  // Recorded as "ready":false; a record without the member is ready.
  bool ready = true;
  // The HTTP status of the failure that parked the action ("status"; 0, left out, when none).
  long status = 0;
  // Why it was parked, in words, when no status tells ("reason"; left out when empty).
  std::string reason{};

  // Compact JSON with the members in name order:
  // {"actionType":1,"deviceRoot":"...","newRelativePath":"","notify":false,"relativePath":"..."},
  // with "ready", "reason" and "status" in their name order when they differ from true, "" and 0.
  // Nothing when a text is not valid UTF-8.
  std::optional<std::string> ToRecord() const;
  // Nothing when the text is not such a record.
  static std::optional<WebdavAction> FromRecord(std::string_view record);

  // What takes the place of a record whose action finished while older ones still wait: the same
  // record with "actionType" 0.
  std::optional<std::string> ToFinishedMarker() const;
  static bool IsFinishedMarker(std::string_view record);
};

}  // namespace service
