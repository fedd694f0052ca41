#pragma once
// The sequence of remote actions the crash test runs, with the trees before and after it.
#include <map>
#include <string>
#include <vector>

#include "services/WebdavAction.h"

namespace crashscenario {

// Files the server holds before the run: notes to rename, to delete and to replace.
void SeedServer(const std::string& root);
// The notes the device replaces on the server; the device took the server's copies of them before.
std::vector<std::string> ReplacedNotes();
// The device folder as the device left it: every local change is made, none has reached the server.
void SeedDevice(const std::string& root);
// 1,000 actions on the device folder, in queueing order.
std::vector<service::WebdavAction> Actions(const std::string& deviceRoot);
// What the server holds once every action is done: relative path -> content, "/" for a folder.
std::map<std::string, std::string> FinalServerTree();

}  // namespace crashscenario
