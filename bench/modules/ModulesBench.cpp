// json: encoding and decoding a 1 MB document, against lua-cjson in a plain Lua state.
// http: 1,000 GETs of 10 KB from a local server through the module, against a plain libcurl multi loop with
// the same concurrency and a fresh easy handle per transfer.
#include <curl/curl.h>
#include <httplib.h>
#include <lua.hpp>
#include <uv.h>

#include <cstdio>
#include <string>
#include <thread>

#include "modules/HttpModule.h"
#include "modules/HttpWorker.h"
#include "modules/JsonModule.h"
#include "script/EventLoop.h"
#include "support/BenchReport.h"

namespace {

// A package.cpath pattern: `require('cjson')` puts the module name in place of '?' and loads
// cjson.so from this folder.
constexpr char kCjsonPath[] = "/usr/lib/x86_64-linux-gnu/lua/5.3/?.so";
constexpr int kTransfers = 1000;
constexpr int kConcurrency = 20;
constexpr int kRuns = 5;

// Runs one chunk in the state. On failure it prints the error message from the top of the stack
// and pops it, so repeated runs leave the stack balanced.
bool Run(lua_State* L, const std::string& chunk) {
  if (luaL_dostring(L, chunk.c_str()) != LUA_OK) {
    std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    lua_pop(L, 1);
    return false;
  }
  return true;
}

// Builds `doc`, an array of records of about 1 MB of JSON text, and `codec`, the module under test.
constexpr char kDocument[] =
    "doc = {} for i = 1, 7000 do doc[i] = {id = i, name = 'item number ' .. i, score = i * 0.25, "
    "active = i % 2 == 0, tags = {'alpha', 'beta', 'gamma'}, owner = {first = 'Ann', last = 'Lee', age = 30 + i % 50}} "
    "end";
// Both states run this same chunk. The decoded table is dropped, so decoding only counts in the
// time, and the global `size` keeps the encoded length for the report.
constexpr char kRoundTrip[] = "local text = codec.encode(doc) local back = codec.decode(text) size = #text";

bool JsonBench() {
  lua_State* ours = luaL_newstate();
  luaL_openlibs(ours);
  // With glob set to 1 the module also becomes the global `codec`; luaL_requiref leaves a copy on
  // the stack, which is popped.
  luaL_requiref(ours, "codec", modules::OpenJson, 1);
  lua_pop(ours, 1);
  lua_State* plain = luaL_newstate();
  luaL_openlibs(plain);
  // The plain state sets cpath before it requires cjson. If either chunk fails, both states are
  // closed and the benchmark counts as failed.
  const bool ready = Run(ours, kDocument) && Run(plain, std::string("package.cpath = '") + kCjsonPath + "' " +
                                                           "codec = require('cjson') " + kDocument);
  if (!ready) {
    std::printf("json encode+decode 1 MB: lua-cjson could not be loaded (scripts/setup.sh installs it)\n");
    lua_close(ours);
    lua_close(plain);
    return false;
  }
  bool ok = true;
  // `Run(...) && ok` evaluates Run first, so every round runs, and one failed round leaves `ok`
  // false for good.
  const double oursSeconds = bench::BestSeconds(kRuns, [&] { ok = Run(ours, kRoundTrip) && ok; });
  const double plainSeconds = bench::BestSeconds(kRuns, [&] { ok = Run(plain, kRoundTrip) && ok; });
  // The length is read from our state only; both states encode the same `doc`.
  lua_getglobal(ours, "size");
  std::printf("json document: %lld bytes\n", static_cast<long long>(lua_tointeger(ours, -1)));
  lua_close(ours);
  lua_close(plain);
  return bench::Report("json encode+decode 1 MB vs lua-cjson", oursSeconds * 1000, plainSeconds * 1000, "ms", 1.2) &&
         ok;
}

// Returning size * count tells libcurl that every byte was taken; a smaller value would abort the
// transfer.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The baseline: a multi handle kept `kConcurrency` transfers busy, each transfer a fresh easy handle.
void PlainCurlLoop(const std::string& url) {
  CURLM* multi = curl_multi_init();
  int started = 0;
  int finished = 0;
  auto start = [&] {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_multi_add_handle(multi, easy);
    ++started;
  };
  while (started < kConcurrency) start();
  // Each finished transfer frees its handle and starts another until all are started. After 980
  // completions all 1,000 have started, and the last 20 drain with no replacement.
  while (finished < kTransfers) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
      if (message->msg != CURLMSG_DONE) continue;
      curl_multi_remove_handle(multi, message->easy_handle);
      curl_easy_cleanup(message->easy_handle);
      ++finished;
      if (started < kTransfers) start();
    }
    // Waits up to 100 ms for socket activity; the wait is skipped once the last transfer has
    // finished.
    if (finished < kTransfers) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  curl_multi_cleanup(multi);
}

