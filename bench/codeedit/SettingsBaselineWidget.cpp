// Creates Scintilla's own Qt widgets with the lexer and styles set directly; prints the best time in seconds.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <vector>

#include <ScintillaEditBase.h>

#include "SettingsBaseline.h"
#include "support/BenchReport.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const double create = bench::BestSeconds(15, [] {
    std::vector<std::unique_ptr<ScintillaEditBase>> widgets;
    for (int i = 0; i < settingsbench::kEditors; ++i) {
      auto widget = std::make_unique<ScintillaEditBase>();
      settingsbench::ApplyStylesDirectly([&](unsigned m, uintptr_t w, intptr_t l) { return widget->send(m, w, l); });
      widgets.push_back(std::move(widget));
    }
  });
  std::printf("%.6f\n", create);
  return 0;
}
