#pragma once
// Saving notes off the UI thread. Implemented by service::JotletSaveService.
#include <string>

#include "interf/IService.h"

namespace data {
class IDataSourceDevice;
}

namespace service {

// Topics the save service posts, on the UI thread.
struct JotletSaveTopics {
  // A save wrote nothing; the note on disk is as it was. Payload: "device" (the device's name),
  // "relativePath" (as given to addSaveTask) and "reason" (in words, such as "the disk is full").
  static constexpr char kSaveFailed[] = "JotletSave_EventSaveFailed";
};

class IJotletSaveService : public IService {
 public:
  // Queues the save of `content` as the note at `relativePath` of `device`; returns at once. A save that
  // writes nothing is announced with JotletSaveTopics::kSaveFailed.
  virtual void addSaveTask(data::IDataSourceDevice* device, const std::string& relativePath,
                           const std::string& content) = 0;

 protected:
  ~IJotletSaveService() = default;
};

}  // namespace service
