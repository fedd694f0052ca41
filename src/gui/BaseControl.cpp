/*
 * Gives the program's box a background colour painted after the toolkit's own painting, and routes
 * UTF-8 attributes. BaseControl sends them to the control-level handler and warns on unknown
 * names; BaseScrollbox converts them for the scrollable box's wide-string handler.
 */
#include "gui/BaseControl.h"

#include "common/Log.h"
#include "gfx/Canvas.h"
#include "gfx/Paint.h"
#include "ui/TextUtil.h"

namespace gui {

BaseControl::BaseControl() : ui::Box(new ui::Layout) {}
BaseControl::~BaseControl() = default;

void BaseControl::SetAttribute(const std::string& name, const std::string& value) {
  // Unknown names are only logged; the call itself does not fail.
  if (!Control::ApplyAttribute(name, value)) LOG_WARN("unknown attribute \"%s\" skipped", name.c_str());
}

void BaseControl::Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) {
  Control::Paint(context, rcPaint);
  if (!context || !context->GetCanvas()) return;
  // Fills `rcPaint` with the background colour after the base painting, so it lies over what
  // Control::Paint drew there.
  context->GetCanvas()->drawRect(QRectF(double(rcPaint.left), double(rcPaint.top), double(rcPaint.GetWidth()),
                                        double(rcPaint.GetHeight())),
                                 gfx::Paint(background_));
}

BaseScrollbox::BaseScrollbox() : ui::ScrollableBox(new ui::Layout) {}
BaseScrollbox::~BaseScrollbox() = default;

void BaseScrollbox::SetAttribute(const std::string& name, const std::string& value) {
  ui::ScrollableBox::SetAttribute(ui::ToWide(name), ui::ToWide(value));
}

}  // namespace gui
