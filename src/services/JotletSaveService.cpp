#include "services/JotletSaveService.h"

#include <future>
#include <memory>
#include <utility>

#include "common/Log.h"
#include "common/TextCodec.h"
#include "router/IRouter.h"
#include "thread/NoteThread.h"

namespace service {
namespace {

// Hands a failed save to the UI thread, where every topic is posted. Once the UI loop is gone (the last
// saves of an exit) the WARN line is all that is left.
void AnnounceFailure(router::IRouter* router, std::string deviceName, std::string relativePath, std::string reason) {
  LOG_WARN("save of %s on device %s failed: %s", SanitizeUtf8(relativePath).c_str(), SanitizeUtf8(deviceName).c_str(),
           reason.c_str());
  if (!router) return;
  nlohmann::json payload = {{"device", SanitizeUtf8(deviceName)},
                            {"relativePath", SanitizeUtf8(relativePath)},
                            {"reason", std::move(reason)}};
  auto post = [router, payload = std::move(payload)] { router->Post(JotletSaveTopics::kSaveFailed, payload); };
  thread::NoteThread::PostTask(thread::NoteThread::UI, thread::Location("service::JotletSaveService::addSaveTask"),
                               std::move(post));
}

}  // namespace

bool JotletSaveService::Start() { return true; }

void JotletSaveService::Stop() {}

void JotletSaveService::Exit(std::string /*reason*/) {}

void JotletSaveService::OnRouteMessage(std::string /*topic*/, nlohmann::json /*value*/) {}

router::IRouter* JotletSaveService::GetRouter() { return router_; }

void JotletSaveService::RegisterRouter(std::string /*topic*/) {}

void JotletSaveService::addSaveTask(data::IDataSourceDevice* device, const std::string& relativePath,
                                    const std::string& content) {
  if (!device) {
    AnnounceFailure(router_, "", relativePath, "no device to save on");
    return;
  }
  auto save = [device, router = router_, name = device->getName(), path = relativePath, text = content] {
    data::SaveResult result = device->saveJotlet(path, text);
    if (result.saved()) LOG_DEBUG("saved %s, %zu bytes", SanitizeUtf8(path).c_str(), text.size());
    else AnnounceFailure(router, name, path, std::move(result.failure));
  };
  if (thread::NoteThread::PostTask(thread::NoteThread::IO, thread::Location("service::JotletSaveService::addSaveTask"),
                                   save))
    return;
  // The IO thread is not running (before start-up or after the exit stopped it): save here rather than lose it.
  LOG_WARN("IO thread not running, saving %s on the calling thread", relativePath.c_str());
  save();
}

void JotletSaveService::WaitForSaves() {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> drained = done->get_future();
  if (!thread::NoteThread::PostTask(thread::NoteThread::IO,
                                    thread::Location("service::JotletSaveService::WaitForSaves"),
                                    [done] { done->set_value(); }))
    return;
  drained.wait();
}

}  // namespace service
