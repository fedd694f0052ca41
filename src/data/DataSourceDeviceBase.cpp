#include "data/DataSourceDeviceBase.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include "common/AppConstants.h"
#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/PathGuard.h"
#include "common/PathHelper.h"
#include "common/TextCodec.h"
#include "data/DeviceFiles.h"
#include "data/HistoryReader.h"
#include "thread/NoteThread.h"
#include "version/BoundedGitClient.h"

namespace data {
namespace {

int64_t Milliseconds(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// Dot names are hidden, except the two folders the note list shows.
bool IsListed(const char* name) {
  if (name[0] != '.') return true;
  return std::strcmp(name, AppConstants::kQuickNoteFolder) == 0 || std::strcmp(name, AppConstants::kImageFolder) == 0;
}

// Why a save may not replace the note at `path`; nullptr when it may. A note that cannot be read is never
// replaced (whoever saves it never saw its content), nor one the editor cannot hold as it is (no text), nor
// one without write permission: the rename of the save would go around it. Root may write anything, so the
// mode's write bits count as well.
const char* WhyNotReplaceable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? nullptr : "cannot be read";
  if (!S_ISREG(st.st_mode)) return "is not a file";
  if (static_cast<unsigned long long>(st.st_size) > kMaxFileRead) return "is too large to be read";
  if ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return "is read-only";
  const std::optional<std::string> bytes = ReadFileBytes(path);
  if (!bytes) return "cannot be read";
  if (!IsText(*bytes)) return "is no text (it holds NUL bytes or bytes that are not UTF-8) and is kept as it is";
  return nullptr;
}

// Why no note can be written into the folder of `path`; nullptr when one may. As for the note itself, a
// folder without write bits counts as read-only for root too.
const char* WhyFolderNotWritable(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "does not exist";
  if ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) return "is read-only";
  return nullptr;
}

// A failed write in words.
std::string WriteErrorText(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "the disk is full";
    case EFBIG:
      return "the note is larger than the file system allows";
    case EROFS:
      return "the device folder is on a read-only file system";
    case EACCES:
    case EPERM:
      return "no permission to write in the note's folder";
    case ENOENT:
      return "the note's folder does not exist";
    case EIO:
      return "the disk reported an input/output error";
    default:
      return std::string("the note could not be written: ") + std::strerror(error);
  }
}

// Names beginning with a dot are hidden from the listing; only the device's own folders may have one.
bool CheckVisibleName(const std::string& name, const char* what, bool internalFolder = false) {
  if (name.empty() || name[0] != '.' || internalFolder) return true;
  LOG_WARN("refused %s \"%s\": a name beginning with a dot is hidden", what, SanitizeUtf8(name).c_str());
  return false;
}

bool IsInternalFolder(const std::string& name) {
  return name == AppConstants::kQuickNoteFolder || name == AppConstants::kImageFolder;
}

