// Images that come over the network: a WebDAV device's server (lighttpd) when the local copy is missing, a
// pasted picture queued for that server, and the image endpoint over TLS with its cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "../services/SyncTestSupport.h"
#include "data/DataSourceDeviceWebdav.h"
#include "support/TestSupport.h"
#include "text/ImageEndpoint.h"
#include "text/ImageSources.h"
#include "text/TextEditFixture.h"
#include "text/TextResourceManager.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using texttest::Png;

class WebdavImageTest : public synctest::SyncTest {
 protected:
  void SetUp() override {
    synctest::SyncTest::SetUp();
    folder = MakeDeviceFolder("webdav#images");
  }
  text::ImageRequest Request(const std::string& name) {
    text::ImageRequest request;
    request.url = "local://.image/" + name;
    request.deviceRoot = folder;
    request.deviceLocal = false;
    return request;
  }
  std::string folder;
};

TEST_F(WebdavImageTest, AMissingImageIsFetchedOnceFromTheServer) {
  fs::create_directories(server.root() + "/.image");
  WriteFile(server.root() + "/.image/pic.png", Png(5, 4, 0xFF00A000));
  std::optional<QImage> image = text::LoadDeviceImage(Request("pic.png"));
  ASSERT_TRUE(image && !image->isNull());
  EXPECT_EQ(image->size(), QSize(5, 4));
  EXPECT_EQ(ReadFile(folder + "/.image/pic.png"), ReadFile(server.root() + "/.image/pic.png"));
  // The next open of the note finds the local copy: with the server gone it still shows.
  server.stop();
  image = text::LoadDeviceImage(Request("pic.png"));
  ASSERT_TRUE(image && !image->isNull());
}

TEST_F(WebdavImageTest, AnImageMissingEverywhereEndsAfterOneTry) {
  EXPECT_FALSE(text::LoadDeviceImage(Request("gone.png")));
  EXPECT_TRUE(fs::is_empty(folder + "/.image")) << "no file, and no temporary left behind";
  // The server's answer holds for the session: a later open of the note does not ask again, so a copy that
  // has turned up there since is not fetched.
  fs::create_directories(server.root() + "/.image");
  WriteFile(server.root() + "/.image/gone.png", Png(7, 2, 0xFF0000C0));
  EXPECT_FALSE(text::LoadDeviceImage(Request("gone.png")));
  EXPECT_FALSE(fs::exists(folder + "/.image/gone.png"));
  // Another device asks for its own.
  const std::string other = MakeDeviceFolder("webdav#other");
  text::ImageRequest elsewhere = Request("gone.png");
  elsewhere.deviceRoot = other;
  EXPECT_TRUE(text::LoadDeviceImage(elsewhere));

  // Saving the picture under that name ends the remembered miss: once the local copy is gone again, the
  // server is asked and has it.
  data::DataSourceDeviceWebdav device(webdav.get(), "webdav#images", folder);
  auto manager = std::make_shared<text::TextResourceManager>(nullptr, &device);
  QImage picture(3, 3, QImage::Format_ARGB32);
  picture.fill(0xFF00FF00);
  ASSERT_TRUE(manager->SaveDeviceImage("gone.png", "local://.image/gone.png", picture));
  ASSERT_TRUE(Drain(1));
  WriteFile(server.root() + "/.image/gone.png", Png(7, 2, 0xFF0000C0));
  fs::remove(folder + "/.image/gone.png");
  std::optional<QImage> image = text::LoadDeviceImage(Request("gone.png"));
  ASSERT_TRUE(image && !image->isNull());
  EXPECT_EQ(image->size(), QSize(7, 2));
}

TEST_F(WebdavImageTest, AFailureOnTheWayIsNotRemembered) {
  fs::create_directories(server.root() + "/.image");
  WriteFile(server.root() + "/.image/later.png", Png(4, 4, 0xFF808080));
  // The account names a port where nothing listens, then the server.
  const testsupport::HeldPort nothingListens;
  folder = MakeDeviceFolder("webdav#images", {}, "http://127.0.0.1:" + std::to_string(nothingListens.port()));
  EXPECT_FALSE(text::LoadDeviceImage(Request("later.png")));
  folder = MakeDeviceFolder("webdav#images");
  std::optional<QImage> image = text::LoadDeviceImage(Request("later.png"));
  ASSERT_TRUE(image && !image->isNull());
}

