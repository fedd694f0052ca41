// The class list of the script interface, transcribed once: every class the open function registers
// must stand at its position with its Lua name, type name, base and collector, in this order.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <map>
#include <set>
#include <string>

#include "bindings/ClassList.h"
#include "bindings/HostLibraries.h"

namespace {

// One transcribed row of the class list; `position` is 1-based and must equal the row's index in
// kClassRows plus one, because the test finds a row with `kClassRows[entry.position - 1]`.
struct ClassRow {
  int position;
  const char* luaName;
  const char* typeName;
  // An empty base means the class table's metatable must be registered as "tolua_commonclass".
  // Otherwise the base's Lua name is looked up among the rows, and that row's type name is what
  // the metatable must be registered as.
  const char* baseLuaName;  // "" for none
  // Whether the class table must carry a ".collector" function, unless kCollectorChanges gives a
  // different answer for the Lua name.
  bool deletes;
};

// Rows must stay in position order with no gaps. The test checks there are exactly 100, and each
// registered entry is matched to the row at its position. For example, entry position 8 must have
// the Lua name "vector_int_" and the registered type name "vector<int>".
constexpr ClassRow kClassRows[] = {
    {1, "FocusEvent", "FocusEvent", "", false},
    {2, "GitLog", "GitLog", "", false},
    {3, "IFocusEvent", "IFocusEvent", "", false},
    {4, "ScriptFocusEvent", "ScriptFocusEvent", "IFocusEvent", true},
    {5, "PlaceHolder", "PlaceHolder", "", false},
    {6, "Control", "Control", "PlaceHolder", false},
    {7, "Property", "Property", "", false},
    {8, "vector_int_", "vector<int>", "", true},
    {9, "vector_string_", "vector<string>", "", true},
    {10, "vector_std__string_", "vector<std::string>", "", true},
    {11, "vector_double_", "vector<double>", "", true},
    {12, "vector_JotletFile__", "vector<JotletFile*>", "", true},
    {13, "vector_IDataSourceDevice__", "vector<IDataSourceDevice*>", "", true},
    {14, "vector_GitLog__", "vector<GitLog*>", "", true},
    {15, "Box", "Box", "Control", false},
    {16, "BaseControl", "BaseControl", "Control", false},
    {17, "TabIconButtonOptions", "TabIconButtonOptions", "", true},
    {18, "IconButtonOptions", "IconButtonOptions", "", true},
    {19, "IconButton", "IconButton", "Control", true},
    {20, "VBox", "VBox", "Box", true},
    {21, "HBox", "HBox", "Box", true},
    {22, "IRouter", "IRouter", "", false},
    {23, "IService", "IService", "", false},
    {24, "IScriptService", "IScriptService", "IService", false},
    {25, "ISearchEngine", "ISearchEngine", "", false},
    {26, "LevelDB", "LevelDB", "", false},
    {27, "RedisDB", "RedisDB", "", false},
    {28, "JotletFile", "JotletFile", "", false},
    {29, "IDataSourceDevice", "IDataSourceDevice", "", false},
    {30, "IDeviceService", "IDeviceService", "IService", false},
    {31, "Window", "Window", "", false},
    {32, "WindowImplBase", "WindowImplBase", "Window", false},
    {33, "CPoint", "CPoint", "", true},
    {34, "BaseWindow", "BaseWindow", "WindowImplBase", false},
    {35, "BasePopupWindow", "BasePopupWindow", "BaseWindow", false},
    {36, "ISandboxContext", "ISandboxContext", "", false},
    {37, "ScrollableBox", "ScrollableBox", "Box", false},
    {38, "UiRect", "UiRect", "", true},
    {39, "Rect", "Rect", "", true},
    {40, "VirtualTreeNode", "VirtualTreeNode", "", true},
    {41, "NoteTreeNode", "NoteTreeNode", "VirtualTreeNode", true},
    {42, "BaseScrollbox", "BaseScrollbox", "ScrollableBox", false},
    {43, "VirtualTreeView", "VirtualTreeView", "BaseScrollbox", false},
    {44, "NoteTreeView", "NoteTreeView", "VirtualTreeView", true},
    {45, "IEvent", "IEvent", "", false},
    {46, "ScriptEvent", "ScriptEvent", "IEvent", true},
    {47, "IMouseEvent", "IMouseEvent", "", false},
    {48, "IMessageEvent", "IMessageEvent", "", false},
    {49, "POINT", "POINT", "", false},
    {50, "EventArgs", "EventArgs", "", false},
    {51, "MouseEvent", "MouseEvent", "", false},
    {52, "MessageEvent", "MessageEvent", "", false},
    {53, "ScriptMouseEvent", "ScriptMouseEvent", "IMouseEvent", true},
    {54, "ScriptMessageEvent", "ScriptMessageEvent", "IMessageEvent", true},
    {55, "Tab", "Tab", "Property", false},
    {56, "TabStrip", "TabStrip", "BaseControl", true},
    {57, "TextEdit", "TextEdit", "BaseScrollbox", true},
    {58, "KeyboardEvent", "KeyboardEvent", "", false},
    {59, "IKeyboardEvent", "IKeyboardEvent", "", false},
    {60, "ScriptKeyboardEvent", "ScriptKeyboardEvent", "IKeyboardEvent", true},
    {61, "SenseWidget", "SenseWidget", "BaseControl", true},
    {62, "MenuItem", "MenuItem", "SenseWidget", true},
    {63, "TabGroup", "TabGroup", "", true},
    {64, "TabButton", "TabButton", "SenseWidget", false},
    {65, "TabIconButton", "TabIconButton", "TabButton", true},
    {66, "MenuWindow", "MenuWindow", "WindowImplBase", true},
    {67, "RenameWindow", "RenameWindow", "WindowImplBase", true},
    {68, "ITextAction", "ITextAction", "", false},
    {69, "TextActionDeleteFormat", "TextActionDeleteFormat", "ITextAction", true},
    {70, "TextActionInsertTable", "TextActionInsertTable", "ITextAction", true},
    {71, "TextActionFontColor", "TextActionFontColor", "ITextAction", true},
    {72, "TextActionFontBackgroundColor", "TextActionFontBackgroundColor", "ITextAction", true},
    {73, "TextActionBold", "TextActionBold", "ITextAction", true},
    {74, "TextActionListItem", "TextActionListItem", "ITextAction", true},
    {75, "TextActionItalic", "TextActionItalic", "ITextAction", true},
    {76, "TextActionUnderline", "TextActionUnderline", "ITextAction", true},
    {77, "TextActionInsertCode", "TextActionInsertCode", "ITextAction", true},
    {78, "TextActionInsertLatex", "TextActionInsertLatex", "ITextAction", true},
    {79, "ToolbarIconButton", "ToolbarIconButton", "IconButton", true},
    {80, "CodeWindow", "CodeWindow", "WindowImplBase", true},
    {81, "ListBox", "ListBox", "ScrollableBox", true},
    {82, "LabelTemplate_Control_", "LabelTemplate<Control>", "Control", false},
    {83, "LabelTemplate_Box_", "LabelTemplate<Box>", "Box", false},
    {84, "CheckBoxTemplate_Control_", "CheckBoxTemplate<Control>", "LabelTemplate_Control_", true},
    {85, "CheckBoxTemplate_Box_", "CheckBoxTemplate<Box>", "LabelTemplate_Box_", true},
    {86, "OptionTemplate_Control_", "OptionTemplate<Control>", "CheckBoxTemplate_Control_", true},
    {87, "OptionTemplate_Box_", "OptionTemplate<Box>", "CheckBoxTemplate_Box_", true},
    {88, "ListContainerElement", "ListContainerElement", "Control", true},
    {89, "IControlEvent", "IControlEvent", "", false},
    {90, "ScriptControlEvent", "ScriptControlEvent", "IControlEvent", true},
    {91, "ButtonTemplate_Control_", "ButtonTemplate<Control>", "LabelTemplate_Control_", true},
    {92, "ButtonTemplate_Box_", "ButtonTemplate<Box>", "LabelTemplate_Box_", true},
    {93, "CSimpleIniA", "CSimpleIniA", "", false},
    {94, "PathHelper", "PathHelper", "", true},
    {95, "FontOutlineView", "FontOutlineView", "BaseControl", true},
    {96, "FontManager", "FontManager", "", false},
    {97, "RichEdit", "RichEdit", "ScrollableBox", true},
    {98, "Combo", "Combo", "", true},
    {99, "IJotletSaveService", "IJotletSaveService", "IService", false},
    {100, "IWebdavService", "IWebdavService", "", false},
};

// Classes whose owned objects are released although the list names no collector: note entries and version
// records are shared with the lists that hold them, and the collector drops the box's share.
const std::map<std::string, bool> kCollectorChanges = {{"GitLog", true}, {"JotletFile", true}};

// Each test gets a fresh state with the standard libraries and the bindings opened, and it is
// closed afterwards, so nothing carries over between tests.
class ClassListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushcfunction(L, bindings::OpenBindings);
    // A failing open aborts the test from SetUp. The Lua error message is left at the top of the
    // stack and printed.
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << lua_tostring(L, -1);
  }
  void TearDown() override { lua_close(L); }

  // The registered name of the table at the top (popped), "" when it is none.
  std::string RegisteredName() {
    // Uses the table at the top as a key into the registry. lua_rawget pops that key and pushes
    // the value stored for it, so the caller's table is consumed.
    lua_rawget(L, LUA_REGISTRYINDEX);
    // A table with no registry entry yields nil there, and this answers "" rather than failing.
    std::string name = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return name;
  }

  lua_State* L = nullptr;
};

