/*
 * Tests the local device data source in a fresh per-user folder. Every path and name operation
 * must refuse escapes above the root, names that are not UTF-8, names beginning with a dot and
 * links leading outside, logging the refusal and leaving the tree unchanged. Other tests pin down
 * the listing order, exact saved bytes, the sweep of stale temporaries on open, walking and
 * removing a very deep chain of folders, creation, rename and removal. They also cover the commit
 * batch, which folds saves made within the 200 ms window into one git commit. Each test works
 * through the device's public methods, then checks the files, the log and git directly.
 */
#include "data/DataSourceDeviceLocal.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "data/DataTestUtil.h"
#include "lang/LanaugeUtils.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

class DeviceLocalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    datatest::EnsureUiLoop();
    // The device is built after scope has redirected XDG_DATA_HOME, so its root resolves to
    // scope.localRoot().
    device = std::make_unique<data::DataSourceDeviceLocal>(std::chrono::milliseconds(200));
    root = scope.localRoot();
    // Work started at open must finish before a test body runs; otherwise its log lines and
    // commits would mix with what the test checks.
    ASSERT_TRUE(datatest::PumpUntil([&] { return device->leftoversCommitted(); }));
    ASSERT_EQ(device->getLocalPath(), root);
    // Opening the device leaves a git repository at its root.
    ASSERT_TRUE(fs::is_directory(root + "/.git"));
  }

  std::string At(const std::string& relative) const { return root + "/" + relative; }

  // Names shown by a listing, in order.
  std::vector<std::string> ListedNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : device->listJotletFiles(folder)) names.push_back(entry->getName());
    return names;
  }

  bool LogHas(const std::string& text) const { return scope.log().find(text) != std::string::npos; }

  // Members are destroyed in reverse order, so device goes before scope and never outlives the XDG
  // redirection or the log file.
  datatest::UserFolderScope scope;
  std::unique_ptr<data::DataSourceDeviceLocal> device;
  std::string root;
};

// Every file and folder below the given folders, with file contents.
std::map<std::string, std::string> Snapshot(const std::vector<std::string>& folders) {
  // Each path maps to its contents or "<folder>", so comparing two snapshots shows any entry
  // created, removed or changed. The iterator does not follow directory links by default.
  std::map<std::string, std::string> tree;
  for (const std::string& folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string path = entry.path().string();
      tree[path] = entry.is_directory() ? "<folder>" : ReadFile(path);
    }
  }
  return tree;
}

TEST_F(DeviceLocalTest, OutsidePathsAndNamesAreRefusedByEveryOperation) {
  fs::create_directory(At("a"));
  WriteFile(At("note.jotlet"), "note");
  // root/../x resolves to a file beside the device folder, still inside the per-user folder the
  // snapshot covers.
  const std::string sibling = root + "/../x";
  WriteFile(sibling, "sibling");
  const std::string secret = scope.outside() + "/secret.jotlet";
  WriteFile(secret, "secret");
  // The snapshot spans the whole per-user folder and the outside folder, so a refused call that
  // still wrote anywhere shows up in the final comparison.
  const auto before = Snapshot({scope.xdg(), scope.outside()});

  // The explicit lengths keep the embedded NUL. "a\0/../../x" is 10 bytes, and code that stopped
  // at the NUL would see only a harmless "a".
  const std::string badPaths[] = {"../x", secret, "a/../../x", ".git/config", ".git", "a/../../../outside/secret.jotlet",
                                  std::string("a\0/../../x", 10), std::string("note.jotlet\0", 12)};
  using PathOp = std::function<bool(data::IDataSourceDevice&, const std::string&)>;  // true: refused
  const std::pair<const char*, PathOp> pathOps[] = {
      {"getJotletText", [](auto& d, auto& p) { return d.getJotletText(p).empty(); }},
      {"getJotletFile", [](auto& d, auto& p) { return d.getJotletFile(p) == nullptr; }},
      {"createJotlet", [](auto& d, auto& p) { return d.createJotlet(p, "n") == nullptr; }},
      {"createFolder", [](auto& d, auto& p) { return d.createFolder(p, "n"), true; }},
      {"listJotletFiles", [](auto& d, auto& p) { return d.listJotletFiles(p).empty(); }},
      {"removeJotlet", [](auto& d, auto& p) { return !d.removeJotlet(p); }},
      {"saveJotlet", [](auto& d, auto& p) { return d.saveJotlet(p, "overwritten"), true; }},
      {"renameJotlet", [](auto& d, auto& p) { return !d.renameJotlet(p, "n"); }},
      {"setCurrentDirectory", [](auto& d, auto& p) { return d.setCurrentDirectory(p), d.getCurrentDirectory() == "."; }},
      {"renameFolder", [](auto& d, auto& p) { return !d.renameFolder(p, "n"); }},
      {"commitGit", [](auto& d, auto& p) { return d.commitGit(p), true; }},
      {"getGitLogs", [](auto& d, auto& p) { return d.getGitLogs(p).empty(); }},
      {"getGitContent", [](auto& d, auto& p) { return d.getGitContent(p, "HEAD:config").empty(); }},
  };
  // Remembering the log's length before each call limits the search to what that call wrote.
  for (const auto& [name, op] : pathOps) {
    for (const std::string& bad : badPaths) {
      SCOPED_TRACE(std::string(name) + " of \"" + bad.c_str() + "\"");
      const size_t logged = scope.log().size();
      EXPECT_TRUE(op(*device, bad));
      const std::string added = scope.log().substr(logged);
      EXPECT_NE(added.find(" WARN "), std::string::npos);
      EXPECT_NE(added.find("refused"), std::string::npos);
    }
  }

  // These cover a separator, the two dot names, an empty name, an escape, an absolute name and an
  // embedded NUL.
  const std::string badNames[] = {"a/b", "..", ".", "", "../x", "/x", std::string("x\0y", 3)};
  using NameOp = std::function<bool(data::IDataSourceDevice&, const std::string&)>;
  const std::pair<const char*, NameOp> nameOps[] = {
      {"getImagePath", [](auto& d, auto& n) { return d.getImagePath(n).empty(); }},
      {"createJotlet", [](auto& d, auto& n) { return d.createJotlet("a", n) == nullptr; }},
      {"createFolder", [](auto& d, auto& n) { return d.createFolder("a", n), true; }},
      {"renameJotlet", [](auto& d, auto& n) { return !d.renameJotlet("note.jotlet", n); }},
      {"renameFolder", [](auto& d, auto& n) { return !d.renameFolder("a", n); }},
  };
  for (const auto& [name, op] : nameOps) {
    for (const std::string& bad : badNames) {
      SCOPED_TRACE(std::string(name) + " with \"" + bad.c_str() + "\"");
      const size_t logged = scope.log().size();
      EXPECT_TRUE(op(*device, bad));
      // Name refusals are checked only for "refused", not for the WARN level.
      EXPECT_NE(scope.log().substr(logged).find("refused"), std::string::npos);
    }
  }

  // No refused call queued a path for the commit batch.
  EXPECT_TRUE(device->commitBatch().pending().empty());
  EXPECT_EQ(Snapshot({scope.xdg(), scope.outside()}), before);
}

