/*
 * Builds notes in the file format, measures the heap, simulates clicks and computes percentiles
 * for the note benchmarks. OpenNote sets up an editor as the root of its own shown window, loads
 * the XML and paints once; its destructor destroys the window and handles pending events. ClickAt
 * uses the editor's document geometry and scroll bar to find the window point for a position,
 * sends a press and a release to the host widget, then paints and runs deferred work.
 */
#include "NoteFixture.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

namespace benchnote {

std::string MakeNote(size_t bytes) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n";
  // The loop stops only after the paragraph that crosses the size, so the note ends up slightly
  // larger than bytes, plus the closing tag.
  for (int i = 0; xml.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    // i = 0 and every 50th i is a heading, other multiples of 7 are list items, and the rest are
    // plain lines.
    if (i % 50 == 0) {
      xml += "<p heading=\"2\"><r>Section " + n + "</r></p>\n";
    } else if (i % 7 == 0) {
      xml += "<p type=\"list\" level=\"1\"><r>Item " + n + " of the list, </r><r bold=\"1\">bold words</r></p>\n";
    } else {
      xml += "<p><r>Line " + n + ": the quick brown fox jumps over the lazy dog, then </r><r italic=\"1\">rests</r>"
             "<r> in the shade of an old tree by the river.</r></p>\n";
    }
  }
  return xml + "</tf>\n";
}

std::string OneLineNote() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n<p><r>One line.</r></p>\n</tf>\n";
}

void RunDeferredWork() {
  QElapsedTimer t;
  t.start();
  while (t.nsecsElapsed() < 2'000'000) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

size_t HeapInUse() {
  // Free memory is returned first, so uordblks counts only bytes in allocated chunks.
  malloc_trim(0);
  return mallinfo2().uordblks;
}

void ClickAt(ui::Window* window, text::TextEdit* editor, int position) {
  doc::TextDocument* document = editor->GetTextDocument();
  // r is in document coordinates; the scroll offset is subtracted below to get a point in the
  // window.
  const QRectF r = document->GetPositionRect(position, doc::PositionDeep(document, position));
  const ui::UiRect pos = editor->GetPos();
  ui::ScrollBar* bar = editor->GetVerticalScrollBar();
  // A position above or below the visible range is scrolled to 100 px below the top of the view,
  // clamped to 0..range.
  if (bar && (r.top() < double(bar->GetScrollPos()) || r.bottom() > double(bar->GetScrollPos() + pos.GetHeight()))) {
    bar->SetScrollPos(std::clamp<int64_t>(int64_t(r.top()) - 100, 0, bar->GetScrollRange()));
    editor->Invalidate();
    window->PaintInvalidated();
  }
  const double scroll = bar ? double(bar->GetScrollPos()) : 0;
  // The click lands one pixel right of the position's left edge, at its vertical middle.
  const QPointF at(pos.left + r.left() + 1, pos.top + r.center().y() - scroll);
  QWidget* host = window->GetHostWidget();
  QMouseEvent press(QEvent::MouseButtonPress, at, host->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // The release reports no buttons held, since the left button has just gone up.
  QMouseEvent release(QEvent::MouseButtonRelease, at, host->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(host, &press);
  QCoreApplication::sendEvent(host, &release);
  window->PaintInvalidated();
  RunDeferredWork();
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  // The index is p times the count, clamped to the last value: with 300 values and p = 0.99 it is
  // 297, and with 7 values and p = 0.5 it is 3.
  return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

OpenNote::OpenNote(const std::string& xml) {
  editor = new text::TextEdit(nullptr);
  editor->EnableScrollBar(true, false);
  editor->SetBkColor("#FFFFFFFF");
  window = new ui::Window;
  window->Create(nullptr, std::string("note"), ui::kWindowStyleTopLevel, 0, {}, false,
                 ui::UiRect(0, 0, kWidth, kHeight));
  window->AttachRoot(editor);
  window->ShowWindow(true, false);
  // The XML is loaded after the window is shown, then arranged and painted, so the constructor
  // returns with the first screen painted.
  editor->SetTFXml(xml);
  window->ArrangeNow();
  window->PaintInvalidated();
}

OpenNote::~OpenNote() {
  window->DestroyNow();
  QCoreApplication::processEvents();
}

}  // namespace benchnote
