#pragma once
// The test window: a skin with two buttons and a host box, and a window script that adds a list box, a
// check box, two options and a text field, and logs what reaches its handlers in test.log.
namespace guitest {

inline constexpr char kTestSkin[] = R"(<Window size="420,360" caption="Test">
  <VBox name="root" padding="8,8,8,8" childmargin="4" bkcolor="#FFF4F4F4">
    <HBox height="30" childmargin="6">
      <Button name="ok" text="OK" width="90" bkcolor="#FF2266CC" normaltextcolor="#FFFFFFFF"/>
      <Button name="cancel" text="Cancel" width="90" bkcolor="#FFDDDDDD"/>
    </HBox>
    <VBox name="host" childmargin="4"/>
  </VBox>
</Window>)";

// Builds a list box, a check box, two options and a text field, and logs what reaches its handlers.
inline constexpr char kTestScript[] = R"(
test = test or {}

function test:OnCreate(options)
  local log = {}
  self.log = log
  local window = this
  local host = tolua.cast(window:Get("host"), "Box")
  local list = ListBox:new(nil)
  list:SetAttribute("name", "list")
  list:SetFixedHeight(96)
  list:SetBkColor("#FFFFFFFF")
  for i = 1, 3 do
    local item = ListContainerElement:new()
    item:SetAttribute("name", "item" .. i)
    item:SetUTF8Text("item " .. i)
    item:SetFixedHeight(30)
    item:AttachSelectEvent(keep(ScriptControlEvent(scripts, function() log[#log + 1] = "select " .. i end)))
    list:Add(item)
  end
  host:Add(list)
  local check = CheckBoxTemplate_Control_:new()
  check:SetAttribute("name", "check")
  check:SetUTF8Text("Wrap lines")
  check:SetFixedHeight(24)
  check:AttachSelectEvent(keep(ScriptControlEvent(scripts, function() log[#log + 1] = "check" end)))
  host:Add(check)
  for i = 1, 2 do
    local option = OptionTemplate_Control_:new()
    option:SetAttribute("name", "option" .. i)
    option:SetAttribute("group", "sort")
    option:SetUTF8Text("Option " .. i)
    option:SetFixedHeight(24)
    host:Add(option)
  end
  local edit = RichEdit:new()
  edit:SetAttribute("name", "edit")
  edit:SetAttribute("prompttext", "Type here")
  edit:SetFixedHeight(28)
  edit:SetBkColor("#FFFFFFFF")
  host:Add(edit)
  local ok = tolua.cast(window:Get("ok"), "ButtonTemplate<Control>")
  ok:AttachClickEvent(keep(ScriptMouseEvent(scripts, function(e) log[#log + 1] = "ok " .. e.button end)))
  window:AddKeyboardAction(keep(ScriptKeyboardEvent(scripts, function(k)
    log[#log + 1] = "key " .. k.keyCode .. (k.ctrlKey and "+ctrl" or "") .. (k.shiftKey and "+shift" or "")
  end)))
  window:AddCloseAction(keep(ScriptEvent(scripts, function() log[#log + 1] = "close" end)))
  window:AddTimerAction(0, keep(ScriptEvent(scripts, function() log[#log + 1] = "timer" end)))
  self.found = window:Get("nothing")
  log[#log + 1] = "created " .. options
end

function test:OnDestroy(options)
  self.log[#self.log + 1] = "destroy " .. options
end
)";

}  // namespace guitest