TEST_F(WebdavImageTest, APastedPictureIsWrittenLocallyThenQueuedForTheServer) {
  data::DataSourceDeviceWebdav device(webdav.get(), "webdav#images", folder);
  auto manager = std::make_shared<text::TextResourceManager>(nullptr, &device);
  QImage picture(6, 3, QImage::Format_ARGB32);
  picture.fill(0xFF2040C0);
  ASSERT_TRUE(manager->SaveDeviceImage("pasted.png", "local://.image/pasted.png", picture));
  ASSERT_TRUE(fs::exists(folder + "/.image/pasted.png")) << "written locally at once";
  ASSERT_TRUE(Drain(1));
  EXPECT_EQ(recorder.messages.back().payload, synctest::Payload(".image/pasted.png", true, 201));
  EXPECT_EQ(ReadFile(server.root() + "/.image/pasted.png"), ReadFile(folder + "/.image/pasted.png"));
}

// A TLS server on a free port with a certificate made for the test, answering "/markdown/<name>". It waits as long
// as a request takes to come (a slow machine, valgrind), and "slow.png" is answered only once the server stops.
class EndpointServer {
 public:
  EndpointServer() {
    const testsupport::ProcessResult made = testsupport::RunProcess(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
         "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir.file("key.pem"),
         "-out", cert()},
        dir.path());
    EXPECT_EQ(made.exitStatus, 0) << made.output;
    server = std::make_unique<httplib::SSLServer>(cert().c_str(), dir.file("key.pem").c_str());
    server->Get("/markdown/(.*)", [this](const httplib::Request& request, httplib::Response& response) {
      ++requests;
      const std::string name = request.matches[1];
      if (name == "pic.png" || name == "a?b.png") {
        response.set_content(Png(8, 6, 0xFFC02020), "image/png");
      } else if (name == "big.png") {
        response.set_content(std::string(5000, 'x'), "image/png");
      } else if (name == "slow.png") {
        // No answer until the test is over: only the client's read time-out ends its wait.
        stopping.wait();
        response.set_content(Png(2, 2, 0xFF000000), "image/png");
      } else {
        response.status = 404;
      }
    });
    server->set_read_timeout(kPatient);
    server->set_write_timeout(kPatient);
    port = server->bind_to_any_port("127.0.0.1");
    worker = std::thread([this] { server->listen_after_bind(); });
    EXPECT_TRUE(testsupport::WaitFor([this] { return server->is_running(); }, std::chrono::minutes(5)));
  }
  ~EndpointServer() {
    stop.set_value();
    server->stop();
    worker.join();
  }
  std::string cert() const { return dir.file("cert.pem"); }
  // Time-outs far beyond what any machine takes: the cases that are about a time-out set their own.
  text::ImageEndpoint Endpoint() const {
    text::ImageEndpoint endpoint;
    endpoint.origin = "https://127.0.0.1:" + std::to_string(port);
    endpoint.caPath = cert();
    endpoint.connectTimeout = kPatient;
    endpoint.readTimeout = kPatient;
    return endpoint;
  }

  static constexpr std::chrono::seconds kPatient{600};

  testsupport::TempDir dir;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread worker;
  int port = 0;
  std::atomic<int> requests{0};
  std::promise<void> stop;
  std::shared_future<void> stopping = stop.get_future().share();
};