struct ListedItem {
  const char* name;
  bool folder;
  // seconds and nanoseconds become the item's modification time.
  int64_t seconds;
  long nanoseconds;
};

struct ListingCase {
  const char* label;
  std::vector<ListedItem> items;
  // Notes are shown without ".jotlet"; folders are shown by their full name.
  std::vector<std::string> shown;
};

TEST_F(DeviceLocalTest, ListingOrder) {
  // Folders come first, then notes, each older first; a tie within a millisecond falls back to the
  // full name bytes. For example, B at 100.3 s lists before A at 100.7 s. In the last case, "a
  // shared.jotlet" comes after "a shared long…" because its '.' (0x2E) is greater than the space
  // (0x20) at the same position. The 0xC3 byte sorts after 'z', so bytes compare as unsigned.
  const ListingCase cases[] = {
      {"folders first, then older notes first",
       {{"Alpha.jotlet", false, 200, 0}, {"Beta.jotlet", false, 100, 0}, {"Gamma", true, 300, 0}},
       {"Gamma", "Beta", "Alpha"}},
      {"folders by date, before every note",
       {{"newer", true, 500, 0}, {"older", true, 100, 0}, {"n.jotlet", false, 50, 0}},
       {"older", "newer", "n"}},
      {"milliseconds count",
       {{"A.jotlet", false, 100, 700000000}, {"B.jotlet", false, 100, 300000000}},
       {"B", "A"}},
      {"hidden names left out, except quick notes and images",
       {{".quicknote", true, 20, 0}, {".image", true, 10, 0}, {".git", true, 5, 0}, {".hidden.jotlet", false, 1, 0},
        {"n.jotlet", false, 2, 0}},
       {".image", ".quicknote", "n"}},
      {"same millisecond: by name bytes, past a long shared beginning",
       {{"a shared long beginning z.jotlet", false, 100, 0}, {"a shared long beginning \xC3\xA9.jotlet", false, 100, 0},
        {"a shared long beginning a.jotlet", false, 100, 0}, {"a shared.jotlet", false, 100, 0},
        {"Z.jotlet", false, 100, 0}},
       {"Z", "a shared long beginning a", "a shared long beginning z", "a shared long beginning \xC3\xA9", "a shared"}},
  };
  int index = 0;
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own folder, so items of different cases never share a listing.
    const std::string folder = "case" + std::to_string(index++);
    fs::create_directory(At(folder));
    for (const ListedItem& item : c.items) {
      const std::string path = At(folder + "/" + item.name);
      if (item.folder) fs::create_directory(path);
      else WriteFile(path, "x");
      // The time is set after writing, since the write itself would change it.
      datatest::SetModifyTime(path, item.seconds, item.nanoseconds);
    }
    EXPECT_EQ(ListedNames(folder), c.shown);
  }

  // Entry paths are relative to the device root and include the listed folder.
  const auto listed = device->listJotletFiles("case0");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]->getRelativePath(), "case0/Gamma");
  EXPECT_EQ(listed[0]->getAbsolutePath(), At("case0/Gamma"));
  EXPECT_TRUE(listed[0]->isFolder());

  fs::create_directory(At(".quicknote"));
  WriteFile(At(".quicknote/q.jotlet"), "");
  const auto rootNames = ListedNames("");
  EXPECT_EQ(std::count(rootNames.begin(), rootNames.end(), ".git"), 0);
  EXPECT_EQ(std::count(rootNames.begin(), rootNames.end(), ".quicknote"), 1);
  // "", "." and "./" all list the root, and entries there carry no "./" prefix.
  EXPECT_EQ(ListedNames("."), rootNames);
  for (const auto& entry : device->listJotletFiles("./")) {
    EXPECT_EQ(At(entry->getRelativePath()), entry->getAbsolutePath());
    EXPECT_EQ(entry->getRelativePath().find('/'), std::string::npos) << entry->getRelativePath();
  }
  // Quick notes are listed with their path under .quicknote.
  const auto quick = device->listQuickJotlets();
  ASSERT_EQ(quick.size(), 1u);
  EXPECT_EQ(quick[0]->getRelativePath(), ".quicknote/q.jotlet");
  EXPECT_TRUE(device->listJotletFiles("missing").empty());
}

