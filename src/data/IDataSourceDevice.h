#pragma once
// One note storage root ("device"): a folder of notes and folders with the git history of its saves.
// Relative paths use "/" and stay inside the root; a path or name that the path guard refuses gives
// "", false, null or an empty list, and a WARN line.
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/JotletFile.h"
#include "version/IGitClient.h"

namespace data {

using JotletFileList = std::vector<std::unique_ptr<JotletFile>>;

// What came of a save: nothing when the note was written, else why it was not, in words a user reads
// ("the disk is full").
struct SaveResult {
  std::string failure;
  bool saved() const { return failure.empty(); }
};
using GitLogList = version::GitLogList;

// A page of a note's versions as readGitHistory hands them on: newest first, and why the read failed ("" when it
// worked). The first page with versions (or the last, when there are none) also holds the newest version's text
// and the note's text now ("" when that is the newest version's).
struct GitHistory {
  GitLogList logs;
  std::string newest;
  std::string problem;
  std::string current;
  bool complete = true;  // the last page
  bool waiting = false;  // git gave no answer in time (`problem` says why): the read goes on after a pause
};

class IDataSourceDevice {
 public:
  virtual ~IDataSourceDevice() = default;

  // The name the device service remembers the device by ("local", or the WebDAV folder's name).
  virtual std::string getName() = 0;
  // Absolute path of an image in the root's ".image" folder, which is made when missing.
  virtual std::string getImagePath(const std::string& imageName) = 0;
  // The text shown for the device.
  virtual std::string getDesc() = 0;
  virtual bool isLocal() = 0;
  // The note's bytes, whole (NUL bytes and bytes that are not UTF-8 included); "" for a missing note (an
  // unreadable one also logs ERROR).
  virtual std::string getJotletText(const std::string& relativePath) = 0;
  // An entry for the path, which need not exist.
  virtual std::unique_ptr<JotletFile> getJotletFile(const std::string& relativePath) = 0;
  // "local" or "webdav".
  virtual std::string getDeviceTypeName() = 0;
  // The device root.
  virtual std::string getLocalPath() = 0;
  // Makes the empty note noteName + ".jotlet" in the folder; an existing note is returned untouched. When no
  // note is there afterwards (the name is too long, a folder holds it), the entry's absolute path is "".
  virtual std::unique_ptr<JotletFile> createJotlet(const std::string& folder, const std::string& noteName) = 0;
  // Makes one folder inside an existing parent.
  virtual void createFolder(const std::string& parent, const std::string& folderName) = 0;
  // The folder's entries: folders first, each group ordered by modification time.
  virtual JotletFileList listJotletFiles(const std::string& folder) = 0;
  // Brings a mirror folder up to date with its server; nothing on the local device.
  virtual void syncRemoteJotletFiles(const std::string& folder) = 0;
  // Makes sure ".quicknote" and ".image" exist remotely and locally; false on the local device.
  virtual bool makeSureQuickFolder() = 0;
  // The entries of ".quicknote".
  virtual JotletFileList listQuickJotlets() = 0;
  // Removes a note, or a folder with everything in it. The root itself is never removed.
  virtual bool removeJotlet(const std::string& relativePath) = 0;
  // Replaces the note's content (never in place) and adds the note to the next batched commit. When nothing
  // could be written the note is left as it was, nothing is queued, and the result says why.
  virtual SaveResult saveJotlet(const std::string& relativePath, const std::string& text) = 0;
  // Renames a note to newName + ".jotlet" in its folder; never replaces another entry.
  virtual bool renameJotlet(const std::string& relativePath, const std::string& newName) = 0;
  // Remembers a folder for the scripts; "." until one is set.
  virtual void setCurrentDirectory(const std::string& folder) = 0;
  virtual std::string getCurrentDirectory() = 0;
  // Renames a folder in its parent; never replaces another entry.
  virtual bool renameFolder(const std::string& relativePath, const std::string& newName) = 0;
  // Adds a saved path to the next batched commit ("auto commit", on the UI thread).
  virtual void commitGit(const std::string& relativePath) = 0;
  // The committed versions of a note, newest first.
  virtual GitLogList getGitLogs(const std::string& relativePath) = 0;
  // The content of a stored version (a revision text such as a blob id or "HEAD:path").
  virtual std::string getGitContent(const std::string& relativePath, const std::string& revision) = 0;
  // Reads the note's versions off the UI thread a page at a time (see data/HistoryReader.h) and hands each page
  // to `page` on the UI thread, until it answers false or the last page came; on the caller's thread, before it
  // returns, when `FILE` is not running.
  virtual void readGitHistory(const std::string& relativePath, std::function<bool(GitHistory&)> page) = 0;
  // Makes `text` the newest version of the note at once (its file is not read or written), unless that version
  // holds it already; the value is true when a version holds it, the problem why not ("" when a lock held it
  // back or git is busy).
  virtual version::GitResult<bool> keepVersion(const std::string& relativePath, const std::string& text) = 0;
  // Opens the root's repository, creating it when missing.
  virtual void initGit() = 0;
  // keepVersion off the UI thread: on `FILE`, its answer handed to `done` on the UI thread (on the caller's thread,
  // before it returns, when `FILE` is not running). Without `text`, the note's file is read there (an empty note
  // needs no version). When git gives no answer in time or a lock holds the commit back, the text is kept beside
  // the repository for the next commit instead, and that counts as kept.
  virtual void keepVersionThen(const std::string& relativePath, std::optional<std::string> text,
                               std::function<void(version::GitResult<bool>&)> done) = 0;
  // getGitContent off the UI thread, the same way, with why the read failed.
  virtual void readGitContent(const std::string& relativePath, const std::string& revision,
                              std::function<void(version::GitResult<std::string>&)> done) = 0;
};

}  // namespace data
