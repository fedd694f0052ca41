#pragma once
// The batched commit of one device: saved paths collect here and go into the repository together,
// in one commit made on the FILE thread (the UI thread when it is not running) a fixed delay after the first path
// of the batch. Paths still
// pending when the program ends are committed in the orderly exit, as many as its time allows: the others are
// saved notes that the next start commits.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "version/IGitClient.h"

namespace data {

class CommitBatch : public std::enable_shared_from_this<CommitBatch> {
 public:
  // Made through Create only, so that the scheduled task and the exit can refer to it weakly.
  static std::shared_ptr<CommitBatch> Create(std::chrono::microseconds delay);

  // The repository to commit into and its working folder. Paths pending so far stay pending. A commit that
  // its client gave up on and that lands later takes its paths out of the pending ones (unless saved again).
  void SetRepository(const std::string& root, std::shared_ptr<version::IGitClient> client);
  std::shared_ptr<version::IGitClient> client() const;

  // Told on the committing thread after a batch whose commit failed, with the repository's reason, and after
  // the first batch that committed again, with "".
  using ProblemHandler = std::function<void(const std::string& problem)>;
  void SetProblemHandler(ProblemHandler handler);

  // Runs before each commit of the batch (and the exit's, with its deadline), on the committing thread: texts kept
  // before changes go into the repository first, so that a note's versions stay in the order it had them.
  using BeforeCommit = std::function<void(std::chrono::steady_clock::time_point deadline)>;
  void SetBeforeCommit(BeforeCommit before);

  // Adds a path (relative, normalised) to the next batch; the first one of a batch schedules it.
  void Add(const std::string& relativePath);

  // Commits what is pending now. Paths that were not committed stay pending while their file
  // exists; when paths arrived during the commit, the next batch is scheduled.
  void CommitPending();

  // The exit's commit: what is pending, in commits of at most `chunk` paths, begun until `deadline`. What is
  // left is no longer pending (the notes hold it; the next start commits it).
  void CommitAtExit(std::chrono::steady_clock::time_point deadline, size_t chunk);

  std::set<std::string> pending() const;
  // The paths saved and in no commit yet: those pending and those of the commit under way.
  std::set<std::string> uncommitted() const;
  bool scheduled() const;

 private:
  explicit CommitBatch(std::chrono::microseconds delay);
  void Schedule();
  // A commit given up on landed later, with these paths.
  void Landed(const std::set<std::string>& paths);

  const std::chrono::microseconds delay_;
  mutable std::mutex mutex_;  // guards everything below
  std::string root_;
  std::shared_ptr<version::IGitClient> client_;
  std::set<std::string> pending_;
  uint64_t adds_ = 0;                      // paths added so far
  std::map<std::string, uint64_t> added_;  // of each pending path, the count when it was added last
  // While batches come back without a commit: the count when the first of them began. A commit given up on
  // that lands later belongs to one of them.
  std::optional<uint64_t> unsettledSince_;
  bool scheduled_ = false;  // a commit task is waiting or running
  ProblemHandler problemHandler_;
  BeforeCommit beforeCommit_;
  std::set<std::string> inFlight_;  // the paths of the commit under way
  bool failed_ = false;  // the last batch's commit failed
};

}  // namespace data