TEST_F(DeviceLocalTest, SavedBytesAreExact) {
  const std::pair<std::string, std::string> cases[] = {
      {"line feeds\nonly\n", "line feeds\nonly\n"},
      {"carriage\r\nreturns\r\n", "carriage\r\nreturns\r\n"},
      {"non-ASCII: é 日本 😀", "non-ASCII: é 日本 😀"},
      {"\xEF\xBB\xBFleading BOM kept as given", "\xEF\xBB\xBFleading BOM kept as given"},
      {"", ""},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  // Bytes are written as given, line endings and a leading BOM included; only the invalid 0xFF
  // byte is replaced by a three-byte sequence.
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text);
    device->saveJotlet("./note.jotlet", text);
    EXPECT_EQ(ReadFile(At("note.jotlet")), bytes);
    EXPECT_EQ(device->getJotletText("note.jotlet"), bytes);
  }
  // Pending paths form a set of normalized paths, so six saves of "./note.jotlet" leave the single
  // entry "note.jotlet".
  EXPECT_EQ(device->commitBatch().pending(), std::set<std::string>{"note.jotlet"});
}

TEST_F(DeviceLocalTest, SaveThatCannotWriteQueuesNoCommit) {
  fs::create_directory(At("folder.jotlet"));
  WriteFile(At("readonly.jotlet"), "read-only");
  ASSERT_EQ(::chmod(At("readonly.jotlet").c_str(), 0444), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"missing/x.jotlet", "does not exist"},
      {"folder.jotlet", "is not a file"},
      {"readonly.jotlet", "is read-only"},
      {"", "refused"},
  };
  // The four cases are a missing parent, a folder holding the name, a read-only file and an empty
  // path; each logs its own reason.
  for (const auto& [path, warning] : cases) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(device->saveJotlet(path, "text").saved());
    EXPECT_TRUE(LogHas(warning));
  }
  // A failed save creates no parent folder and changes neither the folder nor the read-only file's
  // content or mode.
  EXPECT_FALSE(fs::exists(At("missing")));
  EXPECT_TRUE(fs::is_directory(At("folder.jotlet")));
  EXPECT_EQ(ReadFile(At("readonly.jotlet")), "read-only");
  EXPECT_EQ(fs::status(At("readonly.jotlet")).permissions(), fs::perms(0444));
  EXPECT_TRUE(device->commitBatch().pending().empty());
  // A failed save does not schedule a batch.
  EXPECT_FALSE(device->commitBatch().scheduled());
}

TEST_F(DeviceLocalTest, CommitHeldBackByAnotherProgramsLockWaitsForIt) {
  device->saveJotlet("n.jotlet", "first");
  // The first batch must commit before the lock appears, so HEAD holds exactly one commit.
  ASSERT_TRUE(datatest::PumpUntil([&] { return !device->commitBatch().scheduled(); }));
  // Someone's own git commit holds the index while their editor is open.
  WriteFile(root + "/.git/index.lock", "");
  for (const char* text : {"second", "third"}) {
    device->saveJotlet("n.jotlet", text);
    ASSERT_TRUE(datatest::PumpUntil([&] { return !device->commitBatch().scheduled(); }));
    // While index.lock exists the batch skips its commit and keeps the path pending for the next
    // batch, instead of dropping it.
    EXPECT_EQ(device->commitBatch().pending(), std::set<std::string>{"n.jotlet"});
  }
  EXPECT_TRUE(fs::exists(root + "/.git/index.lock"));
  // Only the first save reached the history.
  EXPECT_EQ(datatest::Git(root, {"rev-list", "--count", "HEAD"}), "1");
  const std::string log = scope.log();
  EXPECT_EQ(log.find(" WARN "), log.rfind(" WARN ")) << log;  // one WARN
  EXPECT_NE(log.find("is locked"), std::string::npos) << log;

  // Once the lock is gone, the next batch commits the still-pending path along with the new save.
  fs::remove(root + "/.git/index.lock");
  device->saveJotlet("n.jotlet", "fourth");
  ASSERT_TRUE(datatest::PumpUntil([&] { return !device->commitBatch().scheduled(); }));
  EXPECT_TRUE(device->commitBatch().pending().empty());
  EXPECT_EQ(datatest::Git(root, {"show", "HEAD:n.jotlet"}), "fourth");
}

