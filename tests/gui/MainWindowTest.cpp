// The program's own main window, from its shipped skin and scripts, over a real local device: the tree lists
// folders before notes, each by name, with the quick notes on top; a note opens in a tab, saves a moment after
// the last change and when its tab closes; a failed save shows in the window.
#include <lua.hpp>

#include <filesystem>

#include "ScriptWindowFixture.h"
#include "common/PathHelper.h"
#include "data/DataSourceDeviceLocal.h"
#include "gui/BaseWindow.h"
#include "gui/NoteTree.h"
#include "gui/TabStrip.h"
#include "script/BindingRuntime.h"
#include "text/TextEdit.h"
#include "ui/GlobalManager.h"
#include "ui/Label.h"
#include "ui/UiTestSupport.h"

namespace guitest {
namespace {

namespace fs = std::filesystem;

constexpr char kNote[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n<p><r>Plan</r></p>\n</tf>\n";

class MainWindowTest : public ScriptWindowTest {
 protected:
  void SetUp() override {
    ScriptWindowTest::SetUp();
    root_ = PathHelper::getWriteRelative("devices/local");
    fs::remove_all(root_);  // each test starts with an empty device
    for (const char* skin : {"Quorvel", "confirm.xml", "History"}) UseShippedSkin(skin);
    UseShippedSkin("base_menu.xml", "menu");
    UseShippedFonts();
    for (const char* folder : {"scripts/notes", "lang"})
      if (!fs::exists(std::string("resources/") + folder))
        fs::create_directory_symlink(testsupport::SourceDir() + "/resources/" + folder, std::string("resources/") + folder);
    for (const char* script : {"Quorvel.lua", "History.lua"})
      WriteWindowScript(script, testsupport::ReadFile(testsupport::SourceDir() + "/resources/scripts/ui/" + script));
  }

  // Opens the window over the device, with a save service that records what it is given in `saves`.
  void Open() {
    device_ = std::make_unique<data::DataSourceDeviceLocal>();
    lua_State* L = scripts_->GetState();
    tolua_pushusertype(L, device_.get(), "IDataSourceDevice");
    lua_setglobal(L, "device");
    ASSERT_EQ(Run("scriptService = scripts deviceService = {getCurrentDevice = function() return device end} "
                  "saves = {} saveService = {addSaveTask = function(self, d, path, text) "
                  "saves[#saves + 1] = path .. '=' .. text end} "
                  "win = BaseWindow:CreateBaseWindow('Quorvel', scripts, '')"),
              "");
    window_ = static_cast<gui::BaseWindow*>(Object("win"));
    ASSERT_NE(window_, nullptr) << Log();
    window_->ArrangeNow();
    window_->PaintInvalidated();
    auto* notes = dynamic_cast<ui::Box*>(window_->FindControl(std::string("notes")));
    ASSERT_NE(notes, nullptr);
    tree_ = dynamic_cast<gui::NoteTreeView*>(notes->GetItemAt(0));
    ASSERT_NE(tree_, nullptr) << Log();
  }
  std::string Rows() {
    window_->ArrangeNow();
    window_->PaintInvalidated();
    std::string names;
    for (gui::VirtualTreeNode* row : tree_->GetDrawList())
      names += (names.empty() ? "" : ",") + static_cast<gui::NoteTreeNode*>(row)->GetName();
    return names;
  }
  void ClickRow(int row) {
    const int y = tree_->GetPos().top + row * 30 + 15;
    QWidget* host = window_->GetHostWidget();
    uitest::Move(host, 60, y);
    uitest::Press(host, 60, y);
    uitest::Release(host, 60, y);
    window_->ArrangeNow();
    window_->PaintInvalidated();
  }
  gui::TabStrip* Strip() {
    auto* tabs = dynamic_cast<ui::Box*>(window_->FindControl(std::string("tabs")));
    return tabs ? dynamic_cast<gui::TabStrip*>(tabs->GetItemAt(0)) : nullptr;
  }
  int Saves() { return std::stoi(Run("return #saves")); }

  std::string root_;
  std::unique_ptr<data::DataSourceDeviceLocal> device_;
  gui::BaseWindow* window_ = nullptr;
  gui::NoteTreeView* tree_ = nullptr;
};

TEST_F(MainWindowTest, TheTreeListsQuickNotesThenFoldersThenNotesEachByName) {
  testsupport::WriteFile(root_ + "/zeta.jotlet", kNote);
  testsupport::WriteFile(root_ + "/Alpha.jotlet", kNote);
  testsupport::WriteFile(root_ + "/b-folder/Inner.jotlet", kNote);
  testsupport::WriteFile(root_ + "/A-folder/.keep", "");
  testsupport::WriteFile(root_ + "/notes.txt", "not a note");
  testsupport::WriteFile(root_ + "/.quicknote/Quick.jotlet", kNote);
  Open();
  EXPECT_EQ(Rows(), "local,Quick notes,A-folder,b-folder,Alpha,zeta");
  ClickRow(3);  // b-folder opens
  EXPECT_EQ(Rows(), "local,Quick notes,A-folder,b-folder,Inner,Alpha,zeta");
  ClickRow(1);  // the quick notes open
  EXPECT_EQ(Rows(), "local,Quick notes,Quick,A-folder,b-folder,Inner,Alpha,zeta");
  EXPECT_FALSE(fs::exists(root_ + "/Welcome.jotlet")) << "a device with notes gets no welcome note";
}

TEST_F(MainWindowTest, AnEmptyDeviceShowsTheWelcomeNoteOpen) {
  Open();
  EXPECT_EQ(Rows(), "local,Welcome");
  ASSERT_NE(Strip(), nullptr);
  EXPECT_EQ(Strip()->GetTabCount(), 1);
  EXPECT_NE(testsupport::ReadFile(root_ + "/Welcome.jotlet").find("<p heading=\"1\">"), std::string::npos);
}

TEST_F(MainWindowTest, ANoteSavesAfterTheLastChangeAndWhenItsTabCloses) {
  testsupport::WriteFile(root_ + "/Plan.jotlet", kNote);
  Open();
  ClickRow(1);
  gui::TabStrip* strip = Strip();
  ASSERT_NE(strip, nullptr);
  ASSERT_EQ(strip->GetTabCount(), 1);
  EXPECT_EQ(testsupport::ReadFile(root_ + "/Plan.jotlet"), kNote) << "opening writes nothing";
  // Typing: a click places the caret, the characters change the note.
  auto* editor = dynamic_cast<text::TextEdit*>(window_->GetFocus());
  ASSERT_NE(editor, nullptr) << "the open note's editor has the keyboard";
  QWidget* host = window_->GetHostWidget();
  const ui::UiRect r = editor->GetPos();
  uitest::Press(host, r.left + 100, r.top + 10);
  uitest::Release(host, r.left + 100, r.top + 10);
  uitest::Key(host, Qt::Key_X, Qt::NoModifier, "x");
  EXPECT_EQ(Saves(), 0) << "a change waits for the next one";
  ASSERT_TRUE(PumpUntil([&] { return Saves() == 1; }, std::chrono::seconds(10))) << Log();
  EXPECT_NE(Run("return saves[1]").find("Plan.jotlet=<?xml"), std::string::npos) << Run("return saves[1]");
  EXPECT_NE(Run("return saves[1]").find("Planx"), std::string::npos) << Run("return saves[1]");
  // A change, then the tab closes at once (a double click on its header): it saves first.
  uitest::Key(host, Qt::Key_Y, Qt::NoModifier, "y");
  uitest::DoubleClick(host, strip->GetPos().left + 60, strip->GetPos().top + 17);
  uitest::Drain();
  EXPECT_EQ(strip->GetTabCount(), 0);
  ASSERT_EQ(Saves(), 2);
  EXPECT_NE(Run("return saves[2]").find("Planxy"), std::string::npos) << Run("return saves[2]");
  // The pause is the point: longer than the save delays (a second after the last change, three after the first),
  // so that a timer left armed would have fired.
  Pump(std::chrono::milliseconds(3500));
  EXPECT_EQ(Saves(), 2) << "a closed note's timer does not save again";
}

TEST_F(MainWindowTest, AFailedSaveShowsInTheWindowAndTheNoteStaysUnsaved) {
  testsupport::WriteFile(root_ + "/Plan.jotlet", kNote);
  Open();
  ClickRow(1);
  auto* notice = dynamic_cast<ui::Label*>(window_->FindControl(std::string("notice")));
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->IsVisible());
  EXPECT_EQ(Run("local app = require('notes.app') app.saveFailed('Plan.jotlet', 'No space left on device') "
                "return tostring(app.notes['Plan.jotlet'].dirty)"),
            "true");
  EXPECT_TRUE(notice->IsVisible());
  EXPECT_NE(notice->GetUTF8Text().find("No space left on device"), std::string::npos) << notice->GetUTF8Text();
  // Ctrl+S tries again: the text is still there to be saved.
  uitest::Key(window_->GetHostWidget(), Qt::Key_S, Qt::ControlModifier, "");
  ASSERT_EQ(Saves(), 1) << Log();
  EXPECT_NE(Run("return saves[1]").find("Plan"), std::string::npos);
}

// A batch commit that failed shows in the band until one works again; a note shown read-only, a file that is no
// text, has its own notice, and typing into it saves nothing.
TEST_F(MainWindowTest, HistoryNotKeptAndAFileThatIsNoTextAreTold) {
  testsupport::WriteFile(root_ + "/Plan.jotlet", kNote);
  testsupport::WriteFile(root_ + "/Zero.jotlet", std::string(kNote) + std::string(1, '\0') + "tail");
  Open();
  ClickRow(1);
  auto* notice = dynamic_cast<ui::Label*>(window_->FindControl(std::string("notice")));
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->IsVisible());
  Run("require('notes.app').historyFailed(device:getName(), 'its index cannot be read')");
  EXPECT_TRUE(notice->IsVisible());
  EXPECT_NE(notice->GetUTF8Text().find("not being kept: its index cannot be read"), std::string::npos)
      << notice->GetUTF8Text();
  Run("require('notes.app').historyFailed(device:getName(), '')");
  EXPECT_FALSE(notice->IsVisible());

