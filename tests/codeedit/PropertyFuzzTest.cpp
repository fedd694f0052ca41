// The property-file reader under mutated input: property files (reading, conditions, module sections,
// expansion, file-name keys, style and colour values) and ".editorconfig" files. A fault shows as a
// sanitizer report; the loop is described in support/FuzzLoop.h.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "codeedit/EditorConfig.h"
#include "codeedit/FilePath.h"
#include "codeedit/PropSetFile.h"
#include "codeedit/StyleDefinition.h"
#include "support/FuzzLoop.h"
#include "support/TestSupport.h"

namespace {

// Reads `text` as the upper of two sets and asks every question the editor's settings ask of it.
void ReadProperties(const std::string& text) {
  ImportFilter filter;
  filter.SetLists("python", "cpp");
  PropSetFile base;
  base.ReadText("font.base=font:DejaVu Sans Mono,size:10\nfile.patterns.cpp=*.cpp;*.h\nchars.alpha=abc\n", filter);
  PropSetFile set(&base);
  set.ReadText(text, filter);
  size_t asked = 0;
  for (const auto& [key, value] : set.entries()) {
    if (++asked > 200) break;  // a bound on the work per input, not on what is read
    set.GetExpanded(key);
    set.GetInteger(key, 7);
    StyleSpec style;
    style.Parse(set.GetExpanded(key));
    IndicatorSpec indicator(value);
    ParseColourAlpha(value);
  }
  for (const char* prefix : {"lexer.", "keywords.", "tabsize.", "word.characters."}) {
    set.GetForFileNameExpanded(prefix, "x.cpp");
    set.GetForFileName(prefix, "dir/y.py");
  }
  set.NumberedKeys("style.cpp.", 255);
}

// Reads `text` as the ".editorconfig" of a folder and maps a few paths through it.
void ReadEditorConfig(const std::string& folder, const std::string& text) {
  testsupport::WriteFile(folder + "/.editorconfig", text);
  EditorConfig config;
  config.ReadFromDirectory(FilePath(std::string_view(folder)));
  for (const char* name : {"/x.c", "/a/b.py", "/{c}.h"}) config.MapFromAbsolutePath(FilePath(std::string_view(folder + name)));
}

TEST(PropertyFuzz, MutatedPropertyAndEditorConfigFilesReadSafely) {
  const std::string folder = std::string(std::getenv("QUORVEL_TEST_ROOT")) + "/editorconfig/sub";
  std::filesystem::create_directories(folder);
  testsupport::WriteFile(folder + "/../.editorconfig", "root=true\n");  // the walk up stops here
  fuzz::RunLoop(std::string(QUORVEL_SOURCE_DIR) + "/tests/codeedit/fuzz/properties",
                {"$(", ")", "\\\n", "module ", "if ", "import ", "=", "*.", ";", "style.*.", "fore:#", "back:",
                 "font:", "size:", "$(*)", "[*", "]", "{a,b}", "**", "root=true", "\r\n", "\t"},
                1500, 64 * 1024, [&](const std::string& text) {
                  ReadProperties(text);
                  ReadEditorConfig(folder, text);
                });
}

}  // namespace
