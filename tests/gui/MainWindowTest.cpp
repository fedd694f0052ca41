// The program's own main window, from its shipped skin and script, over a real local device: the device's
// folders and notes as a tree, a folder opening and closing on a click, a note's text shown when it is clicked.
#include <lua.hpp>

#include "ScriptWindowFixture.h"
#include "common/PathHelper.h"
#include "data/DataSourceDeviceLocal.h"
#include "gui/BaseWindow.h"
#include "gui/NoteTree.h"
#include "script/BindingRuntime.h"
#include "ui/RichEdit.h"
#include "ui/UiTestSupport.h"

namespace guitest {
namespace {

using MainWindowTest = ScriptWindowTest;

TEST_F(MainWindowTest, ShowsTheDevicesFoldersAndNotesAsATree) {
  const std::string root = PathHelper::getWriteRelative("devices/local");
  testsupport::WriteFile(root + "/Work/Plan.jotlet", "Plan for the week");
  testsupport::WriteFile(root + "/Work/Archive/Old.jotlet", "Last year");
  testsupport::WriteFile(root + "/Welcome.jotlet", "Welcome");
  testsupport::WriteFile(root + "/.quicknote/Quick.jotlet", "Quick");
  data::DataSourceDeviceLocal device;
  UseShippedSkin("main.xml");
  WriteWindowScript("main.lua", testsupport::ReadFile(testsupport::SourceDir() + "/resources/scripts/ui/main.lua"));
  // The globals the entry script sets: the script service and a device service with this device.
  lua_State* L = scripts_->GetState();
  tolua_pushusertype(L, &device, "IDataSourceDevice");
  lua_setglobal(L, "device");
  ASSERT_EQ(Run("scriptService = scripts deviceService = {getCurrentDevice = function() return device end} "
                "win = BaseWindow:CreateBaseWindow('main.xml', scripts, '')"),
            "");
  auto* window = static_cast<gui::BaseWindow*>(Object("win"));
  ASSERT_NE(window, nullptr) << Log();
  window->ArrangeNow();
  window->PaintInvalidated();
  auto* notes = dynamic_cast<ui::Box*>(window->FindControl(std::string("notes")));
  auto* editor = dynamic_cast<ui::RichEdit*>(window->FindControl(std::string("editor")));
  ASSERT_TRUE(notes && editor);
  auto* tree = dynamic_cast<gui::NoteTreeView*>(notes->GetItemAt(0));
  ASSERT_NE(tree, nullptr) << Log();
  const auto rows = [&] {
    std::string names;
    for (gui::VirtualTreeNode* row : tree->GetDrawList())
      names += (names.empty() ? "" : ",") + static_cast<gui::NoteTreeNode*>(row)->GetName();
    return names;
  };
  QWidget* host = window->GetHostWidget();
  // Rows of 30 px: the device (by its name where it has no description), then folders before notes.
  const int top = tree->GetPos().top;
  const auto clickRow = [&](int row) {
    const int y = top + row * 30 + 15;
    uitest::Move(host, 60, y);
    uitest::Press(host, 60, y);
    uitest::Release(host, 60, y);
    window->PaintInvalidated();
  };
  EXPECT_EQ(rows(), "local,Work,Welcome");
  struct Step {
    const char* what;
    int row;
    const char* rows;
    const char* text;
  } steps[] = {
      {"a folder opens", 1, "local,Work,Archive,Plan,Welcome", ""},
      {"a note shows its text", 3, "local,Work,Archive,Plan,Welcome", "Plan for the week"},
      {"a folder in a folder", 2, "local,Work,Archive,Old,Plan,Welcome", "Plan for the week"},
      {"a note at the top", 5, "local,Work,Archive,Old,Plan,Welcome", "Welcome"},
      {"the folder closes", 1, "local,Work,Welcome", "Welcome"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    clickRow(step.row);
    EXPECT_EQ(rows(), step.rows);
    EXPECT_EQ(editor->GetUTF8Text(), step.text);
  }
  window->DestroyNow();
}

}  // namespace
}  // namespace guitest
