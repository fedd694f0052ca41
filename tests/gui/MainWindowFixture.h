#pragma once
// The program's own main window from its shipped skins and scripts, opened over a real local device (emptied
// for each test) with a save service that records what it is given.
#include <lua.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ScriptWindowFixture.h"
#include "common/PathHelper.h"
#include "data/DataSourceDeviceLocal.h"
#include "gui/BaseWindow.h"
#include "gui/NoteTree.h"
#include "gui/TabStrip.h"
#include "script/BindingRuntime.h"
#include "ui/UiTestSupport.h"

namespace guitest {

namespace fs = std::filesystem;

constexpr char kNote[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n<p><r>Plan</r></p>\n</tf>\n";

class MainWindowTest : public ScriptWindowTest {
 protected:
  ~MainWindowTest() override {
    if (lcAll_) ::setenv("LC_ALL", lcAll_->c_str(), 1);
    else ::unsetenv("LC_ALL");
  }

  // The scripts read the locale as they load: starts over (a fresh script state, an empty device) with the
  // scripts in the language of `locale`, set as LC_ALL until the test ends.
  void StartOverIn(const char* locale) {
    TearDown();
    ::setenv("LC_ALL", locale, 1);
    SetUp();
  }

  void SetUp() override {
    ScriptWindowTest::SetUp();
    root_ = PathHelper::getWriteRelative("devices/local");
    fs::remove_all(root_);  // each test starts with an empty device
    for (const char* skin : {"Quorvel", "confirm.xml", "History", "Account"}) UseShippedSkin(skin);
    UseShippedSkin("base_menu.xml", "menu");
    UseShippedFonts();
    for (const char* folder : {"scripts/notes", "lang"})
      if (!fs::exists(std::string("resources/") + folder))
        fs::create_directory_symlink(testsupport::SourceDir() + "/resources/" + folder, std::string("resources/") + folder);
    for (const char* script : {"Quorvel.lua", "History.lua", "Account.lua", "confirm.lua"})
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
  const std::optional<std::string> lcAll_ =
      std::getenv("LC_ALL") ? std::optional<std::string>(std::getenv("LC_ALL")) : std::nullopt;
};

}  // namespace guitest
