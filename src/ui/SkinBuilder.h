#pragma once
// Builds control trees from the skin dialect (XML read with pugixml): a <Window> root with window attributes
// and one element per control whose attributes go through SetAttribute. See docs/skins.md.
#include <functional>
#include <string>

namespace pugi {
class xml_node;
}

namespace ui {

class Box;
class Control;
class Window;

class SkinBuilder {
 public:
  // Asked first for each element name; null leaves it to the toolkit's classes and the registered ones.
  using CreateControlCallback = std::function<Control*(const std::string& className)>;
  explicit SkinBuilder(CreateControlCallback callback = nullptr);

  // A window skin file; applies the window attributes to `window` (may be null). Null and an ERROR line
  // when the file cannot be read or is not a window skin.
  Box* BuildWindow(const std::string& path, Window* window);
  Box* BuildWindowFromText(const std::string& xml, Window* window);
  // One control tree from XML text (a <Window> root gives its root box). Null and an ERROR line on failure.
  Control* BuildFromText(const std::string& xml);

  static constexpr size_t kMaxAttributeLength = 64 * 1024;
  static constexpr int kMaxDepth = 64;
  static constexpr int kMaxControls = 20000;
  static constexpr long kMaxFileSize = 32L * 1024 * 1024;

 private:
  Box* BuildWindowNode(const pugi::xml_node& root, Window* window, const std::string& source);
  Control* BuildNode(const pugi::xml_node& node, int depth, const std::string& source);
  Control* MakeControl(const std::string& className);
  void ApplyAttributes(Control* control, const pugi::xml_node& node, const std::string& source);

  CreateControlCallback callback_;
  int built_ = 0;
};

}  // namespace ui
