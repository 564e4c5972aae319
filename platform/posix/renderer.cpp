#include "renderer.h"

#include <algorithm>
#include <string_view>

#include "cp437.h"

namespace updater {

namespace {

// ANSI numbers its colours red-first, the PC blue-first.
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
  int red, green, blue;
};

// The VGA text palette, in PC order; brown is not dark yellow.
constexpr std::array<Rgb, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

constexpr char kCsi[] = "\x1b[";

int Foreground(int attribute) {
  return attribute & 0x0F;
}
int Background(int attribute) {
  return (attribute >> 4) & 0x07;
}

std::string RgbParameters(int selector, int colour) {
  const Rgb& rgb = kVgaPalette[static_cast<std::size_t>(colour)];
  return std::to_string(selector) + ";2;" + std::to_string(rgb.red) + ";" +
         std::to_string(rgb.green) + ";" + std::to_string(rgb.blue);
}

std::string ForegroundParameters(int colour, const RenderOptions& options) {
  const int ansi = kPcToAnsi[static_cast<std::size_t>(colour & 7)];
  const bool bright = colour >= 8;
  // The console shows bold as bright on every kernel; 90-97 are recent there.
  if (options.linuxConsole) return (bright ? "1;" : "22;") + std::to_string(30 + ansi);
  if (options.trueColour) return RgbParameters(38, colour);
  return std::to_string((bright ? 90 : 30) + ansi);
}

// `colour` 0-15: the screen's backgrounds are 0-7, the border may be bright.
std::string BackgroundParameters(int colour, const RenderOptions& options) {
  const int ansi = kPcToAnsi[static_cast<std::size_t>(colour & 7)];
  if (options.linuxConsole) return std::to_string(40 + ansi);
  if (options.trueColour) return RgbParameters(48, colour);
  return std::to_string((colour >= 8 ? 100 : 40) + ansi);
}

void AppendSgr(std::string& out, std::string_view parameters) {
  out += kCsi;
  out += parameters;
  out += 'm';
}

// Switches the terminal's colours from `picture.attribute` to `attribute`, naming only
// the half that changed.
void ChangeColours(std::string& out, int attribute, const RenderOptions& options,
                   TerminalPicture& picture) {
  if (picture.attribute == attribute) return;
  std::string parameters;
  if (picture.attribute < 0) {
    parameters = "0;" + ColourParameters(static_cast<std::uint8_t>(attribute), options);
  } else {
    if (Foreground(picture.attribute) != Foreground(attribute)) {
      parameters = ForegroundParameters(Foreground(attribute), options);
    }
    if (Background(picture.attribute) != Background(attribute)) {
      if (!parameters.empty()) parameters += ';';
      parameters += BackgroundParameters(Background(attribute), options);
    }
  }
  AppendSgr(out, parameters);
  picture.attribute = attribute;
}

void MoveCursor(std::string& out, int row, int column, TerminalPicture& picture) {
  if (picture.cursorRow == row && picture.cursorColumn == column) return;
  out += kCsi;
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
  picture.cursorRow = row;
  picture.cursorColumn = column;
}

// After a character: one column on, or unknown at the terminal's right edge, where
// terminals differ (pending wrap, or staying put without auto-wrap).
void Advance(TerminalPicture& picture) {
  if (picture.cursorColumn >= picture.size.columns) {
    picture.cursorRow = 0;
    picture.cursorColumn = 0;
  } else {
    ++picture.cursorColumn;
  }
}

void AppendBlanks(std::string& out, int count, TerminalPicture& picture) {
  if (count <= 0) return;
  out.append(static_cast<std::size_t>(count), ' ');
  picture.cursorColumn += count - 1;
  Advance(picture);
}

// Fills everything around the 80x25 area with blanks in the border colour. The
// colours are unknown afterwards: a bright border is no cell attribute.
void PaintSurround(std::string& out, int top, int left, const RenderOptions& options,
                   TerminalPicture& picture) {
  const ScreenSize size = picture.size;
  if (size.rows == kRows && size.columns == kColumns) return;
  AppendSgr(out, "0;" + BackgroundParameters(picture.border, options));
  picture.attribute = -1;
  const int right = size.columns - left - kColumns;
  for (int row = 1; row <= size.rows; ++row) {
    const bool outside = row <= top || row > top + kRows;
    if (outside) {
      MoveCursor(out, row, 1, picture);
      AppendBlanks(out, size.columns, picture);
      continue;
    }
    if (left > 0) {
      MoveCursor(out, row, 1, picture);
      AppendBlanks(out, left, picture);
    }
    if (right > 0) {
      MoveCursor(out, row, left + kColumns + 1, picture);
      AppendBlanks(out, right, picture);
    }
  }
}

void RenderCursor(std::string& out, const ScreenState& screen, int top, int left,
                  const RenderOptions& options, TerminalPicture& picture) {
  if (!screen.cursorVisible) {
    if (picture.cursorVisibility != Visibility::kHidden) out += "\x1b[?25l";
    picture.cursorVisibility = Visibility::kHidden;
    return;
  }
  // Insert mode's shape starts at the top of the cell; the overwrite shapes are lines
  // at its bottom.
  const CursorLook look =
      screen.cursorShape.start <= 1 ? CursorLook::kBlock : CursorLook::kUnderline;
  if (picture.cursorLook != look) {
    if (options.linuxConsole) {
      out += look == CursorLook::kBlock ? "\x1b[?6c" : "\x1b[?2c";
    } else {
      out += look == CursorLook::kBlock ? "\x1b[2 q" : "\x1b[4 q";
    }
    picture.cursorLook = look;
  }
  // Past the end of the row (column 81) the cursor stays on the row's last cell.
  const int row = std::clamp(screen.row, 1, kRows);
  const int column = std::clamp(screen.column, 1, kColumns);
  MoveCursor(out, top + row, left + column, picture);
  if (picture.cursorVisibility != Visibility::kShown) out += "\x1b[?25h";
  picture.cursorVisibility = Visibility::kShown;
}

}  // namespace

