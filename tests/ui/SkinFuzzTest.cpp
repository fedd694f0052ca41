// The skin builder under mutated input: window skins and control fragments built, laid out and measured.
// A fault shows as a sanitizer report; the loop is described in support/FuzzLoop.h.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/FuzzLoop.h"
#include "ui/Box.h"
#include "ui/SkinBuilder.h"

namespace {

size_t g_built = 0;  // inputs that gave a window: the share the builder itself saw

void Build(const std::string& text) {
  ui::SkinBuilder builder;
  std::unique_ptr<ui::Box> window(builder.BuildWindowFromText(text, nullptr));
  if (window) {
    ++g_built;
    window->SetPos(ui::UiRect(0, 0, 400, 300));
    window->EstimateSize(ui::UiSize{400, 300});
  }
  std::unique_ptr<ui::Control> fragment(builder.BuildFromText(text));
  if (fragment) {
    fragment->SetPos(ui::UiRect(0, 0, 200, 100));
    fragment->EstimateSize(ui::UiSize{200, 100});
  }
}

TEST(SkinFuzz, MutatedSkinsBuildSafely) {
  fuzz::RunLoop(std::string(QUORVEL_SOURCE_DIR) + "/tests/ui/fuzz/skin",
                {"<VBox>", "</VBox>", "<HBox", "<Control ", "/>", "<Class name='c' class='c'/>", " class='c'",
                 " width=\"", " height=\"", "auto", "stretch", " margin=\"", " padding=\"", "#FF", "2147483647",
                 "-2147483648", "<Font id='f' size='", " font='f'", "<![CDATA[", "&#0;", "&#x10FFFF;", "<?xml?>"},
                4000, 64 * 1024, Build);
  std::printf("fuzz: %zu inputs built a window\n", g_built);
}

}  // namespace
