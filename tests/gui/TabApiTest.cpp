// The script classes of the program's controls: tab strips and tabs, sense widgets, menu items, tab groups
// and buttons, toolbar buttons and the option records; what they answer, what they refuse, and objects used
// after they ended. The last test builds a tab window from a script and drives it with the mouse.
#include "ScriptWindowFixture.h"
#include "TabTestWindow.h"
#include "gui/BaseWindow.h"
#include "gui/TabStrip.h"
#include "ui/UiTestSupport.h"

namespace guitest {
namespace {

using TabApiTest = ScriptWindowTest;

TEST_F(TabApiTest, StripsMakeTabsThatSelectByTabOrIndex) {
  Expect({
      {"strip = TabStrip() local t, title = strip:CreateNewTab('Notes') "
       "return tolua.type(t), title, strip:GetTabCount(), rawequal(strip:GetActiveTab(), t), "
       "rawequal(t:GetTabController(), strip)",
       "Tab|Notes|1.0|true|true"},
      {"strip:CreateNewTab('Drafts') strip:CreateNewTab(nil) return strip:GetTabCount(), "
       "strip:GetActiveTab():GetTitle()",
       "3.0|Notes"},
      {"strip:SelectTab(1.7) return strip:GetActiveTab():GetTitle()", "Drafts"},
      {"strip:SelectTab(9) return strip:GetActiveTab():GetTitle()", "Drafts"},
      {"local t = strip:CreateNewTab('Archive') strip:SelectTab(t) return strip:GetActiveTab():GetTitle()", "Archive"},
      {"local t = strip:CreateNewTab('Later') t:SetActive() return rawequal(strip:GetActiveTab(), t)", "true"},
      {"local t = strip:GetActiveTab() return t:SetTitle('Renamed'), t:GetTitle()", "Renamed|Renamed"},
      // A tab is a property bag as well.
      {"local t = strip:GetActiveTab() t:SetProperty('path', 'a/b.md') t:SetProperty('path', 'c.md') "
       "return t:GetProperty('path'), t:GetProperty('none'), tolua.cast(t, 'Property'):GetProperty('path')",
       "c.md||c.md"},
      {"local t = strip:GetActiveTab() t:SetEdgeColor('#FF2266CC') return 'set'", "set"},
      // Only strips are made by scripts: tabs, their base and the base controls are not.
      {"return Tab.new, Property.new, TabButton.new, BaseControl.new, BaseScrollbox.new", "nil|nil|nil|nil|nil"},
  });
  auto* strip = static_cast<gui::TabStrip*>(Object("strip"));
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->GetActiveTab()->GetEdgeColor(), 0xFF2266CCu);
  EXPECT_EQ(strip->GetTabs()[2]->GetTitle(), "");
}

TEST_F(TabApiTest, ContentBelongsToTheStripAndClosingEndsTabsAndContent) {
  Expect({
      {"strip = TabStrip() tab = strip:CreateNewTab('one') other = strip:CreateNewTab('two') "
       "content = VBox() tab:SetContent(content) "
       "return rawequal(tab:GetContent(), content), other:GetContent()",
       "true|nil"},
      // The strip took the content made with new_local: collecting the script's box leaves it alive.
      {"content = nil collectgarbage() collectgarbage() return tolua.type(tab:GetContent())", "Control"},
      // A control the strip refuses (the strip itself) stays the script's; nil clears the tab's content.
      {"other:SetContent(strip) return other:GetContent()", "nil"},
      // Another tab's content has its owner: it stays that tab's. Set again, a tab's content stays.
      {"local c = tab:GetContent() other:SetContent(c) tab:SetContent(c) "
       "return other:GetContent(), rawequal(tab:GetContent(), c)",
       "nil|true"},
      {"local v = VBox() other:SetContent(v) other:SetContent(nil) return other:GetContent()", "nil"},
      {"closed = {} tab:AddCloseAction(keep(ScriptEvent(scripts, function() closed[#closed + 1] = 'tab' end))) "
       "local c = tab:GetContent() tab:Close() "
       "return #closed, strip:GetTabCount(), tab:GetContent(), pcall(c.IsEnabled, c)",
       "1|2.0|nil|false|invalid 'self' in function 'IsEnabled'"},
      {"strip:CloseTab(tab) return #closed, strip:GetTabCount(), strip:GetActiveTab()", "2|1.0|nil"},
      {"return pcall(tab.GetTitle, tab)", "false|invalid 'self' in function 'GetTitle'"},
      {"return pcall(tab.GetProperty, tab, 'x')", "false|invalid 'self' in function 'GetProperty'"},
      // A closed tab, nil, or a tab of another strip: CloseTab leaves the strip as it is.
      {"strip:CloseTab(nil) strip:CloseTab((TabStrip():CreateNewTab('x'))) return strip:GetTabCount()", "1.0"},
      {"return pcall(strip.CloseTab, strip, tab), strip:GetTabCount()", "true|1.0"},
      // A strip that ends takes its tabs with it, without their close actions.
      {"other:AddCloseAction(keep(ScriptEvent(scripts, function() closed[#closed + 1] = 'other' end))) "
       "strip = nil collectgarbage() collectgarbage() return #closed, pcall(other.GetTitle, other)",
       "2|false|invalid 'self' in function 'GetTitle'"},
  });
}

TEST_F(TabApiTest, WrongArgumentsAndSelvesRaiseTheMembersErrors) {
  Expect({
      {"local s = TabStrip() return pcall(s.CreateNewTab, s, {})", "false|error in function 'CreateNewTab'."},
      {"local s = TabStrip() return pcall(s.SelectTab, s, 'x')", "false|error in function 'SelectTab'."},
      {"local s = TabStrip() return pcall(s.SelectTab, s, s)", "false|error in function 'SelectTab'."},
      {"local s = TabStrip() return pcall(s.GetTabCount, nil)", "false|invalid 'self' in function 'GetTabCount'"},
      {"local t = TabStrip():CreateNewTab('t') return pcall(t.SetContent, t, 5)",
       "false|error in function 'SetContent'.\n     argument #2 is 'number'; 'Control' expected."},
      {"local t = TabStrip():CreateNewTab('t') return pcall(t.SetContent, t)", "false|error in function 'SetContent'."},
      {"local t = TabStrip():CreateNewTab('t') return pcall(t.AddCloseAction, t, nil)",
       "false|error in function 'AddCloseAction'.\n     argument #2 is 'nil'; 'IEvent' expected."},
      {"local t = TabStrip():CreateNewTab('t') return pcall(t.SetProperty, t, 'k', {})",
       "false|error in function 'SetProperty'."},
      {"return pcall(Tab.GetTitle, TabStrip())", "false|error in function 'GetTitle'."},
      {"local s = TabStrip() return pcall(s.SetBackground, s, 'red')", "false|error in function 'SetBackground'."},
      {"local w = SenseWidget() return pcall(w.AddClickAction, w, 3)", "false|error in function 'AddClickAction'."},
      {"return pcall(MenuItem.new, MenuItem, 'x')", "false|error in function 'new'."},
      {"return pcall(TabIconButton.new, TabIconButton, TabGroup(), 1, nil)",
       "false|error in function 'new'.\n     argument #4 is 'nil'; 'value' expected."},
  });
}

TEST_F(TabApiTest, SenseWidgetsMenuItemsAndTabButtons) {
  Expect({
      {"local o = TabIconButtonOptions() return o.color, o.width, o.height, o.font, o.font_size",
       "4287664272.0|32.0|32.0|resources/fonts/fontawesome-4.7.0.ttf|16.0"},
      {"local o = TabIconButtonOptions() o.color = -1 o.width = 40.9 o.height = -3.7 o.font = nil o.font_size = 12 "
       "return o.color, o.width, o.height, o.font, o.font_size",
       "4294967295.0|40.0|-3.0||12.0"},
      {"local o = TabIconButtonOptions() o.color = 0x1FF102030 return o.color", "4279246896.0"},
      {"group = TabGroup() local o = TabIconButtonOptions() first = TabIconButton(group, 0xf015, o) "
       "second = TabIconButton:new_local(group, 0xf016, o) "
       "return tolua.type(first), first:IsSelected(), second:IsSelected(), first.AddClickAction ~= nil",
       "TabIconButton|true|false|true"},
      // The group may go first: its buttons let go of it.
      {"group = nil collectgarbage() return first:IsSelected()", "true"},
      {"first, second = nil, nil collectgarbage() return 'collected'", "collected"},
      {"local m = MenuItem(0xf040, 'Rename', 'rename') return tolua.type(m), m.AddClickAction ~= nil, m.IsSelected",
       "MenuItem|true|nil"},
      {"local w = SenseWidget() w:AddClickAction(nil) return 'refused'", "refused"},
      {"local b = TabStrip() return b:SetAttribute('width', '200')", "width|200"},
      {"return tolua.type(ToolbarIconButton()), tolua.type(ToolbarIconButton(61543, IconButtonOptions())), "
       "pcall(ToolbarIconButton.new, ToolbarIconButton, 'x')",
       "ToolbarIconButton|ToolbarIconButton|false|error in function 'new'."},
  });
  EXPECT_TRUE(Logged("] [SenseWidget] add click action is null\n")) << Log();
}

TEST_F(TabApiTest, SetBackgroundTakesTheLowThirtyTwoBits) {
  struct Case {
    const char* value;
    uint32_t stored;
  } cases[] = {{"4294967295", 0xFFFFFFFF}, {"-1", 0xFFFFFFFF}, {"0x1FF336699", 0xFF336699}, {"255.9", 0xFF}};
  Run("bg = TabStrip()");
  auto* strip = static_cast<gui::TabStrip*>(Object("bg"));
  ASSERT_NE(strip, nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(Run(std::string("bg:SetBackground(") + c.value + ")"), "");
    EXPECT_EQ(strip->GetBackground(), c.stored) << c.value;
  }
}

TEST_F(TabApiTest, AScriptsTabWindowTakesClicksAndDoubleClicks) {
  WriteSkin("tabs.xml", kTabSkin);
  WriteWindowScript("tabs.lua", kTabScript);
  gui::BaseWindow* window = OpenWindow("tabs.xml");
  ASSERT_NE(window, nullptr);
  const auto shownColor = [&] {
    window->PaintInvalidated();
    return window->GetBackBuffer().pixel(300, 180);
  };
  // The sense widget fills the first 30 px; the strip's headers follow, its content below them.
  EXPECT_EQ(shownColor(), 0xFFE04040u);
  Click(window, 50, 15);
  Click(window, 180, 30 + 17);
  EXPECT_EQ(Run("return tabs.strip:GetActiveTab():GetTitle(), table.concat(tabs.log, ',')"), "Tab 2|sense 50.0,15.0");
  EXPECT_EQ(shownColor(), 0xFF40A040u);
  uitest::DoubleClick(window->GetHostWidget(), 180, 30 + 17);
  uitest::Drain();
  EXPECT_EQ(Run("return tabs.strip:GetTabCount(), tabs.strip:GetActiveTab(), table.concat(tabs.log, ',')"),
            "1.0|nil|sense 50.0,15.0,closed 2");
  EXPECT_EQ(shownColor(), 0xFFFFFFFFu);
  Click(window, 60, 30 + 17);
  EXPECT_EQ(Run("return tabs.strip:GetActiveTab():GetTitle()"), "Tab 1");
  EXPECT_EQ(shownColor(), 0xFFE04040u);
}

}  // namespace
}  // namespace guitest
