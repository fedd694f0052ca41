#pragma once
// Owning handles for libgit2 objects, and the small glue the git client needs around the C interface.
#include <git2.h>

#include <memory>
#include <string>
#include <utility>

namespace version::git {

template <typename T, void (*FreeFn)(T*)>
struct Freer {
  void operator()(T* object) const { FreeFn(object); }
};

template <typename T, void (*FreeFn)(T*)>
using Handle = std::unique_ptr<T, Freer<T, FreeFn>>;

using Repository = Handle<git_repository, git_repository_free>;
using Index = Handle<git_index, git_index_free>;
using Tree = Handle<git_tree, git_tree_free>;
using TreeEntry = Handle<git_tree_entry, git_tree_entry_free>;
using Commit = Handle<git_commit, git_commit_free>;
using Signature = Handle<git_signature, git_signature_free>;
using Object = Handle<git_object, git_object_free>;
using RevWalk = Handle<git_revwalk, git_revwalk_free>;
using Reference = Handle<git_reference, git_reference_free>;
using Odb = Handle<git_odb, git_odb_free>;

// Calls a libgit2 function whose first argument is an out-parameter and puts what it made into `handle`
// before returning its result: `Fill(index, git_repository_index, repo) < 0 || git_index_read(index.get(), 1)`.
template <typename H, typename Fn, typename... Args>
int Fill(H& handle, Fn fn, Args&&... args) {
  typename H::pointer raw = nullptr;
  const int rc = fn(&raw, std::forward<Args>(args)...);
  handle.reset(raw);
  return rc;
}

// Initialises libgit2 on the first call; it stays initialised until the process ends.
bool EnsureLibrary();

// The message of the libgit2 call that failed last on this thread.
std::string LastErrorText();

// The 40 lower-case hexadecimal digits of an object id.
std::string Hex(const git_oid& id);

}  // namespace version::git
