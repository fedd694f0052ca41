/*
 * Tests router::Router with strict mocks of service::IService. Register appends a service to a
 * topic's subscriber list, and Post delivers the topic and a JSON value to each subscriber in list
 * order. Post accepts either a json value or a text, which is parsed once; invalid text delivers
 * nothing and logs a warning that names the topic. StrictMock turns any call not expected into a
 * failure, so tests without expectations prove that nothing was delivered.
 */
#include "router/Router.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "common/Log.h"
#include "interf/IService.h"
#include "support/TestSupport.h"

namespace {

using nlohmann::json;
using ::testing::_;
using ::testing::InSequence;
using ::testing::Invoke;

// Only OnRouteMessage is ever expected; any other IService call fails a strict mock.
class MockService : public service::IService {
 public:
  MOCK_METHOD(bool, Start, (), (override));
  MOCK_METHOD(void, Stop, (), (override));
  MOCK_METHOD(void, Exit, (std::string reason), (override));
  MOCK_METHOD(void, OnRouteMessage, (std::string topic, json value), (override));
  MOCK_METHOD(router::IRouter*, GetRouter, (), (override));
  MOCK_METHOD(void, RegisterRouter, (std::string topic), (override));
};

using StrictService = ::testing::StrictMock<MockService>;

const json kPayload = {{"relativePath", "notes/a.jotlet"}};

// Registering first twice gives it two deliveries. InSequence checks that the order is first,
// second, first.
TEST(RouterTest, DeliversInSubscriptionOrderWithDuplicates) {
  router::Router router;
  StrictService first, second, other;
  router.Register("note.OnSectionOpen", &first);
  router.Register("note.OnSectionOpen", &second);
  router.Register("note.OnSectionOpen", &first);
  router.Register("note.OnSectionClose", &other);

  InSequence order;
  EXPECT_CALL(first, OnRouteMessage("note.OnSectionOpen", kPayload));
  EXPECT_CALL(second, OnRouteMessage("note.OnSectionOpen", kPayload));
  EXPECT_CALL(first, OnRouteMessage("note.OnSectionOpen", kPayload));
  router.Post("note.OnSectionOpen", kPayload);
}

TEST(RouterTest, TopicWithoutSubscribersDeliversNothing) {
  router::Router router;
  StrictService subscriber;
  router.Register("net.OnConnect", &subscriber);
  router.Post("login.OnSyncOver", kPayload);
  // The text form of Post, reaching no subscriber either.
  router.Post("login.OnSyncOver", std::string("{}"));
  // Differs from "net.OnConnect" only in letter case, so it is not delivered.
  router.Post("net.onconnect", kPayload);  // topics are exact texts
}

TEST(RouterTest, ParsesTextOnceForEverySubscriber) {
  router::Router router;
  StrictService first, second;
  router.Register("Webdav_EventUploadComplete", &first);
  router.Register("Webdav_EventUploadComplete", &second);
  EXPECT_CALL(first, OnRouteMessage("Webdav_EventUploadComplete", kPayload));
  EXPECT_CALL(second, OnRouteMessage("Webdav_EventUploadComplete", kPayload));
  // The padded text parses to a value equal to kPayload; both subscribers receive it from that
  // single parse.
  router.Post("Webdav_EventUploadComplete", std::string(R"( {"relativePath": "notes/a.jotlet"} )"));
}

TEST(RouterTest, EverySubscriberGetsItsOwnCopy) {
  router::Router router;
  StrictService first, second;
  router.Register("t", &first);
  router.Register("t", &second);
  InSequence order;
  // The first subscriber changes its own parameters. The second still receives the unchanged topic
  // and kPayload.
  EXPECT_CALL(first, OnRouteMessage("t", kPayload)).WillOnce(Invoke([](std::string topic, json value) {
    topic.assign("changed");
    value["relativePath"] = "changed";
    value["extra"] = true;
  }));
  EXPECT_CALL(second, OnRouteMessage("t", kPayload));
  router.Post("t", kPayload);
}

TEST(RouterTest, ServiceRegisteredDuringDeliveryGetsLaterPostsOnly) {
  router::Router router;
  StrictService registrar, bystander, late;
  router.Register("t", &registrar);
  router.Register("t", &bystander);
  {
    InSequence order;
    // During the first delivery the registrar adds late 64 times and also under a new topic. late
    // must get nothing from that post, and 64 copies of the next one.
    EXPECT_CALL(registrar, OnRouteMessage("t", json(1))).WillOnce(Invoke([&](std::string, json) {
      // Enough registrations to make the subscriber list grow while it is walked.
      for (int i = 0; i < 64; ++i) router.Register("t", &late);
      router.Register("a.new.topic", &late);
    }));
    EXPECT_CALL(bystander, OnRouteMessage("t", json(1)));
    EXPECT_CALL(registrar, OnRouteMessage("t", json(2)));
    EXPECT_CALL(bystander, OnRouteMessage("t", json(2)));
    EXPECT_CALL(late, OnRouteMessage("t", json(2))).Times(64);
  }
  router.Post("t", json(1));
  router.Post("t", json(2));
}

TEST(RouterTest, InvalidTextDeliversNothingAndWarns) {
  const testsupport::TempDir logDir;
  const std::string logPath = logDir.file("router.log");
  qlog::Init(logPath);
  router::Router router;
  StrictService subscriber;
  router.Register("note.OnDiskDataLoaded", &subscriber);
  // 200000 opening brackets followed below by as many closing ones. The test requires a warning
  // for this text, not a crash.
  const std::string deep(200000, '[');  // balanced below: copies for each subscriber would recurse this deep
  // Trailing garbage, empty text, an unclosed object, plain words, a trailing comma, an invalid
  // UTF-8 byte and too-deep nesting: each must only warn.
  for (const std::string& text : {std::string("{} x"), std::string(), std::string("{"), std::string("not json"),
                                  std::string("[1,]"), std::string("{\"a\":\"\xFF\"}"),
                                  deep + std::string(deep.size(), ']')}) {
    SCOPED_TRACE(text.substr(0, 20));
    // The log size before posting lets only the lines this post added be checked.
    const size_t before = testsupport::ReadFile(logPath).size();
    router.Post("note.OnDiskDataLoaded", text);
    const std::string lines = testsupport::ReadFile(logPath).substr(before);
    EXPECT_NE(lines.find("WARN"), std::string::npos) << lines;
    EXPECT_NE(lines.find("note.OnDiskDataLoaded"), std::string::npos) << lines;
  }
}

TEST(RouterTest, DeepButBoundedTextIsDelivered) {
  router::Router router;
  StrictService subscriber;
  router.Register("t", &subscriber);
  json expected = json::array();
  // Starting from one empty array and wrapping it 511 times gives 512 levels, matching the 512
  // bracket pairs posted.
  for (int level = 1; level < 512; ++level) expected = json::array({expected});
  EXPECT_CALL(subscriber, OnRouteMessage("t", expected));
  router.Post("t", std::string(512, '[') + std::string(512, ']'));
}

TEST(RouterTest, NullServiceIsNotRegistered) {
  router::Router router;
  StrictService subscriber;
  // A null service is skipped, so the post reaches only the real subscriber.
  router.Register("t", nullptr);
  router.Register("t", &subscriber);
  EXPECT_CALL(subscriber, OnRouteMessage("t", json::object()));
  router.Post("t", std::string("{}"));
}

}  // namespace
