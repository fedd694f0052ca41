// The skin dialect: good skins build the tree; bad ones give a usable window and a log line.
#include <gtest/gtest.h>

#include <QDir>
#include <memory>

#include "common/Log.h"
#include "support/TestSupport.h"
#include "ui/GlobalManager.h"
#include "ui/IconButton.h"
#include "ui/Label.h"
#include "ui/ScrollableBox.h"
#include "ui/SkinBuilder.h"
#include "ui/SkinWindow.h"
#include "ui/UiTestSupport.h"

namespace {

// Each test gets its own log file and theme tree in a temporary directory, so the skins it writes
// and the lines it logs stay apart from other tests.
class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logPath_ = dir_.file("ui.log");
    qlog::Init(logPath_);
    // WriteSkin puts skins in this folder under the theme passed to Startup below, and the windows
    // in these tests are given the skin folder "test" to match.
    QDir().mkpath(QString::fromStdString(dir_.file("themes/default/test")));
    ui::GlobalManager::Startup(dir_.path(), "themes/default", "lang/zh_CN");
  }
  void TearDown() override {
    // Every window still open is destroyed before the log closes, and then the toolkit is pointed
    // back at the source resources that main starts it on.
    for (ui::Window* w : ui::GlobalManager::GetWindows()) w->DestroyNow();
    qlog::Shutdown();
    ui::GlobalManager::Startup(QUORVEL_SOURCE_DIR "/resources/", "themes/default", "lang/zh_CN");
  }
  void WriteSkin(const std::string& name, const std::string& xml) {
    testsupport::WriteFile(dir_.file("themes/default/test/" + name), xml);
  }
  // Returns the whole log, so tests note its size before an action and read only what was appended
  // after it.
  std::string Log() { return testsupport::ReadFile(logPath_); }

  testsupport::TempDir dir_;
  std::string logPath_;
};

TEST_F(SkinTest, BuildsTheTreeWithAttributesClassesAndColours) {
  WriteSkin("good.xml", R"(<Window size="300,200" mininfo="100,50" caption="Hello">
      <TextColor name="brand" value="#FF112233"/>
      <Class name="wide" width="120"/>
      <VBox name="root" padding="4,4,4,4">
        <Label name="title" class="wide" text="Title" height="20"/>
        <HBox name="row"><IconButton name="go" icon="0xf015" width="24" height="24"/></HBox>
        <ScrollableBox name="list" bkcolor="brand"/>
      </VBox></Window>)");
  // Not deleted here, because TearDown destroys every window still open.
  auto* w = new uitest::SkinWindow(L"test", L"good.xml");
  w->Create(nullptr, std::string("good"), ui::kWindowStyleTopLevel);
  EXPECT_EQ(w->inits, 1);
  EXPECT_EQ(w->GetHostWidget()->width(), 300);
  EXPECT_EQ(w->GetHostWidget()->windowTitle(), "Hello");
  auto* title = dynamic_cast<ui::Label*>(w->FindControl(std::string("title")));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->GetUTF8Text(), "Title");
  // The width comes from the class 'wide', not from the Label tag itself.
  EXPECT_EQ(title->GetFixedWidth(), 120);
  auto* go = dynamic_cast<ui::IconButton*>(w->FindControl(std::wstring(L"go")));
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->GetIcon(), 0xf015);
  auto* list = dynamic_cast<ui::ScrollableBox*>(w->FindControl(std::string("list")));
  ASSERT_NE(list, nullptr);
  // The background keeps the colour's name, and String2IntColor resolves it through the TextColor
  // the skin declared.
  EXPECT_EQ(list->GetBkColor(), "brand");
  EXPECT_EQ(ui::ColorUtil::String2IntColor(std::string("brand")), 0xFF112233u);
  w->ArrangeNow();
  // Padding 4 puts the label at (4,4), and class width 120 with height 20 gives right 124 and
  // bottom 24.
  EXPECT_EQ(title->GetPos(), ui::UiRect(4, 4, 124, 24));
  EXPECT_EQ(Log().find("WARN"), std::string::npos) << Log();
}

