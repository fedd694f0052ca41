/*
 * Checks how note file names turn into shown names and back, how local and WebDAV entries report
 * kind, date and name, how entries are ordered for a listing, and how a property bag keeps values.
 * The entry tests make real files in a temporary folder and set their modification times, then
 * compare what the entry objects answer with what is on disk, including after the file is gone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "data/DataTestUtil.h"
#include "data/JotletFile.h"
#include "data/JotletFileWebdav.h"
#include "data/Property.h"

namespace {

// The cases expect ".jotlet" and then ".txt" to be cut off, and a leading "local_" or "webdav_"
// tag with text before a later "_" to be cut up to the last "_"; an empty tag text ("webdav__x")
// is no tag.
struct DisplayNameCase {
  const char* fileName;
  const char* shown;
};

TEST(JotletNames, DisplayName) {
  const DisplayNameCase cases[] = {
      {"Plan.jotlet", "Plan"},
      {"webdav_x_Plan.jotlet", "Plan"},
      {"local_2022_05_Plan.jotlet", "Plan"},
      {"local_a_b_c_d.txt.jotlet", "d"},  // the tag runs to the last "_"
      {"webdav__x.jotlet", "webdav__x"},
      {"notes.txt.jotlet", "notes"},
      {"mytxtnote.jotlet", "mytxtnote"},  // "txt" inside a name is not an extension
      {"atxt.jotlet", "atxt"},
      {"a_local_b_c.jotlet", "a_local_b_c"},  // the tag counts only at the start
      {"Plan.jotlet.bak", "Plan.jotlet.bak"},
      {"Plan.md", "Plan.md"},
      {"日记.jotlet", "日记"},
      {".jotlet", ".jotlet"},  // nothing would be left: the file name is shown
      {"webdav_a_.jotlet", "webdav_a_.jotlet"},
  };
  for (const auto& c : cases) EXPECT_EQ(data::toDisplayName(c.fileName), c.shown) << c.fileName;
}

TEST(JotletNames, FileName) {
  // Only ".jotlet" is appended; spaces and dots in the name stay as they are.
  EXPECT_EQ(data::makeJotletFileName("Plan"), "Plan.jotlet");
  EXPECT_EQ(data::makeJotletFileName("a b.c"), "a b.c.jotlet");
}

TEST(JotletFileLocal, KindDateAndNameFollowTheDisk) {
  testsupport::TempDir dir;
  const std::string folder = dir.file("local_x_y");
  const std::string note = dir.file("local_x_Plan.jotlet");
  std::filesystem::create_directory(folder);
  testsupport::WriteFile(note, "text");
  // 1700000000 s plus 250000000 ns, so getModifyDate in milliseconds must be 1700000000 * 1000 +
  // 250 = 1700000000250.
  datatest::SetModifyTime(note, 1700000000, 250000000);

  data::JotletFileLocal folderEntry(folder, "local_x_y");
  data::JotletFileLocal noteEntry(note, "local_x_Plan.jotlet");
  EXPECT_TRUE(folderEntry.isFolder());
  EXPECT_EQ(folderEntry.getName(), "local_x_y");  // folder names are shown unchanged
  EXPECT_FALSE(noteEntry.isFolder());
  EXPECT_EQ(noteEntry.getName(), "Plan");
  EXPECT_EQ(noteEntry.getModifyDate(), 1700000000250);
  EXPECT_EQ(noteEntry.getRelativePath(), "local_x_Plan.jotlet");
  EXPECT_EQ(noteEntry.getAbsolutePath(), note);

  // With the file gone the date falls to 0 while the name stays, so the date is read from disk at
  // each call and the name comes from the relative path.
  std::filesystem::remove(note);
  EXPECT_FALSE(noteEntry.isFolder());
  EXPECT_EQ(noteEntry.getModifyDate(), 0);
  EXPECT_EQ(noteEntry.getName(), "Plan");

  // An empty absolute path gives an empty name even though the relative path names a note.
  data::JotletFileLocal empty("", "Missing.jotlet");
  EXPECT_EQ(empty.getName(), "");
}

TEST(JotletFileWebdav, AnswersFromTheDiskNotFromTheListing) {
  testsupport::TempDir dir;
  const std::string note = dir.file("Plan.jotlet");
  testsupport::WriteFile(note, "");
  datatest::SetModifyTime(note, 1600000000);
  // The listing claims a folder, a newer date and another name; the entry must answer all three
  // from the file on disk (1600000000 s, so 1600000000000 ms) and keep the listing only in
  // entry().
  WebdavEntry listed;
  listed.modified = 1700000000;
  listed.isDir = true;
  listed.displayName = "Other";
  data::JotletFileWebdav entry(note, "Plan.jotlet", listed);
  EXPECT_FALSE(entry.isFolder());
  EXPECT_EQ(entry.getModifyDate(), 1600000000000);
  EXPECT_EQ(entry.getName(), "Plan");
  EXPECT_EQ(entry.entry().displayName, "Other");
}

TEST(JotletFileLocal, ListingOrderComparison) {
  testsupport::TempDir dir;
  struct Item {
    const char* name;
    bool folder;
    int64_t seconds;
  };
  const Item items[] = {{"newFolder", true, 300}, {"oldFolder", true, 100}, {"oldNote", false, 50}, {"newNote", false, 400}};
  std::vector<std::unique_ptr<data::JotletFileLocal>> entries;
  for (const Item& item : items) {
    const std::string path = dir.file(item.name);
    if (item.folder) std::filesystem::create_directory(path);
    else testsupport::WriteFile(path, "");
    datatest::SetModifyTime(path, item.seconds);
    entries.push_back(std::make_unique<data::JotletFileLocal>(path, item.name));
  }
  auto& newFolder = *entries[0];
  auto& oldFolder = *entries[1];
  auto& oldNote = *entries[2];
  auto& newNote = *entries[3];
  // Expected order: folders before notes, then older before newer within each kind (100 s before
  // 300 s, 50 s before 400 s); an entry compared with itself gives false.
  EXPECT_TRUE(data::compareJotletFiles(&oldFolder, &newFolder));
  EXPECT_FALSE(data::compareJotletFiles(&newFolder, &oldFolder));
  EXPECT_TRUE(data::compareJotletFiles(&newFolder, &oldNote));  // a folder goes first whatever its date
  EXPECT_FALSE(data::compareJotletFiles(&oldNote, &newFolder));
  EXPECT_TRUE(data::compareJotletFiles(&oldNote, &newNote));
  EXPECT_FALSE(data::compareJotletFiles(&oldNote, &oldNote));
}

TEST(Property, GetAndSet) {
  data::Property bag;
  // A missing key reads as empty, a later set replaces an earlier one, the empty string is a key
  // like any other, and lookups are case-sensitive.
  EXPECT_EQ(bag.GetProperty("title"), "");
  bag.SetProperty("title", "first");
  bag.SetProperty("title", "second");
  bag.SetProperty("", "empty key");
  EXPECT_EQ(bag.GetProperty("title"), "second");
  EXPECT_EQ(bag.GetProperty(""), "empty key");
  EXPECT_EQ(bag.GetProperty("Title"), "");
}

}  // namespace
