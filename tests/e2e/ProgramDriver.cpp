#include "e2e/ProgramDriver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QProcessEnvironment>
#include <QScreen>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "support/TestSupport.h"

namespace e2e {
namespace fs = std::filesystem;

std::string Xdotool(const QStringList& args) {
  QProcess xdotool;
  xdotool.start("xdotool", args);
  xdotool.waitForFinished(60000);
  return xdotool.readAllStandardOutput().trimmed().toStdString();
}

ProgramDriver::ProgramDriver(std::string work) : work_(std::move(work)) {
  fs::create_directories(work_);
  if (!fs::exists(work_ + "/resources"))
    fs::create_directory_symlink(testsupport::SourceDir() + "/resources", work_ + "/resources");
}

ProgramDriver::~ProgramDriver() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(10000);
  }
}

std::string ProgramDriver::Output() const { return testsupport::ReadFile(work_ + "/output.txt"); }

namespace {

// A window of the process `pid` titled `title` larger than 100x100 other than `except` (Qt makes small helper
// windows of the same name). Another program's windows of that title do not count.
bool FindWindow(qint64 pid, const QString& title, const QString& except, QString* found, QRect* area) {
  const QStringList ids =
      QString::fromStdString(Xdotool({"search", "--all", "--pid", QString::number(pid), "--name", "^" + title + "$"}))
          .split('\n');
  for (const QString& id : ids) {
    if (id.isEmpty() || id == except) continue;
    const QString geometry = QString::fromStdString(Xdotool({"getwindowgeometry", "--shell", id}));
    int x = 0, y = 0, w = 0, h = 0;
    for (const QString& line : geometry.split('\n')) {
      const QStringList kv = line.split('=');
      if (kv.size() != 2) continue;
      if (kv[0] == "X") x = kv[1].toInt();
      if (kv[0] == "Y") y = kv[1].toInt();
      if (kv[0] == "WIDTH") w = kv[1].toInt();
      if (kv[0] == "HEIGHT") h = kv[1].toInt();
    }
    if (w > 100 && h > 100) {
      *found = id;
      *area = QRect(x, y, w, h);
      return true;
    }
  }
  return false;
}

}  // namespace

QRect ProgramDriver::OtherWindow(const QString& title) const {
  QString id;
  QRect area;
  testsupport::WaitFor([&] { return FindWindow(process_.processId(), title, window_, &id, &area); }, kShowLimit);
  return area;
}

QImage ProgramDriver::GrabScreen(const QRect& r) {
  return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

void ProgramDriver::ClickOnScreen(int x, int y) {
  Xdotool({"mousemove", QString::number(x), QString::number(y)});
  Xdotool({"click", "1"});
}

void ProgramDriver::Start(const QString& title) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("QUORVEL_UI_SCALE", "100");
  // Where its windows' controls are; a report left by an earlier run says nothing of this one.
  fs::remove(ReportPath());
  env.insert("QUORVEL_LAYOUT_REPORT", QString::fromStdString(ReportPath()));
  // Without a session bus the D-Bus library would start one, forking from a threaded program: under
  // AddressSanitizer the child can hang in the allocator before it runs the program, and the program waits for it.
  if (!env.contains("DBUS_SESSION_BUS_ADDRESS")) env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  env.insert(env_);
  process_.setProcessEnvironment(env);
  process_.setWorkingDirectory(QString::fromStdString(work_));
  // Output goes to a file: a pipe nobody reads while the test waits could fill up and stop the program.
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.setStandardOutputFile(QString::fromStdString(work_ + "/output.txt"), QIODevice::Append);
  process_.start(QUORVEL_PROGRAM, {});
  ASSERT_TRUE(process_.waitForStarted());
  // Qt makes a small helper window of the same name: the main window is the large one. A start that goes on
  // logging is slow, not stuck: the time counts from the program's last line.
  window_.clear();
  WaitWhileLogging([&] { return FindWindow(process_.processId(), title, QString(), &window_, &area_); });
  ASSERT_FALSE(window_.isEmpty()) << "no main window: the program ended, or logged nothing for " << kShowLimit.count()
                                  << " s\n" << Output();
  // Shown once the sidebar is painted.
  const QImage shot = GrabUntil([](const QImage& s) { return s.pixel(120, 600) == 0xFFF3F4F6; });
  ASSERT_EQ(shot.pixel(120, 600), 0xFFF3F4F6u) << "the main window did not show\n" << Output();
}

