// The main window on a real X server (Xvfb), read back from the screen, in English and in Chinese: a status
// longer than its place ends in "…" inside the toolbar; the band that tells where the server's copy of a note
// went shows the copy's name within its lines; copies in the tree whose names differ only at their end look
// different; an English text's quotation marks come from its own face, without the wide gaps of Chinese ones.
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "GuiTestRun.h"
#include "MainWindowFixture.h"
#include "gfx/Canvas.h"
#include "gfx/TextLayout.h"
#include "support/ScreenGrab.h"
#include "ui/ColorUtil.h"
#include "ui/GlobalManager.h"
#include "ui/Label.h"
#include "ui/TextUtil.h"

namespace guitest {
namespace {

constexpr const char* kLocales[] = {"en_US.UTF-8", "zh_CN.UTF-8"};

QRect ToQRect(const ui::UiRect& r) { return QRect(r.left, r.top, r.GetWidth(), r.GetHeight()); }

// Whether a pixel differs from the background by more than anti-aliasing noise.
bool IsInk(QRgb pixel, QRgb background) {
  return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
             std::abs(qBlue(pixel) - qBlue(background)) > 60;
}

// The inked columns of `region`, as x offsets from its left.
std::vector<int> InkColumns(const QImage& shot, QRect region, QRgb background) {
  std::vector<int> columns;
  region &= shot.rect();
  for (int x = region.left(); x <= region.right(); ++x)
    for (int y = region.top(); y <= region.bottom(); ++y)
      if (IsInk(shot.pixel(x, y), background)) {
        columns.push_back(x - region.left());
        break;
      }
  return columns;
}

// The widest run of columns without ink between the first and the last inked one.
int WidestGap(const std::vector<int>& columns) {
  int widest = 0;
  for (size_t i = 1; i < columns.size(); ++i) widest = std::max(widest, columns[i] - columns[i - 1] - 1);
  return widest;
}

// The height of the ink in the columns [left, right] of `region` (offsets from its left).
int InkHeight(const QImage& shot, const QRect& region, int left, int right, QRgb background) {
  int top = region.bottom() + 1, bottom = region.top() - 1;
  for (int x = region.left() + left; x <= region.left() + right; ++x)
    for (int y = region.top(); y <= region.bottom(); ++y)
      if (IsInk(shot.pixel(x, y), background)) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  return bottom >= top ? bottom - top + 1 : 0;
}

class MainWindowShotTest : public MainWindowTest {
 protected:
  // Opens the window `width` px wide with the scripts in the language of `locale`; the device holds `notes`
  // (name, text) first.
  void OpenIn(const char* locale, int width, const std::vector<std::pair<std::string, std::string>>& notes = {}) {
    StartOverIn(locale);
    for (const auto& [name, text] : notes) testsupport::WriteFile(root_ + "/" + name + ".jotlet", text);
    Open();
    window_->SetPos(ui::UiRect(0, 0, width, 720), false, ui::SWP_NOMOVE);
    locale_ = locale;
  }
  // The window on the screen, kept as <what>_<language>.png where QUORVEL_SCREENSHOT_DIR names a folder.
  QImage Shot(ui::Window* window, const std::string& what) {
    const QImage shot = testsupport::Screenshot(window);
    if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR"))
      shot.save(QString::fromStdString(std::string(dir) + "/" + what + "_" + locale_.substr(0, 2) + ".png"));
    return shot;
  }
  // The open window that holds a control named `control`.
  static ui::Window* WindowWith(const std::string& control) {
    for (ui::Window* window : ui::GlobalManager::GetWindows())
      if (window->FindControl(control)) return window;
    return nullptr;
  }
  bool English() const { return locale_.rfind("en", 0) == 0; }