TEST_F(DeviceLocalTest, NoteWithANameNearTheLimitIsSaved) {
  std::string name;
  // The 247-byte name is within eight bytes of the 255-byte limit on one name in common Linux file
  // systems.
  for (int i = 0; i < 80; ++i) name += "\xE4\xB8\xAD";  // an 80-character Chinese title: 247 bytes with ".jotlet"
  ASSERT_NE(device->createJotlet("", name), nullptr);
  device->saveJotlet(name + ".jotlet", "saved");
  EXPECT_EQ(ReadFile(At(name + ".jotlet")), "saved");
  // The long name is queued exactly as saved.
  EXPECT_EQ(device->commitBatch().pending(), std::set<std::string>{name + ".jotlet"});
}

TEST_F(DeviceLocalTest, NamesThatAreNotUtf8AreRefused) {
  const std::string bad = "bad\xFF";
  const std::string spelled = "bad\xEF\xBF\xBD";  // how the bad name reads once converted
  // Each bad name sits beside its converted spelling. An operation that converted the name would
  // reach the spelled file or folder, so the unchanged snapshot shows neither was touched.
  WriteFile(At(bad + ".jotlet"), "content");
  WriteFile(At(spelled + ".jotlet"), "other");
  fs::create_directory(At(bad));
  fs::create_directory(At(spelled));
  WriteFile(At(spelled + "/n.jotlet"), "kept");
  const auto before = Snapshot({root});
  const std::pair<const char*, std::function<bool()>> cases[] = {
      {"getJotletText", [&] { return device->getJotletText(bad + ".jotlet").empty(); }},
      {"saveJotlet", [&] { return device->saveJotlet(bad + ".jotlet", ""), true; }},
      {"removeJotlet", [&] { return !device->removeJotlet(bad); }},
      {"renameJotlet", [&] { return !device->renameJotlet(bad + ".jotlet", "x"); }},
      {"renameJotlet to", [&] { return !device->renameJotlet(spelled + ".jotlet", bad); }},
      {"createJotlet", [&] { return device->createJotlet("", bad) == nullptr; }},
      {"createFolder", [&] { return device->createFolder("", "new\xFF"), true; }},
      {"listJotletFiles", [&] { return device->listJotletFiles(bad).empty(); }},
  };
  for (const auto& [name, refused] : cases) {
    SCOPED_TRACE(name);
    const size_t logged = scope.log().size();
    EXPECT_TRUE(refused());
    EXPECT_NE(scope.log().substr(logged).find("refused"), std::string::npos);
  }
  EXPECT_EQ(Snapshot({root}), before);
  EXPECT_TRUE(device->commitBatch().pending().empty());
}

TEST_F(DeviceLocalTest, FolderRemovalWalksBytesAndNeverFollowsLinks) {
  fs::create_directories(At("tree/sub"));
  // Inside tree are raw bad-byte names, their converted twins and a link to outside. Removal must
  // handle the raw bytes and remove the link without descending into it, which the surviving
  // kept.jotlet shows.
  WriteFile(At("tree/in\xFF.jotlet"), "x");
  fs::create_directory(At("tree/d\xFF"));
  WriteFile(At("tree/d\xFF/n.jotlet"), "n");
  fs::create_directory(At("tree/d\xEF\xBF\xBD"));
  WriteFile(At("tree/d\xEF\xBF\xBD/n.jotlet"), "n");
  WriteFile(scope.outside() + "/kept.jotlet", "kept");
  fs::create_directory_symlink(scope.outside(), At("tree/sub/out"));
  EXPECT_TRUE(device->removeJotlet("tree"));
  EXPECT_FALSE(fs::exists(At("tree")));
  EXPECT_EQ(ReadFile(scope.outside() + "/kept.jotlet"), "kept");
}

