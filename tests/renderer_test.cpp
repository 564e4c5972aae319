/*
 * Checks the renderer by playing its output into a small terminal emulator and comparing the
 * emulator's cells with the screen model. A Rig passes a ScreenState through RenderFrame, feeds
 * the returned bytes to its VirtualTerminal and keeps the TerminalPicture that the next frame is
 * worked out against. ExpectShows and ExpectSurround then compare cells inside and outside the
 * centred 80x25 area, while other tests look at the bytes themselves: their number, the colours
 * they name, or the exact sequence. Picture and terminal have to advance together, so a test that
 * swaps one of them does it to imitate a resize.
 */
#include "renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "cp437.h"
#include "screen_kit.h"

namespace updater {
namespace {

// Components run from 0 to 255 for real colours; the two marker values below use triples that no
// entry of the colour tables has.
struct Rgb {
  int red, green, blue;
  friend bool operator==(Rgb, Rgb) = default;
};

// Neither a palette colour nor a cell's: text in it was written before any colour was set.
constexpr Rgb kTerminalDefault = {-1, -1, -1};
// The colour cells start with, so a cell that was neither written nor cleared can't pass for a
// drawn one.
constexpr Rgb kGarbage = {1, 2, 3};

// The VGA text colours by PC number (blue first)...
constexpr Rgb kPcColours[16] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
// ...and the same colours as a terminal numbers them (red first).
constexpr Rgb kAnsiColours[16] = {{0, 0, 0},     {170, 0, 0},    {0, 170, 0},    {170, 85, 0},
                                  {0, 0, 170},   {170, 0, 170},  {0, 170, 170},  {170, 170, 170},
                                  {85, 85, 85},  {255, 85, 85},  {85, 255, 85},  {255, 255, 85},
                                  {85, 85, 255}, {255, 85, 255}, {85, 255, 255}, {255, 255, 255}};

// One character position as the terminal shows it, with colours already resolved to RGB, so that
// palette and 24-bit output can be compared with the same expected value.
struct VtCell {
  char32_t glyph = U'?';
  Rgb fg = kGarbage;
  Rgb bg = kGarbage;
  friend bool operator==(const VtCell&, const VtCell&) = default;
};

// The common result of two different cursor protocols; kDefault means no shape was set, or it was
// set back with parameter 0.
enum class Shape { kDefault, kBlock, kUnderline };

// A terminal that understands exactly the sequences the renderer may send: CUP, SGR,
// ED 2, DECTCEM, DECSCUSR and the Linux console's cursor size. Anything else, a raw
// control byte or a write that would scroll is a test failure. Auto-wrap works as in
// xterm: a write into the last column leaves the next write pending on the next row.
class VirtualTerminal {
 public:
  VirtualTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

