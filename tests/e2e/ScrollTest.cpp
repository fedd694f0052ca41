// A note five screens long, read as a person reads it: scrolled to its end with the wheel, back to the top and
// down a page with the scroll bar, to its end by dragging the bar's thumb; a click on the last line puts the
// caret there, and what is typed lands there and in the file. The picture, the code block and the table below
// the first screen are painted on the way, and no screen on the way is blank.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>

#include "e2e/ProgramDriver.h"
#include "e2e/WindowParts.h"
#include "support/PixelCount.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using e2e::Difference;
using e2e::Ink;
using e2e::ProgramDriver;

// The open note, where the window reports its editor: the text, and the scroll bar at the editor's right edge
// (the thumb is searched for in the columns around it). Set once the note shows.
QRect textArea, barArea;
constexpr int kLines = 90;
constexpr int kBarWidth = 10;
const QRgb kBlue = qRgb(30, 60, 200);

std::string Device() { return testsupport::UserFolder() + "/devices/local"; }

std::string LongNote() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n";
  for (int i = 1; i <= kLines; ++i) {
    xml += "<p><r>Line " + std::to_string(i) + " of the long note, with some words to fill it.</r></p>\n";
    if (i == 40) xml += "<p><img src=\"local://.image/blue.png\"/></p>\n";
    if (i == 50) xml += "<code>int main() {\n  return 0;\n}</code>\n";
    if (i == 60)
      xml += "<table><row><cell><p><r>Cell one</r></p></cell><cell><p><r>Cell two</r></p></cell></row></table>\n";
  }
  return xml + "<p><r color=\"#FFC00000\">The last line of the note.</r></p>\n</tf>\n";
}

bool IsRed(QRgb p) { return qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90; }

// The rows of the editor that show the red last line: [top, bottom], or {-1, -1}.
std::pair<int, int> RedRows(const QImage& shot) {
  int top = -1, bottom = -1;
  for (int y = textArea.top(); y <= textArea.bottom(); ++y)
    for (int x = textArea.left(); x < textArea.left() + 300; ++x)
      if (IsRed(shot.pixel(x, y))) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  return {top, bottom};
}

// The bar's thumb: the rows (and the column) of its grey; an empty rectangle when none shows.
QRect Thumb(const QImage& shot) {
  for (int x = barArea.left(); x <= barArea.right(); ++x) {
    int top = -1, bottom = -1;
    for (int y = barArea.top(); y <= barArea.bottom(); ++y) {
      const QRgb p = shot.pixel(x, y);
      const bool grey = qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) >= 0x98 && qRed(p) <= 0xD0;
      if (!grey) continue;
      if (top < 0) top = y;
      bottom = y;
    }
    if (top >= 0 && bottom - top >= 15) return QRect(x, top, 1, bottom - top + 1);
  }
  return {};
}

// Rows of the code block's margin: its left 12 columns of one light grey (text starts with ink at the left edge).
int CodeMarginRows(const QImage& shot) {
  int rows = 0;
  for (int y = textArea.top(); y <= textArea.bottom(); ++y) {
    const QRgb first = shot.pixel(textArea.left() + 1, y);
    bool same = first != qRgb(255, 255, 255) && qGray(first) > 180;
    for (int x = textArea.left() + 1; same && x < textArea.left() + 13; ++x) same = shot.pixel(x, y) == first;
    rows += same ? 1 : 0;
  }
  return rows;
}

// Rows of a table's rules: a grey line across most of the text's width.
int TableRuleRows(const QImage& shot) {
  int rows = 0;
  for (int y = textArea.top(); y <= textArea.bottom(); ++y) {
    const QRgb p = shot.pixel(textArea.left() + 100, y);
    if (p == qRgb(255, 255, 255) || qGray(p) < 100) continue;
    rows += testsupport::CountNear(shot, QRect(textArea.left() + 10, y, 600, 1), p, 0) == 600 ? 1 : 0;
  }
  return rows;
}

