#include "gui/TabStrip.h"

#include <algorithm>
#include <cmath>

#include "common/DestroyHook.h"
#include "common/Log.h"
#include "doc/FontManager.h"
#include "gfx/Canvas.h"
#include "gfx/TextLayout.h"
#include "ui/ColorUtil.h"
#include "ui/DpiManager.h"
#include "ui/TextUtil.h"

namespace gui {
namespace {

float Scale() { return ui::DpiManager::GetInstance()->GetScalef(); }

}  // namespace

// ---- Tab ----

Tab::Tab(TabStrip* strip, const std::string& title) : strip_(strip), title_(title) {}

Tab::~Tab() {
  // Scripts holding the tab see it gone before its close actions run.
  lifetime::NotifyDestroyed(this);
  if (quiet_) return;
  RunCloseActions();
  RemoveContent();
}

ui::Control* Tab::GetContent() const {
  // A content that a script moved elsewhere is no longer the tab's.
  return content_ && strip_->GetContentBox()->GetItemIndex(content_) >= 0 ? content_ : nullptr;
}

void Tab::RemoveContent() {
  ui::Control* content = GetContent();
  // The box deletes the control: the tab must not point at it any longer.
  content_ = nullptr;
  if (content) strip_->GetContentBox()->Remove(content);
}

void Tab::RunCloseActions() {
  // Actions added while these run wait for the next close.
  const std::vector<event::IEvent*> actions = closeActions_;
  for (event::IEvent* action : actions) action->Execute();
}

void Tab::SetEdgeColor(const std::string& color) {
  edgeColor_ = ui::ColorUtil::String2IntColor(color);
  strip_->Invalidate();
}

// Close actions run while the content is still there, so that they can save what it holds.
void Tab::Close() {
  const std::weak_ptr<const bool> alive = alive_;
  RunCloseActions();
  if (!alive.expired()) RemoveContent();  // an action may have closed the tab for good
}

void Tab::AddCloseAction(event::IEvent* action) {
  if (action) closeActions_.push_back(action);
}

void Tab::SetContent(ui::Control* content) {
  ui::VBox* box = strip_->GetContentBox();
  if (content && content == GetContent()) return;
  content_ = content;
  if (!content) return;
  if (!box->Add(content)) {
    content_ = nullptr;  // refused: it has an owner (another tab's content included), or holds the strip
    return;
  }
  // Only the active tab's content is shown.
  content->SetVisible(strip_->GetActiveTab() == this);
}

void Tab::SetTitle(const std::string& title) {
  title_ = title;
  strip_->Invalidate();
}

void Tab::PaintHeader(ui::RenderContext* context, const QRectF& rect) {
  headerRect_ = rect;
  gfx::Canvas* canvas = context->GetCanvas();
  const double s = Scale();
  const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  const bool active = strip_->GetActiveTab() == this;
  canvas->drawRect(QRectF(QPointF(x, y), QPointF(x + w, y + h)), gfx::Paint(active ? 0xFFFFFFFF : 0xFFDEE1E6));
  // The lines are placed by the header height alone: the strip paints every header at y = 0.
  const double inset = std::trunc(7 * s);
  canvas->drawLine(QPointF(x + w - 1, inset), QPointF(x + w - 1, h - inset),
                   gfx::Paint(0xFF8B8E92, gfx::PaintStyle::stroke, float(s)));
  if (active)
    canvas->drawLine(QPointF(x, h - 1.5 * s), QPointF(x + w, h - 1.5 * s),
                     gfx::Paint(edgeColor_, gfx::PaintStyle::stroke, float(3 * s)));
  if (title_.empty()) return;

  const QRectF textRect(QPointF(std::trunc(x + 4 * s), std::trunc(y + 4 * s)),
                        QPointF(std::trunc(x + w - 4 * s), std::trunc(y + h - 4 * s)));
  std::shared_ptr<gfx::Font> font = doc::FontManager::GetInstance()->GetFont("Microsoft Yahei");
  font->setPixelSize(16 * s);
  const QRectF bound = doc::FontManager::GetBound(title_, *font);
  const double tw = bound.width(), th = bound.height();
  const double left = std::max(textRect.left(), textRect.left() + (textRect.width() - tw) / 2);
  const double top = (h - th) / 2;
  canvas->save();
  canvas->clipRect(textRect);
  // The measured box is the ink's: its line is centred on it and only the text rectangle clips, so a title
  // without descenders keeps its lower half.
  gfx::DrawTextInRect(canvas, ui::ToQString(title_),
                      QRectF(QPointF(std::trunc(left), std::trunc(top)),
                             QPointF(std::trunc(left + tw), std::trunc(top + th))),
                      "system_16", 0xFF333333, gfx::kTextSingleLine | gfx::kTextVCenter | gfx::kTextNoClip, s);
  canvas->restore();
}

// ---- TabStrip ----

TabStrip::TabStrip() {
  innerBox_ = new ui::VBox;
  Add(innerBox_);
  headerBox_ = new ui::VBox;
  headerBox_->SetAttribute(std::string("height"), std::to_string(kHeaderHeight));
  headerBox_->SetAttribute(std::string("name"), std::string("box_header"));
  innerBox_->Add(headerBox_);
  contentBox_ = new ui::VBox;
  contentBox_->SetAttribute(std::string("name"), std::string("box_content"));
  innerBox_->Add(contentBox_);
  innerBox_->SetName(std::string("box_tab_strip"));
  SetName(std::string("tab_strip"));
  // Presses over the header row reach the strip.
  innerBox_->SetMouseEnabled(false);
  headerBox_->SetMouseEnabled(false);
}

TabStrip::~TabStrip() {
  // The boxes delete the contents themselves.
  for (Tab* tab : tabs_) {
    tab->quiet_ = true;
    delete tab;
  }
}

Tab* TabStrip::CreateNewTab(const std::string& title) {
  Tab* tab = new Tab(this, title);
  tabs_.push_back(tab);
  if (!activeTab_) activeTab_ = tab;
  return tab;
}

void TabStrip::SelectTab(Tab* tab) {
  for (Tab* each : tabs_) {
    ui::Control* content = each->GetContent();
    if (each == tab) activeTab_ = tab;
    if (content) content->SetVisible(each == tab);
  }
  Invalidate();
}

void TabStrip::SelectTab(int index) {
  SelectTab(index >= 0 && size_t(index) < tabs_.size() ? tabs_[size_t(index)] : nullptr);
}

void TabStrip::CloseTab(Tab* tab) {
  const auto it = std::find(tabs_.begin(), tabs_.end(), tab);
  if (it == tabs_.end()) return;
  if (activeTab_ == tab) activeTab_ = nullptr;
  tabs_.erase(it);
  delete tab;
  Invalidate();
}

Tab* TabStrip::TabAt(ui::UiPoint point) const {
  const double px = point.x - rect_.left, py = point.y - rect_.top;
  for (Tab* tab : tabs_) {
    const QRectF& r = tab->headerRect_;
    if (r.x() < px && px < r.x() + r.width() && r.y() < py && py < r.y() + r.height()) return tab;
  }
  return nullptr;
}

void TabStrip::OnHeaderMouseDown(const ui::EventArgs& msg) {
  if (Tab* tab = TabAt(msg.ptMouse)) SelectTab(tab);
}

void TabStrip::OnHeaderDoubleClick(const ui::EventArgs& msg) {
  if (Tab* tab = TabAt(msg.ptMouse)) CloseTab(tab);
}

void TabStrip::HandleMessage(ui::EventArgs& msg) {
  switch (msg.Type) {
    case ui::kEventMouseMove:
      OnHeaderMouseOver(msg);
      break;
    case ui::kEventMouseButtonDown:
      OnHeaderMouseDown(msg);
      break;
    // The toolkit reports a double click as kEventMouseDoubleClick.
    case ui::kEventInternalDoubleClick:
    case ui::kEventMouseDoubleClick:
      OnHeaderDoubleClick(msg);
      break;
    default:
      LOG_VERB("tab message:%s", msg.ToString().c_str());
      break;
  }
  ui::Control::HandleMessage(msg);
}

void TabStrip::Paint(ui::RenderContext* context, const ui::UiRect& rcPaint) {
  BaseControl::Paint(context, rcPaint);
  if (!context || !context->GetCanvas()) return;
  gfx::Canvas* canvas = context->GetCanvas();
  const double s = Scale();
  canvas->drawRect(QRectF(rect_.left, rect_.top, rect_.GetWidth(), kHeaderHeight * s), gfx::Paint(kHeaderRowColor));
  canvas->save();
  canvas->translate(rect_.left, rect_.top);
  for (size_t i = 0; i < tabs_.size(); ++i)
    tabs_[i]->PaintHeader(context, QRectF(double(i) * kTabWidth * s, 0, kTabWidth * s, kHeaderHeight * s));
  canvas->restore();
}

}  // namespace gui
