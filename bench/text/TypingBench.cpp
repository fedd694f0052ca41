// A key press that inserts one character into a note of 10,000 highlighted paragraphs, through to the repaint
// of the visible area: the editor in its toolkit window (repainted into the window's back buffer) against a
// QTextEdit of the same size holding the same text, with a QSyntaxHighlighter running the same three
// expressions, rendered into an image. p50 and p99 of single key presses, taken in turns.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "NoteFixture.h"
#include "support/BenchReport.h"
#include "text/LayoutHandler.h"
#include "text/TextEdit.h"
#include "thread/UiDispatcher.h"
#include "ui/GlobalManager.h"
#include "ui/Window.h"

namespace {

constexpr int kParagraphs = 10000;
constexpr int kWidth = 800, kHeight = 600;
constexpr int kPresses = 400;
constexpr int kCaretLine = 12;  // on the first screen

std::u16string Paragraph(int i) {
  const std::u16string n = QString::number(i + 1).toStdU16String();
  switch (i % 4) {
    case 0: return u"Line " + n + u": meeting on 2022-5-6 about #work and the plans for next week";
    case 1: return u"Line " + n + u": plain words of a note that go on for a while without anything special";
    case 2: return u"Line " + n + u": buy milk and bread ok";
    default: return u"Line " + n + u": 会议 2023-01-15 #工作\u3000明天再说";
  }
}

// Uses the same Paragraph text converted to UTF-8, so both editors start with identical text. The
// equality check after typing depends on this.
std::string NoteXml() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n";
  for (int i = 0; i < kParagraphs; ++i)
    xml += "<p><r>" + QString::fromStdU16String(Paragraph(i)).toStdString() + "</r></p>\n";
  return xml + "</tf>\n";
}

// Newlines go only between paragraphs, matching one block per paragraph in the editor.
QString PlainText() {
  QString text;
  for (int i = 0; i < kParagraphs; ++i) {
    if (i) text += QChar(u'\n');
    text += QString::fromStdU16String(Paragraph(i));
  }
  return text;
}

// The same expressions and colours as the editor's chain.
class BaselineHighlighter : public QSyntaxHighlighter {
 public:
  // The colours come from the editor's own layout handler constants, so both sides draw in the
  // same colours.
  explicit BaselineHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    date_.setForeground(QColor::fromRgba(layout_handler::DateLayoutHandler::kColor));
    tag_.setForeground(QColor::fromRgba(layout_handler::TagLayoutHandler::kColor));
    tag_.setBackground(QColor::fromRgba(layout_handler::TagLayoutHandler::kBackgroundColor));
    done_.setForeground(QColor::fromRgba(layout_handler::OKLayoutHandler::kColor));
    done_.setBackground(QColor::fromRgba(layout_handler::OKLayoutHandler::kBackgroundColor));
  }

 protected:
  // Order matters here. The whole-line "done" format is set first, and the date and tag formats
  // set afterwards overwrite it on their own ranges. "ok$" only matches paragraphs ending in "ok",
  // the i % 4 == 2 kind.
  void highlightBlock(const QString& text) override {
    if (done_expression_.match(text).hasMatch()) setFormat(0, int(text.size()), done_);
    for (const QRegularExpression* e : {&layout_handler::DateLayoutHandler::Expression(),
                                        &layout_handler::TagLayoutHandler::Expression()}) {
      // The format is chosen by comparing the expressions' addresses. This relies on Expression()
      // returning the same object on every call.
      const QTextCharFormat& format = e == &layout_handler::DateLayoutHandler::Expression() ? date_ : tag_;
      for (auto it = e->globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        setFormat(int(m.capturedStart()), int(m.capturedLength()), format);
      }
    }
  }

 private:
  QRegularExpression done_expression_{QStringLiteral("ok$")};
  QTextCharFormat date_, tag_, done_;
};

}  // namespace

