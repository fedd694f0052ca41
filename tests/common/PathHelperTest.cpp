/*
 * Checks PathHelper's lexical helpers, which touch no disk, and its folder lookups against the
 * real filesystem. Before each test the fixture points XDG_DATA_HOME at a fresh temporary folder,
 * and afterwards it restores or unsets the variable, so the write folder U() lands inside that
 * temporary tree. Cwd() and ExeFolder() work out the expected current and executable folders
 * without PathHelper, so each test compares against the system's own answer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "common/PathHelper.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

std::string Cwd() {
  char buffer[PATH_MAX];
  // An unreadable current folder gives an empty string instead of an unset buffer.
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

std::string ExeFolder() {
  char buffer[PATH_MAX];
  // readlink adds no NUL, so the string is built from the returned count with one byte kept spare.
  // A failure (-1) gives an empty string, and its substr then stays empty.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string exe(buffer, static_cast<size_t>(n > 0 ? n : 0));
  return exe.substr(0, exe.find_last_of('/'));
}

// Points XDG_DATA_HOME at a fresh folder for the test's lifetime.
class PathHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    // The old value is kept together with a flag, because an unset variable and an empty one must
    // be restored differently.
    saved_ = old ? old : "";
    hadXdg_ = old != nullptr;
    xdg_ = dir_.file("xdg");
    ::setenv("XDG_DATA_HOME", xdg_.c_str(), 1);
  }
  void TearDown() override {
    if (hadXdg_) ::setenv("XDG_DATA_HOME", saved_.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }
  // The write folder expected under the fixture's XDG_DATA_HOME, always with a trailing slash.
  std::string U() const { return xdg_ + "/quorvel-word/"; }

  TempDir dir_;
  std::string xdg_;
  std::string saved_;
  bool hadXdg_ = false;
};

}  // namespace

TEST(PathHelperLexical, Normalize) {
  const std::pair<const char*, const char*> cases[] = {
      {"a//b", "a/b"},        {"a/./b", "a/b"},         {"a/b/../c", "a/c"},   {"a/b/", "a/b/"},
      {"/x/y/.", "/x/y/"},    {"/x/y/..", "/x/"},        {"../a", "../a"},      {"/..", "/"},
      {"a/..", "."},          {"", ""},                  {"/", "/"},            {"//a///b", "/a/b"},
      {"u/../../v", "../v"},  {"./a", "a"},
  };
  // The cases show the rules. A trailing slash is kept, and ".." removes the component before it.
  // A leading ".." survives in a relative path but vanishes at the root. A path reduced to nothing
  // becomes ".", unless it was empty to begin with.
  for (const auto& [in, out] : cases) EXPECT_EQ(PathHelper::normalize(in), out) << in;
}

TEST(PathHelperLexical, FileNameAndExtension) {
  EXPECT_EQ(PathHelper::getPathFilename("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(PathHelper::getPathFilename("c.txt"), "c.txt");
  EXPECT_EQ(PathHelper::getPathFilename("/a/b/"), "");
  EXPECT_EQ(PathHelper::getPathFilename(""), "");
  EXPECT_EQ(PathHelper::getPathExt("/a/b/c.tar.gz"), ".gz");
  EXPECT_EQ(PathHelper::getPathExt("note.jotlet"), ".jotlet");
  // The leading dot of a hidden name does not start an extension, and a dot in a folder name never
  // counts.
  EXPECT_EQ(PathHelper::getPathExt("/a/.hidden"), "");
  EXPECT_EQ(PathHelper::getPathExt("/a/name."), ".");
  EXPECT_EQ(PathHelper::getPathExt("/a/noext"), "");
  EXPECT_EQ(PathHelper::getPathExt("."), "");
  EXPECT_EQ(PathHelper::getPathExt(".."), "");
  EXPECT_EQ(PathHelper::getPathExt("/a.d/file"), "");
  EXPECT_EQ(PathHelper::getPathExt("/a/"), "");
}

TEST_F(PathHelperTest, WritePathIsCreatedWithMode0700) {
  const std::string u = PathHelper::getWritePath();
  EXPECT_EQ(u, U());
  struct stat st {};
  ASSERT_EQ(::stat(u.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Only the permission bits are compared, so the file-type bits in st_mode do not matter.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Deleted while running: made again on the next use.
  fs::remove_all(u);
  EXPECT_EQ(PathHelper::getWriteRelative("x"), U() + "x");
  EXPECT_TRUE(fs::is_directory(u));
}

TEST_F(PathHelperTest, WritePathDefaultsToHomeLocalShare) {
  ::unsetenv("XDG_DATA_HOME");
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  const std::string home = dir_.file("home");
  ::setenv("HOME", home.c_str(), 1);
  // With XDG_DATA_HOME unset, the folder is built from HOME and created on the way.
  EXPECT_EQ(PathHelper::getWritePath(), home + "/.local/share/quorvel-word/");
  EXPECT_TRUE(fs::is_directory(home + "/.local/share/quorvel-word"));
  // A relative XDG_DATA_HOME is not valid and is ignored.
  ::setenv("XDG_DATA_HOME", "relative/dir", 1);
  EXPECT_EQ(PathHelper::getWritePath(), home + "/.local/share/quorvel-word/");
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(PathHelperTest, WriteRelative) {
  EXPECT_EQ(PathHelper::getWriteRelative(""), U());
  EXPECT_EQ(PathHelper::getWriteRelative("data/local_cache.leveldb"), U() + "data/local_cache.leveldb");
  EXPECT_EQ(PathHelper::getWriteRelative("jotlet-note.log"), U() + "jotlet-note.log");
  EXPECT_EQ(PathHelper::getWriteRelative("a//b/./c"), U() + "a/b/c");
  // Normalizing happens after joining, so ".." can step out of U() into its parent.
  EXPECT_EQ(PathHelper::getWriteRelative("../beside"), xdg_ + "/beside");
  // Nothing but U itself is created.
  EXPECT_FALSE(fs::exists(U() + "data"));
}

TEST_F(PathHelperTest, CurrentAndExecuteRelative) {
  EXPECT_EQ(PathHelper::getCurrentRelative("."), Cwd() + "/");
  EXPECT_EQ(PathHelper::getCurrentRelative("resources/values"), Cwd() + "/resources/values");
  EXPECT_EQ(PathHelper::getCurrentRelative("a/../b"), Cwd() + "/b");
  EXPECT_EQ(PathHelper::getExecuteRelative("."), ExeFolder() + "/");
  EXPECT_EQ(PathHelper::getExecuteRelative("x/y"), ExeFolder() + "/x/y");
}

TEST_F(PathHelperTest, FindAvailableRelative) {
  const std::string name = "findavail-" + std::to_string(::getpid());
  // The pid in the name keeps runs apart in the shared current and executable folders. With no
  // copy anywhere, the result is empty.
  EXPECT_EQ(PathHelper::findAvailableRelative(name), "");
  testsupport::WriteFile(U() + name, "u");
  // Each copy added later must win over the earlier ones, so the order checked is the current
  // folder first, then the executable folder, then U().
  EXPECT_EQ(PathHelper::findAvailableRelative(name), U() + name);
  testsupport::WriteFile(ExeFolder() + "/" + name, "e");
  EXPECT_EQ(PathHelper::findAvailableRelative(name), ExeFolder() + "/" + name);
  testsupport::WriteFile(Cwd() + "/" + name, "c");
  EXPECT_EQ(PathHelper::findAvailableRelative(name), Cwd() + "/" + name);
  // Only these two copies are removed here, since the copy under U() sits inside the fixture's
  // temporary tree.
  fs::remove(ExeFolder() + "/" + name);
  fs::remove(Cwd() + "/" + name);
}

TEST_F(PathHelperTest, ExistSeesAnyKind) {
  testsupport::WriteFile(dir_.file("f"), "x");
  EXPECT_TRUE(PathHelper::Exist(dir_.file("f")));
  EXPECT_TRUE(PathHelper::Exist(dir_.path()));
  EXPECT_FALSE(PathHelper::Exist(dir_.file("missing")));
  EXPECT_FALSE(PathHelper::Exist(dir_.file("f/below-a-file")));
  ASSERT_EQ(::symlink("nowhere", dir_.file("dangling").c_str()), 0);
  // The link itself is checked, not its target, so a dangling link counts as existing.
  EXPECT_TRUE(PathHelper::Exist(dir_.file("dangling")));
}

TEST_F(PathHelperTest, CreateDirectory) {
  const std::string folder = dir_.file("new");
  EXPECT_TRUE(PathHelper::createDirectory(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(PathHelper::createDirectory(folder));  // exists already
  EXPECT_TRUE(PathHelper::createDirectory(folder + "/trailing/"));
  EXPECT_TRUE(fs::is_directory(folder + "/trailing"));
  // One level only: a missing parent is a failure, not a chain of new folders.
  EXPECT_FALSE(PathHelper::createDirectory(dir_.file("p/q")));
  EXPECT_FALSE(fs::exists(dir_.file("p")));
  // An existing file is not a folder.
  testsupport::WriteFile(dir_.file("file"), "x");
  EXPECT_FALSE(PathHelper::createDirectory(dir_.file("file")));
  EXPECT_TRUE(fs::is_regular_file(dir_.file("file")));
}

TEST_F(PathHelperTest, CreateWriteDirectory) {
  EXPECT_TRUE(PathHelper::createWriteDirectory("cache_image"));
  EXPECT_TRUE(fs::is_directory(U() + "cache_image"));
  EXPECT_TRUE(PathHelper::createWriteDirectory("data"));
  EXPECT_FALSE(PathHelper::createWriteDirectory("devices/local"));  // "devices" is missing
}

TEST_F(PathHelperTest, QtGroup) {
  const std::string root = dir_.path();
  testsupport::WriteFile(root + "/f.txt", "x");
  EXPECT_EQ(PathHelper::parent(root + "/f.txt"), root);
  // The missing folder shows that parent works on the text of the path alone.
  EXPECT_EQ(PathHelper::parent(root + "/missing/g"), root + "/missing");
  // A relative path is first resolved against the current folder.
  EXPECT_EQ(PathHelper::parent("rel.txt"), Cwd());
  EXPECT_EQ(PathHelper::fullpath("rel.txt"), Cwd() + "/rel.txt");
  EXPECT_EQ(PathHelper::fullpath(root + "/a/../f.txt"), root + "/f.txt");
  EXPECT_EQ(PathHelper::concatPath("/a/b", "c"), "/a/b/c");
  EXPECT_EQ(PathHelper::concatPath("/a/b/", "c/d"), "/a/b/c/d");
  // An absolute second part replaces the first instead of being appended.
  EXPECT_EQ(PathHelper::concatPath("/a/b", "/abs/x"), "/abs/x");
  EXPECT_EQ(PathHelper::relative("/a/b", "/a/b/c/d"), "c/d");
  EXPECT_EQ(PathHelper::relative("/a/b", "/a/x"), "../x");
  EXPECT_EQ(PathHelper::relative("/a/b", "/a/b"), "");
  EXPECT_TRUE(PathHelper::isDir(root));
  EXPECT_FALSE(PathHelper::isDir(root + "/f.txt"));
  EXPECT_TRUE(PathHelper::isFile(root + "/f.txt"));
  EXPECT_FALSE(PathHelper::isFile(root));
  EXPECT_TRUE(PathHelper::exist(root + "/f.txt"));
  EXPECT_FALSE(PathHelper::exist(root + "/nope"));
  EXPECT_FALSE(PathHelper::isDir(root + "/nope"));
  EXPECT_FALSE(PathHelper::isFile(root + "/nope"));
}

TEST_F(PathHelperTest, RelativeUrl) {
  EXPECT_EQ(PathHelper::relativeUrl("/dav/notes", "/dav/notes/a/b.jotlet"), "a/b.jotlet");
  EXPECT_EQ(PathHelper::relativeUrl("nothere", "/x/y"), "x/y");
  // The base is cut out where it first occurs, not only as a prefix, and one leading slash is then
  // dropped. For example, "a/a" without its first "a" is "/a", which becomes "a".
  EXPECT_EQ(PathHelper::relativeUrl("mid", "/a/mid/b"), "a//b");
  EXPECT_EQ(PathHelper::relativeUrl("a", "a/a"), "a");
  EXPECT_EQ(PathHelper::relativeUrl("", "/x"), "x");
}

TEST_F(PathHelperTest, ModifyDateInSeconds) {
  const std::string file = dir_.file("m");
  testsupport::WriteFile(file, "x");
  struct utimbuf times {};
  times.actime = 1000000000;
  times.modtime = 1234567890;
  ASSERT_EQ(::utime(file.c_str(), &times), 0);
  // The modification time is expected in whole seconds, and a missing file gives 0.
  EXPECT_EQ(PathHelper::modifyDate(file), 1234567890);
  EXPECT_EQ(PathHelper::modifyDate(dir_.file("missing")), 0);
}

TEST_F(PathHelperTest, DeviceFile) {
  EXPECT_EQ(PathHelper::getDeviceFile("local"), U() + "devices/local");
  // Asking for a device file only builds its path; the devices folder is not created.
  EXPECT_FALSE(fs::exists(U() + "devices"));
  EXPECT_EQ(PathHelper::getDeviceFile("webdav#0123"), U() + "devices/webdav#0123");
}
