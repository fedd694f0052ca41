#pragma once
// Pack indexes checked before libgit2 loads them. libgit2 1.5 works out an index's expected size in 32 bits,
// so a fan-out table that claims about 2^31 objects passes its check, and its look-ups then read far past the
// mapped file. Each index is checked here first: the sizes in 64 bits, against its object count and its pack.
#include <sys/types.h>

#include <map>
#include <string>
#include <utility>

namespace version::git {

// Why the index file `index` and its pack `pack` are no pack libgit2 can read safely ("its size does not fit
// its object count"); "" when they are one.
std::string PackIndexFault(const std::string& index, const std::string& pack);

// The indexes of the packs in a repository's pack folder, each checked once as above.
class PackFolder {
 public:
  explicit PackFolder(std::string folder) : folder_(std::move(folder)) {}

  // Looks at the folder again and checks each index that is new or changed: libgit2 loads the packs there
  // when it looks next. The first damaged one in name order, in words ("the pack index … is damaged: …");
  // "" when every index is sound.
  const std::string& Check();
  // What the last Check found.
  const std::string& Fault() const { return fault_; }

 private:
  // An index and its pack as they were when checked.
  struct Checked {
    dev_t device = 0;
    ino_t index = 0, pack = 0;
    off_t indexSize = 0, packSize = 0;
    long indexTime = 0, packTime = 0;  // modification times, in nanoseconds
    std::string fault;
    bool operator==(const Checked& other) const;
  };

  std::string folder_;  // ends in "/"
  std::map<std::string, Checked> checked_;  // by the index's file name
  std::string fault_;
};

}  // namespace version::git
