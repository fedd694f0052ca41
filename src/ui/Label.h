/*
 * Text controls, each written once as a template over `Base` (a plain Control or a Box) and built
 * up in layers. `LabelTemplate` adds a UTF-8 text, a font id, alignment flags, padding, per-state
 * colours and a cached text layout. `ButtonTemplate` centres the text and turns the hot state on.
 * `CheckBoxTemplate` adds a selection flag, a painted indicator and colours for the selected
 * state. `OptionTemplate` deselects same-group options in the window when one is selected. Skin
 * attributes pass down the `ApplyAttribute` chain, and each layer hands names it does not know to
 * its base.
 */
#pragma once
// Text controls as templates over a plain control or a box: label, button, check box and option.
#include <algorithm>
#include <array>
#include <string>

#include "gfx/TextLayout.h"
#include "ui/Box.h"
#include "ui/ColorUtil.h"
#include "ui/DpiManager.h"
#include "ui/GlobalManager.h"
#include "ui/TextUtil.h"
#include "ui/Window.h"

namespace ui {

// Text-format flags of SetTextStyle (the canvas's text flags).
inline constexpr UINT DT_LEFT = gfx::kTextLeft;
inline constexpr UINT DT_CENTER = gfx::kTextCenter;
inline constexpr UINT DT_RIGHT = gfx::kTextRight;
inline constexpr UINT DT_VCENTER = gfx::kTextVCenter;
inline constexpr UINT DT_BOTTOM = gfx::kTextBottom;
inline constexpr UINT DT_SINGLELINE = gfx::kTextSingleLine;
inline constexpr UINT DT_END_ELLIPSIS = gfx::kTextEndEllipsis;
inline constexpr UINT DT_NOCLIP = gfx::kTextNoClip;

// Texts by id from the language file; the id itself when it has no text.
std::string LookupLanguageText(const std::string& id);

template <typename Base>
class LabelTemplate : public Base {
 public:
  // Slot 0 is the colour `CurrentTextColor` falls back to when the current state's slot is empty.
  LabelTemplate() { textColors_[0] = "textdefaultcolor"; }

  virtual std::wstring GetText() const { return ToWide(text_); }
  virtual std::string GetUTF8Text() const { return text_; }
  virtual void SetText(const std::wstring& text) { SetUTF8Text(ToUtf8(text)); }
  virtual void SetUTF8Text(const std::string& text) {
    // Equal text returns at once, so setting the same text again costs no relayout or repaint.
    if (text == text_) return;
    text_ = text;
    // With an auto width or height the control's size follows its text, so the ancestors are
    // arranged again; fixed sizes only need a repaint.
    if (this->GetFixedWidth() == DUI_LENGTH_AUTO || this->GetFixedHeight() == DUI_LENGTH_AUTO) this->ArrangeAncestor();
    this->Invalidate();
  }
  virtual void SetUTF8TextId(const std::string& id) { SetUTF8Text(LookupLanguageText(id)); }
  virtual bool HasHotState() { return false; }

  UINT GetTextStyle() const { return style_; }
  void SetTextStyle(UINT style) {
    style_ = style;
    this->Invalidate();
  }
  UiRect GetTextPadding() const { return textPadding_; }
  void SetTextPadding(UiRect padding, bool needDpiScale = true) {
    // The padding is kept in device pixels; pass false when it is already scaled.
    if (needDpiScale) DpiManager::GetInstance()->ScaleRect(padding);
    textPadding_ = padding;
    // Padding changes the measured size only for auto dimensions; otherwise a repaint is enough.
    if (this->GetFixedWidth() == DUI_LENGTH_AUTO || this->GetFixedHeight() == DUI_LENGTH_AUTO) this->ArrangeAncestor();
    else this->Invalidate();
  }
  bool IsSingleLine() const { return style_ & DT_SINGLELINE; }
  void SetSingleLine(bool single) {
    if (single == IsSingleLine()) return;
    // Only the DT_SINGLELINE bit changes; the other flags stay as they are.
    style_ = single ? (style_ | DT_SINGLELINE) : (style_ & ~DT_SINGLELINE);
    this->Invalidate();
  }
  bool IsLineLimit() const { return lineLimit_; }
  // `PaintText` keeps the end ellipsis on wrapped text only while this is set or `maxLines_` is
  // nonzero.
  void SetLineLimit(bool limit) {
    if (limit == lineLimit_) return;
    lineLimit_ = limit;
    this->Invalidate();
  }
  std::string GetFont() const { return font_; }
  void SetFont(const std::string& fontId) {
    font_ = fontId;
    this->Invalidate();
  }
  void SetStateTextColor(ControlStateType state, const std::string& color) {
    textColors_[size_t(state)] = color;
    this->Invalidate();
  }
  std::string GetStateTextColor(ControlStateType state) const { return textColors_[size_t(state)]; }

