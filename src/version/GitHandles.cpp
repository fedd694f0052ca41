#include "version/GitHandles.h"

namespace version::git {

namespace {

bool InitLibrary() {
  if (git_libgit2_init() < 0) return false;
  // Every tree entry comes from the index, whose blobs add_bypath or an earlier commit wrote; checking
  // that each one exists costs a file-system lookup per note on every commit.
  git_libgit2_opts(GIT_OPT_ENABLE_STRICT_OBJECT_CREATION, 0);
  // A device's repository is ours alone: the user's system, global and XDG configuration (and the attributes
  // and ignore files found beside them) are not read, so what they name cannot reach it.
  for (const int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_GLOBAL, GIT_CONFIG_LEVEL_XDG,
                          GIT_CONFIG_LEVEL_PROGRAMDATA}) {
    if (git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, "") < 0) return false;
  }
  return true;
}

}  // namespace

bool EnsureLibrary() {
  static const bool ready = InitLibrary();
  return ready;
}

std::string LastErrorText() {
  const git_error* error = git_error_last();
  return error && error->message ? std::string(error->message) : std::string("unknown libgit2 error");
}

std::string Hex(const git_oid& id) {
  char text[GIT_OID_HEXSZ + 1];
  git_oid_tostr(text, sizeof text, &id);
  return text;
}

}  // namespace version::git
