// The values the note window's scripts copy from the host (notes/constants.lua) against the host's own: key
// codes, load statuses, WebDAV topics, device names and the glyphs of the icon font, named in the font itself.
// Each entry of the module must be known here, so that one added without a check fails too.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <lua.hpp>

#include <map>
#include <string>

#include "common/AppConstants.h"
#include "data/JotletFile.h"
#include "gui/TreeFonts.h"
#include "interf/IDeviceService.h"
#include "interf/IJotletSaveService.h"
#include "interf/IWebdavService.h"
#include "support/TestSupport.h"
#include "text/TextEdit.h"
#include "ui/WinMessages.h"

namespace {

// Loads the real constants module from the source tree. It must return a table, which is stored as
// the global `constants` for Table and Field to read.
class ScriptConstantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    const std::string path = testsupport::SourceDir() + "/resources/scripts/notes/constants.lua";
    ASSERT_EQ(luaL_dofile(L, path.c_str()), LUA_OK) << lua_tostring(L, -1);
    ASSERT_TRUE(lua_istable(L, -1));
    lua_setglobal(L, "constants");
  }
  void TearDown() override { lua_close(L); }

  // The fields of `constants.<table>` as text (numbers in decimal).
  std::map<std::string, std::string> Table(const std::string& table) {
    std::map<std::string, std::string> fields;
    lua_getglobal(L, "constants");
    lua_getfield(L, -1, table.c_str());
    // A missing table fails here and yields an empty map, so the comparison that follows fails as
    // well.
    EXPECT_TRUE(lua_istable(L, -1)) << table;
    if (lua_istable(L, -1)) {
      lua_pushnil(L);
      while (lua_next(L, -2) != 0) {
        // The key is copied before lua_tostring, because converting a number key in place would
        // break the next lua_next step.
        lua_pushvalue(L, -2);
        const std::string key = lua_tostring(L, -1);
        lua_pop(L, 1);
        // Integers are printed like Num so they compare equal. A float would convert as "13.0" and
        // fail to match.
        fields[key] = lua_isinteger(L, -1) ? std::to_string(lua_tointeger(L, -1)) : lua_tostring(L, -1);
        lua_pop(L, 1);
      }
    }
    // Drops the module table and the field in one step, whatever is on the stack.
    lua_settop(L, 0);
    return fields;
  }
  std::string Field(const std::string& name) {
    lua_getglobal(L, "constants");
    lua_getfield(L, -1, name.c_str());
    const char* value = lua_tostring(L, -1);
    // A missing field reads as "(nil)", so the failure message shows the field was absent.
    std::string text = value ? value : "(nil)";
    lua_settop(L, 0);
    return text;
  }

  lua_State* L = nullptr;
};

std::string Num(int value) { return std::to_string(value); }

TEST_F(ScriptConstantsTest, KeyCodesAreTheHostsVirtualKeys) {
  const std::map<std::string, std::string> host = {
      {"tab", Num(ui::VK_TAB)},        {"enter", Num(ui::VK_RETURN)}, {"escape", Num(ui::VK_ESCAPE)},
      {"f5", Num(ui::VK_F1 + 4)},      {"n", Num('N')},               {"s", Num('S')},
      {"w", Num('W')}};
  EXPECT_EQ(Table("keys"), host);
}

TEST_F(ScriptConstantsTest, LoadStatusesAreTheEditors) {
  const std::map<std::string, std::string> host = {{"loaded", Num(text::TextEdit::kLoaded)},
                                                   {"refused", Num(text::TextEdit::kRefusedAsText)},
                                                   {"tooLarge", Num(text::TextEdit::kTooLargeReadOnly)},
                                                   {"notText", Num(text::TextEdit::kNotTextReadOnly)}};
  EXPECT_EQ(Table("loadStatus"), host);
}

TEST_F(ScriptConstantsTest, TopicsAreTheServices) {
  using service::WebdavTopics;
  const std::map<std::string, std::string> host = {{"saveFailed", service::JotletSaveTopics::kSaveFailed},
                                                   {"historyFailed", service::DeviceTopics::kHistoryFailed},
                                                   {"upload", WebdavTopics::kUploadComplete},
                                                   {"uploadRetry", WebdavTopics::kUploadRetry},
                                                   {"delete", WebdavTopics::kDeleteComplete},
                                                   {"rename", WebdavTopics::kRenameComplete},
                                                   {"download", WebdavTopics::kDownloadComplete},
                                                   {"folder", WebdavTopics::kFolderUpdate}};
  EXPECT_EQ(Table("topics"), host);
}

TEST_F(ScriptConstantsTest, NamesAreTheDevices) {
  // A note file name made from an empty name is the suffix alone.
  EXPECT_EQ(Field("noteSuffix"), data::makeJotletFileName(""));
  EXPECT_EQ(Field("quickFolder"), AppConstants::kQuickNoteFolder);
}

// Each glyph by the name the icon font gives the glyph at its code.
TEST_F(ScriptConstantsTest, GlyphsAreTheIconFontsNamedGlyphs) {
  // The names are as the icon font stores them, some of them only numbered names. They are
  // compared as plain strings.
  const std::map<std::string, std::string> fontNames = {
      {"hdd", "hdd"},         {"cloud", "cloud"},   {"folder", "folder_close"},
      {"folderOpen", "folder_open"}, {"fileText", "file_text"}, {"file", "file"},
      {"bolt", "bolt"},       {"ellipsisVertical", "ellipsis_vertical"}, {"pencil", "pencil"},
      {"trash", "_473"},      {"history", "_445"},  {"check", "ok"},
      {"plus", "plus"}};
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  const std::string font = testsupport::SourceDir() + "/" + gui::kTreeIconFontPath;
  ASSERT_EQ(FT_New_Face(library, font.c_str(), 0, &face), 0) << font;
  // Without glyph names in the font there would be nothing to compare against.
  ASSERT_TRUE(FT_HAS_GLYPH_NAMES(face));
  std::map<std::string, std::string> found;
  for (const auto& [name, code] : Table("glyphs")) {
    char glyph[64] = "";
    // Codes come back as decimal text from Table. Index 0 means the font has no glyph at that
    // code, which leaves the name empty and fails the comparison.
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(std::stoul(code)));
    if (index != 0) FT_Get_Glyph_Name(face, index, glyph, sizeof glyph);
    found[name] = glyph;
  }
  // The face is freed before the library that owns it.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  EXPECT_EQ(found, fontNames);
}

}  // namespace