  std::string locale_;
};

// Where a label draws its text, and that text laid out as it paints it.
struct LabelText {
  QRect rect;
  gfx::LaidOutText laidOut;
  QRgb background = 0;
  QRgb color = 0;
};

LabelText LayOut(ui::Label* label, const char* background) {
  ui::UiRect r = label->GetPos();
  r.Deflate(label->GetTextPadding());
  LabelText out;
  out.rect = ToQRect(r);
  out.laidOut = gfx::LayOutTextInRect(ui::ToQString(label->GetUTF8Text()), QSizeF(r.GetWidth(), r.GetHeight()),
                                      label->GetFont(), label->GetTextStyle(), 1.0);
  out.background = ui::ColorUtil::String2IntColor(background);
  out.color = ui::ColorUtil::String2IntColor(label->GetStateTextColor(ui::kControlStateNormal));
  return out;
}

// The band of screen rows line `i` of a laid-out text takes.
QRect LineBand(const LabelText& text, size_t i) {
  const gfx::FontMetrics m = text.laidOut.font.metrics();
  const int baseline = text.rect.top() + int(text.laidOut.lines[i].second.y());
  return QRect(text.rect.left(), baseline - int(m.ascent), text.rect.width(), int(m.ascent + m.descent));
}

TEST_F(MainWindowShotTest, AStatusLongerThanItsPlaceEndsInAnEllipsisInsideTheToolbar) {
  for (const char* locale : kLocales) {
    SCOPED_TRACE(locale);
    OpenIn(locale, 700);
    Run("local app, i18n = require('notes.app'), require('notes.i18n') app.setStatus(i18n.t('not_on_server'))");
    const QImage shot = Shot(window_, "status_cut");
    auto* status = dynamic_cast<ui::Label*>(window_->FindControl(std::string("status")));
    ASSERT_NE(status, nullptr);
    const QRect place = ToQRect(status->GetPos());
    const QRect toolbar = ToQRect(window_->FindControl(std::string("toolbar"))->GetPos());
    EXPECT_LE(place.right(), toolbar.right() - 12) << "past the toolbar's padding";
    const QRgb background = 0xFFF8F9FA;
    const std::vector<int> ink = InkColumns(shot, place, background);
    ASSERT_GT(ink.size(), 40u) << "no status text";
    EXPECT_LT(place.left() + ink.back(), toolbar.right() - 12);
    // The last glyph is "…": three dots in a thin band, where a word cut in its middle leaves a letter.
    EXPECT_LE(InkHeight(shot, place, ink.back() - 6, ink.back(), background), 3);
    EXPECT_GT(InkHeight(shot, place, 0, ink.back(), background), 8) << "the text itself";
  }
}

TEST_F(MainWindowShotTest, TheBandNamesTheServersCopyWithinItsLines) {
  const std::string name = "Minutes of the quarterly planning meeting with all the regional teams";
  for (const char* locale : kLocales) {
    SCOPED_TRACE(locale);
    OpenIn(locale, 700, {{name, kNote}});
    // The device is made to look like a WebDAV device whose server turns the note's upload away (412): both
    // texts are kept, the server's in a new note beside it once its download arrives.
    ASSERT_EQ(Run("local real = device "
                  "remote = setmetatable({isLocal = function() return false end}, {__index = function(_, method) "
                  "  return function(_, ...) return real[method](real, ...) end end}) "
                  "require('notes.app').useDevice(remote) "
                  "local sync = require('notes.sync') "
                  "sync.webdav = {queryRemoteModifyTime = function() return 1765631100 end, "
                  "  downloadFile = function() end, remoteState = function() return 'unknown' end, "
                  "  holdServerCopy = function() end, takeServerCopy = function() return true end, "
                  "  addUploadFile = function() end, "
                  "  heldCopyText = function() return [==[" + std::string(kNote) + "<!-- the server's -->]==] end} "
                  "sync.onMessage('Webdav_EventUploadComplete', {relativePath = '" + name +
                  ".jotlet', success = false, status = 412, conflict = true})"),
              "");
    ASSERT_EQ(Run("require('notes.sync').onMessage('Webdav_EventDownloadComplete', {relativePath = '" + name +
                  ".jotlet', success = true})"),
              "");
    const std::string copy = Run("return os.date('" + name + " (from the server, %Y-%m-%d %H:%M)', 1765631100)");
    const std::string shownCopy =
        English() ? copy : Run("return os.date('" + name + "（来自服务器，%Y-%m-%d %H:%M）', 1765631100)");
    ASSERT_TRUE(fs::exists(root_ + "/" + shownCopy + ".jotlet")) << Log();
    window_->ArrangeNow();
    const QImage shot = Shot(window_, "band_copy_name");
    auto* notice = dynamic_cast<ui::Label*>(window_->FindControl(std::string("notice")));
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(notice->IsVisible());
    ASSERT_NE(notice->GetUTF8Text().find(shownCopy), std::string::npos) << notice->GetUTF8Text();

    // The lines the band shows hold the copy's whole name...
    const LabelText text = LayOut(notice, "#FFFEF7E0");
    QString shown;
    for (const auto& line : text.laidOut.lines) shown += line.first;
    EXPECT_TRUE(shown.contains(ui::ToQString(shownCopy))) << shown.toStdString();
    EXPECT_LE(text.laidOut.lines.size(), 4u);
    // ...and the screen shows those lines: drawn on their own, they look the same.
    QImage expected(text.rect.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(text.background);
    {
      gfx::Canvas canvas(&expected);
      gfx::DrawLaidOutText(&canvas, text.laidOut, QPointF(0, 0), text.color);
    }
    int same = 0, inked = 0;
    for (int y = 0; y < expected.height(); ++y)
      for (int x = 0; x < expected.width(); ++x) {
        const QRgb want = expected.pixel(x, y), got = shot.pixel(text.rect.left() + x, text.rect.top() + y);
        if (!IsInk(want, text.background)) continue;
        ++inked;
        same += !IsInk(got, want);
      }
    ASSERT_GT(inked, 200);
    EXPECT_GT(same, inked * 95 / 100);
    // An English text's quotation marks sit close to their words, as the text's own face draws them.
    if (English()) {
      EXPECT_LE(WidestGap(InkColumns(shot, LineBand(text, 0), text.background)), 8);
    }
  }
}

// The confirmation before a delete and the history window's title, in English: no gap as wide as a Chinese
// quotation mark leaves.
TEST_F(MainWindowShotTest, EnglishQuotationMarksComeFromTheTextsOwnFace) {
  for (const char* locale : kLocales) {
    SCOPED_TRACE(locale);
    OpenIn(locale, 1100, {{"Plan", kNote}});
    ASSERT_EQ(Run("require('notes.menus').delete({path = 'Plan.jotlet', name = 'Plan'})"), "");
    ui::Window* confirm = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (confirm = WindowWith("question")) != nullptr; })) << Log();
    const QImage question = Shot(confirm, "delete_question");
    auto* asked = dynamic_cast<ui::Label*>(confirm->FindControl(std::string("question")));
    ASSERT_NE(asked, nullptr);
    const LabelText askedText = LayOut(asked, "#FFFFFFFF");
    ASSERT_FALSE(askedText.laidOut.lines.empty());
    Run("require('notes.menus').cancelled()");
    confirm->Close(0);