  // Each helper returns the index of the next unread byte, also after a failure, so the loop
  // always moves forward and one bad byte doesn't hide later ones. Colours, cursor and pending
  // wrap carry over from call to call, but a sequence has to be complete within one call.
  void Feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1B) {
        i = Escape(bytes, i);
      } else if (byte < 0x20 || byte == 0x7F) {
        ADD_FAILURE() << "raw control byte " << int(byte) << " at offset " << i;
        ++i;
      } else {
        i = Utf8(bytes, i);
      }
    }
  }

  // Rows and columns count from 1 and aren't checked: on 80 columns, row 2 column 1 is index (2 -
  // 1) * 80 + 1 - 1 = 80.
  const VtCell& At(int row, int column) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  std::string RowText(int row) const {
    std::string text;
    for (int c = 1; c <= columns_; ++c) AppendUtf8(text, At(row, c).glyph);
    return text;
  }

  int cursorRow = 1;
  int cursorColumn = 1;
  bool cursorVisible = true;
  Shape shape = Shape::kDefault;
  Shape consoleShape = Shape::kDefault;

 private:
  // Splits a CSI sequence into parameter bytes (0x30-0x3F), intermediate bytes (0x20-0x2F) and one
  // final byte, in that fixed order, and hands them to Csi. If no '[' follows, only the ESC is
  // skipped and reading goes on with the byte after it.
  std::size_t Escape(std::string_view bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      ADD_FAILURE() << "escape that is not CSI at offset " << i;
      return i + 1;
    }
    std::size_t j = i + 2;
    std::string parameters;
    std::string intermediates;
    while (j < bytes.size() && bytes[j] >= 0x30 && bytes[j] <= 0x3F) parameters += bytes[j++];
    while (j < bytes.size() && bytes[j] >= 0x20 && bytes[j] <= 0x2F) intermediates += bytes[j++];
    if (j >= bytes.size()) {
      ADD_FAILURE() << "CSI cut short at offset " << i;
      return j;
    }
    Csi(parameters, intermediates, bytes[j]);
    return j + 1;
  }

  // Starts with one 0, so the list is never empty and callers may read n[0]; an omitted parameter
  // also counts as 0. "1;33;44" gives {1, 33, 44}, while "" gives {0}, which makes a bare "m" a
  // colour reset.
  static std::vector<int> Numbers(std::string_view parameters) {
    std::vector<int> numbers{0};
    for (char c : parameters) {
      if (c == ';') {
        numbers.push_back(0);
      } else {
        numbers.back() = numbers.back() * 10 + (c - '0');
      }
    }
    return numbers;
  }

  // Takes the parameters by value because the leading '?' of a private sequence is cut off before
  // the numbers are read. Every branch tests the private flag and the intermediates too, since the
  // same final byte means something else with them.
  void Csi(std::string parameters, const std::string& intermediates, char final) {
    const bool isPrivate = !parameters.empty() && parameters[0] == '?';
    if (isPrivate) parameters.erase(0, 1);
    const std::vector<int> n = Numbers(parameters);
    const std::string what = (isPrivate ? "?" : "") + parameters + intermediates + final;
    if (!isPrivate && intermediates.empty() && final == 'H') {
      // An omitted or zero coordinate means 1, as terminals treat it.
      cursorRow = std::max(n[0], 1);
      cursorColumn = n.size() > 1 ? std::max(n[1], 1) : 1;
      if (cursorRow > rows_ || cursorColumn > columns_) ADD_FAILURE() << "CUP off screen " << what;
      // Positioning the cursor cancels a wrap left over from the last column; otherwise the next
      // glyph would land one row too low.
      pendingWrap_ = false;
    } else if (!isPrivate && intermediates.empty() && final == 'm') {
      Sgr(n);
    } else if (!isPrivate && intermediates.empty() && final == 'J' && n[0] == 2) {
      // The cleared cells take the colours in force at that moment, which is how the area around
      // the picture gets its border colour. The cursor stays where it is.
      for (auto& cell : cells_) cell = {U' ', Foreground(), Background()};
    } else if (isPrivate && intermediates.empty() && n[0] == 25 && (final == 'h' || final == 'l')) {
      cursorVisible = final == 'h';
    } else if (!isPrivate && intermediates == " " && final == 'q' &&
               (n[0] == 0 || n[0] == 2 || n[0] == 4)) {
      // Only the steady shapes are accepted: 2 for a block, 4 for an underline, 0 for the
      // terminal's default.
      shape = n[0] == 2 ? Shape::kBlock : n[0] == 4 ? Shape::kUnderline : Shape::kDefault;
    } else if (isPrivate && intermediates.empty() && final == 'c' &&
               (n[0] == 0 || n[0] == 2 || n[0] == 6)) {
      // The Linux console numbers its sizes differently: here 6 is the full block and 2 the
      // underline. The result is kept apart from `shape` so a test can tell which protocol was
      // used.
      consoleShape = n[0] == 6 ? Shape::kBlock : n[0] == 2 ? Shape::kUnderline : Shape::kDefault;
    } else {
      ADD_FAILURE() << "unexpected sequence CSI " << what;
    }
  }

  // Applies the parameters from left to right, as a terminal does, so a 0 wipes out only what came
  // before it. The loop runs by index because a 24-bit colour takes up several entries.
  void Sgr(const std::vector<int>& n) {
    for (std::size_t k = 0; k < n.size(); ++k) {
      const int p = n[k];
      if (p == 0) {
        fg_ = kTerminalDefault;
        bg_ = kTerminalDefault;
        fgIndex_ = -1;
        bold_ = false;
      } else if (p == 1) {
        bold_ = true;
      } else if (p == 22) {
        bold_ = false;
      } else if (p >= 30 && p <= 37) {
        // The palette number is stored instead of the colour, because bold may be switched before
        // or after it. "1;33" ends as index 3 with bold on, which Foreground turns into entry 11,
        // bright yellow.
        fgIndex_ = p - 30;
      } else if (p >= 90 && p <= 97) {
        fgIndex_ = p - 90 + 8;
      } else if (p >= 40 && p <= 47) {
        bg_ = kAnsiColours[p - 40];
      } else if (p >= 100 && p <= 107) {
        bg_ = kAnsiColours[p - 100 + 8];
      } else if ((p == 38 || p == 48) && k + 4 < n.size() && n[k + 1] == 2) {
        const Rgb rgb = {n[k + 2], n[k + 3], n[k + 4]};
        if (p == 38) {
          fg_ = rgb;
          // Marks fg_ as the source, so bold has no effect on a 24-bit colour.
          fgIndex_ = -2;
        } else {
          bg_ = rgb;
        }
        // Skips the 2 and the three components; the loop's own step then reaches the next
        // parameter. In "38;2;170;85;0;48;2;0;0;170" k goes from 0 to 4 and on to 5, the 48.
        k += 4;
      } else {
        ADD_FAILURE() << "unexpected SGR parameter " << p;
      }
    }
  }

  // Bold brightens the eight basic foregrounds, as the Linux console and xterm do.
  Rgb Foreground() const {
    if (fgIndex_ == -2) return fg_;
    if (fgIndex_ < 0) return kTerminalDefault;
    return kAnsiColours[fgIndex_ < 8 && bold_ ? fgIndex_ + 8 : fgIndex_];
  }
  Rgb Background() const { return bg_; }

  // The lead byte decides the length; a stray continuation byte (0x80-0xBF) gets length 0 and is
  // reported, as is a character cut off by the end of the input.
  std::size_t Utf8(std::string_view bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > bytes.size()) {
      ADD_FAILURE() << "bad UTF-8 at offset " << i;
      return i + 1;
    }
    // The shifted mask removes the length bits of the lead byte. For E2 98 BA it is 0x0F, leaving
    // 2; six bits from each following byte then give 0x98 and finally 0x263A.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    Put(cp);
    return i + static_cast<std::size_t>(length);
  }

  // Carries out a pending wrap before storing the glyph. Filling the bottom right cell is
  // therefore allowed, and only a further write without a cursor move in between counts as
  // scrolling.
  void Put(char32_t glyph) {
    if (pendingWrap_) {
      pendingWrap_ = false;
      if (cursorRow == rows_) {
        ADD_FAILURE() << "a write would scroll the terminal";
        return;
      }
      ++cursorRow;
      cursorColumn = 1;
    }
    cells_[static_cast<std::size_t>((cursorRow - 1) * columns_ + cursorColumn - 1)] = {
        glyph, Foreground(), Background()};
    // The cursor stays on the last column until another glyph arrives, so cursorColumn never runs
    // past the width here.
    if (cursorColumn == columns_) {
      pendingWrap_ = true;
    } else {
      ++cursorColumn;
    }
  }

  int rows_;
  int columns_;
  std::vector<VtCell> cells_;
  bool pendingWrap_ = false;
  Rgb fg_ = kTerminalDefault;
  Rgb bg_ = kTerminalDefault;
  int fgIndex_ = -1;  // 0-15 a palette colour, -1 the default, -2 the 24-bit fg_
  bool bold_ = false;
};

