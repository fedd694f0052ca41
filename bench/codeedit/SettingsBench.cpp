// Code editors with their property settings applied against Scintilla's own Qt widget with the same lexer
// and a style set sent directly (a separate program: both define the component's platform layer), timed in
// turns, round by round, each side's median compared, so that a change in the machine's load falls on both
// alike; both run on one CPU (the baseline's program inherits this one's), taking turns, so that neither pays for
// being moved between CPUs, and so cold caches, where the other does not. And reading the property files into
// their sets against splitting the same files into a std::map.
#include <QGuiApplication>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BaselineProcess.h"
#include "FixedHost.h"
#include "SettingsBaseline.h"
#include "codeedit/CodeEditor.h"
#include "codeedit/FilePath.h"
#include "codeedit/PropSetFile.h"
#include "codeedit/PropertyFileReader.h"
#include "support/BenchReport.h"
#include "support/CpuPlacement.h"

namespace {

using Host = benchsetup::FixedHost<800, 600>;

constexpr int kCreateRounds = 41;

const char* const kFiles[] = {"resources/conf/Embedded.properties", "resources/conf/SciTEGlobal.properties",
                              "resources/conf/SciTE.properties"};

// The reading of the editor: embedded, base and user sets (filtered in the second pass), and the local set.
size_t ReadPropertySet() {
  PropSetFile platform;
  PropSetFile embedded(&platform), base(&embedded), user(&base), local(&user);
  platform.Set("Appearance", "0");
  platform.Set("Contrast", "0");
  const auto read = [](PropSetFile& set, const char* path, const ImportFilter& filter) {
    const std::string bytes = FilePath(std::string_view(path)).ReadAll(kMaxPropertyFileSize);
    if (!bytes.empty()) set.ReadText(bytes, filter);
  };
  read(embedded, kFiles[0], ImportFilter());
  ImportFilter filter;
  filter.SetLists(local.Get("imports.exclude"), local.Get("imports.include"));
  read(base, kFiles[1], filter);
  read(user, kFiles[2], filter);
  read(local, kFiles[2], ImportFilter());
  return embedded.entries().size() + base.entries().size() + user.entries().size() + local.entries().size();
}

size_t SplitIntoMap() {
  std::map<std::string, std::string> pairs;
  for (const char* path : {kFiles[0], kFiles[1], kFiles[2], kFiles[2]}) {
    const std::string bytes = FilePath(std::string_view(path)).ReadAll(kMaxPropertyFileSize);
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) pairs[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return pairs.size();
}

}  // namespace

int main(int argc, char** argv) {
  // The property files are found against the resource root.
  if (::chdir(QUORVEL_SOURCE_DIR) != 0) return 1;
  const std::vector<int> cpu = bench::FirstCpus(1);
  if (!cpu.empty()) bench::RunOn(cpu.front());
  QGuiApplication app(argc, argv);
  Host host;
  {
    gui::CodeEditor check(&host, nullptr, 0);
    if (check.settings().language != "cpp") {
      std::fprintf(stderr, "the property files did not give the C++ lexer (%s)\n", check.settings().language.c_str());
      return 1;
    }
  }
  benchsetup::BaselineProcess baseline;
  if (!baseline.Start("codesettings_baseline_widget")) {
    std::fprintf(stderr, "baseline widget did not start\n");
    return 1;
  }
  const auto create = [&] {
    return bench::Seconds([&] {
      std::vector<std::unique_ptr<gui::CodeEditor>> editors;
      for (int i = 0; i < settingsbench::kEditors; ++i) editors.push_back(std::make_unique<gui::CodeEditor>(&host, nullptr, 0));
    });
  };
  const auto baseCreate = [&] { return baseline.Run("create"); };
  create(), baseCreate();  // warm up both
  const auto [createSeconds, baseCreateSeconds] = bench::MedianInTurns(kCreateRounds, create, baseCreate);
  if (!baseline.Finish()) return 1;

  size_t sink = 0;
  const double read = bench::BestSeconds(10, [&] { sink += ReadPropertySet(); });
  const double split = bench::BestSeconds(10, [&] { sink += SplitIntoMap(); });
  if (sink == 0) return 1;

  bool ok = bench::Report("codeedit_create_50_editors_with_settings", createSeconds * 1000, baseCreateSeconds * 1000, "ms", 2);
  ok = bench::Report("codeedit_read_property_set", read * 1000, split * 1000, "ms", 2) && ok;
  return ok ? 0 : 1;
}
