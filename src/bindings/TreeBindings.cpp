/*
 * Registers the note tree views, their rows, the font preview control and the font manager as Lua
 * classes. Most helpers forward one call to the same-named member. AddClickAction differs by
 * dropping nil, and GetDrawNodeRect turns a row's view-relative rectangle into a new window-space
 * UiRect that Lua then owns. The node class also serves NoteTreeNode, and the view class serves
 * NoteTreeView, through the base each names at registration.
 */
#include "bindings/TreeBindings.h"

#include "bindings/ControlBindingSupport.h"
#include "bindings/GuiTypes.h"
#include "bindings/ToolkitTypes.h"
#include "doc/FontManager.h"
#include "gui/FontOutlineView.h"
#include "gui/NoteTree.h"
#include "script/Binding.h"
#include "script/TextListType.h"

// The rich-text layer's font registry: a process-wide object, borrowed.
QUORVEL_SCRIPT_TYPE(doc::FontManager, "FontManager");

namespace bindings {
namespace {

using script::Class;
using script::KeptBySelf;
using script::Owned;

using gui::NoteTreeNode;
using gui::VirtualTreeNode;
using gui::VirtualTreeView;

void AddNode(VirtualTreeNode& node, VirtualTreeNode* child) { node.AddNode(child); }
void SetTagId(VirtualTreeNode& node, std::string& tag) { node.SetTagId(tag); }
std::string GetTagId(VirtualTreeNode& node) { return node.GetTagId(); }
VirtualTreeNode* FindNode(VirtualTreeNode& node, std::string& tag) { return node.FindNode(tag); }
void InsertNode(VirtualTreeNode& node, int32_t index, VirtualTreeNode* child) { node.InsertNode(index, child); }
// This and DeleteNode below are both registered under the Lua name DeleteNode: one takes a
// position, the other takes the child node itself.
void DeleteNodeAt(VirtualTreeNode& node, int32_t index) { node.DeleteNode(index); }
void DeleteNode(VirtualTreeNode& node, VirtualTreeNode* child) { node.DeleteNode(child); }
void Delete(VirtualTreeNode& node) { node.Delete(); }
double GetHeight(VirtualTreeNode& node) { return node.GetHeight(); }
void ToggleFold(VirtualTreeNode& node) { node.ToggleFold(); }
std::vector<VirtualTreeNode*> GetNodes(VirtualTreeNode& node) { return node.GetNodes(); }
// In the registration, KeptBySelf<2> points at the action, the second argument after the node; the
// icon is the first.
void AddActionButton(VirtualTreeNode& node, int32_t icon, ui::IMouseEvent* action) {
  node.AddActionButton(icon, action);
}
// A press runs every click action: nil is not added.
void AddClickAction(VirtualTreeNode& node, ui::IMouseEvent* action) {
  if (action) node.AddClickAction(action);
}
void Clear(VirtualTreeNode& node) { node.Clear(); }
void SetFold(VirtualTreeNode& node, bool folded) { node.SetFold(folded); }
void CollapseAll(VirtualTreeNode& node) { node.CollapseAll(); }
vt::Rect GetDrawRect(VirtualTreeNode& node) { return node.GetDrawRect(); }

void SetIcon(NoteTreeNode& node, int32_t icon) { node.SetIcon(icon); }
void SetName(NoteTreeNode& node, const std::string& name) { node.SetName(name); }
void SetIconSize(NoteTreeNode& node, int32_t size) { node.SetIconSize(size); }
void SetIconFont(NoteTreeNode& node, std::string& path) { node.SetIconFont(path); }
void SetIconColor(NoteTreeNode& node, std::string& color) { node.SetIconColor(color); }

// Results reach Lua as doubles, and integer arguments are narrowed to int32_t.
double GetStartLine(VirtualTreeView& view, int32_t y, int32_t last) { return view.GetStartLine(y, last); }
VirtualTreeNode* FindViewNode(VirtualTreeView& view, std::string& tag) { return view.FindNode(tag); }
void SetColor(VirtualTreeView& view, int32_t type, const std::string& color) { view.SetColor(type, color); }
double GetColor(VirtualTreeView& view, int32_t type) { return view.GetColor(type); }
void SetPos(VirtualTreeView& view, ui::UiRect rect) { view.SetPos(rect); }
VirtualTreeNode* GetTreeRoot(VirtualTreeView& view) { return view.GetTreeRoot(); }
double CalcHeight(VirtualTreeView& view) { return view.CalcHeight(); }
void SetScrollboxAttribute(VirtualTreeView& view, std::string& name, std::string& value) {
  view.SetAttribute(name, value);
}
void CollapseView(VirtualTreeView& view) { view.CollapseAll(); }
double GetDrawNodeIndex(VirtualTreeView& view, VirtualTreeNode* node) { return view.GetDrawNodeIndex(node); }

// The row's rectangle in window coordinates, as the view shows it now; nil outside the draw list.
ui::UiRect* GetDrawNodeRect(VirtualTreeView& view, int32_t index) {
  const std::shared_ptr<gui::TreeRowRect> row = view.GetDrawNodeRect(index);
  if (!row) return nullptr;
  const ui::UiRect pos = view.GetPos();
  const float left = float(pos.left);
  // Only the vertical scroll offset is subtracted. For example, a view with top 100 scrolled by 40
  // gives origin 60, so a row with top 60 lands at window y 120.
  const float top = float(pos.top) - float(view.GetScrollPos().cy);
  // The sums are done in float and truncated toward zero by the casts. The rectangle is
  // heap-allocated, and the Owned policy in the registration hands it to Lua.
  return new ui::UiRect(int32_t(left + row->left), int32_t(top + row->top), int32_t(left + row->right),
                        int32_t(top + row->bottom));
}

void SetControlAttribute(gui::FontOutlineView& view, std::string& name, std::string& value) {
  view.SetAttribute(name, value);
}
void SetText(gui::FontOutlineView& view, std::string& text) { view.SetText(text); }
void SetFontSize(gui::FontOutlineView& view, int32_t size) { view.SetFontSize(size); }
void SetFontFamily(gui::FontOutlineView& view, std::string& family) { view.SetFontFamily(family); }

// Returns the shared instance, which Lua borrows; FontManager is registered without kDeletes.
doc::FontManager* GetInstance() { return doc::FontManager::GetInstance(); }
// Scripts call GetFontFamiliesA with no argument; the flag is fixed to true here.
std::vector<std::string> GetFontFamilies(doc::FontManager& fonts) { return fonts.GetFontFamiliesA(true); }

}  // namespace

void RegisterVirtualTreeNode(lua_State* L) {
  // Set up before the class, so the std::vector that GetNodes returns has a collector in Lua.
  SetOpaqueCollector<std::vector<VirtualTreeNode*>>(L);
  // kDeletes lets the binding free a node that Lua owns; the constructor takes a view pointer and
  // a double.
  Class<VirtualTreeNode>(L, "VirtualTreeNode", script::kDeletes)
      .Constructor<VirtualTreeNode(VirtualTreeView*, double)>()
      .Method<&AddNode>("AddNode")
      .Method<&SetTagId>("SetTagId")
      .Method<&GetTagId>("GetTagId")
      .Method<&FindNode>("FindNode")
      .Method<&InsertNode>("InsertNode")
      .Method<&DeleteNodeAt>("DeleteNode")
      .Method<&DeleteNode>("DeleteNode")
      .Method<&Delete>("Delete")
      .Method<&GetHeight>("GetHeight")
      .Method<&ToggleFold>("ToggleFold")
      .Method<&GetNodes>("GetNodes")
      .Method<&AddActionButton, KeptBySelf<2>>("AddActionButton")
      .Method<&AddClickAction, KeptBySelf<1>>("AddClickAction")
      .Method<&Clear>("Clear")
      .Method<&SetFold>("SetFold")
      .Method<&CollapseAll>("CollapseAll")
      .Method<&GetDrawRect>("GetDrawRect");
}

void RegisterNoteTreeNode(lua_State* L) {
  // Derives from VirtualTreeNode, so every node method applies. Its constructor adds a name string
  // before the view and the double.
  Class<NoteTreeNode, VirtualTreeNode>(L, "NoteTreeNode", script::kDeletes)
      .Constructor<NoteTreeNode(const std::string&, VirtualTreeView*, double)>()
      .Method<&SetIcon>("SetIcon")
      .Method<&SetName>("SetName")
      .Method<&SetIconSize>("SetIconSize")
      .Method<&SetIconFont>("SetIconFont")
      .Method<&SetIconColor>("SetIconColor");
}

void RegisterVirtualTreeView(lua_State* L) {
  // No constructor and no kDeletes here. FindNode, CollapseAll and SetAttribute reuse names from
  // the node and control classes but bind view-specific wrappers.
  Class<VirtualTreeView, gui::BaseScrollbox>(L, "VirtualTreeView")
      .Method<&GetStartLine>("GetStartLine")
      .Method<&FindViewNode>("FindNode")
      .Method<&SetColor>("SetColor")
      .Method<&GetColor>("GetColor")
      .Method<&SetPos>("SetPos")
      .Method<&GetTreeRoot>("GetTreeRoot")
      .Method<&CalcHeight>("CalcHeight")
      .Method<&SetScrollboxAttribute>("SetAttribute")
      .Method<&CollapseView>("CollapseAll")
      .Method<&GetDrawNodeIndex>("GetDrawNodeIndex")
      .Method<&GetDrawNodeRect, Owned>("GetDrawNodeRect");
}

void RegisterNoteTreeView(lua_State* L) {
  // Unlike its base, this view can be built from Lua from one string, and the binding frees it
  // when Lua owns it.
  Class<gui::NoteTreeView, VirtualTreeView>(L, "NoteTreeView", script::kDeletes)
      .Constructor<gui::NoteTreeView(const std::string&)>();
}

void RegisterFontOutlineView(lua_State* L) {
  // Built from a string, an int32_t and a string, in that order.
  Class<gui::FontOutlineView, gui::BaseControl>(L, "FontOutlineView", script::kDeletes)
      .Constructor<gui::FontOutlineView(std::string&, int32_t, std::string&)>()
      .Method<&SetControlAttribute>("SetAttribute")
      .Method<&SetText>("SetText")
      .Method<&SetFontSize>("SetFontSize")
      .Method<&SetFontFamily>("SetFontFamily");
}

void RegisterFontManager(lua_State* L) {
  // GetInstance is static, so scripts call it on the class rather than on an object.
  Class<doc::FontManager>(L, "FontManager")
      .Static<&GetInstance>("GetInstance")
      .Method<&GetFontFamilies>("GetFontFamiliesA");
}

}  // namespace bindings
