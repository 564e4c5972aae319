// Snapshots of DOS runs read back as the console model's screen: cells in text-memory
// order, and the cursor as the BIOS keeps it.

#include "snapshot_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace updater {
namespace {

// The fields stand in the order of the bytes in memory: each BIOS word has its low byte first, so
// column comes before row and the end line before the start line.
struct BiosCursor {
  std::uint8_t column, row, end, start;  // zero-based position, as in 0040:0050 and 0040:0060
};

// Builds a blank screen of 2000 character and attribute pairs in bytes 0 to 3999, followed by the
// four cursor bytes. A test then overwrites just the cells it needs.
std::string Snapshot(BiosCursor cursor) {
  std::string bytes(kSnapshotBytes, '\0');
  for (std::size_t k = 0; k < 2000; ++k) {
    bytes[2 * k] = ' ';
    bytes[2 * k + 1] = 0x07;
  }
  bytes[4000] = static_cast<char>(cursor.column);
  bytes[4001] = static_cast<char>(cursor.row);
  bytes[4002] = static_cast<char>(cursor.end);
  bytes[4003] = static_cast<char>(cursor.start);
  return bytes;
}

// Screen positions count from 1 while the snapshot counts from 0, so a cell starts at byte 2 *
// ((row - 1) * 80 + column - 1). Row 25, column 80 gives 2 * 1999 = 3998, the last pair.
TEST(SnapshotScreen, CellsFollowTextMemoryRowByRow) {
  std::string bytes = Snapshot({0, 0, 7, 6});
  bytes[0] = 'A';
  bytes[1] = 0x1F;
  bytes[2 * 81] = 'B';  // row 2, column 2
  bytes[2 * 81 + 1] = 0x4E;
  bytes[3998] = static_cast<char>(0xB0);  // row 25, column 80
  const auto screen = ScreenFromSnapshot(bytes);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->At(1, 1), (Cell{'A', 0x1F}));
  EXPECT_EQ(screen->At(2, 2), (Cell{'B', 0x4E}));
  EXPECT_EQ(screen->At(1, 2), (Cell{' ', 0x07}));
  EXPECT_EQ(screen->At(25, 80), (Cell{0xB0, 0x07}));
}

TEST(SnapshotScreen, CursorAsTheBiosKeepsIt) {
  struct Case {
    const char* what;
    BiosCursor bios;
    int row, column;
    bool visible;
    CursorShape shape;
  };
  const Case cases[] = {
      {"colour underline", {39, 11, 7, 6}, 12, 40, true, {6, 7}},
      {"monochrome underline", {4, 13, 12, 11}, 14, 5, true, {11, 12}},
      {"hidden by the start line's bit 5", {51, 24, 7, 0x27}, 25, 52, false, {7, 7}},
      {"hidden below the screen", {0, 25, 7, 6}, 26, 1, false, {6, 7}},
      {"past a row's end, on the next row's start", {80, 3, 7, 6}, 4, 81, true, {6, 7}},
      {"past the last row's end", {80, 24, 7, 6}, 25, 81, false, {6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto screen = ScreenFromSnapshot(Snapshot(c.bios));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->row, c.row);
    EXPECT_EQ(screen->column, c.column);
    EXPECT_EQ(screen->cursorVisible, c.visible);
    EXPECT_EQ(screen->cursorShape, c.shape);
  }
}

TEST(SnapshotScreen, OnlyWholeSnapshotsAreScreens) {
  const std::string whole = Snapshot({0, 0, 7, 6});
  // The first 4000 bytes hold all the cells but no cursor, which is not enough.
  EXPECT_FALSE(ScreenFromSnapshot(whole.substr(0, 4000)));
  EXPECT_FALSE(ScreenFromSnapshot(whole + '\0'));
  EXPECT_FALSE(ScreenFromSnapshot(""));
}

}  // namespace
}  // namespace updater
