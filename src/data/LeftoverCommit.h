#pragma once
// The saves a killed run left in no commit, made versions when a device opens, without holding anyone up: a
// thread of its own sweeps the stale temporaries, looks for the notes and has them compared with HEAD and
// committed in batches (the repository's work runs on its git worker), logging its progress. A change of a note
// (a save, a rename, a removal) first claims what is left of it and keeps its text beside the repository
// (PendingVersions), so no leftover is lost to it and no change waits for git. Stopped (the exit), what is left
// stays in the notes and is found again at the next start.
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "version/IGitClient.h"

namespace data {

class LeftoverCommit : public std::enable_shared_from_this<LeftoverCommit> {
 public:
  // Notes looked at and committed per batch (one commit each): the first batch, and the bounds of the sizes the
  // later ones take so that each step on the repository lasts about a second, far within what it is waited for.
  static constexpr size_t kFirstBatch = 500, kLeastBatch = 50, kMostBatch = 8000;

  // Told the paths of a batch that a lock or damage kept out of the repository.
  using KeptOut = std::function<void(const std::set<std::string>& paths)>;
  // Asks git whether this device opened the repository first (what a killed run left is its own).
  using OpenedFirst = std::function<version::GitResult<bool>()>;

  // Tells the notes (relative paths) that hold no saved text: a note made and never written, a WebDAV copy not
  // downloaded yet. Asked on the thread of the work.
  using NoSavedText = std::function<bool(const std::string& relative)>;

  // Starts the work on the device folder `root`. Temporaries last changed before `sweepBefore` (seconds since
  // the epoch, with nanoseconds) are stale: younger ones are this run's. With `openedFirst`, git has not yet
  // answered whether the device opened the repository first: the work asks it again until it does, and ends at
  // once when it was not this device. `first` runs on the work's thread before it looks at the notes (the texts
  // a killed run kept before changes go in before the notes' own). Without `noSavedText` every note counts.
  static std::shared_ptr<LeftoverCommit> Start(std::string root, std::shared_ptr<version::IGitClient> client,
                                               KeptOut keptOut, struct timespec sweepBefore,
                                               OpenedFirst openedFirst = {}, std::function<void()> first = {},
                                               NoSavedText noSavedText = {});
  // The one still at work on `root` (another device object of the folder made it); null when none is.
  static std::shared_ptr<LeftoverCommit> Running(const std::string& root);
  // Stops every live one (the orderly exit), each after its batch in progress, waiting until `deadline` at most:
  // a thread still inside git then is left to end on its own.
  static void StopAll(std::chrono::steady_clock::time_point deadline);

  ~LeftoverCommit();
  LeftoverCommit(const LeftoverCommit&) = delete;
  LeftoverCommit& operator=(const LeftoverCommit&) = delete;

  // The notes at `relative` (normalised) or below it whose text may be a save left in no commit, taken from the
  // work before the caller changes them: the caller keeps their texts (PendingVersions). Never waits: while the
  // notes are still being looked for, `all` is set, and every note there may be one.
  std::set<std::string> Claim(const std::string& relative, bool* all);
  // Calls `done` once the work is over (every batch ran, or it stopped): at once when it is, else on its thread.
  void WhenDone(std::function<void()> done);
  bool done() const;
  // Ends the work after the batch in progress; what is left is committed at the next start. Waits for the thread
  // until `deadline` at most (none: until it ends); one still inside git then is left to end on its own.
  void Stop(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

 private:
  LeftoverCommit(std::string root, std::shared_ptr<version::IGitClient> client, KeptOut keptOut,
                 NoSavedText noSavedText);
  void Run(struct timespec sweepBefore, const OpenedFirst& openedFirst, const std::function<void()>& first);
  // Whether the folder's leftovers are this work's, asked until git answers; false once stopped, or when git
  // stays silent too long.
  bool Owned(const OpenedFirst& openedFirst);
  // What one look at notes and the commit of their leftover texts came to.
  struct Pass {
    size_t committed = 0;  // notes committed
    bool missed = false;   // git gave no answer in time
    std::string problem;   // why the repository failed without committing anything; "" when it did not
    std::chrono::steady_clock::duration slowest{};  // the longest of its steps
  };
  // Commits those of `paths` whose text is in no commit; what stays out goes to keptOut.
  Pass CommitChanged(const std::set<std::string>& paths);
  void Finish();

  const std::string root_;
  const std::shared_ptr<version::IGitClient> client_;
  const KeptOut keptOut_;
  const NoSavedText noSavedText_;
  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  bool looked_ = false;              // the notes were found
  bool stopping_ = false;
  bool done_ = false;
  std::set<std::string> remaining_;  // notes not looked at yet
  std::set<std::string> inFlight_;   // the batch in progress
  std::vector<std::string> claimedEarly_;  // claimed while the notes were being looked for
  size_t lookedAt_ = 0;              // notes taken from remaining_ so far
  std::vector<std::function<void()>> whenDone_;
  bool exited_ = false;   // the thread has left Run
  std::mutex joinMutex_;  // one Stop joins the thread
  std::thread thread_;
};

}  // namespace data