int main(int argc, char** argv) {
  // Pins the UI scale through the environment before QApplication and the toolkit start.
  setenv("QUORVEL_UI_SCALE", "100", 1);
  QApplication app(argc, argv);
  ui::GlobalManager::Startup("resources/", "themes/default", "lang/zh_CN");
  thread::UiDispatcher::Attach();

  // Ours.
  auto* editor = new text::TextEdit(nullptr);
  editor->EnableScrollBar(true, false);
  editor->SetBkColor("#FFFFFFFF");
  auto* window = new ui::Window;
  window->Create(nullptr, std::string("bench"), ui::kWindowStyleTopLevel, 0, {}, false,
                 ui::UiRect(0, 0, kWidth, kHeight));
  window->AttachRoot(editor);
  window->ShowWindow(true, true);
  editor->SetTFXml(NoteXml());
  window->ArrangeNow();
  window->PaintInvalidated();
  QWidget* host = window->GetHostWidget();
  // The caret goes to line kCaretLine, 10 characters in. The baseline uses block kCaretLine - 1,
  // so both carets sit in the same paragraph.
  benchnote::ClickAt(window, editor, editor->GetTextDocument()->GetLinePosition(kCaretLine) + 10);

  // The baseline.
  QTextEdit baseline;
  baseline.resize(kWidth, kHeight);
  // No frame, no document margin, 16-pixel font and 150% line height bring QTextEdit's layout
  // close to the editor's.
  baseline.setFrameStyle(0);
  QFont font = baseline.font();
  font.setPixelSize(16);
  baseline.document()->setDefaultFont(font);
  baseline.document()->setDocumentMargin(0);
  baseline.setPlainText(PlainText());
  {
    QTextCursor all(baseline.document());
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    all.mergeBlockFormat(spacing);
  }
  BaselineHighlighter highlighter(baseline.document());
  // Highlighting the whole document up front keeps that cost out of the first timed key press.
  highlighter.rehighlight();
  baseline.show();
  QTextCursor caret(baseline.document()->findBlockByNumber(kCaretLine - 1));
  caret.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 10);
  baseline.setTextCursor(caret);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  // One untimed render before the loop, for the same reason as the rehighlight above.
  baseline.viewport()->render(&image);
  // Deferred work from setup is drained, so neither side starts the loop with leftover tasks.
  benchnote::RunDeferredWork();

  std::vector<double> ours, theirs;
  QElapsedTimer timer;
  // The two editors take turns within each iteration, so both see the same machine conditions.
  // Each sample covers the press, the release and the repaint.
  for (int i = 0; i < kPresses; ++i) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    timer.start();
    QCoreApplication::sendEvent(host, &down);
    QCoreApplication::sendEvent(host, &up);
    window->PaintInvalidated();
    // Nanoseconds are converted to milliseconds.
    ours.push_back(double(timer.nsecsElapsed()) / 1e6);
    // Deferred work is drained outside the timed span, so it does not add to the other editor's
    // next sample.
    benchnote::RunDeferredWork();

    QKeyEvent baseDown(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent baseUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    timer.start();
    QCoreApplication::sendEvent(&baseline, &baseDown);
    QCoreApplication::sendEvent(&baseline, &baseUp);
    baseline.viewport()->render(&image);
    theirs.push_back(double(timer.nsecsElapsed()) / 1e6);
    benchnote::RunDeferredWork();
  }
  // After 400 typed "a" characters each, the texts must match. This shows both editors really
  // inserted every key.
  const bool typed = editor->GetText() == baseline.toPlainText().toStdString();

  bool ok = true;
  using benchnote::Percentile;
  // Percentile reduces the 400 samples of each side, and each line is compared with a 1.3 ratio
  // limit.
  ok &= bench::Report("text typing key to pixels p50", Percentile(ours, 0.5), Percentile(theirs, 0.5), "ms", 1.3);
  ok &= bench::Report("text typing key to pixels p99", Percentile(ours, 0.99), Percentile(theirs, 0.99), "ms", 1.3);
  if (!typed) std::fprintf(stderr, "the two editors hold different texts\n");
  window->DestroyNow();
  QCoreApplication::processEvents();
  // A slow percentile or a text mismatch makes the exit code 1.
  return ok && typed ? 0 : 1;
}
