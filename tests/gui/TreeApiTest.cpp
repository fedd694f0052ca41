// The script classes of the tree views and their rows, the font preview and the font registry: what they
// answer, what they refuse, and nodes and views used after the other ended. The last test builds a note
// tree window from a script and drives it with the mouse.
#include "ScriptWindowFixture.h"
#include "gui/BaseWindow.h"
#include "gui/FontOutlineView.h"
#include "gui/NoteTree.h"

namespace guitest {
namespace {

using TreeApiTest = ScriptWindowTest;

// A note tree in the global `view`: folders a (notes a1, a2) and b. The script keeps every node it made
// in a global, so that each lives as long as the state.
constexpr char kSmallTree[] =
    "view = NoteTreeView('Notes') root = view:GetTreeRoot() "
    "function node(name, parent) local n = NoteTreeNode(name, view, 30) n:SetTagId(name) parent:AddNode(n) "
    "return n end "
    "a = node('a', root) b = node('b', root) a1 = node('a1', a) a2 = node('a2', a)";

TEST_F(TreeApiTest, NodesBuildATreeThatScriptsFindAndReshape) {
  ASSERT_EQ(Run(kSmallTree), "");
  Expect({
      // The root belongs to the view and reaches scripts as a plain node; its note members need a cast.
      {"return tolua.type(root), root.SetName, tolua.cast(root, 'NoteTreeNode'):SetName('Mine'), root:GetTagId()",
       "VirtualTreeNode|nil|nil|"},
      {"local n, tag = view:FindNode('a1') return rawequal(n, a1), tag, select('#', view:FindNode('x')), "
       "view:FindNode('x'), select(2, view:FindNode('x'))",
       "true|a1|2|nil|x"},
      {"return rawequal(a:FindNode('a'), a), a:FindNode('b'), rawequal(root:FindNode('a2'), a2)", "true|nil|true"},
      {"return a:SetTagId('folder a'), a:GetTagId(), rawequal(view:FindNode('folder a'), a)", "folder a|folder a|true"},
      {"return a1:GetHeight(), VirtualTreeNode(nil, 12.5):GetHeight()", "30.0|12.5"},
      // Indexes are truncated toward zero; DeleteNode takes an index or a child.
      {"c = NoteTreeNode('c', view, 30) c:SetTagId('c') a:InsertNode(0.9, c) return rawequal(a:FindNode('c'), c)",
       "true"},
      {"a:DeleteNode(0.7) return a:FindNode('c'), rawequal(a:FindNode('a1'), a1)", "nil|true"},
      {"a:DeleteNode((view:FindNode('a1'))) a:DeleteNode(nil) a:DeleteNode(9) a:DeleteNode(-1) "
       "return a:FindNode('a1'), rawequal(a:FindNode('a2'), a2)",
       "nil|true"},
      {"a2:Delete() a2:Delete() a:AddNode(a1) a:AddNode(nil) return a:FindNode('a2'), rawequal(a:FindNode('a1'), a1)",
       "nil|true"},
      // The child list is a copy that no class reads.
      {"local l = a:GetNodes() return tolua.type(l), l.size, l[0]", "vector<VirtualTreeNode*>|nil|nil"},
      {"return tolua.type(a1:GetDrawRect()), a1:GetDrawRect().width, a1:GetDrawRect().height", "Rect|0.0|0.0"},
  });
  auto* view = static_cast<gui::NoteTreeView*>(Object("view"));
  ASSERT_NE(view, nullptr);
  auto* root = static_cast<gui::NoteTreeNode*>(view->GetTreeRoot());
  EXPECT_EQ(root->GetName(), "Mine");
  auto* a = static_cast<gui::NoteTreeNode*>(Object("a"));
  ASSERT_EQ(a->GetNodes().size(), 1u);
  EXPECT_EQ(a->GetNodes()[0], Object("a1"));
  EXPECT_EQ(a->GetNodes()[0]->GetLevel(), 2);
}

TEST_F(TreeApiTest, FoldingDecidesTheRowsAndTheirPlaces) {
  ASSERT_EQ(Run(kSmallTree), "");
  auto* view = static_cast<gui::NoteTreeView*>(Object("view"));
  ASSERT_NE(view, nullptr);
  const auto rows = [&](const std::string& chunk) {
    const std::string result = Run(chunk);
    view->UpdateDrawList();
    std::string tags;
    for (gui::VirtualTreeNode* row : view->GetDrawList()) tags += (row == view->GetTreeRoot() ? "" : ",") + row->GetTagId();
    return result + "=" + tags;
  };
  EXPECT_EQ(rows("view:SetPos(UiRect(10, 20, 210, 80))"), "=,a,b");
  EXPECT_EQ(rows("a:ToggleFold() b:ToggleFold()"), "=,a,a1,a2,b");  // b has no children: it stays folded
  EXPECT_EQ(rows("a:SetFold(true)"), "=,a,b");
  EXPECT_EQ(rows("a:SetFold(nil)"), "=,a,a1,a2,b");
  Expect({
      {"return pcall(a.SetFold, a)", "false|error in function 'SetFold'."},
      {"return view:GetDrawNodeIndex(a2), view:GetDrawNodeIndex(nil), view:GetDrawNodeIndex(NoteTreeNode('x', nil, 1))",
       "3.0|-1.0|-1.0"},
      // Five rows of 30 in a view 60 high: 90 more to scroll.
      {"return view:CalcHeight(), view:GetStartLine(59, 9), view:GetStartLine(60, 9), view:GetStartLine(119.9, 2)",
       "90.0|1.0|2.0|2.0"},
      {"local r = view:GetDrawNodeRect(2) return r.left, r.top, r.right, r.bottom, tolua.type(r)",
       "10.0|80.0|210.0|110.0|UiRect"},
      {"return view:GetDrawNodeRect(5), view:GetDrawNodeRect(-1)", "nil|nil"},
  });
  view->SetScrollPos(ui::UiSize{0, 45});
  Expect({
      {"local r = view:GetDrawNodeRect(2) return r.left, r.top, r.right, r.bottom", "10.0|35.0|210.0|65.0"},
  });
  // CollapseAll folds every node; the view keeps its root open, a node folds itself as well.
  EXPECT_EQ(rows("view:CollapseAll()"), "=,a,b");
  EXPECT_EQ(rows("root:CollapseAll()"), "=");
  EXPECT_EQ(rows("root:SetFold(false) a:SetFold(false) a:Clear()"), "=,a,b");
}

TEST_F(TreeApiTest, ColoursIconsAndAttributes) {
  ASSERT_EQ(Run(kSmallTree), "");
  Expect({
      // Colours come back as signed 32-bit ARGB values: 0xFFAFD5AA, 0xFF333333.
      {"return view:GetColor(TreeViewColorTypeNodeBackgroundHover), view:GetColor(TreeViewColorTypeNodeTextNormal)",
       "-5253718.0|-13421773.0"},
      {"view:SetColor(TreeViewColorTypeNodeTextSelected + 0.9, '#FF102030') return view:GetColor(5)", "-15720400.0"},
      {"return view:SetAttribute('width', '300')", "width|300"},
      {"a:SetIcon(0xf07b) a:SetIconSize(20.8) a:SetName('Folder A') "
       "return a:SetIconColor('#FF336699'), a:SetIconFont('resources/fonts/none.ttf')",
       "#FF336699|resources/fonts/none.ttf"},
  });
  auto* a = static_cast<gui::NoteTreeNode*>(Object("a"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetIcon(), 0xf07b);
  EXPECT_EQ(a->GetIconSize(), 20);
  EXPECT_EQ(a->GetName(), "Folder A");
  EXPECT_EQ(a->GetIconColor(), 0xFF336699u);
  EXPECT_EQ(static_cast<gui::NoteTreeView*>(Object("view"))->GetFixedWidth(), 300);
}

TEST_F(TreeApiTest, WrongArgumentsAndSelvesRaiseTheMembersErrors) {
  ASSERT_EQ(Run(kSmallTree), "");
  Expect({
      {"return pcall(a.AddNode, a, 5)", "false|error in function 'AddNode'.\n     argument #2 is 'number'"},
      {"return pcall(a.AddNode, a, view)", "false|error in function 'AddNode'."},
      {"return pcall(a.AddNode, a, b, b)", "false|error in function 'AddNode'."},
      {"return pcall(a.AddNode, nil, b)", "false|invalid 'self' in function 'AddNode'"},
      {"return pcall(a.InsertNode, a, b)", "false|error in function 'InsertNode'."},
      {"return pcall(a.DeleteNode, a, 'x')", "false|error in function 'DeleteNode'."},
      {"return pcall(a.DeleteNode, a)", "false|error in function 'DeleteNode'."},
      {"return pcall(a.SetTagId, a, {})", "false|error in function 'SetTagId'."},
      {"return pcall(a.AddClickAction, a, 1)", "false|error in function 'AddClickAction'."},
      {"return pcall(a.AddActionButton, a, keep(ScriptMouseEvent(scripts, function() end)))",
       "false|error in function 'AddActionButton'."},
      {"return pcall(a.SetIcon, a, 'x')", "false|error in function 'SetIcon'."},
      {"return pcall(NoteTreeNode.SetName, VirtualTreeNode(nil, 1), 'x')", "false|error in function 'SetName'."},
      {"return pcall(view.GetStartLine, view, 1)", "false|error in function 'GetStartLine'."},
      {"return pcall(view.SetPos, view, nil)",
       "false|error in function 'SetPos'.\n     argument #2 is 'nil'; 'value' expected."},
      {"return pcall(view.GetColor, view)", "false|error in function 'GetColor'."},
      {"return pcall(view.FindNode, nil, 'a')", "false|invalid 'self' in function 'FindNode'"},
      {"return pcall(view.GetDrawNodeIndex, view, UiRect())", "false|error in function 'GetDrawNodeIndex'."},
      // Every constructor form names 'new'; a node takes nil for its view, not another object.
      {"return pcall(NoteTreeNode.new, NoteTreeNode, 'x', a, 30)", "false|error in function 'new'."},
      {"return pcall(NoteTreeNode.new_local, NoteTreeNode, 'x', view)", "false|error in function 'new'."},
      {"return pcall(VirtualTreeNode, 1)", "false|error in function 'new'."},
      {"return pcall(NoteTreeView.new, NoteTreeView, {})", "false|error in function 'new'."},
      {"return pcall(FontOutlineView, 'Aa', 'big', 'Sans')", "false|error in function 'new'."},
      {"return VirtualTreeView.new, tolua.type(VirtualTreeNode:new_local(nil, 1)), tolua.type(NoteTreeNode('n', nil, 1))",
       "nil|VirtualTreeNode|NoteTreeNode"},
  });
}

TEST_F(TreeApiTest, NodesAndViewsEndInEitherOrder) {
  ASSERT_EQ(Run(kSmallTree), "");
  auto* view = static_cast<gui::NoteTreeView*>(Object("view"));
  ASSERT_NE(view, nullptr);
  const auto rowCount = [&] {
    view->UpdateDrawList();
    return view->GetDrawList().size();
  };
  Run("a:SetFold(false)");
  ASSERT_EQ(rowCount(), 5u);
  Expect({
      // A collected node leaves its parent and the rows.
      {"local n = NoteTreeNode('gone', view, 30) n:SetTagId('gone') a:AddNode(n) return view:FindNode('gone') ~= nil",
       "true"},
      {"collectgarbage() collectgarbage() return view:FindNode('gone'), view:GetDrawNodeRect(6)", "nil|nil"},
      // A node made without a view, or for another one, leaves this view's rows too when it is collected.
      {"other = NoteTreeView('Other') local n = NoteTreeNode('stray', nil, 30) local m = NoteTreeNode('foreign', other, 30) "
       "n:AddNode(NoteTreeNode('under', nil, 30)) a:AddNode(n) b:AddNode(m) b:SetFold(false) "
       "return rawequal(a:GetNodes(), nil)",
       "false"},
  });
  ASSERT_EQ(rowCount(), 7u);
  Expect({
      {"collectgarbage() collectgarbage() local r = view:GetDrawNodeRect(4) return r.top, view:GetDrawNodeRect(5)",
       "120.0|nil"},
      // The view ends first: its root goes with it, the script's nodes stay usable without it.
      {"view = nil other = nil collectgarbage() collectgarbage() "
       "return pcall(root.GetTagId, root)",
       "false|invalid 'self' in function 'GetTagId'"},
      {"late = NoteTreeNode('late', nil, 30) late:SetTagId('late') a:SetName('still here') a:AddNode(late) "
       "a:ToggleFold() return a:GetDrawRect().width, rawequal(a:FindNode('late'), late)",
       "0.0|true"},
  });
  EXPECT_EQ(static_cast<gui::NoteTreeNode*>(Object("a"))->GetView(), nullptr);
  // A view that its container ended: the script's box of it is emptied.
  Expect({
      {"shown = NoteTreeView:new('Shown') local box = VBox() box:Add(shown) box = nil collectgarbage() collectgarbage() "
       "return pcall(shown.FindNode, shown, 'x')",
       "false|invalid 'self' in function 'FindNode'"},
      {"return pcall(shown.GetTreeRoot, shown)", "false|invalid 'self' in function 'GetTreeRoot'"},
  });
}

TEST_F(TreeApiTest, FontPreviewAndFontFamilies) {
  Expect({
      {"preview = FontOutlineView('Quick fox', 20.9, 'Sans') "
       "local count = select('#', FontOutlineView:new_local('Aa', 20, 'Serif')) "
       "return count, select('#', FontOutlineView('Aa', 20, 'Serif')), select(2, FontOutlineView:new_local('Aa', 20, 'Serif'))",
       "3|1|Aa|Serif"},
      {"return preview:SetText('Lazy dog'), preview:SetFontFamily('Mono'), preview:SetAttribute('height', '300')",
       "Lazy dog|Mono|height|300"},
      {"preview:SetFontSize(31.9) preview:SetBackground(0xFFEEEEEE) return tolua.type(preview)", "FontOutlineView"},
      {"return pcall(preview.SetFontSize, preview, nil)", "false|error in function 'SetFontSize'."},
      {"local f = FontManager:GetInstance() return tolua.type(f), rawequal(f, FontManager.GetInstance(FontManager)), "
       "FontManager.new",
       "FontManager|true|nil"},
      {"local list = FontManager:GetInstance():GetFontFamiliesA() return tolua.type(list), list:size() > 0, "
       "type(list[0])",
       "vector<std::string>|true|string"},
      {"return pcall(FontManager.GetFontFamiliesA, FontManager:GetInstance(), true)",
       "false|error in function 'GetFontFamiliesA'."},
  });
  auto* preview = static_cast<gui::FontOutlineView*>(Object("preview"));
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->GetText(), "Lazy dog");
  EXPECT_EQ(preview->GetFontFamily(), "Mono");
  EXPECT_EQ(preview->GetFontSize(), 31);
  EXPECT_EQ(preview->GetFixedHeight(), 300);
}

constexpr char kTreeSkin[] = R"(<Window size="300,240" caption="Tree">
  <VBox name="host" bkcolor="#FFFFFFFF"/>
</Window>)";

// A folder that folds on a click and a note whose click is logged, with one action button. The view
// belongs to the window; the nodes are kept in the script's table.
constexpr char kTreeScript[] = R"(
tree = tree or {}
function tree:OnCreate(options)
  local log = {}
  self.log = log
  local view = NoteTreeView:new("Notes")
  tolua.cast(this:Get("host"), "Box"):Add(view)
  local folder = NoteTreeNode("Folder", view, 30)
  folder:AddClickAction(keep(ScriptMouseEvent(scripts, function(e) folder:ToggleFold() log[#log + 1] = "fold" end)))
  view:GetTreeRoot():AddNode(folder)
  local note = NoteTreeNode("Note", view, 30)
  note:AddClickAction(keep(ScriptMouseEvent(scripts, function(e) log[#log + 1] = "note " .. e.x .. "," .. e.y end)))
  note:AddActionButton(0xf1f8, keep(ScriptMouseEvent(scripts, function(e) log[#log + 1] = "trash" end)))
  note:AddClickAction(nil)
  folder:AddNode(note)
  self.view, self.folder, self.note = view, folder, note
end
function tree:OnDestroy() end
)";

TEST_F(TreeApiTest, AScriptsNoteTreeFoldsAndTakesClicks) {
  WriteSkin("tree.xml", kTreeSkin);
  WriteWindowScript("tree.lua", kTreeScript);
  gui::BaseWindow* window = OpenWindow("tree.xml");
  ASSERT_NE(window, nullptr);
  // Rows: the root at 0..30, the folder at 30..60, its note below once it is unfolded.
  Click(window, 40, 75);
  EXPECT_EQ(Run("return #tree.log, tree.view:GetDrawNodeIndex(tree.note)"), "0|-1.0");
  Click(window, 40, 45);
  EXPECT_EQ(Run("return table.concat(tree.log, ','), tree.view:GetDrawNodeIndex(tree.note)"), "fold|2.0");
  Click(window, 40, 75);
  Click(window, 285, 75);
  EXPECT_EQ(Run("return table.concat(tree.log, ',')"), "fold,note 40.0,15.0,trash");
  EXPECT_EQ(Run("local r = tree.view:GetDrawNodeRect(2) return r.top, r.bottom, tree.note:GetDrawRect().width"),
            "60.0|90.0|300.0");
  // The selected note paints in the selection colour.
  EXPECT_EQ(window->GetBackBuffer().pixel(150, 65), 0xFF457B9Du);
  Click(window, 40, 45);
  EXPECT_EQ(Run("return table.concat(tree.log, ','), tree.view:GetDrawNodeIndex(tree.note)"),
            "fold,note 40.0,15.0,trash,fold|-1.0");
}

TEST_F(TreeApiTest, AClickActionMayEndItsOwnNode) {
  WriteSkin("tree.xml", kTreeSkin);
  WriteWindowScript("tree.lua", "tree = {} function tree:OnCreate() end function tree:OnDestroy() end");
  gui::BaseWindow* window = OpenWindow("tree.xml",
                                      "view = NoteTreeView:new('Notes') tolua.cast(win:Get('host'), 'Box'):Add(view) "
                                      "gone = NoteTreeNode('Gone', view, 30) view:GetTreeRoot():AddNode(gone) "
                                      "gone:AddClickAction(keep(ScriptMouseEvent(scripts, function() "
                                      "  gone:Delete() gone = nil collectgarbage() collectgarbage() end)))");
  ASSERT_NE(window, nullptr);
  Click(window, 40, 45);
  EXPECT_EQ(Run("return gone, view:GetDrawNodeIndex(view:GetTreeRoot())"), "nil|0.0");
  auto* view = static_cast<gui::NoteTreeView*>(Object("view"));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetDrawList().size(), 1u);
  EXPECT_TRUE(view->GetSelection().empty());
}

}  // namespace
}  // namespace guitest