std::string ColourParameters(std::uint8_t attribute, const RenderOptions& options) {
  return ForegroundParameters(Foreground(attribute), options) + ";" +
         BackgroundParameters(Background(attribute), options);
}

std::string RenderFrame(const ScreenState& screen, ScreenSize size, const RenderOptions& options,
                        TerminalPicture& picture) {
  std::string out;
  const bool full = !picture.known || picture.size != size || picture.border != screen.border;
  const int top = (size.rows - kRows) / 2;
  const int left = (size.columns - kColumns) / 2;
  if (full) {
    picture.known = true;
    picture.size = size;
    picture.border = screen.border;
    picture.attribute = -1;
    picture.cursorRow = 0;
    picture.cursorColumn = 0;
    PaintSurround(out, top, left, options, picture);
  }
  // Hide first, so a cursor about to vanish does not trail across the changes.
  if (!screen.cursorVisible) RenderCursor(out, screen, top, left, options, picture);
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& cell = screen.At(row, column);
      Cell& shown = picture.cells[static_cast<std::size_t>((row - 1) * kColumns + column - 1)];
      if (!full && shown == cell) continue;
      MoveCursor(out, top + row, left + column, picture);
      ChangeColours(out, cell.attribute, options, picture);
      AppendUtf8(out, GlyphCodePoint(cell.character));
      Advance(picture);
      shown = cell;
    }
  }
  if (screen.cursorVisible) RenderCursor(out, screen, top, left, options, picture);
  return out;
}

std::string RenderTooSmallNote(ScreenSize size, TerminalPicture& picture) {
  std::string out = "\x1b[0m\x1b[?25l\x1b[2J";
  for (const NoteLine& line : TooSmallNote(size)) {
    out += kCsi + std::to_string(line.row) + ";" + std::to_string(line.column) + "H" + line.text;
  }
  picture = TerminalPicture{};
  picture.cursorVisibility = Visibility::kHidden;
  return out;
}

}  // namespace updater
