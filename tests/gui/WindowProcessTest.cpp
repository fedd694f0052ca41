// The real program: an entry script opens one window whose timer closes it, and the program ends by
// itself once its last window has gone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/TestSupport.h"

namespace {

// Writes three files into a temporary work folder: an entry script that creates the window, the
// window's layout, and its script, whose 50 ms timer closes the window with 0.
TEST(WindowProcessTest, ProgramEndsWithStatusZeroWhenItsOnlyWindowClosesItself) {
  testsupport::TempDir dir;
  const std::string work = dir.file("work");
  testsupport::WriteFile(work + "/resources/scripts/main/entry.lua",
                         "function OnScriptServiceInit(context, service)\n"
                         "  app = service\n"
                         "  BaseWindow:CreateBaseWindow('bye.xml', service, '')\n"
                         "end\n");
  testsupport::WriteFile(work + "/resources/themes/default/main/bye.xml",
                         "<Window size=\"200,100\"><VBox bkcolor=\"#FFFFFFFF\"/></Window>");
  testsupport::WriteFile(work + "/resources/scripts/ui/bye.lua",
                         "bye = bye or {}\n"
                         "function bye:OnCreate(options)\n"
                         "  local window = this\n"
                         "  window:AddTimerAction(50, ScriptEvent:new(app, function() window:Close(0) end))\n"
                         "end\n"
                         "function bye:OnDestroy(options) print('window script destroyed') end\n");
  // The program runs from `work` on the offscreen platform, with its data folder inside the
  // temporary folder, and is allowed 30 seconds.
  const testsupport::ProcessResult result = testsupport::RunProcess(
      {QUORVEL_PROGRAM}, work, {"QT_QPA_PLATFORM=offscreen", "XDG_DATA_HOME=" + dir.file("data")},
      std::chrono::seconds(30));
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  // The printed line shows the window script's OnDestroy ran before the program ended with status
  // 0.
  EXPECT_NE(result.output.find("window script destroyed"), std::string::npos) << result.output;
}

}  // namespace