std::string JoinRelative(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

DataSourceDeviceBase::DataSourceDeviceBase(std::chrono::microseconds commitDelay)
    : batch_(CommitBatch::Create(commitDelay)) {}

std::string DataSourceDeviceBase::ResolvePath(const std::string& relativePath, std::string* normalized,
                                              bool followLast) {
  const std::string root = getLocalPath();
  const std::string full = pathguard::JoinInside(root, relativePath);
  if (full.empty()) return {};
  const std::string base = pathguard::JoinInside(root, "");
  const bool isRoot = full.size() <= base.size();
  if (!StaysInside(root, full, followLast || isRoot)) {
    LOG_WARN("refused path \"%s\": it leads outside the device", SanitizeUtf8(relativePath).c_str());
    return {};
  }
  if (normalized) *normalized = isRoot ? std::string() : full.substr(base.size() + 1);
  return full;
}

std::string DataSourceDeviceBase::getImagePath(const std::string& imageName) {
  if (!pathguard::CheckName(imageName, "image name")) return {};
  const std::string folder = ResolvePath(AppConstants::kImageFolder);
  if (folder.empty()) return {};
  if (!PathHelper::Exist(folder) && ::mkdir(folder.c_str(), 0755) != 0)
    LOG_WARN("cannot make the image folder %s: %s", folder.c_str(), std::strerror(errno));
  return folder + "/" + imageName;
}

std::string DataSourceDeviceBase::getJotletText(const std::string& relativePath) {
  const std::string path = ResolvePath(relativePath);
  if (path.empty()) return {};
  // Only regular files are opened, and only up to the read limit: a pipe or device would block the caller.
  ReadFailure failure = ReadFailure::kNone;
  std::optional<std::string> bytes = ReadFileBytes(path, kMaxFileRead, &failure);
  if (bytes) return std::move(*bytes);
  if (failure != ReadFailure::kMissing) LOG_ERROR("cannot read note %s: %s", path.c_str(), ReadFailureText(failure));
  return {};
}

std::unique_ptr<JotletFile> DataSourceDeviceBase::getJotletFile(const std::string& relativePath) {
  std::string normalized;
  std::string path = ResolvePath(relativePath, &normalized);
  if (path.empty()) return nullptr;
  return std::make_unique<JotletFileLocal>(std::move(path), std::move(normalized));
}

void DataSourceDeviceBase::setCurrentDirectory(const std::string& folder) {
  std::string normalized;
  if (ResolvePath(folder, &normalized).empty()) return;
  currentDirectory_ = normalized.empty() ? AppConstants::kCurrentFolder : normalized;
}

std::string DataSourceDeviceBase::getCurrentDirectory() { return currentDirectory_; }

void DataSourceDeviceBase::commitGit(const std::string& relativePath) {
  std::string normalized;
  if (ResolvePath(relativePath, &normalized).empty()) return;
  if (normalized.empty()) {
    LOG_WARN("refused to commit the device root");
    return;
  }
  batch_->Add(normalized);
}

GitLogList DataSourceDeviceBase::getGitLogs(const std::string& relativePath) {
  std::string normalized;
  if (ResolvePath(relativePath, &normalized).empty()) return {};
  const auto client = batch_->client();
  return client ? client->GetFileLogs(normalized).value : GitLogList();
}

std::string DataSourceDeviceBase::getGitContent(const std::string& relativePath, const std::string& revision) {
  std::string normalized;
  if (ResolvePath(relativePath, &normalized).empty()) return {};
  const auto client = batch_->client();
  return client ? client->GetRevisionContent(normalized, revision).value : std::string();
}

void DataSourceDeviceBase::readGitHistory(const std::string& relativePath, std::function<bool(GitHistory&)> page) {
  std::string normalized;
  const bool refused = ResolvePath(relativePath, &normalized).empty();
  // The device lives as long as the process.
  ReadHistoryInPages(batch_->client(), normalized, refused ? kRefusedPath : "",
                     [this, relativePath] { return getJotletText(relativePath); }, std::move(page));
}

version::GitResult<bool> DataSourceDeviceBase::keepVersion(const std::string& relativePath, const std::string& text) {
  version::GitResult<bool> refused;
  std::string normalized;
  const std::string path = ResolvePath(relativePath, &normalized);
  if (path.empty() || normalized.empty()) {
    refused.problem = kRefusedPath;
    return refused;
  }
  // Only a note gets versions: not a folder, nor a path where nothing is.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    LOG_WARN("refused to keep a version of \"%s\": no note is there", SanitizeUtf8(relativePath).c_str());
    refused.problem = "no note is there";
    return refused;
  }
  const auto client = batch_->client();
  return client ? client->CommitText(normalized, SanitizeUtf8(text)) : refused;
}

LeftoverCommit::NoSavedText DataSourceDeviceBase::noSavedText() {
  return [root = getLocalPath()](const std::string& relative) {
    struct stat st {};
    return ::stat(PathHelper::concatPath(root, relative).c_str(), &st) == 0 && st.st_size == 0;
  };
}

void DataSourceDeviceBase::initGit() {
  const std::string root = getLocalPath();
  struct timespec opened {};
  // The coarse clock, which stamps the files: a temporary of this run is never older than this.
  ::clock_gettime(CLOCK_REALTIME_COARSE, &opened);
  // libgit2 runs on a worker of the client's: a repository that holds it up costs versions, never the caller.
  auto client = std::make_shared<version::BoundedGitClient>(root);
  batch_->SetRepository(root, client);
  // Texts kept before changes go in before anything else, those a killed run kept first.
  pending_ = PendingVersions::ForRoot(root);
  pending_->Start(client);
  batch_->SetBeforeCommit([pending = pending_](std::chrono::steady_clock::time_point deadline) {
    pending->CommitNow(deadline);
  });
  // Nobody else has the device open: temporaries of saves and downloads are left over from a killed run, and
  // saves it had not committed yet are in the notes. They become versions in the background; a change of a
  // note first keeps what is left of it. What a lock or damage keeps out goes with the next batch.
  const std::optional<bool> first = client->OpenedFirst();
  if (first && !*first) {
    // Another device object of the folder may still be at it: changes and downloads wait for it all the same.
    // When none is (an earlier client of the folder still ends a step), this one looks, but sweeps nothing: the
    // other's saves may be under way.
    leftovers_ = LeftoverCommit::Running(root);
    if (leftovers_) return;
    opened = {};
  }
  // When git has not answered the open yet, the work asks again on its thread.
  LeftoverCommit::OpenedFirst ask;
  if (!first) ask = [client] { return client->Open(); };
  std::weak_ptr<CommitBatch> batch = batch_;
  leftovers_ = LeftoverCommit::Start(
      root, client,
      [batch](const std::set<std::string>& paths) {
        if (auto pending = batch.lock())
          for (const std::string& path : paths) pending->Add(path);
      },
      opened, std::move(ask), [pending = pending_] { pending->CommitNow(); }, noSavedText());
}

