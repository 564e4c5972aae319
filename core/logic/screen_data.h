#pragma once
// The constant data of the screens that a profile carries: the 16 colours of the PC
// text palette, boxes and placed lines. Data only; drawing it is the screens' part.

#include <string_view>

namespace updater {

// By the numbers the attribute byte holds. As a background only the low three bits
// reach the screen: light blue shows as blue.
enum PcColour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};


// A framed box: its columns and rows, and the colour it is drawn in.
struct BoxSpec {
  int left;
  int top;
  int right;
  int bottom;
  PcColour fg;
  PcColour bg;
};

// A line of text placed at a row and column.
struct IntroLine {
  int row;
  int column;
  std::string_view text;
};

}  // namespace updater
