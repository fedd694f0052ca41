#pragma once
// What lies in a repository's git folder, looked at before libgit2 opens anything there. libgit2 opens the
// files it reads (config, HEAD, the index, refs, reflogs, packed-refs, packs, info files, the working folder's
// .gitattributes) with a plain blocking open, following links, and reads a `.git` file whole: a FIFO among
// them, or a link out of the repository to one, would hold the thread for ever, and a huge `.git` file would
// be read into memory.
#include <cstddef>
#include <string>

namespace version::git {

// The most a `.git` file ("gitdir: <folder>", naming the git folder elsewhere) or a git folder's `commondir`
// file may hold: a path.
inline constexpr size_t kMaxGitLinkFile = 4096;
// The most libgit2 may read of the files it reads whole: HEAD and a ref name one commit or ref; packed-refs and a
// configuration (with the files it includes) are small for a device's repository.
inline constexpr size_t kMaxRefFile = 4096;
inline constexpr size_t kMaxPackedRefs = size_t(8) << 20;
inline constexpr size_t kMaxConfigFile = size_t(8) << 20;
// Attribute and exclude files (core.attributesfile, core.excludesfile, info/attributes, info/exclude, the
// working folder's .gitattributes), read whole by libgit2, are as small.
inline constexpr size_t kMaxAttributesFile = size_t(8) << 20;
// The index lists every note with a few dozen bytes each: a device of a million notes stays well below.
inline constexpr size_t kMaxIndexFile = size_t(256) << 20;

// Why the repository of the working folder `root` holds something libgit2 could wait on, in words
// ("/d/.git/config is a FIFO, not a regular file or folder"), or names another working folder; "" when it holds
// nothing of the kind, or has no `.git` yet. HEAD, refs, packed-refs, config, info/attributes and info/exclude
// must be within the sizes above; the configuration (read as libgit2 reads it) must not make the repository
// bare (core.bare) nor name a working folder other than `root` (core.worktree), and the files it names
// (include.path, includeIf.*.path, core.attributesfile, core.excludesfile) must be regular files or folders
// within the sizes above, an included file looked through in turn. `.git` must be a folder or a small file naming one; in the git folder (and in the folder
// its `commondir` names) every entry must be a regular file or folder, or a link to one inside the
// repository (the working folder or the git folder), whose target is looked through in turn. The loose
// objects inside objects/ are not looked at: they are read through their own check. `opened`, when not
// empty, is the git folder libgit2 has open: looked through as well when `.git` names another one now.
std::string RepositoryFault(const std::string& root, const std::string& opened = {});

// Why `path` (relative to `root`) cannot be staged: a `.gitattributes` in one of its folders, up to the root, that
// is no regular file ("/d/a/.gitattributes is a FIFO, not a regular file") or larger than kMaxAttributesFile;
// "" when there is none.
std::string AttributesFault(const std::string& root, const std::string& path);

}  // namespace version::git
