// The script classes of the toolkit controls and templates: what they answer, what they refuse, and the
// rules for nil, indexes and ownership.
#include "ScriptWindowFixture.h"
#include "ui/UiTestSupport.h"

namespace guitest {
namespace {

using ControlApiTest = ScriptWindowTest;

// Each pair holds a Lua chunk and the answers it should give, joined by "|". Numbers come back as
// floats, such as 1.0. A child added a second time, an index past the end and nil are answered
// false. Missing or wrong arguments raise errors. FindSubControl answers nil plus the name it
// looked for. The global owner keeps its reference between chunks, and after collection it reads
// as null.
TEST_F(ControlApiTest, ContainersTakeControlsAndRefuseNilAndBadIndexes) {
  Expect({
      {"local b = VBox() return b:Add(nil), b:GetCount()", "false|0.0"},
      {"local b = VBox() return b:RemoveAt(-1), b:RemoveAt(5), b:Remove(nil)", "false|false|false"},
      {"local b = VBox() local c = HBox() return b:Add(c), b:GetCount(), b:Add(c)", "true|1.0|false"},
      {"local b = VBox() return pcall(b.Add, b)", "false|error in function 'Add'."},
      {"local b = VBox() return pcall(b.Add, b, Combo())", "false|error in function 'Add'."},
      {"local l = ListBox(nil) local e = ListContainerElement() "
       "return l:AddAt(e, 5), l:AddAt(e, 0), l:AddAt(nil, 0), l:SetItemIndex(nil, 0), l:GetCount()",
       "false|true|false|false|1.0"},
      {"return pcall(ListBox.new, ListBox)", "false|error in function 'new'."},
      {"local c = Combo() local e = ListContainerElement() e:SetUTF8Text('one') "
       "return c:Add(e), c:GetCount(), c:SelectItem(0), c:GetUTF8Text(), c:GetItemAt(7), c:RemoveAt(3)",
       "true|1.0|true|one|nil|false"},
      {"local b = VBox() local box = b:FindSubControl('none') return box, select(2, b:FindSubControl('none'))",
       "nil|none"},
      {"collectgarbage() return 'collected'", "collected"},
      // An element's owner held by a script goes with its list.
      {"local l = ListBox(nil) local e = ListContainerElement:new() l:Add(e) owner = e:GetOwner() "
       "return tolua.type(owner), tolua.isnull(owner)",
       "IListOwner|false"},
      {"collectgarbage() local e = ListContainerElement() e:SetOwner(owner) return tolua.isnull(owner), e:GetOwner()",
       "true|nil"},
  });
}

// Attaching nil raises an error instead of answering false. Combo's AttachSelect and the
// selected-state getters raise even with arguments that look valid. IconButton.new with a code
// point and no options raises. The defaults of IconButtonOptions are checked as the plain numbers
// they read.
TEST_F(ControlApiTest, AttachMembersRefuseNilAndMembersThePartsMakeUnusableRaise) {
  Expect({
      {"local b = ButtonTemplate_Control_() return pcall(b.AttachClickEvent, b, nil)",
       "false|error in function 'AttachClickEvent'."},
      {"local c = CheckBoxTemplate_Control_() return pcall(c.AttachSelectEvent, c, nil)",
       "false|error in function 'AttachSelectEvent'."},
      {"local c = VBox() return pcall(c.AddFocusAction, c, nil)", "false|error in function 'AddFocusAction'."},
      {"local i = IconButton() return pcall(i.AttachClickEvent, i, nil)", "false|error in function 'AttachClickEvent'."},
      {"local c = Combo() return pcall(c.AttachSelect, c, keep(ScriptControlEvent(scripts, function() end)))",
       "false|error in function 'AttachSelect'."},
      {"local c = CheckBoxTemplate_Control_() return pcall(c.GetSelectedStateImage, c, 1)",
       "false|error in function 'GetSelectedStateImage'."},
      {"local c = CheckBoxTemplate_Box_() return pcall(c.GetSelectStateColor, c, nil)",
       "false|error in function 'GetSelectStateColor'."},
      {"return pcall(IconButton.new, IconButton, 5)", "false|error in function 'new'."},
      {"local o = IconButtonOptions() local b = IconButton(0xf067, o) return tolua.type(b), o.color, o.font_size",
       "IconButton|4287664272.0|10.0"},
      {"local t = ToolbarIconButton(61543, IconButtonOptions()) return pcall(t.AddClickAction, t, nil)",
       "false|error in function 'AddClickAction'."},
  });
}

// A check box keeps its selection while hidden. SetTextStyle drops the fraction of 37.9. A cast to
// LabelTemplate<Control> exposes no Add. A selected text colour passes between check boxes as a
// std::wstring. A detached list element has index -1, no owner and no IsSelected.
TEST_F(ControlApiTest, LabelAndCheckBoxTemplates) {
  Expect({
      {"local c = CheckBoxTemplate_Control_() return c:SetUTF8Text('Wrap'), c:GetUTF8Text(), c:IsSelected()",
       "Wrap|Wrap|false"},
      {"local c = CheckBoxTemplate_Control_() c:Selected(true) c:SetVisible(false) return c:IsSelected()", "true"},
      {"local l = ButtonTemplate_Box_() l:SetTextStyle(37.9) return l:GetTextStyle()", "37.0"},
      {"local l = ButtonTemplate_Control_() l:SetTextPadding(UiRect(1, 2, 3, 4)) local p = l:GetTextPadding() "
       "return p.left, p.top, p.right, p.bottom",
       "1.0|2.0|3.0|4.0"},
      {"local l = tolua.cast(ButtonTemplate_Control_(), 'LabelTemplate<Control>') return l.Add, l.SetUTF8Text ~= nil",
       "nil|true"},
      {"local a, b = CheckBoxTemplate_Control_(), CheckBoxTemplate_Control_() "
       "a:SetAttribute('selectedtextcolor', '#FF112233') b:SetSelectedTextColor(a:GetSelectedTextColor()) "
       "return tolua.type(b:GetSelectedTextColor())",
       "std::wstring"},
      {"local e = ListContainerElement() return e:SetUTF8Text('row'), e:GetIndex(), e:GetOwner(), e.IsSelected",
       "row|-1.0|nil|nil"},
      {"local c = VBox() return c:SetAttribute('name', 'x'), c:SetClass('none')", "name|none"},
  });
}

// delete works only on an option made with :new() that was never added to a box. Afterwards its
// self is invalid. The call form and an option placed in a box both refuse delete. The final
// collection checks that freeing what is left raises nothing.
TEST_F(ControlApiTest, OptionDeleteOnlyForAScriptsParentlessOption) {
  Expect({
      {"local o = OptionTemplate_Control_:new() o:delete() return pcall(o.IsSelected, o)",
       "false|invalid 'self' in function 'IsSelected'"},
      {"local o = OptionTemplate_Box_() return pcall(o.delete, o)", "false|error in function 'delete'"},
      {"local b = VBox() local o = OptionTemplate_Control_:new() b:Add(o) return b:GetCount(), pcall(o.delete, o)",
       "1.0|false|error in function 'delete'"},
      {"collectgarbage() return 'collected'", "collected"},
  });
}

}  // namespace
}  // namespace guitest
