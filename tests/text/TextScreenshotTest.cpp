// A note with a heading, a list, a table, a code block and an image, and a note with highlighted dates, tags
// and a finished line, on a real X server (Xvfb), read back from the screen.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>

#include "support/ScreenGrab.h"
#include "text/TextEditFixture.h"

namespace {

// Pixels in the rectangle that differ clearly from `background`.
int Ink(const QImage& shot, const QRect& area, QRgb background) {
  // Counts a pixel when its summed channel distance (|dR|+|dG|+|dB|) from `background` is over 90.
  // Against white, a grey of 200 gives 3·55 = 165 and counts, while a grey of 240 gives 45 and
  // does not. The area is not clipped, so callers keep it inside the shot.
  int ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      if (std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
              std::abs(qBlue(p) - qBlue(background)) > 90)
        ++ink;
    }
  return ink;
}

// Pixels in a square of `radius` around `centre` that are close to `colour`.
int Near(const QImage& shot, QPoint centre, int radius, QRgb colour) {
  // Scans a (2·radius+1)-pixel square, so radius 0 looks at one pixel only; a pixel counts when
  // its summed channel distance from `colour` is under 40. The square is not clipped to the image.
  int near = 0;
  for (int y = centre.y() - radius; y <= centre.y() + radius; ++y)
    for (int x = centre.x() - radius; x <= centre.x() + radius; ++x) {
      const QRgb p = shot.pixel(x, y);
      if (std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
              std::abs(qBlue(p) - qBlue(colour)) < 40)
        ++near;
    }
  return near;
}

// Shifts a rectangle in document space by the editor's position in the window; int() truncates
// toward zero, so fractional edges round inward.
QRect ScreenRect(text::TextEdit* e, const QRectF& r) {
  const ui::UiRect pos = e->GetPos();
  return QRect(pos.left + int(r.left()), pos.top + int(r.top()), int(r.width()), int(r.height()));
}

// Pixels in the rectangle that are close to `colour`.
int Count(const QImage& shot, const QRect& area, QRgb colour) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += Near(shot, QPoint(x, y), 0, colour);
  return count;
}

// The screen rectangle of the text from `from` to `to` (document positions on one line).
QRect TextRect(text::TextEdit* e, int from, int to) {
  doc::TextDocument* d = e->GetTextDocument();
  // The result runs from the top-left of `from` to the left edge of `to` and takes its bottom from
  // `from` alone, covering characters from..to-1. Both positions must be on the same line.
  const QRectF a = d->GetPositionRect(from, doc::PositionDeep(d, from));
  const QRectF b = d->GetPositionRect(to, doc::PositionDeep(d, to));
  return ScreenRect(e, QRectF(a.topLeft(), QPointF(b.left(), a.bottom())));
}

