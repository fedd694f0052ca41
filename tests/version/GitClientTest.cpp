#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <future>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "common/Log.h"
#include "support/TestSupport.h"
#include "version/BoundedGitClient.h"
#include "version/CheckedObjects.h"
#include "version/GitClient.h"
#include "version/GitFolder.h"
#include "version/GitWorker.h"

namespace {

using testsupport::PutBigEndian32;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using version::GitClient;
namespace git = version::git;

std::string BlobId(const std::string& content) {
  git_oid id;
  git_odb_hash(&id, content.data(), content.size(), GIT_OBJECT_BLOB);
  return git::Hex(id);
}

// Direct access to the repository, to check what the client wrote.
class Repo {
 public:
  explicit Repo(const std::string& root) {
    git::EnsureLibrary();
    EXPECT_EQ(git::Fill(repo_, git_repository_open, root.c_str()), 0);
  }

  bool HasObject(const std::string& content) {
    git_oid id;
    git_odb_hash(&id, content.data(), content.size(), GIT_OBJECT_BLOB);
    git_odb* odb = nullptr;
    EXPECT_EQ(git_repository_odb(&odb, repo_.get()), 0);
    const bool found = git_odb_exists(odb, &id) == 1;
    git_odb_free(odb);
    return found;
  }

  // The ids of HEAD's commit and of its tree, 40 hex digits each.
  std::string HeadId() {
    git_oid id;
    EXPECT_EQ(git_reference_name_to_id(&id, repo_.get(), "HEAD"), 0);
    return git::Hex(id);
  }
  std::string HeadTreeId() {
    git::Object tree;
    EXPECT_EQ(git::Fill(tree, git_revparse_single, repo_.get(), "HEAD^{tree}"), 0);
    return git::Hex(*git_object_id(tree.get()));
  }

  // The branch HEAD names, as a path in the git folder ("refs/heads/master").
  std::string HeadBranch() {
    git::Reference head;
    EXPECT_EQ(git::Fill(head, git_reference_lookup, repo_.get(), "HEAD"), 0);
    return git_reference_symbolic_target(head.get());
  }

  // Parent counts along the first-parent chain from HEAD, oldest commit first.
  std::vector<unsigned> ParentCounts() {
    std::vector<unsigned> counts;
    git::Commit commit;
    git_oid id;
    if (git_reference_name_to_id(&id, repo_.get(), "HEAD") < 0) return counts;
    EXPECT_EQ(git::Fill(commit, git_commit_lookup, repo_.get(), &id), 0);
    while (commit) {
      counts.insert(counts.begin(), git_commit_parentcount(commit.get()));
      git::Commit parent;
      if (git_commit_parentcount(commit.get()) > 0) git::Fill(parent, git_commit_parent, commit.get(), 0);
      commit = std::move(parent);
    }
    return counts;
  }

  // A commit on top of HEAD with HEAD's tree, made at a given time (the clock of another machine).
  void CommitAt(int64_t time) {
    git::Commit head;
    git::Tree tree;
    git::Signature signature;
    git_oid id;
    ASSERT_EQ(git_reference_name_to_id(&id, repo_.get(), "HEAD"), 0);
    ASSERT_EQ(git::Fill(head, git_commit_lookup, repo_.get(), &id), 0);
    ASSERT_EQ(git::Fill(tree, git_commit_tree, head.get()), 0);
    ASSERT_EQ(git::Fill(signature, git_signature_new, "elsewhere", "e@example.org", time, 0), 0);
    const git_commit* parents[] = {head.get()};
    ASSERT_EQ(git_commit_create(&id, repo_.get(), "HEAD", signature.get(), signature.get(), nullptr, "moved",
                                tree.get(), 1, parents),
              0);
  }

 private:
  git::Repository repo_;
};

std::vector<std::string> Ids(const std::list<std::unique_ptr<version::GitLog>>& logs) {
  std::vector<std::string> ids;
  for (const auto& log : logs) ids.push_back(log->id);
  return ids;
}

class GitClientTest : public ::testing::Test {
 protected:
  void SetUp() override { qlog::Init(logs_.file("test.log")); }
  void TearDown() override { qlog::Shutdown(); }

  std::string LogText() const { return ReadFile(logs_.file("test.log")); }
  void Write(const std::string& relative, const std::string& bytes) const { WriteFile(root_.file(relative), bytes); }

