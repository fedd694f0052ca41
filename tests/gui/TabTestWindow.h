#pragma once
// The tab test window: a sense widget over a tab strip with two tabs (red and green content), built by its
// window script, which logs clicks and closed tabs in tabs.log.
namespace guitest {

inline constexpr char kTabSkin[] = R"(<Window size="400,240" caption="Tabs">
  <VBox name="root" bkcolor="#FFFFFFFF">
    <VBox name="host"/>
  </VBox>
</Window>)";

inline constexpr char kTabScript[] = R"(
tabs = tabs or {}
function tabs:OnCreate(options)
  local log = {}
  self.log = log
  local host = tolua.cast(this:Get("host"), "Box")
  local sense = SenseWidget:new()
  sense:SetFixedHeight(30)
  sense:AddClickAction(keep(ScriptMouseEvent(scripts, function(e) log[#log + 1] = "sense " .. e.x .. "," .. e.y end)))
  host:Add(sense)
  local strip = TabStrip:new()
  host:Add(strip)
  for i, color in ipairs({"#FFE04040", "#FF40A040"}) do
    local tab = strip:CreateNewTab("Tab " .. i)
    local content = VBox:new()
    content:SetBkColor(color)
    tab:SetContent(content)
    tab:AddCloseAction(keep(ScriptEvent(scripts, function() log[#log + 1] = "closed " .. i end)))
  end
  self.strip = strip
end
function tabs:OnDestroy() end
)";

}  // namespace guitest
