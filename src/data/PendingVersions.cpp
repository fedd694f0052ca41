#include "data/PendingVersions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/FileUtil.h"
#include "common/Log.h"
#include "common/TextCodec.h"

namespace data {
namespace {

constexpr char kTextSuffix[] = ".note";  // the kept bytes
constexpr char kNameSuffix[] = ".path";  // the note they belong to, written last: a kept text is complete with it
// After a commit that did not take a kept text, it is tried again after a pause that doubles up to this; then
// only the next kept text or the next start tries again.
constexpr std::chrono::seconds kLongestPause(16);

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return ::realpath(path.c_str(), real) ? std::string(real) : path;
}

// A name that sorts after every name made before it, in this run and the ones before.
std::string NextName() {
  static std::atomic<unsigned long long> count{0};
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char name[64];
  std::snprintf(name, sizeof name, "%010lld%09ld-%08llu", static_cast<long long>(now.tv_sec), now.tv_nsec,
                count.fetch_add(1) % 100000000ull);
  return name;
}

// Writes a small file through a temporary renamed over it: a kill leaves it whole or missing.
bool WriteWhole(const std::string& path, const std::string& bytes, int* error) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temporary.c_str());
      return false;
    }
    written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = errno;
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<PendingVersions>> live;  // by the device folder's real path
};

Registry& Live() {
  static auto* registry = new Registry();
  return *registry;
}

}  // namespace

struct PendingVersions::State {
  explicit State(std::string folder, std::string pendingFolder)
      : root(std::move(folder)), pending(std::move(pendingFolder)) {}
  const std::string root;
  const std::string pending;
  std::mutex commitMutex;  // one committer at a time, so that the texts go in in order
  std::mutex mutex;        // guards everything below
  std::condition_variable changed;
  std::shared_ptr<version::IGitClient> client;
  bool started = false;
  bool stopping = false;
  bool exited = false;
  bool woken = false;  // a text was kept since the thread last looked
  std::set<std::string> refused;  // kept texts git refused for good this run (guarded by commitMutex)
  std::thread thread;

  // The names (without suffix) of the complete kept texts, oldest first.
  std::vector<std::string> Kept() const {
    std::vector<std::string> names;
    DIR* dir = ::opendir(pending.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (EndsWith(name, kNameSuffix)) names.push_back(name.substr(0, name.size() - std::strlen(kNameSuffix)));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }

  void Drop(const std::string& name) const {
    // The name file first: a kill in between leaves bytes that belong to nothing, swept at the next start.
    ::unlink((pending + "/" + name + kNameSuffix).c_str());
    ::unlink((pending + "/" + name + kTextSuffix).c_str());
  }

  // Removes what a kill cut short: bytes without a name file, and temporaries.
  void Sweep() const {
    DIR* dir = ::opendir(pending.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
      const std::string path = pending + "/" + name;
      const bool orphan =
          EndsWith(name, kTextSuffix) &&
          ::access((path.substr(0, path.size() - std::strlen(kTextSuffix)) + kNameSuffix).c_str(), F_OK) != 0;
      if (orphan || EndsWith(name, ".tmp")) ::unlink(path.c_str());
    }
  }

  bool CommitNow(std::chrono::steady_clock::time_point deadline) {
    std::shared_ptr<version::IGitClient> git;
    {
      std::lock_guard<std::mutex> lock(mutex);
      git = client;
    }
    if (!git) return false;
    std::lock_guard<std::mutex> one(commitMutex);
    bool all = true;
    for (const std::string& name : Kept()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (refused.count(name)) {
        all = false;
        continue;
      }
      const std::string base = pending + "/" + name;
      const std::optional<std::string> relative = ReadFileBytes(base + kNameSuffix, PATH_MAX);
      ReadFailure failure = ReadFailure::kNone;
      const std::optional<std::string> text = ReadFileBytes(base + kTextSuffix, kMaxFileRead, &failure);
      if (!relative || relative->empty() || (!text && failure == ReadFailure::kMissing)) {
        Drop(name);
        continue;
      }
      if (!text && failure == ReadFailure::kTooLarge) {
        LOG_ERROR("the text %s had before it changed is over the read limit: it cannot be a version",
                  SanitizeUtf8(*relative).c_str());
        Drop(name);
        continue;
      }
      if (!text) {
        LOG_ERROR("the text %s had before it changed cannot be read (%s): it is kept in %s", SanitizeUtf8(*relative).c_str(),
                  ReadFailureText(failure), base.c_str());
        all = false;
        continue;
      }
      const version::GitResult<bool> kept = git->CommitText(*relative, *text);
      if (!kept.value && !kept.missed && !kept.problem.empty()) {
        // Git refuses it (damage where it lies, or in the repository): it costs only itself, and waits for the next
        // start.
        LOG_ERROR("the text %s had before it changed is not a version yet: %s", SanitizeUtf8(*relative).c_str(),
                  kept.problem.c_str());
        refused.insert(name);
        all = false;
        continue;
      }
      // Unanswered or locked out: it stays, and so do the later ones, so that a note's texts go in in order.
      if (!kept.value) return false;
      Drop(name);
      LOG_INFO("the text %s had before it changed is a version", SanitizeUtf8(*relative).c_str());
    }
    return all;
  }

  void Loop() {
    auto pause = std::chrono::seconds(1);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stopping || woken; });
        if (stopping) break;
        woken = false;
      }
      if (CommitNow(std::chrono::steady_clock::time_point::max())) {
        pause = std::chrono::seconds(1);
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex);
      if (woken) pause = std::chrono::seconds(1);  // a text kept meanwhile: git is asked again from the start
      if (pause > kLongestPause) continue;
      changed.wait_for(lock, pause, [&] { return stopping; });
      pause *= 2;
      woken = true;
    }
    std::lock_guard<std::mutex> lock(mutex);
    exited = true;
    changed.notify_all();
  }
};

