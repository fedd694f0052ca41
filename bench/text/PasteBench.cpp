// Pasting 1 MB of text (Ctrl+V) into the rich-text editor, against Qt's own QTextEdit pasting the same text:
// from the key press until the visible area is painted and the note's height (its scroll range) is known.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QAbstractTextDocumentLayout>
#include <QTextEdit>
#include <cstdio>
#include <string>

#include "common/KeyNames.h"
#include "support/BenchReport.h"
#include "text/TextEdit.h"
#include "thread/NoteThread.h"
#include "ui/GlobalManager.h"
#include "ui/WinMessages.h"
#include "ui/Window.h"

namespace {

// Both editors get the same 600x400 area, so each one paints the same visible part of the note.
constexpr int kWidth = 600;
constexpr int kHeight = 400;
// Each side is timed kRuns times and only its fastest run is kept, through the std::min calls in
// main.
constexpr int kRuns = 7;

// Appends numbered ASCII lines until the byte count reaches 1024 * 1024, so the last line may go
// past it. With ASCII only, the QString length equals the byte count. Each line ends in CRLF.
QString MegabyteOfText() {
  std::string text;
  for (int i = 0; text.size() < 1024 * 1024; ++i)
    text += "Line " + std::to_string(i) + " of the pasted text, with some words to fill it up.\r\n";
  return QString::fromStdString(text);
}

// sendEvent delivers both the press and the release synchronously, so all of the paste handling
// finishes before this returns and falls inside the timed lambda.
void PressCtrlV(QWidget* target) {
  QKeyEvent down(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString(QChar(22)));
  QCoreApplication::sendEvent(target, &down);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, QString(QChar(22)));
  QCoreApplication::sendEvent(target, &up);
}

// The constructor lays out and paints the window once, so the first timed paste does not also pay
// for the first layout.
struct EditorWindow {
  EditorWindow() {
    editor = new text::TextEdit(nullptr);
    editor->EnableScrollBar(true, false);
    editor->SetBkColor("#FFFFFFFF");
    window = new ui::Window;
    window->Create(nullptr, std::string("paste"), ui::kWindowStyleTopLevel, 0, {}, false,
                   ui::UiRect(0, 0, kWidth, kHeight));
    window->AttachRoot(editor);
    window->ShowWindow(true, true);
    window->ArrangeNow();
    window->PaintInvalidated();
  }
  // Events that DestroyNow leaves pending are processed here, while QApplication still exists.
  ~EditorWindow() {
    window->DestroyNow();
    QCoreApplication::processEvents();
  }
  // A short note with the caret after "Hello".
  void Reset() {
    // Replacing the whole note undoes the previous run's paste, so every run pastes into the same
    // short note.
    editor->SetTFXml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n<p><r>Hello world</r></p>\n</tf>\n");
    window->ArrangeNow();
    window->PaintInvalidated();
    // A click in the text comes first. The caret is then set directly to offset 5, wherever the
    // point (2,10) happened to land.
    window->SendMessageW(ui::WM_LBUTTONDOWN, 0, ui::MakeLParam(2, 10));
    window->SendMessageW(ui::WM_LBUTTONUP, 0, ui::MakeLParam(2, 10));
    editor->GetTextControl()->GetCursors().at(0)->SetPosition(5, true);
  }
  // The timed part covers the key handling, painting only what was invalidated, and recomputing
  // the scroll range over the whole grown document.
  void Paste() {
    PressCtrlV(window->GetHostWidget());
    window->PaintInvalidated();
    editor->UpdateScrollRange();
  }
  text::TextEdit* editor = nullptr;
  ui::Window* window = nullptr;
};

struct BaselineWindow {
  BaselineWindow() {
    edit.resize(kWidth, kHeight);
    edit.show();
    QCoreApplication::processEvents();
  }
  void Reset() {
    // setPlainText discards the previous paste.
    edit.setPlainText("Hello world");
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(5);
    edit.setTextCursor(cursor);
    // Work queued by the reset runs now, so it does not land inside the timed paste.
    QCoreApplication::processEvents();
  }
  void Paste() {
    PressCtrlV(&edit);
    // Rendering the viewport forces the visible area to paint. documentSize() forces the whole
    // document's layout, which matches UpdateScrollRange on the other side. Its result is not
    // needed.
    edit.viewport()->render(&image);
    edit.document()->documentLayout()->documentSize();
  }
  QTextEdit edit;
  // One image is reused for every render, so no allocation is timed.
  QImage image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  thread::UiLoop::Attach();
  InitKeyNames();
  ui::GlobalManager::Startup(QUORVEL_SOURCE_DIR "/resources/", "themes/default", "lang/zh_CN");
  bool ok = true;
  {
    // The block limits the windows' lifetime, so both are destroyed before GlobalManager::Shutdown
    // and UiLoop::Detach.
    const QString text = MegabyteOfText();
    EditorWindow ours;
    BaselineWindow baseline;
    // Both start at 1e9 seconds, so the first measured time always replaces them.
    double bestOurs = 1e9, bestBaseline = 1e9;
    for (int run = 0; run < kRuns; ++run) {
      QApplication::clipboard()->setText(text);
      ours.Reset();
      bestOurs = std::min(bestOurs, bench::Seconds([&] { ours.Paste(); }));
      // At least 90% of the text length must arrive. This allows each editor to count characters,
      // such as line ends, in its own way, but still catches a paste that did nothing. For
      // 1,048,576 characters the bar is 943,718. Exit code 2 marks a failed paste, not a slow one.
      if (ours.editor->GetTextDocument()->Length() < text.size() * 9 / 10) {
        fprintf(stderr, "the editor did not paste: %d\n", ours.editor->GetTextDocument()->Length());
        return 2;
      }
      baseline.Reset();
      bestBaseline = std::min(bestBaseline, bench::Seconds([&] { baseline.Paste(); }));
      if (baseline.edit.document()->characterCount() < text.size() * 9 / 10) {
        fprintf(stderr, "QTextEdit did not paste: %d\n", baseline.edit.document()->characterCount());
        return 2;
      }
    }
    // Seconds are converted to milliseconds, and 1.3 is the ratio limit given to Report. Its
    // result decides whether the exit code is 0 or 1.
    ok &= bench::Report("pasting 1 MB of text", bestOurs * 1e3, bestBaseline * 1e3, "ms", 1.3);
  }
  ui::GlobalManager::Shutdown();
  thread::UiLoop::Detach();
  return ok ? 0 : 1;
}
