#include "screen_svg.h"

#include <gtest/gtest.h>

#include <string>

#include "console.h"
#include "test_support.h"

namespace updater {
namespace {

// A blank screen in light grey on black with `text` at row 3, column 5 in `attribute`.
ScreenState WithText(std::string_view text, std::uint8_t attribute) {
  ScreenState screen;
  for (std::size_t i = 0; i < text.size(); ++i) {
    screen.At(3, 5 + static_cast<int>(i)) = {static_cast<std::uint8_t>(text[i]), attribute};
  }
  return screen;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(SvgColour, TheSixteenColoursOfTheTextModes) {
  const std::pair<int, const char*> cases[] = {
      {0, "#000000"}, {1, "#0000AA"}, {6, "#AA5500"},  {7, "#AAAAAA"},
      {8, "#555555"}, {9, "#5555FF"}, {14, "#FFFF55"}, {15, "#FFFFFF"},
  };
  for (const auto& [colour, rgb] : cases) EXPECT_EQ(SvgColour(colour), rgb) << colour;
}

TEST(ScreenToSvg, ColoursGoToTheirCellsAndBlanksDrawNoText) {
  const std::string svg = ScreenToSvg(WithText("AB", Attribute(kYellow, kBlue)), "t");
  // Row 3 in three background runs: black, the two blue cells, black.
  EXPECT_NE(svg.find("<rect x=\"0\" y=\"32\" width=\"36\" height=\"16\" fill=\"#000000\"/>"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<rect x=\"36\" y=\"32\" width=\"18\" height=\"16\" fill=\"#0000AA\"/>"),
            std::string::npos);
  EXPECT_NE(svg.find("<rect x=\"54\" y=\"32\" width=\"666\" height=\"16\" fill=\"#000000\"/>"),
            std::string::npos);
  EXPECT_EQ(Count(svg, "<rect"), 25u + 2u);  // one per plain row, three on row 3
  // The one text run, each glyph on its cell, in yellow.
  EXPECT_EQ(Count(svg, "<text"), 1u);
  EXPECT_NE(svg.find("<text x=\"36 45\" y=\"44\" fill=\"#FFFF55\">AB</text>"), std::string::npos)
      << svg;
  // A blinking background bit never reaches the screen: background 9 shows blue.
  const std::string blinking =
      ScreenToSvg(WithText("A", Attribute(kWhite, kBlue) | testing::kBlinkBit), "t");
  EXPECT_NE(blinking.find("width=\"9\" height=\"16\" fill=\"#0000AA\""), std::string::npos);
}

TEST(ScreenToSvg, GlyphsAreCodePage437AsUnicodeAndEscaped) {
  const std::string svg =
      ScreenToSvg(WithText("\xC9\xCD\xB0\x01 <&>", Attribute(kWhite, kBlack)), "a<b");
  EXPECT_NE(svg.find(">\u2554\u2550\u2591\u263A &lt;&amp;&gt;</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<title>a&lt;b</title>"), std::string::npos);
}

TEST(ScreenToSvg, RunsSplitWhereTheForegroundChanges) {
  ScreenState screen = WithText("ab  cd", Attribute(kWhite, kBlue));
  screen.At(3, 9).attribute = Attribute(kYellow, kBlue);   // "c"
  screen.At(3, 10).attribute = Attribute(kYellow, kBlue);  // "d"
  const std::string svg = ScreenToSvg(screen, "t");
  EXPECT_NE(svg.find("fill=\"#FFFFFF\">ab</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<text x=\"72 81\" y=\"44\" fill=\"#FFFF55\">cd</text>"), std::string::npos)
      << svg;
  // Blanks inside a run of one colour stay in it, so the glyphs keep their cells.
  const std::string inside = ScreenToSvg(WithText("a  b", Attribute(kWhite, kBlue)), "t");
  EXPECT_NE(inside.find("<text x=\"36 45 54 63\" y=\"44\" fill=\"#FFFFFF\">a  b</text>"),
            std::string::npos)
      << inside;
}

TEST(ScreenToSvg, TheCursorShowsItsScanLinesInTheCellsForeground) {
  ScreenState screen = WithText("x", Attribute(kYellow, kBlue));
  screen.row = 3;
  screen.column = 5;
  screen.cursorShape = {6, 7};
  EXPECT_EQ(ScreenToSvg(screen, "t").find("id=\"cursor\""), std::string::npos);  // hidden
  screen.cursorVisible = true;
  const std::string underline = ScreenToSvg(screen, "t");
  EXPECT_NE(underline.find("<rect id=\"cursor\" x=\"36\" y=\"44\" width=\"9\" height=\"4\" "
                           "fill=\"#FFFF55\">"),
            std::string::npos)
      << underline;
  screen.cursorShape = {0, 7};
  screen.column = 81;  // past the end of the row: shown on its last cell
  const std::string block = ScreenToSvg(screen, "t");
  EXPECT_NE(block.find("<rect id=\"cursor\" x=\"711\" y=\"32\" width=\"9\" height=\"16\""),
            std::string::npos)
      << block;
}

}  // namespace
}  // namespace updater
