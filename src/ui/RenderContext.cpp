/*
 * Clips a context's canvas to a rectangle for one scope: it saves and clips on construction and
 * restores on destruction, and does nothing without a clip or a context.
 */
#include "ui/RenderContext.h"

namespace ui {

AutoClip::AutoClip(RenderContext* context, const UiRect& rect, bool clip) : context_(context), clip_(clip) {
  if (!clip_ || !context_) return;
  context_->GetCanvas()->save();
  context_->GetCanvas()->clipRect(QRectF(rect.left, rect.top, rect.GetWidth(), rect.GetHeight()));
}

AutoClip::~AutoClip() {
  if (clip_ && context_) context_->GetCanvas()->restore();
}

}  // namespace ui