TEST_F(ClassListTest, EveryRegisteredClassMatchesItsRow) {
  // Lets a row's base, given as a Lua name, be turned into the type name its metatable is expected
  // to be registered under.
  std::map<std::string, const ClassRow*> byLuaName;
  for (const ClassRow& row : kClassRows) byLuaName[row.luaName] = &row;
  ASSERT_EQ(std::size(kClassRows), 100u);

  // Positions may repeat but never decrease. Entries with no Lua name (the constants) still take
  // part in the order check, but they are not matched against any row.
  int lastPosition = 0;
  std::set<int> registered;
  for (const bindings::ClassEntry& entry : bindings::ClassList()) {
    ASSERT_GE(entry.position, lastPosition) << "out of order: " << (entry.luaName ? entry.luaName : "constants");
    lastPosition = entry.position;
    if (!entry.luaName) continue;
    registered.insert(entry.position);
    SCOPED_TRACE(entry.luaName);
    // The row is chosen by the entry's position alone, so a registration at the wrong position
    // fails on the Lua name comparison below.
    const ClassRow& row = kClassRows[entry.position - 1];
    EXPECT_STREQ(row.luaName, entry.luaName);

    // The class must be a global table. It is copied because RegisteredName pops its key, which
    // leaves the class table on top for the field and metatable reads that follow.
    ASSERT_EQ(lua_getglobal(L, entry.luaName), LUA_TTABLE);
    lua_pushvalue(L, -1);
    EXPECT_EQ(RegisteredName(), row.typeName);
    lua_getfield(L, -1, ".collector");
    const bool hasCollector = lua_isfunction(L, -1);
    lua_pop(L, 1);
    // An override takes precedence over the row. GitLog's row says false, but kCollectorChanges
    // makes the expected value true.
    const auto change = kCollectorChanges.find(row.luaName);
    EXPECT_EQ(hasCollector, change == kCollectorChanges.end() ? row.deletes : change->second);

    // The class table's metatable stands for its parent. VBox, whose base is Box, must have a
    // metatable registered as "Box", and CheckBoxTemplate_Control_ must have one registered as
    // "LabelTemplate<Control>".
    ASSERT_TRUE(lua_getmetatable(L, -1));
    const std::string parent = RegisteredName();
    if (*row.baseLuaName == '\0') {
      EXPECT_EQ(parent, "tolua_commonclass");
    } else {
      EXPECT_EQ(parent, byLuaName.at(row.baseLuaName)->typeName);
    }
    // Clears the class table and its metatable so that each entry starts from an empty stack.
    lua_settop(L, 0);
  }
  // Every row's position (pointer offset plus one) must have appeared in the list, so a row that
  // is never registered is caught even though the loop above only visits registered entries.
  for (const ClassRow& row : kClassRows) {
    EXPECT_TRUE(registered.count(int(&row - kClassRows) + 1)) << row.luaName << " is not registered";
  }
}