// Every band of 100 rows of the editor shows something (a blank band is a hole in the note).
void ExpectNoBlankBand(const QImage& shot, const char* when) {
  for (int top = textArea.top(); top + 100 <= textArea.bottom(); top += 100)
    EXPECT_GT(Ink(shot, QRect(textArea.left(), top, textArea.width(), 100)) +
                  testsupport::CountNear(shot, QRect(textArea.left(), top, textArea.width(), 100), kBlue, 30),
              0)
        << "nothing painted at y " << top << " " << when;
}

// Waits for the screen to stop changing after scrolling; answers the settled picture.
QImage Settled(const ProgramDriver& app) {
  QImage last = app.Grab();
  return app.GrabUntil([&](const QImage& s) {
    const bool same = Difference(last, s, textArea.united(barArea), 0) == 0;
    last = s;
    return same;
  });
}

// Waits until the view differs from `before` (for at most `wait`), then until it stops changing; answers the
// picture.
QImage Changed(const ProgramDriver& app, const QImage& before, std::chrono::seconds wait = std::chrono::seconds(20)) {
  app.GrabUntil([&](const QImage& s) { return Difference(before, s, textArea.united(barArea), 0) > 0; }, wait);
  return Settled(app);
}

// The caret as the program reports it once it is elsewhere than `before` and, with `inside`, inside that.
QRect NextCaret(const ProgramDriver& app, const QRect& before, const QRect& inside = {}) {
  QRect caret = before;
  testsupport::WaitFor(
      [&] {
        caret = app.Find("Quorvel/editor/caret");
        return caret != before && (inside.isEmpty() || inside.contains(caret));
      },
      std::chrono::seconds(30));
  return caret;
}

// Waits until the program reports the caret elsewhere than `before`; expects its line inside the editor `editor`.
QRect CaretLineInView(const ProgramDriver& app, const QRect& editor, const QRect& before, const char* when) {
  const QRect caret = NextCaret(app, before, editor);
  EXPECT_NE(caret, before) << "the caret did not move " << when;
  EXPECT_TRUE(editor.contains(caret)) << "the caret's line is out of view " << when << ": " << caret.top() << " to "
                                      << caret.bottom() << ", the editor " << editor.top() << " to "
                                      << editor.bottom();
  return caret;
}

// Presses at (x, fromY) of the window, moves to (x, toY) in steps and lets go.
void Drag(const ProgramDriver& app, int x, int fromY, int toY) {
  app.Move(x, fromY);
  e2e::Xdotool({"mousedown", "1"});
  for (int step = 1; step <= 8; ++step) app.Move(x, fromY + (toY - fromY) * step / 8);
  e2e::Xdotool({"mouseup", "1"});
}

