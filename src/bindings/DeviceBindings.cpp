#include "bindings/DeviceBindings.h"

#include "bindings/DataTypes.h"
#include "data/IDataSourceDevice.h"
#include "data/JotletFile.h"
#include "script/Binding.h"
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

GitLogVector GetGitLogs(IDataSourceDevice& device, const std::string& relativePath) {
  data::GitLogList logs = device.getGitLogs(relativePath);
  GitLogVector shared;
  shared.reserve(logs.size());
  for (auto& log : logs) shared.push_back(script::Share(std::move(log)));
  return shared;
}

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
      .Method<&IDataSourceDevice::keepVersion>("keepVersion")
      .Method<&IDataSourceDevice::getGitProblem>("getGitProblem");
}

}  // namespace bindings
