#pragma once
// Where the shown windows' named controls are on the screen, for end-to-end tests that drive the program from
// outside. Off unless the environment variable QUORVEL_LAYOUT_REPORT names a file; then, shortly after a window
// paints, shows, hides, moves or goes, that file is written anew (a temporary file renamed over it), one line
// per entry:
//   <key> TAB <left> TAB <top> TAB <width> TAB <height>
// in screen pixels. The key of a shown window is its skin's name ("Quorvel", "confirm", "base_menu"); of a
// shown control with a name, "<window>/<name>"; of a part a control reports (a tree's rows),
// "<window>/<name>/<part>". Windows are listed oldest first. The program never reads the file. UI thread.
#include <string>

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

// Queues a write of the report when it is on; many calls close together make one write.
void ScheduleLayoutReport();
// The report of the windows open now, as it would be written.
std::string LayoutReportText();

}  // namespace ui
