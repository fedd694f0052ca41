// Typing into the open 1 MB note of bench_note_editor:
//   - a key press inserting one character on the first screen, through to the repaint of the visible area, against
//     a QTextEdit of the same size holding the same note (its HTML) rendered into an image; p50 and p99 of single
//     key presses taken in turns, both documents laid out whole;
//   - the first key after the caret is placed at the end of the note (scrolled there, clicked), through to its
//     repaint, against a key at the end of a note of one line, the same as the note's last (the median of fresh
//     rounds): what the note's size adds, not the line's length;
//   - the heap after 200 keys typed into the note, against the heap right after it opened.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <cstdio>
#include <string>
#include <vector>

#include "NoteFixture.h"
#include "common/KeyNames.h"
#include "support/BenchReport.h"
#include "thread/UiDispatcher.h"
#include "ui/GlobalManager.h"

namespace {

using benchnote::ClickAt;
using benchnote::HeapInUse;
using benchnote::OpenNote;
using benchnote::Percentile;
using benchnote::RunDeferredWork;

constexpr int kPresses = 300;
constexpr int kRounds = 7;
constexpr int kHeapKeys = 200;
constexpr int kCaretLine = 12;  // on the first screen

void PressKey(QWidget* target) {
  QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QCoreApplication::sendEvent(target, &down);
  QCoreApplication::sendEvent(target, &up);
}

// Waits until the note is laid out whole, as it is a moment after it opened.
void FinishLayout(OpenNote& note) {
  while (note.editor->GetTextDocument()->LayoutPending()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    note.window->PaintInvalidated();
  }
  RunDeferredWork();
  note.window->PaintInvalidated();
}

double KeyToPixels(OpenNote& note) {
  QElapsedTimer timer;
  timer.start();
  PressKey(note.window->GetHostWidget());
  note.window->PaintInvalidated();
  return double(timer.nsecsElapsed()) / 1e6;
}

bool CompareKeys(const std::string& xml) {
  OpenNote ours(xml);
  FinishLayout(ours);
  doc::TextDocument* document = ours.editor->GetTextDocument();
  ClickAt(ours.window, ours.editor, document->GetLinePosition(kCaretLine) + 10);

  QTextEdit baseline;
  baseline.resize(benchnote::kWidth, benchnote::kHeight);
  baseline.setFrameStyle(0);
  baseline.setHtml(QString::fromStdString(ours.editor->GetHtml()));
  baseline.show();
  QTextDocument* qdoc = baseline.document();
  qdoc->documentLayout()->blockBoundingRect(qdoc->lastBlock());  // laid out whole
  QTextCursor caret(qdoc->findBlockByNumber(kCaretLine - 1));
  caret.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 10);
  baseline.setTextCursor(caret);
  QImage image(benchnote::kWidth, benchnote::kHeight, QImage::Format_ARGB32_Premultiplied);
  baseline.viewport()->render(&image);
  RunDeferredWork();

  std::vector<double> oursMs, theirsMs;
  QElapsedTimer timer;
  for (int i = 0; i < kPresses; ++i) {
    oursMs.push_back(KeyToPixels(ours));
    RunDeferredWork();
    timer.start();
    PressKey(&baseline);
    baseline.viewport()->render(&image);
    theirsMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    RunDeferredWork();
  }
  const std::u16string line = document->GetLineContent(kCaretLine);
  const bool typed = line.substr(10, kPresses) == std::u16string(kPresses, u'a') &&
                     qdoc->findBlockByNumber(kCaretLine - 1).text().mid(10, kPresses) == QString(kPresses, u'a');
  if (!typed) std::fprintf(stderr, "the keys did not all arrive\n");
  bool ok = typed;
  ok &= bench::Report("type into the open 1 MB note key to pixels p50", Percentile(oursMs, 0.5),
                      Percentile(theirsMs, 0.5), "ms", 0.6);
  ok &= bench::Report("type into the open 1 MB note key to pixels p99", Percentile(oursMs, 0.99),
                      Percentile(theirsMs, 0.99), "ms", 0.6);
  return ok;
}

// A note of the 1 MB note's last line only.
std::string LastLineOnly(const std::string& xml) {
  const size_t start = xml.rfind("<p");
  const size_t end = xml.find("</p>", start) + 4;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n" + xml.substr(start, end - start) +
         "\n</tf>\n";
}

bool CompareFirstKeyAtEnd(const std::string& xml) {
  const std::string line = LastLineOnly(xml);
  std::vector<double> big, small;
  for (int round = 0; round < kRounds; ++round) {
    {
      OpenNote note(xml);
      FinishLayout(note);
      ClickAt(note.window, note.editor, note.editor->GetTextDocument()->Length());
      big.push_back(KeyToPixels(note));
    }
    {
      OpenNote note(line);
      ClickAt(note.window, note.editor, note.editor->GetTextDocument()->Length());
      small.push_back(KeyToPixels(note));
    }
  }
  return bench::Report("first key after placing the caret at the end of the 1 MB note", Percentile(big, 0.5),
                       Percentile(small, 0.5), "ms", 2);
}

bool CompareHeap(const std::string& xml) {
  OpenNote note(xml);
  FinishLayout(note);
  ClickAt(note.window, note.editor, note.editor->GetTextDocument()->GetLinePosition(kCaretLine) + 10);
  const double opened = double(HeapInUse()) / (1 << 20);
  for (int i = 0; i < kHeapKeys; ++i) {
    KeyToPixels(note);
    RunDeferredWork();
  }
  const double typed = double(HeapInUse()) / (1 << 20);
  return bench::Report("heap after 200 keys typed into the open 1 MB note", typed, opened, "MB", 1.1);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  thread::UiDispatcher::Attach();
  InitKeyNames();
  ui::GlobalManager::Startup(QUORVEL_SOURCE_DIR "/resources/", "themes/default", "lang/en_US");
  const std::string xml = benchnote::MakeNote(1 << 20);
  bool ok = CompareHeap(xml);
  ok &= CompareKeys(xml);
  ok &= CompareFirstKeyAtEnd(xml);
  return ok ? 0 : 1;
}
