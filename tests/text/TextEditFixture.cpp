/*
 * Drives a text editor in a test window through real input: it builds note XML, sends clicks, keys
 * and input-method events to the host widget, and settles after each input helper so that layout,
 * paint and posted work have caught up before a test reads results. EditorWindow owns the editor
 * and its window and converts document positions to window points. ToldCarets records the caret
 * rectangles the input method is told. ShowsComposition inspects a screenshot, and Picture and Png
 * make plain-coloured images.
 */
#include "text/TextEditFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <chrono>
#include <filesystem>

#include "common/KeyNames.h"
#include "support/TestSupport.h"
#include "thread/UiDispatcher.h"

namespace texttest {

namespace {

// The code editors of code blocks read the shipped property files from resources/conf.
void LinkEditorSettings() {
  // Returns early when the path already exists, so a link left by an earlier run is reused and not
  // created twice.
  if (std::filesystem::exists("resources/conf")) return;
  std::filesystem::create_directories("resources");
  std::filesystem::create_directory_symlink(testsupport::SourceDir() + "/resources/conf", "resources/conf");
}

}  // namespace

// Wraps the given blocks in the XML header and a version-1 root element; each block must bring its
// own trailing newline.
std::string Note(const std::string& blocks) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n" + blocks + "</tf>\n";
}

std::string Lines(int count) {
  std::string blocks;
  for (int i = 1; i <= count; ++i) blocks += "<p><r>Line " + std::to_string(i) + "</r></p>\n";
  return blocks;
}

EditorWindow::EditorWindow(int width, int height, data::IDataSourceDevice* device) {
  LinkEditorSettings();
  // The editor's deferred work (the scroll range) runs as UI-thread tasks.
  thread::UiDispatcher::Attach();
  // The key chords read the shortcut key names.
  InitKeyNames();
  // The editor is made only after the settings link, the dispatcher and the key names are in
  // place; the window then wraps it, and a first Settle lays it out.
  editor = new text::TextEdit(device);
  editor->EnableScrollBar(true, false);
  editor->SetBkColor("#FFFFFFFF");
  window = uitest::MakeWindow(editor, width, height);
  host = window->GetHostWidget();
  Settle();
}

EditorWindow::~EditorWindow() {
  window->DestroyNow();
  uitest::Drain();
}

void EditorWindow::Settle() {
  window->NeedLayout();
  // A paint can change what is laid out (a code block takes its code's height) and post work of its own.
  for (int i = 0; i < 3; ++i) {
    window->ArrangeNow();
    window->PaintInvalidated();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    uitest::Drain();
  }
  // A note is laid out lazily, and the scroll range follows in steps: both catch up here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  ui::ScrollBar* bar = editor->GetVerticalScrollBar();
  doc::TextDocument* document = editor->GetTextDocument();
  // The loop ends at the deadline, in read-only text, or once no layout is pending and the bar's
  // range equals the content's; with no bar, only the layout is waited on.
  while (std::chrono::steady_clock::now() < deadline && !editor->IsReadOnlyText() &&
         (document->LayoutPending() || (bar && bar->GetScrollRange() != editor->ContentScrollRange()))) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    uitest::Drain();
  }
  window->ArrangeNow();
  window->PaintInvalidated();
}

QPoint EditorWindow::PointOf(int position) const {
  doc::TextDocument* document = editor->GetTextDocument();
  const QRectF r = document->GetPositionRect(position, doc::PositionDeep(document, position));
  ui::UiRect pos = editor->GetPos();
  pos.Deflate(editor->GetLayout()->GetPadding());  // the text starts inside the padding
  const int scroll = editor->GetVerticalScrollBar() ? int(editor->GetVerticalScrollBar()->GetScrollPos()) : 0;
  // One pixel right of the character's left edge and at its vertical centre, shifted by the
  // scroll, so that the click lands inside the character.
  return QPoint(pos.left + int(r.left()) + 1, pos.top + int(r.center().y()) - scroll);
}