// Lets a Console be built and drawn on without a display or keyboard; the tests read the result
// from console.screen() instead.
class NullHost : public ConsoleHost {
 public:
  void Present(const ScreenState&, Urgency) override {}
  void Bell() override {}
  std::optional<KeyPress> NextKey(KeyWait) override { return std::nullopt; }
};

// A renderer with the terminal it drives.
struct Rig {
  Rig(ScreenSize terminalSize, RenderOptions renderOptions = {})
      : size(terminalSize), options(renderOptions), vt(terminalSize.rows, terminalSize.columns) {}

  // Passes the same picture to each call, so later frames can be differences from earlier ones,
  // and feeds the terminal exactly the bytes it returns for inspection.
  std::string Render(const ScreenState& screen) {
    const std::string out = RenderFrame(screen, size, options, picture);
    vt.Feed(out);
    return out;
  }

  ScreenSize size;
  RenderOptions options;
  TerminalPicture picture;
  VirtualTerminal vt;
};

// Integer division puts an odd spare row below the picture: 40 rows give an offset of 7, 26 rows
// give 0.
int TopOffset(const VirtualTerminal& vt) {
  return (vt.rows() - kRows) / 2;
}
// Rounds the same way, so on 81 columns the spare one is at the right edge.
int LeftOffset(const VirtualTerminal& vt) {
  return (vt.columns() - kColumns) / 2;
}