  // Wrapped text shows at most this many lines, the last one cut with "…"; 0: no limit.
  int GetMaxLines() const { return maxLines_; }
  void SetMaxLines(int lines) {
    // Negative counts are clamped to 0, meaning no limit.
    lines = std::max(0, lines);
    if (lines == maxLines_) return;
    maxLines_ = lines;
    // The line count can only change the height, so only an auto height triggers arranging the
    // ancestors.
    if (this->GetFixedHeight() == DUI_LENGTH_AUTO) this->ArrangeAncestor();
    else this->Invalidate();
  }

  UiSize EstimateSize(UiSize available) override {
    UiSize s = Base::EstimateSize(available);
    // When both dimensions are fixed, the base estimate stands and no text is measured.
    if (this->GetFixedWidth() != DUI_LENGTH_AUTO && this->GetFixedHeight() != DUI_LENGTH_AUTO) return s;
    // Wrapped text takes the width the label gets: its own, or what it stretches over.
    const int width = this->GetFixedWidth() == DUI_LENGTH_AUTO ? 0 : s.cx;
    // Example: width 100 with padding 6 left and 6 right gives 88. A width of 10 would give -2,
    // which is raised to 1.
    const double maxWidth = width > 0 ? std::max(1, width - textPadding_.left - textPadding_.right) : 0;
    QSizeF t = gfx::MeasureTextInRect(ToQString(text_), font_, style_, maxWidth, DpiManager::GetInstance()->GetScalef(),
                                      maxLines_);
    // Measured sizes are truncated, then padding is added. Example: a measurement of 57.6 × 18.2
    // with padding 6/0/6/0 gives cx 69 and cy 18.
    if (this->GetFixedWidth() == DUI_LENGTH_AUTO) s.cx = int(t.width()) + textPadding_.left + textPadding_.right;
    if (this->GetFixedHeight() == DUI_LENGTH_AUTO) s.cy = int(t.height()) + textPadding_.top + textPadding_.bottom;
    return s;
  }

 protected:
  bool ApplyAttribute(const std::string& name, const std::string& value) override {
    // `r` is filled only by the "textpadding" branch. A value there that does not parse falls
    // through to `Base::ApplyAttribute`.
    UiRect r;
    if (name == "text") SetUTF8Text(value);
    else if (name == "textid") SetUTF8TextId(value);
    else if (name == "font") SetFont(value);
    else if (name == "align") {
      // Both horizontal bits are cleared first, so "left" leaves neither set. An unknown value
      // returns false with the bits already cleared.
      style_ &= ~(DT_CENTER | DT_RIGHT);
      if (value == "center") style_ |= DT_CENTER;
      else if (value == "right") style_ |= DT_RIGHT;
      else if (value != "left") return false;
    } else if (name == "valign") {
      // Same scheme for the vertical bits: "top" leaves neither DT_VCENTER nor DT_BOTTOM set.
      style_ &= ~(DT_VCENTER | DT_BOTTOM);
      if (value == "center") style_ |= DT_VCENTER;
      else if (value == "bottom") style_ |= DT_BOTTOM;
      else if (value != "top") return false;
    } else if (name == "singleline") SetSingleLine(ParseBoolText(value));
    else if (name == "maxlines") {
      int lines = 0;
      // An unparsable count rejects the attribute and leaves `maxLines_` unchanged.
      if (!ParseIntText(value, &lines)) return false;
      SetMaxLines(lines);
    } else if (name == "endellipsis") style_ = ParseBoolText(value) ? (style_ | DT_END_ELLIPSIS) : (style_ & ~DT_END_ELLIPSIS);
    else if (name == "textpadding" && ParseRectText(value, &r)) SetTextPadding(r);
    else if (name == "normaltextcolor") SetStateTextColor(kControlStateNormal, value);
    else if (name == "hottextcolor") SetStateTextColor(kControlStateHot, value);
    else if (name == "pushedtextcolor") SetStateTextColor(kControlStatePushed, value);
    else if (name == "disabledtextcolor") SetStateTextColor(kControlStateDisabled, value);
    else return Base::ApplyAttribute(name, value);
    // "align", "valign" and "endellipsis" write `style_` directly with no setter, so this repaint
    // covers them.
    this->Invalidate();
    return true;
  }

