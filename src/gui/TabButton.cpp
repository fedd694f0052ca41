/*
 * TabGroup keeps unowned button pointers and the current one; buttons join in their constructor
 * and leave in their destructor, while a group ending first clears each button's back pointer.
 * Selection changes through Select, which a button calls after its click actions. TabIconButton
 * loads its font at the DPI-scaled size and paints one glyph over the fill.
 */
#include "gui/TabButton.h"

#include <QString>
#include <algorithm>
#include <cmath>

#include "common/DestroyHook.h"
#include "gfx/Canvas.h"
#include "ui/DpiManager.h"
#include "ui/TextUtil.h"

namespace gui {

TabGroup::TabGroup() = default;
TabGroup::~TabGroup() {
  lifetime::NotifyDestroyed(this);
  // Without this the button's destructor would call Leave on the freed group.
  for (TabButton* button : buttons_) button->group_ = nullptr;
}

void TabGroup::Join(TabButton* button) {
  buttons_.push_back(button);
  if (!current_) {
    current_ = button;
    button->SetSelected(true);
  }
}

void TabGroup::Leave(TabButton* button) {
  buttons_.erase(std::remove(buttons_.begin(), buttons_.end(), button), buttons_.end());
  // No other button becomes current; the group is left with none selected.
  if (current_ == button) current_ = nullptr;
}

void TabGroup::Select(TabButton* button) {
  if (current_) {
    current_->SetSelected(false);
    current_->Invalidate();
  }
  // A null button deselects all; a button outside the group still becomes current.
  current_ = button;
  if (current_) {
    current_->SetSelected(true);
    current_->Invalidate();
  }
}

TabButton::TabButton(TabGroup* group) : group_(group) {
  if (group_) group_->Join(this);
}

TabButton::~TabButton() {
  if (group_) group_->Leave(this);
}

uint32_t TabButton::CurrentColor() const {
  // Selection outranks hover.
  if (selected_) return selectedColor_;
  return hovered_ ? hoverColor_ : normalColor_;
}

void TabButton::Paint(ui::RenderContext* context, const ui::UiRect&) { FillRect(context, CurrentColor()); }

void TabButton::InvokeClickActions(const ui::EventArgs& msg) {
  SenseWidget::InvokeClickActions(msg);
  if (group_) group_->Select(this);
}

TabIconButton::TabIconButton(TabGroup* group, char16_t icon, const TabIconButtonOptions& options)
    : TabButton(group), icon_(icon), options_(options) {
  const double size = double(ui::DpiManager::GetInstance()->GetScalef()) * options_.font_size;
  font_ = std::make_shared<gfx::Font>(gfx::Font::FromFile(ui::ToQString(options_.font), size));
  // Same size as the requested font, so placement below is unchanged.
  if (!font_->valid()) font_ = std::make_shared<gfx::Font>(QString("DejaVu Sans"), size);  // the default face
  SetFixedWidth(options_.width, true);
  SetFixedHeight(options_.height, true);
}

TabIconButton::~TabIconButton() = default;

void TabIconButton::Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) {
  TabButton::Paint(context, rcPaint);
  if (!context || !context->GetCanvas()) return;
  // Centred horizontally; the same offset below the glyph's height centres it in a square button.
  const double s = font_->pixelSize();
  // A 32-pixel-wide button with a 16-pixel font gives d = 8: glyph at left + 8, baseline at top +
  // 24.
  const int d = int((double(rect_.right - rect_.left) - s) / 2);
  context->GetCanvas()->drawText(QString(QChar(icon_)), rect_.left + d, rect_.top + s + d, *font_,
                                 gfx::Paint(options_.color, gfx::PaintStyle::fill, 0, true));
}

}  // namespace gui
