// Scintilla's platform functions and its Window, ListBox and Menu over an EditorWindow. The editor shows no
// pop-up windows of its own: list boxes and menus are never on screen.
#include <QGuiApplication>
#include <QStyleHints>
#include <cstdarg>
#include <cstdio>

#include "codeedit/ScintillaPlatform.h"

#include "codeedit/CanvasFont.h"
#include "codeedit/CanvasSurface.h"
#include "codeedit/EditorWindow.h"
#include "common/Log.h"

namespace Scintilla::Internal {

// Every font and surface Scintilla allocates here is one of the canvas types, and the surface is
// given the requested technology.
std::shared_ptr<Font> Font::Allocate(const FontParameters& fp) { return std::make_shared<gui::CanvasFont>(fp); }

std::unique_ptr<Surface> Surface::Allocate(Scintilla::Technology technology) {
  return std::make_unique<gui::CanvasSurface>(technology);
}

Window::~Window() noexcept = default;

// Only the handle is cleared; the EditorWindow it pointed to is left as it is.
void Window::Destroy() noexcept { wid = nullptr; }

// Each geometry call looks the window up again from the handle, and when no EditorWindow is found
// it returns an empty rectangle.
PRectangle Window::GetPosition() const {
  if (auto* window = gui::EditorWindow::From(wid)) return window->ClientRectangle();
  return PRectangle();
}

// Placement requests are ignored, so the position Scintilla reads back always comes from the
// EditorWindow's own client rectangle.
void Window::SetPosition(PRectangle) {}

void Window::SetPositionRelative(PRectangle, const Window*) {}

// The client position is the window rectangle moved to the origin: a window at (10, 20, 410, 320)
// gives (0, 0, 400, 300).
PRectangle Window::GetClientPosition() const {
  if (auto* window = gui::EditorWindow::From(wid)) {
    const PRectangle rc = window->ClientRectangle();
    return PRectangle(0, 0, rc.Width(), rc.Height());
  }
  return PRectangle();
}

void Window::Show(bool) {}

void Window::InvalidateAll() {
  if (auto* window = gui::EditorWindow::From(wid)) window->InvalidateRectangle(GetClientPosition());
}

void Window::InvalidateRectangle(PRectangle rc) {
  if (auto* window = gui::EditorWindow::From(wid)) window->InvalidateRectangle(rc);
}

// cursorLast caches the last cursor set, so repeating the same cursor never reaches the window; it
// is updated even when no window is found.
void Window::SetCursor(Cursor curs) {
  if (curs == cursorLast) return;
  if (auto* window = gui::EditorWindow::From(wid)) window->SetCursor(curs);
  cursorLast = curs;
}

// The monitor is reported as the editor's client area, so anything Scintilla fits to the monitor
// is bounded by the editor itself.
PRectangle Window::GetMonitorRect(Point) { return GetClientPosition(); }

namespace {

// A list that keeps its items but never appears: the editor offers no completion pop-up.
class HiddenListBox : public ListBox {
 public:
  void SetFont(const Font*) override {}
  void Create(Window&, int, Point, int lineHeight, bool, Scintilla::Technology) override { lineHeight_ = lineHeight; }
  void SetAverageCharWidth(int) override {}
  void SetVisibleRows(int rows) override { rows_ = rows; }
  int GetVisibleRows() const override { return rows_; }
  // The height is rows times line height (5 rows of 10 give 50), and the width is a fixed 100.
  PRectangle GetDesiredRect() override { return PRectangle(0, 0, 100, XYPOSITION(rows_ * lineHeight_)); }
  int CaretFromEdge() override { return 0; }
  void Clear() noexcept override {
    items_.clear();
    selection_ = -1;
  }
  void Append(char* s, int) override { items_.emplace_back(s ? s : ""); }
  int Length() override { return int(items_.size()); }
  void Select(int n) override { selection_ = n; }
  int GetSelection() override { return selection_; }
  // Returns the index of the first item that begins with the prefix byte for byte, or -1; a null
  // or empty prefix matches item 0 when there is one.
  int Find(const char* prefix) override {
    const std::string_view p(prefix ? prefix : "");
    for (size_t i = 0; i < items_.size(); ++i)
      if (std::string_view(items_[i]).substr(0, p.size()) == p) return int(i);
    return -1;
  }
  std::string GetValue(int n) override { return n >= 0 && size_t(n) < items_.size() ? items_[size_t(n)] : ""; }
  void RegisterImage(int, const char*) override {}
  void RegisterRGBAImage(int, int, int, const unsigned char*) override {}
  void ClearRegisteredImages() override {}
  void SetDelegate(IListBoxDelegate*) override {}
  // Splits at the separator, cuts each item at its first type separator when that separator is
  // nonzero, and drops empty items: "a?1 b" with ' ' and '?' gives "a" and "b".
  void SetList(const char* list, char separator, char typesep) override {
    Clear();
    std::string item;
    for (const char* p = list ? list : ""; ; ++p) {
      if (*p == separator || *p == '\0') {
        if (const auto cut = item.find(typesep); typesep && cut != std::string::npos) item.resize(cut);
        if (!item.empty()) items_.push_back(item);
        item.clear();
        if (*p == '\0') break;
      } else {
        item.push_back(*p);
      }
    }
  }
  void SetOptions(ListOptions) override {}

 private:
  std::vector<std::string> items_;
  int selection_ = -1;
  int rows_ = 5;
  int lineHeight_ = 10;
};

}  // namespace

ListBox::ListBox() noexcept = default;
ListBox::~ListBox() noexcept = default;
std::unique_ptr<ListBox> ListBox::Allocate() { return std::make_unique<HiddenListBox>(); }

Menu::Menu() noexcept : mid(nullptr) {}
void Menu::CreatePopUp() {}
void Menu::Destroy() noexcept { mid = nullptr; }
void Menu::Show(Point, const Window&) {}

namespace Platform {

ColourRGBA Chrome() { return ColourRGBA(0xF0, 0xF0, 0xF0); }
ColourRGBA ChromeHighlight() { return ColourRGBA(0xFF, 0xFF, 0xFF); }
const char* DefaultFont() { return "Consolas"; }
int DefaultFontSize() { return 12; }

// Without an application instance Qt's style hints are not read, and 400 ms is used.
unsigned int DoubleClickTime() {
  if (QGuiApplication::instance()) return unsigned(QGuiApplication::styleHints()->mouseDoubleClickInterval());
  return 400;
}

void DebugDisplay(const char* s) noexcept { LOG_DEBUG("%s", s); }

// vsnprintf cuts longer output to fit the buffer and still ends it with a terminator, so at most
// 1999 characters reach the log.
void DebugPrintf(const char* format, ...) noexcept {
  char buffer[2000];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  LOG_DEBUG("%s", buffer);
}

// A failed assertion is only logged as an error, and execution goes on.
void Assert(const char* c, const char* file, int line) noexcept {
  LOG_ERROR("assertion failed: %s, %s:%d", c, file, line);
}

}  // namespace Platform

}  // namespace Scintilla::Internal