  virtual const std::string& CurrentTextColor() const {
    // A state with no colour of its own uses slot 0.
    const std::string& c = textColors_[size_t(this->GetState())];
    return c.empty() ? textColors_[0] : c;
  }

  // The text painted; a combo shows its selected element's.
  virtual std::string DisplayText() const { return text_; }

  void PaintText(RenderContext* context) override {
    const std::string text = DisplayText();
    // Empty text, or a rect that the padding deflates to nothing, paints nothing and keeps the
    // cached layout.
    if (text.empty()) return;
    UiRect r = this->GetPos();
    r.Deflate(textPadding_);
    if (r.IsEmpty()) return;
    UINT flags = style_;
    // Text that can be cut nowhere (not single-line, no line limit, no maximum) loses the ellipsis
    // flag, so the whole wrapped text is laid out.
    if (!lineLimit_ && !maxLines_ && !(flags & DT_SINGLELINE)) flags &= ~DT_END_ELLIPSIS;
    const float scale = DpiManager::GetInstance()->GetScalef();
    // The layout is kept while text, size, font, flags and scale stay the same.
    if (!laidOutValid_ || laidOutText_ != text || laidOutFont_ != font_ || laidOutFlags_ != flags ||
        laidOutScale_ != scale || laidOut_.size != QSizeF(r.GetWidth(), r.GetHeight())) {
      // The rect's position is not part of the cache key: the layout is sized to the rect and
      // drawn at its corner below.
      laidOut_ = gfx::LayOutTextInRect(ToQString(text), QSizeF(r.GetWidth(), r.GetHeight()), font_, flags, scale);
      laidOutText_ = text;
      laidOutFont_ = font_;
      laidOutFlags_ = flags;
      laidOutScale_ = scale;
      laidOutValid_ = true;
    }
    const std::string& color = CurrentTextColor();
    // The colour string is parsed only when it differs from the one parsed last time.
    if (color != colorText_) {
      colorText_ = color;
      colorValue_ = ColorUtil::String2IntColor(color);
    }
    gfx::DrawLaidOutText(context->GetCanvas(), laidOut_, QPointF(r.left, r.top), colorValue_);
  }

  std::string text_;
  std::string font_ = "system_14";
  // Labels default to left-aligned, vertically centred, single-line text with an end ellipsis.
  UINT style_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
  UiRect textPadding_;
  bool lineLimit_ = false;
  int maxLines_ = 0;
  // Indexed by `ControlStateType`, one slot per state.
  std::array<std::string, 4> textColors_;

