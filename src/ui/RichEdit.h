#pragma once
// A text input: typed characters, Backspace/Delete, the arrows, Home/End, Return; the committed text of an input
// method arrives as characters.
#include <string>

#include "gfx/TextLayout.h"
#include "ui/ScrollableBox.h"

namespace ui {

class RichEdit : public ScrollableBox {
 public:
  RichEdit();
  ~RichEdit() override;

  virtual std::string GetUTF8Text() const;
  virtual void SetUTF8Text(const std::string& text);
  std::wstring GetText() const;
  void SetText(const std::wstring& text);
  bool IsMultiLine() const { return multiLine_; }
  void SetMultiLine(bool multiLine) { multiLine_ = multiLine; }
  bool IsReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  // Caret position in UTF-16 units.
  int GetCaret() const { return caret_; }
  void SetCaret(int position);

  using Control::SetAttribute;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void HandleMessage(EventArgs& msg) override;
  void Paint(RenderContext* context, const UiRect& rcPaint) override;

 private:
  void Insert(const std::u16string& text);
  void Changed();
  UiRect TextRect() const;
  int CaretFromX(int x) const;

  std::u16string text_;
  int caret_ = 0;
  bool multiLine_ = false;
  bool readOnly_ = false;
  std::string font_ = "system_14";
  uint32_t textColor_ = 0xFF333333;
  std::string prompt_;
  uint32_t promptColor_ = 0xFFA0A0A0;
};

}  // namespace ui
