#pragma once
// Saving notes off the UI thread. Implemented by service::JotletSaveService.
#include <string>

#include "interf/IService.h"

namespace data {
class IDataSourceDevice;
}

namespace service {

class IJotletSaveService : public IService {
 public:
  // Queues the save of `content` as the note at `relativePath` of `device`; returns at once.
  virtual void addSaveTask(data::IDataSourceDevice* device, const std::string& relativePath,
                           const std::string& content) = 0;

 protected:
  ~IJotletSaveService() = default;
};

}  // namespace service