 private:
  // Cache for `PaintText`, valid only once `laidOutValid_` is set by the first layout.
  gfx::LaidOutText laidOut_;
  std::string laidOutText_, laidOutFont_;
  UINT laidOutFlags_ = 0;
  float laidOutScale_ = 0;
  bool laidOutValid_ = false;
  // Last colour string and its parsed value, so unchanged colours skip `String2IntColor`.
  std::string colorText_;
  uint32_t colorValue_ = 0;
};

template <typename Base>
class ButtonTemplate : public LabelTemplate<Base> {
 public:
  // Buttons default to centred text.
  ButtonTemplate() { this->style_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS; }
  bool HasHotState() override { return true; }
};

template <typename Base>
class CheckBoxTemplate : public ButtonTemplate<Base> {
 public:
  // Check boxes go back to left-aligned text, which sits right of the indicator.
  CheckBoxTemplate() { this->style_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS; }
  bool IsSelected() const { return selected_; }
  // Changes the selection; with trigger, kEventSelect or kEventUnSelect goes to the handlers.
  virtual void Selected(bool selected, bool trigger = false) {
    // An unchanged selection sends no event, even with trigger set.
    if (selected_ == selected) return;
    selected_ = selected;
    this->Invalidate();
    if (trigger) this->SendEvent(selected ? kEventSelect : kEventUnSelect);
  }
  std::wstring GetSelectedTextColor() const { return ToWide(selectedTextColor_); }
  void SetSelectedTextColor(const std::wstring& color) { SetSelectedTextColor(ToUtf8(color)); }
  void SetSelectedTextColor(const std::string& color) {
    selectedTextColor_ = color;
    this->Invalidate();
  }
  std::wstring GetSelectedStateColor(ControlStateType state) const { return ToWide(selectedColors_[size_t(state)]); }
  void SetSelectedStateColor(ControlStateType state, const std::wstring& color) {
    SetSelectedStateColor(state, ToUtf8(color));
  }
  void SetSelectedStateColor(ControlStateType state, const std::string& color) {
    selectedColors_[size_t(state)] = color;
    this->Invalidate();
  }
  // Image paths per state of the selected background (type 2) and foreground (type 3). The toolkit keeps them;
  // painting uses colours only.
  std::wstring GetSelectedStateImage(ControlStateType state) const { return selectedImages_[size_t(state)]; }
  void SetSelectedStateImage(ControlStateType state, const std::wstring& path) {
    selectedImages_[size_t(state)] = path;
    this->Invalidate();
  }
  std::wstring GetSelectedForeStateImage(ControlStateType state) const { return selectedForeImages_[size_t(state)]; }
  void SetSelectedForeStateImage(ControlStateType state, const std::wstring& path) {
    selectedForeImages_[size_t(state)] = path;
    this->Invalidate();
  }
  bool ButtonClick(EventArgs& msg) override {
    // A click toggles the selection and sends the select or unselect event before the base click
    // handling runs.
    Selected(!selected_, true);
    return ButtonTemplate<Base>::ButtonClick(msg);
  }
  // The box (or, for options, the circle) left of the text that shows the selection.
  bool IsIndicatorShown() const { return indicator_; }
  void ShowIndicator(bool show) {
    indicator_ = show;
    this->Invalidate();
  }

 protected:
  void PaintText(RenderContext* context) override {
    if (!indicator_) {
      ButtonTemplate<Base>::PaintText(context);
      return;
    }
    // Example at scale 1.5: a side of 18, a box starting 3 pixels after the left padding and
    // centred vertically, and text shifted right by int(18 + 9) = 27.
    const double s = DpiManager::GetInstance()->GetScalef();
    const UiRect r = this->GetPos();
    const double side = 12 * s;
    QRectF box(r.left + this->textPadding_.left + 2 * s, (r.top + r.bottom - side) / 2.0, side, side);
    gfx::Canvas* canvas = context->GetCanvas();
    const bool round = IsRoundIndicator();
    // The white fill is drawn first, then the grey frame over it.
    gfx::Paint frame(0xFF808080, gfx::PaintStyle::stroke, float(s), true);
    gfx::Paint fill(0xFFFFFFFF, gfx::PaintStyle::fill, 0, true);
    if (round) {
      canvas->drawOval(box, fill);
      canvas->drawOval(box, frame);
    } else {
      canvas->drawRect(box, fill);
      canvas->drawRect(box, frame);
    }
    if (selected_) {
      gfx::Paint mark(0xFF333333, gfx::PaintStyle::fill, 0, true);
      if (round) {
        // Options get a dot of radius `side`/4 in the circle's centre.
        canvas->drawCircle(box.center(), side / 4, mark);
      } else {
        gfx::Paint tick(0xFF333333, gfx::PaintStyle::stroke, float(2 * s), true);
        // The tick's three points are fractions of the box side, so it scales with the box.
        canvas->drawPolyline({{box.left() + side * 0.2, box.top() + side * 0.5},
                              {box.left() + side * 0.42, box.top() + side * 0.72},
                              {box.left() + side * 0.8, box.top() + side * 0.28}},
                             tick);
      }
    }
    // The shift lasts for this paint only; restoring the padding keeps it from growing on each
    // repaint.
    const UiRect saved = this->textPadding_;
    this->textPadding_.left += int(side + 6 * s);
    ButtonTemplate<Base>::PaintText(context);
    this->textPadding_ = saved;
  }
  virtual bool IsRoundIndicator() const { return false; }