bool HttpBench() {
  httplib::Server server;
  // The pool has more threads than the client keeps requests in flight, so each open connection
  // has a worker.
  server.new_task_queue = [] { return new httplib::ThreadPool(kConcurrency + 4); };
  const std::string body(10 * 1024, 'x');
  server.Get("/data", [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/plain"); });
  // The library listens with a backlog of 5; every connection of the run should be taken at once.
  int listening = -1;
  // Keeps the listening descriptor so that a second listen() can raise its backlog to 256 once the
  // socket is bound.
  server.set_socket_options([&listening](int fd) {
    listening = fd;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  // Binds to a free port and returns its number, which goes into the URL.
  const int port = server.bind_to_any_port("127.0.0.1");
  if (listening >= 0) ::listen(listening, 256);
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/data";

  uv_loop_t loop;
  uv_loop_init(&loop);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  script::SetEventLoop(L, &loop);
  luaL_requiref(L, "http", modules::OpenHttp, 1);
  lua_pop(L, 1);
  lua_pushstring(L, url.c_str());
  lua_setglobal(L, "url");
  // Each run resets the counters. Twenty coroutines share `left`, and each takes a transfer by
  // decrementing it before its GET, so the runs issue exactly kTransfers requests. `bad` counts
  // replies without status 200 or a 10,240-byte body.
  const std::string fetchAll =
      "left, done, bad = " + std::to_string(kTransfers) + ", 0, 0 for c = 1, " + std::to_string(kConcurrency) +
      " do coroutine.wrap(function() while left > 0 do left = left - 1 "
      "local code, body = http.get(url) if code ~= 200 or #body ~= 10240 then bad = bad + 1 end "
      "done = done + 1 end end)() end";
  bool ok = true;
  const double oursSeconds = bench::BestSeconds(kRuns, [&] {
    ok = Run(L, fetchAll) && ok;
    for (;;) {
      lua_getglobal(L, "done");
      const lua_Integer done = lua_tointeger(L, -1);
      lua_pop(L, 1);
      if (done >= kTransfers) break;
      // Blocks until at least one event is handled, then `done` is read again.
      uv_run(&loop, UV_RUN_ONCE);
    }
  });
  lua_getglobal(L, "bad");
  ok = ok && lua_tointeger(L, -1) == 0;
  lua_pop(L, 1);
  const double plainSeconds = bench::BestSeconds(kRuns, [&] { PlainCurlLoop(url); });

  lua_close(L);
  // Teardown runs in order. The Lua state is closed first, then the worker is stopped. One
  // non-blocking pass lets the loop handle what the stop left pending before uv_loop_close. Then
  // the server stops and its thread is joined.
  modules::http_worker::Stop();
  uv_run(&loop, UV_RUN_NOWAIT);
  uv_loop_close(&loop);
  server.stop();
  serving.join();
  if (!ok) std::printf("http: some transfers failed\n");
  return bench::Report("http 1,000 GETs of 10 KB vs a curl multi loop", oursSeconds * 1000, plainSeconds * 1000, "ms",
                       1.2) &&
         ok;
}

}  // namespace

int main() {
  // libcurl is set up once, before either benchmark uses it, and released after both.
  curl_global_init(CURL_GLOBAL_ALL);
  const bool json = JsonBench();
  const bool http = HttpBench();
  curl_global_cleanup();
  // The exit status is 0 only when both benchmarks met their targets and had no failed transfer or
  // script.
  return json && http ? 0 : 1;
}
