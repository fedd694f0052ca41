#include "ui/LayoutReport.h"

#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>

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

// Written beside the report and renamed over it, so a reader sees a whole report. Not flushed to disk: the UI
// thread does not wait for the disk, and a report lost in a crash tells of windows that are gone anyway.
void WriteReport() {
  if (!GlobalManager::IsStarted()) return;
  const std::string temporary = ReportPath() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << LayoutReportText();
    if (!out.flush()) return;
  }
  std::rename(temporary.c_str(), ReportPath().c_str());
}

}  // namespace

LayoutReport::LayoutReport(std::string window, UiPoint origin) : window_(std::move(window)), origin_(origin) {}

void LayoutReport::Add(const std::string& key, const UiRect& rect) {
  text_ += KeyText(key.empty() ? window_ : window_ + "/" + key) + "\t" + std::to_string(origin_.x + rect.left) +
           "\t" + std::to_string(origin_.y + rect.top) + "\t" + std::to_string(rect.GetWidth()) + "\t" +
           std::to_string(rect.GetHeight()) + "\n";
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
