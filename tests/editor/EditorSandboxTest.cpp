/*
 * Tests EditorSandbox and EditorSandboxContext through a roster that creates one ReportingService
 * per ServiceSpec. Every create, start, stop and retire is appended to the shared journal_, so the
 * tests compare call orders line by line. The roster also records the sandbox and router it was
 * handed, which lets tests check what Start, Init and Restart pass in. services_ keeps every
 * service ever made, including ones their context has let go of. As a result, indexes into it
 * count across restarts.
 */
#include "editor/EditorSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/Log.h"
#include "editor/EditorSandboxContext.h"
#include "lang/LanaugeUtils.h"
#include "ReportingService.h"
#include "support/TestSupport.h"

namespace {

using Journal = std::vector<std::string>;

// `key` is both the service's name and the lookup key. `startResult` is what its start reports,
// and false makes that start fail.
struct ServiceSpec {
  std::string key;
  bool startResult = true;
};

// The keys are in creation order. In single-Init tests, services_[i] is the service for
// kFourServices[i].
const std::vector<ServiceSpec> kFourServices = {
    {"class service::WebdavService"},
    {"class service::DeviceService"},
    {"class service::JotletSaveService"},
    {"class service::ScriptService"},
};

class EditorSandboxTest : public ::testing::Test {
 protected:
  // A roster that creates one reporting service per spec, named by its key.
  editor::ServiceRoster Roster(std::vector<ServiceSpec> specs) {
    // `specs` is copied into the lambda so the roster stays valid after Roster returns. Each call
    // creates a new set of services with new entries.
    return [this, specs](interf::Sandbox* sandbox, router::IRouter* router) {
      rosterSandbox_ = sandbox;
      rosterRouter_ = router;
      std::vector<editor::ServiceEntry> entries;
      for (const ServiceSpec& spec : specs) {
        journal_.push_back("create " + spec.key);
        // services_ owns the services and entries only point at them, so a retired service stays
        // alive until the fixture goes.
        services_.push_back(std::make_unique<ReportingService>(
            spec.key, spec.startResult, [this](const std::string& call) { journal_.push_back(call); }, router));
        // Each entry's retire callback journals "retire KEY". That is how the restart test sees
        // the retire order.
        entries.push_back(
            {spec.key, services_.back().get(), [this, key = spec.key] { journal_.push_back("retire " + key); }});
      }
      return entries;
    };
  }

  // Builds expected journal lines. For example, Calls("stop", {{"a"}, {"b"}}) gives {"stop a",
  // "stop b"}.
  Journal Calls(const char* verb, const std::vector<ServiceSpec>& specs) {
    Journal calls;
    for (const ServiceSpec& spec : specs) calls.push_back(std::string(verb) + " " + spec.key);
    return calls;
  }

  static void Append(Journal& journal, const Journal& more) { journal.insert(journal.end(), more.begin(), more.end()); }

  Journal journal_;
  std::vector<std::unique_ptr<ReportingService>> services_;
  // These hold the sandbox and router from the latest roster call. They stay null until the roster
  // first runs.
  interf::Sandbox* rosterSandbox_ = nullptr;
  router::IRouter* rosterRouter_ = nullptr;
};

// All creates come before any start, so the roster runs to the end before the first service is
// started.
TEST_F(EditorSandboxTest, CreatesAllServicesThenStartsThemInOrder) {
  editor::EditorSandbox sandbox(nullptr, Roster(kFourServices));
  sandbox.Start({"--one", "two"});

  Journal expected = Calls("create", kFourServices);
  const Journal starts = Calls("start", kFourServices);
  expected.insert(expected.end(), starts.begin(), starts.end());
  EXPECT_EQ(journal_, expected);
  EXPECT_EQ(rosterSandbox_, &sandbox);
  ASSERT_NE(rosterRouter_, nullptr);
  EXPECT_EQ(services_[0]->GetRouter(), rosterRouter_);
}

TEST_F(EditorSandboxTest, FirstFailingStartEndsProcessWith255) {
  // The threadsafe style runs the death test in a freshly executed child, so the roster and
  // services are made anew there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<ServiceSpec> specs = {
      {"class service::WebdavService"}, {"class service::DeviceService", false}, {"class service::ScriptService"}};
  editor::ServiceRoster roster = Roster(specs);
  // The service after the failing one would end the process with another status if it were started.
  editor::ServiceRoster guarded = [&](interf::Sandbox* sandbox, router::IRouter* router) {
    std::vector<editor::ServiceEntry> entries = roster(sandbox, router);
    // The static service outlives the lambda and replaces the last entry. If it were called, it
    // would exit with 3, so a 255 status shows that starting stopped at the failing service.
    static ReportingService exiting("last", true, [](const std::string&) { std::_Exit(3); });
    entries.back().service = &exiting;
    return entries;
  };
  editor::EditorSandboxContext context(nullptr, guarded);
  // The empty pattern accepts any stderr; only the exit code is checked.
  EXPECT_EXIT(context.Init(), ::testing::ExitedWithCode(255), "");
}

