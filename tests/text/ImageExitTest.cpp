// Loads still queued when the orderly exit begins are skipped: a note of many images does not hold it up.
#include <gtest/gtest.h>

#include <QBuffer>
#include <filesystem>
#include <future>

#include "common/ExitHooks.h"
#include "data/DataSourceDeviceLocal.h"
#include "support/TestSupport.h"
#include "text/TextEditFixture.h"
#include "text/TextResourceManager.h"
#include "thread/NoteThread.h"

namespace {

namespace fs = std::filesystem;

TEST(ImageExit, QueuedLoadsAreSkippedOnceTheExitBegan) {
  thread::NoteMainLoop::CreateThreads();
  data::DataSourceDeviceLocal device;
  const std::string root = device.getLocalPath();
  fs::create_directories(root + "/.image");
  QImage picture(64, 64, QImage::Format_ARGB32);
  picture.fill(0xFF808080);
  std::string blocks;
  for (int i = 0; i < 100; ++i) {
    const std::string name = "p" + std::to_string(i) + ".png";
    picture.save(QString::fromStdString(root + "/.image/" + name), "PNG");
    blocks += "<p><img src=\"local://.image/" + name + "\"/></p>\n";
  }
  // The picture threads are held while the note hands its 100 images over.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (thread::NoteThread::ID id : text::kImageThreads)
    thread::NoteThread::PostTask(id, thread::Location(), [released] { released.wait(); });
  texttest::EditorWindow w(400, 300, &device);
  w.editor->SetTFXml(texttest::Note(blocks));
  BeginOrderlyExit();
  release.set_value();
  thread::NoteMainLoop::StopThreads();  // runs what is queued, which now returns at once
  w.Settle();
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(w.editor->GetImage("local://.image/p" + std::to_string(i) + ".png"), nullptr) << i;
}

}  // namespace