// The low four bits of the attribute are the foreground and the next three the background; the top
// bit is ignored. 0x1E is colour 14 on colour 1, yellow on blue.
VtCell Expected(Cell cell) {
  return {GlyphCodePoint(cell.character), kPcColours[cell.attribute & 0x0F],
          kPcColours[(cell.attribute >> 4) & 0x07]};
}

std::string Describe(const VtCell& cell) {
  std::ostringstream text;
  std::string glyph;
  AppendUtf8(glyph, cell.glyph);
  text << "'" << glyph << "' fg " << cell.fg.red << "," << cell.fg.green << "," << cell.fg.blue
       << " bg " << cell.bg.red << "," << cell.bg.green << "," << cell.bg.blue;
  return text.str();
}

// Every cell of the model, where the terminal shows the 80x25 area.
void ExpectShows(const VirtualTerminal& vt, const ScreenState& screen) {
  // Counts every difference but prints only the first five, so a wholly wrong screen stays
  // readable; the check at the end reports the total.
  int mismatches = 0;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      const VtCell want = Expected(screen.At(r, c));
      const VtCell& got = vt.At(TopOffset(vt) + r, LeftOffset(vt) + c);
      if (want != got && mismatches++ < 5) {
        ADD_FAILURE() << "row " << r << " column " << c << ": terminal shows " << Describe(got)
                      << ", model has " << Describe(want);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Every cell outside the 80x25 area is a blank in the border colour.
void ExpectSurround(const VirtualTerminal& vt, Rgb border) {
  int mismatches = 0;
  for (int r = 1; r <= vt.rows(); ++r) {
    for (int c = 1; c <= vt.columns(); ++c) {
      const bool inside = r > TopOffset(vt) && r <= TopOffset(vt) + kRows && c > LeftOffset(vt) &&
                          c <= LeftOffset(vt) + kColumns;
      if (inside) continue;
      const VtCell& got = vt.At(r, c);
      // The foreground isn't compared, because a blank doesn't show it.
      if ((got.glyph != U' ' || got.bg != border) && mismatches++ < 5) {
        ADD_FAILURE() << "outside cell row " << r << " column " << c << " shows " << Describe(got);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// A screen with a title, a box and coloured text, for tests that need realistic contents. It is
// returned by value and so outlives the local console and host.
ScreenState Backdrop() {
  NullHost host;
  Console console(host);
  DrawBackdrop(console, " Conference Renumbering ");
  DrawBox(console, {3, 9, 75, 15, kWhite, kLightBlue});
  PrintCentered(console, 12, kYellow, kLightBlue, "Path Not Found!");
  return console.screen();
}

struct Setting {
  const char* name;
  ScreenSize size;
  RenderOptions options;
};

// Sizes are given columns first, while VirtualTerminal takes rows first. 81x26 is there for the
// uneven margin: both offsets are 0, and the spare row and column lie at the bottom and right
// only.
const Setting kSettings[] = {
    {"80x25 ANSI", {80, 25}, {}},
    {"100x40 ANSI", {100, 40}, {}},
    {"81x26 ANSI", {81, 26}, {}},
    {"80x25 24-bit", {80, 25}, {.trueColour = true}},
    {"132x50 24-bit", {132, 50}, {.trueColour = true}},
    {"80x25 Linux console", {80, 25}, {.linuxConsole = true}},
    {"90x30 Linux console", {90, 30}, {.linuxConsole = true}},
};

// The emulator starts out full of garbage cells, so this passes only if the first frame writes or
// clears every position, margins included.
TEST(Renderer, FirstFrameDrawsTheModelCentredAndClearsAround) {
  const ScreenState screen = Backdrop();
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    Rig rig(setting.size, setting.options);
    rig.Render(screen);
    ExpectShows(rig.vt, screen);
    ExpectSurround(rig.vt, kPcColours[0]);
    EXPECT_FALSE(rig.vt.cursorVisible);
  }
}

TEST(Renderer, AnySequenceOfModelChangesLeavesTheTerminalEqualToTheModel) {
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    Rig rig(setting.size, setting.options);
    NullHost host;
    Console console(host);
    // Seeded anew for each setting, so all settings replay the same changes. The draws themselves
    // can differ between compilers and libraries, because neither the distribution's algorithm nor
    // the order of evaluating function arguments is fixed by the language.
    std::mt19937 random(20240607);
    auto pick = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      switch (pick(0, 7)) {
        case 0:
          DrawBackdrop(console, "Title");
          break;
        case 1:
          // The ranges don't overlap, so left is always less than right and top less than bottom.
          DrawBox(console,
                  {pick(1, 40), pick(1, 12), pick(45, 78), pick(14, 23),
                   static_cast<PcColour>(pick(0, 15)), static_cast<PcColour>(pick(0, 15))});
          break;
        case 2: {  // scrolls rows 1-24 once the text runs past row 24
          console.MoveTo(pick(20, 25), pick(1, 80));
          console.WriteLine(std::string(static_cast<std::size_t>(pick(0, 90)), 'x'));
          break;
        }
        case 3:
          // Stays below 0x80 because Expected ignores the top bit.
          console.SetCellAttribute(pick(1, 25), pick(1, 80),
                                   static_cast<std::uint8_t>(pick(0, 0x7F)));
          break;
        case 4:
          console.SetCursorVisible(pick(0, 1) == 1);
          console.SetCursorShape(pick(0, 7), 7);
          break;
        case 5:
          console.SetColour(pick(0, 15), pick(0, 15));
          console.ClearScreen();
          break;
        // Drawn for both 6 and 7, so plain text comes up twice as often as any other change. The
        // bytes cover the whole code page, including codes a terminal would take for controls.
        default: {
          console.SetColour(pick(0, 15), pick(0, 15));
          console.MoveTo(pick(1, 25), pick(1, 80));
          std::string text;
          for (int k = pick(1, 30); k > 0; --k) {
            text += static_cast<char>(pick(0, 255));
          }
          console.WriteText(text);
        }
      }
      rig.Render(console.screen());
      ExpectShows(rig.vt, console.screen());
      // Later steps build on the same screen and would only repeat the failure, so the whole test
      // ends at the first bad step.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Tried with the cursor hidden and with it visible, since a shown cursor could otherwise be placed
// again on every frame.
TEST(Renderer, AnUnchangedScreenCostsNothing) {
  const ScreenState screen = Backdrop();
  ScreenState editing = screen;
  editing.cursorVisible = true;
  editing.row = 14;
  editing.column = 5;
  for (const ScreenState& state : {screen, editing}) {
    for (const Setting& setting : kSettings) {
      SCOPED_TRACE(setting.name);
      Rig rig(setting.size, setting.options);
      rig.Render(state);
      EXPECT_EQ(rig.Render(state), "");
    }
  }
}

TEST(Renderer, OneKeystrokeInAFieldCostsAFewDozenBytes) {
  NullHost host;
  Console console(host);
  DrawBackdrop(console, "Title");
  DrawBox(console, {3, 9, 75, 15, kWhite, kLightBlue});
  console.SetColour(0, 7);
  console.MoveTo(14, 5);
  console.WriteText(std::string(68, ' '));
  console.MoveTo(14, 9);
  console.SetCursorVisible(true);
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(setting.name);
    Rig rig(setting.size, setting.options);
    const std::string first = rig.Render(console.screen());
    ScreenState typed = console.screen();
    // Black on light grey matches SetColour(0, 7) above, so the keystroke needs no colour change
    // in the model.
    typed.At(14, 9) = {'C', Attribute(kBlack, kLightGrey)};  // the same colour as the field
    typed.column = 10;
    const std::string step = rig.Render(typed);
    // The limit leaves room for the glyph and a few short sequences, but not for redrawing the
    // 68-column field.
    EXPECT_LT(step.size(), 32u) << step;
    ScreenState recoloured = typed;
    recoloured.At(3, 60) = {'#', Attribute(kYellow, kRed)};  // a new colour, away from the cursor
    const std::string far = rig.Render(recoloured);
    EXPECT_LT(far.size(), 64u) << far;
    // The picture has 80 * 25 = 2000 cells, so this confirms that the first frame was a full
    // drawing and the small steps are real savings.
    EXPECT_GT(first.size(), 2000u);
    ExpectShows(rig.vt, recoloured);
  }
}

// Which halves of the colour the SGR sequences in `out` name: a reset names both.
struct ColourHalves {
  bool foreground = false;
  bool background = false;
};

// Looks only at sequences made of digits and semicolons that end in 'm'. Cursor moves end in
// another letter, and private sequences stop at their '?', so both are passed over.
ColourHalves NamedHalves(std::string_view out) {
  ColourHalves named;
  for (std::size_t at = out.find("\x1b["); at != std::string_view::npos;
       at = out.find("\x1b[", at + 1)) {
    const std::size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string_view::npos || out[end] != 'm') continue;
    std::istringstream parameters(std::string(out.substr(at + 2, end - at - 2)));
    std::vector<int> values;
    for (std::string value; std::getline(parameters, value, ';');) {
      values.push_back(value.empty() ? 0 : std::stoi(value));
    }
    // An empty parameter string yields no values from getline, yet it means a reset, so the 0 is
    // added by hand.
    if (values.empty()) values.push_back(0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const int value = values[i];
      if (value == 0) named.foreground = named.background = true;
      if (value == 1 || value == 22 || (value >= 30 && value <= 39) || (value >= 90 && value <= 97))
        named.foreground = true;
      if ((value >= 40 && value <= 49) || (value >= 100 && value <= 107)) named.background = true;
      // Without the skip, the components would be read as parameters: the last 0 of
      // "38;2;170;85;0" would look like a reset and name both halves.
      if (value == 38 || value == 48) i += 4;  // 2;r;g;b follow
    }
  }
  return named;
}

// All cells share one attribute and only one of them changes, so any colour named in the second
// frame belongs to that cell or to going back from it.
TEST(Renderer, AColourChangeNamesOnlyTheHalfThatChanged) {
  ScreenState screen;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column)
      screen.At(row, column) = {'x', Attribute(kWhite, kBlue)};
  }
  struct Change {
    const char* what;
    std::uint8_t attribute;  // for one cell of white on blue
    bool foreground, background;
  };
  const Change changes[] = {
      {"the foreground alone", Attribute(kYellow, kBlue), true, false},
      {"the background alone", Attribute(kWhite, kRed), false, true},
      {"both", Attribute(kYellow, kGreen), true, true},
  };
  for (const Setting& setting : kSettings) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(setting.name) + ": " + change.what);
      Rig rig(setting.size, setting.options);
      rig.Render(screen);
      ScreenState changed = screen;
      changed.At(12, 40).attribute = change.attribute;
      const std::string step = rig.Render(changed);
      const ColourHalves named = NamedHalves(step);
      EXPECT_EQ(named.foreground, change.foreground) << step;
      EXPECT_EQ(named.background, change.background) << step;
      ExpectShows(rig.vt, changed);
    }
  }
}

