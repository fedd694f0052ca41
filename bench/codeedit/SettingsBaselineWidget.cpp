// Scintilla's own Qt widgets created with the lexer and styles set directly, one run per request: each line
// "create" on standard input is answered with a line holding the seconds that run took (-1 for a request it
// does not know). It ends at the end of its input.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <ScintillaEditBase.h>

#include "SettingsBaseline.h"
#include "support/BenchReport.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const auto create = [] {
    std::vector<std::unique_ptr<ScintillaEditBase>> widgets;
    for (int i = 0; i < settingsbench::kEditors; ++i) {
      auto widget = std::make_unique<ScintillaEditBase>();
      settingsbench::ApplyStylesDirectly([&](unsigned m, uintptr_t w, intptr_t l) { return widget->send(m, w, l); });
      widgets.push_back(std::move(widget));
    }
  };
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    line[std::strcspn(line, "\r\n")] = '\0';
    const double seconds = std::strcmp(line, "create") == 0 ? bench::Seconds(create) : -1;
    std::printf("%.9f\n", seconds);
    std::fflush(stdout);
  }
  return 0;
}
