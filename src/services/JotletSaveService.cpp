#include "services/JotletSaveService.h"

#include <utility>

#include "common/Log.h"
#include "thread/NoteThread.h"

namespace service {

bool JotletSaveService::Start() { return true; }

void JotletSaveService::Stop() {}

void JotletSaveService::Exit(std::string /*reason*/) {}

void JotletSaveService::OnRouteMessage(std::string /*topic*/, nlohmann::json /*value*/) {}

router::IRouter* JotletSaveService::GetRouter() { return nullptr; }

void JotletSaveService::RegisterRouter(std::string /*topic*/) {}

void JotletSaveService::addSaveTask(data::IDataSourceDevice* device, const std::string& relativePath,
                                    const std::string& content) {
  if (!device) {
    LOG_WARN("no device for the save of %s", relativePath.c_str());
    return;
  }
  auto save = [device, path = relativePath, text = content] { device->saveJotlet(path, text); };
  if (thread::NoteThread::PostTask(thread::NoteThread::IO, thread::Location("service::JotletSaveService::addSaveTask"),
                                   save))
    return;
  // The IO thread is not running (before start-up or after the exit stopped it): save here rather than lose it.
  LOG_WARN("IO thread not running, saving %s on the calling thread", relativePath.c_str());
  save();
}

}  // namespace service