TEST_F(EditorSandboxTest, DestroyServicesStopsEveryServiceEachTime) {
  editor::EditorSandboxContext context(nullptr, Roster(kFourServices));
  context.Init();
  // Clearing the journal drops the create and start lines, so only what DestroyServices does is
  // compared.
  journal_.clear();
  context.DestroyServices();
  // The second call stops every service again, and the expectation requires it.
  context.DestroyServices();
  Journal expected = Calls("stop", kFourServices);
  const Journal again = expected;
  expected.insert(expected.end(), again.begin(), again.end());
  EXPECT_EQ(journal_, expected);
}

TEST_F(EditorSandboxTest, ExitStopsServicesOnceAndKeepsThemFindable) {
  editor::EditorSandboxContext context(nullptr, Roster(kFourServices));
  context.Init();
  journal_.clear();
  context.Exit();
  EXPECT_EQ(journal_, Calls("stop", kFourServices));
  // Exit stops the services but keeps their entries, so the lookup still returns the same pointer.
  EXPECT_EQ(context.GetServiceByName("class service::ScriptService"), services_[3].get());
}

TEST_F(EditorSandboxTest, FindsServicesByExactKey) {
  std::vector<ServiceSpec> specs = kFourServices;
  // With a repeated key, lookup returns services_[1], the first registration, never services_[4].
  specs.push_back({"class service::DeviceService"});  // a second one with the same key is never found
  editor::EditorSandboxContext context(nullptr, Roster(specs));
  // Before Init the roster has not run, so no entry exists yet.
  EXPECT_EQ(context.GetServiceByName("class service::DeviceService"), nullptr);  // nothing before Init
  context.Init();

  const struct {
    const char* name;
    int expected;  // index into services_, or -1 for none
  } cases[] = {
      {"class service::WebdavService", 0},
      {"class service::DeviceService", 1},
      {"class service::JotletSaveService", 2},
      {"class service::ScriptService", 3},
      {"service::DeviceService", -1},
      {"class service::deviceservice", -1},
      {"Class service::DeviceService", -1},
      {"class service::DeviceService ", -1},
      {"class service::Device", -1},
      {"", -1},
  };
  // The misses show that the match is exact and case-sensitive: a shorter prefix, another case, a
  // trailing space, a truncated name and the empty key all give null.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service::IService* expected = c.expected < 0 ? nullptr : services_[static_cast<size_t>(c.expected)].get();
    EXPECT_EQ(context.GetServiceByName(c.name), expected);
  }
}

TEST_F(EditorSandboxTest, InitTwiceKeepsTheRunningServices) {
  editor::EditorSandboxContext context(nullptr, Roster(kFourServices));
  context.Init();
  router::IRouter* router = rosterRouter_;
  const size_t calls = journal_.size();
  context.Init();
  // An unchanged journal size means the second Init neither called the roster nor started anything
  // again.
  EXPECT_EQ(journal_.size(), calls);
  EXPECT_EQ(services_.size(), kFourServices.size());
  EXPECT_EQ(context.GetServiceByName("class service::WebdavService")->GetRouter(), router);
}

