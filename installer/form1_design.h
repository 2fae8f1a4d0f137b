// The stored design of the main window Form1: its frame and its components
// with their positions, sizes, initial states, captions, fonts and colours.
#pragma once

#include <cstdint>

namespace vex::installer {

enum class FormComponent { SpeedButton1, ProgressBar1, Label1, Memo1 };

enum class ComponentKind {
  FlatButton,     // never clicked by the user: its click action is invoked from code
  ProgressBar,
  AutoSizeLabel,  // sized to its text
  ReadOnlyMemo,   // multi-line, read-only, vertical scroll bar
};

struct Colour {
  std::uint8_t red, green, blue;
};

struct FontDesign {
  const char* face;  // the toolkit picks the nearest installed match
  int heightPx;      // character height in pixels
  bool bold;
};

struct ComponentDesign {
  FormComponent component;
  ComponentKind kind;
  int left, top, width, height;  // client pixels; an auto-size label has no stored size
  bool enabled;
  bool visible;
  const char* caption;
  FontDesign font;
  Colour textColour;
};

inline constexpr int FORM1_COMPONENT_COUNT = 4;

struct FormDesign {
  const char* caption;
  int clientWidth, clientHeight;  // fixed: the window cannot be resized
  Colour background;
  FontDesign defaultFont;
  ComponentDesign components[FORM1_COMPONENT_COUNT];
};

const FormDesign& Form1Design();

}  // namespace vex::installer
