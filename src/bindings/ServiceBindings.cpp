/*
 * Registers the service container, the router, the search engine and the services as script
 * classes, mostly by binding members directly. Free-function adapters turn the search engine's
 * out-parameter members into returned vectors. The save task adapter passes strings by reference.
 * AddWebdavDeviceBody binds a call whose Lua callback must outlive the call itself, so the
 * callback is anchored and shared with the lambda the device service keeps. All these objects are
 * borrowed by scripts; no class here is registered with a constructor.
 */
#include "bindings/ServiceBindings.h"

#include <memory>
#include <string>

#include "bindings/DataTypes.h"
#include "common/Log.h"
#include "interf/IDeviceService.h"
#include "interf/IJotletSaveService.h"
#include "interf/IScriptService.h"
#include "interf/IService.h"
#include "interf/IWebdavService.h"
#include "interf/Sandbox.h"
#include "router/IRouter.h"
#include "script/Binding.h"
#include "script/BindingRuntime.h"
#include "script/LuaCall.h"
#include "search/ISearchEngine.h"

namespace bindings {
namespace {

using script::Class;
using script::NotNil;

// The save service copies its texts; scripts get them back as they stand after the call.
void AddSaveTask(service::IJotletSaveService& saver, data::IDataSourceDevice* device, std::string& relativePath,
                 std::string& content) {
  // Registered with NotNil<1>, so a nil device is refused before this runs.
  saver.addSaveTask(device, relativePath, content);
}

// The engine fills a fresh empty vector through its out-parameter, and the vector is returned by
// value.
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

// addWebdavDevice(account, url, password, function(outcome)): asks the server off the UI thread and answers the
// check's number; the function runs later on the UI thread with the outcome, unless the state has closed or the
// check was cancelled by then. The function is kept until then.
struct AddWebdavDeviceBody {
  // Checks: an IDeviceService at 1, strings at 2 to 4, a function at 5 and nothing at 6. The
  // function at 5 has no tolua check here, so `error` is filled by hand the way the other checks
  // fill it: index 5, not an array, expected type "function".
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    using script::detail::NameOf;
    if (!tolua::IsUsertype(L, 1, NameOf<service::IDeviceService>(), false, error) ||
        !tolua::IsString(L, 2, false, error) || !tolua::IsString(L, 3, false, error) ||
        !tolua::IsString(L, 4, false, error) || !tolua::IsNoObject(L, 6, error))
      return script::detail::kNoMatch;
    if (!lua_isfunction(L, 5)) {
      error->index = 5;
      error->array = false;
      error->type = "function";
      return script::detail::kNoMatch;
    }
    auto* self = static_cast<service::IDeviceService*>(tolua::ToUsertype(L, 1, nullptr));
    if (!self) return script::detail::kBadSelf;
    try {
      // The shared Anchor pins the script function for as long as any copy of the callback lambda
      // exists, whether or not the script still refers to the function.
      auto function = std::make_shared<tolua::Anchor>(L, 5);
      // Reading with explicit lengths keeps embedded zero bytes, e.g. a 4-byte "ab\0c" stays 4
      // bytes instead of becoming "ab".
      size_t length[3] = {};
      const char* text[3] = {lua_tolstring(L, 2, &length[0]), lua_tolstring(L, 3, &length[1]),
                             lua_tolstring(L, 4, &length[2])};
      const int id = self->addWebdavDevice(
          std::string(text[0], length[0]), std::string(text[1], length[1]), std::string(text[2], length[2]),
          [function](const std::string& outcome) {
            // Push answers the state with the function on top, or null once the state has closed,
            // in which case the outcome is dropped.
            lua_State* state = function->Push();  // [function]
            if (!state) return;
            lua_pushlstring(state, outcome.data(), outcome.size());
            std::string failure;
            // The outcome is the one argument. A failure is logged rather than raised, since no
            // script frame waits on this call.
            if (!script::Call(state, 1, &failure))
              LOG_WARN("the account check's script function failed: %s", failure.c_str());
          });
      // The number returned by addWebdavDevice is the script's one result.
      lua_pushinteger(L, id);
      return 1;
    } catch (...) {
      return script::detail::PushCurrentException(L);
    }
  }
};

}  // namespace

void RegisterRouter(lua_State* L) {
  using PostText = void (router::IRouter::*)(std::string, std::string);
  // Post is overloaded; the cast selects the member taking two strings by value, without which the
  // member pointer would be ambiguous.
  Class<router::IRouter>(L, "IRouter").Method<static_cast<PostText>(&router::IRouter::Post)>("Post");
}

void RegisterService(lua_State* L) {
  Class<service::IService>(L, "IService")
      .Method<&service::IService::GetRouter>("GetRouter")
      .Method<&service::IService::RegisterRouter>("RegisterRouter");
}

void RegisterScriptService(lua_State* L) {
  // IService is named as the base, so GetRouter and RegisterRouter also work on an IScriptService.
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
  // switchDevice is registered with NotNil<1>, so its first argument may not be nil.
  Class<service::IDeviceService, service::IService>(L, "IDeviceService")
      .Method<&service::IDeviceService::init>("init")
      .Method<&service::IDeviceService::getCurrentDevice>("getCurrentDevice")
      .Method<&service::IDeviceService::enumDevices>("enumDevices")
      .Method<&service::IDeviceService::createWebdavDevice>("createWebdavDevice")
      .Custom<AddWebdavDeviceBody>("addWebdavDevice", "addWebdavDevice")
      .Method<&service::IDeviceService::cancelWebdavCheck>("cancelWebdavCheck")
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
  // All members are bound directly. CastFrom<IService> lets a script turn an IService value into
  // this class.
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
