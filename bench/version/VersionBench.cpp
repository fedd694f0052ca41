// The git client, as a device has it (libgit2 on its worker), against the git command line on identical
// repositories: committing one batch into a large note folder, and reading the history of one note with a long
// history.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/BenchReport.h"
#include "version/BoundedGitClient.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The large folder holds 10,000 notes, named note-00000 to note-09999.
constexpr int kLargeFolderNotes = 10000;
// Each of the 5 rounds rewrites 5 notes and commits them as one batch.
constexpr int kBatchSize = 5;
constexpr int kBatchRounds = 5;
// One initial commit plus 1,999 rewrites of the target. The history read must return exactly this
// many records.
constexpr int kHistoryCommits = 2000;
// Other notes committed alongside the target, so its history is filtered out of a folder with more
// than one file.
constexpr int kHistoryNeighbours = 100;
constexpr int kHistoryRounds = 5;

// Truncates, so a rewrite replaces the old content completely. Binary mode writes the bytes
// unchanged.
void WriteNote(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Zero-pads to five digits: 42 gives "note-00042.jotlet".
std::string NoteName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "note-%05d.jotlet", i);
  return name;
}

// The header carries id and version, and filler lines bring the text past 1,024 bytes. Two
// versions of one note differ only in the header, so every rewrite is a real change for git.
std::string NoteText(int i, int version) {
  std::string text = "<note id=\"" + std::to_string(i) + "\" version=\"" + std::to_string(version) + "\">\n";
  while (text.size() < 1024) text += "A line of a note that is long enough to look like real text.\n";
  return text + "</note>\n";
}