  bool ApplyAttribute(const std::string& name, const std::string& value) override {
    if (name == "selected") Selected(ParseBoolText(value), false);
    else if (name == "indicator") ShowIndicator(ParseBoolText(value));
    else if (name == "selectedtextcolor") SetSelectedTextColor(std::string(value));
    else if (name == "selectednormalcolor") SetSelectedStateColor(kControlStateNormal, value);
    else if (name == "selectedhotcolor") SetSelectedStateColor(kControlStateHot, value);
    else if (name == "selectedpushedcolor") SetSelectedStateColor(kControlStatePushed, value);
    else return ButtonTemplate<Base>::ApplyAttribute(name, value);
    return true;
  }
  const std::string& CurrentTextColor() const override {
    // While selected, a nonempty selected text colour overrides the per-state colours.
    if (selected_ && !selectedTextColor_.empty()) return selectedTextColor_;
    return ButtonTemplate<Base>::CurrentTextColor();
  }
  void PaintStateColors(RenderContext* context) override {
    const std::string& c = selectedColors_[size_t(this->GetState())];
    const std::string& normal = selectedColors_[0];
    // A selected control fills its whole rect with the state's selected colour, or the
    // normal-state one. When neither is set, the base paints its state colours.
    if (selected_ && (!c.empty() || !normal.empty())) {
      UiRect r = this->GetPos();
      context->GetCanvas()->drawRect(QRectF(r.left, r.top, r.GetWidth(), r.GetHeight()),
                                     gfx::Paint(ColorUtil::String2IntColor(c.empty() ? normal : c)));
      return;
    }
    ButtonTemplate<Base>::PaintStateColors(context);
  }

  bool selected_ = false;
  bool indicator_ = true;
  std::string selectedTextColor_;
  std::array<std::string, 4> selectedColors_;
  std::array<std::wstring, 4> selectedImages_;
  std::array<std::wstring, 4> selectedForeImages_;
};

template <typename Base>
class OptionTemplate : public CheckBoxTemplate<Base> {
 public:
  std::string GetGroup() const { return group_; }
  void SetGroup(const std::string& group) { group_ = group; }
  // Selecting an option deselects the others of its group in the same window.
  void Selected(bool selected, bool trigger = false) override {
    // An unchanged selection returns before the group is walked.
    if (selected == this->selected_) return;
    CheckBoxTemplate<Base>::Selected(selected, trigger);
    // Only selecting walks the group; deselecting, an empty group or a window without a root stops
    // here.
    if (!selected || group_.empty() || !this->GetWindow() || !this->GetWindow()->GetRoot()) return;
    DeselectGroup(this->GetWindow()->GetRoot(), trigger);
  }
  bool ButtonClick(EventArgs& msg) override {
    // A click always selects and never unselects, unlike a check box.
    Selected(true, true);
    return ButtonTemplate<Base>::ButtonClick(msg);
  }

 protected:
  bool IsRoundIndicator() const override { return true; }
  bool ApplyAttribute(const std::string& name, const std::string& value) override {
    if (name == "group") SetGroup(value);
    else return CheckBoxTemplate<Base>::ApplyAttribute(name, value);
    return true;
  }

 private:
  void DeselectGroup(Box* box, bool trigger) {
    for (Control* c : box->GetChildren()) {
      // The walk covers the window's whole tree from its root. The cast matches only options of
      // the same `Base`, so an `Option` never clears an `OptionBox`.
      if (auto* o = dynamic_cast<OptionTemplate<Base>*>(c); o && o != this && o->group_ == group_)
        o->CheckBoxTemplate<Base>::Selected(false, trigger);
      if (auto* b = dynamic_cast<Box*>(c)) DeselectGroup(b, trigger);
    }
  }
  std::string group_;
};

using Label = LabelTemplate<Control>;
using LabelBox = LabelTemplate<Box>;
using Button = ButtonTemplate<Control>;
using ButtonBox = ButtonTemplate<Box>;
using CheckBox = CheckBoxTemplate<Control>;
using CheckBoxBox = CheckBoxTemplate<Box>;
using Option = OptionTemplate<Control>;
using OptionBox = OptionTemplate<Box>;

}  // namespace ui
