#pragma once
// What a document asks of its host (pictures, code blocks), tells its observers (changes), and asks of the
// layout handler (extra format runs over a line while it is laid out).
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "doc/InlineFormat.h"

namespace gfx {
class Canvas;
}

namespace ft {
class TextEmbedElement;
}

namespace doc {

class TextDocument;

class DocumentDelegate {
 public:
  virtual ~DocumentDelegate() = default;
  // The picture of an image URL or a formula; null while it is not loaded.
  virtual std::shared_ptr<QImage> GetImage(const std::string& url) = 0;
  virtual std::shared_ptr<QImage> GetLatexImage(const std::string& formula) = 0;
  // Elements whose pictures should be loaded; they live as long as the document.
  virtual void LoadResources(const std::vector<ft::TextEmbedElement*>& elements) = 0;
  // Draws the code block of `line` of `document` (the host's document, or a table cell in it) with its top-left
  // corner at the canvas origin.
  virtual void DrawCodeBlock(gfx::Canvas* canvas, TextDocument* document, int line) = 0;
  // The current code of the block of `line` of `document` (UTF-8), for a block that an editor holds.
  virtual std::string GetCodeBlockText(const TextDocument* document, int line) = 0;
  virtual void LoadResource(ft::TextEmbedElement* element) = 0;
};

// Observers of a document. Positions are in UTF-16 units of the document the change happened in.
class IDocumentAction {
 public:
  virtual ~IDocumentAction() = default;
  virtual void OnBeginChange() {}
  virtual void OnEndChange() {}
  virtual void OnInsert(int /*position*/, int /*length*/) {}
  virtual void OnDelete(int /*position*/, int /*length*/) {}
  virtual void OnSetFormat(int /*start*/, int /*end*/) {}
  virtual void OnDeleteFormat(int /*start*/, int /*end*/) {}
  // Undo or redo.
  virtual void OnApplyCommand() {}
  virtual void OnSetHeading(int /*line*/, int /*level*/) {}
  virtual void OnSetListLevel(int /*line*/, int /*level*/) {}
  // Once per finished change (a change bracket counts once).
  virtual void OnDocumentChanged() = 0;
};

}  // namespace doc

namespace node {

class INodeLayoutHandler {
 public:
  // Format runs over the text of a line (UTF-16); `line` is the line's number in its document.
  virtual std::vector<std::shared_ptr<ft::JotletFormat>> HandleLayout(const std::u16string& text, int line) = 0;
  virtual void SetLayoutContext(void* context) = 0;

 protected:
  ~INodeLayoutHandler() = default;
};

}  // namespace node