TEST(Renderer, ColourParametersFollowThePcNumbering) {
  struct Case {
    int fg, bg;
    RenderOptions options;
    const char* parameters;
  };
  // PC and terminal numbering swap red and blue, so PC 4 becomes 31 and PC 1 becomes 44 as a
  // background. Bright 14 is 8 + 6, and 6 maps to 3, hence 93. The Linux console gets bold plus 33
  // instead, and an explicit 22 for a colour that isn't bright.
  const Case cases[] = {
      {1, 0, {}, "34;40"},
      {0, 1, {}, "30;44"},
      {4, 7, {}, "31;47"},
      {6, 3, {}, "33;46"},
      {3, 6, {}, "36;43"},
      {14, 1, {}, "93;44"},
      {15, 1, {}, "97;44"},
      {8, 0, {}, "90;40"},
      {9, 4, {}, "94;41"},
      {12, 5, {}, "91;45"},
      {14, 1, {.linuxConsole = true}, "1;33;44"},
      {7, 0, {.linuxConsole = true}, "22;37;40"},
      {6, 1, {.trueColour = true}, "38;2;170;85;0;48;2;0;0;170"},
      {15, 7, {.trueColour = true}, "38;2;255;255;255;48;2;170;170;170"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fg) + " on " + std::to_string(c.bg));
    EXPECT_EQ(ColourParameters(Attribute(c.fg, c.bg), c.options), c.parameters);
  }
}