TEST_F(SkinTest, MalformedSkinsGiveAUsableWindowAndALogLine) {
  std::string tenMegabytes(10 * 1024 * 1024, 'A');
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "<VBox>";
  for (int i = 0; i < 100; ++i) deep += "</VBox>";
  struct Case {
    const char* name;
    std::string xml;  // empty: the file is missing
    const char* logged;
    const char* survivor;  // a control that must still be built, or ""
  } cases[] = {
      {"bad.xml", "<Window><VBox><Label text='x'></VBox>", "ERROR", ""},
      {"missing.xml", "", "ERROR", ""},
      {"notwindow.xml", "<VBox/>", "ERROR", ""},
      {"unknown.xml", "<Window><VBox><Frobnicator name='f'/><Label name='ok'/></VBox></Window>", "WARN", "ok"},
      {"attr.xml", "<Window><VBox><Label name='ok' colour='x' width='wide'/></VBox></Window>", "WARN", "ok"},
      {"huge.xml",
       "<Window size='99999999,99999999'><VBox><Control name='ok' width='2000000000' height='999999999' "
       "margin='99999999,0,0,0'/></VBox></Window>",
       "WARN", "ok"},
      {"long.xml", "<Window><VBox><Label name='ok' text='" + tenMegabytes + "'/></VBox></Window>", "WARN", "ok"},
      {"deep.xml", "<Window>" + deep + "</Window>", "WARN", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.xml.empty()) WriteSkin(c.name, c.xml);
    // Only lines logged for this case are checked.
    size_t before = Log().size();
    auto* w = new uitest::SkinWindow(L"test", QString(c.name).toStdWString());
    w->Create(nullptr, std::string("bad"), ui::kWindowStyleTopLevel);
    std::string logged = Log().substr(before);
    EXPECT_NE(logged.find(c.logged), std::string::npos) << logged.substr(0, 300);
    // Even a failed build must reach OnWindowInit exactly once and leave a root.
    EXPECT_EQ(w->inits, 1);
    ASSERT_NE(w->GetRoot(), nullptr);
    // An empty survivor skips the check; otherwise a valid control next to the faulty one must
    // still exist.
    if (*c.survivor) {
      EXPECT_NE(w->FindControl(std::string(c.survivor)), nullptr);
    }
    // Usable: it lays out, paints and takes input.
    EXPECT_LE(w->GetHostWidget()->width(), 16384);
    w->ShowWindow();
    w->PaintInvalidated();
    uitest::Move(w->GetHostWidget(), 5, 5);
    uitest::Press(w->GetHostWidget(), 5, 5);
    uitest::Release(w->GetHostWidget(), 5, 5);
    // Destroyed in each case, so no case sees a window left over from the one before.
    w->DestroyNow();
  }
}

TEST_F(SkinTest, BuildsBoxesFromText) {
  ui::SkinBuilder builder;
  ui::Control* c = builder.BuildFromText("<HBox name='row'><Button name='b' text='Go'/><Control/></HBox>");
  auto* row = dynamic_cast<ui::HBox*>(c);
  ASSERT_NE(row, nullptr);
  // The Button and the unnamed Control make two children.
  EXPECT_EQ(row->GetCount(), 2u);
  EXPECT_NE(row->FindSubControl(std::string("b")), nullptr);
  // BuildFromText hands the built tree to the caller to delete.
  delete c;
  size_t before = Log().size();
  // An unterminated tag and an unknown control name both give null and log an ERROR.
  EXPECT_EQ(builder.BuildFromText("<HBox"), nullptr);
  EXPECT_EQ(builder.BuildFromText("<Nope/>"), nullptr);
  EXPECT_NE(Log().substr(before).find("ERROR"), std::string::npos);
}

// Classes that name themselves or each other: expansion stops at a depth and a step budget, and a skin of
// many such controls writes one WARN line, not one per control.
TEST_F(SkinTest, ClassExpansionIsBoundedWithOneWarningPerSkin) {
  std::string web;  // 30 classes naming 4 others each: 4^30 expansions unbounded
  for (int i = 0; i < 30; ++i) {
    web += "<Class name='c" + std::to_string(i) + "' class='";
    // Class i names the next four modulo 30, so c29 names c0 c1 c2 c3 and every class reaches
    // every other through cycles.
    for (int k = 1; k <= 4; ++k) web += "c" + std::to_string((i + k) % 30) + " ";
    web += "' bkcolor='#FF112233'/>";
  }
  const struct {
    const char* name;
    std::string classes;
    const char* used;
    const char* warning;
  } cases[] = {
      {"itself", "<Class name='c0' class='c0' bkcolor='#FF112233'/>", "c0", "class expansion stopped"},
      {"each other", "<Class name='c0' class='c1'/><Class name='c1' class='c0' bkcolor='#FF112233'/>", "c0",
       "class expansion stopped"},
      {"a web", web, "c0", "class expansion stopped"},
      {"unknown", "", "nothing", "unknown class"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string skin = "<Window size='100,100'>" + c.classes + "<VBox>";
    // Two thousand controls use the class, so a warning written per control would show up as many
    // lines.
    for (int i = 0; i < 2000; ++i) skin += std::string("<Control class='") + c.used + "'/>";
    skin += "</VBox></Window>";
    const size_t before = Log().size();
    ui::SkinBuilder builder;
    std::unique_ptr<ui::Box> column(builder.BuildWindowFromText(skin, nullptr));  // the VBox is the root
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->GetCount(), 2000u);
    // Cases whose classes set a colour must still apply it even though expansion is cut off.
    if (c.classes.find("bkcolor") != std::string::npos) {
      EXPECT_EQ(dynamic_cast<ui::Control*>(column->GetItemAt(0))->GetBkColor(), "#FF112233");
    }
    // The tree is destroyed first, so any lines logged while it is torn down are counted too.
    column.reset();
    const std::string logged = Log().substr(before);
    size_t count = 0;
    // Each search restarts one past the last hit, so every occurrence is counted.
    for (size_t at = logged.find(c.warning); at != std::string::npos; at = logged.find(c.warning, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << logged.substr(0, 2000);
  }
}

}  // namespace