void DataSourceDeviceBase::whenLeftoversCommitted(std::function<void()> done) {
  if (leftovers_) leftovers_->WhenDone(std::move(done));
  else done();
}

bool DataSourceDeviceBase::leftoversCommitted() const { return !leftovers_ || leftovers_->done(); }

std::set<std::string> DataSourceDeviceBase::pendingVersions() const {
  return pending_ ? pending_->pendingNotes() : std::set<std::string>();
}

namespace {

// Runs `work` on `FILE` and hands its result to `done` on the UI thread; both on the caller's thread when `FILE`
// is not running.
template <typename T>
void OnFileThread(const char* what, std::function<T()> work, std::function<void(T&)> done) {
  const bool posted = thread::NoteThread::PostTask(
      thread::NoteThread::FILE, thread::Location(what), [what, work, done]() mutable {
        auto result = std::make_shared<T>(work());
        if (!thread::NoteThread::PostTask(thread::NoteThread::UI, thread::Location(what),
                                          [result, done = std::move(done)] { done(*result); }))
          LOG_DEBUG("UI loop not running; the answer of %s is dropped", what);
      });
  if (posted) return;
  T result = work();
  done(result);
}

}  // namespace

void DataSourceDeviceBase::keepVersionThen(const std::string& relativePath, std::optional<std::string> given,
                                           std::function<void(version::GitResult<bool>&)> done) {
  // The device lives as long as the process.
  OnFileThread<version::GitResult<bool>>(
      "data::DataSourceDeviceBase::keepVersionThen",
      [this, relativePath, given = std::move(given)] {
        std::string text;
        if (given) {
          text = *given;
        } else {
          const std::string path = ResolvePath(relativePath);
          ReadFailure failure = ReadFailure::kNone;
          std::optional<std::string> bytes = path.empty() ? std::nullopt : ReadFileBytes(path, kMaxFileRead, &failure);
          if (bytes) text = std::move(*bytes);
          if (bytes && text.empty()) return version::GitResult<bool>{true, "", false};  // nothing to keep
          if (!bytes && failure == ReadFailure::kTooLarge)
            return version::GitResult<bool>{false, "the note is over the read limit", false};
        }
        version::GitResult<bool> kept = keepVersion(relativePath, text);
        if (kept.value || !(kept.missed || kept.problem.empty()) || !pending_) return kept;
        std::string normalized;
        ResolvePath(relativePath, &normalized);
        if (pending_->KeepText(normalized, SanitizeUtf8(text))) {
          LOG_INFO("git did not take the text of %s now: it is kept for the next commit", SanitizeUtf8(normalized).c_str());
          kept.value = true;
          kept.problem.clear();
          kept.missed = false;
        }
        return kept;
      },
      std::move(done));
}

void DataSourceDeviceBase::readGitContent(const std::string& relativePath, const std::string& revision,
                                          std::function<void(version::GitResult<std::string>&)> done) {
  OnFileThread<version::GitResult<std::string>>(
      "data::DataSourceDeviceBase::readGitContent",
      [this, relativePath, revision] {
        version::GitResult<std::string> content;
        std::string normalized;
        if (ResolvePath(relativePath, &normalized).empty()) {
          content.problem = kRefusedPath;
          return content;
        }
        const auto client = batch_->client();
        return client ? client->GetRevisionContent(normalized, revision) : content;
      },
      std::move(done));
}

bool DataSourceDeviceBase::KeepUncommitted(const std::string& normalized, bool saved) {
  if (!pending_) return true;
  bool all = false;
  std::set<std::string> paths;
  if (leftovers_) paths = leftovers_->Claim(normalized, &all);
  if (saved) {
    for (const std::string& path : batch_->uncommitted())
      if (path == normalized || (path.size() > normalized.size() && path[normalized.size()] == '/' &&
                                 path.compare(0, normalized.size(), normalized) == 0))
        paths.insert(path);
  }
  if (all) {
    // The killed run's notes are still being looked for: any note there may be one.
    const std::string path = getLocalPath() + "/" + normalized;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      const auto noSaved = noSavedText();
      const auto belowHoldsNoText = [&](const std::string& below) { return noSaved(normalized + "/" + below); };
      for (const std::string& below : NoteFiles(path, belowHoldsNoText)) paths.insert(normalized + "/" + below);
    } else {
      paths.insert(normalized);
    }
  }
  for (const std::string& path : paths)
    if (!pending_->Keep(path)) return false;
  return true;
}