// Runs git with an argument list and a configuration limited to the repository's own; output dropped.
bool RunGit(const std::vector<std::string>& args) {
  // The environment is built from scratch: no system configuration, the global one read from
  // /dev/null, and the C locale. PATH is the only variable taken from this process.
  std::vector<std::string> env = {"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null", "LC_ALL=C"};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  std::vector<char*> envp;
  // The pointers point into `env` and `argv`, which stay alive until the spawn has returned.
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv = {"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  for (std::string& arg : argv) argp.push_back(arg.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output and error are sent to /dev/null.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawnp searches PATH for git. A nonzero result, for example when git is not installed,
  // makes the run false.
  const int rc = posix_spawnp(&pid, "git", &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // Waits again if a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Only a normal exit with status 0 counts. A child ended by a signal is a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The global configuration is hidden, so the identity is set in the repository itself. gc.auto 0
// keeps automatic garbage collection out of the timed commits. The chain stops at the first
// failing command.
bool ConfigureCliCopy(const std::string& dir) {
  return RunGit({"-C", dir, "config", "user.name", "jotlet"}) &&
         RunGit({"-C", dir, "config", "user.email", "jotlet@localhost"}) &&
         RunGit({"-C", dir, "config", "gc.auto", "0"}) &&
         RunGit({"-C", dir, "config", "commit.gpgsign", "false"}) &&
         // The copy has new inodes: let git refresh its stat data once, outside the timing.
         RunGit({"-C", dir, "update-index", "-q", "--refresh"});
}

// Each benchmark is true when it ran and met its target.
bool BenchCommitBatch(const fs::path& work) {
  const fs::path ours = work / "batch-ours";
  const fs::path cli = work / "batch-cli";
  fs::create_directories(ours);
  std::set<std::string> all;
  for (int i = 0; i < kLargeFolderNotes; ++i) {
    WriteNote(ours / NoteName(i), NoteText(i, 0));
    all.insert(NoteName(i));
  }
  // Both sides' first commit holds all 10,000 notes. The client must list every path it committed.
  version::BoundedGitClient client(ours.string());
  if (client.CommitPaths(all).value.paths.size() != all.size()) return false;
  // Copied after that commit, so the command-line side starts from the same repository and
  // history.
  fs::copy(ours, cli, fs::copy_options::recursive);
  if (!ConfigureCliCopy(cli.string())) return false;

  // Starts above any real time, so the first round's time becomes the best.
  double oursBest = 1e300;
  double cliBest = 1e300;
  for (int round = 1; round <= kBatchRounds; ++round) {
    std::set<std::string> batch;
    std::vector<std::string> addArgs = {"-C", cli.string(), "add", "--"};
    for (int k = 0; k < kBatchSize; ++k) {
      // Spreads each batch over the folder. Round 1 touches 1009, 2940, 4871, 6802 and 8733; round
      // 5 with k=4 gives 12769 % 10000 = 2769. The steps k*1931 mod 10000 (0, 1931, 3862, 5793,
      // 7724) differ, so each batch holds 5 distinct names.
      const int i = (round * 1009 + k * 1931) % kLargeFolderNotes;
      // Both copies get the same bytes before the timing starts, so only the commit is timed.
      WriteNote(ours / NoteName(i), NoteText(i, round));
      WriteNote(cli / NoteName(i), NoteText(i, round));
      batch.insert(NoteName(i));
      addArgs.push_back(NoteName(i));
    }
    bool ok = true;
    // The client must report exactly the batch's paths. `ok` collects failures from both sides
    // across the round.
    oursBest = std::min(oursBest, bench::Seconds([&] { ok = client.CommitPaths(batch).value.paths == batch && ok; }));
    // The command-line side pays for two processes: add, then commit.
    cliBest = std::min(cliBest, bench::Seconds([&] {
      ok = RunGit(addArgs) && RunGit({"-C", cli.string(), "commit", "-q", "-m", "auto commit"}) && ok;
    }));
    if (!ok) return false;
  }
  // The best round of each side, in milliseconds.
  return bench::Report("version_commit_batch", oursBest * 1e3, cliBest * 1e3, "ms", 1.0);
}

bool BenchFileHistory(const fs::path& work) {
  const fs::path dir = work / "history";
  fs::create_directories(dir);
  const std::string target = "history.jotlet";
  std::set<std::string> all = {target};
  // Id -1 keeps the target's text apart from every neighbour's.
  WriteNote(dir / target, NoteText(-1, 0));
  for (int i = 0; i < kHistoryNeighbours; ++i) {
    WriteNote(dir / NoteName(i), NoteText(i, 0));
    all.insert(NoteName(i));
  }
  version::BoundedGitClient client(dir.string());
  if (client.CommitPaths(all).value.paths.size() != all.size()) return false;
  // Versions 1 to 1,999 each commit the target alone.
  for (int version = 1; version < kHistoryCommits; ++version) {
    WriteNote(dir / target, NoteText(-1, version));
    if (client.CommitPaths({target}).value.paths.empty()) return false;
  }

  size_t records = 0;
  // `records` keeps the count from the last round, which is checked below.
  const double ours = bench::BestSeconds(kHistoryRounds, [&] { records = client.GetFileLogs(target).value.size(); });
  bool ok = true;
  const double cli = bench::BestSeconds(kHistoryRounds, [&] {
    // The path filter makes git walk the whole history for the commits that touch the target. The
    // output is discarded.
    ok = RunGit({"-C", dir.string(), "log", "--format=%H", "--", target}) && ok;
  });
  if (records != kHistoryCommits || !ok) return false;
  return bench::Report("version_file_history", ours * 1e3, cli * 1e3, "ms", 1.0);
}

}  // namespace

int main() {
  // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
  std::string pattern = (fs::temp_directory_path() / "bench-version-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::fprintf(stderr, "cannot create a temporary folder\n");
    return 1;
  }
  const fs::path work = pattern;
  // The second benchmark runs even when the first one fails.
  bool ok = BenchCommitBatch(work);
  if (!ok) std::fprintf(stderr, "version_commit_batch: missed its target, or could not run (is git installed?)\n");
  if (!BenchFileHistory(work)) {
    std::fprintf(stderr, "version_file_history: missed its target, or could not run (is git installed?)\n");
    ok = false;
  }
  std::error_code ec;
  // The error_code overload means a failed cleanup neither throws nor changes the exit status.
  fs::remove_all(work, ec);
  return ok ? 0 : 1;
}
