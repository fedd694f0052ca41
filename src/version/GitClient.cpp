#include "version/GitClient.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/FileUtil.h"
#include "common/Log.h"
#include "version/CheckedObjects.h"
#include "version/GitFolder.h"

namespace version {
namespace {

constexpr const char* kSignatureName = "jotlet";
constexpr const char* kSignatureEmail = "jotlet@localhost";
constexpr const char* kCommitMessage = "auto commit";
constexpr const char* kMessageEncoding = "utf-8";

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return ::realpath(path.c_str(), real) ? std::string(real) : std::string();
}

std::unique_ptr<GitLog> MakeLog(git_commit* commit, const git_oid& blobId) {
  auto log = std::make_unique<GitLog>();
  log->id = git::Hex(blobId);
  const git_signature* committer = git_commit_committer(commit);
  if (committer && committer->name) log->commiter = committer->name;
  const char* summary = git_commit_summary(commit);
  if (summary) log->summary = summary;
  log->time64 = static_cast<int64_t>(git_commit_time(commit));
  log->time = static_cast<int32_t>(static_cast<uint32_t>(log->time64));
  return log;
}

}  // namespace

GitClient::GitClient(const std::string& root) : root_(root) { InitRepo(); }

GitResult<bool> GitClient::InitRepo() {
  // Why no repository could be opened is told by every later call; a repository held before stays.
  const auto failed = [this](const std::string& reason) {
    if (!repo_) openFailure_ = "the repository cannot be opened: " + reason;
    LOG_ERROR("git client create failed %s", reason.c_str());
    failure_ = "the repository cannot be opened: " + reason;
    return Answer(false);
  };
  if (!git::EnsureLibrary()) return failed(git::LastErrorText());
  // libgit2 would wait for ever on a FIFO where it reads a file, or read a huge `.git` file whole.
  if (const std::string fault = git::RepositoryFault(root_); !fault.empty()) return failed(fault);
  git::Repository repo;
  int rc = git::Fill(repo, git_repository_open_ext, root_.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
  if (rc == GIT_ENOTFOUND) rc = git::Fill(repo, git_repository_init, root_.c_str(), 0);
  // libgit2 reads no loose object before it is checked.
  if (rc >= 0) rc = git::UseCheckedObjects(repo.get());
  if (rc < 0) return failed(git::LastErrorText());
  // Staging reads the working folder libgit2 took: only the device's own files are committed.
  if (const std::string fault = OtherWorkingFolder(repo.get()); !fault.empty()) return failed(fault);
  std::string gitFolder = git_repository_path(repo.get());
  while (gitFolder.size() > 1 && gitFolder.back() == '/') gitFolder.pop_back();
  bool first = false;
  lock_ = RepositoryLock::Acquire(gitFolder, &first);
  if (first) RepositoryLock::RemoveStaleLockFiles(gitFolder);
  openedFirst_ = openedFirst_ || first;
  repo_ = std::move(repo);
  openFailure_.clear();
  return Answer(true);
}

std::string GitClient::OtherWorkingFolder(git_repository* repo) const {
  const char* workdir = git_repository_workdir(repo);
  if (git_repository_is_bare(repo) || !workdir) return root_ + " holds a bare repository: it has no working folder";
  const std::string real = RealPath(workdir);
  if (real.empty() || real != RealPath(root_))
    return "its working folder is " + std::string(workdir) + ", not the device folder " + root_;
  return {};
}

std::string GitClient::HeldLockFile() const {
  const std::string gitFolder = git_repository_path(repo_.get());
  std::vector<std::string> names = {"index.lock", "HEAD.lock"};
  if (const std::string branch = HeadBranch(); !branch.empty()) names.push_back(branch + ".lock");
  for (const std::string& name : names) {
    const std::string path = gitFolder + name;
    if (::access(path.c_str(), F_OK) == 0) return path;
  }
  return {};
}

std::string GitClient::HeadBranch() const {
  git::Reference head;
  if (git::Fill(head, git_reference_lookup, repo_.get(), "HEAD") < 0 ||
      git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC)
    return {};
  return git_reference_symbolic_target(head.get());
}

std::string GitClient::EarlierCommits() const {
  git_reference_iterator* refs = nullptr;
  std::string found;
  if (git_reference_iterator_new(&refs, repo_.get()) == 0) {
    git_reference* ref = nullptr;
    while (found.empty() && git_reference_next(&ref, refs) == 0) {
      if (git_reference_type(ref) == GIT_REFERENCE_DIRECT) found = std::string(git_reference_name(ref)) + " holds";
      git_reference_free(ref);
    }
    git_reference_iterator_free(refs);
  }
  if (!found.empty()) return found;
  // No branch left, but HEAD has moved before.
  git_reflog* log = nullptr;
  if (git_reflog_read(&log, repo_.get(), "HEAD") == 0 && git_reflog_entrycount(log) > 0) found = "HEAD's log names";
  git_reflog_free(log);
  return found;
}

void GitClient::Fail(bool commit, const std::string& reason) {
  failure_ = reason;
  if (commit) LOG_ERROR("git commit failed in %s: %s", root_.c_str(), reason.c_str());
  else LOG_WARN("git history unavailable in %s: %s", root_.c_str(), reason.c_str());
}

bool GitClient::FolderSound(bool commit) {
  std::string gitFolder = git_repository_path(repo_.get());
  while (gitFolder.size() > 1 && gitFolder.back() == '/') gitFolder.pop_back();
  const std::string fault = git::RepositoryFault(root_, gitFolder);
  if (!fault.empty()) Fail(commit, fault);
  return fault.empty();
}

void GitClient::WarnLocked(const std::string& what, size_t paths) {
  if (lockWarned_) return;
  lockWarned_ = true;
  LOG_WARN("git repository %s is locked (%s); %zu paths wait until the lock is gone", root_.c_str(), what.c_str(),
           paths);
}

GitResult<Committed> GitClient::CommitPaths(std::set<std::string> paths) {
  Committed done;
  if (!repo_) {
    LOG_WARN("no repository at %s (%s), %zu paths not committed", root_.c_str(), openFailure_.c_str(), paths.size());
    failure_ = openFailure_;
    return Answer(std::move(done));
  }
  if (!FolderSound(true) || LockedOut(paths.size())) return Answer(std::move(done));
  const git::Index index = FreshIndex();
  if (!index) return Answer(std::move(done));
  // A path that cannot be read costs only itself: the others are committed, and the answer names it.
  std::set<std::string> staged;
  const auto skip = [&](const std::string& path, const std::string& reason, bool damage) {
    LOG_WARN("git skips %s: %s", path.c_str(), reason.c_str());
    if (damage) done.skipped.emplace(path, reason);
  };
  for (const std::string& path : paths) {
    if (HasNul(path)) {
      LOG_WARN("git skips a path with a NUL character");
      continue;
    }
    // Only regular files: a pipe would block the read, a link or folder is no note.
    struct stat st {};
    if (::lstat((root_ + "/" + path).c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) skip(path, "it is gone", false);
      else skip(path, std::string("its folder cannot be read: ") + std::strerror(errno), true);
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      skip(path, "not a regular file", !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode));
      continue;
    }
    if (st.st_size > static_cast<off_t>(kMaxFileRead)) {
      skip(path, "it is a file of " + std::to_string(st.st_size) + " bytes, more than a note holds (at most " +
                     std::to_string(kMaxFileRead) + ")", true);
      continue;
    }
    // Staging reads the .gitattributes of the path's folders.
    if (const std::string fault = git::AttributesFault(root_, path); !fault.empty()) {
      skip(path, fault, true);
      continue;
    }
    if (git_index_add_bypath(index.get(), path.c_str()) < 0) {
      skip(path, git::LastErrorText(), true);
      continue;
    }
    staged.insert(path);
  }
  if (staged.empty() && !done.skipped.empty())
    LOG_ERROR("git commit failed in %s: %s", root_.c_str(), SkippedText(done.skipped).c_str());
  if (!staged.empty() && Commit(index.get(), paths.size())) done.paths = std::move(staged);
  return Answer(std::move(done));
}

