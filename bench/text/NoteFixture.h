#pragma once
// The notes the note-editor benchmarks open, and one note open in an editor in a window of its own.
#include <string>
#include <vector>

#include "text/TextEdit.h"
#include "ui/Window.h"

namespace benchnote {

constexpr int kWidth = 900;
constexpr int kHeight = 700;

// A note in the file format of about `bytes` bytes: headings, plain and formatted lines, list items.
std::string MakeNote(size_t bytes);
// A note of one short line.
std::string OneLineNote();

// Lets the work the editors defer past an event (the scroll range) run, outside the timings: 2 ms of events.
void RunDeferredWork();
// The heap in use, in bytes, after free memory went back to the system.
size_t HeapInUse();
// A click at a position of an editor's document, scrolled into view first when it is out of view; the window is
// painted after it and the deferred work runs.
void ClickAt(ui::Window* window, text::TextEdit* editor, int position);
// The value below which the share `p` (0..1) of the values lie.
double Percentile(std::vector<double> values, double p);

// One note open in an editor in a window of its own, as a tab shows it, its first screen painted.
struct OpenNote {
  explicit OpenNote(const std::string& xml);
  ~OpenNote();
  OpenNote(const OpenNote&) = delete;
  OpenNote& operator=(const OpenNote&) = delete;
  text::TextEdit* editor;
  ui::Window* window;
};

}  // namespace benchnote
