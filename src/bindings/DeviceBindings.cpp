#include "bindings/DeviceBindings.h"

#include <memory>
#include <string>

#include "bindings/DataTypes.h"
#include "common/Log.h"
#include "data/IDataSourceDevice.h"
#include "data/JotletFile.h"
#include "script/Binding.h"
#include "script/BindingRuntime.h"
#include "script/LuaCall.h"
#include "version/IGitClient.h"

namespace bindings {
namespace {

using data::IDataSourceDevice;
using data::JotletFile;
using version::GitLog;

// Version times reach scripts as the full 64-bit seconds value.
int64_t GitLogTime(const GitLog& log) { return log.time64; }
void SetGitLogTime(GitLog& log, int64_t time) {
  log.time64 = time;
  log.time = static_cast<int32_t>(time);
}

std::shared_ptr<JotletFile> GetJotletFile(IDataSourceDevice& device, const std::string& relativePath) {
  return script::Share(device.getJotletFile(relativePath));
}

std::shared_ptr<JotletFile> CreateJotlet(IDataSourceDevice& device, const std::string& folder,
                                         const std::string& name) {
  return script::Share(device.createJotlet(folder, name));
}

// Scripts learn whether the note was written; the save service announces why one was not.
bool SaveJotlet(IDataSourceDevice& device, const std::string& relativePath, const std::string& text) {
  return device.saveJotlet(relativePath, text).saved();
}

JotletFileVector ShareAll(data::JotletFileList files) {
  JotletFileVector shared;
  shared.reserve(files.size());
  for (auto& file : files) shared.push_back(script::Share(std::move(file)));
  return shared;
}

JotletFileVector ListJotletFiles(IDataSourceDevice& device, const std::string& folder) {
  return ShareAll(device.listJotletFiles(folder));
}

JotletFileVector ListQuickJotlets(IDataSourceDevice& device) { return ShareAll(device.listQuickJotlets()); }

GitLogVector ShareAll(data::GitLogList logs) {
  GitLogVector shared;
  shared.reserve(logs.size());
  for (auto& log : logs) shared.push_back(script::Share(std::move(log)));
  return shared;
}

GitLogVector GetGitLogs(IDataSourceDevice& device, const std::string& relativePath) {
  return ShareAll(device.getGitLogs(relativePath));
}

// Calls the anchored function with a page of what was read: the versions (as getGitLogs gives them), the newest
// one's text, the problem, whether more pages follow, and the note's text now ("" when it is the newest one's). False when the function answered
// false (it wants no more), failed, or the state has closed.
bool CallWithHistory(const tolua::Anchor& function, data::GitHistory& history) {
  lua_State* L = function.Push();  // [function]
  if (!L) return false;
  script::detail::PushObject(L, new GitLogVector(ShareAll(std::move(history.logs))));
  script::detail::AdoptCopy(L, script::detail::NameOf<GitLogVector>());  // [function, logs]
  lua_pushlstring(L, history.newest.data(), history.newest.size());
  lua_pushlstring(L, history.problem.data(), history.problem.size());  // [function, logs, newest, problem]
  lua_pushboolean(L, !history.complete);
  lua_pushlstring(L, history.current.data(), history.current.size());  // [..., more, current]
  std::string error;
  if (!script::Call(L, 5, 1, &error)) {
    LOG_WARN("the history's script function failed: %s", error.c_str());
    return false;
  }
  const bool more = !(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
  lua_pop(L, 1);
  return more;
}

// readGitHistory(path, function(logs, newest, problem, more, current)): reads off the UI thread a page at a time;
// the function runs on the UI thread with each page (while `more`, another follows unless it answers false),
// until the state has closed. The function is kept until then.
struct ReadGitHistoryBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    using script::detail::NameOf;
    if (!tolua::IsUsertype(L, 1, NameOf<IDataSourceDevice>(), false, error) ||
        !tolua::IsString(L, 2, false, error) || !tolua::IsNoObject(L, 4, error))
      return script::detail::kNoMatch;
    if (!lua_isfunction(L, 3)) {
      error->index = 3;
      error->array = false;
      error->type = "function";
      return script::detail::kNoMatch;
    }
    auto* self = static_cast<IDataSourceDevice*>(tolua::ToUsertype(L, 1, nullptr));
    if (!self) return script::detail::kBadSelf;
    try {
      auto function = std::make_shared<tolua::Anchor>(L, 3);
      self->readGitHistory(lua_tostring(L, 2), [function](data::GitHistory& history) {
        return CallWithHistory(*function, history);
      });
      return 0;
    } catch (...) {
      return script::detail::PushCurrentException(L);
    }
  }
};

// keepVersion(path, text) -> kept, why: whether a version holds the text, and why not ("" when git was busy or
// a lock held it back).
struct KeepVersionBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    using script::detail::NameOf;
    if (!tolua::IsUsertype(L, 1, NameOf<IDataSourceDevice>(), false, error) ||
        !tolua::IsString(L, 2, false, error) || !tolua::IsString(L, 3, false, error) ||
        !tolua::IsNoObject(L, 4, error))
      return script::detail::kNoMatch;
    auto* self = static_cast<IDataSourceDevice*>(tolua::ToUsertype(L, 1, nullptr));
    if (!self) return script::detail::kBadSelf;
    try {
      size_t length = 0;
      const char* text = lua_tolstring(L, 3, &length);
      const version::GitResult<bool> kept = self->keepVersion(lua_tostring(L, 2), std::string(text, length));
      lua_pushboolean(L, kept.value);
      lua_pushlstring(L, kept.problem.data(), kept.problem.size());
      return 2;
    } catch (...) {
      return script::detail::PushCurrentException(L);
    }
  }
};

}  // namespace