class RecordingObserver final : public interf::SandboxObserver {
 public:
  void OnSandboxExit(interf::Sandbox* sandbox) override { exited.push_back(sandbox); }
  std::vector<interf::Sandbox*> exited;
};

// The search resumes one past each hit, so overlapping hits count: "aaa" holds "aa" twice.
int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(EditorSandboxTest, RestartRetiresTheServicesAndStartsAFreshContext) {
  RecordingObserver observer;
  editor::EditorSandbox sandbox(&observer, Roster(kFourServices));
  sandbox.Start({"--one"});
  Journal retires = Calls("retire", kFourServices);
  // The expected retires are in reverse creation order, ScriptService first.
  std::reverse(retires.begin(), retires.end());

  for (int restart = 1; restart <= 3; ++restart) {
    SCOPED_TRACE("restart " + std::to_string(restart));
    const interf::ISandboxContext* before = sandbox.GetContext();
    router::IRouter* oldRouter = rosterRouter_;
    service::IService* oldDevices = sandbox.GetContext()->GetServiceByName("class service::DeviceService");
    const size_t made = services_.size();
    journal_.clear();

    ::testing::internal::CaptureStdout();
    // The destructor's log line must appear exactly once per restart, showing that the old context
    // is destroyed exactly once.
    sandbox.Restart();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(printed, "[EditorSandboxContext] ~EditorSandboxContext\n"), 1) << printed;

    // The old services stop in creation order and retire in reverse; then the fresh context makes and starts its own.
    Journal expected = Calls("stop", kFourServices);
    Append(expected, retires);
    Append(expected, Calls("create", kFourServices));
    Append(expected, Calls("start", kFourServices));
    EXPECT_EQ(journal_, expected);
    ASSERT_EQ(services_.size(), made + kFourServices.size());
    EXPECT_NE(sandbox.GetContext(), before);
    EXPECT_EQ(rosterSandbox_, &sandbox);
    EXPECT_NE(rosterRouter_, oldRouter);
    // made + 1 is the second service of the newly created four, the new DeviceService.
    EXPECT_EQ(sandbox.GetContext()->GetServiceByName("class service::DeviceService"), services_[made + 1].get());

    // The retired services keep their router, and it still delivers.
    EXPECT_EQ(oldDevices->GetRouter(), oldRouter);
    // There is no assertion here; the test fails only if registering on or posting through the old
    // router breaks.
    oldRouter->Register("late", oldDevices);
    oldRouter->Post("late", nlohmann::json::object());
  }
  // Restarts never report an exit to the observer.
  EXPECT_TRUE(observer.exited.empty());

  journal_.clear();
  sandbox.Exit();
  // Only the sandbox's Exit reports to the observer, once, with the sandbox itself.
  EXPECT_EQ(observer.exited, std::vector<interf::Sandbox*>{&sandbox});
  EXPECT_TRUE(journal_.empty());  // the context's Exit is a separate step
}

TEST_F(EditorSandboxTest, InitPicksLanguageAndLoadsBothTables) {
  // The resource files are written relative to the working directory, where Init is expected to
  // read them.
  testsupport::WriteFile("resources/values/strings.xml",
                         R"(<resources><string name="local_files">Local files</string></resources>)");
  testsupport::WriteFile("resources/values-zh/strings.xml",
                         "<resources><string name=\"local_files\">\xE6\x9C\xAC\xE5\x9C\xB0</string></resources>");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::setenv("LANG", "zh_CN.UTF-8", 1);

  // An empty roster means no services, so this test sees only Init's language work.
  editor::EditorSandboxContext context(nullptr, Roster({}));
  context.Init();
  lang::LanaugeUtils& strings = lang::LanaugeUtils::GetInstance();
  EXPECT_EQ(strings.GetLanguage(), lang::kChineseLanguage);
  EXPECT_EQ(strings.GetString("local_files"), u"\u672C\u5730");
  // Switching back to the default language answers from the default table without another Init.
  strings.SetLanguage(lang::kDefaultLanguage);
  EXPECT_EQ(strings.GetString("local_files"), u"Local files");
}

}  // namespace
