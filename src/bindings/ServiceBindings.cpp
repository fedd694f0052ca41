#include "bindings/ServiceBindings.h"

#include "bindings/DataTypes.h"
#include "interf/IDeviceService.h"
#include "interf/IJotletSaveService.h"
#include "interf/IScriptService.h"
#include "interf/IService.h"
#include "interf/IWebdavService.h"
#include "interf/Sandbox.h"
#include "router/IRouter.h"
#include "script/Binding.h"
#include "search/ISearchEngine.h"

namespace bindings {
namespace {

using script::Class;
using script::NotNil;

// The save service copies its texts; scripts get them back as they stand after the call.
void AddSaveTask(service::IJotletSaveService& saver, data::IDataSourceDevice* device, std::string& relativePath,
                 std::string& content) {
  saver.addSaveTask(device, relativePath, content);
}

std::vector<std::string> Query(search::ISearchEngine& engine, std::string& query) {
  std::vector<std::string> results;
  engine.Query(query, results);
  return results;
}

std::vector<std::string> GetDocumentPaths(search::ISearchEngine& engine) {
  std::vector<std::string> paths;
  engine.GetDocumentPaths(paths);
  return paths;
}

}  // namespace

void RegisterRouter(lua_State* L) {
  using PostText = void (router::IRouter::*)(std::string, std::string);
  Class<router::IRouter>(L, "IRouter").Method<static_cast<PostText>(&router::IRouter::Post)>("Post");
}

void RegisterService(lua_State* L) {
  Class<service::IService>(L, "IService")
      .Method<&service::IService::GetRouter>("GetRouter")
      .Method<&service::IService::RegisterRouter>("RegisterRouter");
}

void RegisterScriptService(lua_State* L) {
  Class<service::IScriptService, service::IService>(L, "IScriptService")
      .Method<&service::IScriptService::SetActiveEnvironment>("SetActiveEnvironment")
      .Method<&service::IScriptService::GetActiveEnvironment>("GetActiveEnvironment")
      .Method<&service::IScriptService::DoString>("DoString");
}

void RegisterSearchEngine(lua_State* L) {
  Class<search::ISearchEngine>(L, "ISearchEngine")
      .Method<&search::ISearchEngine::UpdateData>("UpdateData")
      .Method<&search::ISearchEngine::DeleteData>("DeleteData")
      .Method<&Query>("Query")
      .Method<&search::ISearchEngine::GetStats>("GetStats")
      .Method<&GetDocumentPaths>("GetDocumentPaths");
}

void RegisterDeviceService(lua_State* L) {
  Class<service::IDeviceService, service::IService>(L, "IDeviceService")
      .Method<&service::IDeviceService::init>("init")
      .Method<&service::IDeviceService::getCurrentDevice>("getCurrentDevice")
      .Method<&service::IDeviceService::enumDevices>("enumDevices")
      .Method<&service::IDeviceService::createWebdavDevice>("createWebdavDevice")
      .Method<&service::IDeviceService::switchDevice, NotNil<1>>("switchDevice")
      .Method<&service::IDeviceService::deleteDevice>("deleteDevice");
}

void RegisterSandboxContext(lua_State* L) {
  Class<interf::ISandboxContext>(L, "ISandboxContext")
      .Method<&interf::ISandboxContext::Exit>("Exit")
      .Method<&interf::ISandboxContext::DestroyServices>("DestroyServices")
      .Method<&interf::ISandboxContext::GetServiceByName>("GetServiceByName");
}

void RegisterJotletSaveService(lua_State* L) {
  Class<service::IJotletSaveService, service::IService>(L, "IJotletSaveService")
      .Method<&AddSaveTask, NotNil<1>>("addSaveTask");
}

// No script base: the object is reached as an IService through a cast, which gives it a box of its own.
void RegisterWebdavService(lua_State* L) {
  Class<service::IWebdavService>(L, "IWebdavService")
      .Method<&service::IWebdavService::init>("init")
      .Method<&service::IWebdavService::createFolder>("createFolder")
      .Method<&service::IWebdavService::addUploadFile>("addUploadFile")
      .Method<&service::IWebdavService::deleteRemoteFile>("deleteRemoteFile")
      .Method<&service::IWebdavService::renameRemoteFile>("renameRemoteFile")
      .Method<&service::IWebdavService::downloadFile>("downloadFile")
      .Method<&service::IWebdavService::updateRemoteModifyTime>("updateRemoteModifyTime")
      .Method<&service::IWebdavService::queryRemoteModifyTime>("queryRemoteModifyTime")
      .Method<&service::IWebdavService::remoteState>("remoteState")
      .Method<&service::IWebdavService::conflictedNotes>("conflictedNotes")
      .Method<&service::IWebdavService::holdServerCopy>("holdServerCopy")
      .Method<&service::IWebdavService::heldCopyText>("heldCopyText")
      .Method<&service::IWebdavService::takeServerCopy>("takeServerCopy")
      .CastFrom<service::IService>();
}

}  // namespace bindings
