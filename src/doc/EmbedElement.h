#pragma once
// Inline elements of a line: images and formulas, each one object character in the text. The editor loads
// their pictures; the formula's picture fields are written by the loader.
#include <QRectF>
#include <memory>
#include <string>

namespace ft {

enum class FormatEmbedType { none = 0, image = 1, table = 2, latex = 3 };

class InlineEmbedImage;
class InlineEmbedLatex;

// Documents hold elements by shared pointer; a load in progress holds them weakly.
class TextEmbedElement : public std::enable_shared_from_this<TextEmbedElement> {
 public:
  virtual ~TextEmbedElement() = default;
  virtual FormatEmbedType GetType() const = 0;
  InlineEmbedImage* GetEmbedImage();
  InlineEmbedLatex* GetEmbedLatex();

  int node_index = 0;  // the line that holds the element when it was last handed out for loading
};

class InlineEmbedImage : public TextEmbedElement {
 public:
  FormatEmbedType GetType() const override { return FormatEmbedType::image; }
  // The size the image is shown at: the display size, or the intrinsic size where that is 0 or less.
  int ShownWidth() const { return width > 0 ? width : intrinsic_width; }
  int ShownHeight() const { return height > 0 ? height : intrinsic_height; }

  std::string url;             // UTF-8
  int width = 0;               // display size in document units
  int height = 0;
  int intrinsic_width = 0;     // the picture's own size
  int intrinsic_height = 0;
  QRectF rect;                 // as laid out, relative to its line's node
};

class InlineEmbedLatex : public TextEmbedElement {
 public:
  FormatEmbedType GetType() const override { return FormatEmbedType::latex; }

  std::string formula;  // UTF-8
  std::string svg;      // rendered SVG, filled by the loader on the UI thread
  int width = 0;        // picture size in document units, 0 until rendered
  int height = 0;
  double font_size = 16;       // of the surrounding text, in pixels
  bool failed = false;  // it could not be rendered: its source is shown in its place, marked as failed
};

inline InlineEmbedImage* TextEmbedElement::GetEmbedImage() {
  return GetType() == FormatEmbedType::image ? static_cast<InlineEmbedImage*>(this) : nullptr;
}
inline InlineEmbedLatex* TextEmbedElement::GetEmbedLatex() {
  return GetType() == FormatEmbedType::latex ? static_cast<InlineEmbedLatex*>(this) : nullptr;
}

}  // namespace ft