namespace {

// One listed name, read with its kind and time; the name sits in a buffer shared by the whole listing.
struct FolderItem {
  uint64_t head[2];  // the name's first sixteen bytes, big-endian, zero-padded: ordered as the name
  int64_t time;      // in listing order
  uint32_t nameStart;
  uint32_t nameLength;
  bool file;  // folders first
};

// Bytes [from, from + 8) of a name as a big-endian number, zero-padded: numbers order as the bytes do.
uint64_t NameWord(std::string_view name, size_t from) {
  uint64_t word = 0;
  for (size_t i = from; i < from + 8; ++i)
    word = (word << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  return word;
}

}  // namespace

JotletFileList DataSourceDeviceBase::ListFolder(const std::string& folder, bool newerFirst,
                                                bool (*skip)(std::string_view name)) {
  std::string relative;
  const std::string path = ResolvePath(folder, &relative);
  if (path.empty()) return {};
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return {};
  // The folder is read into one compact table first, so that the system calls run back to back and the
  // sort touches little memory; the entries are made afterwards, in order.
  const int fd = ::dirfd(dir);
  std::vector<FolderItem> items;
  std::string names;
  struct stat folderStat {};
  if (::fstat(fd, &folderStat) == 0 && folderStat.st_size > 0) {
    const size_t guess = std::min<size_t>(static_cast<size_t>(folderStat.st_size) / 32, 1 << 16);
    items.reserve(guess);
    names.reserve(guess * 24);
  }
  while (const struct dirent* entry = ::readdir(dir)) {
    if (!IsListed(entry->d_name)) continue;
    const std::string_view name(entry->d_name);
    if (skip && skip(name)) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, 0) != 0) continue;  // gone, or a dangling link
    const int64_t modified = Milliseconds(st.st_mtim);
    items.push_back({{NameWord(name, 0), NameWord(name, 8)}, newerFirst ? -modified : modified,
                     static_cast<uint32_t>(names.size()), static_cast<uint32_t>(name.size()), !S_ISDIR(st.st_mode)});
    names.append(name);
  }
  ::closedir(dir);
  const auto nameOf = [&names](const FolderItem& item) {
    return std::string_view(names).substr(item.nameStart, item.nameLength);
  };
  std::sort(items.begin(), items.end(), [&nameOf](const FolderItem& a, const FolderItem& b) {
    if (a.file != b.file) return b.file;
    if (a.time != b.time) return a.time < b.time;
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    return nameOf(a) < nameOf(b);
  });
  // Each entry's relative path is the tail of its absolute path: root + "/" + relative.
  const std::string prefix = path + "/";
  const size_t relativeStart = prefix.size() - (relative.empty() ? 0 : relative.size() + 1);
  JotletFileList files;
  files.reserve(items.size());
  for (const FolderItem& item : items) {
    std::string absolute;
    absolute.reserve(prefix.size() + item.nameLength);
    absolute.append(prefix).append(nameOf(item));
    files.push_back(std::make_unique<JotletFileLocal>(std::move(absolute), relativeStart));
  }
  return files;
}

std::unique_ptr<JotletFile> DataSourceDeviceBase::CreateNoteFile(const std::string& folder,
                                                                 const std::string& noteName,
                                                                 const BeforeChange& before) {
  std::string folderRelative;
  const std::string folderPath = ResolvePath(folder, &folderRelative);
  if (folderPath.empty() || !pathguard::CheckName(noteName, "note name") || !CheckVisibleName(noteName, "note name"))
    return nullptr;
  const std::string fileName = makeJotletFileName(noteName);
  const std::string path = folderPath + "/" + fileName;
  if (before) before(JoinRelative(folderRelative, fileName), {});
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  else if (errno != EEXIST) LOG_WARN("cannot create note %s: %s", path.c_str(), std::strerror(errno));
  // The entry names a file only when the path holds a note now: not a folder or other thing of that name.
  char resolved[PATH_MAX];
  struct stat st {};
  const bool note = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const std::string absolute = note && ::realpath(path.c_str(), resolved) ? resolved : "";
  return std::make_unique<JotletFileLocal>(absolute, JoinRelative(folderRelative, fileName));
}

