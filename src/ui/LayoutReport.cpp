#include "ui/LayoutReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/FileUtil.h"
#include "common/Log.h"
#include "ui/Box.h"
#include "ui/GlobalManager.h"
#include "ui/TextUtil.h"
#include "ui/Window.h"
#include "ui/WindowImplBase.h"

namespace ui {
namespace {

// Paints come in bursts (typing, scrolling): one write after the burst's first paint covers the rest.
constexpr int kWriteDelayMs = 30;

const std::string& ReportPath() {
  static const std::string path = [] {
    const char* env = std::getenv("QUORVEL_LAYOUT_REPORT");
    return std::string(env ? env : "");
  }();
  return path;
}

// A key stays on its line and in its column whatever a name holds.
std::string KeyText(std::string key) {
  for (char& c : key)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return key;
}

// A window built from a skin is known by the skin's name (without ".xml"), any other by its class name.
std::string WindowKey(Window& window) {
  std::wstring name = window.GetWindowClassName();
  if (auto* skinned = dynamic_cast<WindowImplBase*>(&window); skinned && !skinned->GetSkinFile().empty())
    name = skinned->GetSkinFile();
  std::string key = ToUtf8(name);
  if (key.size() > 4 && key.compare(key.size() - 4, 4, ".xml") == 0) key.resize(key.size() - 4);
  return key;
}

void ReportControls(Control* control, LayoutReport& report) {
  if (!control || !control->IsVisible()) return;
  control->Report(report);
  if (auto* box = dynamic_cast<Box*>(control))
    for (Control* child : box->GetChildren()) ReportControls(child, report);
}

// What lstat found at the report's path when it is no regular file.
const char* KindText(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

void WriteReport() {
  if (!GlobalManager::IsStarted()) return;
  static LayoutReportFile file(ReportPath());
  file.Write(LayoutReportText());
}

}  // namespace

LayoutReport::LayoutReport(std::string window, UiPoint origin) : window_(std::move(window)), origin_(origin) {}

void LayoutReport::Add(const std::string& key, const UiRect& rect) {
  text_ += KeyText(key.empty() ? window_ : window_ + "/" + key) + "\t" + std::to_string(origin_.x + rect.left) +
           "\t" + std::to_string(origin_.y + rect.top) + "\t" + std::to_string(rect.GetWidth()) + "\t" +
           std::to_string(rect.GetHeight()) + "\n";
}

bool LayoutReportFile::Write(std::string_view text) {
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return Refuse(std::string("the path holds ") + KindText(st.st_mode));
  } else if (errno != ENOENT) {
    return Refuse(std::strerror(errno));
  }
  // A fresh name made with O_EXCL: nothing already there (a crash's leftover, a FIFO, a link) is opened.
  const size_t slash = path_.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string temporary =
      path_.substr(0, nameStart) + AtomicTemporaryName(std::string_view(path_).substr(nameStart));
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return Refuse(std::string("cannot make a temporary file beside it: ") + std::strerror(errno));
  const ssize_t written = ::write(fd, text.data(), text.size());
  int error = written < 0 ? errno : (static_cast<size_t>(written) == text.size() ? 0 : ENOSPC);  // short: full
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path_.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return Refuse(std::strerror(error));
  }
  warned_ = false;
  return true;
}

bool LayoutReportFile::Refuse(const std::string& why) {
  if (!warned_) LOG_WARN("no layout report is written to %s: %s", path_.c_str(), why.c_str());
  warned_ = true;
  return false;
}

void ScheduleLayoutReport() {
  static bool queued = false;
  if (queued || ReportPath().empty()) return;
  queued = true;
  QTimer::singleShot(kWriteDelayMs, [] {
    queued = false;
    WriteReport();
  });
}

std::string LayoutReportText() {
  std::string text;
  for (Window* window : GlobalManager::GetWindows()) {
    QWidget* host = window->GetHostWidget();
    if (!host || window->IsClosing() || !host->isVisible()) continue;
    const QPoint origin = host->mapToGlobal(QPoint(0, 0));
    LayoutReport report(WindowKey(*window), UiPoint{origin.x(), origin.y()});
    report.Add("", UiRect(0, 0, host->width(), host->height()));
    ReportControls(window->GetRoot(), report);
    text += report.Text();
  }
  return text;
}

}  // namespace ui
