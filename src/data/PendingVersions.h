#pragma once
// Texts of notes that are about to be replaced, moved or removed before any commit holds them, kept beside the
// device folder until a commit does. A kept text is a file of its own in the folder beside the device folder
// ("<device>.pending", hidden): a hard link to the note's file where the file system allows (saves and downloads
// put a new file in the note's place, so the link keeps the old bytes), else a copy, and a small file naming
// the note. Keeping one never waits for git; a thread of the device commits them in the order they were kept
// (the repository's work on its git worker), and what a kill or the exit leaves is committed at the next start.
#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "version/IGitClient.h"

namespace data {

class PendingVersions {
 public:
  // The folder that holds the kept texts of the device folder `root`.
  static std::string FolderOf(const std::string& root);
  // The one of `root` (by its real path): the device's, while one is open; else one that only keeps texts, for
  // the device's next start to commit.
  static std::shared_ptr<PendingVersions> ForRoot(const std::string& root);
  // Keeps the text of the note `relative` (normalised) of the device folder `root` before something replaces it,
  // when it has one (a non-empty regular file). False (ERROR) when it could not be kept: the caller must not
  // replace the note then.
  static bool KeepBeforeReplacing(const std::string& root, const std::string& relative);
  // Stops every committing thread (the orderly exit), each waited for until `deadline` at most.
  static void StopAll(std::chrono::steady_clock::time_point deadline);

  ~PendingVersions();
  PendingVersions(const PendingVersions&) = delete;
  PendingVersions& operator=(const PendingVersions&) = delete;

  // Commits through `client` from now on: what an earlier run kept first, then each text as it is kept. Texts cut
  // short by a kill (no name file) are dropped: the note was not changed after them.
  void Start(std::shared_ptr<version::IGitClient> client);
  // Keeps the bytes of the note file `relative` now (nothing for a missing or empty one) / `text` as a text of
  // the note `relative`. False (ERROR) when nothing could be kept.
  bool Keep(const std::string& relative);
  bool KeepText(const std::string& relative, const std::string& text);
  // Commits the kept texts on the calling thread, oldest first, until one gets no commit (git busy, locked or
  // failing: it stays, and so do the ones after it) or `deadline` has passed. True when none is left.
  bool CommitNow(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
  // The notes that have texts kept and not committed yet.
  std::set<std::string> pendingNotes() const;
  // Ends the committing thread, waiting for its step until `deadline` at most; what is left stays kept.
  void Stop(std::chrono::steady_clock::time_point deadline);

 private:
  struct State;
  explicit PendingVersions(std::string root);

  std::shared_ptr<State> state_;  // shared with the committing thread
};

}  // namespace data
