/*
 * Checks the shared font registry against fonts installed on the test machine: the files and
 * folders it registers, the family lists it answers, separate font objects per call, substitutes
 * for families the machine lacks, and ink bounds measured from the baseline. Every test reaches
 * the registry through GetInstance, so all of them work on one shared object. The tests need
 * DejaVu Serif at the path below and DejaVu Sans among the system fonts.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "doc/FontManager.h"

namespace {

// Copied into a temporary folder below, so this file must exist on the machine running the tests.
const char* kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(FontManager, RegistersFilesAndFoldersAndListsTheirFamilies) {
  doc::FontManager* fonts = doc::FontManager::GetInstance();
  // GetInstance answers the same object on every call.
  ASSERT_EQ(fonts, doc::FontManager::GetInstance());

  // A missing file answers null, and a missing folder returns without stopping the test.
  EXPECT_EQ(fonts->AddFont("/no/such/font.ttf"), nullptr);
  fonts->AddFontPath("/no/such/folder");

  // A folder: its font files are registered, other files are not read as fonts.
  QTemporaryDir dir;
  ASSERT_TRUE(QFile::copy(kDejaVuSerif, dir.filePath("serif.ttf")));
  QFile notes(dir.filePath("readme.txt"));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("not a font");
  notes.close();
  fonts->AddFontPath(dir.path().toStdString());

  // With false only families registered through this manager are listed, sorted; true adds the
  // system's families, so that list is longer and holds DejaVu Sans.
  const std::vector<std::string> own = fonts->GetFontFamiliesA(false);
  EXPECT_TRUE(Contains(own, "DejaVu Serif"));
  EXPECT_TRUE(std::is_sorted(own.begin(), own.end()));
  const std::vector<std::string> all = fonts->GetFontFamiliesA(true);
  EXPECT_TRUE(Contains(all, "DejaVu Sans"));
  EXPECT_GT(all.size(), own.size());

  // The same file again answers a font without registering it twice.
  std::shared_ptr<gfx::Font> again = fonts->AddFont(dir.filePath("serif.ttf").toStdString());
  // Registering the copy again still answers its font, and the list of own families is unchanged,
  // so no second entry appears.
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->family(), "DejaVu Serif");
  EXPECT_EQ(fonts->GetFontFamiliesA(false), own);
}

TEST(FontManager, GetFontAnswersAnOwnFontPerCallAtTheDefaultSize) {
  doc::FontManager* fonts = doc::FontManager::GetInstance();
  // Each call gives its own object at pixel size 12; resizing one leaves the other at 12 and
  // raises only the resized one's ascent.
  std::shared_ptr<gfx::Font> a = fonts->GetFont("DejaVu Sans");
  std::shared_ptr<gfx::Font> b = fonts->GetFont("DejaVu Sans");
  ASSERT_NE(a.get(), b.get());
  EXPECT_DOUBLE_EQ(a->pixelSize(), 12);
  a->setPixelSize(30);
  EXPECT_DOUBLE_EQ(b->pixelSize(), 12);
  EXPECT_GT(a->metrics().ascent, b->metrics().ascent);
}

TEST(FontManager, FamiliesThisMachineLacksAreSubstituted) {
  doc::FontManager* fonts = doc::FontManager::GetInstance();
  // Each comes back as a font of another family that still maps both letters of "Ab" to glyphs and
  // gives them width.
  for (const char* family : {"Microsoft Yahei", "Segoe UI"}) {
    std::shared_ptr<gfx::Font> font = fonts->AddSystemFont(family);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->family(), family);
    EXPECT_EQ(font->textToGlyphs("Ab").size(), 2u) << family;
    EXPECT_GT(font->measureText("Ab"), 5) << family;
  }
  EXPECT_EQ(fonts->GetFontCollection()->Resolve("Microsoft Yahei"), fonts->GetFont("Microsoft Yahei")->family());
  EXPECT_TRUE(fonts->GetFontCollection()->Resolve("").isEmpty());
}

TEST(FontManager, BoundsAreTheInkOfTheTextAroundItsBaseline) {
  std::shared_ptr<gfx::Font> font = doc::FontManager::GetInstance()->GetFont("DejaVu Sans");
  font->setPixelSize(20);
  // Bounds are in baseline coordinates: negative y lies above it, so the top of "x" is below zero
  // and its bottom near zero. Whitespace alone has no ink and gives an empty rectangle.
  const QRectF x = doc::FontManager::GetBound("x", *font);
  const QRectF xg = doc::FontManager::GetBound("xg", *font);
  const QRectF xx = doc::FontManager::GetBound("xx", *font);
  EXPECT_LT(x.top(), 0);                   // above the baseline
  EXPECT_NEAR(x.bottom(), 0, 1);           // "x" sits on it
  EXPECT_GT(xg.bottom(), 2);               // "g" descends
  EXPECT_GT(xx.width(), 1.5 * x.width());  // advances between glyphs count
  EXPECT_TRUE(doc::FontManager::GetBound("", *font).isEmpty());
  EXPECT_TRUE(doc::FontManager::GetBound("  ", *font).isEmpty());

  const gfx::FontMetrics m = font->metrics();
  EXPECT_GE(m.top, -x.top());
  EXPECT_GT(m.bottom, 0);
}

}  // namespace
