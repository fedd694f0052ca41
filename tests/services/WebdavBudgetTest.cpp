// The service's own limits against servers that never complete a reply: a reply dripping at 400 bytes a
// second, one that stalls and one cut short each end with their action parked within four minutes, and the
// device's next action, on another path, is then carried out. The three devices run side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "FlakyProxy.h"
#include "SyncTestSupport.h"
#include "services/WebdavService.h"

namespace {

using synctest::Payload;
using testsupport::WriteFile;

class WebdavBudgetTest : public synctest::SyncTest {};

TEST_F(WebdavBudgetTest, BrokenRepliesAreParkedWithinFourMinutes) {
  StopService();
  StartService([](service::WebdavService::Settings& settings) {
    const service::WebdavService::Settings defaults;
    settings.firstRetryDelay = defaults.firstRetryDelay;
    settings.maxRetryDelay = defaults.maxRetryDelay;
    settings.maxAttempts = defaults.maxAttempts;
    settings.limits = defaults.limits;
  });
  const FlakyProxy::Break breaks[] = {FlakyProxy::Break::drip, FlakyProxy::Break::stall, FlakyProxy::Break::truncate};
  std::vector<std::unique_ptr<FlakyProxy>> proxies;
  for (const FlakyProxy::Break how : breaks) {
    proxies.push_back(std::make_unique<FlakyProxy>(server.port(), 0.0, 1));
    ASSERT_TRUE(proxies.back()->listening());
    proxies.back()->breakRequests("broken.jotlet", how);
    const std::string device = MakeDeviceFolder(std::string("webdav#") + FlakyProxy::nameOf(how), {}, proxies.back()->url());
    WriteFile(device + "/broken.jotlet", "b");
    WriteFile(device + "/" + FlakyProxy::nameOf(how) + ".jotlet", "n");
    webdav->addUploadFile(device, "broken.jotlet");
    webdav->addUploadFile(device, std::string(FlakyProxy::nameOf(how)) + ".jotlet");
  }
  const auto start = std::chrono::steady_clock::now();
  const size_t expected = 2 * std::size(breaks);
  EXPECT_TRUE(datatest::PumpUntil([&] { return webdav->pendingActions() == 0 && recorder.messages.size() >= expected; },
                                  std::chrono::minutes(4)))
      << "still pending after 4 minutes: " << webdav->pendingActions();
  std::printf("broken replies parked after %lld s\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::steady_clock::now() - start).count()));
  size_t parked = 0, sent = 0;
  for (const synctest::Message& message : recorder.messages) {
    if (message.payload["relativePath"] == "broken.jotlet" && message.payload["success"] == false) ++parked;
    for (const FlakyProxy::Break how : breaks)
      if (message.payload == Payload(std::string(FlakyProxy::nameOf(how)) + ".jotlet", true, 201)) ++sent;
  }
  EXPECT_EQ(parked, std::size(breaks));
  EXPECT_EQ(sent, std::size(breaks));
  EXPECT_EQ(store->llen(service::WebdavService::kFailedList), static_cast<int64_t>(std::size(breaks)));
}

}  // namespace