void RegisterGitLog(lua_State* L) {
  script::Class<GitLog>(L, "GitLog", script::CollectedBy{&script::ReleaseShared})
      .Variable<&GitLog::id>("id")
      .Variable<&GitLog::commiter>("commiter")
      .Variable<&GitLog::summary>("summary")
      .Property<&GitLogTime, &SetGitLogTime>("time")
      .Variable<&GitLog::content>("content");
}

void RegisterJotletFile(lua_State* L) {
  script::Class<JotletFile>(L, "JotletFile", script::CollectedBy{&script::ReleaseShared})
      .Method<&JotletFile::getName>("getName")
      .Method<&JotletFile::getModifyDate>("getModifyDate")
      .Method<&JotletFile::getRelativePath>("getRelativePath")
      .Method<&JotletFile::getAbsolutePath>("getAbsolutePath")
      .Method<&JotletFile::isFolder>("isFolder");
}

void RegisterDataSourceDevice(lua_State* L) {
  script::Class<IDataSourceDevice>(L, "IDataSourceDevice")
      .Method<&IDataSourceDevice::getName>("getName")
      .Method<&IDataSourceDevice::getDesc>("getDesc")
      .Method<&IDataSourceDevice::isLocal>("isLocal")
      .Method<&IDataSourceDevice::getJotletText>("getJotletText")
      .Method<&GetJotletFile>("getJotletFile")
      .Method<&IDataSourceDevice::getDeviceTypeName>("getDeviceTypeName")
      .Method<&IDataSourceDevice::getLocalPath>("getLocalPath")
      .Method<&CreateJotlet>("createJotlet")
      .Method<&IDataSourceDevice::createFolder>("createFolder")
      .Method<&ListJotletFiles>("listJotletFiles")
      .Method<&IDataSourceDevice::syncRemoteJotletFiles>("syncRemoteJotletFiles")
      .Method<&IDataSourceDevice::makeSureQuickFolder>("makeSureQuickFolder")
      .Method<&ListQuickJotlets>("listQuickJotlets")
      .Method<&IDataSourceDevice::removeJotlet>("removeJotlet")
      .Method<&SaveJotlet>("saveJotlet")
      .Method<&IDataSourceDevice::renameJotlet>("renameJotlet")
      .Method<&IDataSourceDevice::setCurrentDirectory>("setCurrentDirectory")
      .Method<&IDataSourceDevice::getCurrentDirectory>("getCurrentDirectory")
      .Method<&IDataSourceDevice::renameFolder>("renameFolder")
      .Method<&GetGitLogs>("getGitLogs")
      .Method<&IDataSourceDevice::getGitContent>("getGitContent")
      .Custom<ReadGitHistoryBody>("readGitHistory", "readGitHistory")
      .Custom<KeepVersionBody>("keepVersion", "keepVersion");
}

}  // namespace bindings
