#pragma once
// Loose objects checked before libgit2 reads them. libgit2 1.5 inflates a loose object in a loop that never
// ends when the zlib stream stops early (a truncated file), and copies past its buffer when the object's
// header claims fewer bytes than its body holds. Each loose object is read here instead: its zlib stream must
// end where the file ends and hold exactly the header's size, and libgit2 gets what was inflated, so that a
// read costs one inflate.
#include <git2.h>

#include <string>
#include <string_view>

namespace version::git {

// Why the bytes of a loose object file are no sound object ("its compressed data ends early"); "" when they
// are one. Both loose formats count: the usual one (a zlib stream of "<type> <size>\0" and the body) and the
// old pack-like one (a binary type and size, then the zlib stream of the body).
std::string LooseObjectFault(std::string_view file);

// Gives the repository an object database whose loose objects are read and checked as above, and whose pack
// indexes are checked (PackIndex.h) before libgit2 loads them: while one is damaged, no object is read
// from the packs (the reads fail with the damage) and none counts as present there. Alternates are not
// followed. < 0 with libgit2's error set when it cannot.
int UseCheckedObjects(git_repository* repo);

}  // namespace version::git