void EditorWindow::Click(QPoint point) {
  uitest::Press(host, point.x(), point.y());
  uitest::Release(host, point.x(), point.y());
  Settle();
}

void EditorWindow::Type(const QString& text) {
  // Each character goes as its own key event with key code 0, and Settle runs once, after the last
  // one.
  for (QChar c : text) uitest::Key(host, 0, Qt::NoModifier, QString(c));
  Settle();
}

void EditorWindow::KeyPress(int qtKey, const QString& text, Qt::KeyboardModifiers modifiers) {
  uitest::Key(host, qtKey, modifiers, text);
  Settle();
}

void EditorWindow::Compose(const QString& preedit) {
  // This event has a preedit and no commit string, so the text is shown as a composition and is
  // not committed.
  QInputMethodEvent event(preedit, {});
  QCoreApplication::sendEvent(host, &event);
  Settle();
}

void EditorWindow::Commit(const QString& text) {
  QInputMethodEvent event;
  event.setCommitString(text);
  QCoreApplication::sendEvent(host, &event);
  Settle();
}

QRect EditorWindow::ImeCaret() {
  // Asks the host the same cursor-rectangle query an input method makes; the answer is in the
  // host's coordinates.
  QInputMethodQueryEvent query(Qt::ImCursorRectangle);
  QCoreApplication::sendEvent(host, &query);
  return query.value(Qt::ImCursorRectangle).toRect();
}

void EditorWindow::Activate() {
  host->activateWindow();
  host->setFocus(Qt::MouseFocusReason);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits up to ten seconds, processing events, because focus may reach the host only after
  // activation is handled.
  while (std::chrono::steady_clock::now() < deadline && QGuiApplication::focusObject() != host)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  Settle();
}

QImage EditorWindow::Shot() {
  Settle();
  return host->grab().toImage();
}

ToldCarets::ToldCarets()
    : connection_(QObject::connect(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged, [this] {
        // Each cursorRectangleChanged signal appends the rectangle the input method then holds;
        // the destructor disconnects, so the lambda never runs after this object is gone.
        told_.push_back(QGuiApplication::inputMethod()->cursorRectangle().toRect());
      })) {}

ToldCarets::~ToldCarets() { QObject::disconnect(connection_); }

QRect ToldCarets::TakeLast() {
  // Keeps only the latest rectangle and clears the rest, so each call sees only what was told
  // since the previous one; with nothing told, it returns a null QRect.
  const QRect last = told_.empty() ? QRect() : told_.back();
  told_.clear();
  return last;
}

bool ShowsComposition(const QImage& shot, const QRect& caret, int width) {
  auto dark = [&](int x, int y) { return shot.valid(x, y) && qGray(shot.pixel(x, y)) < 128; };
  // Scans upward from one pixel below the caret to its middle for an underline row with at least
  // 90% dark pixels; with width 40 that is 38 pixels checked and 34 needed. The first such row
  // decides: there must be more than 20 dark pixels above it.
  for (int y = caret.bottom() + 1; y >= caret.top() + caret.height() / 2; --y) {
    int underlined = 0;
    for (int x = caret.left() + 2; x < caret.left() + width; ++x) underlined += dark(x, y);
    if (underlined < (width - 2) * 9 / 10) continue;
    int ink = 0;
    for (int above = caret.top(); above < y - 1; ++above)
      for (int x = caret.left() + 2; x < caret.left() + width; ++x) ink += dark(x, above);
    return ink > 20;
  }
  return false;
}

std::shared_ptr<QImage> Picture(int width, int height, QRgb colour) {
  // Premultiplied ARGB for drawing, while Png uses straight ARGB32 and encodes it as PNG bytes.
  auto image = std::make_shared<QImage>(width, height, QImage::Format_ARGB32_Premultiplied);
  image->fill(colour);
  return image;
}

std::string Png(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

}  // namespace texttest
