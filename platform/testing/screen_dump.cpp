/*
 * Turns a screen into plain text and reads single rows, cells and attributes back out of it.
 * DumpScreen visits the cells once in row order and gives an attribute byte its letter and its
 * legend entry in the same step, so the letter grid and the legend agree. Rows and columns count
 * from 1, and the row and cell readers check or clip their coordinates before they touch the
 * screen.
 */
#include "screen_dump.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "cp437.h"

namespace updater {

namespace {

constexpr std::array<std::string_view, 16> kColourNames = {
    "black",     "blue",          "green",     "cyan",       "red",         "magenta",
    "brown",     "light grey",    "dark grey", "light blue", "light green", "light cyan",
    "light red", "light magenta", "yellow",    "white"};

constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool OnScreen(int row, int column) {
  return row >= 1 && row <= kRows && column >= 1 && column <= kColumns;
}

// The letter of the index-th attribute to appear. Past the 62 ASCII letters and digits
// come single-width Latin letters from U+0100 on, so even 256 attributes stay one column each.
std::string Letter(std::size_t index) {
  if (index < kLetters.size()) return std::string(1, kLetters[index]);
  std::string out;
  // Index 62 gives U+0100, and 255, the last one 256 attributes can reach, gives U+01C1.
  AppendUtf8(out, static_cast<char32_t>(0x100 + (index - kLetters.size())));
  return out;
}

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

std::string AttributeName(std::uint8_t attribute) {
  char hex[4];
  std::snprintf(hex, sizeof hex, "%02X", attribute);
  std::string name = hex;
  name += ' ';
  name += kColourNames[attribute & 0x0F];
  name += " on ";
  // Three bits only, because bit 7 stands for blinking: 0x9F reads "9F white on blue blinking".
  name += kColourNames[(attribute >> 4) & 0x07];
  if (attribute & 0x80) name += " blinking";
  return name;
}

std::string DumpScreen(const ScreenState& screen) {
  // Letter index + 1 per attribute byte; 0 while the attribute has not appeared yet.
  std::array<std::size_t, 256> letterOf{};
  std::string legend;
  std::size_t seen = 0;
  std::string out;
  for (int row = 1; row <= kRows; ++row) {
    std::string letters;
    for (int column = 1; column <= kColumns; ++column) {
      const std::uint8_t attribute = screen.At(row, column).attribute;
      if (letterOf[attribute] == 0) {
        // Stored one above the index, so the first attribute stores 1 and is shown as Letter(0),
        // "A".
        letterOf[attribute] = ++seen;
        legend += seen == 1 ? " " : ", ";
        legend += Letter(seen - 1) + "=" + AttributeName(attribute);
      }
      letters += Letter(letterOf[attribute] - 1);
    }
    out += TwoDigits(row) + "|" + GlyphsToUtf8(RowText(screen, row)) + "|" + letters + "\n";
  }
  out += "attributes:" + legend + "\n";
  out += "cursor: row " + std::to_string(screen.row) + " column " + std::to_string(screen.column) +
         (screen.cursorVisible ? " visible" : " hidden") + " shape " +
         std::to_string(screen.cursorShape.start) + "-" + std::to_string(screen.cursorShape.end) +
         "\n";
  return out;
}

std::string RowText(const ScreenState& screen, int row) {
  return CellsText(screen, row, 1, kColumns);
}

std::string CellsText(const ScreenState& screen, int row, int firstColumn, int lastColumn) {
  std::string text;
  if (row < 1 || row > kRows) return text;
  // Clipping both ends keeps At within the screen: columns -3 to 5 give the five bytes of 1 to 5.
  // A range that is reversed or wholly outside gives an empty text.
  for (int column = std::max(firstColumn, 1); column <= std::min(lastColumn, kColumns); ++column) {
    text += static_cast<char>(screen.At(row, column).character);
  }
  return text;
}

std::uint8_t AttributeAt(const ScreenState& screen, int row, int column) {
  return OnScreen(row, column) ? screen.At(row, column).attribute : 0xFF;
}

}  // namespace updater