void ProgramDriver::SendCloseRequest() {
  // What a window manager sends when its close button is pressed.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  const auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
  };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = xcb_window_t(window_.toULong());
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // Checked, so that the server has carried the request out before the connection goes: a request still
  // unread when its client disconnects may never be carried out, and the program then never sees the close.
  xcb_generic_error_t* error = xcb_request_check(
      c, xcb_send_event_checked(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event)));
  EXPECT_EQ(error, nullptr) << "the close request was refused: X error " << (error ? int(error->error_code) : 0);
  std::free(error);
  xcb_disconnect(c);
}

void ProgramDriver::Signal(int signal) const {
  const qint64 pid = process_.processId();
  if (pid > 0) ::kill(pid_t(pid), signal);
}

bool ProgramDriver::WaitForExit(std::chrono::seconds timeout) {
  if (process_.waitForFinished(int(std::chrono::milliseconds(timeout).count()))) return true;
  std::cerr << "the program has not ended after " << timeout.count() << " s\n" << WhereItStands();
  return false;
}

bool ProgramDriver::CloseAndWait(std::chrono::seconds timeout) {
  using Clock = std::chrono::steady_clock;
  // The line the program logs once it acts on the close; each step of its exit logs more.
  constexpr char kActed[] = "last window closed, exiting";
  const size_t before = Output().size();
  size_t seen = before;
  bool acted = false;
  SendCloseRequest();
  auto since = Clock::now();  // the request, then the program's last sign of progress
  while (Clock::now() - since < timeout) {
    if (process_.waitForFinished(500)) return true;
    const std::string output = Output();
    if (!acted && output.find(kActed, before) != std::string::npos) {
      acted = true;
      since = Clock::now();
    }
    // Once it acts, the time counts from what it last logged: a loaded machine is slow, not stuck.
    if (acted && output.size() > seen) since = Clock::now();
    seen = output.size();
  }
  if (acted)
    std::cerr << "the program acted on the close but has logged nothing for " << timeout.count() << " s\n";
  else
    std::cerr << "the program has not acted on the close " << timeout.count() << " s after the window was asked to close\n";
  std::cerr << WhereItStands();
  return false;
}

std::string ProgramDriver::WhereItStands() const {
  const qint64 pid = process_.processId();
  if (pid <= 0) return "the program is not running\n";
  const std::string stacks =
      testsupport::RunProcess({"gdb", "-p", std::to_string(pid), "-batch", "-nx", "-ex", "thread apply all bt"},
                              work_, {}, std::chrono::seconds(120))
          .output;
  std::string windows;
  const QString ids = QString::fromStdString(Xdotool({"search", "--all", "--pid", QString::number(pid)}));
  for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
    windows += id.toStdString() + " " + QString::fromStdString(Xdotool({"getwindowname", id})).trimmed().toStdString() +
               "\n";
  return "its windows:\n" + windows + "its threads:\n" + stacks + "the last lines of its output:\n" +
         testsupport::LastLines(Output(), 40) + "\n";
}

QRect ProgramDriver::ReportedOnScreen(const QString& key) const {
  // The newest window comes last: its entry stands.
  QRect found;
  const QString report = QString::fromStdString(testsupport::ReadFile(ReportPath()));
  for (const QString& line : report.split('\n', Qt::SkipEmptyParts)) {
    const QStringList fields = line.split('\t');
    if (fields.size() == 5 && fields[0] == key)
      found = QRect(fields[1].toInt(), fields[2].toInt(), fields[3].toInt(), fields[4].toInt());
  }
  return found;
}

QRect ProgramDriver::Find(const QString& key, std::chrono::seconds timeout) const { return Find(key, area_, timeout); }

QRect ProgramDriver::Find(const QString& key, const QRect& window, std::chrono::seconds timeout) const {
  QRect found;
  testsupport::WaitFor(
      [&] {
        found = ReportedOnScreen(key);
        return !found.isEmpty();
      },
      timeout);
  if (found.isEmpty()) {
    ADD_FAILURE() << "the program does not report " << key.toStdString() << "; it reports:\n"
                  << testsupport::ReadFile(ReportPath());
    return {};
  }
  return found.translated(-window.topLeft());
}

bool ProgramDriver::WaitWhileLogging(const std::function<bool()>& done, std::chrono::seconds quiet) const {
  return WaitWhileLogging({this}, done, quiet);
}

