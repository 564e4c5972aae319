#pragma once
// A screen as KEYTSR.COM saved it from a DOS run, turned into the console model's
// state, so the DOS screens are dumped and drawn by the same code as the model's.

#include <optional>
#include <string_view>

#include "console.h"

namespace updater {

// The 4000 bytes of text memory, then the BIOS cursor position (column, row), the
// cursor's scan lines (end, start) and the CRT controller port, then the count of
// keys served: 4008 bytes.
inline constexpr std::size_t kSnapshotBytes = 4008;

// The screen of a snapshot; nothing when `bytes` is not one. The cursor is hidden by
// bit 5 of its start line, or by a position past the screen's last cell.
std::optional<ScreenState> ScreenFromSnapshot(std::string_view bytes);

}  // namespace updater
