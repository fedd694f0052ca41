#pragma once
// What both devices share: the git history with its batched commit, the image folder, the current
// directory, and the file operations on the device folder that both build on.
#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/CommitBatch.h"
#include "data/IDataSourceDevice.h"
#include "data/LeftoverCommit.h"
#include "data/PendingVersions.h"

namespace data {

class DataSourceDeviceBase : public IDataSourceDevice {
 public:
  // Told the normalised relative path (and the new one of a rename) once a change has passed its checks,
  // right before the folder is changed.
  using BeforeChange = std::function<void(const std::string& relative, const std::string& newRelative)>;

  // A batch is committed this long after its first saved path.
  static constexpr std::chrono::microseconds kCommitDelay = std::chrono::seconds(300);

  std::string getImagePath(const std::string& imageName) override;
  std::string getJotletText(const std::string& relativePath) override;
  std::unique_ptr<JotletFile> getJotletFile(const std::string& relativePath) override;
  void setCurrentDirectory(const std::string& folder) override;
  std::string getCurrentDirectory() override;
  void commitGit(const std::string& relativePath) override;
  GitLogList getGitLogs(const std::string& relativePath) override;
  std::string getGitContent(const std::string& relativePath, const std::string& revision) override;
  void readGitHistory(const std::string& relativePath, std::function<bool(GitHistory&)> page) override;
  version::GitResult<bool> keepVersion(const std::string& relativePath, const std::string& text) override;
  void initGit() override;
  void keepVersionThen(const std::string& relativePath, std::optional<std::string> text,
                       std::function<void(version::GitResult<bool>&)> done) override;
  void readGitContent(const std::string& relativePath, const std::string& revision,
                      std::function<void(version::GitResult<std::string>&)> done) override;

  const CommitBatch& commitBatch() const { return *batch_; }
  // Calls `done` once the saves a killed run left in no commit are versions (or their commit stopped): at once
  // when they are, else on the thread that commits them. Downloads wait for it.
  void whenLeftoversCommitted(std::function<void()> done);
  bool leftoversCommitted() const;
  // The notes whose texts were kept before a change and wait for their commit (see PendingVersions).
  std::set<std::string> pendingVersions() const;
  // Told when a batch commit failed, and when one worked again (see CommitBatch::SetProblemHandler).
  void setHistoryProblemHandler(CommitBatch::ProblemHandler handler) { batch_->SetProblemHandler(std::move(handler)); }

 protected:
  // Derived constructors call initGit once they can answer getLocalPath.
  explicit DataSourceDeviceBase(std::chrono::microseconds commitDelay);
  // Tells the notes that hold no saved text (LeftoverCommit::NoSavedText), asked from another thread, also after
  // the device went: by default an empty file, a note made and never written.
  virtual LeftoverCommit::NoSavedText noSavedText();

  enum class RemoveResult { removed, refused, folderFailed, fileFailed };


  // The root joined with a relative path from outside, and the path normalised ("" for the root).
  // "" when the guard refuses the path or links lead it outside the root (WARN). Without `followLast` a
  // link as the last component is the entry itself (removing or renaming it never touches its target).
  std::string ResolvePath(const std::string& relativePath, std::string* normalized = nullptr,
                          bool followLast = true);

  // The folder's entries: folders first, each group by modification time (older first, or newer first),
  // then by name. The repository and other hidden names are left out (".quicknote" and ".image" are
  // listed), and so are names `skip` turns down. A folder that cannot be read gives nothing.
  JotletFileList ListFolder(const std::string& folder, bool newerFirst, bool (*skip)(std::string_view name) = nullptr);

  // Makes the empty note file; an existing one is left as it is and returned. Null when refused;
  // an entry with an empty absolute path when the file could not be made.
  std::unique_ptr<JotletFile> CreateNoteFile(const std::string& folder, const std::string& noteName,
                                             const BeforeChange& before = {});
  // Makes one folder; the new folder's relative path, "" when refused. Whether mkdir worked is not told.
  std::string MakeFolder(const std::string& parent, const std::string& folderName, const BeforeChange& before = {});
  // Removes a file or a folder with everything in it; never the root.
  RemoveResult RemoveEntry(const std::string& relativePath, std::string* fullPath, const BeforeChange& before = {});
  // Renames an entry within its folder without replacing anything; `newRelative` receives its new path.
  bool RenameEntry(const std::string& relativePath, const std::string& newFileName, std::string* newRelative,
                   const BeforeChange& before = {});
  // Writes the note through a temporary file and queues it for the next commit. When nothing was written
  // (WARN), nothing is queued and the result says why. A note whose name begins with a dot is refused: it
  // would never be listed.
  SaveResult WriteNote(const std::string& relativePath, const std::string& text, const BeforeChange& before = {});
  // Why a save refused its path (the guard's WARN line has the details).
  static constexpr char kRefusedPath[] = "the path is outside the device or not allowed";

 private:
  // Keeps beside the repository the texts at or below the normalised path that may be in no commit, before a
  // change replaces, moves or removes them: what a killed run left; with `saved`, also the saves of this run that
  // wait for their batch. Never waits for git. False (ERROR) when one could not be kept: the change must not go on.
  bool KeepUncommitted(const std::string& normalized, bool saved);

  std::shared_ptr<CommitBatch> batch_;
  std::shared_ptr<LeftoverCommit> leftovers_;  // made by initGit
  std::shared_ptr<PendingVersions> pending_;   // made by initGit
  std::string currentDirectory_ = ".";
};

}  // namespace data