bool ProgramDriver::WaitWhileLogging(std::initializer_list<const ProgramDriver*> programs,
                                     const std::function<bool()>& done, std::chrono::seconds quiet) {
  using Clock = std::chrono::steady_clock;
  std::vector<uintmax_t> logged(programs.size(), 0);
  auto since = Clock::now();  // the start of the wait, then the last line any of them logged
  bool met = false;
  testsupport::WaitFor(
      [&] {
        if ((met = done())) return true;
        size_t i = 0;
        bool running = false;
        for (const ProgramDriver* program : programs) {
          std::error_code error;
          const uintmax_t size = fs::file_size(program->work_ + "/output.txt", error);
          if (!error && size != logged[i]) {
            logged[i] = size;
            since = Clock::now();
          }
          running = running || program->process_.state() != QProcess::NotRunning;
          ++i;
        }
        return !running || Clock::now() - since > quiet;
      },
      std::chrono::minutes(10));
  return met || done();
}

QRect ProgramDriver::Reported(const QString& key) const {
  const QRect found = ReportedOnScreen(key);
  return found.isEmpty() ? found : found.translated(-area_.topLeft());
}

QImage ProgramDriver::Grab() const {
  return QGuiApplication::primaryScreen()->grabWindow(0, area_.x(), area_.y(), area_.width(), area_.height()).toImage();
}

QImage ProgramDriver::GrabUntil(const std::function<bool(const QImage&)>& ready, std::chrono::seconds timeout) const {
  QImage shot = Grab();
  testsupport::WaitFor(
      [&] {
        shot = Grab();
        return ready(shot);
      },
      timeout);
  return shot;
}

void ProgramDriver::Keep(const QImage& shot, const char* name) {
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) shot.save(QString("%1/%2.png").arg(dir, name));
}

void ProgramDriver::Resize(int width, int height) {
  Xdotool({"windowsize", window_, QString::number(width), QString::number(height)});
  area_.setSize(QSize(width, height));
  ASSERT_TRUE(testsupport::WaitFor([&] { return ReportedOnScreen("Quorvel").size() == area_.size(); }, kShowLimit))
      << testsupport::ReadFile(ReportPath());
}

void ProgramDriver::Move(int x, int y) const {
  Xdotool({"mousemove", "--window", window_, QString::number(x), QString::number(y)});
}

void ProgramDriver::Click(int x, int y) const {
  Move(x, y);
  Xdotool({"click", "1"});
}

void ProgramDriver::Key(const QString& keys) const { Xdotool({"key", "--clearmodifiers", keys}); }

void ProgramDriver::Raise() const { Xdotool({"windowraise", window_}); }

void ProgramDriver::Type(const QString& text) const { Xdotool({"type", "--delay", "30", text}); }

std::vector<LogLine> LogLines(const std::string& output, std::chrono::system_clock::time_point now) {
  using std::chrono::milliseconds;
  constexpr int64_t kDay = 24 * 3600 * 1000;
  const int64_t nowMs = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::vector<LogLine> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    int h = 0, m = 0, s = 0, ms = 0;
    const size_t message = line.find("] ");
    if (line.size() < 13 || line[2] != ':' || line[5] != ':' || line[8] != '.' || message == std::string::npos ||
        std::sscanf(line.c_str(), "%2d:%2d:%2d.%3d", &h, &m, &s, &ms) != 4)
      continue;
    int64_t at = nowMs - nowMs % kDay + ((h * 60 + m) * 60 + s) * 1000 + ms;
    if (at > nowMs + 60000) at -= kDay;  // written before midnight, read after it
    lines.push_back({std::chrono::system_clock::time_point(milliseconds(at)), line.substr(message + 2)});
  }
  return lines;
}

std::string NoteFile(const std::string& text) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n<p><r>" + text + "</r></p>\n</tf>\n";
}

std::string Repeat(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

int Ink(const QImage& image, const QRect& r) {
  int ink = 0;
  const QRect in = r & image.rect();
  for (int y = in.top(); y <= in.bottom(); ++y)
    for (int x = in.left(); x <= in.right(); ++x) ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
  return ink;
}

int Colourful(const QImage& image, const QRect& r) {
  int n = 0;
  const QRect in = r & image.rect();
  for (int y = in.top(); y <= in.bottom(); ++y)
    for (int x = in.left(); x <= in.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      const int hi = std::max({qRed(p), qGreen(p), qBlue(p)}), lo = std::min({qRed(p), qGreen(p), qBlue(p)});
      n += hi - lo > 60 ? 1 : 0;
    }
  return n;
}

double Difference(const QImage& a, const QImage& b, const QRect& r, int tolerance) {
  const QRect in = r & a.rect() & b.rect();
  if (in.isEmpty()) return 0;
  int differ = 0;
  for (int y = in.top(); y <= in.bottom(); ++y)
    for (int x = in.left(); x <= in.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      differ += std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                        std::abs(qBlue(p) - qBlue(q)) > tolerance
                    ? 1
                    : 0;
    }
  return double(differ) / double(in.width() * in.height());
}

}  // namespace e2e