// A chain of folders deeper than any stack holds calls for: the device opens (the sweep and the look for notes
// walk it), the temporary at its bottom is swept, a note beside it is committed, and its removal removes it all.
TEST_F(DeviceLocalTest, AFolderChainFifteenThousandDeepIsWalkedAndRemoved) {
  // The fixture's device is dropped first, so the device opened below walks the chain during its
  // own open.
  device.reset();
  constexpr int kDepth = 15000;
  fs::create_directory(At("deep"));
  // The chain is built relative to open descriptors. A path 15000 levels deep is about 30000
  // bytes, far past Linux's 4096-byte PATH_MAX, so path-based calls could not reach the bottom.
  int fd = ::open(At("deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < kDepth && fd >= 0; ++level) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << level;
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  const int temporary = ::openat(fd, ".n.jotlet.tmp-Ab3dE9", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(temporary, 0);
  // This time lies long before the device opens, so the temporary counts as stale.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::futimens(temporary, old), 0);
  ::close(temporary);
  ::close(fd);
  WriteFile(At("deep/beside.jotlet"), "beside the chain");

  device = std::make_unique<data::DataSourceDeviceLocal>(std::chrono::milliseconds(200));
  // The time-out is raised to 120 s because the open walks the whole chain.
  ASSERT_TRUE(datatest::PumpUntil([&] { return device->leftoversCommitted(); }, std::chrono::seconds(120)));
  // Only the first three levels of the path are matched; the logged path runs the whole chain.
  EXPECT_TRUE(LogHas("removed the stale temporary file " + root + "/deep/d/d/d/")) << scope.log();
  // The note beside the chain was found and committed as a leftover.
  EXPECT_EQ(datatest::Git(root, {"show", "HEAD:deep/beside.jotlet"}), "beside the chain");
  EXPECT_TRUE(device->removeJotlet("deep"));
  EXPECT_FALSE(fs::exists(At("deep")));
}

TEST_F(DeviceLocalTest, LinksLeadingOutsideTheDeviceAreRefused) {
  WriteFile(scope.outside() + "/secret.jotlet", "secret");
  fs::create_directory_symlink(scope.outside(), At("out"));
  fs::create_symlink(scope.outside() + "/secret.jotlet", At("secret.jotlet"));
  fs::create_symlink(scope.outside() + "/missing.jotlet", At("dangling.jotlet"));
  // repo points at the repository itself, so a save through it would write into .git.
  fs::create_directory_symlink(root + "/.git", At("repo"));
  fs::create_directory(At("a"));
  // inner stays within the device; it is used at the end to show that such links are followed.
  fs::create_directory_symlink(At("a"), At("inner"));
  const auto before = Snapshot({scope.outside(), root + "/.git"});
  const std::pair<const char*, std::function<bool()>> cases[] = {
      {"read through a folder link", [&] { return device->getJotletText("out/secret.jotlet").empty(); }},
      {"read through a file link", [&] { return device->getJotletText("secret.jotlet").empty(); }},
      {"save through a folder link", [&] { return device->saveJotlet("out/new.jotlet", "x"), true; }},
      {"save through a file link", [&] { return device->saveJotlet("secret.jotlet", "x"), true; }},
      {"save through a dangling link", [&] { return device->saveJotlet("dangling.jotlet", "x"), true; }},
      {"save into the repository", [&] { return device->saveJotlet("repo/description", "x"), true; }},
      {"create in a folder link", [&] { return device->createJotlet("out", "n") == nullptr; }},
      {"folder in a folder link", [&] { return device->createFolder("out", "f"), true; }},
      {"list a folder link", [&] { return device->listJotletFiles("out").empty(); }},
      {"rename inside a folder link", [&] { return !device->renameJotlet("out/secret.jotlet", "x"); }},
  };
  for (const auto& [name, refused] : cases) {
    SCOPED_TRACE(name);
    const size_t logged = scope.log().size();
    EXPECT_TRUE(refused());
    EXPECT_NE(scope.log().substr(logged).find("leads outside the device"), std::string::npos);
  }
  // Neither the outside folder nor the repository changed.
  EXPECT_EQ(Snapshot({scope.outside(), root + "/.git"}), before);
  EXPECT_TRUE(device->commitBatch().pending().empty());

  // A link that stays inside works; removing a link removes only the link.
  device->saveJotlet("inner/n.jotlet", "inside");
  EXPECT_EQ(ReadFile(At("a/n.jotlet")), "inside");
  EXPECT_TRUE(device->removeJotlet("out"));
  // Removing a file link removes only the link, as the unchanged secret shows.
  EXPECT_TRUE(device->removeJotlet("secret.jotlet"));
  EXPECT_EQ(ReadFile(scope.outside() + "/secret.jotlet"), "secret");
}

TEST_F(DeviceLocalTest, DeviceRootBehindALinkWorks) {
  device.reset();
  const std::string real = scope.outside() + "/real-local";
  // The whole device folder moves outside and a link takes its place, so the root itself resolves
  // outside yet must still count as inside.
  fs::rename(root, real);
  fs::create_directory_symlink(real, root);
  device = std::make_unique<data::DataSourceDeviceLocal>(std::chrono::milliseconds(200));
  device->createFolder("", "a");
  device->saveJotlet("a/n.jotlet", "behind a link");
  EXPECT_EQ(ReadFile(real + "/a/n.jotlet"), "behind a link");
  EXPECT_EQ(device->getJotletText("a/n.jotlet"), "behind a link");
  EXPECT_EQ(ListedNames("a"), std::vector<std::string>{"n"});
  EXPECT_FALSE(LogHas("leads outside"));
}

TEST_F(DeviceLocalTest, NamesBeginningWithADotAreRefused) {
  WriteFile(At("note.jotlet"), "n");
  fs::create_directory(At("a"));
  const std::pair<const char*, std::function<bool()>> cases[] = {
      {"note .hidden", [&] { return device->createJotlet("", ".hidden") == nullptr; }},
      {"note ...", [&] { return device->createJotlet("a", "...") == nullptr; }},
      {"folder .x", [&] { return device->createFolder("", ".x"), !fs::exists(At(".x")); }},
      {"quick-note folder below the root",
       [&] { return device->createFolder("a", ".quicknote"), !fs::exists(At("a/.quicknote")); }},
      {"rename note", [&] { return !device->renameJotlet("note.jotlet", ".x"); }},
      {"rename folder", [&] { return !device->renameFolder("a", ".a"); }},
      {"rename folder to an internal one", [&] { return !device->renameFolder("a", ".image"); }},
      {"save ...", [&] { return device->saveJotlet("...", "x"), !fs::exists(At("...")); }},
      {"save ....", [&] { return device->saveJotlet("....", "x"), !fs::exists(At("....")); }},
      {"save .x", [&] { return device->saveJotlet(".x", "x"), !fs::exists(At(".x")); }},
      {"save a/.x.jotlet", [&] { return device->saveJotlet("a/.x.jotlet", "x"), !fs::exists(At("a/.x.jotlet")); }},
  };
  for (const auto& [name, refused] : cases) {
    SCOPED_TRACE(name);
    const size_t logged = scope.log().size();
    EXPECT_TRUE(refused());
    EXPECT_NE(scope.log().substr(logged).find("beginning with a dot"), std::string::npos);
  }
  // Refused creations leave the root listing unchanged.
  EXPECT_EQ(ListedNames(""), (std::vector<std::string>{"a", "note"}));
  // .quicknote is accepted directly at the root, here spelled "."; below the root it is refused,
  // as in the case above.
  device->createFolder(".", ".quicknote");
  EXPECT_TRUE(fs::is_directory(At(".quicknote")));
  device->saveJotlet(".quicknote/q.jotlet", "quick");
  EXPECT_EQ(testsupport::ReadFile(At(".quicknote/q.jotlet")), "quick");
}

TEST_F(DeviceLocalTest, StaleTemporariesAreSweptWhenTheDeviceOpens) {
  device.reset();
  fs::create_directories(At("a/b"));
  fs::create_directories(At(".image"));
  // "." + 243 bytes + ".tmp-000000" makes a 255-byte temporary name.
  const std::string longName(243, 'n');
  const std::vector<std::string> stale = {".note.jotlet.tmp-Ab3dE9", "a/b/." + longName + ".tmp-000000",
                                          ".image/.x.png.tmp-zzzzzz"};
  // These files are written now, not back-dated, and each must survive the sweep.
  const std::vector<std::string> kept = {".keep", "a/.note.jotlet", ".git/.x.tmp-abcdef", "note.jotlet.tmp-Ab3dE9"};
  // Left by a killed run a minute ago; the youngest temporary is this run's own: a save under way.
  const int64_t minuteAgo = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count() - 60;
  for (const std::string& path : stale) {
    WriteFile(At(path), "stale");
    datatest::SetModifyTime(At(path), minuteAgo);
  }
  for (const std::string& path : kept) WriteFile(At(path), "kept");
  ASSERT_TRUE(fs::create_directory(scope.outside() + "/linked"));
  WriteFile(scope.outside() + "/linked/.y.tmp-abcdef", "outside");
  datatest::SetModifyTime(scope.outside() + "/linked/.y.tmp-abcdef", minuteAgo);
  // The link leads to an outside folder holding a stale-looking temporary, which the sweep must
  // not reach.
  fs::create_directory_symlink(scope.outside() + "/linked", At("link"));
  const std::string young = At("a/.young.jotlet.tmp-Ab3dE9");
  WriteFile(young, "younger than the device");
  // minuteAgo + 3600 lies 59 minutes ahead of now, so this is the youngest temporary.
  datatest::SetModifyTime(young, minuteAgo + 3600);

  device = std::make_unique<data::DataSourceDeviceLocal>(std::chrono::milliseconds(200));
  // The sweep runs beside the window; a save waits for it.
  ASSERT_TRUE(datatest::PumpUntil([&] { return device->leftoversCommitted(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(fs::exists(young));
  for (const std::string& path : stale) {
    EXPECT_FALSE(fs::exists(At(path))) << path;
    EXPECT_TRUE(LogHas("removed the stale temporary file " + At(path))) << path;
  }
  for (const std::string& path : kept) EXPECT_TRUE(fs::exists(At(path))) << path;
  EXPECT_TRUE(fs::exists(scope.outside() + "/linked/.y.tmp-abcdef"));

  // During a run another device object of the same folder sweeps nothing: a save may be under way.
  WriteFile(At(".late.jotlet.tmp-Ab3dE9"), "a save in progress");
  // The first device is still open while the second opens on the same folder.
  data::DataSourceDeviceLocal second(std::chrono::milliseconds(200));
  EXPECT_TRUE(fs::exists(At(".late.jotlet.tmp-Ab3dE9")));
}

TEST_F(DeviceLocalTest, UnreadableNoteIsToldFromAnEmptyOne) {
  WriteFile(At("empty.jotlet"), "");
  fs::create_directory(At("folder.jotlet"));
  EXPECT_EQ(device->getJotletText("empty.jotlet"), "");
  // A missing note reads as empty without an ERROR, so only a real read failure is logged.
  EXPECT_EQ(device->getJotletText("missing.jotlet"), "");
  EXPECT_FALSE(LogHas(" ERROR "));
  // Reading a folder is a read failure: the result is still empty, but it is logged as an error.
  EXPECT_EQ(device->getJotletText("folder.jotlet"), "");
  EXPECT_TRUE(LogHas(" ERROR "));
  EXPECT_TRUE(LogHas("cannot read note"));
}

// A note over the read limit (here a 2 TB hole) is refused at once, and a save of what a script made of the
// empty text it got never replaces it.
TEST_F(DeviceLocalTest, NoteOverTheReadLimitIsRefusedAndKept) {
  // The sparse file has a huge size but takes almost no disk space.
  ASSERT_TRUE(testsupport::WriteSparseFile(At("huge.jotlet")));
  const auto size = fs::file_size(At("huge.jotlet"));
  EXPECT_EQ(device->getJotletText("huge.jotlet"), "");
  EXPECT_TRUE(LogHas("cannot read note " + At("huge.jotlet") + ": too large"));
  // This saves the empty text a caller would have received from the read above; the unchanged size
  // shows the file was not replaced.
  device->saveJotlet("huge.jotlet", "");
  EXPECT_EQ(fs::file_size(At("huge.jotlet")), size);
  EXPECT_TRUE(LogHas("is too large to be read; not replacing it"));
}

// A file the editor cannot hold as it is (a NUL byte, bytes that are not UTF-8) reaches the reader whole, and a
// save never replaces it.
TEST_F(DeviceLocalTest, NoteThatIsNoTextIsReadWholeAndKept) {
  // The first case is 11 bytes ending in a NUL, then 1 MiB of 'x'. The second holds bytes that are
  // not valid UTF-8.
  const std::string cases[] = {std::string("<tf>before\0", 11) + std::string(1 << 20, 'x'), "caf\xE9 \xFF\xFE"};
  for (const std::string& bytes : cases) {
    WriteFile(At("odd.jotlet"), bytes);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both megabyte strings.
    EXPECT_TRUE(device->getJotletText("odd.jotlet") == bytes);
    const data::SaveResult result = device->saveJotlet("odd.jotlet", "<tf>before</tf>");
    EXPECT_FALSE(result.saved());
    // The reason is given in the result as well.
    EXPECT_NE(result.failure.find("is no text"), std::string::npos) << result.failure;
    EXPECT_TRUE(ReadFile(At("odd.jotlet")) == bytes);
  }
  EXPECT_TRUE(device->commitBatch().pending().empty());
}

TEST_F(DeviceLocalTest, CreateJotlet) {
  WriteFile(At("Plan.jotlet"), "keep me");
  fs::create_directory(At("a"));
  fs::create_directory(At("Taken.jotlet"));
  struct Case {
    const char* folder;
    const char* name;
    const char* relative;
    bool made;
  };
  const Case cases[] = {
      {"", "Plan", "Plan.jotlet", true},  // existing note: returned untouched
      {".", "New", "New.jotlet", true},
      {"a", "Inner", "a/Inner.jotlet", true},
      {"missing", "X", "missing/X.jotlet", false},
      {"", "Taken", "Taken.jotlet", false},  // a folder holds the name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    const auto entry = device->createJotlet(c.folder, c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getRelativePath(), c.relative);
    // Where nothing was made, the entry still carries its relative path, with an empty absolute
    // path and name. Made entries carry the canonical absolute path.
    EXPECT_EQ(entry->getAbsolutePath(), c.made ? fs::canonical(At(c.relative)).string() : "");
    EXPECT_EQ(entry->getName(), c.made ? c.name : "");
  }
  EXPECT_EQ(ReadFile(At("Plan.jotlet")), "keep me");
  EXPECT_TRUE(fs::is_regular_file(At("a/Inner.jotlet")));
  EXPECT_EQ(fs::file_size(At("New.jotlet")), 0u);
  EXPECT_TRUE(device->commitBatch().pending().empty());  // a new note enters the history with its first save
}

TEST_F(DeviceLocalTest, FoldersAndRemoval) {
  // createFolder does not create missing parents, as the "missing" case shows.
  device->createFolder("", "Gamma");
  device->createFolder("Gamma", "Inner");
  device->createFolder("missing", "X");
  EXPECT_TRUE(fs::is_directory(At("Gamma/Inner")));
  EXPECT_FALSE(fs::exists(At("missing")));
  WriteFile(At("Gamma/Inner/n.jotlet"), "n");
  WriteFile(At("Alpha.jotlet"), "a");
  WriteFile(scope.outside() + "/kept.jotlet", "kept");
  fs::create_directory_symlink(scope.outside(), At("link"));

  EXPECT_TRUE(device->removeJotlet("Gamma"));
  EXPECT_FALSE(fs::exists(At("Gamma")));
  EXPECT_TRUE(device->removeJotlet("Alpha.jotlet"));
  EXPECT_FALSE(fs::exists(At("Alpha.jotlet")));
  // Removing the link leaves what it points to intact.
  EXPECT_TRUE(device->removeJotlet("link"));  // the link goes, not what it points to
  EXPECT_EQ(ReadFile(scope.outside() + "/kept.jotlet"), "kept");

  // A missing file fails and is logged with its absolute path.
  EXPECT_FALSE(device->removeJotlet("missing.jotlet"));
  EXPECT_TRUE(LogHas("remove jotlet file failed " + At("missing.jotlet")));
  // The root is refused in all three spellings, and the repository stays.
  for (const char* rootPath : {"", ".", "./"}) {
    EXPECT_FALSE(device->removeJotlet(rootPath));
    EXPECT_TRUE(fs::is_directory(root + "/.git"));
  }
}

TEST_F(DeviceLocalTest, Rename) {
  WriteFile(At("Alpha.jotlet"), "alpha");
  WriteFile(At("Other.jotlet"), "other");
  fs::create_directories(At("Gamma/sub"));
  struct Case {
    const char* label;
    std::function<bool()> rename;
    bool result;
    const char* present;
    const char* absent;
  };
  // The cases run in order and build on each other: the Beta made by the first case is the source
  // of the next two. renameFolder adds no extension.
  const Case cases[] = {
      {"note", [&] { return device->renameJotlet("Alpha.jotlet", "Beta"); }, true, "Beta.jotlet", "Alpha.jotlet"},
      {"onto an existing note", [&] { return device->renameJotlet("Beta.jotlet", "Other"); }, false, "Beta.jotlet", ""},
      {"onto itself", [&] { return device->renameJotlet("Beta.jotlet", "Beta"); }, false, "Beta.jotlet", ""},
      {"missing note", [&] { return device->renameJotlet("Nope.jotlet", "Z"); }, false, "", "Z.jotlet"},
      {"folder, without extension", [&] { return device->renameFolder("Gamma", "Delta"); }, true, "Delta/sub", "Gamma"},
      {"inside a folder", [&] { return device->renameFolder("Delta/sub", "deep"); }, true, "Delta/deep", "Delta/sub"},
      {"the root", [&] { return device->renameFolder("", "moved"); }, false, ".git", "moved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.rename(), c.result);
    if (*c.present) {
      EXPECT_TRUE(fs::exists(At(c.present)));
    }
    if (*c.absent) {
      EXPECT_FALSE(fs::exists(At(c.absent)));
    }
  }
  // Renames move content without changing it, and the refused rename left Other intact.
  EXPECT_EQ(ReadFile(At("Beta.jotlet")), "alpha");
  EXPECT_EQ(ReadFile(At("Other.jotlet")), "other");
}

TEST_F(DeviceLocalTest, ImagePathAndCurrentDirectory) {
  // The first call creates the .image folder at the root.
  const std::string image = device->getImagePath("a.png");
  EXPECT_EQ(image, At(".image/a.png"));
  EXPECT_TRUE(fs::is_directory(At(".image")));
  EXPECT_EQ(device->getImagePath("b.png"), At(".image/b.png"));

  EXPECT_EQ(device->getCurrentDirectory(), ".");
  // Trailing and doubled slashes and "." parts are dropped, and "" or "./" become ".". None of
  // these folders exist; only the text is stored.
  const std::pair<const char*, const char*> folders[] = {{"a/b/", "a/b"}, {"a/./b//c", "a/b/c"}, {"", "."}, {"./", "."}};
  for (const auto& [set, got] : folders) {
    device->setCurrentDirectory(set);
    EXPECT_EQ(device->getCurrentDirectory(), got) << set;
  }
}

TEST_F(DeviceLocalTest, Identity) {
  const std::string table = scope.outside() + "/strings.xml";
  // The device description comes from the language table's local_files string.
  WriteFile(table, "<resources><string name=\"local_files\">本地文件</string></resources>");
  lang::LanaugeUtils::GetInstance().InitLanguage(lang::kDefaultLanguage, table);
  lang::LanaugeUtils::GetInstance().SetLanguage(lang::kDefaultLanguage);
  EXPECT_EQ(device->getDesc(), "本地文件");
  EXPECT_EQ(device->getName(), "local");
  EXPECT_EQ(device->getDeviceTypeName(), "local");
  EXPECT_TRUE(device->isLocal());
  // For the local device makeSureQuickFolder returns false and creates nothing.
  EXPECT_FALSE(device->makeSureQuickFolder());
  EXPECT_FALSE(fs::exists(At(".quicknote")));
}

TEST_F(DeviceLocalTest, ImageFolderBlockedByAFile) {
  WriteFile(At(".image"), "not a folder");
  // A file in place of .image is neither replaced nor reported; the path is still returned.
  EXPECT_EQ(device->getImagePath("a.png"), At(".image/a.png"));
  EXPECT_TRUE(fs::is_regular_file(At(".image")));
}

TEST_F(DeviceLocalTest, SavesWithinTheWindowMakeOneCommit) {
  // All ten saves fall within the 200 ms window, so the batch commits once with the last text.
  for (int i = 1; i <= 10; ++i) device->saveJotlet("n.jotlet", "version " + std::to_string(i));
  ASSERT_TRUE(datatest::PumpUntil([&] { return !device->commitBatch().scheduled(); }));
  EXPECT_EQ(datatest::Git(root, {"rev-list", "--count", "HEAD"}), "1");
  EXPECT_EQ(datatest::Git(root, {"log", "-1", "--format=%s %cn"}), "auto commit jotlet");

  auto logs = device->getGitLogs("n.jotlet");
  ASSERT_EQ(logs.size(), 1u);
  // A history entry's id is the blob hash of the note's content, as hash-object gives, and not the
  // commit hash.
  EXPECT_EQ(logs.front()->id, datatest::Git(root, {"hash-object", "n.jotlet"}));
  EXPECT_EQ(device->getGitContent("n.jotlet", logs.front()->id), "version 10");

  // The next save opens a new batch; the history lists it first.
  device->saveJotlet("./n.jotlet", "version 11");
  ASSERT_TRUE(datatest::PumpUntil([&] { return !device->commitBatch().scheduled(); }));
  logs = device->getGitLogs("n.jotlet");
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(device->getGitContent("n.jotlet", logs.front()->id), "version 11");
  // getGitContent also accepts a revision:path expression in place of an id.
  EXPECT_EQ(device->getGitContent("n.jotlet", "HEAD~1:n.jotlet"), "version 10");
}

}  // namespace
