#pragma once
// Highlights a note's lines while they are laid out: dates in orange, "#" tags white on grey, and a line
// that ends in "ok" white on green as a whole. Each handler reads only the line's text and answers format
// runs over it; the chain asks them in the order date, URL, tag, "ok" and lists their runs in that order.
#include <QRegularExpression>
#include <memory>
#include <string>
#include <vector>

#include "doc/DocumentCallbacks.h"
#include "doc/InlineFormat.h"

namespace doc {
class TextDocument;
}

namespace layout_handler {

using Runs = std::vector<std::shared_ptr<ft::JotletFormat>>;

class BaseLayoutHandler : public node::INodeLayoutHandler {
 public:
  explicit BaseLayoutHandler(doc::TextDocument* document) : document_(document) {}
  virtual ~BaseLayoutHandler() = default;

  void SetLayoutContext(void* context) override { context_ = context; }
  // Adds a run for each match of `expression` in `text`, left to right; matches do not overlap.
  void MatchPattern(const std::u16string& text, int line, const QRegularExpression& expression, Runs* runs);
  // Adds one run of this handler's format.
  void AddFormat(int start, int length, Runs* runs);
  void Enable() { enabled_ = true; }

 protected:
  // The format of this handler's runs.
  virtual const ft::TextInlineFormat& Format() const = 0;

 private:
  doc::TextDocument* document_;
  void* context_ = nullptr;
  bool enabled_ = true;
};

// Dates such as 2022-5-6: two to four ASCII digits, a dash, one or two digits, a dash, one or two digits.
class DateLayoutHandler : public BaseLayoutHandler {
 public:
  using BaseLayoutHandler::BaseLayoutHandler;
  Runs HandleLayout(const std::u16string& text, int line) override;
  static const QRegularExpression& Expression();
  static constexpr uint32_t kColor = 0xFFFC7600;

 protected:
  const ft::TextInlineFormat& Format() const override;
};

// Links are left as they are: no runs.
class UrlLayoutHandler : public BaseLayoutHandler {
 public:
  using BaseLayoutHandler::BaseLayoutHandler;
  Runs HandleLayout(const std::u16string&, int) override { return {}; }

 protected:
  const ft::TextInlineFormat& Format() const override;
};

// Tags: "#" followed by one or more characters up to the next space (any Unicode space, U+3000 included).
class TagLayoutHandler : public BaseLayoutHandler {
 public:
  using BaseLayoutHandler::BaseLayoutHandler;
  Runs HandleLayout(const std::u16string& text, int line) override;
  static const QRegularExpression& Expression();
  static constexpr uint32_t kColor = 0xFFFFFFFF;
  static constexpr uint32_t kBackgroundColor = 0xFFBFC0C2;

 protected:
  const ft::TextInlineFormat& Format() const override;
};

// A line whose last two units are "ok" (lower case) is finished: one run over the whole line.
class OKLayoutHandler : public BaseLayoutHandler {
 public:
  using BaseLayoutHandler::BaseLayoutHandler;
  Runs HandleLayout(const std::u16string& text, int line) override;
  static constexpr uint32_t kColor = 0xFFFFFFFF;
  static constexpr uint32_t kBackgroundColor = 0xFF00AA00;

 protected:
  const ft::TextInlineFormat& Format() const override;
};

class LayoutHandlerChain : public node::INodeLayoutHandler {
 public:
  explicit LayoutHandlerChain(doc::TextDocument* document);
  Runs HandleLayout(const std::u16string& text, int line) override;
  void SetLayoutContext(void*) override {}

 private:
  doc::TextDocument* document_;
  std::vector<std::shared_ptr<BaseLayoutHandler>> handlers_;
};

}  // namespace layout_handler