TEST(Scrolling, ALongNoteIsReadToItsEndAndWrittenThere) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on Xvfb (run_isolated.sh --xvfb)";
  const std::string note = Device() + "/Long.jotlet";
  fs::create_directories(Device() + "/.image");
  QImage picture(200, 60, QImage::Format_RGB32);
  picture.fill(kBlue);
  ASSERT_TRUE(picture.save(QString::fromStdString(Device() + "/.image/blue.png")));
  testsupport::WriteFile(note, LongNote());

  ProgramDriver app(fs::current_path().string() + "/program");
  app.Start();
  app.Click(e2e::RowMiddle(app, 1));
  const QRect editor = app.Find("Quorvel/editor/text");
  textArea = editor.adjusted(0, 0, -21, 0);
  barArea = QRect(editor.right() - 19, editor.top(), 30, editor.height());
  const QImage top = app.GrabUntil([](const QImage& s) { return Ink(s, textArea) > 3000 && !Thumb(s).isEmpty(); });
  ProgramDriver::Keep(top, "scroll-1-top");
  ASSERT_GT(Ink(top, textArea), 3000) << "the note did not open\n" << app.Output();
  const QRect thumbAtTop = Thumb(top);
  ASSERT_FALSE(thumbAtTop.isEmpty()) << "the note has no scroll bar";
  EXPECT_LT(thumbAtTop.top(), barArea.top() + 5);
  EXPECT_LT(thumbAtTop.height(), textArea.height() / 3) << "the bar is as long as a note of a few screens";

  // The wheel, five notches at a time, until the view no longer moves.
  app.Move(textArea.center());
  QImage shot = top, end;
  bool sawPicture = false, sawCode = false, sawTable = false;
  int batches = 0, still = 0;  // batches of notches; of them, the last ones after which the view stayed
  for (; batches < 60; ++batches) {
    e2e::Xdotool({"click", "--repeat", "5", "--delay", "40", "5"});
    // At the end the view stays as it is, with the bar's thumb at its bottom (a view that stays elsewhere was only
    // slow to paint on a busy machine: the next notches move it).
    const QImage next = Changed(app, shot, std::chrono::seconds(5));
    if (Difference(shot, next, textArea, 0) == 0) {
      if (Thumb(next).bottom() > barArea.bottom() - 5 || ++still == 3) break;
      continue;
    }
    still = 0;
    shot = next;
    sawPicture |= testsupport::CountNear(shot, textArea, kBlue, 30) > 200 * 60 / 2;
    sawCode |= CodeMarginRows(shot) >= 30;
    sawTable |= TableRuleRows(shot) >= 2;
    ExpectNoBlankBand(shot, "while scrolling down with the wheel");
  }
  end = shot;
  ProgramDriver::Keep(end, "scroll-2-end-by-wheel");
  EXPECT_GT(batches, 4) << "five screens take more than a few notches";
  EXPECT_TRUE(sawPicture) << "the picture below the first screen was never painted";
  EXPECT_TRUE(sawCode) << "the code block below the first screen was never painted";
  EXPECT_TRUE(sawTable) << "the table below the first screen was never painted";
  const auto [redTop, redBottom] = RedRows(end);
  ASSERT_GE(redTop, 0) << "the last line is not in view at the end";
  EXPECT_GT(redBottom, textArea.bottom() - 60) << "at the end the last line is at the bottom";
  const QRect thumbAtEnd = Thumb(end);
  ASSERT_FALSE(thumbAtEnd.isEmpty());
  EXPECT_GT(thumbAtEnd.bottom(), barArea.bottom() - 5) << "the thumb is at the bottom of the bar";

  // The bar: the thumb dragged to the top shows the first screen again.
  Drag(app, thumbAtEnd.x(), thumbAtEnd.center().y(), barArea.top() - 40);
  const QImage backAtTop = Changed(app, end);
  EXPECT_LT(Difference(top, backAtTop, textArea), 0.01) << "the first screen is not back";
  // A click in the track below the thumb: a page further down.
  const QRect thumb = Thumb(backAtTop);
  ASSERT_FALSE(thumb.isEmpty());
  app.Click(thumb.x(), barArea.bottom() - 20);
  const QImage page = Changed(app, backAtTop);
  EXPECT_GT(Difference(top, page, textArea), 0.02) << "a click in the track did not scroll";
  const QRect pageThumb = Thumb(page);
  ASSERT_FALSE(pageThumb.isEmpty());
  EXPECT_GT(pageThumb.top(), thumb.top() + 40);
  ExpectNoBlankBand(page, "a page down");
  // The thumb dragged to the bottom: the end, as the wheel showed it, compared in a few regions (the last line,
  // the top of the view, the bar).
  Drag(app, pageThumb.x(), pageThumb.center().y(), barArea.bottom() + 40);
  const QImage endByBar = Changed(app, page);
  ProgramDriver::Keep(endByBar, "scroll-3-end-by-bar");
  const QRect lastLine(textArea.left(), redTop - 4, 400, redBottom - redTop + 8);
  EXPECT_LT(Difference(end, endByBar, lastLine), 0.01);
  EXPECT_LT(Difference(end, endByBar, QRect(textArea.left(), textArea.top(), textArea.width(), 200)), 0.01);
  EXPECT_GT(Thumb(endByBar).bottom(), barArea.bottom() - 5);

  // A click right of the last line puts the caret at its end; what is typed lands there, on the screen and in the
  // file.
  app.Click(textArea.left() + 600, (redTop + redBottom) / 2);
  app.Type(" Typed at the end.");
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return testsupport::ReadFile(note).find("Typed at the end.") != std::string::npos; },
      std::chrono::seconds(30)))
      << testsupport::ReadFile(note);
  const std::string saved = testsupport::ReadFile(note);
  const size_t typedAt = saved.find("Typed at the end.");
  EXPECT_LT(saved.find("The last line of the note."), typedAt);
  EXPECT_LT(saved.find("Line 90 of"), typedAt);
  EXPECT_EQ(saved.find("<p", typedAt), std::string::npos) << "typed into the last line, not elsewhere\n" << saved;
  const QRect afterText(textArea.left() + 260, redTop - 4, 300, redBottom - redTop + 8);
  const QImage typed = app.GrabUntil([&](const QImage& s) { return Ink(s, afterText) > 100; });
  ProgramDriver::Keep(typed, "scroll-4-typed");
  EXPECT_GT(Ink(typed, afterText), 100) << "the typed text is not where it was typed";
  EXPECT_LT(Difference(end, typed, QRect(textArea.left(), textArea.top(), textArea.width(), 200)), 0.01)
      << "the view moved while typing";

  // A click in the right-most pixels of the text (the editor less the bar's strip) puts the caret at the end of
  // the line, and what is typed lands there.
  app.Click(editor.right() - kBarWidth - 5, (redTop + redBottom) / 2);
  app.Type(" Clicked at the edge.");
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return testsupport::ReadFile(note).find("Typed at the end. Clicked at the edge.") != std::string::npos; },
      std::chrono::seconds(30)))
      << testsupport::ReadFile(note);

  // Keys that take the caret out of view bring its line back, by the least scroll: Enter on the last line in view,
  // typing past the bottom edge, Up from the top line in view, a paste of a few hundred lines.
  QRect caret = app.Find("Quorvel/editor/caret");
  app.Key("Return");
  caret = CaretLineInView(app, editor, caret, "after Enter on the last line");
  const QImage entered = app.GrabUntil([&](const QImage& s) { return RedRows(s).second < redTop; });
  EXPECT_LT(RedRows(entered).second, redTop) << "the view did not move up";
  EXPECT_GT(caret.bottom(), editor.bottom() - 2 * caret.height()) << "the view moved more than it had to";
  app.Type("Written below the bottom edge: " + QString::fromStdString(e2e::Repeat("and on ", 40)));
  caret = CaretLineInView(app, editor, caret, "after typing past the bottom edge");
  const QRect typedLine(textArea.left(), caret.top(), textArea.width(), caret.height());
  ProgramDriver::Keep(app.GrabUntil([&](const QImage& s) { return Ink(s, typedLine) > 100; }), "scroll-5-typed-below");
  EXPECT_GT(Ink(app.Grab(), typedLine), 100) << "the typed text does not show on the caret's line";
  app.Click(textArea.left() + 40, editor.top() + 4);
  caret = NextCaret(app, caret);
  app.Key("Up");
  caret = CaretLineInView(app, editor, caret, "after Up from the top line");
  EXPECT_LT(caret.top(), editor.top() + caret.height()) << "the view moved more than it had to";
  app.Key("ctrl+a");
  caret = NextCaret(app, caret);
  app.Key("ctrl+c");
  app.Click(textArea.left() + 40, editor.top() + 4);
  caret = NextCaret(app, caret);
  app.Key("ctrl+v");
  caret = CaretLineInView(app, editor, caret, "after a paste");
  // A second paste leaves the caret where the first did on the screen (at the bottom), the note below it.
  const QImage once = Settled(app);
  app.Key("ctrl+v");
  Changed(app, once);
  caret = app.Find("Quorvel/editor/caret");
  EXPECT_TRUE(editor.contains(caret)) << "the caret's line is out of view after a second paste";
  const QRect pastedLine(textArea.left(), caret.top(), textArea.width(), caret.height());
  const QImage pasted = app.GrabUntil([&](const QImage& s) { return Ink(s, pastedLine) > 100; });
  ProgramDriver::Keep(pasted, "scroll-6-pasted");
  EXPECT_GT(Ink(pasted, pastedLine), 100) << "the pasted text does not show on the caret's line";
  ASSERT_TRUE(app.CloseAndWait(std::chrono::seconds(60))) << app.Output();
  EXPECT_NE(testsupport::ReadFile(note).find("The last line of the note. Typed at the end."), std::string::npos)
      << testsupport::ReadFile(note);
}

}  // namespace
