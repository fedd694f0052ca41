// The layout report's file: written through a fresh temporary file, only over a regular file or nothing, and
// never held up, redirected or turned against what else is at its path or beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "common/Log.h"
#include "support/TestSupport.h"
#include "ui/LayoutReport.h"

namespace {

namespace fs = std::filesystem;

constexpr char kReport[] = "window\t1\t2\t3\t4\n";
constexpr char kOutside[] = "a file of someone else\n";

bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const int fd = path.size() < sizeof address.sun_path ? ::socket(AF_UNIX, SOCK_STREAM, 0) : -1;
  if (fd < 0) return false;
  std::strcpy(address.sun_path, path.c_str());
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// A device node like /dev/null; where the system refuses to make one (no privilege), a socket stands in.
bool MakeDevice(const std::string& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 || MakeSocket(path);
}

// How often `needle` stands in `text`.
int Count(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

// The bytes of the regular file at `path`; never opens anything else there (a FIFO would hold the reader).
std::string Contents(const std::string& path) {
  return fs::symlink_status(path).type() == fs::file_type::regular ? testsupport::ReadFile(path) : "(no file)";
}

// The names in a folder.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class LayoutReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qlog::Init(dir_.file("quorvel.log"));
    fs::create_directory(folder_);
    testsupport::WriteFile(outside_, kOutside);
  }
  void TearDown() override { qlog::Shutdown(); }

  // Writes the report on a thread of its own, so that a write that hangs fails the test instead of holding it:
  // after the bound, a reader opened on each FIFO in the folder lets the write go on. True when it ended in time.
  bool WriteInTime(ui::LayoutReportFile& file, bool* written) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
      *written = file.Write(kReport);
      done = true;
    });
    const bool inTime = testsupport::WaitFor([&] { return done.load(); }, std::chrono::seconds(10));
    std::vector<int> readers;
    if (!inTime)
      for (const auto& entry : fs::directory_iterator(folder_))
        if (entry.is_fifo()) readers.push_back(::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK));
    writer.join();
    for (int fd : readers) ::close(fd);
    return inTime;
  }

  std::string Log() const { return testsupport::ReadFile(dir_.file("quorvel.log")); }

  testsupport::TempDir dir_;
  const std::string folder_ = dir_.file("reports");
  const std::string path_ = folder_ + "/layout.txt";
  const std::string outside_ = dir_.file("outside.txt");  // a file the report must never touch
};

// Whatever is at the report's path and is no regular file stays as it is; no report is written, and the reason
// is logged once however often the program tries.
TEST_F(LayoutReportFileTest, LeavesWhatIsNoRegularFileAtItsPathAlone) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;
    const char* reason;  // what is at the path, as the warning names it
  };
  const Case cases[] = {
      {"fifo", MakeFifo, "a FIFO"},
      {"symlink", [&](const std::string& p) { return ::symlink(outside_.c_str(), p.c_str()) == 0; },
       "a symbolic link"},
      {"folder", [](const std::string& p) { return fs::create_directory(p); }, "a folder"},
      {"socket", MakeSocket, "a socket"},
      {"device", MakeDevice, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    ASSERT_TRUE(c.make(path_));
    const fs::file_type type = fs::symlink_status(path_).type();
    const std::string reason = c.reason ? c.reason : type == fs::file_type::character ? "a device" : "a socket";
    ui::LayoutReportFile file(path_);
    const std::string logBefore = Log();
    for (int round = 0; round < 2; ++round) {
      bool written = true;
      EXPECT_TRUE(WriteInTime(file, &written)) << "the write hung";
      EXPECT_FALSE(written);
    }
    EXPECT_EQ(fs::symlink_status(path_).type(), type);
    if (type == fs::file_type::directory) {
      EXPECT_TRUE(fs::is_empty(path_));
    }
    EXPECT_EQ(Names(folder_), std::set<std::string>{"layout.txt"});  // no temporary left behind
    EXPECT_EQ(Contents(outside_), kOutside);
    const std::string logged = Log().substr(logBefore.size());
    EXPECT_EQ(Count(logged, " WARN "), 1) << logged;
    EXPECT_EQ(Count(logged, "] no layout report is written to " + path_ + ": the path holds " + reason + "\n"), 1)
        << logged;
  }
}

// The report replaces an older one or is made anew, whatever a crash left at the temporary name of earlier
// versions ("<report>.tmp"): that is neither opened nor followed nor in the way.
TEST_F(LayoutReportFileTest, WritesOverARegularFileOrNothingWhateverLiesBesideIt) {
  struct Case {
    const char* name;
    bool reportExists;
    std::function<bool(const std::string&)> makeStale;  // null: nothing beside the report
  };
  const Case cases[] = {
      {"new report", false, nullptr},
      {"older report", true, nullptr},
      {"stale file", true, [](const std::string& p) { testsupport::WriteFile(p, "stale"); return true; }},
      {"stale fifo", false, MakeFifo},
      {"stale symlink", true, [&](const std::string& p) { return ::symlink(outside_.c_str(), p.c_str()) == 0; }},
      {"stale folder", false, [](const std::string& p) { return fs::create_directory(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    if (c.reportExists) testsupport::WriteFile(path_, "an older report, longer than the new one\n");
    const std::string stale = path_ + ".tmp";
    if (c.makeStale) {
      ASSERT_TRUE(c.makeStale(stale));
    }
    const fs::file_type staleType = fs::symlink_status(stale).type();
    ui::LayoutReportFile file(path_);
    bool written = false;
    EXPECT_TRUE(WriteInTime(file, &written)) << "the write hung";
    EXPECT_TRUE(written);
    EXPECT_EQ(Contents(path_), kReport);
    EXPECT_EQ(fs::symlink_status(stale).type(), staleType);
    EXPECT_EQ(Contents(outside_), kOutside);
    std::set<std::string> expected{"layout.txt"};
    if (c.makeStale) expected.insert("layout.txt.tmp");
    EXPECT_EQ(Names(folder_), expected);  // no temporary left behind
  }
  EXPECT_EQ(Log().find("no layout report"), std::string::npos) << Log();
}

// A folder that is not there gives no report and one warning; once the folder is made, the report is written.
TEST_F(LayoutReportFileTest, AMissingFolderIsLoggedAndAReportFollowsOnceItIsThere) {
  const std::string missing = dir_.file("gone/layout.txt");
  ui::LayoutReportFile file(missing);
  EXPECT_FALSE(file.Write(kReport));
  EXPECT_FALSE(file.Write(kReport));
  EXPECT_EQ(testsupport::CountInFile(dir_.file("quorvel.log"), "no layout report is written to " + missing +
                                                                   ": cannot make a temporary file beside it"),
            1)
      << Log();
  fs::create_directory(dir_.file("gone"));
  EXPECT_TRUE(file.Write(kReport));
  EXPECT_EQ(Contents(missing), kReport);
}

}  // namespace
