// The path and name helpers the note window's scripts share (notes/util.lua), in a plain Lua state: a folder
// holds its own path and what is below it, never a sibling whose name starts the same.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

#include "support/TestSupport.h"

namespace {

class ScriptUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    // The trailing ?.lua template makes require('notes.util') resolve to
    // resources/scripts/notes/util.lua, because Lua turns each dot of the module name into a
    // directory separator; putting the folder first means it is searched before the default paths.
    const std::string scripts = testsupport::SourceDir() + "/resources/scripts/";
    const std::string path = "package.path = '" + scripts + "?.lua;' .. package.path";
    // An ASSERT in SetUp stops the test before any case runs. When the require fails, the error
    // message Lua left on the stack is streamed out to show why.
    ASSERT_EQ(luaL_dostring(L, path.c_str()), LUA_OK);
    ASSERT_EQ(luaL_dostring(L, "util = require('notes.util')"), LUA_OK) << lua_tostring(L, -1);
  }
  void TearDown() override { lua_close(L); }

  // Wraps the expression in tostring so booleans, strings and nil all come back as one string to
  // compare. A failing chunk is answered as "error: " plus Lua's message. Clearing the stack
  // afterwards gives every call an empty stack, whichever way the chunk ended.
  std::string Eval(const std::string& expression) {
    const std::string chunk = "return tostring(" + expression + ")";
    std::string result = luaL_dostring(L, chunk.c_str()) == LUA_OK ? "" : "error: ";
    result += lua_tostring(L, -1);
    lua_settop(L, 0);
    return result;
  }

  lua_State* L = nullptr;
};

// The within cases show that a folder holds itself and anything below it but not a sibling sharing
// its prefix ('Workshop' against 'Work'). '.' stands for the top folder and holds every path,
// which is also what parentOf answers for a bare name and what join drops.
TEST_F(ScriptUtilTest, PathsAndNames) {
  const struct {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"util.within('Work', 'Work')", "true"},
      {"util.within('Work/Plan.jotlet', 'Work')", "true"},
      {"util.within('Work/a/b', 'Work')", "true"},
      {"util.within('Workshop/Plan.jotlet', 'Work')", "false"},
      {"util.within('Work', 'Work/a')", "false"},
      {"util.within('Anything/x', '.')", "true"},
      {"util.parentOf('Work/a/Plan.jotlet')", "Work/a"},
      {"util.parentOf('Plan.jotlet')", "."},
      {"util.join('.', 'Plan')", "Plan"},
      {"util.join('Work', 'Plan')", "Work/Plan"},
      {"util.rebase('Work/a/Plan.jotlet', 'Work', 'Jobs')", "Jobs/a/Plan.jotlet"},
      {"util.isNote('Work/Plan.jotlet')", "true"},
      {"util.isNote('Work/Plan.jotlet.txt')", "false"},
      {"util.noteFile('Plan')", "Plan.jotlet"},
      {"util.noteName('Work/Plan.jotlet')", "Plan"},
      {"util.noteName('Work')", "Work"},
      {"util.trim('  a b \\t\\n')", "a b"},
      {"util.trim(nil)", ""},
  };
  // The expression is streamed with a failure so a wrong row of the table can be told apart from
  // the others.
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

}  // namespace
