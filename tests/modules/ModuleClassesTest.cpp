/*
 * Checks the Lua bindings for storage, ini, path, utility, skin and clipboard classes by running
 * chunks in a LuaHost registered the way the binding open function does. Each test either binds a
 * native object to a global or calls a module table, then compares Eval output through Check. In
 * Check, a trailing "*" turns an expectation into a prefix. main creates a QApplication and starts
 * the ui GlobalManager before running the tests, and shuts the manager down afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "bindings/UtilityBindings.h"
#include "bindings/UtilityTypes.h"
#include "common/FileUtil.h"
#include "common/PathHelper.h"
#include "modules/LuaHost.h"
#include "script/Binding.h"
#include "script/BindingRuntime.h"
#include "support/TestSupport.h"
#include "ui/GlobalManager.h"

namespace {

using moduletest::LuaHost;
using testsupport::TempDir;

// expected is a std::string so cases can hold text computed at run time by the native functions
// under test.
struct Case {
  const char* chunk;
  std::string expected;
};

// A state with the module classes and a plain text list, as the binding open function registers them.
class ModuleClasses : public ::testing::Test {
 protected:
  ModuleClasses() {
    lua_State* L = host_.L();
    tolua::Open(L);
    tolua::BeginModule(L, nullptr);
    // The string vector is registered under the name scripts use for list outputs; size returns a
    // double, so counts print as "2.0".
    script::Class<std::vector<std::string>>(L, "vector_std__string_", script::kDeletes)
        .Constructor<std::vector<std::string>()>()
        .Method<&ListSize>("size")
        .Method<&ListAt>("at");
    script::Class<ui::Box>(L, "Box");
    bindings::RegisterTextModule(L);
    bindings::RegisterUtilsModule(L);
    bindings::RegisterLevelDB(L);
    bindings::RegisterRedisDB(L);
    bindings::RegisterSimpleIni(L);
    bindings::RegisterPathHelper(L);
    tolua::EndModule(L);
  }
  static double ListSize(std::vector<std::string>& list) { return static_cast<double>(list.size()); }
  static std::string ListAt(std::vector<std::string>& list, int i) {
    // An index outside the list gives "?" instead of reading past the vector.
    return i >= 0 && static_cast<size_t>(i) < list.size() ? list[static_cast<size_t>(i)] : "?";
  }
  template <class T>
  void SetGlobal(const char* name, T* object) {
    script::Push(host_.L(), object);
    lua_setglobal(host_.L(), name);
  }
  // An expected text ending in "*" needs only to begin the result.
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const std::string result = host_.Eval(c.chunk);
      // For an expectation of "false|error in function 'put'.*", only the text before the star
      // must begin the result.
      if (!c.expected.empty() && c.expected.back() == '*') {
        EXPECT_EQ(result.substr(0, c.expected.size() - 1), c.expected.substr(0, c.expected.size() - 1)) << c.chunk;
      } else {
        EXPECT_EQ(result, c.expected) << c.chunk;
      }
    }
  }
  LuaHost host_;
};

TEST_F(ModuleClasses, LevelDBMembers) {
  TempDir dir;
  storage::LevelDB db(dir.file("db"));
  SetGlobal("db", &db);
  // Stored numbers read back as integral text, so 2.7 becomes "2" while the string '2.7' is kept.
  // A missing key reads as an empty string. getInt parses a leading number, or gives 0. find_all
  // fills the given vector with the keys under a prefix. Wrong argument lists raise errors, and no
  // constructor is exposed.
  Check({
      {"db:put('n', 2.7) db:put('s', '2.7') db:put('t', 'abc') db:put('m', -3) return db:get('n'), db:get('s'), "
       "db:get('t'), db:get('m')",
       "2|2.7|abc|-3"},
      {"db:put('big', 2^53) return db:get('big')", "9007199254740992"},
      {"db:sync_put('sync', 'x') db:del('t') return db:get('sync'), db:get('t'), db:get('never')", "x||"},
      {"db:put('int', '42 apples') return db:getInt('int'), db:getInt('t')", "42.0|0.0"},
      {"local keys = vector_std__string_() db:find_all('s', keys) return keys:size(), keys:at(0), keys:at(1)",
       "2.0|s|sync"},
      {"return pcall(db.find_all, db, 's')", "false|error in function 'find_all'.*"},
      {"return pcall(db.put, db, 'k')", "false|error in function 'put'.*"},
      {"return pcall(db.put, db, 'k', {})", "false|error in function 'put'.*"},
      {"return pcall(LevelDB.get, 'k')", "false|error in function 'get'.*"},
      {"return LevelDB.new, LevelDB.new_local", "nil|nil"},
  });
}

TEST_F(ModuleClasses, RedisDBMembers) {
  TempDir dir;
  RedisDB db(dir.file("redis"));
  SetGlobal("r", &db);
  // The write calls return 0.0. lrange returns 0.0 and fills the vector. hlen returns a status and
  // the count. hincrby truncates 2.9 to 2, so 5 + 2 gives 7.
  Check({
      {"return r:set('a1', 'x'), r:set('a2', 5), r:get('a1'), r:get('a2'), r:get('none')", "0.0|0.0|x|5|"},
      {"local keys, prefix = r:keys('a') return keys:size(), keys:at(0), keys:at(1), prefix", "2.0|a1|a2|a"},
      {"return r:lpop('empty'), r:llen('empty')", "0.0|0.0"},
      {"r:rpush('l', 'b') r:rpush('l', 'c') r:lpush('l', 'a') return r:llen('l'), r:lindex('l', 0), "
       "r:lindex('l', 2)",
       "3.0|a|c"},
      {"r:lset('l', 1, 'B') local v = vector_std__string_() local n = r:lrange('l', 0, 2, v) "
       "return n, v:size(), v:at(1)",
       "0.0|3.0|B"},
      {"return r:lpop('l'), r:rpop('l'), r:llen('l'), r:lindex('l', 0)", "0.0|0.0|1.0|B"},
      {"return r:del('l'), r:llen('l'), r:del('a1'), r:get('a1')", "0.0|0.0|0.0|"},
      {"r:hset('h', 'f1', 'v1') r:hset('h', 'f2', 'v2') return r:hget('h', 'f1')", "0.0|v1"},
      {"return r:hlen('h', 5)", "0.0|2.0"},
      {"r:hincrby('h', 'n', 5) r:hincrby('h', 'n', 2.9) return r:hget('h', 'n')", "0.0|7"},
      {"local k, v = r:hkeys('h'), r:hvals('h') return k:size(), k:at(0), v:at(0)", "3.0|f1|v1"},
      {"return r:hdel('h', 'f1'), r:hget('h', 'f1')", "0.0|0.0|"},
      {"return pcall(r.hgetall, r, 'h', {})", "false|error in function 'hgetall'.*"},
      {"return pcall(r.hlen, r, 'h')", "false|error in function 'hlen'.*"},
  });
}

TEST_F(ModuleClasses, SimpleIniMembers) {
  TempDir dir;
  CSimpleIniA ini;
  SetGlobal("ini", &ini);
  lua_pushstring(host_.L(), dir.file("out.ini").c_str());
  lua_setglobal(host_.L(), "path");
  // Lookups ignore the case of section and key. Missing entries give nil, and a nil value is
  // stored as an empty string. A save into a missing directory raises no script error, but
  // SaveFile with one argument does.
  Check({
      {"ini:SetValue('Main', 'Key', 'value') ini:SetValue('Main', 'n', 12) "
       "return ini:GetValue('main', 'KEY'), ini:GetValue('Main', 'n')",
       "value|12"},
      {"return ini:GetValue('Main', 'none'), ini:GetValue('None', 'Key'), ini:GetValue(nil, 'Key')", "nil|nil|nil"},
      {"ini:SetValue('Main', 'empty', nil) return ini:GetValue('Main', 'empty')", ""},
      {"ini:SaveFile(path, false) ini:SaveFile('/nonexistent/dir/x.ini', false) return 'saved'", "saved"},
      {"return pcall(ini.SaveFile, ini, path)", "false|error in function 'SaveFile'.*"},
      {"return CSimpleIniA.new", "nil"},
  });
  // Reading the file back shows the first save reached disk with the section and the key.
  const std::string saved = testsupport::ReadFile(dir.file("out.ini"));
  EXPECT_NE(saved.find("[Main]"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Key = value"), std::string::npos) << saved;
}

TEST_F(ModuleClasses, PathHelperIsCalledOnItsClassTable) {
  // Expected texts come from calling the native helpers directly, so the cases do not hard-code
  // platform results. A dot call fails because the class table is then not passed as the first
  // argument.
  Check({
      {"return PathHelper:getPathExt('dir/name.txt')", PathHelper::getPathExt("dir/name.txt")},
      {"return PathHelper:concatPath('a', 'b')", PathHelper::concatPath("a", "b")},
      {"return PathHelper:isDir('.'), PathHelper:isFile('.'), PathHelper:exist('/no/such/path')", "true|false|false"},
      {"return math.type(PathHelper:modifyDate('.'))", "float"},
      {"return pcall(PathHelper.getPathExt, 'name.txt')", "false|error in function 'getPathExt'.*"},
      {"return tolua.type(PathHelper()), tolua.type(PathHelper:new_local())", "PathHelper|PathHelper"},
  });
}

TEST_F(ModuleClasses, Utilities) {
  // stringEscape and stringUnescape return the converted text and then the input. GetFileContent
  // on a missing file returns empty content and the path. The getValidFileName result is compared
  // with a direct native call.
  Check({
      {"return utils.IsDebug()", "false"},
      {"return pcall(utils.IsDebug, 1)", "false|error in function 'IsDebug'.*"},
      {"return utils.stringEscape('a b&/\\195\\169')", "a%20b%26%2F%C3%A9|a b&/\xc3\xa9"},
      {"return utils.stringUnescape('a%20b%2F')", "a b/|a%20b%2F"},
      {"return utils.stringUnescape('')", "|"},
      {"return utils.GetFileContent('/no/such/file')", "|/no/such/file"},
      {"return utils.getValidFileName('a/b:c', 10)", getValidFileName("a/b:c", 10)},
      {"return pcall(utils.getValidFileName, 'abc')", "false|error in function 'getValidFileName'.*"},
  });
}

TEST_F(ModuleClasses, GetFileContentOverTheReadLimitIsAScriptError) {
  TempDir dir;
  const std::string path = dir.file("sparse");
  ASSERT_TRUE(testsupport::WriteSparseFile(path));
  lua_pushstring(host_.L(), path.c_str());
  lua_setglobal(host_.L(), "path");
  // A file whose size exceeds kMaxFileRead raises an error naming the path and the limit.
  EXPECT_EQ(host_.Eval("return pcall(utils.GetFileContent, path)"),
            "false|error in function 'GetFileContent': " + path + " is larger than " + std::to_string(kMaxFileRead) + " bytes");
  // /dev/zero gives empty content and its path rather than an error.
  EXPECT_EQ(host_.Eval("return utils.GetFileContent('/dev/zero')"), "|/dev/zero");
}

TEST_F(ModuleClasses, CreateBoxBuildsControlsFromSkinText) {
  // Unknown tags, malformed text and a root that is not a box container all give nil.
  Check({
      {"box = utils.CreateBox(\"<HBox name='row'><Label name='l' text='\\226\\130\\172'/><Control/></HBox>\") "
       "return tolua.type(box)",
       "Box"},
      {"return utils.CreateBox('<Nope/>'), utils.CreateBox('<HBox'), utils.CreateBox('<Control/>')", "nil|nil|nil"},
  });
  lua_getglobal(host_.L(), "box");
  // ToUsertype reads the native pointer back out of the script object stored in the global.
  auto* box = static_cast<ui::Box*>(tolua::ToUsertype(host_.L(), -1, nullptr));
  lua_pop(host_.L(), 1);
  ASSERT_NE(box, nullptr);
  // The two children are the Label and the Control inside the HBox.
  EXPECT_EQ(box->GetCount(), 2u);
  delete box;  // no collector owns it
}

TEST_F(ModuleClasses, ClipboardWriters) {
  // The text written from the script must reach the system clipboard unchanged.
  Check({{"text.SetClipboardText('plain \\226\\130\\172') return 'ok'", "ok"}});
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "plain \xe2\x82\xac");
  Check({{"text.SetClipboardHtml('<b>bold</b>') return 'ok'", "ok"}});
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  // SetClipboardHtml stores the markup as both the html and the plain text of the clipboard data.
  EXPECT_EQ(data->html().toStdString(), "<b>bold</b>");
  EXPECT_EQ(data->text().toStdString(), "<b>bold</b>");
}

}  // namespace

int main(int argc, char** argv) {
  // The QApplication must exist before the tests so the clipboard and the ui manager have an
  // application to use.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ui::GlobalManager::Startup(QUORVEL_SOURCE_DIR "/resources/", "themes/default", "lang/zh_CN");
  const int status = RUN_ALL_TESTS();
  // Shutdown runs after every test, and the test status is returned as the process exit code.
  ui::GlobalManager::Shutdown();
  return status;
}
