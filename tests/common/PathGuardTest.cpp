/*
 * Pins the rules of the pathguard checks on single names and on relative paths, and of joining a
 * relative path under a root. Each case is one expectation: a refusal shows as false, or as an
 * empty string from JoinInside.
 */
#include <gtest/gtest.h>

#include "common/PathGuard.h"

TEST(PathGuard, Names) {
  EXPECT_TRUE(pathguard::IsSafeName("note.jotlet"));
  EXPECT_TRUE(pathguard::IsSafeName(".quicknote"));
  // Only the exact names "." and ".." are refused; longer runs of dots pass.
  EXPECT_TRUE(pathguard::IsSafeName("..."));
  EXPECT_FALSE(pathguard::IsSafeName(""));
  EXPECT_FALSE(pathguard::IsSafeName("."));
  EXPECT_FALSE(pathguard::IsSafeName(".."));
  EXPECT_FALSE(pathguard::IsSafeName("a/b"));
  // The length argument keeps the embedded NUL, which a C string would cut off.
  EXPECT_FALSE(pathguard::IsSafeName(std::string("a\0b", 3)));
  EXPECT_FALSE(pathguard::CheckName("../x", "note name"));
  // Bytes that are not UTF-8 would read as another name (U+FFFD) once converted.
  EXPECT_TRUE(pathguard::IsSafeName("\xE4\xB8\xAD\xEF\xBF\xBD"));
  EXPECT_FALSE(pathguard::IsSafeName("bad\xFF"));
  EXPECT_FALSE(pathguard::IsSafeName("cut\xE4\xB8"));
}

TEST(PathGuard, RelativePaths) {
  std::string out;
  EXPECT_TRUE(pathguard::NormalizeRelative("a//b/./c", out));
  EXPECT_EQ(out, "a/b/c");
  EXPECT_TRUE(pathguard::NormalizeRelative("", out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(pathguard::NormalizeRelative(".", out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(pathguard::IsSafeRelativePath("/abs"));
  EXPECT_FALSE(pathguard::IsSafeRelativePath("a/../b"));
  EXPECT_FALSE(pathguard::IsSafeRelativePath(".."));
  // A ".git" component is refused at any depth, while a name that merely starts with it, such as
  // ".gitignore", passes.
  EXPECT_FALSE(pathguard::IsSafeRelativePath(".git/config"));
  EXPECT_FALSE(pathguard::IsSafeRelativePath("a/.git"));
  EXPECT_TRUE(pathguard::IsSafeRelativePath("a/.gitignore"));
  EXPECT_FALSE(pathguard::IsSafeRelativePath(std::string("a\0b", 3)));
  EXPECT_FALSE(pathguard::IsSafeRelativePath("folder/bad\xFF.jotlet"));
  EXPECT_FALSE(pathguard::IsSafeRelativePath("\xC0\xAF"));  // an overlong "/"
}

TEST(PathGuard, JoinInside) {
  EXPECT_EQ(pathguard::JoinInside("/root/", "a/b"), "/root/a/b");
  EXPECT_EQ(pathguard::JoinInside("/root", ""), "/root");
  // A relative part that climbs out of the root, or an empty root, gives an empty string instead
  // of a path.
  EXPECT_EQ(pathguard::JoinInside("/root", "../etc"), "");
  EXPECT_EQ(pathguard::JoinInside("", "a"), "");
}