bool GitClient::LockedOut(size_t paths) {
  // Someone else's commit holds a lock: nothing is staged (its objects would never land) until it is gone.
  const std::string held = HeldLockFile();
  if (held.empty()) return false;
  // Git makes its lock files as files: anything else is in the way for good, and no lock of anyone's.
  struct stat st {};
  if (::lstat(held.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    Fail(true, held + " is in the way: it is no lock file");
  else
    WarnLocked(held + " exists", paths);
  return true;
}

git::Index GitClient::FreshIndex(bool rebuild) {
  git::Index index;
  const std::string file = std::string(git_repository_path(repo_.get())) + "index";
  std::string damage;
  // libgit2 reads the index whole.
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && st.st_size > static_cast<off_t>(git::kMaxIndexFile)) {
    damage = "it is a file of " + std::to_string(st.st_size) + " bytes, more than an index holds (at most " +
             std::to_string(git::kMaxIndexFile) + ")";
  } else {
    // A forced read drops whatever a failed batch left in memory.
    if (git::Fill(index, git_repository_index, repo_.get()) == 0 && git_index_read(index.get(), 1) == 0) return index;
    index.reset();
    const git_error* error = git_error_last();
    damage = git::LastErrorText();
    if (!error || error->klass != GIT_ERROR_INDEX) {
      if (rebuild) Fail(true, "its index cannot be read: " + damage);
      return index;
    }
  }
  if (!rebuild) return index;
  // The index only mirrors HEAD and the notes staged since; the notes are in the working folder, and what was
  // saved but not committed is in the next batch. A damaged one is made again from HEAD.
  LOG_WARN("git index of %s is damaged (%s): made again from HEAD", root_.c_str(), damage.c_str());
  git::Tree head;
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    Fail(true, "its index is damaged (" + damage + ") and cannot be removed: " + std::strerror(errno));
    return index;
  }
  if (!HeadTree(head)) return index;
  if (git::Fill(index, git_repository_index, repo_.get()) < 0 || git_index_read(index.get(), 1) < 0 ||
      (head && git_index_read_tree(index.get(), head.get()) < 0)) {
    Fail(true, "its index is damaged (" + damage + ") and cannot be made again: " + git::LastErrorText());
    index.reset();
  }
  return index;
}

