/*
 * Tests the Lua http module against real HTTP and HTTPS servers on the loopback address.
 * TestServer runs a cpp-httplib server in its own thread, with routes that echo what they receive,
 * answer slowly, or never finish their body. The Http fixture opens the module in a LuaHost and
 * defines fetch, which starts a call in a new coroutine and stores its results under a key. Await
 * then runs the host's loop until that key is filled. A global environment sets up curl once and
 * stops the HTTP worker at the end, and separate tests cover exit with requests still in flight
 * and certificate checking.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "common/ExitHooks.h"
#include "modules/HttpModule.h"
#include "modules/HttpWorker.h"
#include "modules/LuaHost.h"
#include "support/TestSupport.h"

namespace {

using moduletest::LuaHost;
using testsupport::TempDir;

class CurlEnvironment : public ::testing::Environment {
 public:
  // curl is set up once for the whole program, before any test sends a request.
  void SetUp() override { curl_global_init(CURL_GLOBAL_ALL); }
  void TearDown() override {
    // The shared worker is stopped before curl_global_cleanup runs.
    modules::http_worker::Stop();
    curl_global_cleanup();
  }
};
// Registering the environment during static initialisation makes gtest run it around all the tests
// in this program.
const auto* const kCurl = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// Routes shared by the plain and the TLS server.
void AddRoutes(httplib::Server& server, std::atomic<int>& requests, std::atomic<bool>& stopping) {
  server.Get("/hello", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content("hello world", "text/plain");
  });
  // echo answers with status 201, the method, both header values and the body, so a test sees
  // exactly what the client sent. A header that was not sent comes back empty, as in "POST d, ".
  server.Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    ++requests;
    res.status = 201;
    res.set_content(req.method + " " + req.get_header_value("X-One") + "," + req.get_header_value("X-Two") + " " +
                        req.body,
                    "text/plain");
  });
  // headers reports the method, both header values in brackets and the body's length, which shows
  // whether a GET sent a body.
  server.Get("/headers", [&](const httplib::Request& req, httplib::Response& res) {
    ++requests;
    res.set_content(req.method + " [" + req.get_header_value("X-One") + "][" + req.get_header_value("X-Two") + "] " +
                        std::to_string(req.body.size()),
                    "text/plain");
  });
  server.Get(R"(/n/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    ++requests;
    // The server's latency is the point: requests stay in flight together.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The answer is "n" followed by the digits from the path, so each of the hundred requests can
    // check its own answer.
    res.set_content("n" + req.matches[1].str(), "text/plain");
  });
  server.Get("/zero", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    // The explicit length keeps the zero byte, giving a body of five bytes instead of two.
    res.set_content(std::string("ab\0cd", 5), "application/octet-stream");
  });
  // Announces one byte more than a response may bring, and never sends it.
  server.Get("/huge", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    // The provider fails at once, so no body byte is ever sent, and the client can refuse on the
    // announced length alone.
    res.set_content_provider(modules::kHttpMaxBody + 1, "application/octet-stream",
                             [](size_t, size_t, httplib::DataSink&) { return false; });
  });
  server.Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    // Answers after five seconds, or when the server stops: slower than the client waits.
    for (int i = 0; i < 200 && !stopping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    res.set_content("late", "text/plain");
  });
}

class TestServer {
 public:
  explicit TestServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    AddRoutes(*server_, requests, stopping_);
    // One thread per connection of the hundred in flight.
    server_->new_task_queue = [] { return new httplib::ThreadPool(110); };
    // Idle kept-alive connections are closed after one second.
    server_->set_keep_alive_timeout(1);
    // The library listens with a backlog of 5; a hundred connections at once need more.
    int listening = -1;
    // The callback records the listening socket, so that after binding its backlog can be raised
    // to 256 with a second listen.
    server_->set_socket_options([&listening](int fd) {
      listening = fd;
      int on = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (listening >= 0) ::listen(listening, 256);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    EXPECT_TRUE(testsupport::WaitFor([this] { return server_->is_running(); }, std::chrono::seconds(10)))
        << "the test server did not start";
  }
  // stopping_ is set before stop, so a /stall handler that is still running gives up within 25 ms
  // and the join can finish.
  ~TestServer() {
    stopping_ = true;
    server_->stop();
    thread_.join();
  }
  std::string url(const std::string& path, const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Counts the requests that reached any route, so tests can check that nothing was sent.
  std::atomic<int> requests{0};

 private:
  std::unique_ptr<httplib::Server> server_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  int port_ = 0;
};

class Http : public ::testing::Test {
 protected:
  Http() : server_(std::make_unique<httplib::Server>()) {
    host_.Open("http", modules::OpenHttp);
    // fetch packs its extra arguments with their count, so nil arguments survive the unpack, runs
    // the call in a fresh coroutine and stores all its results under key. result joins the first
    // three results as code|body|error, or gives nil while nothing is stored.
    Eval("results = {} "
         "function fetch(key, f, ...) local args = table.pack(...) "
         "  coroutine.wrap(function() results[key] = table.pack(f(table.unpack(args, 1, args.n))) end)() end "
         "function result(key) local r = results[key] return r and (r[1] .. '|' .. r[2] .. '|' .. r[3]) end");
  }
  std::string Eval(const std::string& chunk) { return host_.Eval(chunk); }
  // lua_pushlstring keeps any zero bytes in the value.
  void SetGlobal(const char* name, const std::string& value) {
    lua_pushlstring(host_.L(), value.data(), value.size());
    lua_setglobal(host_.L(), name);
  }
  // Waits for the result stored under `key` and returns it as "code|body|error".
  std::string Await(const std::string& key, double seconds = 30) {
    // RunUntil runs the loop until the Lua condition holds. On timeout, the text "timed out" makes
    // the failed comparison show the reason.
    if (!host_.RunUntil("results['" + key + "'] ~= nil", seconds)) return "timed out";
    return Eval("return result('" + key + "')");
  }

  LuaHost host_;
  // Declared after host_, so the server is stopped before the Lua host is destroyed.
  TestServer server_;
};

TEST_F(Http, GetAndPostGiveStatusBodyAndErrorText) {
  SetGlobal("hello", server_.url("/hello"));
  SetGlobal("echo", server_.url("/echo"));
  SetGlobal("missing", server_.url("/missing"));
  Eval("fetch('get', http.get, hello) "
       "fetch('post', http.post, echo, {body = 'the body', headers = {'X-One: 1', 'X-Two: 2'}}) "
       "fetch('404', http.get, missing)");
  EXPECT_EQ(Await("get"), "200|hello world|No error");
  EXPECT_EQ(Await("post"), "201|POST 1,2 the body|No error");
  // No route matches /missing. The status arrives with an empty body and "No error", so only
  // transport failures carry an error text.
  EXPECT_EQ(Await("404"), "404||No error");
}

TEST_F(Http, OptionsAsTheScriptGivesThem) {
  SetGlobal("headers", server_.url("/headers"));
  SetGlobal("zero", server_.url("/zero"));
  SetGlobal("echo", server_.url("/echo"));
  // The nil in the header list ends it, so X-Two: b is never sent. GET ignores a body it is given,
  // and options that are not a table are ignored.
  Eval("fetch('nil-ends-headers', http.get, headers, {body = '', headers = {'X-One: a', nil, 'X-Two: b'}}) "
       "fetch('get-sends-no-body', http.get, headers, {body = 'ignored', headers = {'X-Two: ', 7}}) "
       "fetch('zero', http.get, zero, 'options that are no table') "
       "fetch('no-body', http.get, headers, {headers = {'X-One: c'}}) "
       "fetch('post-no-body', http.post, echo, {headers = {'X-One: d'}}) "
       "fetch('post-zero', http.post, echo, {body = 'a\\0b'})");
  EXPECT_EQ(Await("nil-ends-headers"), "200|GET [a][] 0|No error");
  EXPECT_EQ(Await("get-sends-no-body"), "200|GET [][] 0|No error");
  EXPECT_EQ(Await("no-body"), "200|GET [c][] 0|No error");
  EXPECT_EQ(Await("post-no-body"), "201|POST d, |No error");
  // The explicit lengths keep the zero bytes: 4 for "201|", 5 for "POST ", 2 for ", ", 3 for the
  // body and 9 for "|No error" make 23.
  EXPECT_EQ(Await("post-zero"), std::string("201|POST , a\0b|No error", 23));
  EXPECT_EQ(Await("zero"), std::string("200|ab\0cd|No error", 18));
}

// Each bad call raises in the calling coroutine. Afterwards, one pass of the loop shows that no
// request reached the server and that the Lua stack is empty.
TEST_F(Http, BadCallsRaiseBeforeAnythingIsQueued) {
  SetGlobal("hello", server_.url("/hello"));
  const struct {
    const char* chunk;
    const char* error;
  } cases[] = {
      {"return http.get(hello)", "http.get must be called from inside a coroutine"},
      {"return coroutine.wrap(function() return http.post(hello, {body = {}}) end)()",
       "bad argument #2 to 'post' (field 'body': string expected, got table)"},
      {"return coroutine.wrap(function() return http.get(hello .. '\\0/elsewhere') end)()",
       "bad argument #1 to 'get' (the URL holds a zero byte)"},
      {"return coroutine.wrap(function() return http.get(hello, {headers = {'X-One: a\\0b'}}) end)()",
       "http.get: header 1 holds a zero byte"},
      {"return coroutine.wrap(function() return http.get(hello, {body = 'b', headers = {{}}}) end)()",
       "http.get: header 1 is not a string"},
      {"return coroutine.wrap(function() return http.get() end)()", "bad argument #1 to 'get'"},
  };
  for (const auto& c : cases) {
    const std::string result = Eval(c.chunk);
    EXPECT_NE(result.find(c.error), std::string::npos) << c.chunk << " -> " << result;
  }
  uv_run(host_.loop(), UV_RUN_NOWAIT);
  EXPECT_EQ(server_.requests, 0);
  EXPECT_EQ(lua_gettop(host_.L()), 0);
}

// Transport failures resume the coroutine with status 0, an empty body and the reason. The
// oversized answer keeps its status 200, but its body is refused. The timeout of 1 is far shorter
// than the stall route's five seconds.
TEST_F(Http, FailedTransfersResumeWithStatusZeroAndTheReason) {
  SetGlobal("stall", server_.url("/stall"));
  SetGlobal("huge", server_.url("/huge"));
  EXPECT_EQ(Eval("fetch('stall', http.get, stall, {body = '', timeout = 1}) "
       "fetch('refused', http.get, 'http://127.0.0.1:1/') "
       "fetch('scheme', http.get, 'file:///etc/passwd') "
       "fetch('bad-url', http.get, 'http://[::1') "
       "fetch('huge', http.get, huge)"), "");
  EXPECT_EQ(Await("stall"), "0||Timeout was reached");
  EXPECT_EQ(Await("refused"), "0||Couldn't connect to server");
  EXPECT_EQ(Await("scheme"), "0||Unsupported protocol");
  EXPECT_EQ(Await("bad-url"), "0||URL using bad/illegal format or missing URL");
  EXPECT_EQ(Await("huge"), "200||Maximum file size exceeded");
}

TEST_F(Http, AWaitingCoroutineIsKeptAliveByItsRequest) {
  SetGlobal("url", server_.url("/n/7"));
  // Nothing but the request refers to the coroutine while it waits.
  Eval("coroutine.wrap(function() done = http.get(url) end)() collectgarbage() collectgarbage()");
  // If the waiting coroutine had been collected, done would never be set and RunUntil would time
  // out.
  ASSERT_TRUE(host_.RunUntil("done ~= nil", 30));
  EXPECT_EQ(Eval("return done"), "200");
}

TEST_F(Http, AHundredRequestsInFlight) {
  SetGlobal("base", server_.url("/n/"));
  // Each coroutine counts its own completions in results[i], so the check that follows proves each
  // was resumed exactly once. ok counts correct answers, and failures collects the status and
  // reason of any request that failed.
  Eval("for i = 1, 100 do coroutine.wrap(function() "
       "  local code, body, err = http.get(base .. i) "
       "  results[i] = (results[i] or 0) + 1 ok = (ok or 0) + ((code == 200 and body == 'n' .. i) and 1 or 0) "
       "  if code ~= 200 then failures = (failures or '') .. code .. ' ' .. err .. '; ' end "
       "end)() end");
  ASSERT_TRUE(host_.RunUntil("ok == 100", 60)) << Eval("return ok, failures");
  EXPECT_EQ(Eval("local once = 0 for i = 1, 100 do if results[i] == 1 then once = once + 1 end end return once"),
            "100");
  EXPECT_EQ(server_.requests, 100);
  // One non-blocking pass lets finished handles close before the loop is checked for remaining
  // work.
  uv_run(host_.loop(), UV_RUN_NOWAIT);
  EXPECT_FALSE(uv_loop_alive(host_.loop()));  // no request out: the wake-up does not hold the loop
}

TEST_F(Http, CompletionsOfACoroutineThatIsNotWaitingAreDropped) {
  SetGlobal("hello", server_.url("/hello"));
  // The coroutine is resumed by the script before the answer comes and then ends.
  Eval("co = coroutine.create(function() local code = http.get(hello) got = code end) "
       "coroutine.resume(co) coroutine.resume(co)");
  EXPECT_EQ(Eval("return coroutine.status(co)"), "dead");
  // With the condition false, RunUntil always runs the full half second and returns false. That
  // gives a late completion time to arrive and be dropped.
  ASSERT_TRUE(host_.RunUntil("false", 0.5) == false);
  // got is still nil, because the completion did not resume the dead coroutine.
  EXPECT_EQ(Eval("return got"), "nil");
}

// Both orders are tried: closing the Lua state before the exit hooks, and running the hooks while
// the state is still open.
TEST(HttpExit, OrderlyExitWithRequestsInFlight) {
  TestServer server(std::make_unique<httplib::Server>());
  {
    // The state closes first: the answers that come later go nowhere.
    LuaHost host;
    host.Open("http", modules::OpenHttp);
    lua_pushstring(host.L(), server.url("/stall").c_str());
    lua_setglobal(host.L(), "stall");
    host.Eval("for i = 1, 10 do coroutine.wrap(function() http.get(stall) resumed = true end)() end");
    host.CloseState();
    RunOrderlyExitHooks();
    // The orderly exit hooks stop the HTTP worker.
    EXPECT_FALSE(modules::http_worker::Running());
  }
  {
    // The worker stops first: nothing is resumed, and the state closes cleanly afterwards.
    LuaHost host;
    host.Open("http", modules::OpenHttp);
    // Opening the module for the second host starts the worker again after the first block stopped
    // it.
    ASSERT_TRUE(modules::http_worker::Running());
    lua_pushstring(host.L(), server.url("/stall").c_str());
    lua_setglobal(host.L(), "stall");
    host.Eval("for i = 1, 10 do coroutine.wrap(function() http.get(stall) resumed = true end)() end");
    RunOrderlyExitHooks();
    // No resume within half a second shows that the stopped worker delivers nothing for the
    // requests it held.
    EXPECT_FALSE(host.RunUntil("resumed == true", 0.5));
    // With no worker a request still ends: status 0 and the reason.
    host.Eval("coroutine.wrap(function() local code, body, err = http.get(stall) late = code .. '|' .. err end)()");
    ASSERT_TRUE(host.RunUntil("late ~= nil", 10));
    EXPECT_EQ(host.Eval("return late"), "0|the HTTP worker is not running");
    host.CloseState();
  }
}

class CertificateFiles {
 public:
  CertificateFiles() {
    const testsupport::ProcessResult made = testsupport::RunProcess(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
         "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key(), "-out", cert()},
        dir_.path());
    ok_ = made.exitStatus == 0;
    output_ = made.output;
  }
  std::string cert() const { return dir_.file("cert.pem"); }
  std::string key() const { return dir_.file("key.pem"); }
  bool ok() const { return ok_; }
  const std::string& output() const { return output_; }

 private:
  TempDir dir_;
  bool ok_ = false;
  std::string output_;
};

// The same server is fetched three times. The first fetch is refused with status 0 before any CA
// file is set. The second succeeds once the certificate itself is the CA file. The third is
// refused again after SetCaFile is called with an empty path.
TEST(HttpTls, ASelfSignedCertificateIsRefusedUnlessItsCaFileIsConfigured) {
  CertificateFiles files;
  ASSERT_TRUE(files.ok()) << files.output();
  TestServer server(std::make_unique<httplib::SSLServer>(files.cert().c_str(), files.key().c_str()));
  LuaHost host;
  host.Open("http", modules::OpenHttp);
  lua_pushstring(host.L(), server.url("/hello", "https").c_str());
  lua_setglobal(host.L(), "hello");
  host.Eval("results = {} function fetch(key) coroutine.wrap(function() "
            "local code, body, err = http.get(hello) results[key] = code .. '|' .. body .. '|' .. err end)() end");

  host.Eval("fetch('untrusted')");
  ASSERT_TRUE(host.RunUntil("results.untrusted ~= nil", 30));
  const std::string refused = host.Eval("return results.untrusted");
  EXPECT_EQ(refused.substr(0, 3), "0||") << refused;
  // The refusal happens before any route is reached, so the server counts no requests.
  EXPECT_EQ(server.requests, 0);

  modules::http_worker::SetCaFile(files.cert());
  host.Eval("fetch('trusted')");
  ASSERT_TRUE(host.RunUntil("results.trusted ~= nil", 30));
  EXPECT_EQ(host.Eval("return results.trusted"), "200|hello world|No error");

  modules::http_worker::SetCaFile("");
  host.Eval("fetch('again')");
  ASSERT_TRUE(host.RunUntil("results.again ~= nil", 30));
  EXPECT_EQ(host.Eval("return results.again").substr(0, 3), "0||");
}

}  // namespace
