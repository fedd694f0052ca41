#include "bindings/DeviceBindings.h"

#include <memory>
#include <optional>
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

// Calls the anchored function with a value (a boolean or a string) and a reason. Nothing once the state has closed.
void CallWithAnswer(const tolua::Anchor& function, const char* what, bool flag, const std::string* text,
                    const std::string& reason) {
  lua_State* L = function.Push();  // [function]
  if (!L) return;
  if (text) lua_pushlstring(L, text->data(), text->size());
  else lua_pushboolean(L, flag);
  lua_pushlstring(L, reason.data(), reason.size());  // [function, value, reason]
  std::string error;
  if (!script::Call(L, 2, &error)) LOG_WARN("the script function of %s failed: %s", what, error.c_str());
}

// The arguments (device, string, string, function) of a call answered later; the device, or null (with `result`
// set to what the call returns). With `nilText`, the second string may be nil.
IDataSourceDevice* LaterCallSelf(lua_State* L, tolua::Error* error, int* result, bool nilText = false) {
  using script::detail::NameOf;
  if (!tolua::IsUsertype(L, 1, NameOf<IDataSourceDevice>(), false, error) || !tolua::IsString(L, 2, false, error) ||
      !((nilText && lua_isnil(L, 3)) || tolua::IsString(L, 3, false, error)) || !tolua::IsNoObject(L, 5, error)) {
    *result = script::detail::kNoMatch;
    return nullptr;
  }
  if (!lua_isfunction(L, 4)) {
    error->index = 4;
    error->array = false;
    error->type = "function";
    *result = script::detail::kNoMatch;
    return nullptr;
  }
  auto* self = static_cast<IDataSourceDevice*>(tolua::ToUsertype(L, 1, nullptr));
  if (!self) *result = script::detail::kBadSelf;
  return self;
}

// keepVersionThen(path, text, function(kept, why)): keepVersion off the UI thread (a nil text: the note's file);
// the function runs on the UI thread with its answer, unless the state has closed by then.
struct KeepVersionThenBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    int result = 0;
    IDataSourceDevice* self = LaterCallSelf(L, error, &result, /*nilText=*/true);
    if (!self) return result;
    try {
      std::optional<std::string> text;
      if (!lua_isnil(L, 3)) {
        size_t length = 0;
        const char* bytes = lua_tolstring(L, 3, &length);
        text.emplace(bytes, length);
      }
      auto function = std::make_shared<tolua::Anchor>(L, 4);
      self->keepVersionThen(lua_tostring(L, 2), std::move(text),
                            [function](version::GitResult<bool>& kept) {
                              CallWithAnswer(*function, "keepVersionThen", kept.value, nullptr, kept.problem);
                            });
      return 0;
    } catch (...) {
      return script::detail::PushCurrentException(L);
    }
  }
};

// readGitContent(path, revision, function(content, problem)): getGitContent off the UI thread, the same way.
struct ReadGitContentBody {
  static int Run(lua_State* L, tolua::Error* error) noexcept {
    int result = 0;
    IDataSourceDevice* self = LaterCallSelf(L, error, &result);
    if (!self) return result;
    try {
      auto function = std::make_shared<tolua::Anchor>(L, 4);
      self->readGitContent(lua_tostring(L, 2), lua_tostring(L, 3),
                           [function](version::GitResult<std::string>& content) {
                             CallWithAnswer(*function, "readGitContent", false, &content.value, content.problem);
                           });
      return 0;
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
      .Custom<KeepVersionBody>("keepVersion", "keepVersion")
      .Custom<KeepVersionThenBody>("keepVersionThen", "keepVersionThen")
      .Custom<ReadGitContentBody>("readGitContent", "readGitContent");
}

}  // namespace bindings