TEST(TextScreenshot, ANoteShowsItsHeadingListTableCodeAndImage) {
  texttest::EditorWindow w(520, 640);
  text::TextEdit* e = w.editor;
  const std::string url = "local://.image/chart.png";
  e->SetTFXml(texttest::Note(
      "<p heading=\"1\"><r>Weekly plan</r></p>\n"
      "<p type=\"list\" level=\"1\"><r>Buy milk</r></p>\n"
      "<p type=\"list\" level=\"1\"><r bold=\"1\">Call the bank</r></p>\n"
      "<table>\n<row>\n<cell>\n<p><r>Day</r></p>\n</cell>\n<cell>\n<p><r>Task</r></p>\n</cell>\n</row>\n"
      "<row>\n<cell>\n<p><r>Monday</r></p>\n</cell>\n<cell>\n<p><r>Gym</r></p>\n</cell>\n</row>\n</table>\n"
      "<code height=\"90\">int main() {\n  return 0;\n}</code>\n"
      "<p><r>Chart: </r><img src=\"" + url + "\"/></p>\n"));
  // The picture is supplied after the note is loaded, and Invalidate forces a repaint so the
  // settled screen includes it.
  e->GetTextResourceManager()->SetImage(url, texttest::Picture(140, 70, 0xFF3060D0));
  e->Invalidate();
  w.Settle();

  const QImage shot = testsupport::Screenshot(w.window);
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) shot.save(QString("%1/rich_text_note.png").arg(dir));
  ASSERT_EQ(shot.width(), 520);

  doc::TextDocument* d = e->GetTextDocument();
  const QRgb white = 0xFFFFFFFF;
  // Node indices follow the note's order as used here: 1 heading, 2 first list item, 4 table, 5
  // code block, 6 image paragraph.
  EXPECT_GT(Ink(shot, ScreenRect(e, d->GetNodeRect(1)), white), 200) << "heading";
  EXPECT_GT(Ink(shot, ScreenRect(e, d->GetNodeRect(2)), white), 40) << "list item";
  const QRect table = ScreenRect(e, d->GetNodeRect(4));
  EXPECT_GT(Ink(shot, table, white), 100) << "table";
  // A strip one pixel high along the table's bottom edge, starting 10 px in; more than 150 of its
  // 200 pixels must be ink.
  EXPECT_GT(Ink(shot, QRect(table.left() + 10, table.bottom(), 200, 1), white), 150)
      << "the table's bottom line is not covered by the code block below it";
  const QRect code = ScreenRect(e, d->GetNodeRect(5));
  EXPECT_GT(Ink(shot, code, white), 50) << "code block";
  EXPECT_NE(e->GetCodeEditor(5), nullptr);
  // Offset 7 is the length of "Chart: ", which places the image at that position in paragraph 6;
  // ImageRect is relative to its node, hence the translation by the node's top-left.
  const QRectF image = d->ImageRect(7 + d->GetLinePosition(6)).translated(d->GetNodeRect(6).topLeft());
  const QRect shown = ScreenRect(e, image);
  EXPECT_EQ(shot.pixel(shown.center()), 0xFF3060D0) << "the picture";

  // Select "milk" with the mouse, then press the picture: the selection stays, the frame shows its handles.
  const QPoint from = w.PointOf(d->GetLinePosition(2) + 4), to = w.PointOf(d->GetLinePosition(2) + 8);
  // Pressing at offset 4 of "Buy milk", dragging with the left button held and releasing at offset
  // 8 selects "milk".
  uitest::Press(w.host, from.x(), from.y());
  uitest::Move(w.host, to.x(), to.y(), Qt::LeftButton);
  uitest::Release(w.host, to.x(), to.y());
  w.Click(shown.center());
  ASSERT_EQ(e->GetSelectedText(), "milk");
  ASSERT_TRUE(e->GetImageResizer()->IsEnabled());
  w.Settle();
  const QImage framed = testsupport::Screenshot(w.window);
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) framed.save(QString("%1/rich_text_frame.png").arg(dir));
  // One pixel is added to the handle radius so the search square covers the whole circle at the
  // top-left and one past the bottom-right corner.
  const int radius = int(vt::ResizeCircleWidget::kRadius) + 1;
  for (QPoint corner : {shown.topLeft(), shown.bottomRight() + QPoint(1, 1)})
    EXPECT_GT(Near(framed, corner, radius, vt::ResizeCircleWidget::kColor), 1) << "a handle at " << corner.x() << ","
                                                                               << corner.y();
  // Checks the screenshot taken before the press, so this shows the handles appear only after it.
  EXPECT_EQ(Near(shot, shown.bottomRight() + QPoint(1, 1), radius, vt::ResizeCircleWidget::kColor), 0)
      << "no handles before the press";
  // A single row inside the selection, 2 px in from each end, must show some non-white pixels.
  const QRect selected(from.x() + 2, from.y(), to.x() - from.x() - 4, 1);
  EXPECT_GT(Ink(framed, selected, white), 0) << "the selection is drawn";
}

TEST(TextScreenshot, DatesTagsAndFinishedLinesAreHighlighted) {
  texttest::EditorWindow w(520, 240);
  text::TextEdit* e = w.editor;
  e->SetText("Meeting 2022-5-6 about #work\n\u4F1A\u8BAE #\u5DE5\u4F5C\u3000\u660E\u5929\nall done ok\nplain");
  w.Settle();
  const QImage shot = testsupport::Screenshot(w.window);
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) shot.save(QString("%1/highlights.png").arg(dir));

  doc::TextDocument* d = e->GetTextDocument();
  const int line2 = d->GetLinePosition(2), line3 = d->GetLinePosition(3), line4 = d->GetLinePosition(4);
  const QRgb orange = 0xFFFC7600, grey = 0xFFBFC0C2, green = 0xFF00AA00;
  EXPECT_GT(Count(shot, TextRect(e, 8, 16), orange), 10) << "the date";
  EXPECT_EQ(Count(shot, TextRect(e, 0, 8), orange), 0) << "before the date";
  // The tag's grey must cover over half of its rectangle, which only a filled background does, not
  // the letters alone.
  EXPECT_GT(Count(shot, TextRect(e, 23, 28), grey), TextRect(e, 23, 28).width() * TextRect(e, 23, 28).height() / 2)
      << "the tag";
  // Without a background only the edges of black letters come near the grey.
  const auto few = [](const QRect& r) { return r.width() * r.height() / 10; };
  EXPECT_LT(Count(shot, TextRect(e, 17, 22), grey), few(TextRect(e, 17, 22))) << "before the tag";
  // "#工作", then the ideographic space ends the tag.
  const QRect chineseTag = TextRect(e, line2 + 3, line2 + 6);
  EXPECT_GT(Count(shot, chineseTag, grey), chineseTag.width() * chineseTag.height() / 2) << "the Chinese tag";
  EXPECT_LT(Count(shot, TextRect(e, line2 + 7, line2 + 9), grey), few(TextRect(e, line2 + 7, line2 + 9)))
      << "after the ideographic space";
  // The whole of "all done ok" (11 characters) is checked for green.
  EXPECT_GT(Count(shot, TextRect(e, line3, line3 + 11), green), 300) << "the finished line";
  EXPECT_EQ(Count(shot, TextRect(e, line4, line4 + 5), green), 0) << "a plain line";
}

}  // namespace
