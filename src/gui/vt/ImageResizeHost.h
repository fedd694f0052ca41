#pragma once
// What the image-resize frame needs of the editor that hosts it and of the image it resizes.
#include <memory>

#include "gui/vt/Rect.h"

namespace vt {

struct ImageBox {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};

// An inline image of the document.
class IResizableImage {
 public:
  virtual int GetIntrinsicWidth() const = 0;
  virtual int GetIntrinsicHeight() const = 0;
  virtual void SetDisplaySize(int width, int height) = 0;
  // The laid-out rectangle, relative to the image's node.
  virtual ImageBox GetLayoutRect() const = 0;

 protected:
  ~IResizableImage() = default;
};

// A click on an image: the image, its rectangle in its line, the line's offset in the document and the
// document node that holds it.
struct HitImage {
  IResizableImage* image = nullptr;
  ImageBox rect;
  float lineOffset = 0;
  int nodeIndex = 0;
};

class IImageResizeHost {
 public:
  virtual void SetCursorType(int type) = 0;
  virtual void Invalidate() = 0;
  // The document changed (runs the content-change actions, counts one change).
  virtual void OnDocumentChanged() = 0;
  virtual void UpdateNode(int nodeIndex) = 0;
  virtual Rect GetNodeRect(int nodeIndex) = 0;

 protected:
  ~IImageResizeHost() = default;
};

}  // namespace vt
