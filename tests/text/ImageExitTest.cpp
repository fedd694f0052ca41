// Work under way or queued when the orderly exit begins does not hold it up: a formula's programs are ended, a
// note's queued image loads are skipped. The exit, once begun, stays begun: the formula comes first.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QBuffer>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "common/ExitHooks.h"
#include "data/DataSourceDeviceLocal.h"
#include "support/TestSupport.h"
#include "text/LatexRenderer.h"
#include "text/TextEditFixture.h"
#include "text/TextResourceManager.h"
#include "thread/NoteThread.h"

namespace {

namespace fs = std::filesystem;

// A formula under way when the exit begins does not hold it up: its programs are ended at once.
TEST(LatexExit, ARenderUnderWayEndsWithItsProgramsWhenTheExitBegins) {
  testsupport::TempDir fakes, scratch, outside;
  const std::string pidFile = outside.file("pid");
  testsupport::WriteFile(fakes.file("xelatex"), "#!/bin/sh\nsleep 300 &\necho $! > '" + pidFile + "'\nwait\nexit 1\n");
  testsupport::WriteFile(fakes.file("dvisvgm"), "#!/bin/sh\nexit 1\n");
  for (const char* name : {"xelatex", "dvisvgm"}) ::chmod(fakes.file(name).c_str(), 0755);
  text::LatexRenderer renderer;
  renderer.templatePath = testsupport::SourceDir() + "/resources/tex_templates/ctex_template.tex";
  renderer.programFolder = fakes.path();
  renderer.scratchRoot = scratch.path();
  renderer.timeout = std::chrono::minutes(5);
  auto done = std::make_shared<std::promise<std::string>>();
  std::future<std::string> svg = done->get_future();
  std::thread([renderer, done] { done->set_value(renderer.Render(12, "x^2")); }).detach();
  ASSERT_TRUE(testsupport::WaitFor([&] { return !testsupport::ReadFile(pidFile).empty(); }, std::chrono::seconds(30)));
  const pid_t child = std::stoi(testsupport::ReadFile(pidFile));
  BeginOrderlyExit();
  const bool ended = svg.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ended) ::kill(child, SIGKILL);  // lets the render go, so that the test fails rather than hangs
  EXPECT_TRUE(ended) << "the render still waits for its program";
  EXPECT_EQ(svg.get(), "");
  const std::string proc = "/proc/" + std::to_string(child) + "/stat";
  EXPECT_TRUE(testsupport::WaitFor([&] {
    const std::string stat = testsupport::ReadFile(proc);
    return stat.empty() || stat.find(") Z ") != std::string::npos;
  }, std::chrono::seconds(10))) << "the program's child is ended with it";
}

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
