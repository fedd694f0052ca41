// openExplorer against a private D-Bus session bus: with a file manager service it asks for the item to be shown;
// without one it opens the containing folder (never the file) with the desktop's handler.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <cstdlib>
#include <mutex>

#include "desktop/Explorer.h"
#include "support/TestSupport.h"

namespace {

// Fake org.freedesktop.FileManager1 service. Its exported slots run on the service thread while
// the test reads Calls() from the main thread, so both sides go through the mutex.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  struct Call {
    QString method;
    QStringList uris;
  };
  // Returns a copy taken under the lock, so the test gets a snapshot even if the service thread
  // records another call meanwhile.
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 public slots:
  // The second argument is ignored. The two slots differ only in the method name they record,
  // which lets the test tell which one openExplorer chose.
  void ShowItems(const QStringList& uris, const QString&) { Record("ShowItems", uris); }
  void ShowFolders(const QStringList& uris, const QString&) { Record("ShowFolders", uris); }

 private:
  void Record(const QString& method, const QStringList& uris) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({method, uris});
  }
  std::mutex mutex_;
  std::vector<Call> calls_;
};

// Stands in for the desktop's handler of file URLs. SetUp routes every "file" URL opened through
// QDesktopServices to open(), so the fall-back path is observed without launching anything.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  std::vector<QUrl> urls;

 public slots:
  void open(const QUrl& url) { urls.push_back(url); }
};

class ExplorerTest : public ::testing::Test {
 protected:
  // Starts one private dbus-daemon for the whole suite. With --print-address its first output line
  // is the bus address. Putting that address in DBUS_SESSION_BUS_ADDRESS sends the session-bus
  // connections made after this point to that daemon.
  static void SetUpTestSuite() {
    daemon_ = new QProcess();
    daemon_->start("dbus-daemon", {"--config-file=/usr/share/dbus-1/session.conf", "--print-address", "--nofork"});
    ASSERT_TRUE(daemon_->waitForStarted(10000)) << "dbus-daemon is missing: scripts/setup.sh installs it";
    ASSERT_TRUE(daemon_->waitForReadyRead(10000));
    address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
    ASSERT_FALSE(address_.isEmpty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8().constData(), 1);
  }
  // serviceThread_ exists only if StartFileManager ran. Its event loop is stopped before the
  // daemon is killed.
  static void TearDownTestSuite() {
    if (serviceThread_) {
      serviceThread_->quit();
      serviceThread_->wait();
    }
    daemon_->kill();
    daemon_->waitForFinished();
  }

  // Registered for each test and removed in TearDown, so URLs caught in one test never reach the
  // next test's catcher.
  void SetUp() override { QDesktopServices::setUrlHandler("file", &catcher_, "open"); }
  void TearDown() override { QDesktopServices::unsetUrlHandler("file"); }

  // Starts the fake file manager on its own thread, so that the blocking call from this thread reaches it.
  static void StartFileManager() {
    // The service object is moved to the thread, and registration then runs there.
    // BlockingQueuedConnection makes invokeMethod wait, so the captured local `registered` is set
    // before it is checked, and the named bus connection is made on the service thread.
    serviceThread_ = new QThread();
    service_ = new FakeFileManager();
    service_->moveToThread(serviceThread_);
    serviceThread_->start();
    bool registered = false;
    QMetaObject::invokeMethod(
        service_,
        [&] {
          QDBusConnection bus = QDBusConnection::connectToBus(address_, "fake-file-manager");
          registered = bus.registerObject("/org/freedesktop/FileManager1", service_, QDBusConnection::ExportAllSlots) &&
                       bus.registerService("org.freedesktop.FileManager1");
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(registered);
  }

  UrlCatcher catcher_;
  testsupport::TempDir dir_;
  // Static members, so the daemon and the registered service persist from one test to the next.
  // This is why the test without a service must run first.
  static inline QProcess* daemon_ = nullptr;
  static inline QString address_;
  static inline QThread* serviceThread_ = nullptr;
  static inline FakeFileManager* service_ = nullptr;
};

}  // namespace

// Runs first (no service yet): the fall-back opens the folder.
TEST_F(ExplorerTest, WithoutFileManagerOpensTheContainingFolder) {
  // An existing file, the folder itself and a file that does not exist each lead to the same URL,
  // that of "sub".
  testsupport::WriteFile(dir_.file("sub/note.jotlet"), "x");
  openExplorer(dir_.file("sub/note.jotlet"));
  openExplorer(dir_.file("sub"));
  openExplorer(dir_.file("sub/missing.jotlet"));
  ASSERT_EQ(catcher_.urls.size(), 3u);
  const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(dir_.file("sub")));
  for (const QUrl& url : catcher_.urls) EXPECT_EQ(url, folder) << url.toString().toStdString();
}

TEST_F(ExplorerTest, WithFileManagerShowsTheItem) {
  // With the service registered, nothing reaches the catcher. The file goes to ShowItems and the
  // folder to ShowFolders, each as a single file URL.
  StartFileManager();
  testsupport::WriteFile(dir_.file("sub/note.jotlet"), "x");
  openExplorer(dir_.file("sub/note.jotlet"));
  openExplorer(dir_.file("sub"));
  EXPECT_TRUE(catcher_.urls.empty());
  const auto calls = service_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "ShowItems");
  const QString file = QString::fromStdString(dir_.file("sub/note.jotlet"));
  EXPECT_EQ(calls[0].uris, QStringList{QUrl::fromLocalFile(file).toString()});
  EXPECT_EQ(calls[1].method, "ShowFolders");
  EXPECT_EQ(calls[1].uris, QStringList{QUrl::fromLocalFile(QString::fromStdString(dir_.file("sub"))).toString()});
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // QDesktopServices and the D-Bus calls need an application object. It is built after
  // InitGoogleTest, which takes the gtest flags out of argv first.
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

#include "ExplorerTest.moc"