  TempDir root_;
  TempDir logs_;
};

TEST_F(GitClientTest, BatchesMakeALinearHistoryListedNewestFirst) {
  const int64_t before = std::time(nullptr);
  const std::string first = "first\n";
  const std::string second = "zweite Fassung\r\n\xE2\x9C\x93";
  Write("a.jotlet", first);
  Write("b.jotlet", "b");
  GitClient client(root_.path());
  EXPECT_EQ(client.CommitPaths({"a.jotlet", "b.jotlet"}).value.paths, (std::set<std::string>{"a.jotlet", "b.jotlet"}));
  Write("b.jotlet", "b, again");
  EXPECT_EQ(client.CommitPaths({"b.jotlet"}).value.paths, std::set<std::string>{"b.jotlet"});
  Write("a.jotlet", second);
  EXPECT_EQ(client.CommitPaths({"a.jotlet"}).value.paths, std::set<std::string>{"a.jotlet"});
  const int64_t after = std::time(nullptr);

  EXPECT_EQ(Repo(root_.path()).ParentCounts(), (std::vector<unsigned>{0, 1, 1}));
  const auto logs = client.GetFileLogs("a.jotlet").value;
  EXPECT_EQ(Ids(logs), (std::vector<std::string>{BlobId(second), BlobId(first), BlobId(first)}));
  for (const auto& log : logs) {
    EXPECT_EQ(log->commiter, "jotlet");
    EXPECT_EQ(log->summary, "auto commit");
    EXPECT_GE(log->time64, before);
    EXPECT_LE(log->time64, after);
    EXPECT_EQ(log->time, log->time64);
    EXPECT_EQ(log->content, "");
  }
  EXPECT_EQ(client.GetRevisionContent("a.jotlet", logs.back()->id).value, first);
}

TEST_F(GitClientTest, RevisionContent) {
  const std::string content("h\xC3\xA9llo\r\nw\xC3\xB6rld\n\0tail", 20);
  Write("n.jotlet", content);
  GitClient client(root_.path());
  ASSERT_EQ(client.CommitPaths({"n.jotlet"}).value.paths.size(), 1u);
  const struct {
    std::string revision;
    std::string expected;
  } cases[] = {
      {BlobId(content), content},
      {BlobId(content).substr(0, 12), content},
      {"HEAD:n.jotlet", content},
      {"HEAD", ""},
      {"HEAD^{tree}", ""},
      {"not a revision", ""},
      {"", ""},
      {BlobId("never stored"), ""},
      {std::string("HEAD:n.jotlet\0x", 15), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client.GetRevisionContent("n.jotlet", c.revision).value, c.expected) << c.revision;
  }
}

TEST_F(GitClientTest, EmptyRepositoryHasNoHistory) {
  GitClient client(root_.path());
  EXPECT_TRUE(std::filesystem::is_directory(root_.file(".git")));
  EXPECT_TRUE(client.GetFileLogs("a.jotlet").value.empty());
  EXPECT_EQ(client.GetRevisionContent("a.jotlet", "HEAD").value, "");
  EXPECT_EQ(client.GetRevisionContent("a.jotlet", "HEAD:a.jotlet").value, "");
}

TEST_F(GitClientTest, FileLogsMatchOnlyARegularFileAtTheExactPath) {
  Write("dir/n.jotlet", "nested");
  Write("tool.jotlet", "executable");
  ::chmod(root_.file("tool.jotlet").c_str(), 0755);
  GitClient client(root_.path());
  ASSERT_EQ(client.CommitPaths({"dir/n.jotlet", "tool.jotlet"}).value.paths.size(), 2u);
  const struct {
    std::string path;
    size_t records;
  } cases[] = {
      {"dir/n.jotlet", 1},
      {"dir\\n.jotlet", 0},
      {"./dir/n.jotlet", 0},
      {"/dir/n.jotlet", 0},
      {"dir//n.jotlet", 0},
      {"dir", 0},
      {"dir/", 0},
      {"n.jotlet", 0},
      {"tool.jotlet", 0},
      {"", 0},
      {std::string("dir/n.jotlet\0x", 14), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(client.GetFileLogs(c.path).value.size(), c.records) << c.path;
}

TEST_F(GitClientTest, BatchSkipsPathsThatCannotBeStaged) {
  Write("a.jotlet", "a1");
  Write("b.jotlet", "b1");
  Write("c.jotlet", "c1");
  Write("dir/x.jotlet", "x");
  GitClient client(root_.path());
  ASSERT_EQ(client.CommitPaths({"a.jotlet", "b.jotlet", "c.jotlet"}).value.paths.size(), 3u);
  Write("a.jotlet", "a2");
  Write("c.jotlet", "c2");
  std::filesystem::remove(root_.file("b.jotlet"));

  const struct {
    std::set<std::string> batch;
    std::set<std::string> committed;
  } cases[] = {
      {{"a.jotlet", "b.jotlet", "c.jotlet", "renamed.jotlet", "../outside.jotlet", ".git/config", "dir",
        std::string("a.jotlet\0x", 10)},
       {"a.jotlet", "c.jotlet"}},
      {{"b.jotlet"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    const size_t commitsBefore = Repo(root_.path()).ParentCounts().size();
    EXPECT_EQ(client.CommitPaths(c.batch).value.paths, c.committed);
    EXPECT_EQ(Repo(root_.path()).ParentCounts().size(), commitsBefore + (c.committed.empty() ? 0 : 1));
  }
  EXPECT_EQ(client.GetRevisionContent("", "HEAD:a.jotlet").value, "a2");
  EXPECT_EQ(client.GetRevisionContent("", "HEAD:c.jotlet").value, "c2");
  // A removed note keeps its last version in every later commit.
  EXPECT_EQ(Ids(client.GetFileLogs("b.jotlet").value), (std::vector<std::string>{BlobId("b1"), BlobId("b1")}));
  const std::string log = LogText();
  EXPECT_NE(log.find("WARN [version::GitClient::CommitPaths@"), std::string::npos);
  EXPECT_NE(log.find("git skips renamed.jotlet"), std::string::npos);
  EXPECT_NE(log.find("git skips b.jotlet"), std::string::npos);
}

// A folder or a link named .gitattributes (a server's listing can bring either into a mirror) keeps the paths below
// it out of the batch with a WARN; the rest of the batch is committed.
TEST_F(GitClientTest, AGitattributesFolderOrLinkSkipsItsPathsAndTheBatchGoesOn) {
  Write("a.jotlet", "a");
  Write("f/n.jotlet", "f");
  Write("f/.gitattributes/x.jotlet", "x");
  Write("l/n.jotlet", "l");
  Write("elsewhere", "* -text\n");
  std::filesystem::create_symlink("../elsewhere", root_.file("l/.gitattributes"));
  GitClient client(root_.path());
  EXPECT_EQ(client.CommitPaths({"a.jotlet", "f/n.jotlet", "f/.gitattributes/x.jotlet", "l/n.jotlet"}).value.paths,
            std::set<std::string>{"a.jotlet"});
  EXPECT_EQ(client.GetRevisionContent("", "HEAD:a.jotlet").value, "a");
  const std::string log = LogText();
  for (const char* path : {"f/n.jotlet", "f/.gitattributes/x.jotlet"})
    EXPECT_NE(log.find(std::string("git skips ") + path + ": " + root_.path() +
                       "/f/.gitattributes is a folder, not a regular file"),
              std::string::npos)
        << path;
  EXPECT_NE(log.find("git skips l/n.jotlet: " + root_.path() + "/l/.gitattributes is a link, not a regular file"),
            std::string::npos);
  // The next batch goes on as ever.
  Write("a.jotlet", "a2");
  EXPECT_EQ(client.CommitPaths({"a.jotlet"}).value.paths, std::set<std::string>{"a.jotlet"});
  EXPECT_EQ(client.GetRevisionContent("", "HEAD:a.jotlet").value, "a2");
}

TEST_F(GitClientTest, ReopeningKeepsTheHistory) {
  Write("a.jotlet", "one");
  GitClient(root_.path()).CommitPaths({"a.jotlet"}).value.paths;
  GitClient client(root_.path());
  client.InitRepo();
  Write("a.jotlet", "two");
  EXPECT_EQ(client.CommitPaths({"a.jotlet"}).value.paths, std::set<std::string>{"a.jotlet"});
  EXPECT_EQ(Repo(root_.path()).ParentCounts(), (std::vector<unsigned>{0, 1}));
  EXPECT_EQ(Ids(client.GetFileLogs("a.jotlet").value), (std::vector<std::string>{BlobId("two"), BlobId("one")}));
}

TEST_F(GitClientTest, HistoryFollowsParentsAndKeepsTimesPast2038) {
  Write("a.jotlet", "a");
  GitClient client(root_.path());
  ASSERT_EQ(client.CommitPaths({"a.jotlet"}).value.paths.size(), 1u);
  const int64_t beyond2038 = 4102444800;  // 2100-01-01
  Repo(root_.path()).CommitAt(beyond2038);
  Repo(root_.path()).CommitAt(1000);  // a clock set back: the newest commit is the oldest by time

  const auto logs = client.GetFileLogs("a.jotlet").value;
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs.front()->time64, 1000);
  EXPECT_EQ((*std::next(logs.begin()))->time64, beyond2038);
  EXPECT_EQ((*std::next(logs.begin()))->time, static_cast<int32_t>(beyond2038 - (int64_t{1} << 32)));
  EXPECT_EQ(logs.back()->commiter, "jotlet");
  EXPECT_EQ(logs.front()->commiter, "elsewhere");
  EXPECT_EQ(logs.front()->summary, "moved");
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Lock files a commit killed half-way leaves behind.
std::vector<std::string> KilledCommitLeftovers(Repo& repo) {
  return {"index.lock", "HEAD.lock", repo.HeadBranch() + ".lock", "logs/HEAD.lock", "packed-refs.lock"};
}

TEST_F(GitClientTest, LockFilesLeftByAKilledRunAreRemovedByTheFirstOpener) {
  Write("a.jotlet", "one");
  ASSERT_EQ(GitClient(root_.path()).CommitPaths({"a.jotlet"}).value.paths.size(), 1u);
  std::vector<std::string> planted = KilledCommitLeftovers(*std::make_unique<Repo>(root_.path()));
  for (const std::string& name : planted) Write(".git/" + name, "");

  GitClient client(root_.path());
  EXPECT_TRUE(client.OpenedFirst());
  for (const std::string& name : planted) {
    EXPECT_FALSE(std::filesystem::exists(root_.file(".git/" + name))) << name;
    EXPECT_NE(LogText().find("removed the stale git lock file " + root_.path() + "/.git/" + name), std::string::npos)
        << name;
  }
  Write("a.jotlet", "two");
  EXPECT_EQ(client.CommitPaths({"a.jotlet"}).value.paths, std::set<std::string>{"a.jotlet"});
  EXPECT_EQ(Repo(root_.path()).ParentCounts().size(), 2u);
}

TEST_F(GitClientTest, LockFilesAreLeftAloneWhileTheRepositoryIsOpenElsewhere) {
  Write("a.jotlet", "one");
  ASSERT_EQ(GitClient(root_.path()).CommitPaths({"a.jotlet"}).value.paths.size(), 1u);
  Write(".git/index.lock", "");
  {
    // Another client of this process holds the repository.
    GitClient holder(root_.path());
    ASSERT_TRUE(holder.OpenedFirst());
    Write(".git/index.lock", "");
    GitClient second(root_.path());
    EXPECT_FALSE(second.OpenedFirst());
    EXPECT_TRUE(std::filesystem::exists(root_.file(".git/index.lock")));
  }
  // Another process holds our lock (an open file description of its own).
  const int fd = ::open(root_.file(".git/quorvel-open").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  {
    GitClient third(root_.path());
    EXPECT_FALSE(third.OpenedFirst());
    EXPECT_TRUE(std::filesystem::exists(root_.file(".git/index.lock")));
    EXPECT_NE(LogText().find("is open in another process"), std::string::npos);
  }
  ::close(fd);
}

TEST_F(GitClientTest, CommitHeldBackByALockStagesNothingAndWarnsOnce) {
  Write("a.jotlet", "one");
  GitClient client(root_.path());
  ASSERT_EQ(client.CommitPaths({"a.jotlet"}).value.paths.size(), 1u);
  Repo repo(root_.path());
  for (const std::string& name : {std::string("index.lock"), repo.HeadBranch() + ".lock"}) {
    SCOPED_TRACE(name);
    const size_t logged = LogText().size();
    // A person's own git holds the lock while their editor is open.
    Write(".git/" + name, "");
    for (const char* content : {"two", "three"}) {
      Write("a.jotlet", std::string(content) + name);
      EXPECT_EQ(client.CommitPaths({"a.jotlet"}).value.paths, std::set<std::string>{});
      EXPECT_FALSE(repo.HasObject(std::string(content) + name));
    }
    EXPECT_TRUE(std::filesystem::exists(root_.file(".git/" + name)));
    const std::string added = LogText().substr(logged);
    EXPECT_EQ(Count(added, " WARN "), 1u) << added;
    EXPECT_NE(added.find("is locked"), std::string::npos) << added;

    std::filesystem::remove(root_.file(".git/" + name));
    EXPECT_EQ(client.CommitPaths({"a.jotlet"}).value.paths, std::set<std::string>{"a.jotlet"});
    EXPECT_EQ(client.GetRevisionContent("", "HEAD:a.jotlet").value, "three" + name);
  }
  EXPECT_EQ(repo.ParentCounts().size(), 3u);
}

TEST_F(GitClientTest, OnlyRegularFilesAreStaged) {
  Write("a.jotlet", "a");
  ASSERT_EQ(::mkfifo(root_.file("pipe.jotlet").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("a.jotlet", root_.file("link.jotlet").c_str()), 0);
  GitClient client(root_.path());
  EXPECT_EQ(client.CommitPaths({"a.jotlet", "pipe.jotlet", "link.jotlet"}).value.paths, std::set<std::string>{"a.jotlet"});
  EXPECT_NE(LogText().find("git skips pipe.jotlet: not a regular file"), std::string::npos);
  EXPECT_NE(LogText().find("git skips link.jotlet: not a regular file"), std::string::npos);
}

TEST_F(GitClientTest, ClientWithoutRepositoryDoesNothing) {
  Write("plain", "a file where a folder should be");
  GitClient client(root_.file("plain/device"));
  EXPECT_NE(LogText().find("ERROR [version::GitClient::InitRepo@"), std::string::npos);
  EXPECT_NE(LogText().find("git client create failed "), std::string::npos);
  EXPECT_EQ(client.CommitPaths({"a.jotlet"}).value.paths, std::set<std::string>{});
  EXPECT_TRUE(client.GetFileLogs("a.jotlet").value.empty());
  EXPECT_EQ(client.GetRevisionContent("a.jotlet", "HEAD").value, "");
  EXPECT_EQ(ReadFile(root_.file("plain")), "a file where a folder should be");
}

std::string Deflate(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                     bytes.size()),
            Z_OK);
  out.resize(size);
  return out;
}

std::string Loose(const std::string& type, const std::string& body) {
  return Deflate(type + " " + std::to_string(body.size()) + std::string(1, '\0') + body);
}

TEST(LooseObjectFault, TellsSoundObjectsFromDamagedOnes) {
  const std::string body = "tree 4b825dc642cb6eb9a060e54bf8d69288fbe4904\nauthor a <a@b> 1 +0000\n\nmessage\n";
  const std::string sound = Loose("commit", body);
  // The old pack-like form: type 3 (blob) and size 5 in one byte, then the body's zlib stream.
  const std::string packlike = std::string(1, char(0x35)) + Deflate("hello");
  const struct {
    const char* name;
    std::string file;
    const char* fault;  // "" for a sound object
  } cases[] = {
      {"commit", sound, ""},
      {"empty blob", Loose("blob", ""), ""},
      {"pack-like blob", packlike, ""},
      {"cut in the body", sound.substr(0, sound.size() / 2), "its compressed data ends early"},
      {"cut in the header", sound.substr(0, 4), "its compressed data ends early"},
      {"last byte missing", sound.substr(0, sound.size() - 1), "its compressed data ends early"},
      {"bytes after the end", sound + "xx", "it has bytes after its compressed data"},
      {"header claims less", Deflate("commit 10" + std::string(1, '\0') + body), "it holds more than its header says"},
      {"header claims more", Deflate("blob 99" + std::string(1, '\0') + "short"), "it holds less than its header says"},
      {"unknown type", Loose("note", "x"), "its header is damaged"},
      {"size not a number", Deflate("blob 1x" + std::string(1, '\0') + "x"), "its header is damaged"},
      {"no end of header", Deflate(std::string(100, 'b')), "its header is damaged"},
      {"size beyond any note", Deflate("blob 99999999999999999999" + std::string(1, '\0')), "its header is damaged"},
      {"damaged stream", std::string("\x78\x9c") + std::string(20, '\xff'), "its compressed data is damaged"},
      {"empty file", "", "its file is empty"},
      {"pack-like cut", packlike.substr(0, packlike.size() - 3), "its compressed data ends early"},
      {"pack-like size wrong", std::string(1, char(0x36)) + Deflate("hello"), "it holds less than its header says"},
  };
  for (const auto& c : cases) EXPECT_EQ(git::LooseObjectFault(c.file), c.fault) << c.name;
}

// The check hands libgit2 the object it inflated: in both loose forms, the body and type read back whole.
TEST_F(GitClientTest, LooseObjectsReadBackInBothForms) {
  GitClient made(root_.path());  // makes the repository
  const std::string hello = "b6fc4c620b67d95f953a5c1c1230aaab5db5a1b0";  // the blob "hello"
  const struct {
    const char* name;
    std::string file;
  } forms[] = {{"usual", Loose("blob", "hello")}, {"pack-like", std::string(1, char(0x35)) + Deflate("hello")}};
  for (const auto& form : forms) {
    Write(".git/objects/" + hello.substr(0, 2) + "/" + hello.substr(2), form.file);
    EXPECT_EQ(GitClient(root_.path()).GetRevisionContent("", hello).value, "hello") << form.name;
  }
}

// Runs `work` in a child process and answers what it wrote, or nothing when it did not end within `limit`
// (it is killed then), ended by a signal or failed (AddressSanitizer ends a crashed process with status 1).
// A hang in libgit2 fails the test instead of holding it.
std::optional<std::string> Within(std::chrono::seconds limit, const std::function<std::string()>& work) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    const std::string answer = work();
    (void)!::write(out[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wait, 1, int(left.count())) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ::close(out[0]);
      return std::nullopt;
    }
    char chunk[4096];
    const ssize_t got = ::read(out[0], chunk, sizeof chunk);
    if (got <= 0) break;
    answer.append(chunk, size_t(got));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

// "a.jotlet" in the repository at `root` in two versions, "one" and then "two".
void CommitTwoVersions(const std::string& root) {
  GitClient client(root);
  for (const char* text : {"one", "two"}) {
    WriteFile(root + "/a.jotlet", text);
    ASSERT_EQ(client.CommitPaths({"a.jotlet"}).value.paths.size(), 1u);
  }
}

// What a client of a damaged repository did: the versions History listed and why it listed no more, the
// paths the exit's batch commit took and why it took none, and the versions History listed after the commit.
struct Outcome {
  std::string logs, readProblem, committed, commitProblem, logsAfter;
};

// In a child process (see Within): a client as a device makes it (libgit2 on a worker, each step waited for
// at most its bound) opens the repository at `root`, `meanwhile` runs, History of "a.jotlet" is read and a
// version read back, then "a.jotlet" is changed and committed, and History read again. Nothing when the child
// hung or crashed.
std::optional<Outcome> HistoryThenCommit(const std::string& root, const std::function<void()>& meanwhile = {}) {
  const std::optional<std::string> answer = Within(std::chrono::seconds(20), [&] {
    version::BoundedGitClient client(root);
    if (meanwhile) meanwhile();
    const version::GitResult<version::GitLogList> read = client.GetFileLogs("a.jotlet");
    const size_t logs = read.value.size();
    const std::string readProblem = read.problem;
    client.GetRevisionContent("a.jotlet", "HEAD:a.jotlet");
    WriteFile(root + "/a.jotlet", "three");
    const version::GitResult<version::Committed> commit = client.CommitPaths({"a.jotlet"});
    const size_t committed = commit.value.paths.size();
    const std::string commitProblem =
        commit.problem.empty() ? version::SkippedText(commit.value.skipped) : commit.problem;
    const size_t logsAfter = client.GetFileLogs("a.jotlet").value.size();
    return std::to_string(logs) + "\n" + readProblem + "\n" + std::to_string(committed) + "\n" + commitProblem +
           "\n" + std::to_string(logsAfter);
  });
  if (!answer) return std::nullopt;
  Outcome outcome;
  std::istringstream lines(*answer);
  for (std::string* field :
       {&outcome.logs, &outcome.readProblem, &outcome.committed, &outcome.commitProblem, &outcome.logsAfter})
    std::getline(lines, *field);
  return outcome;
}

// Damage found in device folders: history reads and commits end at once, with an empty history (WARN) or a
// failed commit (ERROR) and the reason in words.
TEST_F(GitClientTest, DamagedRepositoriesEndSoundlyWithAReason) {
  enum Effect { kLogs = 1, kCommit = 2 };  // what the damage stops
  const auto object = [](const std::string& id) { return ".git/objects/" + id.substr(0, 2) + "/" + id.substr(2); };
  const auto replace = [&](const std::string& root, const std::string& relative, const std::string& bytes) {
    ::chmod((root + "/" + relative).c_str(), 0644);
    WriteFile(root + "/" + relative, bytes);
  };
  const struct {
    const char* name;
    std::function<void(const std::string& root, Repo& repo)> damage;
    int stops;
    const char* reason;
  } cases[] = {
      {"truncated commit",
       [&](const std::string& root, Repo& repo) {
         const std::string file = object(repo.HeadId());
         replace(root, file, ReadFile(root + "/" + file).substr(0, 20));
       },
       kLogs | kCommit, "is damaged: its compressed data ends early"},
      {"truncated tree",
       [&](const std::string& root, Repo& repo) {
         const std::string file = object(repo.HeadTreeId());
         replace(root, file, ReadFile(root + "/" + file).substr(0, 12));
       },
       kLogs, "is damaged: its compressed data ends early"},
      {"commit whose header claims less than its body",
       [&](const std::string& root, Repo& repo) {
         git::Repository raw;
         git::Fill(raw, git_repository_open, root.c_str());
         git_odb* odb = nullptr;
         git_repository_odb(&odb, raw.get());
         git_odb_object* commit = nullptr;
         git_oid id;
         git_oid_fromstr(&id, repo.HeadId().c_str());
         git_odb_read(&commit, odb, &id);
         const std::string body(static_cast<const char*>(git_odb_object_data(commit)), git_odb_object_size(commit));
         git_odb_object_free(commit);
         git_odb_free(odb);
         replace(root, object(repo.HeadId()), Deflate("commit 10" + std::string(1, '\0') + body));
       },
       kLogs | kCommit, "it holds more than its header says"},
      {"missing commit",
       [&](const std::string& root, Repo& repo) { std::filesystem::remove(root + "/" + object(repo.HeadId())); },
       kLogs | kCommit, "not found"},
      {"HEAD names nothing", [&](const std::string& root, Repo&) { WriteFile(root + "/.git/HEAD", "nothing\n"); },
       kLogs | kCommit, ""},
      // The index is made again from HEAD; the commit goes on.
      {"garbage index", [&](const std::string& root, Repo&) { WriteFile(root + "/.git/index", "garbage garbage"); },
       0, ""},
      {"truncated index",
       [&](const std::string& root, Repo&) {
         replace(root, ".git/index", ReadFile(root + "/.git/index").substr(0, 40));
       },
       0, ""},
      {"index of 2 GB",
       [&](const std::string& root, Repo&) { ASSERT_EQ(::truncate((root + "/.git/index").c_str(), off_t(2) << 30), 0); },
       0, ""},
      {"index.lock a folder",
       [&](const std::string& root, Repo&) { std::filesystem::create_directory(root + "/.git/index.lock"); }, kCommit,
       "index.lock is in the way: it is no lock file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    ASSERT_NO_FATAL_FAILURE(CommitTwoVersions(root.path()));
    {
      Repo repo(root.path());
      c.damage(root.path(), repo);
    }
    const size_t logged = LogText().size();
    const std::optional<Outcome> answer = HistoryThenCommit(root.path());
    ASSERT_TRUE(answer) << "the repository held the client (or it crashed)";
    [[maybe_unused]] const auto& [logs, readProblem, committed, commitProblem, logsAfter] = *answer;
    if (c.stops & kLogs) {
      EXPECT_EQ(logs, "0");
      EXPECT_NE(readProblem.find(c.reason), std::string::npos) << readProblem;
      EXPECT_FALSE(readProblem.empty());
      EXPECT_NE(LogText().find(" WARN [version::GitClient::", logged), std::string::npos);
    } else {
      EXPECT_EQ(logs, "2");
      EXPECT_EQ(readProblem, "");
    }
    if (c.stops & kCommit) {
      EXPECT_EQ(committed, "0");
      EXPECT_NE(commitProblem.find(c.reason), std::string::npos) << commitProblem;
      EXPECT_FALSE(commitProblem.empty());
    } else {
      EXPECT_EQ(committed, "1");
      EXPECT_EQ(commitProblem, "");
      // What was committed is the note's text, and the next save is a version as well.
      GitClient client(root.path());
      EXPECT_EQ(client.GetRevisionContent("", "HEAD:a.jotlet").value, "three");
      WriteFile(root.path() + "/a.jotlet", "four");
      EXPECT_EQ(client.CommitPaths({"a.jotlet"}).value.paths.size(), 1u);
      EXPECT_EQ(client.GetRevisionContent("", "HEAD:a.jotlet").value, "four");
    }
  }
}

// Every object of the repository at `root` moved into one pack, as a `git gc` by hand does; the paths of its
// index and pack.
std::pair<std::string, std::string> PackEverything(const std::string& root) {
  git::Repository repo;
  EXPECT_EQ(git::Fill(repo, git_repository_open, root.c_str()), 0);
  git_packbuilder* builder = nullptr;
  git::RevWalk walk;
  EXPECT_EQ(git_packbuilder_new(&builder, repo.get()), 0);
  EXPECT_EQ(git::Fill(walk, git_revwalk_new, repo.get()), 0);
  EXPECT_EQ(git_revwalk_push_head(walk.get()), 0);
  EXPECT_EQ(git_packbuilder_insert_walk(builder, walk.get()), 0);
  EXPECT_EQ(git_packbuilder_write(builder, nullptr, 0, nullptr, nullptr), 0);
  const std::string base = root + "/.git/objects/pack/pack-" + git_packbuilder_name(builder);
  git_packbuilder_free(builder);
  for (const auto& entry : std::filesystem::directory_iterator(root + "/.git/objects"))
    if (entry.path().filename().string().size() == 2) std::filesystem::remove_all(entry.path());
  return {base + ".idx", base + ".pack"};
}

uint32_t Get32(const std::string& file, size_t at) {
  const std::string bytes = ReadFile(file);
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | uint8_t(bytes[at + i]);
  return value;
}

// Damaged pack indexes, found before libgit2 loads them, whether the pack was there when the repository was
// opened or came later: History is empty with the reason, and the commit fails with it, in a process that ends.
TEST_F(GitClientTest, DamagedPackIndexesEndSoundlyWithAReason) {
  constexpr size_t kFanOut = 8, kLastCount = kFanOut + 255 * 4;  // in a version 2 index
  const struct {
    const char* name;
    std::function<void(const std::string& index, const std::string& pack)> damage;
    const char* reason;  // "" for a sound pack
  } cases[] = {
      {"sound", [](const std::string&, const std::string&) {}, ""},
      {"fan-out claims 2^31 objects",
       [&](const std::string& index, const std::string&) { PutBigEndian32(index, kLastCount, 0x7fffffff); },
       "its size does not fit its object count"},
      {"fan-out claims one more object",
       [&](const std::string& index, const std::string&) {
         PutBigEndian32(index, kLastCount, Get32(index, kLastCount) + 1);
       },
       "its size does not fit its object count"},
      {"fan-out out of order",
       [&](const std::string& index, const std::string&) { PutBigEndian32(index, kFanOut + 100 * 4, 0x7fffffff); },
       "its fan-out table is out of order"},
      {"index cut short",
       [&](const std::string& index, const std::string&) {
         const std::string bytes = ReadFile(index);
         ::chmod(index.c_str(), 0644);
         WriteFile(index, bytes.substr(0, bytes.size() - 30));
       },
       "its size does not fit its object count"},
      {"pack counts another number of objects",
       [&](const std::string&, const std::string& pack) { PutBigEndian32(pack, 8, Get32(pack, 8) + 1); },
       "objects, its pack"},
  };
  for (const bool later : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (later ? ", packed while open" : ", packed before"));
      TempDir root;
      ASSERT_NO_FATAL_FAILURE(CommitTwoVersions(root.path()));
      const auto pack = [&] {
        const auto [indexFile, packFile] = PackEverything(root.path());
        c.damage(indexFile, packFile);
      };
      if (!later) pack();
      const std::optional<Outcome> answer = HistoryThenCommit(root.path(), later ? pack : std::function<void()>());
      ASSERT_TRUE(answer) << "the pack held the client (or it crashed)";
      if (*c.reason == '\0') {
        EXPECT_EQ(answer->logs, "2");
        EXPECT_EQ(answer->readProblem, "");
        EXPECT_EQ(answer->committed, "1");
        EXPECT_EQ(answer->commitProblem, "");
        continue;
      }
      EXPECT_EQ(answer->logs, "0");
      EXPECT_NE(answer->readProblem.find("the pack index " + root.path() + "/.git/objects/pack/pack-"),
                std::string::npos)
          << answer->readProblem;
      EXPECT_NE(answer->readProblem.find(c.reason), std::string::npos) << answer->readProblem;
      EXPECT_EQ(answer->committed, "0");
      EXPECT_NE(answer->commitProblem.find(c.reason), std::string::npos) << answer->commitProblem;
    }
  }
  EXPECT_NE(LogText().find(" WARN [version::GitClient::"), std::string::npos);
  EXPECT_NE(LogText().find("git commit failed"), std::string::npos);
}

// Every file below `folder`, by its path there and its kind, one a line; links are not followed.
std::string Listing(const std::string& folder) {
  std::string lines;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    lines += entry.path().string().substr(folder.size()) + " " +
             std::to_string(int(entry.symlink_status().type())) + "\n";
  return lines;
}

std::string RealPath(const std::string& path) { return std::filesystem::canonical(path).string(); }

// What libgit2 would wait on for ever, or read whole however large: a FIFO where it reads a file, a link in the
// git folder out of the repository (to a folder holding a FIFO or only regular files), a `.git` file naming a
// git folder with a FIFO or too large to be a link, a .gitattributes that staging would read from a FIFO, an
// include however spelt, attribute and exclude files of 2 GB; and a configuration that has libgit2 take another
// working folder than the device's (or none), whose files it would commit in place of the notes.
// Opening, History and the exit's commit end at once with the reason, whether the damage was there at the start
// or came while the repository was open, and nothing is written. Links inside the repository and a `.git`
// file naming a sound git folder work as ever.
TEST_F(GitClientTest, FifosLinksAndGitlinksEndSoundlyWithAReason) {
  enum Effect { kNone = 0, kLogs = 1, kCommit = 2 };  // what the damage stops
  struct Case {
    std::string name;
    // Makes the outside folder `elsewhere` (before the client starts), then damages the device at `root`
    // (at the start or while open).
    std::function<void(const std::string& root, const std::string& elsewhere)> prepare, damage;
    std::string reason;  // with "<root>" and "<elsewhere>" for the real paths
    int stops = kLogs | kCommit;
    bool later = true;  // tried while open too
    std::function<void(Repo& repo)> check = {};  // what the repository holds afterwards
  };
  const auto fifo = [](const std::string& path) {
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  };
  const auto nothing = [](const std::string&, const std::string&) {};
  std::vector<Case> cases;
  for (const char* name : {"config", "HEAD", "index", "refs/heads/master", "packed-refs", "logs/HEAD",
                           "objects/info/alternates"})
    cases.push_back({std::string(name) + " a FIFO", nothing,
                     [=](const std::string& root, const std::string&) { fifo(root + "/.git/" + name); },
                     std::string("<root>/.git/") + name + " is a FIFO, not a regular file or folder"});
  // A folder of the git folder moved out and linked to, holding a FIFO or the regular files it held.
  const struct {
    const char* folder;
    const char* fifo;  // in the folder
  } linked[] = {{"refs", "heads/master"}, {"refs/heads", "master"}, {"logs", "HEAD"}, {"objects/pack", "pack-1.idx"}};
  for (const auto& [folder, inside] : linked) {
    for (const bool withFifo : {true, false}) {
      cases.push_back(
          {std::string(folder) + " a link to an outside folder holding " + (withFifo ? "a FIFO" : "regular files"),
           [=](const std::string& root, const std::string& elsewhere) {
             std::filesystem::copy(root + "/.git/" + folder, elsewhere, std::filesystem::copy_options::recursive);
             if (withFifo) fifo(elsewhere + "/" + inside);
             else WriteFile(elsewhere + "/" + inside, "a regular file");
           },
           [=](const std::string& root, const std::string& elsewhere) {
             std::filesystem::remove_all(root + "/.git/" + folder);
             std::filesystem::create_directory_symlink(elsewhere, root + "/.git/" + folder);
           },
           std::string("<root>/.git/") + folder + " is a link to <elsewhere>, outside the repository"});
    }
  }
  const auto moveInside = [](const std::string& from, const std::string& to) {
    std::filesystem::rename(from, to);
    std::filesystem::create_directory_symlink(to, from);
  };
  cases.push_back({"logs a link inside the git folder", nothing,
                   [=](const std::string& root, const std::string&) {
                     moveInside(root + "/.git/logs", root + "/.git/moved-logs");
                   },
                   "", kNone});
  cases.push_back({"refs/heads a link to a folder of the device holding a FIFO", nothing,
                   [=](const std::string& root, const std::string&) {
                     moveInside(root + "/.git/refs/heads", root + "/heads");
                     fifo(root + "/heads/other");
                   },
                   "<root>/.git/refs/heads/other is a FIFO, not a regular file or folder"});
  // The git folder moved out, and `.git` a file naming it ("gitdir: <folder>").
  const auto gitlink = [](const std::string& text, off_t size) {
    return [=](const std::string& root, const std::string& elsewhere) {
      std::filesystem::remove_all(root + "/.git");
      std::string bytes = text;
      if (const size_t at = bytes.find("<elsewhere>"); at != std::string::npos) bytes.replace(at, 11, elsewhere);
      WriteFile(root + "/.git", bytes);
      if (size) {
        ASSERT_EQ(::truncate((root + "/.git").c_str(), size), 0);
      }
    };
  };
  const auto copyGit = [](const std::string& root, const std::string& elsewhere) {
    std::filesystem::copy(root + "/.git", elsewhere, std::filesystem::copy_options::recursive);
  };
  cases.push_back({"a .git file naming a sound git folder", copyGit, gitlink("gitdir: ../elsewhere\n", 0), "",
                   kNone, false});
  cases.push_back({"a .git file naming a git folder with a FIFO config",
                   [=](const std::string& root, const std::string& elsewhere) {
                     copyGit(root, elsewhere);
                     fifo(elsewhere + "/config");
                   },
                   gitlink("gitdir: <elsewhere>\n", 0), "<elsewhere>/config is a FIFO, not a regular file or folder"});
  cases.push_back({"a .git file of 2 GB", copyGit, gitlink("gitdir: <elsewhere>\n", off_t(2) << 30),
                   "<root>/.git is a file of 2147483648 bytes, too large to name a git folder (at most 4096)"});
  cases.push_back({"a .git file of 100 KB", copyGit, gitlink("gitdir: <elsewhere>\n", 100 << 10),
                   "<root>/.git is a file of 102400 bytes, too large to name a git folder"});
  cases.push_back({".git a FIFO", nothing, [=](const std::string& root, const std::string&) {
                     std::filesystem::remove_all(root + "/.git");
                     fifo(root + "/.git");
                   },
                   "<root>/.git is a FIFO, not a regular file or folder"});
  cases.push_back({"commondir naming a git folder with a FIFO config",
                   [=](const std::string& root, const std::string& elsewhere) {
                     copyGit(root, elsewhere);
                     fifo(elsewhere + "/config");
                   },
                   [](const std::string& root, const std::string& elsewhere) {
                     WriteFile(root + "/.git/commondir", elsewhere + "\n");
                   },
                   "<elsewhere>/config is a FIFO, not a regular file or folder"});
  cases.push_back({".gitattributes a FIFO", nothing,
                   [=](const std::string& root, const std::string&) { fifo(root + "/.gitattributes"); },
                   "<root>/.gitattributes is a FIFO, not a regular file", kCommit});
  // What the configuration names: an include (plain or conditional) and the files and folders of core.
  const auto configure = [](const std::string& text) {
    return [=](const std::string& root, const std::string& elsewhere) {
      std::string bytes = text;
      for (size_t at; (at = bytes.find("<elsewhere>")) != std::string::npos;) bytes.replace(at, 11, elsewhere);
      WriteFile(root + "/.git/config", ReadFile(root + "/.git/config") + bytes);
    };
  };
  const auto outside = [&](const std::string& name, off_t size) {
    return [=](const std::string&, const std::string& elsewhere) {
      std::filesystem::create_directories(elsewhere);
      if (size == 0) {
        fifo(elsewhere + "/" + name);
      } else {
        WriteFile(elsewhere + "/" + name, "[core]\n");
        ASSERT_EQ(::truncate((elsewhere + "/" + name).c_str(), size), 0);
      }
    };
  };
  constexpr off_t k400MB = off_t(400) << 20;
  for (const char* include : {"[include]\n\tpath = ", "[includeIf \"gitdir:/\"]\n  path = "}) {
    cases.push_back({std::string(include) + "a FIFO", outside("fifo", 0),
                     configure(include + std::string("<elsewhere>/fifo\n")),
                     "<root>/.git/config names <elsewhere>/fifo (", kLogs | kCommit});
    cases.push_back({std::string(include) + "a file of 400 MB", outside("huge", k400MB),
                     configure(include + std::string("\"<elsewhere>/huge\" ; a comment\n")),
                     "<elsewhere>/huge is a file of 419430400 bytes, more than git reads there (at most 8388608)"});
    cases.push_back({std::string(include) + "/dev/zero", nothing, configure(include + std::string("/dev/zero\n")),
                     "<root>/.git/config names /dev/zero (", kLogs | kCommit});
  }
  cases.push_back({"an include of an include of a FIFO",
                   [=](const std::string& root, const std::string& elsewhere) {
                     outside("fifo", 0)(root, elsewhere);
                     WriteFile(elsewhere + "/first", "[include]\n\tpath = fifo\n");
                   },
                   configure("[include]\n\tpath = <elsewhere>/first\n"),
                   "<elsewhere>/first names <elsewhere>/fifo (include.path), which is a FIFO, not a regular file or "
                   "folder"});
  for (const auto& [key, name] : {std::pair{"attributesFile", "attributesfile"}, {"ExcludesFile", "excludesfile"}})
    cases.push_back({std::string("core.") + key + " a FIFO", outside("fifo", 0),
                     configure(std::string("[core]\n\t") + key + " = <elsewhere>/fifo\n"),
                     std::string("<root>/.git/config names <elsewhere>/fifo (core.") + name + "), which is a FIFO"});
  // Another working folder (or none) would have libgit2 commit the files there in place of the device's notes.
  const auto deviceTextOnly = [](Repo& repo) {
    EXPECT_TRUE(repo.HasObject("two"));
    EXPECT_FALSE(repo.HasObject("OUTSIDE stale copy"));
    EXPECT_FALSE(repo.HasObject("three"));
  };
  const auto outsideNote = [=](const std::string& root, const std::string& elsewhere) {
    outside(".gitattributes", 0)(root, elsewhere);
    WriteFile(elsewhere + "/a.jotlet", "OUTSIDE stale copy");
  };
  for (const char* worktree : {"<elsewhere>", "../../elsewhere", "\"<elsewhere>\" # the other one"})
    cases.push_back({std::string("core.worktree ") + worktree + ", holding the same note and a FIFO .gitattributes",
                     outsideNote, configure(std::string("[core]\n\tworktree = ") + worktree + "\n"),
                     "names <elsewhere> (core.worktree), not the device folder", kLogs | kCommit, true,
                     deviceTextOnly});
  cases.push_back({"core.worktree a FIFO", outside("fifo", 0), configure("[core]\n\tworktree = <elsewhere>/fifo\n"),
                   "<root>/.git/config names <elsewhere>/fifo (core.worktree), not the device folder"});
  cases.push_back({"core.worktree in an include", outsideNote,
                   [=](const std::string& root, const std::string& elsewhere) {
                     WriteFile(elsewhere + "/more", "[CORE]\n\tWorkTree = " + elsewhere + "\n");
                     configure("[include]\n\tpath = <elsewhere>/more\n")(root, elsewhere);
                   },
                   "<elsewhere>/more names <elsewhere> (core.worktree), not the device folder", kLogs | kCommit, true,
                   deviceTextOnly});
  cases.push_back({"core.worktree naming the device folder itself", nothing, configure("[core]\n\tworktree = ..\n"),
                   "", kNone});
  for (const char* bare : {"bare = true", "bare", "Bare = yes"})
    cases.push_back({std::string("core.") + bare, nothing, configure(std::string("[core]\n\t") + bare + "\n"),
                     "<root>/.git/config makes the repository bare (core.bare)", kLogs | kCommit});
  // An include of a FIFO in the spellings libgit2 reads.
  const std::string fifoReason = "<root>/.git/config names <elsewhere>/fifo (include";
  const auto bom = [](const std::string& text) {
    return [=](const std::string& root, const std::string& elsewhere) {
      std::string bytes = text;
      for (size_t at; (at = bytes.find("<elsewhere>")) != std::string::npos;) bytes.replace(at, 11, elsewhere);
      WriteFile(root + "/.git/config", "\xEF\xBB\xBF" + bytes + ReadFile(root + "/.git/config"));
    };
  };
  cases.push_back({"a byte-order mark before an include of a FIFO", outside("fifo", 0),
                   bom("[include]\n\tpath = <elsewhere>/fifo\n"), fifoReason});
  cases.push_back({"a byte-order mark right before [include] with its path on the same line", outside("fifo", 0),
                   bom("[include]path=<elsewhere>/fifo\n"), fifoReason});
  for (const char* spelling :
       {"[Include]\n\tPATH = <elsewhere>/fifo\n", "[include] path = <elsewhere>/fifo\n",
        "[include]\n\tpath\r= <elsewhere>/fifo\r\n", "[include]\n\tpath =\v<elsewhere>/fifo\f\n",
        "[include]\n\tpath = <elsewhere>/\\\n# a comment\n\nfi\\\nfo\n", "[include]\n\tpath = \"<elsewhere>/fi\"fo ; x\n",
        "[includeIf \"gitdir:/\"] path = <elsewhere>/fifo\n", "[INCLUDEIF \"gitdir:\\\"x]\"]\n\tpath = <elsewhere>/fifo\n"})
    cases.push_back({std::string("an include spelt ") + spelling, outside("fifo", 0), configure(spelling), fifoReason});
  // Attribute and exclude files are read whole: sparse ones of 2 GB.
  constexpr off_t k2GB = off_t(2) << 30;
  const std::string k2GBReason = " is a file of 2147483648 bytes, more than git reads there (at most 8388608)";
  for (const auto& [key, name] : {std::pair{"attributesFile", "attrs"}, {"excludesFile", "ignore"}})
    cases.push_back({std::string("core.") + key + " of 2 GB", outside(name, k2GB),
                     configure(std::string("[core]\n\t") + key + " = <elsewhere>/" + name + "\n"),
                     std::string("<elsewhere>/") + name + k2GBReason});
  for (const char* name : {"info/attributes", "info/exclude"})
    cases.push_back({std::string(name) + " of 2 GB", nothing,
                     [=](const std::string& root, const std::string&) {
                       std::filesystem::create_directories(root + "/.git/info");
                       WriteFile(root + "/.git/" + name, "# nothing\n");
                       ASSERT_EQ(::truncate((root + "/.git/" + name).c_str(), k2GB), 0);
                     },
                     std::string("<root>/.git/") + name + k2GBReason});
  cases.push_back({".gitattributes of 2 GB", nothing,
                   [=](const std::string& root, const std::string&) {
                     WriteFile(root + "/.gitattributes", "* -text\n");
                     ASSERT_EQ(::truncate((root + "/.gitattributes").c_str(), k2GB), 0);
                   },
                   "a.jotlet is not committed: <root>/.gitattributes" + k2GBReason, kCommit});
  // Files libgit2 reads whole, sparse here.
  for (const char* name : {"HEAD", "refs/heads/master", "packed-refs", "config"})
    cases.push_back({std::string(name) + " of 400 MB", nothing,
                     [=](const std::string& root, const std::string&) {
                       const std::string file = root + "/.git/" + name;
                       if (!std::filesystem::exists(file)) WriteFile(file, "# pack-refs with: peeled\n");
                       ASSERT_EQ(::truncate(file.c_str(), k400MB), 0);
                     },
                     std::string("<root>/.git/") + name + " is a file of 419430400 bytes, more than git reads there"});

  for (const bool later : {false, true}) {
    for (const Case& c : cases) {
      if (later && !c.later) continue;
      SCOPED_TRACE(c.name + (later ? ", made while open" : ", there at the start"));
      TempDir outer;
      const std::string root = RealPath(outer.path()) + "/device", elsewhere = RealPath(outer.path()) + "/elsewhere";
      ASSERT_NO_FATAL_FAILURE(CommitTwoVersions(root));
      ASSERT_EQ(Repo(root).HeadBranch(), "refs/heads/master");
      ASSERT_NO_FATAL_FAILURE(c.prepare(root, elsewhere));
      // What the outside and the device hold once damaged: nothing of it is written.
      const std::string before = logs_.file("before");
      const auto damage = [&] {
        c.damage(root, elsewhere);
        WriteFile(before, Listing(outer.path()));
      };
      if (!later) {
        ASSERT_NO_FATAL_FAILURE(damage());
      }
      const std::optional<Outcome> answer = HistoryThenCommit(root, later ? damage : std::function<void()>());
      if (!answer) {
        ADD_FAILURE() << "the repository held the client (or it crashed)";
        continue;
      }
      std::string reason = c.reason;
      for (const auto& [name, path] : {std::pair{std::string("<root>"), root}, {std::string("<elsewhere>"), elsewhere}})
        for (size_t at; (at = reason.find(name)) != std::string::npos;) reason.replace(at, name.size(), path);
      EXPECT_EQ(answer->logs, c.stops & kLogs ? "0" : "2");
      EXPECT_EQ(answer->committed, c.stops & kCommit ? "0" : "1");
      EXPECT_EQ(answer->logsAfter, c.stops & kLogs ? "0" : c.stops & kCommit ? "2" : "3");
      if (!(c.stops & kLogs)) {
        EXPECT_EQ(answer->readProblem, "");
      }
      if (c.stops == kNone) {
        EXPECT_EQ(answer->commitProblem, "");
        EXPECT_EQ(GitClient(root).GetRevisionContent("", "HEAD:a.jotlet").value, "three");
        continue;
      }
      if (c.stops & kLogs) {
        EXPECT_NE(answer->readProblem.find(reason), std::string::npos) << answer->readProblem;
      }
      EXPECT_NE(answer->commitProblem.find(reason), std::string::npos) << answer->commitProblem;
      EXPECT_NE(LogText().find(reason), std::string::npos);
      EXPECT_EQ(Listing(outer.path()), ReadFile(before));
      if (c.check) {
        Repo repo(root);
        c.check(repo);
      }
    }
  }
}

// A path whose attributes or file cannot be read is skipped with a WARN and its reason kept for History; the
// other notes of the batch are committed, and once mended the path is committed with the next batch. Each
// case at the start and made while the repository is open, in a child process (a wait would end it).
TEST_F(GitClientTest, ADamagedPathCostsOnlyItself) {
  constexpr off_t k2GB = off_t(2) << 30;
  const auto sparse = [=](const std::string& path) {
    std::filesystem::remove(path);
    WriteFile(path, "* -text\n");
    ASSERT_EQ(::truncate(path.c_str(), k2GB), 0);
  };
  const auto fifo = [](const std::string& path) {
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  };
  const struct {
    const char* name;
    const char* damaged;  // the file damaged, in the device
    std::function<void(const std::string& file)> damage;
    const char* reason;   // after "sub/n.jotlet is not committed: "
  } cases[] = {
      {"a FIFO .gitattributes in a subfolder", "sub/.gitattributes", fifo,
       "<root>/sub/.gitattributes is a FIFO, not a regular file"},
      {"a .gitattributes of 2 GB in a subfolder", "sub/.gitattributes", sparse,
       "<root>/sub/.gitattributes is a file of 2147483648 bytes, more than git reads there (at most 8388608)"},
      {"a note of 2 GB", "sub/n.jotlet", sparse,
       "it is a file of 2147483648 bytes, more than a note holds (at most 268435456)"},
      {"a FIFO note", "sub/n.jotlet", fifo, "not a regular file"},
  };
  for (const auto& c : cases) {
    for (const bool later : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (later ? ", made while open" : ", there at the start"));
      TempDir dir;
      const std::string root = RealPath(dir.path());
      WriteFile(root + "/a.jotlet", "a1");
      WriteFile(root + "/sub/n.jotlet", "n1");
      ASSERT_EQ(GitClient(root).CommitPaths({"a.jotlet", "sub/n.jotlet"}).value.paths.size(), 2u);
      const std::string damaged = root + "/" + c.damaged;
      if (!later) {
        ASSERT_NO_FATAL_FAILURE(c.damage(damaged));
      }
      const size_t logged = LogText().size();
      const std::optional<std::string> answer = Within(std::chrono::seconds(60), [&] {
        version::BoundedGitClient client(root);
        if (later) c.damage(damaged);
        WriteFile(root + "/a.jotlet", "a2");
        const version::GitResult<version::Committed> commit = client.CommitPaths({"a.jotlet", "sub/n.jotlet"});
        std::string committed;
        for (const std::string& path : commit.value.paths) committed += path + " ";
        // The batch went on: the commit worked, and it names the path it left out.
        return committed + "\n" + commit.problem + "\n" + version::SkippedText(commit.value.skipped);
      });
      ASSERT_TRUE(answer) << "the repository held the client (or it crashed)";
      std::string reason = std::string("sub/n.jotlet is not committed: ") + c.reason;
      if (const size_t at = reason.find("<root>"); at != std::string::npos) reason.replace(at, 6, root);
      EXPECT_EQ(*answer, "a.jotlet \n\n" + reason);
      EXPECT_NE(LogText().find("WARN [version::GitClient::CommitPaths@", logged), std::string::npos);
      EXPECT_NE(LogText().find("git skips sub/n.jotlet: ", logged), std::string::npos);
      GitClient client(root);
      EXPECT_EQ(client.GetRevisionContent("", "HEAD:a.jotlet").value, "a2");
      EXPECT_EQ(client.GetRevisionContent("", "HEAD:sub/n.jotlet").value, "n1");
      // Mended, the path goes with the next batch, and History shows no problem.
      std::filesystem::remove(damaged);
      WriteFile(root + "/sub/n.jotlet", "n2");
      const version::GitResult<version::Committed> mended = client.CommitPaths({"sub/n.jotlet"});
      EXPECT_EQ(mended.value.paths, std::set<std::string>{"sub/n.jotlet"});
      EXPECT_EQ(mended.problem, "");
      EXPECT_TRUE(mended.value.skipped.empty());
      EXPECT_EQ(client.GetRevisionContent("", "HEAD:sub/n.jotlet").value, "n2");
    }
  }
}

size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// One client serves several threads (the UI, the history reader, the leftover commit): each call answers with
// its own outcome, never that of another thread's call beside it.
TEST_F(GitClientTest, EachCallAnswersWithItsOwnOutcomeBesideOthers) {
  const std::string root = RealPath(root_.path());
  std::string oldest;
  {
    GitClient client(root);
    for (const char* text : {"one", "two", "three"}) {
      WriteFile(root + "/a.jotlet", text);
      ASSERT_EQ(client.CommitPaths({"a.jotlet"}).value.paths.size(), 1u);
      if (oldest.empty()) oldest = Repo(root).HeadId();
    }
  }
  // The oldest commit damaged: History fails; commits on top of HEAD still work.
  const std::string file = root + "/.git/objects/" + oldest.substr(0, 2) + "/" + oldest.substr(2);
  ::chmod(file.c_str(), 0644);
  WriteFile(file, ReadFile(file).substr(0, 20));

  // In a child: libgit2 leaks a little of each walk that meets a damaged commit.
  const std::optional<std::string> answer = Within(std::chrono::seconds(120), [&] {
    version::BoundedGitClient client(root);
    std::mutex mutex;
    std::string report;
    const auto note = [&](const std::string& what) {
      std::lock_guard<std::mutex> lock(mutex);
      report += what + "\n";
    };
    std::thread history([&] {
      for (int i = 0; i < 40; ++i) {
        const version::GitResult<version::GitLogList> read = client.GetFileLogs("a.jotlet");
        if (read.problem.find("is cut short") == std::string::npos) note("history: " + read.problem);
      }
    });
    for (int i = 0; i < 40; ++i) {
      WriteFile(root + "/b.jotlet", "b" + std::to_string(i));
      const version::GitResult<version::Committed> commit = client.CommitPaths({"b.jotlet"});
      if (commit.value.paths.size() != 1 || !commit.problem.empty()) note("commit: " + commit.problem);
    }
    history.join();
    return report;
  });
  ASSERT_TRUE(answer) << "the repository held the client (or it crashed)";
  EXPECT_EQ(*answer, "");
}

// Fills the file system of `file` to `free` bytes short of full.
void FillUpTo(const std::string& file, off_t free) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const std::string chunk(4096, 'f');
  off_t size = 0;
  while (::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size())) size += off_t(chunk.size());
  (void)!::ftruncate(fd, std::max<off_t>(0, size - free));
  ::close(fd);
}

// On a disk about full a commit is made, or it fails with git's reason in an ERROR line: one that was not stored
// is never answered as made (libgit2 answers success for a commit object whose write met a full disk).
TEST_F(GitClientTest, ACommitOnAFullDiskIsMadeOrFailsWithItsReason) {
  const std::string disk = RealPath(root_.path());
  const std::optional<std::string> answer = Within(std::chrono::seconds(120), [&]() -> std::string {
    // A small file system of its own, seen by this process only.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0)
      return "skip";
    std::string note;
    for (int i = 0; i < 20000; ++i) note += std::to_string(i * 7919 % 10007) + " ";
    std::string report;
    int made = 0, failed = 0;
    // Left free: from nothing to room for the whole commit, so that each of its writes meets the full disk once.
    for (off_t free = 0; free <= 128 * 1024; free += 4096) {
      const std::string root = disk + "/device", text = note + std::to_string(free);
      std::filesystem::remove_all(root);
      std::filesystem::remove(disk + "/fill");
      WriteFile(root + "/a.jotlet", "one");
      GitClient client(root);
      if (client.CommitPaths({"a.jotlet"}).value.paths.size() != 1) return "the first commit failed";
      WriteFile(root + "/a.jotlet", text);
      FillUpTo(disk + "/fill", free);
      const size_t logged = LogText().size();
      const version::GitResult<version::Committed> commit = client.CommitPaths({"a.jotlet"});
      const bool stored = client.GetRevisionContent("", "HEAD:a.jotlet").value == text;
      const std::string when = std::to_string(free / 1024) + " KB free: ";
      if (!commit.value.paths.empty()) {
        ++made;
        if (!stored) report += when + "answered as made, HEAD holds the text before\n";
        continue;
      }
      ++failed;
      const std::string why = commit.problem.empty() ? version::SkippedText(commit.value.skipped) : commit.problem;
      if (why.find("No space left on device") == std::string::npos) report += when + "the reason: " + why + "\n";
      if (LogText().find(" ERROR [version::GitClient::", logged) == std::string::npos) report += when + "no ERROR\n";
    }
    if (!made || !failed) report += "the disk never let a commit be made, or never stopped one\n";
    return report;
  });
  ASSERT_TRUE(answer) << "the commit hung (or crashed)";
  if (*answer == "skip") GTEST_SKIP() << "no file system of its own can be mounted here (needs CAP_SYS_ADMIN)";
  EXPECT_EQ(*answer, "");
}

// A commit that outlives its bound (a large note to hash and compress) keeps the repository's one worker: the
// other client of the same repository is told "busy" at once, adds no thread however often History is read,
// and never enters libgit2 beside it; when the commit lands, it is a commit: the late-commit handler hears of
// it, the problem is gone and History lists the version.
TEST_F(GitClientTest, ACommitPastItsBoundKeepsTheRepositoryAndLandsLate) {
  TempDir dir;
  const std::string root = RealPath(dir.path());
  WriteFile(root + "/a.jotlet", "a1");
  ASSERT_EQ(GitClient(root).CommitPaths({"a.jotlet"}).value.paths.size(), 1u);
  WriteFile(root + "/a.jotlet", "a2");
  WriteFile(root + "/big.jotlet", "big");
  ASSERT_EQ(::truncate((root + "/big.jotlet").c_str(), off_t(250) << 20), 0);
  const std::optional<std::string> answer = Within(std::chrono::seconds(120), [&] {
    std::string report;
    const auto check = [&](bool good, const std::string& what) {
      if (!good) report += what + "\n";
    };
    version::BoundedGitClient::Bounds quick;
    quick.commit = std::chrono::milliseconds(1);
    version::BoundedGitClient slow(root, quick);
    version::BoundedGitClient other(root);
    auto landed = std::make_shared<std::promise<std::set<std::string>>>();
    slow.SetLateCommitHandler([landed](const std::set<std::string>& paths) { landed->set_value(paths); });
    auto done = landed->get_future();
    const version::GitResult<version::Committed> given = slow.CommitPaths({"a.jotlet", "big.jotlet"});
    check(given.value.paths.empty() && given.missed, "the slow commit answered in time");
    check(given.problem.find("git did not answer within") == 0, "slow: " + given.problem);
    const size_t threads = ThreadCount();
    for (int i = 0; i < 20; ++i) {
      const version::GitResult<version::GitLogList> read = other.GetFileLogs("a.jotlet");
      if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
      check(read.value.empty() && read.missed, "History read beside the commit");
      check(read.problem.find("busy: git has been committing for ") == 0, "other: " + read.problem);
    }
    check(ThreadCount() == threads, "threads: " + std::to_string(threads) + " then " + std::to_string(ThreadCount()));
    check(done.wait_for(std::chrono::seconds(100)) == std::future_status::ready, "the commit never landed");
    if (done.valid() && done.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
      check(done.get() == std::set<std::string>{"a.jotlet", "big.jotlet"}, "landed other paths");
    const version::GitResult<version::GitLogList> after = other.GetFileLogs("a.jotlet");
    check(after.value.size() == 2 && !after.missed, "History after: " + after.problem);
    check(other.GetRevisionContent("", "HEAD:a.jotlet").value == "a2", "HEAD holds another text");
    check(version::BoundedGitClient::MostThreadsInGit(root) == 1,
          "threads in libgit2 at once: " + std::to_string(version::BoundedGitClient::MostThreadsInGit(root)));
    check(ThreadCount() == threads, "threads at the end");
    return report;
  });
  ASSERT_TRUE(answer) << "the repository held the client (or it crashed)";
  EXPECT_EQ(*answer, "");
  EXPECT_NE(LogText().find("ended committing after"), std::string::npos);
}

// Staging a note reads the .gitattributes of each of its folders, up to the root.
TEST(AttributesFault, LooksAtEachFolderOfThePathUpToTheRoot) {
  TempDir root;
  WriteFile(root.file("a/.gitattributes"), "* -text\n");
  std::filesystem::create_directories(root.file("a/b"));
  ASSERT_EQ(::mkfifo(root.file("a/b/.gitattributes").c_str(), 0644), 0);
  std::filesystem::create_directories(root.file("c/.gitattributes"));
  std::filesystem::create_directories(root.file("d"));
  std::filesystem::create_symlink("../a/.gitattributes", root.file("d/.gitattributes"));
  WriteFile(root.file("e/.gitattributes"), "* -text\n");
  ASSERT_EQ(::truncate(root.file("e/.gitattributes").c_str(), off_t(2) << 30), 0);
  const struct {
    const char* path;
    std::string fault;
  } cases[] = {
      {"n.jotlet", ""},
      {"a/n.jotlet", ""},
      {"a/b/n.jotlet", root.path() + "/a/b/.gitattributes is a FIFO, not a regular file"},
      {"a/b/c/n.jotlet", root.path() + "/a/b/.gitattributes is a FIFO, not a regular file"},
      {"c/x/n.jotlet", root.path() + "/c/.gitattributes is a folder, not a regular file"},
      {"d/n.jotlet", root.path() + "/d/.gitattributes is a link, not a regular file"},
      {"e/n.jotlet", root.path() + "/e/.gitattributes is a file of 2147483648 bytes, more than git reads there (at "
                                   "most 8388608)"},
  };
  for (const auto& c : cases) EXPECT_EQ(git::AttributesFault(root.path(), c.path), c.fault) << c.path;
}

// HEAD on a branch with no commit is a new repository, unless other branches or HEAD's log show commits: then
// History says why it lists nothing, and commits go on (on HEAD's branch).
TEST_F(GitClientTest, HeadOnAMissingBranchWarnsOnlyWhenTheRepositoryHasCommits) {
  const struct {
    const char* name;
    bool history;     // commits on master before HEAD moves
    const char* master;  // what becomes of master: "loose", "packed" (only in packed-refs) or "removed"
    const char* warn;    // in the problem and the WARN; "" for none
  } cases[] = {
      {"new repository", false, "", ""},
      {"history on master", true, "loose",
       "its HEAD names refs/heads/nowhere, which does not exist, while refs/heads/master holds commits"},
      {"history on a packed master", true, "packed", "while refs/heads/master holds commits"},
      {"history whose branch was removed", true, "removed", "while HEAD's log names commits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    WriteFile(root.file("a.jotlet"), "one");
    if (c.history) {
      ASSERT_EQ(GitClient(root.path()).CommitPaths({"a.jotlet"}).value.paths.size(), 1u);
      const std::string id = Repo(root.path()).HeadId(), master = c.master;
      if (master != "loose") std::filesystem::remove(root.file(".git/refs/heads/master"));
      if (master == "packed")
        WriteFile(root.file(".git/packed-refs"),
                  "# pack-refs with: peeled fully-peeled sorted \n" + id + " refs/heads/master\n");
      if (master != "removed") WriteFile(root.file(".git/HEAD"), "ref: refs/heads/nowhere\n");
    }
    GitClient client(root.path());
    const size_t logged = LogText().size();
    const version::GitResult<version::GitLogList> read = client.GetFileLogs("a.jotlet");
    EXPECT_TRUE(read.value.empty());
    EXPECT_NE(read.problem.find(c.warn), std::string::npos) << read.problem;
    EXPECT_EQ(read.problem.empty(), *c.warn == '\0') << read.problem;
    EXPECT_EQ(LogText().find(" WARN ", logged) != std::string::npos, *c.warn != '\0') << LogText().substr(logged);
    WriteFile(root.file("a.jotlet"), "two");
    const version::GitResult<version::Committed> commit = client.CommitPaths({"a.jotlet"});
    EXPECT_EQ(commit.value.paths, std::set<std::string>{"a.jotlet"});
    EXPECT_EQ(commit.problem, "");
  }
}

}  // namespace

namespace {

// The user's own git configuration (system, global, XDG) and the attributes and ignore files beside it are looked
// for nowhere: what they name cannot reach a device's repository.
TEST(GitLibrary, LooksForNoConfigurationOfTheUser) {
  ASSERT_TRUE(git::EnsureLibrary());
  for (const int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_GLOBAL, GIT_CONFIG_LEVEL_XDG,
                          GIT_CONFIG_LEVEL_PROGRAMDATA}) {
    git_buf path = GIT_BUF_INIT;
    ASSERT_EQ(git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &path), 0);
    EXPECT_EQ(std::string(path.ptr ? path.ptr : ""), "") << "level " << level;
    git_buf_dispose(&path);
  }
}

// However long a file's history and however slow git is against the read's bound, its versions come a page at a
// time, newest first, none lost or repeated: each page reads for a sixth of the bound (here 300 ms for 20,000
// versions), and a page that waits for another step (one holds the worker half a second between two pages) is
// asked again, the walk going on where it stood.
TEST_F(GitClientTest, ALongHistoryIsReadInPagesWhateverGitsPace) {
  TempDir dir;
  const std::string root = RealPath(dir.path());
  constexpr int kVersions = 20000;
  ASSERT_TRUE(testsupport::WriteGitHistory(root, "n.jotlet", kVersions,
                                           [](int i) { return "version " + std::to_string(i); }));
  version::BoundedGitClient::Bounds slow;
  slow.read = std::chrono::milliseconds(300);
  version::BoundedGitClient client(root, slow);
  version::LogWalk walk("n.jotlet");
  version::GitLogList read;
  int pages = 0, missed = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!walk.complete && std::chrono::steady_clock::now() < giveUp) {
    version::GitResult<version::GitLogList> page = client.ReadLogPage(walk);
    EXPECT_TRUE(page.missed || page.problem.empty()) << page.problem;
    if (!page.value.empty() && ++pages == 1) {
      // Another step holds the worker longer than any caller waits.
      const auto worker = version::GitWorker::ForRepository(root);
      auto began = std::make_shared<std::atomic<bool>>(false);
      while (!*began)
        worker->Run<bool>(
            "holding",
            [began] {
              *began = true;
              std::this_thread::sleep_for(std::chrono::milliseconds(500));
              return true;
            },
            std::chrono::milliseconds(100));
    }
    read.splice(read.end(), page.value);
    if (page.missed) {
      ++missed;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_TRUE(walk.complete);
  ASSERT_EQ(read.size(), size_t(kVersions));
  EXPECT_GT(pages, 1) << "read in one go";
  EXPECT_GT(missed, 0) << "git was never busy";
  int64_t expected = 1577836800 + kVersions;
  for (const auto& log : read) ASSERT_EQ(log->time64, --expected) << "a version lost, repeated or out of order";
  EXPECT_EQ(client.GetRevisionContent("", read.front()->id).value, "version " + std::to_string(kVersions - 1));
  EXPECT_EQ(client.GetRevisionContent("", read.back()->id).value, "version 0");
}

}  // namespace