std::string DataSourceDeviceBase::MakeFolder(const std::string& parent, const std::string& folderName,
                                             const BeforeChange& before) {
  std::string parentRelative;
  const std::string parentPath = ResolvePath(parent, &parentRelative);
  if (parentPath.empty() || !pathguard::CheckName(folderName, "folder name") ||
      !CheckVisibleName(folderName, "folder name", parentRelative.empty() && IsInternalFolder(folderName)))
    return {};
  const std::string path = parentPath + "/" + folderName;
  if (before) before(JoinRelative(parentRelative, folderName), {});
  if (::mkdir(path.c_str(), 0755) != 0) LOG_DEBUG("mkdir %s: %s", path.c_str(), std::strerror(errno));
  return JoinRelative(parentRelative, folderName);
}

DataSourceDeviceBase::RemoveResult DataSourceDeviceBase::RemoveEntry(const std::string& relativePath,
                                                                     std::string* fullPath,
                                                                     const BeforeChange& before) {
  std::string normalized;
  const std::string path = ResolvePath(relativePath, &normalized, /*followLast=*/false);
  if (fullPath) *fullPath = path;
  if (path.empty()) return RemoveResult::refused;
  if (normalized.empty()) {
    LOG_WARN("refused to remove the device root %s", path.c_str());
    return RemoveResult::refused;
  }
  struct stat st {};
  const bool present = ::lstat(path.c_str(), &st) == 0;
  if (!present) return RemoveResult::fileFailed;
  if (!KeepUncommitted(normalized, /*saved=*/true)) return RemoveResult::refused;
  if (before) before(normalized, {});
  if (S_ISDIR(st.st_mode))
    return RemoveTree(path) ? RemoveResult::removed : RemoveResult::folderFailed;
  return ::unlink(path.c_str()) == 0 ? RemoveResult::removed : RemoveResult::fileFailed;
}

bool DataSourceDeviceBase::RenameEntry(const std::string& relativePath, const std::string& newFileName,
                                       std::string* newRelative, const BeforeChange& before) {
  std::string normalized;
  const std::string path = ResolvePath(relativePath, &normalized, /*followLast=*/false);
  if (path.empty() || !pathguard::CheckName(newFileName, "new name") || !CheckVisibleName(newFileName, "new name"))
    return false;
  if (normalized.empty()) {
    LOG_WARN("refused to rename the device root %s", path.c_str());
    return false;
  }
  const std::string target = ParentOf(path) + "/" + newFileName;
  if (!KeepUncommitted(normalized, /*saved=*/true)) return false;
  if (before) {
    struct stat st {};
    // Nothing to rename, or a target in the way: the rename would fail, so nothing is told.
    if (::lstat(path.c_str(), &st) != 0 || ::lstat(target.c_str(), &st) == 0) return false;
    before(normalized, JoinRelative(ParentOf(normalized), newFileName));
  }
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    // File systems without RENAME_NOREPLACE: test first, then rename.
    if (errno != EINVAL || PathHelper::Exist(target) || ::rename(path.c_str(), target.c_str()) != 0) return false;
  }
  if (newRelative) *newRelative = JoinRelative(ParentOf(normalized), newFileName);
  return true;
}

SaveResult DataSourceDeviceBase::WriteNote(const std::string& relativePath, const std::string& text,
                                           const BeforeChange& before) {
  std::string normalized;
  const std::string path = ResolvePath(relativePath, &normalized);
  if (path.empty()) return {kRefusedPath};
  if (normalized.empty()) {
    LOG_WARN("refused to save over the device root %s", path.c_str());
    return {"the path names the device folder, not a note"};
  }
  const std::string name = normalized.substr(normalized.find_last_of('/') + 1);
  if (!CheckVisibleName(name, "note name", normalized == name && IsInternalFolder(name)))
    return {"the note's name begins with a dot"};
  if (const char* why = WhyNotReplaceable(path)) {
    LOG_WARN("note %s %s; not replacing it", path.c_str(), why);
    return {std::string("the note ") + why};
  }
  if (const char* why = WhyFolderNotWritable(path)) {
    LOG_WARN("the folder of %s %s; not saving", path.c_str(), why);
    return {std::string("the note's folder ") + why};
  }
  if (!KeepUncommitted(normalized, /*saved=*/false))
    return {"the text it replaces could not be kept for its version (see the log)"};
  if (before) before(normalized, {});
  int error = 0;
  if (!WriteFileAtomic(path, SanitizeUtf8(text), 0644, &error)) return {WriteErrorText(error)};  // logged why
  batch_->Add(normalized);
  return {};
}

}  // namespace data
