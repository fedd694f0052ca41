#pragma once
// The real program on the X server of the test (Xvfb), driven as a person drives it: the mouse and the
// keyboard through xdotool, the screen read back with Qt, the window closed as a window manager closes it.
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace e2e {

// Runs xdotool with the arguments; answers its standard output, trimmed.
std::string Xdotool(const QStringList& args);

// How long a wait for the program's window to show something gives it: a loaded machine may be several times
// slower than a quiet one, where each of these takes a few seconds at most.
inline constexpr std::chrono::seconds kShowLimit{60};

class ProgramDriver {
 public:
  // `work` is the program's working folder (it gets a link to the source tree's resources).
  explicit ProgramDriver(std::string work);
  ~ProgramDriver();

  // An environment variable of the program, set for the next Start (a per-user folder of its own, say).
  void SetEnv(const QString& name, const QString& value) { env_.insert(name, value); }

  // Starts the program and waits until its main window (titled `title`) shows its note tree. The start is watched by
  // its progress: the wait gives up once the program has logged nothing for kShowLimit.
  void Start(const QString& title = "Quorvel");
  // Asks the window to close, as the window manager's close button does (WM_DELETE_WINDOW), and waits for the
  // end of the program; false when it has not acted on the close within `timeout`, or once it has, when it then
  // logs nothing for `timeout` while still running (its exit is watched by its progress, not by the clock).
  bool CloseAndWait(std::chrono::seconds timeout);
  // Sends a signal to the program: SIGTERM as the end of a session does, SIGKILL as a crash does.
  void Signal(int signal) const;
  // Waits for the end of the program (after a signal); false when it is still running after `timeout`.
  bool WaitForExit(std::chrono::seconds timeout);
  // Where a program that does not end stands: the stack of each of its threads (through gdb) and the last lines
  // of its output. The two waits above print it when they give up.
  std::string WhereItStands() const;
  int ExitCode() const { return process_.exitCode(); }
  bool ExitedNormally() const { return process_.exitStatus() == QProcess::NormalExit; }
  std::string Output() const;

  // The main window's area of the screen (popups over it included).
  QImage Grab() const;
  // Waits until `done` holds while the program makes progress: false once it has logged nothing for `quiet` (a
  // loaded machine is slow, not stuck), has ended, or after ten minutes however much it logs.
  bool WaitWhileLogging(const std::function<bool()>& done, std::chrono::seconds quiet = kShowLimit) const;
  // The same while any of `programs` makes progress (each acting on the others' work).
  static bool WaitWhileLogging(std::initializer_list<const ProgramDriver*> programs, const std::function<bool()>& done,
                               std::chrono::seconds quiet = kShowLimit);

  // Grabs until `ready` holds for the picture (or `timeout` passes); answers the last picture.
  QImage GrabUntil(const std::function<bool(const QImage&)>& ready,
                   std::chrono::seconds timeout = kShowLimit) const;
  // Saves the picture as <name>.png into QUORVEL_SCREENSHOT_DIR when that is set.
  static void Keep(const QImage& shot, const char* name);

  // The screen area of another large window of the program titled `title` (a window it opened besides the
  // main one), waiting up to kShowLimit for it; empty when none shows.
  QRect OtherWindow(const QString& title) const;
  // The screen's area `r`.
  static QImage GrabScreen(const QRect& r);
  // A click at a point of the screen.
  static void ClickOnScreen(int x, int y);

  // Where the program says a part of its windows is (it reports them while QUORVEL_LAYOUT_REPORT names a file,
  // which Start sets; the README says what it holds): `key` is "<window>/<control name>" or a part of a control,
  // as "Quorvel/note_tree/row/1". Answered in the main window's coordinates (as Grab and Click take them), or
  // with `window` in the coordinates of that screen area (a dialog's, from OtherWindow). Waits up to `timeout`
  // for the key to be reported; fails the test and answers an empty rectangle when it is not.
  QRect Find(const QString& key, std::chrono::seconds timeout = kShowLimit) const;
  QRect Find(const QString& key, const QRect& window, std::chrono::seconds timeout = kShowLimit) const;
  // Where the program says `key` is now, in the main window's coordinates; empty while it does not report it.
  QRect Reported(const QString& key) const;

  // Resizes the main window as a person drags its corner, and waits until the program reports the new size.
  void Resize(int width, int height);

  // Mouse and keys, in window coordinates.
  void Move(int x, int y) const;
  void Move(QPoint at) const { Move(at.x(), at.y()); }
  void Click(int x, int y) const;
  void Click(QPoint at) const { Click(at.x(), at.y()); }
  void Key(const QString& keys) const;
  // Puts the window above the others (there is no window manager): clicks and grabs then reach it.
  void Raise() const;
  void Type(const QString& text) const;

 private:
  void SendCloseRequest();
  // The screen rectangle the report gives `key`; empty when it has none.
  QRect ReportedOnScreen(const QString& key) const;
  // The file the program reports its controls in.
  std::string ReportPath() const { return work_ + "/layout.txt"; }

  std::string work_;
  QProcessEnvironment env_;
  QProcess process_;
  QString window_;
  QRect area_;
};

// A line of the program's log ("HH:MM:SS.mmm SEVERITY [Function@line] message", its time in UTC).
struct LogLine {
  std::chrono::system_clock::time_point at;
  std::string message;
};
// The log lines in `output` (what Output answers), dated by the day of `now`, the moment they were read.
std::vector<LogLine> LogLines(const std::string& output,
                              std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// A note file holding one line of text.
std::string NoteFile(const std::string& text);
// `part` `times` times over.
std::string Repeat(const std::string& part, int times);

// Dark pixels (text) in the rectangle of the picture.
int Ink(const QImage& image, const QRect& r);
// Pixels whose colour is clearly not a grey.
int Colourful(const QImage& image, const QRect& r);
// The share of pixels (0..1) that differ by more than `tolerance` in a channel between the same rectangle
// of two pictures.
double Difference(const QImage& a, const QImage& b, const QRect& r, int tolerance = 40);

}  // namespace e2e