  ClickRow(2);
  EXPECT_TRUE(notice->IsVisible());
  EXPECT_NE(notice->GetUTF8Text().find("is not text"), std::string::npos) << notice->GetUTF8Text();
  EXPECT_EQ(Run("return math.tointeger(require('notes.app').notes['Zero.jotlet'].loadStatus)"), "3");
  uitest::Key(window_->GetHostWidget(), Qt::Key_X, Qt::NoModifier, "x");
  uitest::Key(window_->GetHostWidget(), Qt::Key_S, Qt::ControlModifier, "");
  EXPECT_EQ(Saves(), 0) << Log();
  EXPECT_EQ(testsupport::ReadFile(root_ + "/Zero.jotlet"), std::string(kNote) + std::string(1, '\0') + "tail");
}

// The history of a note that is saved but not yet a version says why it lists none, and its window's title and
// words are in the language the locale names.
TEST_F(MainWindowTest, TheHistoryOfANoteNotYetCommittedSaysWhenVersionsAreMade) {
  struct Case {
    const char* locale;
    const char* title;
    const char* status;
  } cases[] = {
      {"en_US.UTF-8", "History",
       "No versions yet: saves become versions in batches, within five minutes and when Quorvel ends."},
      {"zh_CN.UTF-8", "历史版本", "还没有版本：保存的内容会分批记为版本（五分钟内，以及 Quorvel 退出时）。"},
  };
  // The first of LC_ALL, LC_MESSAGES and LANG that is set names the language; the test's own comes back after.
  struct RestoreLocale {
    const char* saved = std::getenv("LC_ALL");
    std::string value = saved ? saved : "";
    ~RestoreLocale() { saved ? ::setenv("LC_ALL", value.c_str(), 1) : ::unsetenv("LC_ALL"); }
  } restore;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // The scripts read the locale as they load: a fresh script state for each.
    TearDown();
    ::setenv("LC_ALL", c.locale, 1);
    SetUp();
    testsupport::WriteFile(root_ + "/Plan.jotlet", kNote);
    Open();
    Run("require('notes.menus').history({path = 'Plan.jotlet', name = 'Plan'})");
    ui::Window* history = nullptr;
    for (ui::Window* window : ui::GlobalManager::GetWindows())
      if (window->GetWindowClassName() == L"History") history = window;
    ASSERT_NE(history, nullptr) << Log();
    EXPECT_EQ(history->GetHostWidget()->windowTitle().toStdString(), c.title);
    auto* status = dynamic_cast<ui::Label*>(history->FindControl(std::string("status")));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetUTF8Text(), c.status);
  }
}

}  // namespace
}  // namespace guitest