// Lays the 256 codes out in rows of 80: code 218 goes to row 1 + 2 and column 1 + 58. Feed itself
// reports any raw control byte.
TEST(Renderer, EveryGlyphArrivesAsItsSymbolNeverAsAControlByte) {
  ScreenState screen;
  for (int code = 0; code < 256; ++code) {
    screen.At(1 + code / 80, 1 + code % 80) = {static_cast<std::uint8_t>(code),
                                               Attribute(kWhite, kBlue)};
  }
  Rig rig({80, 25});
  const std::string out = rig.Render(screen);
  ExpectShows(rig.vt, screen);
  struct Case {
    int code;
    char32_t glyph;
  };
  // Written out as literals because ExpectShows takes its glyphs from GlyphCodePoint, and a wrong
  // entry there could go unnoticed.
  const Case symbols[] = {{1, U'☺'},   {7, U'•'},   {10, U'◙'},  {13, U'♪'}, {27, U'←'},
                          {127, U'⌂'}, {176, U'░'}, {218, U'┌'}, {0, U' '}};
  for (const Case& c : symbols) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(rig.vt.At(1 + c.code / 80, 1 + c.code % 80).glyph, c.glyph);
  }
}

TEST(Renderer, CursorStandsAtTheTextPositionWithItsShape) {
  struct Case {
    const char* name;
    int row, column;
    CursorShape shape;
    int wantColumn;
    Shape wantShape;
  };
  const Case cases[] = {
      {"start-up single line", 14, 5, {7, 7}, 5, Shape::kUnderline},
      {"overwrite double line", 14, 40, {6, 7}, 40, Shape::kUnderline},
      {"insert block", 14, 40, {0, 7}, 40, Shape::kBlock},
      {"block from the second line", 14, 40, {1, 7}, 40, Shape::kBlock},
      {"lower half", 14, 40, {4, 7}, 40, Shape::kUnderline},
      {"monochrome insert block", 3, 1, {0, 12}, 1, Shape::kBlock},
      {"monochrome overwrite", 3, 1, {11, 12}, 1, Shape::kUnderline},
      {"past the end of the row", 25, 81, {7, 7}, 80, Shape::kUnderline},
  };
  for (const Setting& setting : kSettings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(setting.name) + ", " + c.name);
      Rig rig(setting.size, setting.options);
      ScreenState screen = Backdrop();
      screen.cursorVisible = true;
      screen.row = c.row;
      screen.column = c.column;
      screen.cursorShape = c.shape;
      rig.Render(screen);
      EXPECT_TRUE(rig.vt.cursorVisible);
      EXPECT_EQ(rig.vt.cursorRow, TopOffset(rig.vt) + c.row);
      EXPECT_EQ(rig.vt.cursorColumn, LeftOffset(rig.vt) + c.wantColumn);
      if (setting.options.linuxConsole) {
        EXPECT_EQ(rig.vt.consoleShape, c.wantShape);
        EXPECT_EQ(rig.vt.shape, Shape::kDefault);  // older consoles print its final "q"
      } else {
        EXPECT_EQ(rig.vt.shape, c.wantShape);
      }
      screen.cursorVisible = false;
      // Hiding the cursor has to reach the terminal even though no cell has changed.
      rig.Render(screen);
      EXPECT_FALSE(rig.vt.cursorVisible);
    }
  }
}

