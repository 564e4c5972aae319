#pragma once
// The display adapter as the BIOS describes it, and the console model in its terms:
// text memory, the cursor type register, the video modes. Pure.

#include <array>
#include <cstddef>
#include <cstdint>

#include "console.h"

namespace updater {

// BIOS data: the low byte of the video controller's port, the rows on screen less one
// (0 before the EGA, whose BIOS does not keep it), the cursor type in use.
inline constexpr std::uint32_t kCrtPortLow = 0x463;
inline constexpr std::uint32_t kScreenRowsLess1 = 0x484;

inline constexpr std::uint32_t kColourTextMemory = 0xB8000;
inline constexpr std::uint32_t kMonochromeTextMemory = 0xB0000;
inline constexpr std::size_t kTextMemoryBytes = kRows * kColumns * 2;

// Port 0x3B4 is the monochrome adapter's controller.
bool IsMonochromeAdapter(std::uint8_t crtPortLow);
std::uint32_t TextMemoryOf(bool monochrome);

// Whether the mode int 10h AH=0Fh reports, with its columns and the rows the BIOS
// counts, is an 80x25 text screen already; `rowsLess1` of 0 means 25.
bool Is80x25Text(std::uint8_t mode, std::uint8_t columns, std::uint8_t rowsLess1);
// The 80x25 text mode of the adapter: 7 on a monochrome one, 3 otherwise.
std::uint8_t TextModeFor(bool monochrome);

// The CX of int 10h AH=01h for the model's cursor: start line in CH, end line in CL;
// a hidden cursor sets bit 5 of CH, which every adapter takes as "no cursor".
std::uint16_t CursorTypeFor(const ScreenState& screen);

// A cell for int 10h AH=02h, counted from 0.
struct BiosCell {
  int row = 0;
  int column = 0;
  friend constexpr bool operator==(BiosCell, BiosCell) = default;
};
// The model's text position; past the end of a row it stays on the row's last cell.
BiosCell CursorCellOf(const ScreenState& screen);
// Where DOS goes on writing once the program has ended: at the text position, or at
// the start of the next row when that is past the end of a row above the last.
BiosCell ExitCursorCell(const ScreenState& screen);

// The screen as text memory holds it: character then attribute, row after row.
using TextMemoryImage = std::array<std::uint8_t, kTextMemoryBytes>;
void FillTextMemoryImage(const ScreenState& screen, TextMemoryImage& image);

}  // namespace updater
