// One bound method call from Lua: through the declarative binding layer against a hand-written lua_CFunction
// that does the same checks, conversions and call, measured in the same state. Both are called through a
// local so that only the call itself is timed; best of five alternating runs of 2,000,000 calls each.
#include <algorithm>
#include <cstdio>
#include <string>

#include "script/Binding.h"
#include "support/BenchReport.h"

namespace {

constexpr int kCalls = 2000000;
constexpr int kRuns = 5;
constexpr double kTarget = 1.5;

struct Counter {
  double total = 0;
  std::size_t letters = 0;
  double Add(double amount, const std::string& label) {
    letters += label.size();
    return total += amount;
  }
};

}  // namespace

QUORVEL_SCRIPT_TYPE(Counter, "Counter");

namespace {

// Written as a generated binding would be by hand.
int AddByHand(lua_State* L) {
  tolua::Error error;
  if (!tolua::IsUsertype(L, 1, "Counter", false, &error) || !tolua::IsNumber(L, 2, false, &error) ||
      !tolua::IsString(L, 3, false, &error) || !tolua::IsNoObject(L, 4, &error))
    tolua::RaiseError(L, "#ferror in function 'AddByHand'.", &error);
  Counter* self = static_cast<Counter*>(tolua::ToUsertype(L, 1, nullptr));
  if (!self) return luaL_error(L, "invalid 'self' in function 'AddByHand'");
  const double amount = lua_tonumber(L, 2);
  std::size_t size = 0;
  const char* text = lua_tolstring(L, 3, &size);
  const double result = self->Add(amount, std::string(text ? text : "", text ? size : 0));
  lua_pushnumber(L, result);
  return 1;
}

// Seconds for kCalls calls of the method, as the chunk's loop runs them.
double TimeCalls(lua_State* L, const std::string& chunk) {
  return bench::Seconds([&] {
    if (luaL_dostring(L, chunk.c_str()) != LUA_OK) {
      std::fprintf(stderr, "bench_script: %s\n", lua_tostring(L, -1));
      lua_pop(L, 1);
    }
  });
}

std::string LoopChunk(const char* method) {
  return std::string("local counter = counter local add = counter.") + method + " for i = 1, " +
         std::to_string(kCalls) + " do add(counter, 1.5, 'ab') end";
}

}  // namespace

int main() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  tolua::Open(L);
  tolua::BeginModule(L, nullptr);
  script::Class<Counter>(L, "Counter").Method<&Counter::Add>("Add");
  tolua::BeginModule(L, "Counter");
  lua_pushcfunction(L, AddByHand);
  lua_setfield(L, -2, "AddByHand");
  tolua::EndModule(L);
  tolua::EndModule(L);

  Counter counter;
  script::Push(L, &counter);
  lua_setglobal(L, "counter");

  // Alternating runs, so that a busy moment of the machine does not favour one side.
  const std::string byHand = LoopChunk("AddByHand");
  const std::string bound = LoopChunk("Add");
  double baseline = 1e300;
  double ours = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    baseline = std::min(baseline, TimeCalls(L, byHand));
    ours = std::min(ours, TimeCalls(L, bound));
  }
  baseline = baseline / kCalls * 1e9;
  ours = ours / kCalls * 1e9;
  const bool met = bench::Report("script_bound_method_call", ours, baseline, "ns/call", kTarget);
  lua_close(L);
  return met ? 0 : 1;
}