TEST(Renderer, InsertKeyTogglesTheShapeWithoutRedrawingCells) {
  Rig rig({80, 25});
  ScreenState screen = Backdrop();
  screen.cursorVisible = true;
  screen.row = 14;
  screen.column = 9;
  rig.Render(screen);
  screen.cursorShape = {0, 7};
  // Compared byte for byte: the shape sequence alone, without a cursor move, colour or glyph,
  // because the cursor's position is unchanged.
  EXPECT_EQ(rig.Render(screen), "\x1b[2 q");
  screen.cursorShape = {6, 7};
  EXPECT_EQ(rig.Render(screen), "\x1b[4 q");
  EXPECT_EQ(rig.vt.shape, Shape::kUnderline);
}

TEST(Renderer, ResizeAndBorderChangeRedrawEverything) {
  const ScreenState screen = Backdrop();
  Rig rig({80, 25});
  rig.Render(screen);

  // The terminal grew; its old content is of no use.
  Rig grown({96, 31});
  // The old picture meets a terminal still full of garbage. If the renderer sent only the
  // differences from that picture, the unchanged cells would stay garbage and the checks below
  // would fail.
  grown.picture = rig.picture;
  grown.Render(screen);
  ExpectShows(grown.vt, screen);
  ExpectSurround(grown.vt, kPcColours[0]);

  ScreenState bordered = screen;
  // Only the margin differs in the model, but the 80x25 area is checked as well, since clearing in
  // the new border colour wipes it too.
  bordered.border = 4;
  grown.Render(bordered);
  ExpectSurround(grown.vt, kPcColours[4]);
  ExpectShows(grown.vt, bordered);
}