bool GitClient::HeadTree(git::Tree& tree) {
  tree.reset();
  const int unborn = git_repository_head_unborn(repo_.get());
  if (unborn == 1) return true;
  git_oid headId;
  git::Commit head;
  if (unborn < 0 || git_reference_name_to_id(&headId, repo_.get(), "HEAD") < 0 ||
      git::Fill(head, git_commit_lookup, repo_.get(), &headId) < 0 || git::Fill(tree, git_commit_tree, head.get()) < 0) {
    Fail(true, "its HEAD names no readable commit: " + git::LastErrorText());
    return false;
  }
  return true;
}

GitResult<std::set<std::string>> GitClient::ChangedFiles(const std::set<std::string>& paths) {
  std::set<std::string> changed;
  if (!repo_) failure_ = openFailure_;
  if (!repo_ || paths.empty() || !FolderSound(true)) return Answer(std::move(changed));
  git::Tree head;
  // Without a sound index every file is hashed.
  const git::Index index = FreshIndex(false);
  if (!HeadTree(head)) return Answer(std::move(changed));
  // An index entry written in the same moment as its file may not show a later change of the same size.
  struct stat indexFile {};
  const std::string indexPath = std::string(git_repository_path(repo_.get())) + "index";
  const bool indexTime = ::stat(indexPath.c_str(), &indexFile) == 0;
  for (const std::string& path : paths) {
    struct stat st {};
    const std::string full = root_ + "/" + path;
    if (HasNul(path) || ::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    git::TreeEntry entry;
    const int found = head ? git::Fill(entry, git_tree_entry_bypath, head.get(), path.c_str()) : GIT_ENOTFOUND;
    if (found == GIT_ENOTFOUND || (found == 0 && git_tree_entry_filemode(entry.get()) != GIT_FILEMODE_BLOB)) {
      changed.insert(path);
      continue;
    }
    if (found < 0) {
      Fail(true, "its HEAD's tree cannot be read: " + git::LastErrorText());
      return Answer(std::set<std::string>());
    }
    const git_oid& committed = *git_tree_entry_id(entry.get());
    // The index remembers the file as it staged it: unchanged since then, it needs no reading.
    const git_index_entry* staged = index ? git_index_get_bypath(index.get(), path.c_str(), 0) : nullptr;
    const bool older = indexTime && (st.st_mtim.tv_sec < indexFile.st_mtim.tv_sec ||
                                     (st.st_mtim.tv_sec == indexFile.st_mtim.tv_sec &&
                                      st.st_mtim.tv_nsec < indexFile.st_mtim.tv_nsec));
    if (staged && older && git_oid_equal(&staged->id, &committed) &&
        staged->file_size == static_cast<uint32_t>(st.st_size) &&
        staged->mtime.seconds == static_cast<int32_t>(st.st_mtim.tv_sec) &&
        staged->mtime.nanoseconds == static_cast<uint32_t>(st.st_mtim.tv_nsec))
      continue;
    // Hashing reads the .gitattributes of the path's folders, as staging does, and the whole file; the batch
    // tells what it skips.
    if (st.st_size > static_cast<off_t>(kMaxFileRead) || !git::AttributesFault(root_, path).empty()) {
      changed.insert(path);
      continue;
    }
    git_oid now;
    if (git_repository_hashfile(&now, repo_.get(), full.c_str(), GIT_OBJECT_BLOB, path.c_str()) < 0) {
      LOG_WARN("git skips %s: %s", path.c_str(), git::LastErrorText().c_str());
      continue;
    }
    if (!git_oid_equal(&now, &committed)) changed.insert(path);
  }
  return Answer(std::move(changed));
}

GitResult<bool> GitClient::CommitText(const std::string& path, const std::string& text) {
  if (!repo_) {
    LOG_WARN("no repository at %s (%s), %s not committed", root_.c_str(), openFailure_.c_str(), path.c_str());
    failure_ = openFailure_;
    return Answer(false);
  }
  if (path.empty() || HasNul(path) || !FolderSound(true) || LockedOut(1)) return Answer(false);
  git::Tree head;
  git::Index index = FreshIndex();
  if (!index || !HeadTree(head)) return Answer(false);
  git_oid blob;
  git::TreeEntry entry;
  if (git_odb_hash(&blob, text.data(), text.size(), GIT_OBJECT_BLOB) == 0 && head &&
      git::Fill(entry, git_tree_entry_bypath, head.get(), path.c_str()) == 0 &&
      git_tree_entry_filemode(entry.get()) == GIT_FILEMODE_BLOB && git_oid_equal(git_tree_entry_id(entry.get()), &blob))
    return Answer(true);  // the newest version already
  git_index_entry staged{};
  staged.mode = GIT_FILEMODE_BLOB;
  staged.path = path.c_str();
  if (git_index_add_from_buffer(index.get(), &staged, text.data(), text.size()) < 0) {
    Fail(true, "the text of " + path + " cannot be stored: " + git::LastErrorText());
    return Answer(false);
  }
  return Answer(Commit(index.get(), 1));
}

bool GitClient::Commit(git_index* index, size_t paths) {
  switch (CommitIndex(index)) {
    case Outcome::committed:
      lockWarned_ = false;
      return true;
    case Outcome::locked:
      WarnLocked(git::LastErrorText(), paths);
      return false;
    case Outcome::failed:
      return false;
  }
  return false;
}

GitClient::Outcome GitClient::CommitIndex(git_index* index) {
  git_oid treeId;
  git::Tree tree;
  git::Signature signature;
  int rc = git_index_write(index);
  if (rc == GIT_ELOCKED) return Outcome::locked;
  if (rc < 0 || git_index_write_tree(&treeId, index) < 0 ||
      git::Fill(tree, git_tree_lookup, repo_.get(), &treeId) < 0 ||
      git::Fill(signature, git_signature_now, kSignatureName, kSignatureEmail) < 0) {
    Fail(true, git::LastErrorText());
    return Outcome::failed;
  }
  git::Commit parent;
  const int unborn = git_repository_head_unborn(repo_.get());
  if (unborn == 0) {
    git_oid headId;
    if (git_reference_name_to_id(&headId, repo_.get(), "HEAD") < 0 ||
        git::Fill(parent, git_commit_lookup, repo_.get(), &headId) < 0) {
      Fail(true, "its HEAD names no readable commit: " + git::LastErrorText());
      return Outcome::failed;
    }
  } else if (unborn < 0) {
    Fail(true, "its HEAD names no readable commit: " + git::LastErrorText());
    return Outcome::failed;
  }
  const git_commit* parents[] = {parent.get()};
  git_oid commitId;
  git_error_clear();
  rc = git_commit_create(&commitId, repo_.get(), "HEAD", signature.get(), signature.get(), kMessageEncoding,
                         kCommitMessage, tree.get(), parent ? 1 : 0, parents);
  if (rc == GIT_ELOCKED) return Outcome::locked;
  if (rc < 0) {
    Fail(true, git::LastErrorText());
    return Outcome::failed;
  }
  // libgit2 can answer success for a commit whose object it could not write (its fallback write ignores a full
  // disk): only a stored commit that HEAD names is one.
  const git_error* swallowed = git_error_last();
  const std::string why = swallowed && swallowed->message ? swallowed->message : "";
  git::Odb odb;
  git_oid head;
  if (git::Fill(odb, git_repository_odb, repo_.get()) < 0 || !git_odb_exists(odb.get(), &commitId) ||
      git_reference_name_to_id(&head, repo_.get(), "HEAD") < 0 || !git_oid_equal(&head, &commitId)) {
    Fail(true, "the commit was not stored" + (why.empty() ? std::string() : ": " + why));
    return Outcome::failed;
  }
  return Outcome::committed;
}

GitResult<GitLogList> GitClient::GetFileLogs(std::string path) {
  LogWalk walk(std::move(path));
  walk.slice = std::chrono::milliseconds::max();
  return ReadLogPage(walk);
}

namespace {

// Where a client's walk stands between its pages.
struct WalkState {
  git::RevWalk walk;
  const git_repository* repository = nullptr;  // the handle walked
};

}  // namespace

GitResult<GitLogList> GitClient::ReadLogPage(LogWalk& walk) {
  GitLogList logs;
  if (walk.complete) return Answer(std::move(logs));
  const std::string& path = walk.path;
  auto* state = static_cast<WalkState*>(walk.state.get());
  if (!state) {
    walk.complete = true;  // until the walk stands
    if (path.empty() || HasNul(path)) return Answer(std::move(logs));
    if (!repo_) {
      Fail(false, openFailure_);
      return Answer(std::move(logs));
    }
    if (!FolderSound(false)) return Answer(std::move(logs));
    auto made = std::make_shared<WalkState>();
    // Unsorted, the walk reads each commit as it goes from HEAD to its parents (a sorted one reads them all before
    // the first): the history made here is one line, newest first.
    if (git::Fill(made->walk, git_revwalk_new, repo_.get()) < 0) {
      Fail(false, git::LastErrorText());
      return Answer(std::move(logs));
    }
    if (git_revwalk_push_head(made->walk.get()) < 0) {
      const std::string error = git::LastErrorText();
      // No commit yet: HEAD names a branch that does not exist. Damage when the repository has commits.
      if (git_repository_head_unborn(repo_.get()) != 1) Fail(false, error);
      else if (const std::string earlier = EarlierCommits(); !earlier.empty())
        Fail(false, "its HEAD names " + HeadBranch() + ", which does not exist, while " + earlier + " commits");
      return Answer(std::move(logs));
    }
    made->repository = repo_.get();
    state = made.get();
    walk.state = std::move(made);
    walk.complete = false;
  } else if (state->repository != repo_.get()) {
    walk.complete = true;
    walk.state.reset();
    Fail(false, "the history of " + path + " is cut short: the repository was opened again while it was read");
    return Answer(std::move(logs));
  }
  const auto began = std::chrono::steady_clock::now();
  bool failed = false;
  git_oid commitId;
  int rc;
  while ((rc = git_revwalk_next(&commitId, state->walk.get())) != GIT_ITEROVER) {
    git::Commit commit;
    git::Tree tree;
    git::TreeEntry entry;
    if (rc < 0 || git::Fill(commit, git_commit_lookup, repo_.get(), &commitId) < 0 ||
        git::Fill(tree, git_commit_tree, commit.get()) < 0) {
      failed = true;
      break;
    }
    const int found = git::Fill(entry, git_tree_entry_bypath, tree.get(), path.c_str());
    if (found < 0 && found != GIT_ENOTFOUND) {
      failed = true;
      break;
    }
    // Folders, links, submodules and executables are not note versions.
    if (found == 0 && git_tree_entry_filemode(entry.get()) == GIT_FILEMODE_BLOB)
      logs.push_back(MakeLog(commit.get(), *git_tree_entry_id(entry.get())));
    if (std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began) >= walk.slice)
      break;
  }
  if (failed || rc == GIT_ITEROVER) {
    walk.complete = true;
    walk.state.reset();
  }
  if (failed) Fail(false, "the history of " + path + " is cut short: " + git::LastErrorText());
  return Answer(std::move(logs));
}

GitResult<std::string> GitClient::GetRevisionContent(const std::string& /*path*/, const std::string& revision) {
  if (!repo_) failure_ = openFailure_;
  if (!repo_ || revision.empty() || HasNul(revision) || !FolderSound(false)) return Answer(std::string());
  git::Object object;
  if (git::Fill(object, git_revparse_single, repo_.get(), revision.c_str()) < 0) {
    LOG_WARN("git revision %s not found: %s", revision.c_str(), git::LastErrorText().c_str());
    return Answer(std::string());
  }
  if (git_object_type(object.get()) != GIT_OBJECT_BLOB) return Answer(std::string());
  // A blob object is a git_object of blob type.
  const auto* blob = reinterpret_cast<const git_blob*>(object.get());
  const auto* bytes = static_cast<const char*>(git_blob_rawcontent(blob));
  const auto size = static_cast<size_t>(git_blob_rawsize(blob));
  return Answer(bytes ? std::string(bytes, size) : std::string());
}

}  // namespace version
