/*
 * Builds the crash test's scenario from a few counts: the files seeded on the server, the device
 * folder with every local change already made, the queue of remote actions, and the tree the
 * server must end with. FinalFiles feeds both the device seed and the expected server tree. The
 * device's notes are therefore exactly what the server should hold once all actions have run, with
 * only the folder entries added on top.
 */
#include "CrashScenario.h"

#include <filesystem>
#include <initializer_list>

#include "support/TestSupport.h"

namespace crashscenario {
namespace {

constexpr int kNewFolders = 10, kNotesPerFolder = 50, kRenamedPerFolder = 12;
constexpr int kMoved = 50, kDeleted = 100, kReplaced = 100;

// Names made of texts and numbers: "keep/k" 3 ".jotlet" gives keep/k3.jotlet.
struct Part {
  // These converting constructors let one braced list mix texts and numbers; an int becomes its
  // decimal digits.
  Part(const char* text) : text(text) {}
  Part(int number) : text(std::to_string(number)) {}
  std::string text;
};
std::string Name(std::initializer_list<Part> parts) {
  std::string out;
  for (const Part& part : parts) out += part.text;
  return out;
}

// Three name families live under new<i>: n for new notes, t for drafts uploaded by their first
// name, and u for the name each draft is renamed to.
std::string NewNote(int i, int j) { return Name({"new", i, "/n", j, ".jotlet"}); }
std::string Draft(int i, int j) { return Name({"new", i, "/t", j, ".jotlet"}); }
std::string Renamed(int i, int j) { return Name({"new", i, "/u", j, ".jotlet"}); }

// Every file of the final tree with its content.
std::map<std::string, std::string> FinalFiles() {
  std::map<std::string, std::string> files;
  // A moved note keeps its server content "moved k"; only its name changes, from keep/k to keep/m.
  for (int k = 0; k < kMoved; ++k) files[Name({"keep/m", k, ".jotlet"})] = Name({"moved ", k});
  for (int k = 0; k < kReplaced; ++k) files[Name({"over/o", k, ".jotlet"})] = Name({"new ", k});
  for (int i = 0; i < kNewFolders; ++i) {
    for (int j = 0; j < kNotesPerFolder; ++j) files[NewNote(i, j)] = Name({"note ", i, " ", j});
    for (int j = 0; j < kRenamedPerFolder; ++j) files[Renamed(i, j)] = Name({"renamed ", i, " ", j});
  }
  return files;
}

void WriteAll(const std::string& root, const std::map<std::string, std::string>& files) {
  for (const auto& [path, content] : files) {
    // Parent folders are made first, since a path like new3/n7.jotlet points into a folder that
    // may not exist yet.
    std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path());
    testsupport::WriteFile(root + "/" + path, content);
  }
}

}  // namespace

void SeedServer(const std::string& root) {
  std::map<std::string, std::string> files;
  for (int k = 0; k < kMoved; ++k) files[Name({"keep/k", k, ".jotlet"})] = Name({"moved ", k});
  // The gone folder holds the notes that Actions deletes; none of them appears in FinalFiles.
  for (int k = 0; k < kDeleted; ++k) files[Name({"gone/g", k, ".jotlet"})] = "doomed";
  for (int k = 0; k < kReplaced; ++k) files[Name({"over/o", k, ".jotlet"})] = Name({"old ", k});
  WriteAll(root, files);
}

std::vector<std::string> ReplacedNotes() {
  std::vector<std::string> notes;
  for (int k = 0; k < kReplaced; ++k) notes.push_back(Name({"over/o", k, ".jotlet"}));
  return notes;
}

void SeedDevice(const std::string& root) { WriteAll(root, FinalFiles()); }

std::vector<service::WebdavAction> Actions(const std::string& deviceRoot) {
  using service::WebdavAction;
  std::vector<WebdavAction> actions;
  // Only rename actions pass newPath; every other action leaves it empty. The totals are 10
  // folders, 500 note uploads, 120 draft uploads, 50 moves, 100 deletes, 100 replacements and 120
  // draft renames, which make 1,000 actions.
  const auto add = [&](int type, std::string path, std::string newPath = {}) {
    actions.push_back({type, deviceRoot, std::move(path), std::move(newPath), false});
  };
  // Folder creations are queued ahead of every upload into new0 to new9.
  for (int i = 0; i < kNewFolders; ++i) add(WebdavAction::kCreateFolder, Name({"new", i}));
  for (int i = 0; i < kNewFolders; ++i)
    for (int j = 0; j < kNotesPerFolder; ++j) add(WebdavAction::kUpload, NewNote(i, j));
  // Drafts that the device renamed before their upload ran.
  for (int i = 0; i < kNewFolders; ++i)
    for (int j = 0; j < kRenamedPerFolder; ++j) add(WebdavAction::kUpload, Draft(i, j));
  for (int k = 0; k < kMoved; ++k) add(WebdavAction::kRename, Name({"keep/k", k, ".jotlet"}), Name({"keep/m", k, ".jotlet"}));
  for (int k = 0; k < kDeleted; ++k) add(WebdavAction::kDelete, Name({"gone/g", k, ".jotlet"}));
  for (const std::string& note : ReplacedNotes()) add(WebdavAction::kUpload, note);
  // Draft renames are queued last, after every draft upload. The device folder holds only the u
  // names, so no file sits at a t path.
  for (int i = 0; i < kNewFolders; ++i)
    for (int j = 0; j < kRenamedPerFolder; ++j) add(WebdavAction::kRename, Draft(i, j), Renamed(i, j));
  return actions;
}

std::map<std::string, std::string> FinalServerTree() {
  std::map<std::string, std::string> tree = FinalFiles();
  // emplace leaves the file entries as they are and adds each folder with "/". The gone folder
  // stays, empty, after its 100 deletes.
  for (const char* folder : {"keep", "gone", "over"}) tree.emplace(folder, "/");
  for (int i = 0; i < kNewFolders; ++i) tree.emplace(Name({"new", i}), "/");
  return tree;
}

}  // namespace crashscenario