std::string PendingVersions::FolderOf(const std::string& root) {
  std::string folder = root;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos) return "." + folder + ".pending";
  return folder.substr(0, slash + 1) + "." + folder.substr(slash + 1) + ".pending";
}

PendingVersions::PendingVersions(std::string root) {
  std::string pending = FolderOf(root);
  state_ = std::make_shared<State>(std::move(root), std::move(pending));
}

PendingVersions::~PendingVersions() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
  }
  if (state_->thread.joinable()) state_->thread.join();
}

std::shared_ptr<PendingVersions> PendingVersions::ForRoot(const std::string& root) {
  Registry& registry = Live();
  const std::string key = RealPath(root);
  std::lock_guard<std::mutex> lock(registry.mutex);
  std::erase_if(registry.live, [](const auto& entry) { return entry.second.expired(); });
  if (auto found = registry.live[key].lock()) return found;
  std::shared_ptr<PendingVersions> made(new PendingVersions(root));
  registry.live[key] = made;
  return made;
}

bool PendingVersions::KeepBeforeReplacing(const std::string& root, const std::string& relative) {
  return ForRoot(root)->Keep(relative);
}

void PendingVersions::StopAll(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::shared_ptr<PendingVersions>> held;
  {
    Registry& registry = Live();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (const auto& [key, weak] : registry.live)
      if (auto pending = weak.lock()) held.push_back(std::move(pending));
  }
  for (const auto& pending : held) {
    std::lock_guard<std::mutex> lock(pending->state_->mutex);
    pending->state_->stopping = true;
    pending->state_->changed.notify_all();
  }
  for (const auto& pending : held) pending->Stop(deadline);
}

void PendingVersions::Start(std::shared_ptr<version::IGitClient> client) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->client = std::move(client);
  if (state_->started || state_->stopping) return;
  state_->started = true;
  state_->Sweep();
  state_->woken = true;
  state_->thread = std::thread([state = state_] { state->Loop(); });
}

bool PendingVersions::Keep(const std::string& relative) {
  const std::string note = state_->root + "/" + relative;
  struct stat st {};
  if (::stat(note.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return true;
  if (::mkdir(state_->pending.c_str(), 0700) != 0 && errno != EEXIST) {
    LOG_ERROR("cannot keep the text of %s before it changes: cannot make %s: %s", SanitizeUtf8(relative).c_str(),
              state_->pending.c_str(), std::strerror(errno));
    return false;
  }
  const std::string base = state_->pending + "/" + NextName();
  if (::link(note.c_str(), (base + kTextSuffix).c_str()) != 0) {
    // Another file system, or one without links: a copy.
    ReadFailure failure = ReadFailure::kNone;
    const std::optional<std::string> bytes = ReadFileBytes(note, kMaxFileRead, &failure);
    if (!bytes && failure == ReadFailure::kTooLarge) {
      LOG_WARN("the text of %s is over the read limit: it cannot be a version before it changes",
               SanitizeUtf8(relative).c_str());
      return true;
    }
    int error = 0;
    if (!bytes || !WriteWhole(base + kTextSuffix, *bytes, &error)) {
      LOG_ERROR("cannot keep the text of %s before it changes: %s", SanitizeUtf8(relative).c_str(),
                bytes ? std::strerror(error) : ReadFailureText(failure));
      return false;
    }
  }
  int error = 0;
  if (!WriteWhole(base + kNameSuffix, relative, &error)) {
    LOG_ERROR("cannot keep the text of %s before it changes: %s", SanitizeUtf8(relative).c_str(), std::strerror(error));
    ::unlink((base + kTextSuffix).c_str());
    return false;
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->woken = true;
  state_->changed.notify_all();
  return true;
}

bool PendingVersions::KeepText(const std::string& relative, const std::string& text) {
  if (::mkdir(state_->pending.c_str(), 0700) != 0 && errno != EEXIST) {
    LOG_ERROR("cannot keep a text of %s: cannot make %s: %s", SanitizeUtf8(relative).c_str(), state_->pending.c_str(),
              std::strerror(errno));
    return false;
  }
  const std::string base = state_->pending + "/" + NextName();
  int error = 0;
  if (!WriteWhole(base + kTextSuffix, text, &error) || !WriteWhole(base + kNameSuffix, relative, &error)) {
    LOG_ERROR("cannot keep a text of %s: %s", SanitizeUtf8(relative).c_str(), std::strerror(error));
    ::unlink((base + kTextSuffix).c_str());
    return false;
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->woken = true;
  state_->changed.notify_all();
  return true;
}

bool PendingVersions::CommitNow(std::chrono::steady_clock::time_point deadline) {
  return state_->CommitNow(deadline);
}

std::set<std::string> PendingVersions::pendingNotes() const {
  std::set<std::string> notes;
  for (const std::string& name : state_->Kept())
    if (auto relative = ReadFileBytes(state_->pending + "/" + name + kNameSuffix, PATH_MAX)) notes.insert(*relative);
  return notes;
}

void PendingVersions::Stop(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->stopping = true;
  state_->changed.notify_all();
  if (!state_->thread.joinable()) return;
  // The thread holds the state: one still inside git past the deadline is left to end on its own.
  const bool ended = state_->changed.wait_until(lock, deadline, [&] { return state_->exited; });
  std::thread thread = std::move(state_->thread);
  lock.unlock();
  if (ended) thread.join();
  else thread.detach();
}

}  // namespace data
