#pragma once
// Runs a formula program (xelatex, dvisvgm) from an argument list, never a shell: in `folder`, in a process group
// of its own, with TeX's file access kept to that folder, reads confined to the system's folders, the program's
// own folder and `folder` (Landlock, where the kernel has it), each file written capped at 8 MB, no input, its
// output dropped and no other descriptor of this process open. A supervising process between the two is the
// subreaper of all the program starts: once the program ends, at the time-out, once the orderly exit has begun
// or when this process ends, it kills and reaps every process of the render, whatever session it moved to.
// Blocking: run it on the process-launcher thread.
#include <chrono>
#include <string>
#include <vector>

namespace text {

// What the supervisor takes from the kernel where it has it. Tests turn parts off, as kernels without them
// are, to run what is done instead.
struct KernelFeatures {
  bool landlock = true;      // else reads are not confined
  bool closeRange = true;    // close_range(2); else the descriptors of procFds are closed
  bool procFds = true;       // /proc/self/fd; else every descriptor up to the limit is closed
  bool childrenList = true;  // /proc/<pid>/task/<tid>/children; else the processes whose /proc/<pid>/stat names the
                             // supervisor as parent are ended (without /proc, the program's process group alone)
};
void SetKernelFeaturesForTests(const KernelFeatures& features);

// True when the program ran to the end with exit status 0.
bool RunConfined(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
                 std::chrono::milliseconds timeout);

}  // namespace text