TEST(ImageEndpoint, DownloadsOnceThenUsesTheCache) {
  EndpointServer endpoint;
  RedisDB* settings = RedisDB::GetInstance();
  settings->set(text::kImageEndpointKey, endpoint.Endpoint().origin);
  settings->set(text::kImageEndpointCaKey, endpoint.cert());
  EXPECT_EQ(text::ImageEndpoint::FromSettings().origin, endpoint.Endpoint().origin);
  EXPECT_EQ(text::ImageEndpoint::FromSettings().caPath, endpoint.cert());
  text::ImageRequest request;
  request.url = "https://elsewhere.example/some/folder/pic.png";
  for (int open = 0; open < 2; ++open) {
    std::optional<QImage> image = text::LoadRemoteImage(request, endpoint.Endpoint());
    ASSERT_TRUE(image && !image->isNull());
    EXPECT_EQ(image->size(), QSize(8, 6));
  }
  EXPECT_EQ(endpoint.requests, 1) << "the second open is served from cache_image";
  EXPECT_TRUE(fs::exists(testsupport::UserFolder() + "/cache_image/pic.png"));
  request.url = "https://elsewhere.example/missing.png";
  EXPECT_FALSE(text::LoadRemoteImage(request, endpoint.Endpoint()));
  EXPECT_FALSE(fs::exists(testsupport::UserFolder() + "/cache_image/missing.png"));
  settings->set(text::kImageEndpointKey, "");
  settings->set(text::kImageEndpointCaKey, "");
}

// The CA file a setting names is read as every such file is: a FIFO there holds no picture thread.
TEST(ImageEndpoint, AFifoAsTheCaFileHoldsNothingUp) {
  EndpointServer endpoint;
  text::ImageEndpoint settings = endpoint.Endpoint();
  settings.caPath = endpoint.dir.file("ca.fifo");
  ASSERT_EQ(::mkfifo(settings.caPath.c_str(), 0600), 0);
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> downloaded = done->get_future();
  std::thread([settings, done] { done->set_value(text::DownloadMarkdownImage(settings, "pic.png").has_value()); })
      .detach();
  // Nobody opens the FIFO's other end: the download ends by itself, or hangs. A reader stuck on it is let go after
  // minutes, far longer than any download here takes, so that the test ends.
  const bool inTime = downloaded.wait_for(std::chrono::minutes(5)) == std::future_status::ready;
  while (downloaded.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    const int writer = ::open(settings.caPath.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  EXPECT_TRUE(inTime) << "the download waits on the FIFO";
  EXPECT_FALSE(downloaded.get()) << "without its CA file the server is not trusted";
}

TEST(ImageEndpoint, RefusesWhatItCannotTrustOrBound) {
  EndpointServer endpoint;
  struct Case {
    const char* what;
    std::function<void(text::ImageEndpoint&)> change;
    const char* name;
    bool downloads;
    bool reachesServer;  // refused on the way there, or by what came back
  } cases[] = {
      {"trusted through the CA file", [](text::ImageEndpoint&) {}, "pic.png", true, true},
      {"a name that needs escaping", [](text::ImageEndpoint&) {}, "a?b.png", true, true},
      {"no endpoint set", [](text::ImageEndpoint& e) { e.origin.clear(); }, "pic.png", false, false},
      {"a certificate nobody vouches for", [](text::ImageEndpoint& e) { e.caPath.clear(); }, "pic.png", false, false},
      {"plain HTTP", [](text::ImageEndpoint& e) { e.origin.replace(0, 5, "http"); }, "pic.png", false, false},
      {"a body over the cap", [](text::ImageEndpoint& e) { e.maxBody = 1000; }, "big.png", false, true},
      {"a reply that never comes, past the read time-out",
       [](text::ImageEndpoint& e) { e.readTimeout = std::chrono::seconds(1); }, "slow.png", false, true},
      {"a missing image", [](text::ImageEndpoint&) {}, "none.png", false, true},
  };
  for (const Case& c : cases) {
    text::ImageEndpoint settings = endpoint.Endpoint();
    c.change(settings);
    const int before = endpoint.requests;
    EXPECT_EQ(text::DownloadMarkdownImage(settings, c.name).has_value(), c.downloads) << c.what;
    // A request given up on may reach the server's handler only later.
    if (c.reachesServer) {
      EXPECT_TRUE(testsupport::WaitFor([&] { return endpoint.requests == before + 1; }, std::chrono::minutes(5)))
          << c.what;
    }
    EXPECT_EQ(endpoint.requests, before + (c.reachesServer ? 1 : 0)) << c.what;
  }
}

}  // namespace