TEST(Renderer, TooSmallTerminalShowsANoteThenTheScreenOnceLargeEnough) {
  struct Case {
    ScreenSize size;
    const char* sizeText;
  };
  const Case cases[] = {{{80, 24}, "(it is 80 x 24 now)"},
                        {{79, 25}, "(it is 79 x 25 now)"},
                        {{40, 10}, "(it is 40 x 10 now)"}};
  const ScreenState screen = Backdrop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizeText);
    TerminalPicture picture;
    // Starts from a full-size frame, so the note is requested with a picture that describes a
    // larger terminal.
    RenderFrame(screen, {80, 25}, {}, picture);
    VirtualTerminal small(c.size.rows, c.size.columns);
    small.Feed(RenderTooSmallNote(c.size, picture));
    // Rows are joined with line breaks, so a search succeeds only if the text stands unbroken on
    // one row.
    std::string shown;
    for (int r = 1; r <= small.rows(); ++r) shown += small.RowText(r) + "\n";
    const std::string note = "Please enlarge the terminal to 80 x 25";
    // Cuts the wanted text to the terminal's width; at 38 characters it still fits whole on the
    // narrowest case, 40 columns.
    EXPECT_NE(shown.find(note.substr(0, static_cast<std::size_t>(c.size.columns))),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(c.sizeText), std::string::npos) << shown;
    EXPECT_FALSE(small.cursorVisible);

    // Enlarged again: the whole screen comes back, whatever the note left there.
    Rig rig({80, 25});
    // Takes over the picture as the note left it, then puts a note on the new terminal too, so the
    // next frame has to replace text that isn't part of the model.
    rig.picture = picture;
    rig.vt.Feed(RenderTooSmallNote({80, 25}, rig.picture));
    rig.Render(screen);
    ExpectShows(rig.vt, screen);
  }
}

}  // namespace
}  // namespace updater
