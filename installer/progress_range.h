// The progress bar's position and maximum as the form keeps them, whatever
// draws the bar: the position never leaves 0 .. maximum.
#pragma once

#include <algorithm>

namespace vex::installer {

struct ProgressRange {
  int position = 0;
  int maximum = 100;  // the bar's stored default
};

inline void SetPosition(ProgressRange& range, int position) {
  range.position = std::clamp(position, 0, range.maximum);
}

inline void SetMaximum(ProgressRange& range, int maximum) {
  range.maximum = std::max(maximum, 0);
  range.position = std::min(range.position, range.maximum);
}

}  // namespace vex::installer
