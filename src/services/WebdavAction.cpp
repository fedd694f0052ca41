/*
 * Turns a queued action into its JSON record and back, and makes the marker that replaces a
 * finished one. ToRecord refuses path texts that are not valid UTF-8 and adds "ready", "reason"
 * and "status" only when they differ from their defaults. FromRecord requires an in-range integer
 * "actionType" and string "deviceRoot" and "relativePath"; each other member is taken only when
 * its JSON type matches, else its default stays.
 */
#include "services/WebdavAction.h"

#include <nlohmann/json.hpp>

#include "common/TextCodec.h"
#include "common/TextNesting.h"

namespace service {

std::optional<std::string> WebdavAction::ToRecord() const {
  if (!IsValidUtf8(deviceRoot) || !IsValidUtf8(relativePath) || !IsValidUtf8(newRelativePath)) return std::nullopt;
  // nlohmann::json keeps object members sorted by name, which is the record's member order.
  nlohmann::json record = {{"actionType", actionType},
                           {"deviceRoot", deviceRoot},
                           {"newRelativePath", newRelativePath},
                           {"notify", notify},
                           {"relativePath", relativePath}};
  if (!ready) record["ready"] = false;
  // The reason goes through SanitizeUtf8 instead of refusing the record, so a bad reason never
  // loses the action.
  if (!reason.empty()) record["reason"] = SanitizeUtf8(reason);
  if (status != 0) record["status"] = status;
  return record.dump();
}

std::optional<WebdavAction> WebdavAction::FromRecord(std::string_view record) {
  // Depth is checked before parsing; the parse itself reports malformed text as a discarded value,
  // which fails is_object.
  if (!JsonNestingWithin(record)) return std::nullopt;
  const nlohmann::json parsed = nlohmann::json::parse(record, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  const auto type = parsed.find("actionType");
  const auto root = parsed.find("deviceRoot");
  const auto path = parsed.find("relativePath");
  if (type == parsed.end() || !type->is_number_integer() || root == parsed.end() || !root->is_string() ||
      path == parsed.end() || !path->is_string())
    return std::nullopt;
  const int64_t actionType = type->get<int64_t>();
  // Only 1 to 5 pass: a finished marker (0) and unknown types such as 6 read back as nothing.
  if (actionType < kUpload || actionType > kCreateFolder) return std::nullopt;
  WebdavAction action;
  action.actionType = static_cast<int>(actionType);
  action.deviceRoot = root->get<std::string>();
  action.relativePath = path->get<std::string>();
  const auto newPath = parsed.find("newRelativePath");
  if (newPath != parsed.end() && newPath->is_string()) action.newRelativePath = newPath->get<std::string>();
  const auto notify = parsed.find("notify");
  if (notify != parsed.end() && notify->is_boolean()) action.notify = notify->get<bool>();
  const auto ready = parsed.find("ready");
  if (ready != parsed.end() && ready->is_boolean()) action.ready = ready->get<bool>();
  const auto status = parsed.find("status");
  if (status != parsed.end() && status->is_number_integer()) action.status = status->get<long>();
  const auto reason = parsed.find("reason");
  if (reason != parsed.end() && reason->is_string()) action.reason = reason->get<std::string>();
  return action;
}

std::optional<std::string> WebdavAction::ToFinishedMarker() const {
  WebdavAction marker = *this;
  // Zero lies outside kUpload..kCreateFolder, so FromRecord rejects a marker and only
  // IsFinishedMarker accepts it.
  marker.actionType = 0;
  return marker.ToRecord();
}

bool WebdavAction::IsFinishedMarker(std::string_view record) {
  const nlohmann::json parsed = nlohmann::json::parse(record, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return false;
  const auto type = parsed.find("actionType");
  return type != parsed.end() && type->is_number_integer() && type->get<int64_t>() == 0;
}

}  // namespace service
