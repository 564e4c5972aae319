/*
 * Draws a screen as SVG in three layers: background rectangles, then glyphs, then the cursor. Each
 * row is cut into runs of cells that share a colour, which keeps the document small while each
 * glyph still has its own place on the grid. Screen rows and columns count from 1 and pixels from
 * 0, hence the "- 1" in the coordinates. The helpers append to one string that ScreenToSvg builds
 * up, so the order of its calls is the order of painting.
 */
#include "screen_svg.h"

#include <algorithm>
#include <array>

#include "cp437.h"

namespace updater {

namespace {

// The colours of the PC's colour text modes, brown included.
constexpr std::array<std::string_view, 16> kPalette = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

// At 15 pixels the line-drawing glyphs overfill the 16-pixel cell from this baseline,
// so frames show without gaps.
constexpr int kBaseline = 12;

int Foreground(const Cell& cell) {
  return cell.attribute & 0x0F;
}
// Bit 7 is left out, so 0x9F and 0x1F both give blue (1) and blinking text looks like steady text
// in the picture.
int Background(const Cell& cell) {
  return (cell.attribute >> 4) & 0x07;
}
bool Blank(const Cell& cell) {
  return cell.character == ' ' || cell.character == 0;
}

// Quotes stay as they are because the result goes only into element content, never into an
// attribute value.
void AppendEscaped(std::string& out, char32_t codePoint) {
  switch (codePoint) {
    case '&':
      out += "&amp;";
      return;
    case '<':
      out += "&lt;";
      return;
    case '>':
      out += "&gt;";
      return;
    default:
      AppendUtf8(out, codePoint);
  }
}

std::string Number(int value) {
  return std::to_string(value);
}

// One rectangle per run of cells that share a background.
void AppendBackgrounds(std::string& out, const ScreenState& screen, int row) {
  const int y = (row - 1) * kSvgCellHeight;
  for (int column = 1; column <= kColumns;) {
    const int colour = Background(screen.At(row, column));
    int end = column;
    while (end < kColumns && Background(screen.At(row, end + 1)) == colour) ++end;
    // `end` is the last cell of the run, not the one after it: columns 3 to 5 give x 18 and width
    // 27.
    out += "<rect x=\"" + Number((column - 1) * kSvgCellWidth) + "\" y=\"" + Number(y) +
           "\" width=\"" + Number((end - column + 1) * kSvgCellWidth) + "\" height=\"" +
           Number(kSvgCellHeight) + "\" fill=\"" + std::string(SvgColour(colour)) + "\"/>\n";
    column = end + 1;
  }
}

// One text element per run of cells that share a foreground, blanks at its ends left
// out. Every glyph gets its own x, so the grid holds whatever the font's advance.
void AppendTexts(std::string& out, const ScreenState& screen, int row) {
  const int baseline = (row - 1) * kSvgCellHeight + kBaseline;
  for (int column = 1; column <= kColumns;) {
    if (Blank(screen.At(row, column))) {
      ++column;
      continue;
    }
    const int colour = Foreground(screen.At(row, column));
    int end = column;
    for (int next = column + 1; next <= kColumns; ++next) {
      const Cell& cell = screen.At(row, next);
      // A blank has no visible foreground, so it neither breaks the run nor moves `end`. In "A B "
      // of one colour the run ends at B: the inner blank is kept and the trailing one dropped.
      if (Blank(cell)) continue;
      if (Foreground(cell) != colour) break;
      end = next;
    }
    std::string positions;
    std::string glyphs;
    for (int c = column; c <= end; ++c) {
      if (c != column) positions += ' ';
      // One x for each character of the text: columns 3 and 4 give "18 27". An escaped glyph such
      // as "&amp;" still counts as one character once parsed, so the two lists stay in step.
      positions += Number((c - 1) * kSvgCellWidth);
      AppendEscaped(glyphs, GlyphCodePoint(screen.At(row, c).character));
    }
    out += "<text x=\"" + positions + "\" y=\"" + Number(baseline) + "\" fill=\"" +
           std::string(SvgColour(colour)) + "\">" + glyphs + "</text>\n";
    column = end + 1;
  }
}

// The PC cursor: scan lines start..end of the cell's 8, in the cell's foreground,
// blinking.
void AppendCursor(std::string& out, const ScreenState& screen) {
  // A row off the screen hides the cursor, while a column off it is moved to the nearest edge:
  // column 81 draws on cell 80.
  if (!screen.cursorVisible || screen.row < 1 || screen.row > kRows) return;
  const int column = std::min(std::max(screen.column, 1), kColumns);
  // `end` is held at or above `start`, so the height is at least one scan line, 2 pixels. A shape
  // of 6-7 starts 12 pixels down the cell and is 4 high.
  const int start = std::min(std::max(screen.cursorShape.start, 0), 7);
  const int end = std::min(std::max(screen.cursorShape.end, start), 7);
  const int top = (screen.row - 1) * kSvgCellHeight + start * kSvgCellHeight / 8;
  const int height = (end - start + 1) * kSvgCellHeight / 8;
  out += "<rect id=\"cursor\" x=\"" + Number((column - 1) * kSvgCellWidth) + "\" y=\"" +
         Number(top) + "\" width=\"" + Number(kSvgCellWidth) + "\" height=\"" + Number(height) +
         "\" fill=\"" + std::string(SvgColour(Foreground(screen.At(screen.row, column)))) + "\">" +
         "<animate attributeName=\"opacity\" values=\"1;0\" dur=\"0.5s\" calcMode=\"discrete\" "
         "repeatCount=\"indefinite\"/></rect>\n";
}

}  // namespace

std::string_view SvgColour(int colour) {
  // The mask keeps any number inside the table, so 16 wraps round to black.
  return kPalette[static_cast<std::size_t>(colour & 0x0F)];
}

std::string ScreenToSvg(const ScreenState& screen, std::string_view title) {
  const std::string width = Number(kColumns * kSvgCellWidth);
  const std::string height = Number(kRows * kSvgCellHeight);
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" +
                    height + "\" viewBox=\"0 0 " + width + " " + height +
                    "\" font-family=\"'DejaVu Sans Mono', 'Cascadia Mono', Consolas, monospace\" "
                    "font-size=\"15\">\n<title>";
  // Each byte is taken as a code point of its own. The cast keeps bytes above 0x7F from becoming
  // negative where char is signed.
  for (char c : title) AppendEscaped(out, static_cast<unsigned char>(c));
  out += "</title>\n<g shape-rendering=\"crispEdges\">\n";
  // SVG paints in document order. All backgrounds come before any text, or the rectangles of the
  // next row would cover glyphs that reach over the edge of their cell.
  for (int row = 1; row <= kRows; ++row) AppendBackgrounds(out, screen, row);
  // Without preserved white space, blanks inside a run could collapse and the glyphs after them
  // would take the wrong x values.
  out += "</g>\n<g xml:space=\"preserve\" style=\"white-space: pre\">\n";
  for (int row = 1; row <= kRows; ++row) AppendTexts(out, screen, row);
  out += "</g>\n";
  AppendCursor(out, screen);
  return out + "</svg>\n";
}

}  // namespace updater
