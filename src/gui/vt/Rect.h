#pragma once
// The rectangle of drawn widgets and tree rows: position and size in doubles.
namespace vt {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

}  // namespace vt
