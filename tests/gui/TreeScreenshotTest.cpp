// A note tree of a few hundred rows on a real X server (Xvfb), read back from the screen: folders and notes
// with their icons, the selected row, and the hovered row with its action buttons, scrolled by the wheel.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>

#include "TreeTestSupport.h"
#include "support/ScreenGrab.h"
#include "ui/UiTestSupport.h"
#include "ui/Window.h"

namespace {

[[maybe_unused]] ::testing::Environment* const iconFont =
    ::testing::AddGlobalTestEnvironment(new treetest::IconFontEnvironment);

// Columns of the row at `y` that are neither `background` nor close to it.
int InkColumns(const QImage& shot, int y, int from, int to, QRgb background) {
  int ink = 0;
  for (int x = from; x < to; ++x) {
    const QRgb p = shot.pixel(x, y);
    if (std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
            std::abs(qBlue(p) - qBlue(background)) > 90)
      ++ink;
  }
  return ink;
}

// The rows between y0 and y1 hold ink (text or icons) between x0 and x1.
bool HasInk(const QImage& shot, int x0, int x1, int y0, int y1, QRgb background) {
  for (int y = y0; y < y1; ++y)
    if (InkColumns(shot, y, x0, x1, background) > 0) return true;
  return false;
}

TEST(TreeScreenshot, ALongNoteTreeShowsItsRowsSelectionAndHover) {
  treetest::TreeParts parts;
  auto* tree = new gui::NoteTreeView("All notes");
  tree->SetBkColor("#FFFFFFFF");
  parts.Fill(tree, 20, 15);  // 20 folders of 15 notes: 321 rows once unfolded
  for (gui::VirtualTreeNode* folder : tree->GetTreeRoot()->GetNodes()) folder->SetFold(false);
  ui::Window* window = uitest::MakeWindow(tree, 320, 480);
  QWidget* host = window->GetHostWidget();
  ASSERT_EQ(tree->GetDrawList().size(), 321u);

  // Scroll down four notches (240 px: row 8 at the top), select "Note 0.10", hover "Note 0.12".
  for (int i = 0; i < 4; ++i) uitest::Wheel(host, 100, 200, -120);
  ASSERT_EQ(tree->GetVerticalScrollBar()->GetScrollPos(), 240);
  uitest::Press(host, 100, 135);  // content y 375: row 12, "Note 0.10" (rows: root, Folder 0, Note 0.0, ...)
  uitest::Release(host, 100, 135);
  uitest::Move(host, 100, 195);  // content y 435: row 14, "Note 0.12"
  ASSERT_EQ(tree->GetSelection().size(), 1u);
  EXPECT_EQ(static_cast<gui::NoteTreeNode*>(tree->GetSelection()[0])->GetName(), "Note 0.10");
  ASSERT_EQ(tree->GetHoverRow(), 14);

  const QImage shot = testsupport::Screenshot(window);
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) shot.save(QString("%1/note_tree.png").arg(dir));
  ASSERT_EQ(shot.width(), 320);
  ASSERT_EQ(shot.height(), 480);

  // Rows on screen: row r spans y = 30 r - 240 .. + 30. Names of level-2 notes start at 30 + 21 (icon).
  struct Sample {
    const char* what;
    int x, y;
    QRgb expected;
  } samples[] = {
      {"plain row background", 5, 2, 0xFFFFFFFF},
      {"selected row background", 5, 122, 0xFF457B9D},
      {"hovered row background", 5, 182, 0xFFAFD5AA},
      {"hovered row: first action button", 305, 182, 0xFFCCCCCC},
      {"hovered row: second action button", 275, 182, 0xFFCCCCCC},
      {"hovered row: left of its buttons", 235, 182, 0xFFAFD5AA},
      {"row below the hovered one", 290, 212, 0xFFFFFFFF},
  };
  for (const Sample& s : samples) EXPECT_EQ(shot.pixel(s.x, s.y), s.expected) << s.what << " at " << s.x << "," << s.y;
  // Text and icons: the selected name in white, the others dark, the icons at their indent.
  EXPECT_TRUE(HasInk(shot, 51, 200, 120, 150, 0xFF457B9D)) << "selected name";
  EXPECT_TRUE(HasInk(shot, 51, 200, 0, 30, 0xFFFFFFFF)) << "name of a plain row";
  EXPECT_TRUE(HasInk(shot, 30, 48, 0, 30, 0xFFFFFFFF)) << "note icon";
  EXPECT_FALSE(HasInk(shot, 0, 29, 0, 30, 0xFFFFFFFF)) << "indent of a note";
  EXPECT_TRUE(HasInk(shot, 262, 288, 185, 205, 0xFFCCCCCC)) << "icon on the second action button";
  window->DestroyNow();
  uitest::Drain();
}

}  // namespace