    Run("require('notes.menus').history({path = 'Plan.jotlet', name = 'Plan'})");
    ui::Window* history = WindowWith("versions");
    ASSERT_NE(history, nullptr) << Log();
    const QImage historyShot = Shot(history, "history_title");
    auto* title = dynamic_cast<ui::Label*>(history->FindControl(std::string("title")));
    ASSERT_NE(title, nullptr);
    const LabelText titleText = LayOut(title, "#FFF8F9FA");
    ASSERT_EQ(titleText.laidOut.lines.size(), 1u);
    if (!English()) continue;  // Chinese text takes the full-width marks of its own face
    EXPECT_LE(WidestGap(InkColumns(question, LineBand(askedText, 0), askedText.background)), 8);
    EXPECT_LE(WidestGap(InkColumns(historyShot, LineBand(titleText, 0), titleText.background)), 8);
  }
}

// Two copies of a note named after their times, too long for the tree, are cut in the middle: their rows differ
// and each name ends inside its row.
TEST_F(MainWindowShotTest, CopiesWhoseNamesDifferOnlyAtTheirEndLookDifferentInTheTree) {
  const std::string name = "Minutes of the quarterly planning meeting (from the server, 2026-12-13 14:0";
  for (const char* locale : kLocales) {
    SCOPED_TRACE(locale);
    OpenIn(locale, 1100, {{name + "5)", kNote}, {name + "7)", kNote}});
    window_->ArrangeNow();
    const QImage shot = Shot(window_, "tree_copies");
    const QRect tree = ToQRect(tree_->GetPos());
    const QRgb background = shot.pixel(tree.right() - 2, tree.top() + 45);
    QImage rows[2];
    for (int i = 0; i < 2; ++i) {
      const QRect row(tree.left(), tree.top() + (i + 1) * 30, tree.width(), 30);
      rows[i] = shot.copy(row);
      const std::vector<int> ink = InkColumns(shot, row, background);
      ASSERT_FALSE(ink.empty());
      EXPECT_LT(ink.back(), tree.width() - 4) << "row " << i << " runs to the tree's edge";
    }
    int differing = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < rows[0].width(); ++x) differing += IsInk(rows[0].pixel(x, y), rows[1].pixel(x, y));
    EXPECT_GT(differing, 10) << "the two rows look the same";
  }
}

}  // namespace
}  // namespace guitest

// On the X server the window shows on: the screen is read back through it.
int main(int argc, char** argv) {
  if (std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "xcb", 1);
  return guitest::RunGuiTests(argc, argv);
}
