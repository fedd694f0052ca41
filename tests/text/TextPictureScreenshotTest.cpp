// A note with an image from its device and three formulas (inline, display, Chinese text) rendered by the
// real xelatex and dvisvgm, loaded by the editor's own loaders and read back from the screen (Xvfb).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "data/DataSourceDeviceLocal.h"
#include "support/ScreenGrab.h"
#include "support/TestSupport.h"
#include "support/WebdavServer.h"
#include "text/TextEditFixture.h"
#include "thread/NoteThread.h"

namespace {

namespace fs = std::filesystem;

class WorkerThreads : public ::testing::Environment {
 public:
  void SetUp() override { thread::NoteMainLoop::CreateThreads(); }
  void TearDown() override { thread::NoteMainLoop::StopThreads(); }
};
[[maybe_unused]] ::testing::Environment* const kThreads = ::testing::AddGlobalTestEnvironment(new WorkerThreads);

// Dark pixels in the rectangle: the strokes of a formula on white.
int Dark(const QImage& shot, const QRect& area) {
  int dark = 0;
  const QRect inside = area.intersected(shot.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (qGray(shot.pixel(x, y)) < 100) ++dark;
  return dark;
}

QRect ScreenRect(text::TextEdit* e, const QRectF& r) {
  const ui::UiRect pos = e->GetPos();
  return QRect(pos.left + int(r.left()), pos.top + int(r.top()), int(r.width()), int(r.height()));
}

TEST(TextPictureScreenshot, ANoteShowsItsImageAndFormulas) {
  if (testsupport::FindProgram("xelatex").empty() || testsupport::FindProgram("dvisvgm").empty())
    GTEST_SKIP() << "xelatex or dvisvgm missing (scripts/setup.sh installs them)";
  data::DataSourceDeviceLocal device;
  fs::create_directories(device.getLocalPath() + "/.image");
  QImage chart(120, 60, QImage::Format_ARGB32);
  chart.fill(0xFF3060D0);
  ASSERT_TRUE(chart.save(QString::fromStdString(device.getLocalPath() + "/.image/chart.png"), "PNG"));

  texttest::EditorWindow w(560, 420, &device);
  text::TextEdit* e = w.editor;
  text::LatexRenderer renderer;
  renderer.templatePath = testsupport::SourceDir() + "/resources/tex_templates/ctex_template.tex";
  // Far beyond what a render takes on a loaded machine, or beside valgrind: this test is not about the time-out.
  constexpr std::chrono::minutes kPatient{10};
  renderer.timeout = kPatient;
  e->GetTextResourceManager()->SetLatexRenderer(renderer);
  const std::string inlineFormula = "a^2+b^2=c^2";
  const std::string displayFormula = "\\displaystyle\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}";
  const std::string chineseFormula = "E=mc^2 \\text{ 质能方程}";
  e->SetTFXml(texttest::Note("<p><r>Chart: </r><img src=\"local://.image/chart.png\"/></p>\n"
                             "<p><r>Inline </r><tex>" + inlineFormula + "</tex><r> in a line.</r></p>\n"
                             "<p><tex>" + displayFormula + "</tex></p>\n"
                             "<p><tex>" + chineseFormula + "</tex></p>\n"));
  auto loaded = [&] {
    return e->GetImage("local://.image/chart.png") && e->GetLatexImage(inlineFormula) &&
           e->GetLatexImage(displayFormula) && e->GetLatexImage(chineseFormula);
  };
  ASSERT_TRUE(testsupport::WaitFor(loaded, kPatient));
  w.Settle();

  const QImage shot = testsupport::Screenshot(w.window);
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) shot.save(QString("%1/note_pictures.png").arg(dir));
  doc::TextDocument* d = e->GetTextDocument();
  const QRect image = ScreenRect(e, d->ImageRect(7 + d->GetLinePosition(1)).translated(d->GetNodeRect(1).topLeft()));
  EXPECT_EQ(image.size(), QSize(120, 60));
  EXPECT_EQ(shot.pixel(image.center()), 0xFF3060D0) << "the device's picture";

  const QSize inlineSize = e->GetLatexImage(inlineFormula)->size();
  const QSize displaySize = e->GetLatexImage(displayFormula)->size();
  EXPECT_GT(displaySize.height(), inlineSize.height() * 3 / 2) << "the display formula stands taller";
  EXPECT_GT(e->GetLatexImage(chineseFormula)->width(), inlineSize.width()) << "the Chinese words take room";
  // Each formula's line shows dark strokes where the formula sits (beyond the word "Inline" on its line).
  const QRect line2 = ScreenRect(e, d->GetNodeRect(2));
  EXPECT_GT(Dark(shot, QRect(line2.left() + 60, line2.top(), inlineSize.width(), line2.height())), 30) << "inline";
  EXPECT_GT(Dark(shot, ScreenRect(e, d->GetNodeRect(3))), 80) << "display";
  EXPECT_GT(Dark(shot, ScreenRect(e, d->GetNodeRect(4))), 80) << "Chinese text";
  // The lines are laid out at the pictures' sizes.
  EXPECT_GE(d->GetNodeRect(3).height(), displaySize.height());
}

}  // namespace
