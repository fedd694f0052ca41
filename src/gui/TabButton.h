#pragma once
// Tab buttons: sense widgets of a radio group (TabGroup) that show the selected colour while selected, and the
// tab icon button that draws one glyph of an icon font.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/Font.h"
#include "gui/SenseWidget.h"

namespace gui {

class TabButton;

// The buttons made for one group, one of them selected. A group and its buttons may end in either order:
// each lets go of the other.
class TabGroup final {
 public:
  TabGroup();
  ~TabGroup();
  TabGroup(const TabGroup&) = delete;
  TabGroup& operator=(const TabGroup&) = delete;

  // Deselects the current button (repainted) and selects `button` (repainted).
  virtual void Select(TabButton* button);
  TabButton* GetCurrent() const { return current_; }
  const std::vector<TabButton*>& GetButtons() const { return buttons_; }

 private:
  friend class TabButton;
  // Called by each button made for the group; the first becomes current, selected without a repaint.
  void Join(TabButton* button);
  // Called by a button that ends before its group.
  void Leave(TabButton* button);

  std::vector<TabButton*> buttons_;  // not owned
  TabButton* current_ = nullptr;
};

class TabButton : public SenseWidget {
 public:
  // Joins the group (which may be null); leaves it when destroyed.
  explicit TabButton(TabGroup* group);
  ~TabButton() override;

  void Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) override;
  // Runs the click actions, then selects this button in its group.
  void InvokeClickActions(const ui::EventArgs& msg) override;
  // Neither repaints.
  virtual void SetSelected(bool selected) { selected_ = selected; }
  virtual bool IsSelected() const { return selected_; }
  TabGroup* GetGroup() const { return group_; }

 protected:
  uint32_t CurrentColor() const;

 private:
  friend class TabGroup;
  bool selected_ = false;
  TabGroup* group_ = nullptr;
};

struct TabIconButtonOptions {
  uint32_t color = 0xFF909090;
  int width = 32;
  int height = 32;
  std::string font = "resources/fonts/fontawesome-4.7.0.ttf";
  int font_size = 16;
};

class TabIconButton : public TabButton {
 public:
  TabIconButton(TabGroup* group, char16_t icon, const TabIconButtonOptions& options);
  ~TabIconButton() override;

  void Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) override;
  char16_t GetIcon() const { return icon_; }
  const TabIconButtonOptions& GetOptions() const { return options_; }
  const gfx::Font& GetFont() const { return *font_; }

 private:
  char16_t icon_;
  TabIconButtonOptions options_;
  std::shared_ptr<gfx::Font> font_;
};

}  // namespace gui
