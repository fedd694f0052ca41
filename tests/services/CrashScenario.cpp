#include "CrashScenario.h"

#include <filesystem>

#include "support/TestSupport.h"

namespace crashscenario {
namespace {

constexpr int kNewFolders = 10, kNotesPerFolder = 50, kRenamedPerFolder = 12;
constexpr int kMoved = 50, kDeleted = 100, kReplaced = 100;

std::string N(int i) { return std::to_string(i); }

std::string NewNote(int i, int j) { return "new" + N(i) + "/n" + N(j) + ".jotlet"; }
std::string Draft(int i, int j) { return "new" + N(i) + "/t" + N(j) + ".jotlet"; }
std::string Renamed(int i, int j) { return "new" + N(i) + "/u" + N(j) + ".jotlet"; }

// Every file of the final tree with its content.
std::map<std::string, std::string> FinalFiles() {
  std::map<std::string, std::string> files;
  for (int k = 0; k < kMoved; ++k) files["keep/m" + N(k) + ".jotlet"] = "moved " + N(k);
  for (int k = 0; k < kReplaced; ++k) files["over/o" + N(k) + ".jotlet"] = "new " + N(k);
  for (int i = 0; i < kNewFolders; ++i) {
    for (int j = 0; j < kNotesPerFolder; ++j) files[NewNote(i, j)] = "note " + N(i) + " " + N(j);
    for (int j = 0; j < kRenamedPerFolder; ++j) files[Renamed(i, j)] = "renamed " + N(i) + " " + N(j);
  }
  return files;
}

void WriteAll(const std::string& root, const std::map<std::string, std::string>& files) {
  for (const auto& [path, content] : files) {
    std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path());
    testsupport::WriteFile(root + "/" + path, content);
  }
}

}  // namespace

void SeedServer(const std::string& root) {
  std::map<std::string, std::string> files;
  for (int k = 0; k < kMoved; ++k) files["keep/k" + N(k) + ".jotlet"] = "moved " + N(k);
  for (int k = 0; k < kDeleted; ++k) files["gone/g" + N(k) + ".jotlet"] = "doomed";
  for (int k = 0; k < kReplaced; ++k) files["over/o" + N(k) + ".jotlet"] = "old " + N(k);
  WriteAll(root, files);
}

void SeedDevice(const std::string& root) { WriteAll(root, FinalFiles()); }

std::vector<service::WebdavAction> Actions(const std::string& deviceRoot) {
  using service::WebdavAction;
  std::vector<WebdavAction> actions;
  const auto add = [&](int type, std::string path, std::string newPath = {}) {
    actions.push_back({type, deviceRoot, std::move(path), std::move(newPath), false});
  };
  for (int i = 0; i < kNewFolders; ++i) add(WebdavAction::kCreateFolder, "new" + N(i));
  for (int i = 0; i < kNewFolders; ++i)
    for (int j = 0; j < kNotesPerFolder; ++j) add(WebdavAction::kUpload, NewNote(i, j));
  // Drafts that the device renamed before their upload ran.
  for (int i = 0; i < kNewFolders; ++i)
    for (int j = 0; j < kRenamedPerFolder; ++j) add(WebdavAction::kUpload, Draft(i, j));
  for (int k = 0; k < kMoved; ++k) add(WebdavAction::kRename, "keep/k" + N(k) + ".jotlet", "keep/m" + N(k) + ".jotlet");
  for (int k = 0; k < kDeleted; ++k) add(WebdavAction::kDelete, "gone/g" + N(k) + ".jotlet");
  for (int k = 0; k < kReplaced; ++k) add(WebdavAction::kUpload, "over/o" + N(k) + ".jotlet");
  for (int i = 0; i < kNewFolders; ++i)
    for (int j = 0; j < kRenamedPerFolder; ++j) add(WebdavAction::kRename, Draft(i, j), Renamed(i, j));
  return actions;
}

std::map<std::string, std::string> FinalServerTree() {
  std::map<std::string, std::string> tree = FinalFiles();
  for (const char* folder : {"keep", "gone", "over"}) tree[folder] = "/";
  for (int i = 0; i < kNewFolders; ++i) tree["new" + N(i)] = "/";
  return tree;
}

}  // namespace crashscenario
