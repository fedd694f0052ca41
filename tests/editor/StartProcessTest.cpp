/*
 * Runs the start probe as a child process in a temporary folder and checks its exit status and the
 * order of its "probe:" lines. A service that fails to start ends start-up with status 255 before
 * any task is dispatched or cleanup runs. A normal run starts every service, dispatches, stops and
 * cleans up in that order.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace {

using testsupport::RunProcess;

bool Has(const std::string& output, const std::string& line) {
  return output.find("probe: " + line + "\n") != std::string::npos;
}

class StartProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gives the probe, which runs with this folder as its working directory, a resources tree
    // holding empty string tables for the default and the zh values.
    testsupport::WriteFile(dir_.file("resources/values/strings.xml"), "<resources/>");
    testsupport::WriteFile(dir_.file("resources/values-zh/strings.xml"), "<resources/>");
  }
  testsupport::TempDir dir_;
};

TEST_F(StartProcessTest, FailingServiceEndsStartUpWith255) {
  const testsupport::ProcessResult result = RunProcess({START_PROBE, "fail"}, dir_.path());
  EXPECT_EQ(result.exitStatus, 255) << result.output;
  EXPECT_TRUE(Has(result.output, "start first")) << result.output;
  EXPECT_TRUE(Has(result.output, "start second")) << result.output;
  EXPECT_FALSE(Has(result.output, "start third")) << result.output;
  EXPECT_FALSE(Has(result.output, "dispatched")) << result.output;
  EXPECT_FALSE(Has(result.output, "cleanup")) << result.output;
}

TEST_F(StartProcessTest, LastSandboxExitEndsTheLoopInOrder) {
  const testsupport::ProcessResult result = RunProcess({START_PROBE, "ok", "second"}, dir_.path());
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  const size_t started = result.output.find("probe: start third\n");
  const size_t dispatched = result.output.find("probe: dispatched\n");
  const size_t stopped = result.output.find("probe: stop third\n");
  const size_t cleanup = result.output.find("probe: cleanup\n");
  // Only cleanup is asserted present. A missing earlier line is npos, the largest size_t, so one
  // of the three ordering checks below fails for it.
  ASSERT_NE(cleanup, std::string::npos) << result.output;
  EXPECT_LT(started, dispatched) << result.output;
  EXPECT_LT(dispatched, stopped) << result.output;
  EXPECT_LT(stopped, cleanup) << result.output;
  // The application object still sees the program name and both arguments after the loop has ended.
  EXPECT_TRUE(Has(result.output, "arguments 3")) << result.output;
}

}  // namespace
