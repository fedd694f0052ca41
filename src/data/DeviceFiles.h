#pragma once
// File-system work on a device folder that goes by bytes and never leaves the folder: whether a path stays
// inside the root once links are followed, removal of a folder tree, and the sweep of stale temporaries.
#include <ctime>
#include <functional>
#include <set>
#include <string>

namespace data {

// Whether `path` (below `root`, possibly not existing yet) stays inside the root once symbolic links are
// resolved, and does not lead into the root's repository folder. The root may itself sit behind a link.
// A link that cannot be resolved (dangling, looping) counts as outside. Without `followLast` the last
// component is taken as it is (a link there is the entry itself, as for removing or renaming it).
bool StaysInside(const std::string& root, const std::string& path, bool followLast);

// Removes a folder and everything in it by bytes (openat/unlinkat, links never followed). What can be
// removed is removed; false when something stayed.
bool RemoveTree(const std::string& path);

// Removes the hidden temporaries that killed saves and downloads left in the root and its folders (never in
// the repository folder), each with WARN: those last changed before `changedBefore` (when the device opened);
// younger ones belong to saves of this run.
void SweepStaleTemporaries(const std::string& root, struct timespec changedBefore);

// The notes of a device folder: the relative paths of its ".jotlet" files, in the root and its folders (hidden
// folders left out, but for the quick notes), but those `noSavedText` names (LeftoverCommit::NoSavedText).
std::set<std::string> NoteFiles(const std::string& root, const std::function<bool(const std::string&)>& noSavedText);

}  // namespace data