TEST_F(ClassListTest, TypeNamesAndConstants) {
  // The type name list has 110 entries, more than the 100 classes. Each row's type name and each
  // listed name must resolve through luaL_getmetatable to a table in the registry.
  EXPECT_EQ(bindings::TypeNames().size(), 110u);
  for (const ClassRow& row : kClassRows) {
    EXPECT_EQ(luaL_getmetatable(L, row.typeName), LUA_TTABLE) << row.typeName;
    lua_pop(L, 1);
  }
  for (const char* name : bindings::TypeNames()) {
    EXPECT_EQ(luaL_getmetatable(L, name), LUA_TTABLE) << name;
    lua_pop(L, 1);
  }
  // Reads seven constants and then the numeric subtype of kEventClick. All eight values come back
  // in order on the stack.
  const char* chunk =
      "return kEventInternalDoubleClick, kEventClick, kEventSelect, kEventLast, kControlStateNormalColor, "
      "kControlStateDisabledBgColor, TreeViewColorTypeNodeTextSelected, math.type(kEventClick)";
  ASSERT_EQ(luaL_loadstring(L, chunk), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK) << lua_tostring(L, -1);
  std::string values;
  const int count = lua_gettop(L);
  // Joins the values with "|". luaL_tolstring leaves each string on the stack, and they are
  // cleared afterwards. Float values print with a fraction, so 41 becomes "41.0".
  for (int i = 1; i <= count; ++i) values += std::string(i > 1 ? "|" : "") + luaL_tolstring(L, i, nullptr);
  lua_settop(L, 0);
  // Only the part before "|float" is compared, and the next check requires "|float" to be present.
  // math.type reports "float" for a float-valued constant, so kEventClick must be a float and not
  // an integer.
  EXPECT_EQ(values.substr(0, values.find("|float")), "0.0|41.0|42.0|54.0|0.0|7.0|5.0");
  EXPECT_NE(values.find("|float"), std::string::npos);
}

}  // namespace
