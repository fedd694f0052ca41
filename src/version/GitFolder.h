#pragma once
// What lies in a repository's git folder, looked at before libgit2 opens anything there. libgit2 opens the
// files it reads (config, HEAD, the index, refs, reflogs, packed-refs, packs, info files) with a plain blocking
// open: a FIFO among them would hold the thread for ever.
#include <string>

namespace version::git {

// Why the git folder `gitFolder` holds something that is neither a regular file nor a folder, nor a link to
// one ("/d/.git/config is a FIFO, not a regular file or folder"); "" when it holds none, or when it is
// missing. The loose objects inside objects/ are not looked at: they are read through their own check.
std::string GitFolderFault(const std::string& gitFolder);

}  // namespace version::git
