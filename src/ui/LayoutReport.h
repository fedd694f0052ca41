#pragma once
// Where the shown windows' named controls are on the screen, for end-to-end tests that drive the program from
// outside. Off unless the environment variable QUORVEL_LAYOUT_REPORT names a file; then, shortly after a window
// paints, shows, hides, moves or goes, that file is written anew (LayoutReportFile), one line per entry:
//   <key> TAB <left> TAB <top> TAB <width> TAB <height>
// in screen pixels. The key of a shown window is its skin's name ("Quorvel", "confirm", "base_menu"); of a
// shown control with a name, "<window>/<name>"; of a part a control reports (a tree's rows),
// "<window>/<name>/<part>". Windows are listed oldest first. The program never reads the file. UI thread.
#include <string>
#include <string_view>
#include <utility>

#include "ui/Types.h"

namespace ui {

class Window;

// The entries of one window, collected from its controls (Control::Report).
class LayoutReport {
 public:
  // `window` names the window; `origin` is where its client area's top-left corner is on the screen.
  LayoutReport(std::string window, UiPoint origin);

  // An entry of the window: `key` names it within the window (empty: the window itself), `rect` in window
  // pixels.
  void Add(const std::string& key, const UiRect& rect);
  const std::string& Text() const { return text_; }

 private:
  std::string window_;
  UiPoint origin_;
  std::string text_;
};

// The report's file. A write makes a temporary file of a fresh name in the report's folder and renames it over
// the report, so a reader sees a whole report; only where the path holds a regular file or nothing. Anything
// else there (a folder, FIFO, device, socket or symbolic link) is left as it is and no report is written. Not
// flushed to disk: the UI thread does not wait for the disk, and a report lost in a crash tells of windows
// that are gone anyway.
class LayoutReportFile {
 public:
  explicit LayoutReportFile(std::string path) : path_(std::move(path)) {}

  // False when no report was written; the first of a run of such writes logs the reason (WARN).
  bool Write(std::string_view text);

 private:
  bool Refuse(const std::string& why);

  std::string path_;
  bool warned_ = false;
};

// Queues a write of the report when it is on; many calls close together make one write.
void ScheduleLayoutReport();
// The report of the windows open now, as it would be written.
std::string LayoutReportText();

}  // namespace ui
