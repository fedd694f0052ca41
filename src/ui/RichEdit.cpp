#include "ui/RichEdit.h"

#include <QString>

#include "ui/ColorUtil.h"
#include "ui/DpiManager.h"
#include "ui/TextUtil.h"
#include "ui/WinMessages.h"
#include "ui/Window.h"

namespace ui {
namespace {
QString Q(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
}  // namespace

RichEdit::RichEdit() {
  SetCursorType(kCursorIBeam);
  int pad = DpiManager::GetInstance()->ScaleInt(4);
  layout_->SetPadding(UiRect(pad, pad, pad, pad), false);
}

RichEdit::~RichEdit() = default;

std::string RichEdit::GetUTF8Text() const { return Q(text_).toStdString(); }

void RichEdit::SetUTF8Text(const std::string& text) {
  text_ = ToQString(text).toStdU16String();
  caret_ = int(text_.size());
  Invalidate();
}

std::wstring RichEdit::GetText() const { return Q(text_).toStdWString(); }
void RichEdit::SetText(const std::wstring& text) { SetUTF8Text(ToUtf8(text)); }

void RichEdit::SetCaret(int position) {
  caret_ = std::clamp(position, 0, int(text_.size()));
  Invalidate();
}

void RichEdit::SetAttribute(const std::wstring& name, const std::wstring& value) {
  std::string n = ToUtf8(name), v = ToUtf8(value);
  if (n == "text") SetUTF8Text(v);
  else if (n == "multiline") SetMultiLine(ParseBoolText(v));
  else if (n == "readonly") SetReadOnly(ParseBoolText(v));
  else if (n == "font") font_ = v;
  else if (n == "textcolor" || n == "normaltextcolor") textColor_ = ColorUtil::String2IntColor(v);
  else if (n == "prompttext") prompt_ = v;
  else if (n == "promptcolor") promptColor_ = ColorUtil::String2IntColor(v);
  else {
    ScrollableBox::SetAttribute(name, value);
    return;
  }
  Invalidate();
}

void RichEdit::Insert(const std::u16string& text) {
  if (readOnly_ || text.empty()) return;
  text_.insert(size_t(caret_), text);
  caret_ += int(text.size());
  Changed();
}

void RichEdit::Changed() {
  Invalidate();
  SendEvent(kEventTextChange);
}

UiRect RichEdit::TextRect() const {
  UiRect r = GetInnerRect();
  return r;
}

int RichEdit::CaretFromX(int x) const {
  gfx::Font font = gfx::FontTable::Get(font_, DpiManager::GetInstance()->GetScalef());
  std::vector<float> ends = font.characterEnds(Q(text_));
  int rel = x - TextRect().left;
  float start = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    if (rel < (start + ends[i]) / 2) return int(i);
    start = ends[i];
  }
  return int(text_.size());
}

void RichEdit::HandleMessage(EventArgs& msg) {
  if (msg.isPropagationStopped()) return;
  switch (msg.Type) {
    case kEventChar: {
      char16_t ch = char16_t(msg.chKey);
      if (ch == u'\r') {
        if (multiLine_) Insert(u"\n");
        return;
      }
      if (ch == u'\t' && !wantTab_) return;
      if (ch < 0x20 && ch != u'\t') return;  // control characters (Backspace, Ctrl+letters) are keys here
      Insert(std::u16string(1, ch));
      return;
    }
    case kEventKeyDown:
      switch (msg.wParam) {
        case VK_BACK:
          if (!readOnly_ && caret_ > 0) {
            int n = (caret_ >= 2 && QChar::isLowSurrogate(text_[size_t(caret_ - 1)])) ? 2 : 1;
            text_.erase(size_t(caret_ - n), size_t(n));
            caret_ -= n;
            Changed();
          }
          return;
        case VK_DELETE:
          if (!readOnly_ && caret_ < int(text_.size())) {
            int n = QChar::isHighSurrogate(text_[size_t(caret_)]) && caret_ + 1 < int(text_.size()) ? 2 : 1;
            text_.erase(size_t(caret_), size_t(n));
            Changed();
          }
          return;
        case VK_LEFT: SetCaret(caret_ - 1); return;
        case VK_RIGHT: SetCaret(caret_ + 1); return;
        case VK_HOME: SetCaret(0); return;
        case VK_END: SetCaret(int(text_.size())); return;
        case VK_RETURN:
          if (!multiLine_) SendEvent(kEventReturn);
          return;
        default: return;
      }
    case kEventMouseButtonDown:
      if (!multiLine_) SetCaret(CaretFromX(msg.ptMouse.x));
      else SetCaret(int(text_.size()));
      ScrollableBox::HandleMessage(msg);
      return;
    default:
      ScrollableBox::HandleMessage(msg);
  }
}

void RichEdit::Paint(RenderContext* context, const UiRect& rcPaint) {
  ScrollableBox::Paint(context, rcPaint);
  UiRect r = TextRect();
  if (r.IsEmpty()) return;
  const float scale = DpiManager::GetInstance()->GetScalef();
  QRectF rect(r.left, r.top, r.GetWidth(), r.GetHeight());
  unsigned flags = multiLine_ ? gfx::kTextTop : (gfx::kTextSingleLine | gfx::kTextVCenter);
  gfx::Canvas* canvas = context->GetCanvas();
  if (text_.empty() && !prompt_.empty() && !IsFocused()) {
    gfx::DrawTextInRect(canvas, ToQString(prompt_), rect, font_, promptColor_, flags, scale);
    return;
  }
  gfx::DrawTextInRect(canvas, Q(text_), rect, font_, textColor_, flags, scale);
  if (!IsFocused() || readOnly_) return;
  // The caret: after the text before it on its line.
  gfx::Font font = gfx::FontTable::Get(font_, scale);
  gfx::FontMetrics m = font.metrics();
  std::u16string before = text_.substr(0, size_t(caret_));
  size_t nl = before.rfind(u'\n');
  int line = 0;
  for (char16_t c : before) line += c == u'\n';
  std::u16string lineText = nl == std::u16string::npos ? before : before.substr(nl + 1);
  double x = r.left + font.measureText(Q(lineText));
  double lineHeight = m.height() + m.leading;
  double top = multiLine_ ? r.top + line * lineHeight : r.top + (r.GetHeight() - m.height()) / 2.0;
  canvas->drawRect(QRectF(x, top, std::max(1.0, double(scale)), m.height()), gfx::Paint(textColor_));
}

}  // namespace ui
